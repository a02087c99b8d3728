// The launcher program with its real page on a virtual display (Xvfb)
// updating the game from the test update service, whose content patch
// brings a signed updater plug-in with a window of its own: the install
// runs it, its window stands over the launcher's while the launcher takes
// no input, and once the plug-in takes it away the launcher is usable again
// and the update completes. In the background (under a window manager, the
// launcher minimized) the plug-in's window waits until the player brings
// the launcher back. Pictures of the screen are kept under
// <build>/artifacts/launcher_updater_window.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/LauncherGameFolderFixture.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "Update/Actions/Install/Plugins/TestPlugins.h"
#include "support/Processes/LauncherProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/Servers/UpdateService.h"
#include "support/Desktop/VirtualSession.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include "support/Desktop/ScreenPictures.h"
#include "support/Desktop/ShownWindows.h"
#include "support/Desktop/WindowManager.h"

namespace {

using zm::String;
using zm::testing::WaitUntil;
using zm::testing::WriteBytes;

constexpr zm::testing::VirtualSession kSession{"ZM_UPDATER_WINDOW_PROCESS_SESSION"};

constexpr const char* kPluginTitle = "Test plug-in";

// The launcher's shown windows as the X server has them.
class ScreenOfTheLauncher {
 public:
  ScreenOfTheLauncher() : display_(XOpenDisplay(nullptr)) {}
  ~ScreenOfTheLauncher() {
    if (display_) XCloseDisplay(display_);
  }
  ScreenOfTheLauncher(const ScreenOfTheLauncher&) = delete;
  ScreenOfTheLauncher& operator=(const ScreenOfTheLauncher&) = delete;

  bool Open() const { return display_ != nullptr; }
  Display* display() const { return display_; }

  std::vector<zm::testing::ShownWindow> WindowsOf(pid_t pid) { return zm::testing::ShownWindowsOf(display_, pid); }
  std::optional<zm::testing::ShownWindow> WindowTitled(pid_t pid, const std::string& title) {
    for (const zm::testing::ShownWindow& window : zm::testing::WindowsOf(display_, pid)) {
      if (window.title == title) return window;
    }
    return std::nullopt;
  }

  // Something is drawn in the area: it has more than one colour (a window
  // nothing drew in has its background's only).
  bool Drawn(int left, int top, int width, int height) {
    const std::string rgb = zm::testing::ScreenPixels(display_, left, top, width, height);
    std::set<std::string> colours;
    for (std::size_t at = 0; at + 3 <= rgb.size() && colours.size() < 2; at += 3) colours.insert(rgb.substr(at, 3));
    return colours.size() > 1;
  }
  bool Drawn(const zm::testing::ShownWindow& window) {
    return Drawn(window.left, window.top, window.width, window.height);
  }
  // The launcher's page below the plug-in's window, centred on it.
  bool PageDrawnBelow(const zm::testing::ShownWindow& launcher) {
    return Drawn(launcher.left, launcher.top + launcher.height - 100, launcher.width, 100);
  }

  void LetSettle(const zm::testing::ShownWindow& window) {
    zm::testing::LetAreaSettle(display_, window.left, window.top, window.width, window.height);
  }

  bool Save(const std::string& name) {
    return zm::testing::SaveScreenPicture(display_,
                                          std::string(ZM_ARTIFACTS_DIR "/launcher_updater_window/") + name + ".png");
  }

 private:
  Display* display_;
};

// The plug-in's window stands on the launcher's (centred over it).
void ExpectWithin(const zm::testing::ShownWindow& inner, const zm::testing::ShownWindow& outer) {
  EXPECT_GE(inner.left, outer.left);
  EXPECT_GE(inner.top, outer.top);
  EXPECT_LE(inner.left + inner.width, outer.left + outer.width);
  EXPECT_LE(inner.top + inner.height, outer.top + outer.height);
}

class UpdaterPluginWindowProcessGuiTest : public zm::testing::LauncherGameFolderTest {
 protected:
  void SetUp() override {
    if (!kSession.Inside()) return;
    LauncherGameFolderTest::SetUp();
    ::mkdir(ZM_ARTIFACTS_DIR, 0755);
    ::mkdir(ZM_ARTIFACTS_DIR "/launcher_updater_window", 0755);
  }

  // The content patch brings the plug-in, signed with the key the launcher
  // trusts; it asks for its window (second form) and keeps it up until the
  // test lets it go. The game is at version 1.
  void ServeAPatchWithThePlugin() {
    const std::string plugin = zm::testing::TaggedPlugin("v6win", "w");
    zm::testing::UpdateServiceOptions options;
    options.game.size = 64 * 1024;
    options.patchFiles = {{"content", kPluginName, plugin}, {"content", kPluginName + std::string(".sig"),
                                                             keys_.Sign(plugin)}};
    data_ = std::make_unique<zm::testing::UpdateServiceData>(folder_ / "service", options);
    service_ = std::make_unique<zm::testing::UpdateService>(*data_);
    service_->SetTorrents(false);
    data_->Game().WriteAll(game_, 1);
    WriteBytes((scripts_.path() / "w.script").string(), "window=2\ncontent_loaded=1\ndestroy_when=release\n");
    WriteBytes((game_ / "SorvoLauncher.cfg").string(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang>"
               "<launcher_transport>2</launcher_transport><auto_update>1</auto_update>"
               "<client_ver>1.0</client_ver><content_ver>1.0</content_ver>"
               "<updater_publisher_key>" + keys_.PublicKeyHex() + "</updater_publisher_key>"
               "<patch_info_urls><item>" + service_->UpdateUrl() + "</item></patch_info_urls></info>\n");
  }
  std::string Journal() const { return zm::testing::ReadBytes((scripts_.path() / "journal").string()); }

  // What the plug-in saw, without its tag, in order.
  std::vector<std::string> PluginCalls() const {
    std::vector<std::string> calls;
    std::ifstream in(scripts_.path() / "journal");
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 2, "w ") == 0) calls.push_back(line.substr(2));
    }
    return calls;
  }
  bool PluginSaw(const std::string& call) const {
    const std::vector<std::string> calls = PluginCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  static constexpr const char* kPluginName = "zm_w_content_patch.so";

  zm::testing::PluginKeys keys_;
  zm::testing::TempFolder scripts_;
  zm::testing::ScopedEnvironment scriptFolder_{"ZM_TEST_PLUGIN_DIR", scripts_.path().string()};
  std::unique_ptr<zm::testing::UpdateServiceData> data_;
  std::unique_ptr<zm::testing::UpdateService> service_;
};

TEST_F(UpdaterPluginWindowProcessGuiTest, APatchsPluginShowsItsWindowOverTheLauncherUntilItTakesItAway) {
  if (!kSession.Inside()) {
    return kSession.Run(
        "UpdaterPluginWindowProcessGuiTest.APatchsPluginShowsItsWindowOverTheLauncherUntilItTakesItAway");
  }
  ServeAPatchWithThePlugin();
  ScreenOfTheLauncher screen;
  ASSERT_TRUE(screen.Open()) << "no display";
  zm::testing::LauncherProcess launcher(program_, {});
  ASSERT_TRUE(zm::testing::WaitForLauncherWindow(launcher));

  // The install runs the plug-in; its window comes up over the launcher's.
  ASSERT_TRUE(WaitUntil([&] { return PluginSaw("window created"); }, zm::testing::kWholeProgramBound))
      << Journal() << Trace();
  std::optional<zm::testing::ShownWindow> pluginWindow;
  std::optional<zm::testing::ShownWindow> launcherWindow;
  ASSERT_TRUE(WaitUntil([&] {
    pluginWindow.reset();
    launcherWindow.reset();
    for (const zm::testing::ShownWindow& window : screen.WindowsOf(launcher.pid())) {
      (window.title == kPluginTitle ? pluginWindow : launcherWindow) = window;
    }
    return pluginWindow && launcherWindow && screen.Drawn(*pluginWindow) && screen.PageDrawnBelow(*launcherWindow);
  })) << "the plug-in's window is " << (pluginWindow ? "not drawn or the page is not" : "not shown");
  EXPECT_EQ(pluginWindow->transientFor, launcherWindow->id) << "the plug-in's window stands over no launcher window";
  EXPECT_EQ(launcherWindow->title, English(L"SORVO_APP_TASKBAR_TITLE"));
  ExpectWithin(*pluginWindow, *launcherWindow);
  // The launcher took no input from the moment the window was made.
  ASSERT_TRUE(WaitUntil([&] { return PluginSaw("content loaded 1"); }));
  std::vector<std::string> calls = PluginCalls();
  const auto at = [&calls](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  EXPECT_LT(at("create_window class=TestPluginWindow parent=set"), at("parent sensitive 0"));
  EXPECT_LT(at("parent sensitive 0"), at("window created"));
  EXPECT_FALSE(PluginSaw("parent sensitive 1"));
  EXPECT_TRUE(screen.Save("1_plugin_window_over_the_launcher"));

  // The plug-in takes its window away: the launcher takes input again, the
  // plug-in is released and the update runs to its end.
  WriteBytes((scripts_.path() / "release").string(), "");
  const std::string completed = zm::utils::FormatPageCall(
      String(L"setStatusMsg"), {String(English(L"UPDATE_STATE_COMPLETE").c_str()), String(L"COMPLETED")});
  ASSERT_TRUE(WaitUntil([&] { return Trace().find(completed) != std::string::npos; }, zm::testing::kWholeProgramBound))
      << Trace();
  calls = PluginCalls();
  EXPECT_LT(at("parent sensitive 1"), at("window destroyed 1"));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("parent ", 0) == 0; }),
            2);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"stop", "release"}));
  // The launcher's own unmapping reaches the display server after the
  // plug-in has heard its answer.
  std::vector<zm::testing::ShownWindow> shown;
  EXPECT_TRUE(WaitUntil([&] {
    shown = screen.WindowsOf(launcher.pid());
    return std::none_of(shown.begin(), shown.end(), [](const auto& w) { return w.title == kPluginTitle; });
  })) << "the plug-in's window stays";
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(game_ / kPluginName));
  if (!shown.empty()) screen.LetSettle(shown[0]);
  EXPECT_TRUE(screen.Save("2_launcher_after_the_plugin"));

  launcher.Terminate();
  launcher.Word();
}

TEST_F(UpdaterPluginWindowProcessGuiTest, InTheBackgroundTheWindowWaitsUntilThePlayerBringsTheLauncherBack) {
  if (!kSession.Inside()) {
    return kSession.Run(
        "UpdaterPluginWindowProcessGuiTest.InTheBackgroundTheWindowWaitsUntilThePlayerBringsTheLauncherBack");
  }
  ScreenOfTheLauncher screen;
  ASSERT_TRUE(screen.Open()) << "no display";
  zm::testing::WindowManager manager(screen.display());
  ASSERT_TRUE(manager.Ready()) << "the window manager did not start (scripts/setup.sh installs openbox)";
  ServeAPatchWithThePlugin();
  // As the updater in the tray starts it: minimized, updating on its own.
  zm::testing::LauncherProcess launcher(program_, {"-background"});
  ASSERT_TRUE(WaitUntil([&] { return PluginSaw("window created"); }, zm::testing::kWholeProgramBound))
      << Journal() << Trace();

  // The launcher sits minimized; the plug-in's window is made but not shown.
  const std::string title = English(L"SORVO_APP_TASKBAR_TITLE");
  std::optional<zm::testing::ShownWindow> launcherWindow;
  ASSERT_TRUE(WaitUntil([&] {
    launcherWindow = screen.WindowTitled(launcher.pid(), title);
    return launcherWindow && launcherWindow->iconic;
  })) << "the launcher's window is " << (launcherWindow ? "not minimized" : "missing");
  const std::optional<zm::testing::ShownWindow> waiting = screen.WindowTitled(launcher.pid(), kPluginTitle);
  EXPECT_FALSE(waiting && waiting->viewable) << "the plug-in's window shows over a minimized launcher";
  EXPECT_TRUE(PluginSaw("parent sensitive 0"));
  EXPECT_TRUE(screen.Save("3_background_plugin_window_waits"));

  // The player picks the launcher on the task bar: both come up, the
  // plug-in's window over the launcher's.
  manager.Activate(launcherWindow->id);
  std::optional<zm::testing::ShownWindow> pluginWindow;
  ASSERT_TRUE(WaitUntil([&] {
    launcherWindow = screen.WindowTitled(launcher.pid(), title);
    pluginWindow = screen.WindowTitled(launcher.pid(), kPluginTitle);
    return launcherWindow && launcherWindow->viewable && !launcherWindow->iconic && pluginWindow &&
           pluginWindow->viewable && screen.Drawn(*pluginWindow);
  })) << "the plug-in's window did not come with the launcher";
  EXPECT_EQ(pluginWindow->transientFor, launcherWindow->id);
  ExpectWithin(*pluginWindow, *launcherWindow);
  screen.LetSettle(*launcherWindow);
  EXPECT_TRUE(screen.Save("4_background_plugin_window_with_the_launcher"));

  // The plug-in takes it away and is done.
  WriteBytes((scripts_.path() / "release").string(), "");
  ASSERT_TRUE(WaitUntil([&] { return PluginSaw("release"); }, zm::testing::kWholeProgramBound)) << Journal();
  EXPECT_TRUE(PluginSaw("window destroyed 1"));
  EXPECT_TRUE(PluginSaw("parent sensitive 1"));
  EXPECT_TRUE(WaitUntil([&] {
    const std::optional<zm::testing::ShownWindow> window = screen.WindowTitled(launcher.pid(), kPluginTitle);
    return !(window && window->viewable);
  })) << "the plug-in's window stays";

  launcher.Terminate();
  launcher.Word();
}

}  // namespace
