/*
 * Checks how a progress tracker turns byte counters and a hand-driven clock into speed, percent,
 * size and elapsed-time values. The fixture moves the fake clock, hands the tracker a running byte
 * total and asks for a speed update; the tests then compare numbers and display texts exactly.
 * Speed rests on whole clock seconds and a window of ten samples, so most expected values follow
 * from the bytes per second divided by ten.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Update/Notices/ProgressTracker.h"
#include "support/FakeClock.h"
#include "support/GlobalConfig.h"
#include "support/LocalizedTexts.h"

namespace {

class ProgressTrackerTest : public zm::testing::GlobalConfigTest {
 protected:
  void SetUp() override {
    GlobalConfigTest::SetUp();
    zm::testing::LoadBuiltInTexts();
  }
  // One clock second after another, with this many more bytes moved.
  void Sample(std::uint64_t bytes, std::uint64_t seconds = 1) {
    clock_.Advance(seconds * 1000);
    transferred_ += bytes;
    // The tracker takes the running total, not the increase, so a test that resets the tracker
    // must also zero transferred_.
    tracker_.SetTransferred(transferred_);
    tracker_.UpdateSpeed();
  }

  // Starts half way through a clock second: 499 ms later no sample is due, one more millisecond
  // reaches the next second. Declared before tracker_ so that it is constructed first.
  zm::testing::FakeClock clock_{10000500};
  ProgressTracker tracker_;
  std::uint64_t transferred_ = 0;
};

TEST_F(ProgressTrackerTest, AfterAResetNothingIsMeasuredYet) {
  EXPECT_FALSE(tracker_.IsSampleDue());
  clock_.Advance(499);
  EXPECT_FALSE(tracker_.IsSampleDue());
  EXPECT_EQ(tracker_.GetAverageSpeed(), 0u);
  EXPECT_EQ(tracker_.GetSpeedText(), L"0.0 KB/s");
  EXPECT_EQ(tracker_.GetStatsText(), L"0.0 / 0.0 MB");
  EXPECT_EQ(tracker_.GetTimerText(60), L"0 s");
  clock_.Advance(1);
  EXPECT_TRUE(tracker_.IsSampleDue());
}

TEST_F(ProgressTrackerTest, SpeedIsTheMeanOfTheLastTenSamples) {
  Sample(1000);
  // The sum is divided by ten even while the window is filling: 1000 / 10 = 100.
  EXPECT_EQ(tracker_.GetAverageSpeed(), 100u);
  // A second sample within the same clock second changes nothing.
  tracker_.SetTransferred(transferred_ + 5000);
  tracker_.UpdateSpeed();
  EXPECT_EQ(tracker_.GetAverageSpeed(), 100u);
  tracker_.SetTransferred(transferred_);
  for (int i = 0; i < 9; ++i) Sample(1000);
  EXPECT_EQ(tracker_.GetAverageSpeed(), 1000u);
  // The empty second pushes out one sample of 1000, leaving 9000 / 10 = 900.
  Sample(0);
  EXPECT_EQ(tracker_.GetAverageSpeed(), 900u);
  EXPECT_FALSE(tracker_.IsSampleDue());

  tracker_.Reset();
  transferred_ = 0;
  // 3000 bytes over two seconds count as one sample of 1500, hence 150.
  Sample(3000, 2);
  EXPECT_EQ(tracker_.GetAverageSpeed(), 150u);
}

TEST_F(ProgressTrackerTest, SpeedTextSwitchesToMegabytesAt1024KilobytesPerSecond) {
  // The unit is chosen before rounding: 1048575 bytes is just under 1024 KB, yet prints as 1024.0
  // KB/s.
  const struct {
    std::uint64_t perSecond;
    const wchar_t* text;
  } cases[] = {
      {1048575, L"1024.0 KB/s"},
      {1048576, L"1.0 MB/s"},
      {512 * 1024, L"512.0 KB/s"},
      // Far above what 32 bits hold: still a positive speed.
      {5ull * 1024 * 1024 * 1024, L"5120.0 MB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.perSecond);
    tracker_.Reset();
    transferred_ = 0;
    for (int i = 0; i < 10; ++i) Sample(c.perSecond);
    EXPECT_EQ(tracker_.GetAverageSpeed(), c.perSecond);
    EXPECT_EQ(tracker_.GetSpeedText(), c.text);
  }
}

TEST_F(ProgressTrackerTest, PercentAndStatsFollowDoneAndTotal) {
  // A zero total gives 0, fractions are cut off, values above 100 stay, and a huge ratio stops at
  // INT32_MAX.
  const struct {
    std::uint64_t done;
    std::uint64_t total;
    std::int32_t percent;
  } cases[] = {{0, 0, 0}, {5, 0, 0}, {150, 100, 150}, {1, 3, 33}, {100, 100, 100}, {1ull << 40, 1, INT32_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.done);
    tracker_.SetTotal(c.total);
    tracker_.SetDone(c.done);
    EXPECT_EQ(tracker_.GetPercent(), c.percent);
  }
  tracker_.Reset();
  tracker_.SetTotal(100 * 1048576ull);
  tracker_.AddTotal(1048576 / 2);
  tracker_.SetDone(12 * 1048576ull + 1048576 / 2);
  EXPECT_EQ(tracker_.GetStatsText(), L"12.5 / 100.5 MB");
}

TEST_F(ProgressTrackerTest, ElapsedTimeStaysWithinItsLimit) {
  clock_.Advance(75 * 1000);
  EXPECT_EQ(tracker_.GetTimerText(60), L"60 s");
  EXPECT_EQ(tracker_.GetTimerText(9999), L"75 s");
  EXPECT_EQ(tracker_.GetElapsed(9999), 75);
}

TEST_F(ProgressTrackerTest, AClockThatGoesBackMeasuresNothing) {
  Sample(1000);
  const std::uint64_t speed = tracker_.GetAverageSpeed();
  clock_.SetBootTimeMs(2000);
  Sample(0, 0);
  tracker_.SetTransferred(transferred_ + 4000);
  tracker_.UpdateSpeed();
  EXPECT_EQ(tracker_.GetAverageSpeed(), speed);
  EXPECT_FALSE(tracker_.IsSampleDue());
  EXPECT_EQ(tracker_.GetElapsed(9999), 0);
}

TEST_F(ProgressTrackerTest, ACounterThatWentBackGivesAZeroSample) {
  Sample(4000);
  tracker_.ResetTransferred();
  // Sample() would send the fixture's old total of 4000 again, so the steps are spelled out. The
  // drop counts as 0, not a wrapped unsigned difference: (4000 + 0) / 10 = 400.
  clock_.Advance(1000);
  tracker_.UpdateSpeed();
  EXPECT_EQ(tracker_.GetAverageSpeed(), 400u);
}

}  // namespace
