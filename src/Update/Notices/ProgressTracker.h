#pragma once
// Turns the byte counts of a long stage into what the page shows: a
// percentage, done against total, a speed averaged over the last ten
// samples taken about once a second, and the elapsed time. A plain member
// of its owner, used on the owner's thread only. Time is whole seconds of
// the process tick clock.

#include <cstdint>
#include <deque>

#include "Base/Text/String.h"

class ProgressTracker {
 public:
  ProgressTracker();

  // Counters to 0, the start and the last sample to now, ten zero samples.
  void Reset();
  void SetTotal(std::uint64_t total) { total_ = total; }
  void AddTotal(std::uint64_t amount) { total_ += amount; }
  void SetDone(std::uint64_t done) { done_ = done; }
  // The counter the speed is measured on.
  void SetTransferred(std::uint64_t transferred) { transferred_ = transferred; }
  void ResetTransferred() { transferred_ = 0; }

  // At least one second since the last sample.
  bool IsSampleDue() const;
  // Takes one sample; nothing within the second of the last one.
  void UpdateSpeed();
  std::uint64_t GetAverageSpeed() const { return averageSpeed_; }

  // done × 100 / total, truncated; 0 for a total of 0. Not clamped: the
  // page clamps it.
  std::int32_t GetPercent() const;
  // Seconds since the reset, within 0..limit.
  std::int64_t GetElapsed(std::int64_t limit) const;

  // "12.5 / 100.0 MB"
  zm::String GetStatsText() const;
  // "512.0 KB/s", from 1024 KB/s on "1.0 MB/s"
  zm::String GetSpeedText() const;
  // "42 s"
  zm::String GetTimerText(std::int64_t limit) const;

 private:
  static constexpr std::size_t kSamples = 10;

  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t transferred_ = 0;
  std::uint64_t transferredAtSample_ = 0;
  std::int64_t startTime_ = 0;
  std::int64_t lastSampleTime_ = 0;
  std::uint64_t averageSpeed_ = 0;
  // Bytes per second, oldest first.
  std::deque<std::uint64_t> samples_;
};
