#pragma once
// Starting a game's launcher for the host: the program and its arguments go
// to the system as a vector, so nothing in them is read by a shell. The
// child is left for the process tracker to collect: its process descriptor
// is opened before anyone could reap it, so the tracker still tells this
// process from a later one with the same id, however fast it ends.

#include <sys/types.h>

#include <string>
#include <vector>

#include "Platform/Errors/SystemError.h"

// folder: the new process's working folder; empty keeps the caller's.
// pidfd: a close-on-exec process descriptor of the child, owned by the caller.
bool StartLauncherProcess(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& folder, pid_t& pid, int& pidfd, zm::platform::SystemError& error);

// For a child nobody tracks: collects its end in the background.
void ReapInBackground(pid_t pid);
