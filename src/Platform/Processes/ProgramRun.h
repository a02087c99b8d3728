#pragma once
// Running a program and waiting for its end: the caller blocks until the
// program ended and then has its 32-bit exit word (ExitWord.h).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

// Starts path with the arguments in folder (empty: the current folder) with
// this process's environment; the caller waits for the child.
bool SpawnProgram(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                  pid_t& pid, SystemError& error);

// Starts path with the arguments in folder (empty: the current folder) and
// waits without a time limit. False (with the reason) when the program could
// not be started; otherwise word is its exit word, or empty when none can be
// read (ended by a signal without leaving one), with the reason in error.
bool RunProgramAndWait(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder,
                       std::optional<std::uint32_t>& word, SystemError& error);

}  // namespace zm::platform
