#pragma once
// Time as the programs see it. Everything that waits, times out or stamps
// goes through the process clock so that tests can replace it and run
// retries and wraps instantly.

#include <chrono>
#include <cstdint>

namespace zm::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since boot, time asleep included (CLOCK_BOOTTIME), like the
  // Windows tick count before it is cut to 32 bits.
  virtual std::uint64_t BootTimeMs() = 0;
  // Calendar time.
  virtual std::chrono::system_clock::time_point Now() = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The real clock.
Clock& SystemClock();

// The process clock: the real one unless a test replaced it.
Clock& GetClock();

// Replaces the process clock; nullptr restores the real one. The clock must
// outlive every use.
void SetClockForTesting(Clock* clock);

// The Windows-style 32-bit millisecond tick count; wraps after 49.7 days.
inline std::uint32_t TickCount() { return static_cast<std::uint32_t>(GetClock().BootTimeMs()); }

inline void SleepMs(std::uint32_t ms) { GetClock().SleepMs(ms); }

}  // namespace zm::platform
