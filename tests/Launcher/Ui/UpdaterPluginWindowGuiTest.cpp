// An updater plug-in's window over the launcher on a virtual display
// (Xvfb): the launcher's main window on WebKitGTK and the signed test
// plug-in run by the updater runner on a worker, as the install action runs
// it. The plug-in asks for its window (second form): it appears transient
// for the launcher, which takes no input meanwhile; when the plug-in sends
// the destroy it goes and the launcher is usable again. A second create
// brings a second window, which the destroy takes; the first stays until
// the plug-in is unloaded. A window asked for before the launcher's window
// has shown waits for it and comes over it. A window made while the
// launcher sat minimized in the background comes when the launcher is
// brought back, at the configured scale and centred on the desktop; a
// shown one takes a new scale with the launcher. Screenshots are kept in
// <build>/artifacts/updater_plugin_window/: plugin_window.png (over the
// launcher) and restored_window.png (brought back).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Process/ProcessWindows.h"
#include "Base/System/SettingValues.h"
#include "Launcher/App/ApplicationOfProcess.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Ui/WebKitPageHost.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Update/Actions/Install/Plugins/ActionRunUpdaters.h"
#include "Update/Actions/Install/Plugins/TestPlugins.h"
#include "Update/Actions/Install/Plugins/UpdaterWindowChannel.h"
#include "Update/Notices/LauncherMessages.h"
#include "Update/Notices/MainWindowLink.h"
#include "support/LocalizedTexts.h"
#include "support/Desktop/VirtualSession.h"

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <gdk/gdkx.h>

#include "support/Desktop/WindowManager.h"

namespace {

using zm::String;
using zm::testing::PumpUntil;

constexpr zm::testing::VirtualSession kSession{"ZM_UPDATER_WINDOW_GUI_SESSION"};

// The visible toplevel with the title, or null.
GtkWindow* ShownWindow(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    const char* its = gtk_window_get_title(window);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && its && std::string(its) == title) found = window;
  }
  g_list_free(windows);
  return found;
}

// The install action's stepping of the runner on a worker, paced as it
// paces it, until the runner is done or this goes.
class Stepping {
 public:
  explicit Stepping(ActionRunUpdaters& runner)
      : worker_([this, &runner] {
          while (!quit_ && !runner.IsDone()) {
            runner.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~Stepping() {
    quit_ = true;
    worker_.join();
  }

 private:
  std::atomic<bool> quit_{false};
  std::thread worker_;
};

class UpdaterPluginWindowGuiTest : public zm::testing::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    if (!kSession.Inside()) return;
    zm::testing::LoadBuiltInTexts();
    zm::platform::RegisterResources(zm::testing::kTestPages, 2);
    ::mkdir(ZM_ARTIFACTS_DIR, 0755);
    ::mkdir(ZM_ARTIFACTS_DIR "/updater_plugin_window", 0755);
  }
  void TearDown() override {
    if (kSession.Inside()) {
      SetApplicationMainWindow({});
      window_.reset();
      zm::platform::UnregisterResources(zm::testing::kTestPages);
    }
    PluginTest::TearDown();
  }

  // The launcher's main window on the desktop, shown once its page loaded
  // (minimized in the background run mode).
  GtkWindow* ShowLauncher(bool background = false) {
    auto host = CreateWebKitPageHost();
    if (!host) return nullptr;
    MainWindowApplication application = ApplicationOfProcess();
    if (background) application.runsInBackground = [] { return true; };
    window_ = std::make_unique<ZMLauncherWnd>(loop_, std::move(host), zm::testing::kTestPageUrl, LauncherActivities(),
                                              application);
    SetApplicationMainWindow(window_->Ref());
    const String title = ZMLauncherWnd::LocalizedText(L"SORVO_APP_TASKBAR_TITLE");
    GtkWindow* launcher = nullptr;
    PumpUntil(loop_, [&] { return (launcher = ShownWindow(title.ToUtf8().c_str())) != nullptr; });
    return launcher;
  }

  // The screen's pixel near the bottom of the window has the page's colour.
  static bool PagePainted(GtkWindow* window) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + width / 2, y + height - 20, 1, 1);
    if (!pixel) return false;
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    const bool blue = std::abs(rgb[0] - 0x1d) < 8 && std::abs(rgb[1] - 0x35) < 8 && std::abs(rgb[2] - 0x57) < 8;
    g_object_unref(pixel);
    return blue;
  }

  void Screenshot(const std::string& name) {
    GdkWindow* root = gdk_get_default_root_window();
    ASSERT_NE(root, nullptr);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    ASSERT_NE(shot, nullptr);
    const std::string path = std::string(ZM_ARTIFACTS_DIR "/updater_plugin_window/") + name + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(shot);
  }

  // Each window's going is noted with the plug-in's last call at that
  // moment, in gone_.
  void WatchGoing(GtkWindow* window, const char* name) {
    g_object_set_data(G_OBJECT(window), "zm-test-name", const_cast<char*>(name));
    g_signal_connect(window, "destroy", G_CALLBACK(&UpdaterPluginWindowGuiTest::OnWatchedGone), this);
  }
  static void OnWatchedGone(GtkWidget* window, gpointer self) {
    auto* test = static_cast<UpdaterPluginWindowGuiTest*>(self);
    const std::vector<std::string> calls = test->Calls("w");
    const auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(window), "zm-test-name"));
    test->gone_.push_back(std::string(name) + " after " + (calls.empty() ? "" : calls.back()));
  }

  // A create (second form) whose window, titled so and 360 x 140 when
  // made, has a web view as its view: madeWindow_ and madeView_.
  UpdaterWindowRequest WebViewWindowRequest(const char* title, const void* owner, void** out) {
    UpdaterWindowRequest create;
    create.message = WM_USER_UPDATER_CREATE_WND2;
    create.lparam = reinterpret_cast<std::intptr_t>(out);
    create.owner = owner;
    create.createWindow = [this, title](void* parent) -> void* {
      madeWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
      gtk_window_set_title(GTK_WINDOW(madeWindow_), title);
      gtk_window_set_transient_for(GTK_WINDOW(madeWindow_), GTK_WINDOW(parent));
      gtk_window_set_default_size(GTK_WINDOW(madeWindow_), 360, 140);
      madeView_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
      webkit_web_view_load_html(madeView_, "<body style='background:#8e3fc8'>plug-in</body>", nullptr);
      gtk_container_add(GTK_CONTAINER(madeWindow_), GTK_WIDGET(madeView_));
      gtk_widget_show(GTK_WIDGET(madeView_));
      return madeWindow_;
    };
    return create;
  }

  // The destroy the launcher sends as it unloads the owner.
  static UpdaterWindowRequest UnloadRequest(const void* owner) {
    UpdaterWindowRequest unload;
    unload.message = WM_USER_UPDATER_DESTROY_WND;
    unload.owner = owner;
    unload.unloading = true;
    return unload;
  }

  // Sent from a worker, as a plug-in sends it, while the loop runs.
  std::intptr_t SendFromWorker(const UpdaterWindowRequest& request) {
    std::future<std::intptr_t> answer =
        std::async(std::launch::async, [request] { return UpdaterWindowChannel::Instance().Send(request); });
    EXPECT_TRUE(
        PumpUntil(loop_, [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return answer.get();
  }

  zm::platform::MessageLoop loop_{zm::platform::MessageLoop::OnDefaultContext()};
  GtkWidget* madeWindow_ = nullptr;
  WebKitWebView* madeView_ = nullptr;
  ZMLauncherApp app_{loop_, String(), ZMLauncherApp::Services()};
  std::unique_ptr<ZMLauncherWnd> window_;
  std::vector<std::string> gone_;
};

TEST_F(UpdaterPluginWindowGuiTest, ThePluginsWindowAppearsOverTheLauncherAndGoes) {
  if (!kSession.Inside()) {
    return kSession.Run("UpdaterPluginWindowGuiTest.ThePluginsWindowAppearsOverTheLauncherAndGoes");
  }
  GtkWindow* launcher = ShowLauncher();
  ASSERT_NE(launcher, nullptr) << "no display or the page did not load";
  // The page is painted (its blue body) before the plug-in comes.
  ASSERT_TRUE(PumpUntil(loop_, [&] { return PagePainted(launcher); }));

  ActionRunUpdaters runner(L"client");
  runner.AddUpdater(
      AddPlugin("zm_w_client_patch.so", "v6win", "w", "window=2\ncontent_loaded=1\ndestroy_when=release").c_str());
  Stepping stepping(runner);

  GtkWindow* plugin = nullptr;
  ASSERT_TRUE(PumpUntil(loop_, [&] { return (plugin = ShownWindow("Test plug-in")) != nullptr; }));
  EXPECT_TRUE(Saw("w", "create_window class=TestPluginWindow parent=set"));
  EXPECT_EQ(gtk_window_get_transient_for(plugin), launcher);
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(launcher)));
  EXPECT_TRUE(Saw("w", "parent sensitive 0"));
  EXPECT_TRUE(window_->HasUpdaterWnd());
  ASSERT_TRUE(PumpUntil(loop_, [&] { return Saw("w", "content loaded 1"); }));

  // Painted, then kept.
  bool drawn = false;
  const gulong handler = g_signal_connect_after(plugin, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) {
                                                  *static_cast<bool*>(flag) = true;
                                                  return FALSE;
                                                }),
                                                &drawn);
  gtk_widget_queue_draw(GTK_WIDGET(plugin));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return drawn; }));
  g_signal_handler_disconnect(plugin, handler);
  Screenshot("plugin_window");


  // The plug-in takes its window away and finishes.
  zm::testing::WriteBytes((scripts_.path() / "release").string(), "");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return runner.IsDone(); }));
  EXPECT_TRUE(Saw("w", "window destroyed 1"));
  EXPECT_FALSE(runner.IsFailed());
  EXPECT_EQ(ShownWindow("Test plug-in"), nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(launcher)));
  EXPECT_FALSE(window_->HasUpdaterWnd());
  // What the plug-in saw of the launcher: no input while its window was up.
  const std::vector<std::string> calls = Calls("w");
  const auto at = [&calls](const std::string& call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  EXPECT_LT(at("parent sensitive 0"), at("window created"));
  EXPECT_LT(at("parent sensitive 1"), at("window destroyed 1"));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("parent", 0) == 0; }), 2);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"stop", "release"}));
}

// On a busy machine the update can reach a plug-in before the page has
// loaded and the launcher's window has shown: its window waits for the
// launcher's and comes up over it, not in a corner of the screen.
TEST_F(UpdaterPluginWindowGuiTest, AWindowAskedForBeforeTheLauncherShowsComesUpOverIt) {
  if (!kSession.Inside()) {
    return kSession.Run("UpdaterPluginWindowGuiTest.AWindowAskedForBeforeTheLauncherShowsComesUpOverIt");
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  std::unique_ptr<IPageHost> host = CreateWebKitPageHost();
  ASSERT_NE(host, nullptr);
  host->SetTitle(String(L"Launcher"));
  host->Resize(640, 400);
  host->CenterOnScreen();
  GtkWidget* made = nullptr;
  ASSERT_NE(host->CreatePluginWindow(
                [&made](void* parent) -> void* {
                  made = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                  gtk_window_set_title(GTK_WINDOW(made), "Early plug-in");
                  gtk_window_set_transient_for(GTK_WINDOW(made), GTK_WINDOW(parent));
                  gtk_window_set_default_size(GTK_WINDOW(made), 360, 140);
                  return made;
                },
                true),
            nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(made)) << "shown with no launcher to stand over";

  host->Show(IPageHost::ShowMode::Normal);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return gtk_widget_get_mapped(made); }));
  GtkWindow* launcher = ShownWindow("Launcher");
  ASSERT_NE(launcher, nullptr);
  // Where the display server has them.
  int launcherX = 0, launcherY = 0, x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(launcher)), &launcherX, &launcherY);
  gdk_window_get_origin(gtk_widget_get_window(made), &x, &y);
  EXPECT_GT(launcherX, 0) << "the launcher is not centred";
  EXPECT_GE(x, launcherX);
  EXPECT_GE(y, launcherY);
  EXPECT_LE(x + 360, launcherX + 640);
  EXPECT_LE(y + 140, launcherY + 400);
}

TEST_F(UpdaterPluginWindowGuiTest, ASecondWindowIsTheOneTheDestroyTakesAndTheUnloadTakesTheFirst) {
  if (!kSession.Inside()) {
    return kSession.Run("UpdaterPluginWindowGuiTest.ASecondWindowIsTheOneTheDestroyTakesAndTheUnloadTakesTheFirst");
  }
  GtkWindow* launcher = ShowLauncher();
  ASSERT_NE(launcher, nullptr) << "no display or the page did not load";

  ActionRunUpdaters runner(L"client");
  runner.AddUpdater(
      AddPlugin("zm_w_client_patch.so", "v6win", "w", "window=2\nsecond_create=1\ndestroy_when=release").c_str());
  Stepping stepping(runner);

  GtkWindow* first = nullptr;
  GtkWindow* second = nullptr;
  ASSERT_TRUE(PumpUntil(loop_, [&] {
    first = ShownWindow("Test plug-in");
    second = ShownWindow("Test plug-in 2");
    return first && second;
  }));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return Saw("w", "second window created"); }));
  EXPECT_EQ(gtk_window_get_transient_for(first), launcher);
  EXPECT_EQ(gtk_window_get_transient_for(second), launcher);
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(launcher)));
  EXPECT_TRUE(window_->HasUpdaterWnd());

  WatchGoing(first, "first");
  WatchGoing(second, "second");

  // The plug-in's destroy takes the newest and it finishes; its unload
  // takes the first, after the stop and before the release.
  zm::testing::WriteBytes((scripts_.path() / "release").string(), "");
  ASSERT_TRUE(PumpUntil(loop_, [&] { return runner.IsDone(); }));
  EXPECT_FALSE(runner.IsFailed());
  ASSERT_EQ(gone_.size(), 2u);
  EXPECT_EQ(gone_[0].rfind("second after ", 0), 0u) << gone_[0];
  EXPECT_EQ(gone_[1], "first after stop");
  EXPECT_TRUE(Saw("w", "window destroyed 1"));
  EXPECT_EQ(ShownWindow("Test plug-in"), nullptr);
  EXPECT_EQ(ShownWindow("Test plug-in 2"), nullptr);
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(launcher)));
  EXPECT_FALSE(window_->HasUpdaterWnd());
  const std::vector<std::string> calls = Calls("w");
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"stop", "release"}));
}

// Made while the launcher sat minimized in the background, the window waits
// hidden; brought back, its web view takes the configured scale, the window
// grows by it and is centred on the desktop, not over the launcher.
TEST_F(UpdaterPluginWindowGuiTest, AParkedWindowComesBackScaledAndCentredOnTheDesktop) {
  if (!kSession.Inside()) {
    return kSession.Run("UpdaterPluginWindowGuiTest.AParkedWindowComesBackScaledAndCentredOnTheDesktop");
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  zm::testing::WindowManager manager(display);
  ASSERT_TRUE(manager.Ready()) << "the window manager did not start (scripts/setup.sh installs openbox)";
  Config()->settings.SetDisplayScaling(zm::utils::DISPLAY_SCALING_SHOW);
  Config()->settings.SetWindowScaling(2);
  GtkWindow* launcher = ShowLauncher(true);
  ASSERT_NE(launcher, nullptr) << "no display or the page did not load";
  ASSERT_EQ(Config()->settings.GetWindowScaling(), 2) << "the launcher did not keep the scale";
  ASSERT_TRUE(PumpUntil(loop_, [&] {
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(launcher));
    return shown && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  })) << "the launcher is not minimized";
  // Away from the middle, where a window over it would also be.
  gtk_window_move(launcher, 0, 0);

  int owner = 0;
  void* out = nullptr;
  ASSERT_EQ(SendFromWorker(WebViewWindowRequest("Parked plug-in", &owner, &out)), 1);
  GtkWidget* made = madeWindow_;
  WebKitWebView* view = madeView_;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(out, made);
  EXPECT_TRUE(window_->IsUpdaterWndParked());
  EXPECT_FALSE(gtk_widget_get_visible(made));

  // The player picks the launcher on the task bar.
  manager.Activate(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(launcher))));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return gtk_widget_get_mapped(made); }));
  EXPECT_FALSE(window_->IsUpdaterWndParked());
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), zm::utils::GetScalingPercent(2) / 100.0);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  ASSERT_NE(monitor, nullptr);
  GdkRectangle desktop{};
  gdk_monitor_get_workarea(monitor, &desktop);
  const int width = 360 * 125 / 100;
  const int height = 140 * 125 / 100;
  int x = -1, y = -1, shownWidth = 0, shownHeight = 0;
  EXPECT_TRUE(PumpUntil(loop_, [&] {
    gtk_window_get_position(GTK_WINDOW(made), &x, &y);
    gtk_window_get_size(GTK_WINDOW(made), &shownWidth, &shownHeight);
    return shownWidth == width && shownHeight == height && x == desktop.x + (desktop.width - width) / 2 &&
           y == desktop.y + (desktop.height - height) / 2;
  })) << "at " << x << "," << y << " " << shownWidth << "x" << shownHeight << " on a desktop of " << desktop.width
      << "x" << desktop.height;
  // Its page drawn (purple) before the picture is taken.
  EXPECT_TRUE(PumpUntil(loop_, [&] {
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + width / 2, y + height / 2, 1, 1);
    if (!pixel) return false;
    const guchar* rgb = gdk_pixbuf_get_pixels(pixel);
    const bool purple = std::abs(rgb[0] - 0x8e) < 8 && std::abs(rgb[1] - 0x3f) < 8 && std::abs(rgb[2] - 0xc8) < 8;
    g_object_unref(pixel);
    return purple;
  }));
  Screenshot("restored_window");

  EXPECT_EQ(SendFromWorker(UnloadRequest(&owner)), 1);
  EXPECT_FALSE(window_->HasUpdaterWnd());
}

TEST_F(UpdaterPluginWindowGuiTest, AShownWindowTakesANewScaleWithTheLauncher) {
  if (!kSession.Inside()) {
    return kSession.Run("UpdaterPluginWindowGuiTest.AShownWindowTakesANewScaleWithTheLauncher");
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  Config()->settings.SetDisplayScaling(zm::utils::DISPLAY_SCALING_SHOW);
  ASSERT_NE(ShowLauncher(), nullptr) << "no display or the page did not load";
  int owner = 0;
  void* out = nullptr;
  ASSERT_EQ(SendFromWorker(WebViewWindowRequest("Shown plug-in", &owner, &out)), 1);
  ASSERT_NE(madeWindow_, nullptr);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return gtk_widget_get_mapped(madeWindow_); }));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(madeView_), 1.0);

  // The player picks another scale in the options.
  Config()->settings.SetWindowScaling(2);
  EXPECT_TRUE(window_->ApplyWindowScaling());
  ASSERT_EQ(Config()->settings.GetWindowScaling(), 2) << "the launcher did not keep the scale";
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(madeView_), zm::utils::GetScalingPercent(2) / 100.0);
  int width = 0, height = 0;
  EXPECT_TRUE(PumpUntil(loop_, [&] {
    gtk_window_get_size(GTK_WINDOW(madeWindow_), &width, &height);
    return width == 360 * 125 / 100 && height == 140 * 125 / 100;
  })) << width << "x" << height;

  EXPECT_EQ(SendFromWorker(UnloadRequest(&owner)), 1);
  EXPECT_FALSE(window_->HasUpdaterWnd());
}

}  // namespace
