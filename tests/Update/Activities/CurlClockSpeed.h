#pragma once
// libcurl's clock sped up for a test. While a ScopedCurlClockSpeed lives,
// the monotonic clocks libcurl reads run `factor` times as fast as the real
// ones from the moment it was made, so a time-out libcurl counts in minutes
// passes in a second or two, while the transfer itself, the server and the
// rest of the program keep real time. The program that links
// CurlClockSpeed.cpp answers clock_gettime itself (its definition comes
// before the C library's) and changes only the calls made from libcurl.

namespace zm::testing {

class ScopedCurlClockSpeed {
 public:
  explicit ScopedCurlClockSpeed(int factor);
  ~ScopedCurlClockSpeed();
  ScopedCurlClockSpeed(const ScopedCurlClockSpeed&) = delete;
  ScopedCurlClockSpeed& operator=(const ScopedCurlClockSpeed&) = delete;

  // Whether a call of libcurl was sped up since this was made: false means
  // libcurl's calls do not reach this program's clock, and a test that
  // counts on the speed proves nothing.
  static bool Reached();
};

}  // namespace zm::testing
