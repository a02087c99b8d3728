#pragma once
// Processes as the system sees them through /proc, and starting a program
// that runs on by itself.

#include <sys/types.h>

#include <string>
#include <vector>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

struct ProcessExecutable {
  pid_t pid = 0;
  // The executable's path; " (deleted)" is stripped from a replaced file.
  std::string path;
};

// Every process whose executable can be read (others' processes and kernel
// threads cannot), in process-id order; false when /proc cannot be listed.
bool ListProcessExecutables(std::vector<ProcessExecutable>& processes, SystemError& error);
// The same, empty when /proc cannot be listed.
std::vector<ProcessExecutable> ListProcessExecutables();

// The own arguments after the program name (/proc/self/cmdline).
bool GetOwnArguments(std::vector<std::string>& arguments, SystemError& error);

// Splits a command-line text the way Windows programs read theirs: blanks
// separate, double quotes group, a backslash escapes a quote.
std::vector<std::string> SplitCommandLine(const std::string& text);

// Starts the program in the current folder with the environment and does
// not wait for it; its end is collected in the background.
bool StartProgram(const std::string& path, const std::vector<std::string>& arguments, pid_t& pid, SystemError& error);

// A close-on-exec process descriptor of the process, -1 (errno set) when
// there is none.
int OpenProcessDescriptor(pid_t pid);

}  // namespace zm::platform
