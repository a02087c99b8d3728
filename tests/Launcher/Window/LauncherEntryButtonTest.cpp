// The task-list button of a Linux desktop on a bus of the test's own
// standing in for the session bus: what a dock reads for each state and
// value, and a log line where the desktop has no session bus.

#include "Launcher/Window/LauncherEntryButton.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "Launcher/System/LauncherDesktopId.h"
#include "support/Desktop/LauncherEntrySignals.h"
#include "support/LogCapture.h"
#include "support/Desktop/PrivateSystemBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace {

using State = TaskbarButton::ProgressState;
using zm::testing::LauncherEntryUpdate;

void PumpDefaultContext() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

class LauncherEntryButtonTest : public ::testing::Test {
 protected:
  // What the button shows, as a dock that starts now learns it.
  LauncherEntryUpdate Shown() {
    // The button connects on this thread's loop and then sends its state.
    if (!dock_.WaitForCount(1, PumpDefaultContext)) return {};
    const std::string sender = dock_.Updates()[0].sender;
    auto query = std::async(std::launch::async, [&] { return dock_.Query(sender, path_); });
    while (query.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) PumpDefaultContext();
    return query.get().value_or(LauncherEntryUpdate{});
  }

  zm::testing::PrivateSystemBus bus_;
  zm::testing::ScopedEnvironment session_{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()};
  zm::testing::LauncherEntrySignals dock_;
  const std::string path_ = std::string("/com/canonical/unity/launcherentry/sorvo_launcher");
};

TEST_F(LauncherEntryButtonTest, EachStateShowsAsTheDocksCan) {
  LauncherEntryButton button;
  button.SetProgressValue(30);
  const struct {
    State state;
    bool visible;
    bool urgent;
  } cases[] = {
      {State::Normal, true, false},
      {State::Error, true, true},
      {State::NoProgress, false, false},
      // No dock shows work of unknown amount: the bar, as it was.
      {State::Indeterminate, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    button.SetProgressState(c.state);
    const LauncherEntryUpdate shown = Shown();
    EXPECT_EQ(shown.appUri, std::string("application://") + kLauncherDesktopId + ".desktop");
    EXPECT_EQ(shown.progressVisible, c.visible);
    EXPECT_EQ(shown.urgent, c.urgent);
    EXPECT_EQ(shown.progress, 0.3);
  }
  // Percent becomes the docks' fraction, clamped as the page clamps it.
  for (const auto& [percent, fraction] : {std::pair{150, 1.0}, std::pair{-5, 0.0}, std::pair{42, 0.42}}) {
    button.SetProgressValue(percent);
    EXPECT_EQ(Shown().progress, fraction) << percent;
  }
}

TEST(LauncherEntryButtonWithoutBusTest, TheLogSaysTheTaskListShowsNoProgress) {
  zm::testing::LogCapture log;
  zm::testing::TempFolder folder;
  zm::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
  zm::testing::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", "");
  LauncherEntryButton button;
  button.SetProgressState(State::Normal);
  button.SetProgressValue(50);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!log.Has(L"The task list shows no progress: no session bus") && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(log.Has(L"The task list shows no progress: no session bus"));
}

}  // namespace
