/*
 * Answers clock_gettime for the program by passing each call on to the next definition, then
 * stretches the result when the clock is monotonic and the return address lies in libcurl. The
 * scope object steers this through global atomics: a start reading for each of the two clocks, and
 * a factor, where 1 means pass through. Because that state is global, scopes must not overlap: the
 * end of one stops the speed-up for another.
 */
#include "Update/Activities/CurlClockSpeed.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdint>

namespace {

using ClockFunction = int (*)(clockid_t, struct timespec*);

constexpr std::int64_t kNanos = 1000000000;

std::atomic<int> g_factor{1};
std::atomic<std::int64_t> g_startMonotonic{0};
std::atomic<std::int64_t> g_startRaw{0};
std::atomic<bool> g_reached{false};

ClockFunction RealClock() {
  // RTLD_NEXT skips this program's own clock_gettime; finding that one would make the hook call
  // itself without end.
  static const ClockFunction real = reinterpret_cast<ClockFunction>(::dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

// Where libcurl is loaded; null when it is not.
const void* CurlBase() {
  static const void* const base = [] {
    const void* found = nullptr;
    if (void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD)) {
      Dl_info info{};
      if (void* function = ::dlsym(library, "curl_easy_perform"); function && ::dladdr(function, &info))
        found = info.dli_fbase;
      ::dlclose(library);
    }
    return found;
  }();
  return base;
}

std::int64_t Nanos(const timespec& time) { return static_cast<std::int64_t>(time.tv_sec) * kNanos + time.tv_nsec; }

std::int64_t RealNanos(clockid_t id) {
  timespec now{};
  RealClock()(id, &now);
  return Nanos(now);
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec* out) noexcept {
  const int result = RealClock()(id, out);
  const int factor = g_factor.load();
  if (result != 0 || factor == 1 || (id != CLOCK_MONOTONIC && id != CLOCK_MONOTONIC_RAW)) return result;
  Dl_info caller{};
  if (::dladdr(__builtin_return_address(0), &caller) == 0 || caller.dli_fbase != CurlBase()) return result;
  const std::int64_t start = (id == CLOCK_MONOTONIC ? g_startMonotonic : g_startRaw).load();
  // Only the time since the start is stretched, so the clock runs on without a jump. With start 5
  // s, a real 7 s and factor 100 this gives 5 + 2 * 100 = 205 s.
  const std::int64_t sped = start + (Nanos(*out) - start) * factor;
  out->tv_sec = static_cast<time_t>(sped / kNanos);
  out->tv_nsec = static_cast<long>(sped % kNanos);
  g_reached = true;
  return result;
}

namespace zm::testing {

ScopedCurlClockSpeed::ScopedCurlClockSpeed(int factor) {
  CurlBase();
  g_startMonotonic = RealNanos(CLOCK_MONOTONIC);
  g_startRaw = RealNanos(CLOCK_MONOTONIC_RAW);
  g_reached = false;
  // Stored last, so a thread that sees the new factor also sees the start readings it needs.
  g_factor = factor;
}

// Back to real time: libcurl's clock would jump back, so no transfer may
// run across the end.
ScopedCurlClockSpeed::~ScopedCurlClockSpeed() { g_factor = 1; }

bool ScopedCurlClockSpeed::Reached() { return g_reached.load(); }

}  // namespace zm::testing
