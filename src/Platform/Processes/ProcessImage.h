#pragma once
// Where a process's program lies: its executable, or the script an
// interpreter runs.

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

// The full path of the executable of process pid (0: this process) under
// the /proc root, links resolved; a file replaced since the start still
// gives its old path (without the " (deleted)" mark).
bool ExecutablePath(pid_t pid, std::string& path, SystemError* error = nullptr);

// For a process of a script interpreter (a shell, python, perl: told by the
// executable's file name, a version after it ignored): the script its
// command line names, as written there, which may be relative to the
// process's folder; the options are read as that interpreter reads them
// (InterpreterArguments.h). Only the first kCommandLineBound bytes of the
// command line are read; false for other processes and when no script is
// named within them.
bool InterpreterScript(pid_t pid, const std::string& executable, std::string& script);

constexpr std::size_t kCommandLineBound = 16384;

// The path with every link, "." and ".." resolved; the file must exist.
bool CanonicalPath(const std::string& path, std::string& canonical, SystemError* error = nullptr);

}  // namespace zm::platform
