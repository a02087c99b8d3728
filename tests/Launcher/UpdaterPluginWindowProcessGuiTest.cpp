// The launcher program with its real page on a virtual display (xvfb-run)
// updating the game from the test update service, whose content patch
// brings a signed updater plug-in with a window of its own: the install
// runs it, its window stands over the launcher's while the launcher takes
// no input, and once the plug-in takes it away the launcher is usable again
// and the update completes. Pictures of the screen are kept under
// <build>/artifacts/launcher_updater_window.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Text/String.h"
#include "Launcher/LauncherGameFolderFixture.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "Update/Actions/Install/Plugins/TestPlugins.h"
#include "support/LauncherProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/UpdateService.h"
#include "support/VirtualSession.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include "support/ScreenPictures.h"
#include "support/ShownWindows.h"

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

  std::vector<zm::testing::ShownWindow> WindowsOf(pid_t pid) {
    // A window may go between the listing and the question: that is no error.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::vector<zm::testing::ShownWindow> windows = zm::testing::ShownWindowsOf(display_, pid);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return windows;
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

  // Waits a while for the window's picture to stop changing (the page
  // draws its last state after the call that brought it); a picture for
  // people, so a window that keeps changing is no failure.
  void LetSettle(const zm::testing::ShownWindow& window) {
    std::string previous;
    WaitUntil(
        [&] {
          std::string now = zm::testing::ScreenPixels(display_, window.left, window.top, window.width, window.height);
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
          const bool same = !now.empty() && now == previous;
          previous = std::move(now);
          return same;
        },
        std::chrono::seconds(20));
  }

  bool Save(const std::string& name) {
    return zm::testing::SaveScreenPicture(display_,
                                          std::string(ZM_ARTIFACTS_DIR "/launcher_updater_window/") + name + ".png");
  }

 private:
  Display* display_;
};

class UpdaterPluginWindowProcessGuiTest : public zm::testing::LauncherGameFolderTest {
 protected:
  void SetUp() override {
    if (!kSession.Inside()) return;
    LauncherGameFolderTest::SetUp();
    ::mkdir(ZM_ARTIFACTS_DIR, 0755);
    ::mkdir(ZM_ARTIFACTS_DIR "/launcher_updater_window", 0755);
  }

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

  zm::testing::PluginKeys keys_;
  zm::testing::TempFolder scripts_;
  zm::testing::ScopedEnvironment scriptFolder_{"ZM_TEST_PLUGIN_DIR", scripts_.path().string()};
};

TEST_F(UpdaterPluginWindowProcessGuiTest, APatchsPluginShowsItsWindowOverTheLauncherUntilItTakesItAway) {
  if (!kSession.Inside()) {
    return kSession.Run(
        "UpdaterPluginWindowProcessGuiTest.APatchsPluginShowsItsWindowOverTheLauncherUntilItTakesItAway");
  }
  // The content patch brings the plug-in, signed with the key the launcher
  // trusts; it asks for its window (second form) and keeps it up until the
  // test lets it go.
  const std::string plugin = zm::testing::TaggedPlugin("v6win", "w");
  const std::string pluginName = "zm_w_content_patch.so";
  zm::testing::UpdateServiceOptions options;
  options.game.size = 64 * 1024;
  options.patchFiles = {{"content", pluginName, plugin}, {"content", pluginName + ".sig", keys_.Sign(plugin)}};
  const zm::testing::UpdateServiceData data(folder_ / "service", options);
  zm::testing::UpdateService service(data);
  service.SetTorrents(false);
  data.Game().WriteAll(game_, 1);
  WriteBytes((scripts_.path() / "w.script").string(), "window=2\ncontent_loaded=1\ndestroy_when=release\n");
  WriteBytes((game_ / "SorvoLauncher.cfg").string(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<info><lang>en</lang>"
             "<launcher_transport>2</launcher_transport><auto_update>1</auto_update>"
             "<client_ver>1.0</client_ver><content_ver>1.0</content_ver>"
             "<updater_publisher_key>" + keys_.PublicKeyHex() + "</updater_publisher_key>"
             "<patch_info_urls><item>" + service.UpdateUrl() + "</item></patch_info_urls></info>\n");

  ScreenOfTheLauncher screen;
  ASSERT_TRUE(screen.Open()) << "no display";
  zm::testing::LauncherProcess launcher(program_, {});
  ASSERT_TRUE(zm::testing::WaitForLauncherWindow(launcher));

  // The install runs the plug-in; its window comes up over the launcher's.
  ASSERT_TRUE(WaitUntil([&] { return PluginSaw("window created"); }, std::chrono::seconds(120)))
      << zm::testing::ReadBytes((scripts_.path() / "journal").string()) << Trace();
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
  // It stands within the launcher's window (centred on it).
  EXPECT_GE(pluginWindow->left, launcherWindow->left);
  EXPECT_GE(pluginWindow->top, launcherWindow->top);
  EXPECT_LE(pluginWindow->left + pluginWindow->width, launcherWindow->left + launcherWindow->width);
  EXPECT_LE(pluginWindow->top + pluginWindow->height, launcherWindow->top + launcherWindow->height);
  // The launcher took no input from the moment the window was made.
  ASSERT_TRUE(WaitUntil([&] { return PluginSaw("content loaded 1"); }));
  std::vector<std::string> calls = PluginCalls();
  const auto at = [&calls](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  EXPECT_LT(at("create_window class=TestPluginWindow parent=set"), at("parent sensitive 0"));
  EXPECT_LT(at("parent sensitive 0"), at("window created"));
  EXPECT_FALSE(PluginSaw("parent sensitive 1"));
  EXPECT_TRUE(screen.Save("1_plugin_window_over_the_launcher"));

  // The plug-in takes its window away: the launcher takes input again, the
  // plug-in is released and the update runs to its end.
  WriteBytes((scripts_.path() / "release").string(), "");
  const std::string completed = zm::utils::FormatPageCall(
      String(L"setStatusMsg"), {String(English(L"UPDATE_STATE_COMPLETE").c_str()), String(L"COMPLETED")});
  ASSERT_TRUE(WaitUntil([&] { return Trace().find(completed) != std::string::npos; }, std::chrono::seconds(120)))
      << Trace();
  calls = PluginCalls();
  EXPECT_LT(at("parent sensitive 1"), at("window destroyed 1"));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("parent ", 0) == 0; }),
            2);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"stop", "release"}));
  const std::vector<zm::testing::ShownWindow> shown = screen.WindowsOf(launcher.pid());
  EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](const auto& w) { return w.title == kPluginTitle; }));
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(game_ / pluginName));
  if (!shown.empty()) screen.LetSettle(shown[0]);
  EXPECT_TRUE(screen.Save("2_launcher_after_the_plugin"));

  launcher.Terminate();
  launcher.Word();
}

}  // namespace
