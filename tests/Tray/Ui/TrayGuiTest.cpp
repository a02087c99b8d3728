// The tray icon and a balloon on a real desktop: a virtual X display
// (Xvfb) and a session bus (dbus-run-session), with trayer as the
// notification area and dunst as the notification server. The test runs
// itself inside that session, then looks at the screen: the icon's colours
// inside trayer's panel, the balloon's window with the game's icon colours.
// Screenshots are left as tray_gui_screenshot.png and, with the icon's
// tooltip, tray_gui_tooltip_screenshot.png. GDK must not complain on the way.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Files/RuntimeFolder.h"
#include "Platform/Messages/MessageIds.h"
#include "Tray/Icon/TrayItem.h"
#include "Tray/Ui/NotificationArea.h"
#include "support/Processes/ChildProcess.h"
#include "support/Desktop/RecordingTarget.h"
#include "support/TempFolder.h"
#include "support/Desktop/VirtualSession.h"

// Last: X11's macros (None, Status ...) would clash with our names.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr zm::testing::VirtualSession kSession{"ZM_TRAY_GUI_SESSION", "800x600x24", true};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The first mapped top-level window whose class is the given one.
std::optional<Rect> FindWindow(Display* display, const char* className) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Rect> found;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    const bool match = hint.res_class && std::string(hint.res_class) == className;
    XFree(hint.res_name);
    XFree(hint.res_class);
    if (match && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      found = Rect{attributes.x, attributes.y, attributes.width, attributes.height};
    }
  }
  if (children) XFree(children);
  return found;
}

// Pixels near the colour inside the rectangle of the screen.
int CountColour(GdkPixbuf* screen, const Rect& area, int red, int green, int blue) {
  const int channels = gdk_pixbuf_get_n_channels(screen);
  const int stride = gdk_pixbuf_get_rowstride(screen);
  const guchar* pixels = gdk_pixbuf_get_pixels(screen);
  int count = 0;
  for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, gdk_pixbuf_get_height(screen)); ++y) {
    for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, gdk_pixbuf_get_width(screen)); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (std::abs(p[0] - red) < 24 && std::abs(p[1] - green) < 24 && std::abs(p[2] - blue) < 24) ++count;
    }
  }
  return count;
}

// Where the colour first shows inside the rectangle of the screen.
std::optional<std::pair<int, int>> FindColour(GdkPixbuf* screen, const Rect& area, int red, int green, int blue) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      if (CountColour(screen, Rect{x, y, 1, 1}, red, green, blue) == 1) return std::make_pair(x, y);
    }
  }
  return std::nullopt;
}

GdkPixbuf* Screenshot() {
  GdkWindow* root = gdk_get_default_root_window();
  return gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
}

// The texts of the labels inside the widget, its own included.
void CollectLabelTexts(GtkWidget* widget, gpointer texts) {
  if (GTK_IS_LABEL(widget)) *static_cast<std::string*>(texts) += gtk_label_get_text(GTK_LABEL(widget));
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), CollectLabelTexts, texts);
}

// The tooltip shown on the screen now: its text (empty when none is) and
// where it is.
struct ShownTooltip {
  std::string text;
  Rect area;
};

ShownTooltip FindShownTooltip() {
  ShownTooltip shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* entry = windows; entry; entry = entry->next) {
    GtkWidget* window = GTK_WIDGET(entry->data);
    if (gtk_widget_get_mapped(window) &&
        gtk_window_get_type_hint(GTK_WINDOW(window)) == GDK_WINDOW_TYPE_HINT_TOOLTIP) {
      CollectLabelTexts(window, &shown.text);
      gdk_window_get_origin(gtk_widget_get_window(window), &shown.area.x, &shown.area.y);
      shown.area.width = gtk_widget_get_allocated_width(window);
      shown.area.height = gtk_widget_get_allocated_height(window);
    }
  }
  g_list_free(windows);
  return shown;
}

// What GDK complains about (unbalanced calls among them) while it lives.
struct GdkComplaints {
  GdkComplaints() {
    handler = g_log_set_handler(
        "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
          static_cast<GdkComplaints*>(data)->messages.push_back(message);
        },
        this);
  }
  ~GdkComplaints() { g_log_remove_handler("Gdk", handler); }
  GdkComplaints(const GdkComplaints&) = delete;
  GdkComplaints& operator=(const GdkComplaints&) = delete;

  guint handler = 0;
  std::vector<std::string> messages;
};

// Runs the main loop until the condition holds; a bound keeps a broken
// desktop from hanging the test.
template <typename Condition>
bool PumpUntil(Condition done) {
  for (int i = 0; i < 3000; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(10000);
  }
  return false;
}

TEST(TrayGuiTest, TheIconAppearsAndABalloonIsShown) {
  if (!kSession.Inside()) {
    kSession.Run("TrayGuiTest.TheIconAppearsAndABalloonIsShown");
    return;
  }
  zm::testing::ChildProcess trayer(
      {"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "32",
       "--transparent", "false", "--tint", "0xffffff"});
  zm::testing::ChildProcess dunst({"/usr/bin/dunst"});
  GdkComplaints complaints;
  auto shell = CreateNotificationAreaShell(L"Velmora Game Updater");
  ASSERT_TRUE(shell) << "no display";
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  ASSERT_TRUE(PumpUntil([&] { return FindWindow(display, "trayer").has_value(); })) << "trayer did not start";
  ASSERT_TRUE(PumpUntil([] { return notify_get_server_info(nullptr, nullptr, nullptr, nullptr) != FALSE; }))
      << "dunst did not start";

  auto loader = CreateResourceIconLoader();
  IconCache icons(*loader);
  auto record = std::make_shared<zm::testing::MessageRecord>();
  auto window = std::make_shared<zm::testing::RecordingTarget>(record);
  TrayItem item(icons, *shell, window);
  item.icon = L"icons/common.ico";
  item.tooltip = L"Velmora Game Updater";
  ASSERT_TRUE(item.Update());

  // The icon's blue fills part of the panel once trayer embedded it.
  Rect panel;
  EXPECT_TRUE(PumpUntil([&] {
    const auto found = FindWindow(display, "trayer");
    if (!found) return false;
    panel = *found;
    GdkPixbuf* screen = Screenshot();
    const int blue = CountColour(screen, panel, 0x1E, 0x6F, 0xD9);
    g_object_unref(screen);
    return blue >= 20;
  })) << "no icon in trayer's panel at " << panel.x << "," << panel.y << " " << panel.width << "x" << panel.height;

  ASSERT_TRUE(item.ShowBalloon(L"Sorvo", L"Update available", L"icons/sorvo/game.ico"));
  Rect balloon;
  EXPECT_TRUE(PumpUntil([&] {
    const auto found = FindWindow(display, "Dunst");
    if (!found || found->height < 8) return false;
    balloon = *found;
    GdkPixbuf* screen = Screenshot();
    const int purple = CountColour(screen, balloon, 0x8E, 0x3F, 0xC8);
    g_object_unref(screen);
    return purple >= 20;
  })) << "no balloon with the game's icon";

  GdkPixbuf* screen = Screenshot();
  EXPECT_TRUE(gdk_pixbuf_save(screen, "tray_gui_screenshot.png", "png", nullptr, nullptr));
  g_object_unref(screen);

  // A click on the balloon reaches the icon's window as a balloon click.
  zm::testing::ChildProcess click({"/usr/bin/dunstctl", "action", "0"});
  click.Wait();
  EXPECT_TRUE(PumpUntil([&] { return !record->Messages().empty(); }));
  const auto messages = record->Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].message, zm::platform::RegisterMessageId(TrayItem::kInteractionMessageName));
  EXPECT_EQ(messages[0].lparam, static_cast<std::intptr_t>(zm::impl::NIN_BALLOONUSERCLICK));

  // A click on the icon opens the menu.
  zm::impl::TrayMenu menu;
  menu.items.resize(1);
  menu.items[0].text = L"About";
  menu.serial = 1;
  shell->SetMenu(menu, window);
  GdkPixbuf* picture = Screenshot();
  const auto icon = FindColour(picture, panel, 0x1E, 0x6F, 0xD9);
  g_object_unref(picture);
  ASSERT_TRUE(icon.has_value());
  // Resting on the icon shows its tooltip, its white text painted.
  XTestFakeMotionEvent(display, -1, icon->first, icon->second, CurrentTime);
  XFlush(display);
  ShownTooltip tooltip;
  EXPECT_TRUE(PumpUntil([&] {
    tooltip = FindShownTooltip();
    if (tooltip.text != "Velmora Game Updater") return false;
    GdkPixbuf* screen = Screenshot();
    const int white = CountColour(screen, tooltip.area, 0xFF, 0xFF, 0xFF);
    g_object_unref(screen);
    return white >= 10;
  })) << "tooltip shown: \"" << tooltip.text << "\"";
  GdkPixbuf* hovered = Screenshot();
  EXPECT_TRUE(gdk_pixbuf_save(hovered, "tray_gui_tooltip_screenshot.png", "png", nullptr, nullptr));
  g_object_unref(hovered);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  const auto menuShown = [&] {
    for (const auto& message : record->Messages()) {
      if (message.message == zm::impl::WM_INITMENUPOPUP) return true;
    }
    return false;
  };
  EXPECT_TRUE(PumpUntil(menuShown)) << "no menu after a click on the icon";
  shell->CancelMenu();

  EXPECT_EQ(complaints.messages, std::vector<std::string>{});
  EXPECT_TRUE(item.Remove());
}

// A tray killed outright leaves its icon folder; the next tray removes the
// folders of processes that ended, and only those.
TEST(TrayGuiTest, IconFoldersOfEndedTraysAreRemoved) {
  if (!kSession.Inside()) {
    kSession.Run("TrayGuiTest.IconFoldersOfEndedTraysAreRemoved");
    return;
  }
  namespace fs = std::filesystem;
  std::string runtime;
  ASSERT_TRUE(zm::platform::GetRuntimeFolder(runtime));
  zm::testing::ChildProcess ended({"/bin/true"});
  ended.Wait();
  zm::testing::ChildProcess living({"/bin/cat"}, true);
  const fs::path endedFolder = fs::path(runtime) / ("tray-icons-" + std::to_string(ended.pid()));
  const fs::path livingFolder = fs::path(runtime) / ("tray-icons-" + std::to_string(living.pid()));
  const fs::path otherFolder = fs::path(runtime) / "tray-icons-other";
  for (const fs::path& folder : {endedFolder, livingFolder, otherFolder}) {
    fs::create_directories(folder);
    zm::testing::WriteBytes((folder / "icon-1.png").string(), "png");
  }

  auto shell = CreateNotificationAreaShell(L"Velmora Game Updater");
  ASSERT_TRUE(shell) << "no display";
  EXPECT_FALSE(fs::exists(endedFolder));
  EXPECT_TRUE(fs::exists(livingFolder / "icon-1.png"));
  EXPECT_TRUE(fs::exists(otherFolder / "icon-1.png"));
  const fs::path own = fs::path(runtime) / ("tray-icons-" + std::to_string(::getpid()));
  EXPECT_TRUE(fs::is_directory(own));
  shell.reset();
  EXPECT_FALSE(fs::exists(own));
  fs::remove_all(livingFolder);
  fs::remove_all(otherFolder);
  living.CloseInput();
  living.Wait();
}

}  // namespace
