// The launcher program with its real page on a virtual display (xvfb-run),
// for a table of installations: the page gets the calls that fill its
// settings dialog from the configuration (languages, the chosen one, the
// port, the speed limits and the limit set, automatic updates, the window
// sizes where the installation offers them), once each and in order,
// though it asks for them before the page host has measured it. A picture of the settings dialog of each is kept
// under <build>/artifacts/launcher_page_calls.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/LauncherGameFolderFixture.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "support/LauncherProcess.h"
#include "support/UpdateService.h"
#include "support/VirtualSession.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/extensions/XTest.h>

#include "support/ScreenPictures.h"
#include "support/ShownWindows.h"

namespace {

using zm::String;
using zm::testing::WaitUntil;

constexpr zm::testing::VirtualSession kSession{"ZM_LAUNCHER_PAGE_CALLS_SESSION"};

struct Installation {
  const char* name;
  const char* lang;
  const char* speedLimit;
  const char* port;
  const char* autoUpdate;
  // The window size is offered ("1") or not ("0").
  const char* displayScaling;
  // What the page is told, among other calls.
  std::vector<std::string> calls;
};

// Every line of the trace that starts with one of the names, in order.
std::vector<std::string> CallsNamed(const std::string& trace, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string& name : names) {
      if (line.compare(0, name.size() + 1, name + "(") == 0) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

std::string NameOf(const std::string& call) { return call.substr(0, call.find('(')); }

class LauncherPageCallsGuiTest : public zm::testing::LauncherGameFolderTest {
 protected:
  void SetUp() override {
    if (!kSession.Inside()) return;
    LauncherGameFolderTest::SetUp();
    ::mkdir(ZM_ARTIFACTS_DIR, 0755);
    ::mkdir(ZM_ARTIFACTS_DIR "/launcher_page_calls", 0755);
  }
};

TEST_F(LauncherPageCallsGuiTest, ThePageGetsTheInstallationsSettings) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageCallsGuiTest.ThePageGetsTheInstallationsSettings");
  zm::testing::UpdateServiceOptions options;
  options.game.size = 32 * 1024;
  const zm::testing::UpdateServiceData data(folder_ / "service", options);
  zm::testing::UpdateService service(data);
  service.SetTorrents(false);
  // The game is up to date: the page shows the installation as it is.
  data.Game().WriteAll(game_, options.game.versions);
  const std::string version = zm::testing::DemoGame::VersionText(options.game.versions);

  const Installation installations[] = {
      {"german_limited_no_auto_update", "de", "30000", "6881", "1", "1",
       {"SelectLang(\"de\")", "setOptionsTorrentPort(\"6881\")", "setOptionsDownloadingSpeedLimit(\"30000\")",
        "setOptionsAutoUpdateType(\"DISABLE\")"}},
      {"russian_unlimited_auto_update", "ru", "0", "7000", "2", "0",
       {"SelectLang(\"ru\")", "setOptionsTorrentPort(\"7000\")", "setOptionsDownloadingSpeedLimit(\"0\")",
        "setOptionsAutoUpdateType(\"ENABLE\")"}},
  };
  // In this order, once each; the window sizes only where they are offered.
  const std::vector<std::string> names = {"InitLangs",       "SelectLang",
                                          "setOptionsTorrentPort", "InitSpeedLimits",
                                          "setOptionsDownloadingSpeedLimit", "setOptionsAutoUpdateType",
                                          "initWindowScalingOptions"};
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (const Installation& installation : installations) {
    SCOPED_TRACE(installation.name);
    std::filesystem::remove(trace_);
    zm::testing::WriteBytes(
        (game_ / "SorvoLauncher.cfg").string(),
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>") + installation.lang +
            "</lang><launcher_transport>2</launcher_transport><auto_update>" + installation.autoUpdate +
            "</auto_update><client_ver>" + version + "</client_ver><content_ver>" + version +
            "</content_ver><downloading_speed_limit>" + installation.speedLimit +
            "</downloading_speed_limit><torrent_ports_begin>" + installation.port +
            "</torrent_ports_begin><display_scaling>" + installation.displayScaling +
            "</display_scaling><patch_info_urls><item>" + service.UpdateUrl() +
            "</item></patch_info_urls></info>\n");
    zm::testing::LauncherProcess launcher(program_, {});

    // The check for updates ends once the page has loaded.
    ASSERT_TRUE(WaitUntil([&] { return Trace().find("\", \"COMPLETED\")\n") != std::string::npos; },
                          zm::testing::kWholeProgramBound))
        << Trace();
    const std::vector<std::string> calls = CallsNamed(Trace(), names);
    std::vector<std::string> order;
    for (const std::string& call : calls) order.push_back(NameOf(call));
    std::vector<std::string> expected = names;
    if (std::string(installation.displayScaling) != "1") expected.pop_back();
    EXPECT_EQ(order, expected) << Trace();
    for (const std::string& expected : installation.calls) {
      EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected << "\n" << Trace();
    }

    // The player opens the settings: a picture of what the dialog shows.
    std::vector<zm::testing::ShownWindow> shown;
    ASSERT_TRUE(WaitUntil([&] { return !(shown = zm::testing::ShownWindowsOf(display, launcher.pid())).empty(); }));
    const zm::testing::ShownWindow& window = shown.front();
    // The gear at the page's top right (800 by 580 at 100 %).
    XTestFakeMotionEvent(display, -1, window.left + 690, window.top + 28, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    zm::testing::LetAreaSettle(display, window.left, window.top, window.width, window.height);
    EXPECT_TRUE(zm::testing::SaveScreenPicture(
        display, std::string(ZM_ARTIFACTS_DIR "/launcher_page_calls/") + installation.name + "_settings.png"));
    launcher.Terminate();
    launcher.Word();
  }
  XCloseDisplay(display);
}

}  // namespace
