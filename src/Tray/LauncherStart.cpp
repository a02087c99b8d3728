/*
 * Starts a program, in a given folder if one is named, hands back its pid and a descriptor for it,
 * and can collect its exit status on a detached thread so that no zombie stays behind.
 */
#include "Tray/LauncherStart.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "Platform/Thread.h"
#include "Tray/ProcTracker.h"

extern char** environ;

bool StartLauncherProcess(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& folder, pid_t& pid, int& pidfd, zm::platform::SystemError& error) {
  std::vector<std::string> copies;
  copies.push_back(path);
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once copies is complete, because growing the vector could move the
  // strings.
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself instead of setting errno.
  if (failed != 0) {
    error = zm::platform::SystemError::FromErrno(failed);
    return false;
  }
  // Our child stays until it is reaped, ended or not: this cannot miss it.
  pidfd = ProcTracker::OpenProcess(static_cast<std::uint32_t>(pid));
  return true;
}

void ReapInBackground(pid_t pid) {
  zm::platform::StartThread([pid] {
    int status = 0;
    // A signal only interrupts the wait, so it is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}
