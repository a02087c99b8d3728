// The launcher program with its real page on a virtual display (Xvfb),
// for a table of installations: the page gets the calls that fill its
// settings dialog from the configuration (languages, the chosen one, the
// port, the speed limits and the limit set, automatic updates, the window
// sizes where the installation offers them), once each and in order,
// though it asks for them before the page host has measured it. A language
// chosen in the dialog is saved and the launcher comes back in it. The page
// and its dialog in one language of each script the languages are written
// in. Pictures of each are kept under <build>/artifacts/launcher_page_calls.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/LauncherGameFolderFixture.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "support/Processes/LauncherProcess.h"
#include "support/Processes/ProcessTable.h"
#include "support/Servers/UpdateService.h"
#include "support/Desktop/VirtualSession.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/extensions/XTest.h>

#include "support/Desktop/ScreenPictures.h"
#include "support/Desktop/ShownWindows.h"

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

std::string Picture(const std::string& name) { return ZM_ARTIFACTS_DIR "/launcher_page_calls/" + name + ".png"; }

class LauncherPageCallsGuiTest : public zm::testing::LauncherGameFolderTest {
 protected:
  void SetUp() override {
    if (!kSession.Inside()) return;
    LauncherGameFolderTest::SetUp();
    ::mkdir(ZM_ARTIFACTS_DIR, 0755);
    ::mkdir(ZM_ARTIFACTS_DIR "/launcher_page_calls", 0755);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    options_.game.size = 32 * 1024;
    data_ = std::make_unique<zm::testing::UpdateServiceData>(folder_ / "service", options_);
    service_ = std::make_unique<zm::testing::UpdateService>(*data_);
    service_->SetTorrents(false);
    // The game is up to date: the page shows the installation as it is.
    data_->Game().WriteAll(game_, options_.game.versions);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // The installation's configuration: the up-to-date game, the service and the settings given (XML elements).
  void Configure(const std::string& settings) {
    const std::string version = zm::testing::DemoGame::VersionText(options_.game.versions);
    zm::testing::WriteBytes((game_ / "SorvoLauncher.cfg").string(),
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><launcher_transport>2</launcher_transport>"
                            "<client_ver>" + version + "</client_ver><content_ver>" + version + "</content_ver>" +
                                settings + "<patch_info_urls><item>" + service_->UpdateUrl() +
                                "</item></patch_info_urls></info>\n");
  }
  std::string Configuration() const { return zm::testing::ReadBytes((game_ / "SorvoLauncher.cfg").string()); }

  // The check for updates ends once the page has loaded: the page is all there.
  ::testing::AssertionResult WaitForLoadedPage() const {
    if (WaitUntil([this] { return Trace().find("\", \"COMPLETED\")\n") != std::string::npos; },
                  zm::testing::kWholeProgramBound)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << Trace();
  }

  // The launcher's window once it shows.
  zm::testing::ShownWindow WindowOf(pid_t pid) const {
    std::vector<zm::testing::ShownWindow> shown;
    EXPECT_TRUE(WaitUntil([&] { return !(shown = zm::testing::ShownWindowsOf(display_, pid)).empty(); }));
    return shown.empty() ? zm::testing::ShownWindow{} : shown.front();
  }
  // A click at a point of the page (800 by 580 at 100 %), then a still picture.
  void Click(const zm::testing::ShownWindow& window, int x, int y) const {
    XTestFakeMotionEvent(display_, -1, window.left + x, window.top + y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    zm::testing::LetAreaSettle(display_, window.left, window.top, window.width, window.height);
  }
  void OpenSettings(const zm::testing::ShownWindow& window) const { Click(window, kGearX, kGearY); }

  // The page's controls at 100 %.
  static constexpr int kGearX = 690, kGearY = 28;
  static constexpr int kLanguageBoxX = 243, kLanguageBoxY = 221;
  static constexpr int kRussianX = 548, kRussianY = 399;
  // Apply, below the notices a language change brings.
  static constexpr int kApplyX = 475, kApplyY = 489;

  Display* display_ = nullptr;
  zm::testing::UpdateServiceOptions options_;
  std::unique_ptr<zm::testing::UpdateServiceData> data_;
  std::unique_ptr<zm::testing::UpdateService> service_;
};

TEST_F(LauncherPageCallsGuiTest, ThePageGetsTheInstallationsSettings) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageCallsGuiTest.ThePageGetsTheInstallationsSettings");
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
  for (const Installation& installation : installations) {
    SCOPED_TRACE(installation.name);
    std::filesystem::remove(trace_);
    Configure(std::string("<lang>") + installation.lang + "</lang><auto_update>" + installation.autoUpdate +
              "</auto_update><downloading_speed_limit>" + installation.speedLimit +
              "</downloading_speed_limit><torrent_ports_begin>" + installation.port +
              "</torrent_ports_begin><display_scaling>" + installation.displayScaling + "</display_scaling>");
    zm::testing::LauncherProcess launcher(program_, {});
    ASSERT_TRUE(WaitForLoadedPage());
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
    OpenSettings(WindowOf(launcher.pid()));
    EXPECT_TRUE(zm::testing::SaveScreenPicture(display_, Picture(std::string(installation.name) + "_settings")));
    launcher.Terminate();
    launcher.Word();
  }
}

// The player picks another language in the settings and applies it: the
// configuration keeps it and the launcher restarts in it.
TEST_F(LauncherPageCallsGuiTest, ALanguageChosenInTheSettingsIsSavedAndTheLauncherComesBackInIt) {
  if (!kSession.Inside()) {
    return kSession.Run("LauncherPageCallsGuiTest.ALanguageChosenInTheSettingsIsSavedAndTheLauncherComesBackInIt");
  }
  Configure("<lang>de</lang><auto_update>1</auto_update>");
  zm::testing::LauncherProcess launcher(program_, {});
  ASSERT_TRUE(WaitForLoadedPage());
  const zm::testing::ShownWindow window = WindowOf(launcher.pid());
  OpenSettings(window);
  Click(window, kLanguageBoxX, kLanguageBoxY);
  EXPECT_TRUE(zm::testing::SaveScreenPicture(display_, Picture("language_list")));
  Click(window, kRussianX, kRussianY);
  EXPECT_TRUE(zm::testing::SaveScreenPicture(display_, Picture("language_chosen")));
  Click(window, kApplyX, kApplyY);

  // It saves, ends and starts again by itself.
  EXPECT_TRUE(WaitUntil([this] { return Configuration().find("<lang>ru</lang>") != std::string::npos; },
                        zm::testing::kWholeProgramBound))
      << Configuration();
  EXPECT_TRUE(launcher.Word().has_value());
  std::vector<pid_t> restarted;
  ASSERT_TRUE(WaitUntil([&] { return !(restarted = zm::testing::ProcessesRunning(program_)).empty(); }));
  // Its page is in Russian and has checked for updates again.
  ASSERT_TRUE(WaitUntil(
      [this] {
        const std::string trace = Trace();
        const std::size_t russian = trace.find("SelectLang(\"ru\")");
        return russian != std::string::npos && trace.find("\", \"COMPLETED\")\n", russian) != std::string::npos;
      },
      zm::testing::kWholeProgramBound))
      << Trace();
  EXPECT_GT(Trace().find("SelectLang(\"ru\")"), Trace().rfind("SelectLang(\"de\")")) << Trace();
  const zm::testing::ShownWindow again = WindowOf(restarted.front());
  zm::testing::LetAreaDrawAndSettle(display_, again.left, again.top, again.width, again.height);
  EXPECT_TRUE(zm::testing::SaveScreenPicture(display_, Picture("language_applied")));
  for (const pid_t pid : restarted) ::kill(pid, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return zm::testing::ProcessesRunning(program_).empty(); }));
}

// The page and its settings in a language of each script the launcher's
// languages are written in, drawn with the fonts the setup installs.
TEST_F(LauncherPageCallsGuiTest, ThePageInEachScript) {
  if (!kSession.Inside()) return kSession.Run("LauncherPageCallsGuiTest.ThePageInEachScript");
  // Latin with its marks, Cyrillic, Greek, Han (simplified and traditional), kana, Hangul, Thai.
  for (const char* lang : {"vi", "uk", "el", "zh_cn", "zh_tw", "ja", "ko", "th"}) {
    SCOPED_TRACE(lang);
    std::filesystem::remove(trace_);
    Configure(std::string("<lang>") + lang + "</lang><auto_update>1</auto_update>");
    zm::testing::LauncherProcess launcher(program_, {});
    ASSERT_TRUE(WaitForLoadedPage());
    EXPECT_NE(Trace().find("SelectLang(\"" + std::string(lang) + "\")"), std::string::npos) << Trace();
    const zm::testing::ShownWindow window = WindowOf(launcher.pid());
    zm::testing::LetAreaDrawAndSettle(display_, window.left, window.top, window.width, window.height);
    EXPECT_TRUE(zm::testing::SaveScreenPicture(display_, Picture(std::string(lang) + "_page")));
    OpenSettings(window);
    EXPECT_TRUE(zm::testing::SaveScreenPicture(display_, Picture(std::string(lang) + "_settings")));
    launcher.Terminate();
    launcher.Word();
  }
}

}  // namespace
