#pragma once
// Starting a program from inside a signal handler, where only
// async-signal-safe calls are allowed: _Fork and execve, with a failed exec
// reported back through a close-on-exec pipe.

#include <sys/types.h>

namespace zm::platform {

// 0 with *pid set when the program runs; otherwise the errno of the failure.
// The child inherits the environment and the current folder.
int SpawnSignalSafe(const char* path, char* const argv[], pid_t* pid);

// Waits for a child started above; its exit status, or -1.
int WaitSignalSafe(pid_t pid);

}  // namespace zm::platform
