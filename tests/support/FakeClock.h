/*
 * Keeps boot time and wall time as two separate millisecond counters and installs itself as the
 * platform's clock for as long as it lives. Sleeping returns at once after moving both counters,
 * and the sleeps are tallied for the test to check.
 */
#pragma once
// A clock for tests: time stands still until the test moves it, and a sleep
// only moves it forward.

#include <atomic>
#include <chrono>

#include "Platform/Time/Clock.h"

namespace zm::testing {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(std::uint64_t bootMs = 0,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point())
      : bootMs_(bootMs), nowMs_(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()) {
    platform::SetClockForTesting(this);
  }
  // Passes null rather than an earlier clock, so keep only one alive at a time.
  ~FakeClock() override { platform::SetClockForTesting(nullptr); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  std::uint64_t BootTimeMs() override { return bootMs_; }
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMs_.load()));
  }
  // From boot time 1000, SleepMs(250) gives 1250, Sleeps() 1 and SleptMs() 250. The tallies go
  // first, so a thread that sees the new time also sees the sleep counted.
  void SleepMs(std::uint32_t ms) override {
    ++sleeps_;
    sleptMs_ += ms;
    Advance(ms);
  }

  void SetBootTimeMs(std::uint64_t ms) { bootMs_ = ms; }
  // Leaves boot time alone, like a user changing the system date; sub-millisecond parts are
  // dropped.
  void SetNow(std::chrono::system_clock::time_point now) {
    nowMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  }
  void Advance(std::uint64_t ms) {
    bootMs_ += ms;
    nowMs_ += static_cast<long long>(ms);
  }
  int Sleeps() const { return sleeps_; }
  std::uint64_t SleptMs() const { return sleptMs_; }

 private:
  // Atomic one by one: another thread may read between Advance's two additions.
  std::atomic<std::uint64_t> bootMs_;
  std::atomic<long long> nowMs_;
  std::atomic<int> sleeps_{0};
  std::atomic<std::uint64_t> sleptMs_{0};
};

}  // namespace zm::testing
