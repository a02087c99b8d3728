#include "Platform/Time/Clock.h"

#include <time.h>

#include <atomic>
#include <thread>

namespace zm::platform {
namespace {

class RealClock final : public Clock {
 public:
  std::uint64_t BootTimeMs() override {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  }
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: objects that outlive main (the statistics senders) still
  // read the clock while they are torn down.
  static RealClock* const clock = new RealClock;
  return *clock;
}

Clock& GetClock() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

void SetClockForTesting(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace zm::platform
