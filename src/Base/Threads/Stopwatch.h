#pragma once
// Timings on the 32-bit millisecond tick count; a wrap of the count between
// start and stop is handled by modular arithmetic.

#include <cstdint>

#include "Platform/Time/Clock.h"

namespace zm::utils {

class Stopwatch {
 public:
  void Start() {
    elapsedMs_ = 0;
    startTick_ = platform::TickCount();
    running_ = true;
  }

  // Stopping a stopwatch that does not run clears its elapsed time.
  void Stop() {
    if (running_) {
      elapsedMs_ = platform::TickCount() - startTick_;
      startTick_ = 0;
      running_ = false;
    } else {
      elapsedMs_ = 0;
    }
  }

  std::uint32_t GetElapsedSeconds() const {
    return (running_ ? platform::TickCount() - startTick_ : elapsedMs_) / 1000u;
  }
  std::uint32_t GetElapsedMs() const { return running_ ? platform::TickCount() - startTick_ : elapsedMs_; }

  bool IsRunning() const { return running_; }

 private:
  bool running_ = false;
  std::uint32_t startTick_ = 0;
  std::uint32_t elapsedMs_ = 0;
};

// Whole seconds of the 32-bit tick count; drops back to 0 when the count
// wraps after about 49.7 days.
inline std::uint64_t GetTickSeconds() { return platform::TickCount() / 1000u; }

}  // namespace zm::utils
