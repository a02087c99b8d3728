/*
 * Starts a program without allocating memory and learns through a pipe whether the exec worked. A
 * successful exec closes the child's write end, so the parent reads nothing; a failed one sends
 * its errno. SpawnSignalSafe blocks until either happens, and WaitSignalSafe later reaps the
 * child.
 */
#include "Platform/Processes/SignalSafeSpawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zm::platform {

int SpawnSignalSafe(const char* path, char* const argv[], pid_t* pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = ::_Fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (child == 0) {
    ::close(report[0]);
    ::execve(path, argv, environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // The failed child is reaped here, as the caller gets no pid for it.
  if (got == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(child, nullptr, 0);
    return error;
  }
  if (pid) *pid = child;
  return 0;
}

int WaitSignalSafe(pid_t pid) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace zm::platform
