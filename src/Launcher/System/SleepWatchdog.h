#pragma once
// Notices that the machine slept. A thread waits a minute at a time on the
// monotonic clock, which stands still while the machine is suspended, and
// measures each wait on the boot clock, which goes on; a wait that took
// more than two minutes on the boot clock spanned a suspension, and the
// statistics mark the stage that ran then as interrupted.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class SleepWatchdog {
 public:
  static constexpr std::uint32_t kWaitMs = 60000;
  static constexpr std::uint64_t kSuspendedAfterSeconds = 120;

  struct Setup {
    std::uint32_t waitMs = kWaitMs;
    // Milliseconds since boot, time asleep included; the process clock
    // when empty.
    std::function<std::uint64_t()> bootTimeMs;
    // What a suspension does; the statistics' mark when empty. Exceptions
    // are swallowed.
    std::function<void()> onSuspended;
  };

  // Starts the thread; a watchdog that cannot start simply does not run.
  SleepWatchdog();
  explicit SleepWatchdog(Setup setup);
  ~SleepWatchdog();
  SleepWatchdog(const SleepWatchdog&) = delete;
  SleepWatchdog& operator=(const SleepWatchdog&) = delete;

  // True at once while it runs; false when the thread cannot be made.
  bool Start();
  // Ends the thread within its current wait and waits for it.
  void Stop();

  bool IsRunning() const { return running_; }
  // Waits completed so far.
  std::uint64_t Rounds() const { return state_->rounds.load(); }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    std::atomic<std::uint64_t> rounds{0};
  };

  static void ThreadProc(std::shared_ptr<State> state, Setup setup);

  Setup setup_;
  std::shared_ptr<State> state_;
  std::thread thread_;
  bool running_ = false;
};
