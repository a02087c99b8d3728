#pragma once
// A launcher (or tray) program started as a real process for tests of the
// whole program: its word is read through the exit channel once it has
// ended, and its logs as the program writes them (UTF-16LE).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Processes/ExitWord.h"
#include "Platform/Messages/WindowRegistry.h"
#include "support/TempFolder.h"

extern char** environ;

namespace zm::testing {

class LauncherProcess {
 public:
  // What the program prints goes to "<program>.out".
  LauncherProcess(const std::filesystem::path& program, std::vector<std::string> args) {
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (program.string() + ".out").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ > 0) start_ = zm::platform::ProcessStartTime(pid_).value_or(0);
  }
  ~LauncherProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Word();
    }
  }
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  void Terminate() const { ::kill(pid_, SIGTERM); }
  pid_t pid() const { return pid_; }
  // Waits for the end; the word from the exit channel. A process that never
  // ends is killed after a long while, so a wrong outcome fails the test
  // instead of hanging it.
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

// A log the programs write: UTF-16LE behind a byte-order mark; empty when
// there is none.
inline std::wstring ReadProgramLog(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::wstring();
  const std::string bytes = ReadBytes(path.string());
  return FromUtf16Le(bytes.size() > 2 ? bytes.substr(2) : std::string());
}

inline bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// Waits (within a generous bound) until the condition holds.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// The launcher has started up to its window, which another instance would
// find.
inline bool WaitForLauncherWindow(const LauncherProcess& launcher) {
  return WaitUntil([&launcher] {
    std::vector<zm::platform::TopLevelWindow> windows;
    zm::platform::SystemError error;
    if (!zm::platform::ListTopLevelWindows(windows, error)) return false;
    for (const auto& window : windows) {
      if (window.pid == launcher.pid() && window.hasChildren) return true;
    }
    return false;
  });
}

}  // namespace zm::testing
