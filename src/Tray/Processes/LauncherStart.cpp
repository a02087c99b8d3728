/*
 * Starts a program together with a descriptor that identifies it, and offers a detached wait for
 * children that no one else reaps.
 */
#include "Tray/Processes/LauncherStart.h"

#include <sys/wait.h>

#include <cerrno>

#include "Platform/Processes/ProgramRun.h"
#include "Platform/Processes/Thread.h"
#include "Tray/Processes/ProcTracker.h"

bool StartLauncherProcess(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& folder, pid_t& pid, int& pidfd, zm::platform::SystemError& error) {
  if (!zm::platform::SpawnProgram(path, arguments, folder, pid, error)) return false;
  // Our child stays until it is reaped, ended or not: this cannot miss it.
  pidfd = ProcTracker::OpenProcess(static_cast<std::uint32_t>(pid));
  // A failed descriptor open still counts as a start; pidfd is then -1.
  return true;
}

void ReapInBackground(pid_t pid) {
  zm::platform::StartThread([pid] {
    int status = 0;
    // A signal can interrupt the wait before the child has ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}
