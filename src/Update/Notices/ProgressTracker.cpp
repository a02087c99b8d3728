/*
 * Keeps byte counters and a sliding window of speed samples, and formats them for the page with
 * configured texts. The owner sets the counters, then calls UpdateSpeed regularly; each accepted
 * sample replaces the oldest one and renews the average. Percentage and statistics use the done
 * count, while the speed uses the separate transferred count.
 */
#include "Update/Notices/ProgressTracker.h"

#include <algorithm>
#include <limits>

#include "Base/Threads/Stopwatch.h"
#include "Content/ContentTexts.h"

namespace {

std::int64_t Now() { return static_cast<std::int64_t>(zm::utils::GetTickSeconds()); }

constexpr double kKilobyte = 1024.0;
constexpr double kMegabyte = 1048576.0;

}  // namespace

ProgressTracker::ProgressTracker() { Reset(); }

void ProgressTracker::Reset() {
  done_ = 0;
  transferred_ = 0;
  transferredAtSample_ = 0;
  total_ = 0;
  startTime_ = Now();
  lastSampleTime_ = startTime_;
  averageSpeed_ = 0;
  // The window is full from the start, so UpdateSpeed can pop before it pushes and divide by ten.
  // The speed therefore climbs gradually: a first sample of 1000 bytes per second gives an average
  // of 100.
  samples_.assign(kSamples, 0);
}

bool ProgressTracker::IsSampleDue() const { return Now() - lastSampleTime_ >= 1; }

void ProgressTracker::UpdateSpeed() {
  const std::int64_t now = Now();
  const double seconds = static_cast<double>(now - lastSampleTime_);
  // Prevents a division by zero when two calls fall in the same second, and ignores a clock that
  // went back.
  if (seconds <= 0) return;
  // A counter that went back (reset by the owner) gives no rate.
  const std::uint64_t delta = transferred_ >= transferredAtSample_ ? transferred_ - transferredAtSample_ : 0;
  // Samples keep 64 bits: rates above 2 GiB/s must not turn negative.
  const std::uint64_t rate = static_cast<std::uint64_t>(static_cast<double>(delta) / seconds);
  samples_.pop_front();
  samples_.push_back(rate);
  std::uint64_t sum = 0;
  for (const std::uint64_t sample : samples_) sum += sample;
  averageSpeed_ = sum / kSamples;
  // The base moves even when the counter went back, so the next sample measures from the new,
  // lower value.
  transferredAtSample_ = transferred_;
  lastSampleTime_ = now;
}

std::int32_t ProgressTracker::GetPercent() const {
  if (total_ == 0) return 0;
  // Floating point avoids the 64-bit overflow that multiplying a large done count by 100 first
  // could cause.
  const double percent = static_cast<double>(done_) / static_cast<double>(total_) * 100.0;
  // Beyond the int range the conversion itself would be undefined.
  if (percent >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(percent);
}

std::int64_t ProgressTracker::GetElapsed(std::int64_t limit) const {
  const std::int64_t elapsed = Now() - startTime_;
  // The outer bound wins, so a negative limit also gives 0.
  return std::max<std::int64_t>(0, std::min(limit, elapsed));
}

zm::String ProgressTracker::GetStatsText() const {
  // The configured text must take two floating-point values, done before total.
  return zm::String::Format(zm::utils::GetConfiguredText(L"UPDATE_PROGRESS_STATS"),
                            static_cast<double>(done_) / kMegabyte, static_cast<double>(total_) / kMegabyte);
}

zm::String ProgressTracker::GetSpeedText() const {
  const double speed = static_cast<double>(averageSpeed_);
  if (speed / kKilobyte < kKilobyte) {
    return zm::String::Format(zm::utils::GetConfiguredText(L"UPDATE_PROGRESS_SPEED_KBS"), speed / kKilobyte);
  }
  return zm::String::Format(zm::utils::GetConfiguredText(L"UPDATE_PROGRESS_SPEED_MBS"), speed / kMegabyte);
}

zm::String ProgressTracker::GetTimerText(std::int64_t limit) const {
  return zm::String::Format(zm::utils::GetConfiguredText(L"UPDATE_PROGRESS_TIMER"),
                            static_cast<std::int32_t>(GetElapsed(limit)));
}
