/*
 * Computes the randomized retry waits; one generator serves the whole process, so successive calls
 * continue a single random sequence.
 */
#include "Launcher/Window/RetryDelay.h"

#include <algorithm>
#include <cmath>

#include "Platform/Time/Clock.h"

std::int64_t RetryDelay::Next(int exponent) {
  const double factor = std::pow(2.718281828459045, exponent);
  std::uniform_real_distribution<double> spread(0.8, 1.2);
  const auto delay = static_cast<std::int64_t>(std::floor(spread(generator_) * factor));
  // At exponent 0 the floor gives 0 or 1, which becomes 2.
  return std::max(kMinSeconds, delay);
}

int RetryDelay::ExponentOfAttempt(int attempt) { return std::min(attempt + 2, kMaxExponent); }

std::int64_t GetRandomizedRetryDelay(int exponent) {
  static RetryDelay process(static_cast<std::uint32_t>(zm::platform::GetClock().BootTimeMs() / 1000));
  return process.Next(exponent);
}
