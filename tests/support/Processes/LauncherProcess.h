#pragma once
// A program that leaves its word in the exit channel (the launcher, the tray
// or a test program standing in for one) started as a real process for tests
// of the whole program: its word is read through the exit channel once it
// has ended, and its logs as the program writes them (UTF-16LE).

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Processes/ExitWord.h"
#include "Platform/Messages/WindowRegistry.h"
#include "support/Processes/ChildProcess.h"
#include "support/TempFolder.h"

namespace zm::testing {

class LauncherProcess {
 public:
  // What the program prints goes to "<program>.out".
  LauncherProcess(const std::filesystem::path& program, std::vector<std::string> args)
      : LauncherProcess(WithProgram(program, std::move(args)), PrintingTo(program.string() + ".out")) {}
  // The whole command line, the streams as the options say.
  LauncherProcess(std::vector<std::string> args, const ChildOptions& options)
      : child_(std::move(args), options),
        start_(child_.Started() ? zm::platform::ProcessStartTime(child_.pid()).value_or(0) : 0) {}
  ~LauncherProcess() {
    if (!taken_) {
      child_.Signal(SIGKILL);
      Word();
    }
  }
  LauncherProcess(const LauncherProcess&) = delete;
  LauncherProcess& operator=(const LauncherProcess&) = delete;

  void Terminate() const { child_.Signal(SIGTERM); }
  pid_t pid() const { return child_.pid(); }
  // Waits for the end; the word from the exit channel. A process that never
  // ends is killed after a long while, so a wrong outcome fails the test
  // instead of hanging it.
  std::optional<std::uint32_t> Word() {
    if (taken_ || !child_.Started()) return word_;
    if (!child_.WaitFor(std::chrono::minutes(2))) child_.Kill();
    word_ = zm::platform::TakeExitWord(child_.pid(), start_, child_.Wait());
    taken_ = true;
    return word_;
  }

 private:
  static std::vector<std::string> WithProgram(const std::filesystem::path& program, std::vector<std::string> args) {
    args.insert(args.begin(), program.string());
    return args;
  }
  static ChildOptions PrintingTo(const std::string& file) {
    ChildOptions options;
    options.output = ChildStream::File(file);
    return options;
  }

  ChildProcess child_;
  std::uint64_t start_ = 0;
  bool taken_ = false;
  std::optional<std::uint32_t> word_;
};

// Runs a program to its end, its output the test's own; its pid and word.
struct ProgramEnd {
  pid_t pid = -1;
  std::optional<std::uint32_t> word;
};
inline ProgramEnd RunForWord(std::vector<std::string> args) {
  ChildOptions options;
  options.output = ChildStream::Inherit();
  LauncherProcess program(std::move(args), options);
  ProgramEnd end;
  end.word = program.Word();
  end.pid = program.pid();
  return end;
}

// A log the programs write: UTF-16LE behind a byte-order mark; empty when
// there is none.
inline std::wstring ReadProgramLog(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::wstring();
  const std::string bytes = ReadBytes(path.string());
  return FromUtf16Le(bytes.size() > 2 ? bytes.substr(2) : std::string());
}

inline bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// How long a whole program on a virtual display may take to a step it
// always reaches (its window, its page, a small update) on a machine busy
// with other work; a bound only ends a run that went wrong.
constexpr std::chrono::seconds kWholeProgramBound{300};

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
  }, kWholeProgramBound);
}

}  // namespace zm::testing
