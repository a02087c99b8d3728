// The launcher program with its real page on a virtual display and a
// session bus of its own (Xvfb, dbus-run-session), updating the game
// against the test update service while a dock's ear listens on the bus:
// the launcher-entry signals carry the progress the page was given, in the
// same order, and the progress goes once the update is complete. The
// window carries the launcher's desktop id as its class, so a desktop puts
// those signals on the launcher's entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/LauncherGameFolderFixture.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "Launcher/System/LauncherDesktopId.h"
#include "support/Desktop/LauncherEntrySignals.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Servers/UpdateService.h"
#include "support/Desktop/VirtualSession.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include "support/Desktop/ShownWindows.h"

namespace {

using zm::String;
using zm::testing::WaitUntil;
using zm::testing::WriteBytes;

constexpr zm::testing::VirtualSession kSession{"ZM_TASKBAR_GUI_SESSION", "1024x768x24", true};

// The class hint of the process's window on the screen, once it shows.
std::optional<std::pair<std::string, std::string>> WindowClassOf(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> found;
  for (const zm::testing::ShownWindow& window : zm::testing::ShownWindowsOf(display, pid)) {
    if (window.hasClassHint) {
      found = std::make_pair(window.name, window.windowClass);
      break;
    }
  }
  XCloseDisplay(display);
  return found;
}

// The percent of each setProgress call in the trace, in order.
std::vector<int> TracedPercents(const std::string& trace) {
  std::vector<int> percents;
  std::istringstream lines(trace);
  const std::string call = "setProgress(\"";
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, call.size(), call) == 0) percents.push_back(std::stoi(line.substr(call.size())));
  }
  return percents;
}

class TaskbarProgressGuiTest : public zm::testing::LauncherGameFolderTest {
 protected:
  void SetUp() override {
    if (kSession.Inside()) LauncherGameFolderTest::SetUp();
  }
};

TEST_F(TaskbarProgressGuiTest, TheDockHearsTheProgressThePageShows) {
  if (!kSession.Inside()) return kSession.Run("TaskbarProgressGuiTest.TheDockHearsTheProgressThePageShows");
  zm::testing::UpdateServiceOptions options;
  options.game.size = 160 * 1024;
  options.volumeSize = "24k";
  const zm::testing::UpdateServiceData data(folder_ / "service", options);
  zm::testing::UpdateService service(data);
  service.SetTorrents(false);
  data.Game().WriteAll(game_, 1);
  WriteBytes((game_ / "SorvoLauncher.cfg").string(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang>"
             "<launcher_transport>2</launcher_transport><auto_update>1</auto_update>"
             "<client_ver>1.0</client_ver><content_ver>1.0</content_ver>"
             "<patch_info_urls><item>" + service.UpdateUrl() + "</item></patch_info_urls></info>\n");

  zm::testing::LauncherEntrySignals dock;
  ASSERT_TRUE(dock.Listening()) << "no session bus";
  zm::testing::LauncherProcess launcher(program_, {});
  ASSERT_TRUE(zm::testing::WaitForLauncherWindow(launcher));

  // The window is the launcher's entry for the desktop.
  std::optional<std::pair<std::string, std::string>> windowClass;
  ASSERT_TRUE(WaitUntil([&] { return (windowClass = WindowClassOf(launcher.pid())).has_value(); }));
  EXPECT_EQ(windowClass->first, kLauncherDesktopId);
  EXPECT_EQ(windowClass->second, kLauncherDesktopId);

  // The real page loads, asks for the update, and it runs to its end.
  const std::string completed = zm::utils::FormatPageCall(
      String(L"setStatusMsg"), {String(English(L"UPDATE_STATE_COMPLETE").c_str()), String(L"COMPLETED")});
  ASSERT_TRUE(WaitUntil([&] { return Trace().find(completed) != std::string::npos; }, zm::testing::kWholeProgramBound))
      << Trace();
  const std::vector<int> percents = TracedPercents(Trace());
  // An update this small ends within the second in which the launcher
  // samples its progress: the page sees its ends, 0 and 100, and their
  // changes.
  ASSERT_FALSE(percents.empty()) << Trace();
  // The page takes a percent, the dock a fraction; a value the dock was
  // already told is not sent again.
  std::vector<double> expected;
  for (const int percent : percents) {
    const double fraction = std::clamp(percent, 0, 100) / 100.0;
    if (expected.empty() || expected.back() != fraction) expected.push_back(fraction);
  }
  const auto heard = [&dock] {
    std::vector<double> values;
    for (const auto& update : dock.Updates()) {
      if (update.progress) values.push_back(*update.progress);
    }
    return values;
  };
  // Every value has reached the dock, and the completed state hid the bar.
  WaitUntil([&] {
    const auto updates = dock.Updates();
    return heard().size() >= expected.size() && !updates.empty() && updates.back().progressVisible == false;
  });
  // Values that came before the page had its document reached the dock
  // but not the page (a page call then does nothing), so the page's values
  // are the last ones the dock heard.
  const std::vector<double> values = heard();
  ASSERT_GE(values.size(), std::max<std::size_t>(expected.size(), 2)) << "the progress never changed\n" << Trace();
  EXPECT_EQ(std::vector<double>(values.end() - static_cast<std::ptrdiff_t>(expected.size()), values.end()), expected)
      << Trace();
  const auto updates = dock.Updates();
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().progressVisible, false) << "the dock still shows progress";
  for (const auto& update : updates) {
    EXPECT_EQ(update.appUri, std::string("application://") + kLauncherDesktopId + ".desktop");
    EXPECT_EQ(update.sender, updates[0].sender) << "a second sender";
  }
  // While the update ran the dock showed its progress, without alarm.
  EXPECT_TRUE(std::any_of(updates.begin(), updates.end(), [](const auto& u) { return u.progressVisible == true; }));
  EXPECT_TRUE(std::none_of(updates.begin(), updates.end(), [](const auto& u) { return u.urgent == true; }));

  // A dock that starts now learns the same.
  const auto now = dock.Query(updates[0].sender, updates[0].path);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->progressVisible, false);
  EXPECT_EQ(now->urgent, false);
  EXPECT_EQ(now->progress, expected.back());

  launcher.Terminate();
  launcher.Word();
}

}  // namespace
