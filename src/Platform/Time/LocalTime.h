#pragma once
// Local calendar time, also from a signal handler: the ordinary conversion
// remembers the zone offset it saw, and the signal-safe one applies it with
// plain arithmetic (no locks, no allocation).

#include <chrono>

namespace zm::platform {

struct LocalTime {
  int year = 1970;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point when);

// Async-signal-safe; uses the zone offset of the last ToLocalTime call (or of
// PrepareSignalSafeLocalTime).
LocalTime ToLocalTimeSignalSafe(std::chrono::system_clock::time_point when);

// Records the current zone offset for the signal-safe conversion.
void PrepareSignalSafeLocalTime();

}  // namespace zm::platform
