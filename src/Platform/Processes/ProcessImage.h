#pragma once
// Where a process's program lies.

#include <sys/types.h>

#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

// The full path of the executable of process pid (0: this process) under
// the /proc root, links resolved; a file replaced since the start still
// gives its old path (without the " (deleted)" mark).
bool ExecutablePath(pid_t pid, std::string& path, SystemError* error = nullptr);

// The path with every link, "." and ".." resolved; the file must exist.
bool CanonicalPath(const std::string& path, std::string& canonical, SystemError* error = nullptr);

}  // namespace zm::platform
