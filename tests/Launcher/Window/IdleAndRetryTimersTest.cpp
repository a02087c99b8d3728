// The idle shutdown's decisions without a window or a clock: which waits
// an idle launcher gets, and whether the end of the countdown closes it.

#include <gtest/gtest.h>

#include <vector>

#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/IdleAndRetryTimers.h"
#include "Launcher/Window/PageCalls.h"
#include "Update/Notices/LauncherMessages.h"
#include "support/GlobalConfig.h"

namespace {

class IdleAndRetryTimersTest : public zm::testing::GlobalConfigTest {};

TEST_F(IdleAndRetryTimersTest, OnlyAnUnheldLauncherWithAutomaticUpdatesWaitsAndCloses) {
  const struct {
    const char* name;
    std::uint32_t autoUpdate;
    UpdatePause pause;
    bool background;
    // The idle period, then the countdown; none when the launcher stays.
    std::vector<std::uint32_t> waitsMs;
    bool closes;
  } idleCases[] = {
      {"automatic updates", zm::utils::AUTO_UPDATE_INSTALL, UpdatePause::None, false, {7200000, 10000}, true},
      {"in the background", zm::utils::AUTO_UPDATE_INSTALL, UpdatePause::None, true, {600000, 10000}, true},
      {"automatic updates off", zm::utils::AUTO_UPDATE_DISABLED, UpdatePause::None, false, {}, false},
      {"cancelled by the user", zm::utils::AUTO_UPDATE_INSTALL, UpdatePause::CancelledByUser, false, {}, false},
      {"the game runs", zm::utils::AUTO_UPDATE_INSTALL, UpdatePause::ClientRunning, false, {}, false},
  };
  for (const auto& test : idleCases) {
    Config()->settings.SetAutoUpdateType(test.autoUpdate);
    Config()->settings.SetAutoClosePeriod(7200);
    Config()->settings.SetAutoClosePeriodBg(600);
    std::vector<std::uint32_t> waits;
    bool closed = false;
    ActivityHost activities({}, nullptr);
    activities.SetUpdatePause(test.pause);
    PageCalls page(nullptr, activities);
    IdleAndRetryTimers timers(
        [&](std::function<void()>, std::uint32_t dueMs) {
          waits.push_back(dueMs);
          return static_cast<IdleAndRetryTimers::TimerId>(waits.size());
        },
        [](IdleAndRetryTimers::TimerId) {}, [&] { return test.background; }, activities, page,
        [&](std::uint32_t) { closed = true; });

    // Asked to wait, the idle period ends, then the countdown.
    EXPECT_TRUE(timers.OnNotice(ZM_ON_MODIFY_SHUTDOWN_TIMER, 3));
    EXPECT_TRUE(timers.OnNotice(ZM_ON_SHUTDOWN_TIMER_EXPIRED, 0));
    EXPECT_TRUE(timers.OnNotice(ZM_ON_SHUTDOWN_TIMER_EXPIRED, 1));
    EXPECT_EQ(waits, test.waitsMs) << test.name;
    EXPECT_EQ(closed, test.closes) << test.name;
  }
}

}  // namespace
