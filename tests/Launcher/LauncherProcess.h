#pragma once
// A launcher program started as a process of its own, from the test's side:
// its output beside it, its end waited for and its termination word taken
// from the exit channel.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ExitWord.h"
#include "Platform/WindowRegistry.h"

extern char** environ;

namespace zm::testing {

// A launcher process: started, then waited for, its word taken.
class Launcher {
 public:
  Launcher(const std::filesystem::path& program, std::vector<std::string> args) {
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What it prints goes to a file beside it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (program.string() + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0) start_ = zm::platform::ProcessStartTime(pid_).value_or(0);
  }
  ~Launcher() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Word();
    }
  }
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  void Terminate() const { ::kill(pid_, SIGTERM); }
  pid_t pid() const { return pid_; }
  // Waits for the end; the word from the exit channel. A launcher that
  // never ends is killed after a long while, so a wrong outcome fails the
  // test instead of hanging it.
  std::optional<std::uint32_t> Word() {
    if (pid_ <= 0) return word_;
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() > limit) ::kill(pid_, SIGKILL);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    word_ = zm::platform::TakeExitWord(pid_, start_, status);
    pid_ = -1;
    return word_;
  }

 private:
  pid_t pid_ = -1;
  std::uint64_t start_ = 0;
  std::optional<std::uint32_t> word_;
};

// The launcher has started up to its window, which another instance
// would find.
inline bool WaitForWindow(const Launcher& launcher) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<zm::platform::TopLevelWindow> windows;
    zm::platform::SystemError error;
    if (zm::platform::ListTopLevelWindows(windows, error)) {
      for (const auto& window : windows) {
        if (window.pid == launcher.pid() && window.hasChildren) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace zm::testing
