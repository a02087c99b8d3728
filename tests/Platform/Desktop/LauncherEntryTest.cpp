// The launcher entry on a bus of the test's own standing in for the session
// bus, with a dock's ear on it: the whole state goes out on connecting,
// then each change once, and Query answers what is shown. Without a session
// bus the entry says why and keeps its state.

#include "Platform/Desktop/LauncherEntry.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "support/Desktop/LauncherEntrySignals.h"
#include "support/Desktop/PrivateSystemBus.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace {

using zm::platform::LauncherEntry;
using zm::platform::LauncherEntryState;
using zm::testing::LauncherEntryUpdate;

void PumpDefaultContext() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Connects and waits for the answer; the error text.
std::string Connect(LauncherEntry& entry) {
  std::optional<std::string> result;
  entry.Connect([&result](const std::string& error) { result = error; });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!result && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, TRUE);
  return result.value_or("no answer");
}

LauncherEntryState Shown(std::optional<double> progress, bool visible, bool urgent) {
  LauncherEntryState state;
  state.progress = progress;
  state.progressVisible = visible;
  state.urgent = urgent;
  return state;
}

TEST(LauncherEntryTest, WithoutASessionBusTheEntrySaysWhyAndKeepsItsState) {
  zm::testing::TempFolder folder;
  const struct {
    const char* name;
    std::optional<std::string> address;
    const char* error;
  } cases[] = {
      {"no address, no bus in the runtime folder", std::nullopt, "no session bus"},
      {"an address nobody listens on", "unix:path=" + (folder / "nobody").string(), "refused"},
  };
  zm::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zm::testing::ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", c.address.value_or(""));
    if (!c.address) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    LauncherEntry entry("sorvo-launcher");
    EXPECT_NE(Connect(entry).find(c.error), std::string::npos);
    entry.Update(Shown(0.5, true, true));
    EXPECT_EQ(entry.State().progress, 0.5);
    EXPECT_TRUE(entry.State().urgent);
  }
}

class LauncherEntryBusTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.Started()); }

  // The updates after the first count ones, once there are count + more.
  std::vector<LauncherEntryUpdate> UpdatesAfter(std::size_t count, std::size_t more) {
    EXPECT_TRUE(dock_->WaitForCount(count + more, PumpDefaultContext));
    const auto all = dock_->Updates();
    return std::vector<LauncherEntryUpdate>(all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())),
                                            all.end());
  }

  // Its own daemon, as the session bus of this test.
  zm::testing::PrivateSystemBus bus_;
  zm::testing::ScopedEnvironment session_{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()};
  std::unique_ptr<zm::testing::LauncherEntrySignals> dock_ = std::make_unique<zm::testing::LauncherEntrySignals>();
};

TEST_F(LauncherEntryBusTest, TheDocksHearTheWholeStateThenEachChangeOnce) {
  ASSERT_TRUE(dock_->Listening());
  LauncherEntry entry("sorvo-launcher");
  EXPECT_EQ(entry.AppUri(), "application://sorvo-launcher.desktop");
  EXPECT_EQ(entry.ObjectPath(), "/com/canonical/unity/launcherentry/sorvo_launcher");
  // Set before the bus is there: sent whole on connecting.
  entry.Update(Shown(0.25, true, false));
  ASSERT_EQ(Connect(entry), "");
  auto updates = UpdatesAfter(0, 1);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].appUri, "application://sorvo-launcher.desktop");
  EXPECT_EQ(updates[0].path, entry.ObjectPath());
  EXPECT_EQ(updates[0].progress, 0.25);
  EXPECT_EQ(updates[0].progressVisible, true);
  EXPECT_EQ(updates[0].urgent, false);

  // The same again says nothing; each change says only itself.
  entry.Update(Shown(0.25, true, false));
  entry.Update(Shown(0.5, true, false));
  entry.Update(Shown(0.5, true, true));
  entry.Update(Shown(0.5, false, false));
  updates = UpdatesAfter(1, 3);
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].names, std::vector<std::string>{"progress"});
  EXPECT_EQ(updates[0].progress, 0.5);
  EXPECT_EQ(updates[1].names, std::vector<std::string>{"urgent"});
  EXPECT_EQ(updates[1].urgent, true);
  EXPECT_EQ(updates[2].names, (std::vector<std::string>{"progress-visible", "urgent"}));
  EXPECT_EQ(updates[2].progressVisible, false);
  EXPECT_EQ(updates[2].urgent, false);

  // A dock that comes later asks the entry itself.
  auto query = std::async(std::launch::async, [&] { return dock_->Query(updates[0].sender, entry.ObjectPath()); });
  while (query.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) PumpDefaultContext();
  const auto answer = query.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->appUri, "application://sorvo-launcher.desktop");
  EXPECT_EQ(answer->progress, 0.5);
  EXPECT_EQ(answer->progressVisible, false);
  EXPECT_EQ(answer->urgent, false);
}

TEST_F(LauncherEntryBusTest, AnEntryWithoutAValueSendsNone) {
  LauncherEntry entry("sorvo-launcher");
  ASSERT_EQ(Connect(entry), "");
  const auto updates = UpdatesAfter(0, 1);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].names, (std::vector<std::string>{"progress-visible", "urgent"}));
}

}  // namespace
