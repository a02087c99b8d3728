// The main window's waits: the idle shutdown with its countdown, the
// randomised retry of a failed update, and the watchdog that notices a
// suspended machine. Time is the test's: a fake process clock moves the
// timer queue, a seeded generator draws the delays, a scripted boot clock
// plays the suspension.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Launcher/Window/MainWindowFixture.h"
#include "Launcher/Window/RetryDelay.h"
#include "Launcher/System/SleepWatchdog.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/PageNotices.h"

namespace {

using zm::String;

// Waits for the condition, at most half a minute; for threads of their own.
bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct DelayRange {
  int exponent;
  std::int64_t low;
  std::int64_t high;
};

TEST(RetryDelayTest, EachAttemptWaitsWithinItsRangeAndCoversIt) {
  const DelayRange ranges[] = {
      {RetryDelay::ExponentOfAttempt(1), 16, 24},     {RetryDelay::ExponentOfAttempt(2), 43, 65},
      {RetryDelay::ExponentOfAttempt(3), 118, 178},   {RetryDelay::ExponentOfAttempt(4), 322, 484},
      {RetryDelay::ExponentOfAttempt(5), 877, 1315},  {RetryDelay::ExponentOfAttempt(6), 2384, 3577},
      {RetryDelay::ExponentOfAttempt(40), 2384, 3577},
      // Never below two seconds.
      {0, 2, 2}, {1, 2, 3},
  };
  for (const DelayRange& range : ranges) {
    for (const std::uint32_t seed : {1u, 42u, 86400u}) {
      RetryDelay delay(seed);
      std::int64_t least = INT64_MAX;
      std::int64_t most = INT64_MIN;
      for (int i = 0; i < 2000; ++i) {
        const std::int64_t drawn = delay.Next(range.exponent);
        least = std::min(least, drawn);
        most = std::max(most, drawn);
      }
      SCOPED_TRACE(testing::Message() << "exponent " << range.exponent << ", seed " << seed);
      EXPECT_GE(least, range.low);
      EXPECT_LE(most, range.high);
      // The whole range is used, not a corner of it.
      const std::int64_t slack = (range.high - range.low) / 20;
      EXPECT_LE(least, range.low + slack);
      EXPECT_GE(most, range.high - slack);
    }
  }
}

TEST(RetryDelayTest, OneSeedDrawsOneSequence) {
  RetryDelay first(7);
  RetryDelay second(7);
  RetryDelay other(8);
  int differs = 0;
  for (int i = 0; i < 50; ++i) {
    const std::int64_t drawn = first.Next(8);
    EXPECT_EQ(drawn, second.Next(8));
    differs += drawn != other.Next(8) ? 1 : 0;
  }
  EXPECT_GT(differs, 0);
}

// A boot clock that moves one second per reading and jumps where the test says.
class ScriptedBootClock {
 public:
  explicit ScriptedBootClock(std::vector<int> jumpBeforeReading) : jumps_(std::move(jumpBeforeReading)) {}
  std::uint64_t Read() {
    const int reading = ++readings_;
    if (std::find(jumps_.begin(), jumps_.end(), reading) != jumps_.end()) nowMs_ += 121000;
    nowMs_ += 1000;
    return nowMs_;
  }

 private:
  std::vector<int> jumps_;
  std::atomic<int> readings_{0};
  std::uint64_t nowMs_ = 5000;
};

TEST(SleepWatchdogTest, AWaitThatSpannedASuspensionMarksTheStageOnce) {
  const struct {
    const char* name;
    std::vector<int> jumps;
    bool throws;
    int marks;
  } cases[] = {
      // Readings 1 and 2 frame the first wait, 3 and 4 the second.
      {"no suspension", {}, false, 0},
      {"one suspension", {4}, false, 1},
      {"two suspensions", {4, 10}, false, 2},
      // A failing statistics call does not end the watch.
      {"statistics fail", {4, 10}, true, 2},
      // A jump between two waits is no suspension of either.
      {"between waits", {3}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBootClock boot(c.jumps);
    std::atomic<int> marks{0};
    SleepWatchdog::Setup setup;
    setup.waitMs = 1;
    setup.bootTimeMs = [&boot] { return boot.Read(); };
    setup.onSuspended = [&marks, throws = c.throws] {
      ++marks;
      if (throws) throw std::runtime_error("statistics down");
    };
    SleepWatchdog watchdog(setup);
    ASSERT_TRUE(watchdog.IsRunning());
    ASSERT_TRUE(WaitFor([&] { return watchdog.Rounds() >= 12; }));
    watchdog.Stop();
    EXPECT_FALSE(watchdog.IsRunning());
    EXPECT_EQ(marks.load(), c.marks);
  }
}

TEST(SleepWatchdogTest, StopEndsTheMinuteWait) {
  std::atomic<int> marks{0};
  SleepWatchdog::Setup setup;
  setup.bootTimeMs = [] { return std::uint64_t(1000); };
  setup.onSuspended = [&marks] { ++marks; };
  SleepWatchdog watchdog(setup);
  ASSERT_TRUE(watchdog.Start());
  watchdog.Stop();
  EXPECT_EQ(watchdog.Rounds(), 1u);
  EXPECT_EQ(marks.load(), 0);
  // And it starts again.
  ASSERT_TRUE(watchdog.Start());
  watchdog.Stop();
}

class IdleShutdownTest : public zm::testing::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Automatic updates on: only then does an idle launcher close itself.
    Config()->settings.SetAutoUpdateType(zm::utils::AUTO_UPDATE_INSTALL);
    Config()->settings.SetAutoClosePeriod(7200);
  }
  int ShutdownMessages() const { return CountCalls(L"ShowShutdownMsg"); }
};

TEST_F(IdleShutdownTest, AnIdleLauncherCountsDownAndClosesItself) {
  Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 2);
  EXPECT_TRUE(log_.Has(L"Start waiting for Idle shutdown period: at least 7200 sec..."));
  Advance(7199);
  Pump();
  EXPECT_EQ(ShutdownMessages(), 0);
  clock_.Advance(1000);
  ASSERT_TRUE(PumpUntil([&] { return ShutdownMessages() == 1; }));
  // The countdown starts quietly.
  EXPECT_EQ(log_.Count(L"Start waiting for Idle shutdown period"), 1);
  EXPECT_FALSE(closed_);

  clock_.Advance(10000);
  ASSERT_TRUE(PumpUntil([&] { return closed_; }));
  EXPECT_TRUE(log_.Has(L"Idle shutdown period expired"));
  EXPECT_EQ(CountCalls(L"CloseShutdownMsg"), 1);
  EXPECT_EQ(zm::utils::TerminationCode(app_.GetTerminationCode()).GetReason(), zm::utils::CR_IDLE_SHUTDOWN);
}

TEST_F(IdleShutdownTest, UserInputDuringTheCountdownStartsTheFullPeriodAgain) {
  Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 2);
  clock_.Advance(7200 * 1000);
  ASSERT_TRUE(PumpUntil([&] { return ShutdownMessages() == 1; }));

  PostModifyShutdownTimer(1);
  ASSERT_TRUE(PumpUntil([&] { return CountCalls(L"CloseShutdownMsg") == 1; }));
  Advance(7199);
  Pump();
  EXPECT_FALSE(closed_);
  EXPECT_EQ(ShutdownMessages(), 1);
  clock_.Advance(1000);
  ASSERT_TRUE(PumpUntil([&] { return ShutdownMessages() == 2; }));
  // Renewing the wait says nothing in the log.
  EXPECT_EQ(log_.Count(L"Start waiting for Idle shutdown period"), 1);
  EXPECT_EQ(log_.Count(L"Stop waiting for Idle shutdown period"), 0);
}

TEST_F(IdleShutdownTest, OperationsOnTheWait) {
  // Each case: operations posted at the given second since the first; the
  // launcher shows its countdown at the expected second (0: never within
  // four hours).
  const struct {
    const char* name;
    std::uint32_t autoUpdate;
    std::vector<std::pair<std::uint64_t, std::uintptr_t>> operations;
    std::uint64_t countdownAt;
  } cases[] = {
      {"start", 2, {{0, 2}}, 7200},
      {"start while waiting keeps the wait", 2, {{0, 2}, {3600, 2}}, 7200},
      {"restart while waiting renews it", 2, {{0, 2}, {3600, 1}}, 10800},
      {"forced start renews it", 2, {{0, 2}, {3600, 3}}, 10800},
      {"input without a wait starts nothing", 2, {{0, 1}}, 0},
      {"stop", 2, {{0, 2}, {3600, 0}}, 0},
      {"unknown operation", 2, {{0, 4}}, 0},
      {"automatic updates off", 1, {{0, 2}, {0, 3}}, 0},
      {"automatic updates never set", 0, {{0, 2}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 0);
    Config()->settings.SetAutoUpdateType(c.autoUpdate);
    log_.Clear();
    const std::size_t before = host_->Calls().size();
    std::uint64_t now = 0;
    for (const auto& [at, operation] : c.operations) {
      Advance(at - now);
      now = at;
      Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, operation);
    }
    const auto shown = [&] { return CountCalls(L"ShowShutdownMsg", before) > 0; };
    const std::uint64_t end = c.countdownAt ? c.countdownAt : 4 * 3600;
    Advance(end - 1 - now);
    Pump();
    EXPECT_FALSE(shown());
    if (c.countdownAt) {
      clock_.Advance(1000);
      EXPECT_TRUE(PumpUntil(shown));
    } else {
      Advance(1);
      Pump();
      EXPECT_FALSE(shown());
      EXPECT_FALSE(log_.Has(L"Start waiting for Idle shutdown period") && c.autoUpdate != 2);
    }
  }
  // Stopping a pending wait says so; stopping none says nothing.
  Config()->settings.SetAutoUpdateType(zm::utils::AUTO_UPDATE_INSTALL);
  Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 0);
  log_.Clear();
  Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 0);
  Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 2);
  Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 0);
  EXPECT_EQ(log_.Count(L"Stop waiting for Idle shutdown period"), 1);
  EXPECT_FALSE(closed_);
}

TEST_F(IdleShutdownTest, ACountdownThatEndsAfterAutomaticUpdatesWereTurnedOffDoesNotClose) {
  Post(ZM_ON_MODIFY_SHUTDOWN_TIMER, 2);
  clock_.Advance(7200 * 1000);
  ASSERT_TRUE(PumpUntil([&] { return ShutdownMessages() == 1; }));
  Config()->settings.SetAutoUpdateType(zm::utils::AUTO_UPDATE_DISABLED);
  clock_.Advance(10000);
  ASSERT_TRUE(PumpUntil([&] { return log_.Has(L"Idle shutdown period expired"); }));
  Pump();
  EXPECT_FALSE(closed_);
  EXPECT_EQ(CountCalls(L"CloseShutdownMsg"), 1);
}

class RetryTimerTest : public zm::testing::MainWindowTest {
 protected:
  // The attempt and delay of the last "Start waiting for retry" line.
  std::pair<int, std::int64_t> LastRetry() {
    static const std::wregex line(L"Start waiting for retry (\\d+) period: (\\d+) sec\\.\\.\\.");
    std::pair<int, std::int64_t> found{0, 0};
    for (const std::wstring& text : log_.Lines()) {
      std::wsmatch match;
      if (std::regex_search(text, match, line)) found = {std::stoi(match[1]), std::stoll(match[2])};
    }
    return found;
  }
};

TEST_F(RetryTimerTest, EveryArmedRetryWaitsLongerAndTheExpiryStartsTheUpdate) {
  StartUpdate();
  window_->StopUpdateActivity();
  ASSERT_FALSE(window_->IsUpdateActivityRunning());
  const DelayRange ranges[] = {{1, 16, 24},    {2, 43, 65},     {3, 118, 178}, {4, 322, 484},
                               {5, 877, 1315}, {6, 2384, 3577}, {7, 2384, 3577}};
  for (const DelayRange& range : ranges) {
    PostRestartRetryTimer();
    ASSERT_TRUE(PumpUntil([&] { return LastRetry().first == range.exponent; }));
    EXPECT_GE(LastRetry().second, range.low) << range.exponent;
    EXPECT_LE(LastRetry().second, range.high) << range.exponent;
    EXPECT_EQ(Config()->settings.GetRetryRecord().attempts, range.exponent);
  }
  // Each new wait replaced the one before.
  EXPECT_EQ(log_.Count(L"Stop waiting for retry period"), 6);

  const std::int64_t delay = LastRetry().second;
  Advance(static_cast<std::uint64_t>(delay - 1));
  Pump();
  EXPECT_FALSE(log_.Has(L"Retry period expired"));
  EXPECT_EQ(updates_.starts, 1);
  clock_.Advance(1000);
  ASSERT_TRUE(PumpUntil([&] { return updates_.starts == 2; }));
  EXPECT_TRUE(log_.Has(L"Retry period expired"));
  EXPECT_TRUE(window_->IsUpdateActivityRunning());
}

TEST_F(RetryTimerTest, ARetryThatIsNotAllowedOrNotNeededStartsNothing) {
  StartUpdate();
  // The user pressed Retry meanwhile: the update runs already.
  PostRestartRetryTimer();
  ASSERT_TRUE(PumpUntil([&] { return LastRetry().first == 1; }));
  Advance(static_cast<std::uint64_t>(LastRetry().second));
  ASSERT_TRUE(PumpUntil([&] { return log_.Has(L"Retry period expired"); }));
  Pump();
  EXPECT_EQ(updates_.starts, 1);
  EXPECT_EQ(updates_.stops, 0);

  // Paused by the user: no wait at all.
  Command("cmd=PCMD_ON_CANCEL");
  ASSERT_TRUE(PumpUntil([&] { return window_->GetUpdatePause() == UpdatePause::CancelledByUser; }));
  log_.Clear();
  PostRestartRetryTimer();
  Pump();
  EXPECT_EQ(LastRetry().first, 0);

  // Everything installed: nothing to retry.
  Command("cmd=PCMD_ON_CONTINUE");
  ASSERT_TRUE(PumpUntil([&] { return window_->GetUpdatePause() == UpdatePause::None; }));
  window_->StopUpdateActivity();
  {
    auto config = Config();
    zm::Content& content = config->GetContent();
    for (const String& part : content.GetPartNames()) content.SetPartCompleted(part, true);
    ASSERT_TRUE(content.IsChainCompleted());
  }
  log_.Clear();
  PostRestartRetryTimer();
  Pump();
  EXPECT_EQ(LastRetry().first, 0);
  // Unless the update was made to count as complete.
  Config()->GetContent().SetForceCompleted(true);
  PostRestartRetryTimer();
  EXPECT_TRUE(PumpUntil([&] { return LastRetry().first == 1; }));
}

}  // namespace
