#pragma once
// How long the launcher waits before it tries a failed update again by
// itself: about e^n seconds, shaken by a random factor between 0.8 and 1.2
// so that many launchers that failed together do not all come back in the
// same second, and never less than 2 seconds.

#include <cstdint>
#include <random>

class RetryDelay {
 public:
  static constexpr int kMaxExponent = 8;
  static constexpr std::int64_t kMinSeconds = 2;

  explicit RetryDelay(std::uint32_t seed) : generator_(seed) {}

  // Seconds: floor(r * e^exponent), r drawn between 0.8 and 1.2, at least 2.
  std::int64_t Next(int exponent);

  // The exponent of the given attempt (1 for the first retry): attempt + 2,
  // at most 8.
  static int ExponentOfAttempt(int attempt);

 private:
  std::mt19937 generator_;
};

// The process's draw, seeded on first use with the seconds since boot. UI
// thread only.
std::int64_t GetRandomizedRetryDelay(int exponent);
