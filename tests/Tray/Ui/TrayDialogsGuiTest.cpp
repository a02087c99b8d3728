// The tray's windows on a virtual desktop (Xvfb and dbus-run-session; the
// test runs itself inside that session): a host in the test's process with
// the real dialogs. The About window lists the games and their last checks,
// the exit confirmation answers "Cancel" to Return and ends the host on
// "Exit", a game whose folder is gone gets the broken-game window, widened
// for its long path, and the installation alert counts down and postpones.
// Screenshots of each are left in the test's folder.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Content/Config/LauncherInfo.h"
#include "Tray/HostWindow/TrayHostFixture.h"
#include "Tray/Ui/NotificationArea.h"
#include "support/Desktop/VirtualSession.h"

namespace {

using zm::String;
using zm::testing::LogEntries;

constexpr zm::testing::VirtualSession kSession{"ZM_TRAY_DIALOGS_GUI_SESSION", "1024x768x24", true};

// Runs this test again inside a virtual desktop session; true when this
// run is the one inside.
bool InsideSession() {
  if (kSession.Inside()) return true;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  kSession.Run(std::string(test->test_suite_name()) + "." + test->name());
  return false;
}

void CollectTexts(GtkWidget* widget, std::vector<std::string>& texts, std::vector<GtkWidget*>& buttons) {
  if (GTK_IS_LABEL(widget)) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_BUTTON(widget)) buttons.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next) CollectTexts(GTK_WIDGET(child->data), texts, buttons);
    g_list_free(children);
  }
}

struct Shown {
  GtkWidget* window = nullptr;
  std::vector<std::string> texts;
  std::vector<GtkWidget*> buttons;

  bool Has(const std::string& part) const {
    for (const std::string& text : texts) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void Click(const std::string& label) const {
    for (GtkWidget* button : buttons) {
      if (gtk_button_get_label(GTK_BUTTON(button)) == label) {
        gtk_button_clicked(GTK_BUTTON(button));
        return;
      }
    }
    ADD_FAILURE() << "no button " << label;
  }
};

class TrayDialogsGuiTest : public zm::testing::TrayHostFixture {
 protected:
  void SetUp() override {
    if (!kSession.Inside()) return;
    TrayHostFixture::SetUp();
    desktopDialogs_ = CreateDesktopTrayDialogs();
    createIconLoader_ = [] { return CreateResourceIconLoader(); };
  }
  void TearDown() override {
    if (!kSession.Inside()) return;
    TrayHostFixture::TearDown();
    Pump();
  }

  void Pump() {
    for (int i = 0; i < 50; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      loop_.DispatchPending();
      g_usleep(2000);
    }
  }

  // The shown window that has a label with the part, if any.
  Shown Find(const std::string& part) {
    Pump();
    Shown found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      GtkWidget* window = GTK_WIDGET(item->data);
      if (!gtk_widget_get_visible(window)) continue;
      Shown shown;
      shown.window = window;
      CollectTexts(window, shown.texts, shown.buttons);
      if (shown.Has(part)) found = shown;
    }
    g_list_free(windows);
    return found;
  }

  // A key pressed and let go in the window, as the keyboard would.
  void PressKey(GtkWidget* window, guint key) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), key, &keys, &count);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.keyval = key;
      event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
      gdk_event_set_device(event, keyboard);
      gtk_main_do_event(event);
      gdk_event_free(event);
      Pump();
    }
    g_free(keys);
    // A button answers a key once its press is shown.
    for (int i = 0; i < 5; ++i) Pump();
  }

  static void Screenshot(const char* name) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* screen =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    EXPECT_TRUE(gdk_pixbuf_save(screen, name, "png", nullptr, nullptr));
    g_object_unref(screen);
  }

  String Register(const std::string& folder, const String& locUid, const String& title, std::int32_t update = 3) {
    const String root = AddInstallation(folder);
    Request sync(L"sync", locUid, root, update);
    sync.title = title;
    EXPECT_EQ(Send(sync), 1);
    return root;
  }
};

TEST_F(TrayDialogsGuiTest, TheAboutWindowListsTheGamesAndTheirLastChecks) {
  if (!InsideSession()) return;
  Register("sorvo", L"A", L"Sorvo");
  Register("other", L"B", L"Sorvo Test Server");
  const auto checked = std::chrono::system_clock::now();
  SetState(L"A", [checked](AppState& s) { s.last_check_time = checked; });
  Host().ShowAboutDialog();
  const Shown about = Find("Installed games:");
  ASSERT_TRUE(about.window);
  EXPECT_TRUE(about.Has("Sorvo: " + (folder_ / "sorvo").string()));
  EXPECT_TRUE(about.Has("Sorvo Test Server: " + (folder_ / "other").string()));
  EXPECT_TRUE(about.Has("Last checked at "));
  EXPECT_TRUE(about.Has("Application log: "));
  EXPECT_TRUE(about.Has("Velmora Game Updater ("));
  Screenshot("tray_about_screenshot.png");

  // A check of the second game shows within a tick.
  SetState(L"B", [checked](AppState& s) { s.last_check_time = checked; });
  Tick();
  const Shown refreshed = Find("Installed games:");
  int lines = 0;
  for (const std::string& text : refreshed.texts) {
    for (std::size_t at = text.find("Last checked at "); at != std::string::npos;
         at = text.find("Last checked at ", at + 1)) {
      ++lines;
    }
  }
  EXPECT_EQ(lines, 2);
  refreshed.Click("Close");
  Pump();
  EXPECT_EQ(Host().OpenAboutDialog(), nullptr);
  EXPECT_FALSE(Find("Installed games:").window);
}

TEST_F(TrayDialogsGuiTest, TheExitConfirmationEndsTheHost) {
  if (!InsideSession()) return;
  Register("sorvo", L"A", L"Sorvo");
  Host().OnMenuExit();
  const Shown question = Find("Pause checking for updates?");
  ASSERT_TRUE(question.window);
  EXPECT_TRUE(question.Has("Automatic checking for updates will be paused."));
  Screenshot("tray_exit_screenshot.png");
  // Return right away answers the focused "Cancel".
  PressKey(question.window, GDK_KEY_Return);
  EXPECT_EQ(Host().OpenExitDialog(), nullptr);
  EXPECT_FALSE(Host().IsDestroyed());

  Host().OnMenuExit();
  Find("Pause checking for updates?").Click("Exit");
  Pump();
  EXPECT_EQ(LogEntries(log_).back(), L"User requested to close tray");
  EXPECT_TRUE(Host().IsDestroyed());
}

TEST_F(TrayDialogsGuiTest, AGameWhoseFolderIsGoneGetsTheBrokenGameWindow) {
  if (!InsideSession()) return;
  const std::string name(150 - folder_.path().string().size() - 1, 'x');
  const String root = Register(name, L"A", L"Sorvo");
  ASSERT_EQ(root.size(), 150u);
  std::filesystem::rename(root.ToUtf8(), (folder_ / "moved").string());
  Tick();
  // The game's menu item starts its launcher: it is gone.
  Host().OnMenuCommand(0, Host().Menu().serial);
  const Shown broken = Find("was not found at");
  ASSERT_TRUE(broken.window);
  EXPECT_TRUE(broken.Has("The game Sorvo was not found at\n" + root.ToUtf8() + "\npath."));
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(broken.window), &width, &height);
  EXPECT_GT(width, 300);
  Screenshot("tray_broken_screenshot.png");
  broken.Click("OK");
  Tick();
  EXPECT_FALSE(Host().Registry().IsRegistered(L"A"));
  EXPECT_FALSE(Find("was not found at").window);
}

TEST_F(TrayDialogsGuiTest, TheInstallationAlertCountsDownAndPostpones) {
  if (!InsideSession()) return;
  auto& delays = zm::utils::LauncherInfoSingle::Instance()->Fields().autoUpdateDelays;
  const std::vector<std::int32_t> saved = delays;
  delays = {3600, 7200, 14400, 43200};
  Register("sorvo", L"A", L"Sorvo", 2);
  SetState(L"A", [](AppState& s) {
    s.has_updates = true;
    s.time_to_call = 0;
  });
  Tick();
  const Shown alert = Find("Sorvo update available");
  ASSERT_TRUE(alert.window);
  EXPECT_TRUE(alert.Has("Automatic update will start in 60 s"));
  EXPECT_TRUE(alert.Has("Remind me in:"));
  Tick();
  EXPECT_TRUE(Find("Sorvo update available").Has("Automatic update will start in 59 s"));
  Screenshot("tray_alert_screenshot.png");
  // Closing it otherwise only brings it forward.
  gtk_window_close(GTK_WINDOW(alert.window));
  EXPECT_TRUE(Find("Sorvo update available").window);
  Find("Sorvo update available").Click("Postpone");
  Tick();
  EXPECT_TRUE(log_.Has(L"Installation delayed on 14400 sec"));
  EXPECT_FALSE(Find("Sorvo update available").window);
  zm::utils::LauncherInfoSingle::Instance()->Fields().autoUpdateDelays = saved;
}

}  // namespace
