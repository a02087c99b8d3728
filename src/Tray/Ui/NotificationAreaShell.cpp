/*
 * Puts the tray icon, its menu and its balloons on a GTK desktop behind the Windows-style
 * TrayShell interface. NotifyIcon commands create, change or remove one indicator, whose pictures
 * are written as files to a folder named after the process. What the user does travels the other
 * way: GTK and libnotify callbacks post window messages to the window named in the menu or
 * balloon, so no window code runs inside a callback. The menu model is kept apart from its
 * widgets, so it may be set before the icon exists. The objects share state without locks and
 * belong on the UI thread.
 */
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "Platform/Files/RuntimeFolder.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Tray/Ui/NotificationArea.h"
#include "Tray/Ui/detail/Indicator.h"
#include "Tray/Ui/detail/Pixbufs.h"

namespace {

using namespace zm::impl;
using zm::tray::detail::PixbufOf;

constexpr char kIndicatorId[] = "velmora-game-updater";
// ERROR_SERVICE_NOT_ACTIVE: no notification server took the balloon.
constexpr std::uint32_t kNoNotificationServer = 1062;

// Where a balloon's click goes: the icon's window, as the icon's callback message.
struct ClickTarget {
  zm::platform::WindowRef window;
  std::uint32_t message;
  std::uint32_t id;
};

// The process id follows, as in "tray-icons-1234", which is how a later start can tell whether the
// owner still runs.
constexpr char kIconFolderPrefix[] = "tray-icons-";

// A tray that was killed left its icon folder behind.
void RemoveIconFoldersOfEndedTrays(const std::string& runtime) {
  const std::string prefix = kIconFolderPrefix;
  std::error_code failed;
  // The error-code forms do not throw: an unreadable folder or a failed step just ends the loop,
  // since this cleaning up is optional.
  for (std::filesystem::directory_iterator it(runtime, failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string number = name.substr(prefix.size());
    // Nine digits at most keep the number below 1,000,000,000, so the conversion cannot overflow a
    // 32-bit pid_t; a name with other characters was not made here.
    if (number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    // is_directory follows symbolic links, so links need a test of their own to be left alone.
    if (!it->is_directory(ignored) || it->is_symlink(ignored)) continue;
    // Another user's process answers EPERM: it lives.
    if (::kill(static_cast<pid_t>(std::stol(number)), 0) == 0 || errno != ESRCH) continue;
    // Reached only when kill with signal 0, which sends nothing, failed with ESRCH: no process has
    // that number.
    std::filesystem::remove_all(it->path(), ignored);
  }
}

void OnBalloonClicked(NotifyNotification*, char*, gpointer data) {
  const auto* target = static_cast<const ClickTarget*>(data);
  zm::platform::PostToWindow(target->window, target->message, target->id, NIN_BALLOONUSERCLICK);
}

// libnotify calls this when the notification drops its action, so the target lives as long as the
// balloon can be clicked.
void FreeClickTarget(gpointer data) { delete static_cast<ClickTarget*>(data); }

// Where a menu tells what happened: the window and, for an item, its place
// in the menu the window built.
struct MenuTarget {
  zm::platform::WindowRef window;
  std::uint32_t position;
  // Copied from the menu model when the entry is built and sent along with the position, so a
  // message still carries the serial of the menu it was picked from.
  std::uint32_t serial;
};

// Has the form GLib wants for closure data; it runs when the menu item's handler is removed.
void FreeMenuTarget(gpointer data, GClosure*) { delete static_cast<MenuTarget*>(data); }

void OnMenuItemActivated(GtkMenuItem*, gpointer data) {
  const auto* target = static_cast<const MenuTarget*>(data);
  zm::platform::PostToWindow(target->window, WM_MENUCOMMAND, target->position, target->serial);
}

// Holds at most one icon. The indicator and the menu are created together by NIM_ADD and released
// together by pvt_Delete.
class NotificationAreaShell : public TrayShell {
 public:
  explicit NotificationAreaShell(const std::string& applicationName) {
    // libnotify must be initialized before the first balloon is made.
    notify_init(applicationName.c_str());
    std::string runtime;
    if (zm::platform::GetRuntimeFolder(runtime)) {
      RemoveIconFoldersOfEndedTrays(runtime);
      iconFolder_ = runtime + "/" + kIconFolderPrefix + std::to_string(::getpid());
      // An empty folder name marks that no pictures can be stored; pvt_SetIcon then refuses each
      // one.
      if (!zm::platform::EnsurePrivateFolder(iconFolder_)) iconFolder_.clear();
    }
  }
  ~NotificationAreaShell() override {
    pvt_Delete();
    for (NotifyNotification* balloon : balloons_) {
      // Balloons may outlast the shell on the server, so the callback that points to this object
      // is removed before the reference is given up.
      g_signal_handlers_disconnect_by_data(balloon, this);
      g_object_unref(balloon);
    }
    if (!iconFolder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(iconFolder_, ignored);
    }
  }

  // On failure the answer is false and error holds a Windows code; on success error is left
  // untouched.
  bool NotifyIcon(std::uint32_t command, const NotifyIconData& data, std::uint32_t& error) override {
    switch (command) {
      case NIM_ADD:
        if (indicator_) return pvt_Fail(error, zm::win32::ERROR_ALREADY_EXISTS);
        indicator_ = zm::tray::detail::NewIndicator(kIndicatorId);
        // Hosts show an item only with a menu.
        menu_ = gtk_menu_new();
        // A new widget's reference is floating. Sinking it makes it this object's own, which
        // pvt_Delete later releases.
        g_object_ref_sink(menu_);
        g_signal_connect(menu_, "show", G_CALLBACK(&NotificationAreaShell::OnMenuShown), this);
        g_signal_connect(menu_, "hide", G_CALLBACK(&NotificationAreaShell::OnMenuHidden), this);
        // Uses a menu model set before the icon existed; without one the menu starts empty.
        pvt_FillMenu();
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        return pvt_Apply(data, error);
      case NIM_MODIFY:
        return indicator_ ? pvt_Apply(data, error) : pvt_Fail(error, zm::win32::ERROR_NOT_FOUND);
      case NIM_DELETE:
        if (!indicator_) return pvt_Fail(error, zm::win32::ERROR_NOT_FOUND);
        pvt_Delete();
        return true;
      case NIM_SETFOCUS:
      case NIM_SETVERSION:
        // These commands change nothing here but still need an icon to refer to.
        return indicator_ ? true : pvt_Fail(error, zm::win32::ERROR_NOT_FOUND);
      default:
        return pvt_Fail(error, zm::win32::ERROR_INVALID_PARAMETER);
    }
  }

  // The model is kept even while there is no icon; NIM_ADD then builds the entries from it.
  void SetMenu(const TrayMenu& menu, const zm::platform::WindowRef& window) override {
    menuModel_ = menu;
    menuWindow_ = window;
    pvt_FillMenu();
  }

  bool PopupMenu() override {
    if (!menu_) return false;
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
    // GTK reports no failure from the call above, so visibility tells whether the menu really
    // opened.
    return gtk_widget_get_visible(menu_);
  }

  void CancelMenu() override {
    if (menu_) gtk_menu_popdown(GTK_MENU(menu_));
  }

 private:
  static bool pvt_Fail(std::uint32_t& error, std::uint32_t code) {
    error = code;
    return false;
  }

  static void OnMenuShown(GtkWidget*, gpointer data) {
    // The window is read when the event comes, so after another SetMenu the messages go to the new
    // one.
    zm::platform::PostToWindow(static_cast<NotificationAreaShell*>(data)->menuWindow_, WM_INITMENUPOPUP);
  }
  static void OnMenuHidden(GtkWidget*, gpointer data) {
    zm::platform::PostToWindow(static_cast<NotificationAreaShell*>(data)->menuWindow_, WM_UNINITMENUPOPUP);
  }

  // The menu's entries anew from the window's menu.
  void pvt_FillMenu() {
    if (!menu_) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    // The list is a copy made for the caller, so destroying the entries does not disturb the walk;
    // each one also leaves the menu and frees its target.
    for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    // Separators count as positions too. With "Open", a separator and "Exit", choosing "Exit"
    // posts position 2, which matches its index in the model.
    for (std::size_t position = 0; position < menuModel_.items.size(); ++position) {
      const TrayMenuItem& entry = menuModel_.items[position];
      GtkWidget* item = nullptr;
      if (entry.separator) {
        item = gtk_separator_menu_item_new();
      } else {
        item = gtk_menu_item_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        if (GdkPixbuf* picture = PixbufOf(entry.bitmap)) {
          gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(picture), FALSE, FALSE, 0);
        }
        GtkWidget* label = gtk_label_new(entry.text.ToUtf8().c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
        g_signal_connect_data(item, "activate", G_CALLBACK(OnMenuItemActivated),
                              new MenuTarget{menuWindow_, static_cast<std::uint32_t>(position), menuModel_.serial},
                              FreeMenuTarget, GConnectFlags(0));
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    // GtkMenu shows only its children on this call, not itself, so refilling does not pop the menu
    // up.
    gtk_widget_show_all(menu_);
  }

  // Works without an icon as well, which lets the destructor call it unconditionally.
  void pvt_Delete() {
    if (indicator_) g_object_unref(indicator_);
    if (menu_) {
      // The indicator or GTK may still hold the menu for a while; its signals must not reach this
      // object after that.
      g_signal_handlers_disconnect_by_data(menu_, this);
      g_object_unref(menu_);
    }
    indicator_ = nullptr;
    menu_ = nullptr;
  }

  // Changes only the parts whose flags are set. A picture that cannot be set ends the call before
  // the tip, the state and the balloon.
  bool pvt_Apply(const NotifyIconData& data, std::uint32_t& error) {
    if (data.uFlags & NIF_ICON) {
      if (!pvt_SetIcon(PixbufOf(data.hIcon), data.szTip)) return pvt_Fail(error, zm::win32::ERROR_INVALID_DATA);
    }
    // The library's item has no ToolTip property; hosts show its Title in
    // its place, and the XEmbed icon shows it as its tooltip.
    if (data.uFlags & NIF_TIP) app_indicator_set_title(indicator_, data.szTip.ToUtf8().c_str());
    if (data.uFlags & NIF_STATE) {
      // The bit counts only when it is set in both the state and its mask; in the other cases the
      // item becomes active.
      const bool hidden = (data.dwState & data.dwStateMask & NIS_HIDDEN) != 0;
      app_indicator_set_status(indicator_, hidden ? APP_INDICATOR_STATUS_PASSIVE : APP_INDICATOR_STATUS_ACTIVE);
    }
    if (data.uFlags & NIF_INFO) return pvt_ShowBalloon(data, error);
    return true;
  }

  // Indicators take their picture from a file.
  bool pvt_SetIcon(GdkPixbuf* picture, const zm::String& description) {
    if (!picture || iconFolder_.empty()) return false;
    // Each picture gets a new name, icon-1.png and then icon-2.png, because the indicator reports
    // a change only when the name differs.
    const std::string path = iconFolder_ + "/icon-" + std::to_string(++iconSerial_) + ".png";
    if (!gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr)) return false;
    app_indicator_set_icon_full(indicator_, path.c_str(), description.ToUtf8().c_str());
    // The old file goes only after the indicator names the new one, so a host is not pointed at a
    // file already deleted.
    if (!iconPath_.empty()) ::unlink(iconPath_.c_str());
    iconPath_ = path;
    return true;
  }

  bool pvt_ShowBalloon(const NotifyIconData& data, std::uint32_t& error) {
    // The body is markup to notification servers; the text is plain.
    gchar* body = g_markup_escape_text(data.szInfo.ToUtf8().c_str(), -1);
    NotifyNotification* balloon = notify_notification_new(data.szInfoTitle.ToUtf8().c_str(), body, nullptr);
    g_free(body);
    // The balloon's own picture comes first, then the tray icon's; with neither the balloon has
    // none.
    if (GdkPixbuf* picture = PixbufOf(data.hBalloonIcon ? data.hBalloonIcon : data.hIcon)) {
      notify_notification_set_image_from_pixbuf(balloon, picture);
    }
    // "default" is the action that notification servers run for a click on the balloon itself. The
    // notification takes over the target and frees it.
    notify_notification_add_action(balloon, "default", "Open", OnBalloonClicked,
                                   new ClickTarget{data.hWnd, data.uCallbackMessage, data.uID}, FreeClickTarget);
    g_signal_connect(balloon, "closed", G_CALLBACK(&NotificationAreaShell::OnClosed), this);
    if (!notify_notification_show(balloon, nullptr)) {
      // No closing signal is awaited for a balloon that was not shown, so it is released here and
      // never enters the set.
      g_signal_handlers_disconnect_by_data(balloon, this);
      g_object_unref(balloon);
      return pvt_Fail(error, kNoNotificationServer);
    }
    // Kept until the server closes it, so that its click still arrives.
    balloons_.insert(balloon);
    return true;
  }

  // Runs when the server reports the balloon closed. Only a balloon still in the set is released,
  // so the reference is dropped just once.
  static void OnClosed(NotifyNotification* balloon, gpointer data) {
    auto* shell = static_cast<NotificationAreaShell*>(data);
    if (shell->balloons_.erase(balloon) != 0) {
      g_signal_handlers_disconnect_by_data(balloon, shell);
      g_object_unref(balloon);
    }
  }

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::string iconFolder_;
  // The file the indicator uses now; empty until the first picture has been stored.
  std::string iconPath_;
  unsigned iconSerial_ = 0;
  // Holds one reference for each balloon on show.
  std::set<NotifyNotification*> balloons_;
  TrayMenu menuModel_;
  zm::platform::WindowRef menuWindow_;
};

}  // namespace

std::unique_ptr<TrayShell> CreateNotificationAreaShell(const zm::String& applicationName) {
  // The indicator and the menu need a running GTK, so the shell is not built when it cannot start.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<NotificationAreaShell>(applicationName.ToUtf8());
}
