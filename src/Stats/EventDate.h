#pragma once
// The date of a launcher event: local wall-clock time with its distance
// from UTC, "2015-03-04 12:34:56 +0300". Time comes from the process clock
// and the zone from TZ (read afresh each time), so both can be set in tests.

#include <chrono>
#include <string>

namespace stats {

// Throws std::runtime_error when the time cannot be converted.
std::string FormatEventDate(std::chrono::system_clock::time_point when);

}  // namespace stats
