#pragma once
// The main window's waits on the application's timer queue: the idle
// shutdown (a long wait, then a ten-second countdown on the page) and the
// randomised wait before an update is tried again. Callbacks run on the
// queue's thread and only post to the main window; every decision is
// taken on the UI thread, so the timer handles need no lock.

#include <cstdint>
#include <functional>

#include "Launcher/Window/MainWindowApplication.h"

class ActivityHost;
class PageCalls;

class IdleAndRetryTimers {
 public:
  using TimerId = MainWindowApplication::TimerId;
  using CreateTimer = std::function<TimerId(std::function<void()> callback, std::uint32_t dueTimeMs)>;
  using DeleteTimer = std::function<void(TimerId timer)>;

  // closeLauncher ends the launcher with a termination code when the idle
  // period is over.
  IdleAndRetryTimers(CreateTimer createTimer, DeleteTimer deleteTimer, std::function<bool()> runsInBackground,
                     ActivityHost& activities, PageCalls& page, std::function<void(std::uint32_t code)> closeLauncher);
  IdleAndRetryTimers(const IdleAndRetryTimers&) = delete;
  IdleAndRetryTimers& operator=(const IdleAndRetryTimers&) = delete;

  // The timers' messages; true when handled.
  bool OnNotice(std::uint32_t message, std::uintptr_t wparam);

  // log: say so in the log. restartOnly renews a pending wait only;
  // finalStage is the countdown.
  void StartIdleShutdownTimer(bool restartOnly, bool finalStage);
  void StopIdleShutdownTimer(bool log);
  void StartRetryTimer();
  void StopRetryTimer(bool log);
  bool IsRetryPending() const { return retryTimer_ != 0; }
  // The count of retries starts again.
  static void ResetRetryRecord();

 private:
  void OnModifyShutdownTimer(std::uintptr_t operation);
  void OnShutdownTimerExpired(std::uintptr_t stage);
  void OnRetryTimerExpired();

  CreateTimer createTimer_;
  DeleteTimer deleteTimer_;
  std::function<bool()> runsInBackground_;
  ActivityHost& activities_;
  PageCalls& page_;
  std::function<void(std::uint32_t)> closeLauncher_;
  TimerId retryTimer_ = 0;
  TimerId idleShutdownTimer_ = 0;
};
