// The launcher's page in WebKitGTK on a virtual display (Xvfb): a page
// from the resources loads and sizes the window, its form posts become
// commands (two in a row as well, and through the scheme handler when the
// relay is off), page functions get their texts exactly, and navigations
// away from the own pages go to the system browser without being fetched.
// A screenshot of the page is left as launcher_gui_screenshot.png.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Launcher/Html/PageProtocolScenarios.h"
#include "Launcher/Ui/WebKitPageHost.h"
#include "support/Servers/HttpFixtureServer.h"
#include "support/Desktop/VirtualSession.h"

namespace {

using zm::String;
using zm::testing::PageProtocol;
using zm::testing::PumpUntil;
using zm::testing::RecordingHtmlWnd;

constexpr zm::testing::VirtualSession kSession{"ZM_LAUNCHER_GUI_SESSION"};

// The window on the desktop: the launcher's only toplevel.
GtkWindow* LauncherWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) found = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  return found;
}

// True when the widget handled the event.
bool Send(GtkWidget* widget, GdkEvent* event) {
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  gdk_event_set_device(event, event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE
                                  ? gdk_seat_get_keyboard(seat)
                                  : gdk_seat_get_pointer(seat));
  const bool handled = gtk_widget_event(widget, event) != FALSE;
  gdk_event_free(event);
  return handled;
}

GdkEvent* Key(guint keyval, bool ctrl) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.keyval = keyval;
  event->key.state = ctrl ? GDK_CONTROL_MASK : 0;
  event->key.time = GDK_CURRENT_TIME;
  return event;
}

GdkEvent* Button(GdkEventType type, guint button) {
  GdkEvent* event = gdk_event_new(type);
  event->button.button = button;
  event->button.x = 10;
  event->button.y = 10;
  event->button.time = GDK_CURRENT_TIME;
  return event;
}

// The page acts through its own script.
class ScriptDriver : public zm::testing::PageDriver {
 public:
  ScriptDriver(zm::platform::MessageLoop& loop, RecordingHtmlWnd& window, zm::testing::HttpFixtureServer& server)
      : loop_(loop), window_(window), server_(server) {}

  void PostTwo() override { window_.GetView()->CallJScript(L"postTwo"); }
  void AfterEchoBack(const String&, const String&) override {}
  void FollowTopLink(const String& url) override {
    window_.GetView()->CallJScript(L"setOutside", {url});
    window_.GetView()->CallJScript(L"followOutside");
  }
  bool FollowFrameLink(const String& url) override {
    const std::size_t before = server_.Requests().size();
    window_.GetView()->CallJScript(L"frameDo", {L"link " + url});
    return PumpUntil(loop_, [&] { return server_.Requests().size() > before; });
  }
  void PostFromFrame() override { window_.GetView()->CallJScript(L"frameDo", {L"post"}); }
  void OpenWindow(const String& url) override { window_.GetView()->CallJScript(L"openWindow", {url}); }

 private:
  zm::platform::MessageLoop& loop_;
  RecordingHtmlWnd& window_;
  zm::testing::HttpFixtureServer& server_;
};

class LauncherViewGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSession.Inside()) return;
    zm::platform::RegisterResources(zm::testing::kTestPages, 2);
    server_.Answer("/outside", zm::testing::FixtureResponse::Text("<html><body>outside</body></html>"));
    server_.Answer("/in-frame", zm::testing::FixtureResponse::Text("<html><body>in the frame</body></html>"));
  }
  void TearDown() override {
    if (kSession.Inside()) zm::platform::UnregisterResources(zm::testing::kTestPages);
  }

  std::unique_ptr<RecordingHtmlWnd> MakeWindow(bool relay) {
    WebKitPageHostOptions options;
    options.relaySubmits = relay;
    auto host = CreateWebKitPageHost(options);
    if (!host) return nullptr;
    host->Show(IPageHost::ShowMode::Normal);
    return std::make_unique<RecordingHtmlWnd>(loop_, std::move(host));
  }

  zm::platform::MessageLoop loop_{zm::platform::MessageLoop::OnDefaultContext()};
  zm::testing::HttpFixtureServer server_;
  zm::testing::TempFolder folder_;
  std::string trace_ = (folder_ / "page.trace").string();
  zm::testing::ScopedEnvironment traceSetting_{zm::utils::kPageTraceVariable, trace_};
};

TEST_F(LauncherViewGuiTest, ThePageProtocol) {
  if (!kSession.Inside()) return kSession.Run("LauncherViewGuiTest.ThePageProtocol");
  auto window = MakeWindow(true);
  ASSERT_TRUE(window) << "no display";
  ScriptDriver page(loop_, *window, server_);
  PageProtocol protocol(loop_, *window, page);

  ASSERT_NO_FATAL_FAILURE(protocol.LoadsThePage());
  protocol.TwoPostsInARowBothArrive();
  protocol.ScriptCallsCarryTextsExactly(trace_);

  // The page shows, sized to its body, with the text it was sent. It is
  // painted when the loop gets to it: wait for the page's colour.
  const auto pageBlue = [](bool keep) {
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return 0;
    GdkPixbuf* screen =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!screen) return 0;
    int blue = 0;
    const int channels = gdk_pixbuf_get_n_channels(screen);
    const int stride = gdk_pixbuf_get_rowstride(screen);
    const guchar* pixels = gdk_pixbuf_get_pixels(screen);
    for (int y = 0; y < gdk_pixbuf_get_height(screen); ++y) {
      for (int x = 0; x < gdk_pixbuf_get_width(screen); ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        if (std::abs(p[0] - 0x1d) < 8 && std::abs(p[1] - 0x35) < 8 && std::abs(p[2] - 0x57) < 8) ++blue;
      }
    }
    if (keep) {
      EXPECT_TRUE(gdk_pixbuf_save(screen, "launcher_gui_screenshot.png", "png", nullptr, nullptr));
    }
    g_object_unref(screen);
    return blue;
  };
  // Most of the 640 by 400 page is its background colour.
  const int painted = 640 * 400 / 2;
  PumpUntil(loop_, [&] { return pageBlue(false) > painted; });
  EXPECT_GT(pageBlue(true), painted);

  const std::size_t before = server_.Requests().size();
  protocol.TopLevelLinksGoToTheSystemBrowser(String(server_.Url("/outside").c_str()));
  protocol.NewWindowsGoToTheSystemBrowser(String(server_.Url("/outside?window").c_str()));
  // Neither was fetched here.
  EXPECT_EQ(server_.Requests().size(), before);
  protocol.FramesKeepTheirLinksAndPostNoCommands(String(server_.Url("/in-frame").c_str()));
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().Path(), "/in-frame");

  // A top-level navigation made by script is caught when its answer comes.
  window->GetView()->CallJScript(L"goOutside", {String(server_.Url("/outside?script").c_str())});
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !window->redirects.empty(); }));
  EXPECT_EQ(window->redirects[0], String(server_.Url("/outside?script").c_str()));
  zm::testing::PumpAWhile(loop_);
  EXPECT_EQ(window->documents, 1);
}

TEST_F(LauncherViewGuiTest, WithoutTheRelayAPostArrivesThroughTheSchemeHandler) {
  if (!kSession.Inside()) return kSession.Run("LauncherViewGuiTest.WithoutTheRelayAPostArrivesThroughTheSchemeHandler");
  auto window = MakeWindow(false);
  ASSERT_TRUE(window) << "no display";
  ScriptDriver page(loop_, *window, server_);
  PageProtocol protocol(loop_, *window, page);
  ASSERT_NO_FATAL_FAILURE(protocol.LoadsThePage());

  // The engine's form encoding writes a blank as "+" and a "+" as "%2B".
  const String text = L"\"quoted\" <b>&amp;</b> '+%41\u00e9\u65e5\xD83D\xDE00 a+b c";
  ASSERT_TRUE(window->GetView()->CallJScript(L"echoBack", {text, L"x"}));
  ASSERT_TRUE(PumpUntil(loop_, [&] { return !window->commands.empty(); }));
  EXPECT_EQ(String(window->commands[0]->GetParam(L"uri")), text);
  zm::testing::PumpAWhile(loop_);
  EXPECT_EQ(window->commands.size(), 1u);
  // The page stayed, without an error page.
  EXPECT_EQ(window->documents, 1);
}

TEST_F(LauncherViewGuiTest, TheWindowFiltersInputAndWearsTheProgramsIcon) {
  if (!kSession.Inside()) return kSession.Run("LauncherViewGuiTest.TheWindowFiltersInputAndWearsTheProgramsIcon");
  auto window = MakeWindow(true);
  ASSERT_TRUE(window) << "no display";
  window->GetView()->Navigate(zm::testing::kTestPageUrl);
  ASSERT_TRUE(PumpUntil(loop_, [&] { return window->documents == 1; }));
  GtkWindow* shown = LauncherWindow();
  ASSERT_NE(shown, nullptr);

  // The launcher sees every key and button first, and keeps the browser's
  // own shortcuts from the page.
  EXPECT_TRUE(Send(GTK_WIDGET(shown), Key(GDK_KEY_p, true)));
  EXPECT_TRUE(Send(GTK_WIDGET(shown), Key(GDK_KEY_F5, false)));
  ASSERT_EQ(window->inputs.size(), 2u);
  EXPECT_EQ(window->inputs[0].key, static_cast<std::uint32_t>('P'));
  EXPECT_TRUE(window->inputs[0].ctrl);
  EXPECT_EQ(window->inputs[1].key, PageInput::kKeyF5);
  Send(GTK_WIDGET(shown), Key(GDK_KEY_a, false));
  ASSERT_EQ(window->inputs.size(), 3u);
  EXPECT_EQ(window->inputs[2].key, static_cast<std::uint32_t>('A'));
  EXPECT_FALSE(window->inputs[2].ctrl);
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(shown));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(Send(view, Button(GDK_BUTTON_PRESS, 2)));
  ASSERT_EQ(window->inputs.size(), 4u);
  EXPECT_EQ(window->inputs[3].kind, PageInput::Kind::ButtonDown);
  EXPECT_EQ(window->inputs[3].button, PageInput::kMiddleButton);

  // The program's icon; the attention icon asks for the user's attention.
  window->Host().SetIcon(128, false);
  EXPECT_NE(gtk_window_get_icon(shown), nullptr);
  EXPECT_FALSE(gtk_window_get_urgency_hint(shown));
  window->Host().SetIcon(134, true);
  EXPECT_NE(gtk_window_get_icon(shown), nullptr);
  EXPECT_TRUE(gtk_window_get_urgency_hint(shown));
  window->Host().SetIcon(128, false);
  EXPECT_FALSE(gtk_window_get_urgency_hint(shown));
}

}  // namespace
