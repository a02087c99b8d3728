#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "Platform/RuntimeFolder.h"
#include "Platform/WindowsErrors.h"
#include "Tray/Ui/NotificationArea.h"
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

void OnBalloonClicked(NotifyNotification*, char*, gpointer data) {
  const auto* target = static_cast<const ClickTarget*>(data);
  zm::platform::PostToWindow(target->window, target->message, target->id, NIN_BALLOONUSERCLICK);
}

void FreeClickTarget(gpointer data) { delete static_cast<ClickTarget*>(data); }

class NotificationAreaShell : public TrayShell {
 public:
  explicit NotificationAreaShell(const std::string& applicationName) {
    notify_init(applicationName.c_str());
    std::string runtime;
    if (zm::platform::GetRuntimeFolder(runtime)) {
      iconFolder_ = runtime + "/tray-icons-" + std::to_string(::getpid());
      if (!zm::platform::EnsurePrivateFolder(iconFolder_)) iconFolder_.clear();
    }
  }
  ~NotificationAreaShell() override {
    pvt_Delete();
    for (NotifyNotification* balloon : balloons_) {
      g_signal_handlers_disconnect_by_data(balloon, this);
      g_object_unref(balloon);
    }
    if (!iconFolder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(iconFolder_, ignored);
    }
  }

  bool NotifyIcon(std::uint32_t command, const NotifyIconData& data, std::uint32_t& error) override {
    switch (command) {
      case NIM_ADD:
        if (indicator_) return pvt_Fail(error, zm::win32::ERROR_ALREADY_EXISTS);
        indicator_ = app_indicator_new(kIndicatorId, "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        // Hosts show an item only with a menu; the tray menu fills it later.
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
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
        return indicator_ ? true : pvt_Fail(error, zm::win32::ERROR_NOT_FOUND);
      default:
        return pvt_Fail(error, zm::win32::ERROR_INVALID_PARAMETER);
    }
  }

 private:
  static bool pvt_Fail(std::uint32_t& error, std::uint32_t code) {
    error = code;
    return false;
  }

  void pvt_Delete() {
    if (indicator_) g_object_unref(indicator_);
    if (menu_) g_object_unref(menu_);
    indicator_ = nullptr;
    menu_ = nullptr;
  }

  bool pvt_Apply(const NotifyIconData& data, std::uint32_t& error) {
    if (data.uFlags & NIF_ICON) {
      if (!pvt_SetIcon(PixbufOf(data.hIcon), data.szTip)) return pvt_Fail(error, zm::win32::ERROR_INVALID_DATA);
    }
    if (data.uFlags & NIF_TIP) app_indicator_set_title(indicator_, data.szTip.ToUtf8().c_str());
    if (data.uFlags & NIF_STATE) {
      const bool hidden = (data.dwState & data.dwStateMask & NIS_HIDDEN) != 0;
      app_indicator_set_status(indicator_, hidden ? APP_INDICATOR_STATUS_PASSIVE : APP_INDICATOR_STATUS_ACTIVE);
    }
    if (data.uFlags & NIF_INFO) return pvt_ShowBalloon(data, error);
    return true;
  }

  // Indicators take their picture from a file.
  bool pvt_SetIcon(GdkPixbuf* picture, const zm::String& description) {
    if (!picture || iconFolder_.empty()) return false;
    const std::string path = iconFolder_ + "/icon-" + std::to_string(++iconSerial_) + ".png";
    if (!gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr)) return false;
    app_indicator_set_icon_full(indicator_, path.c_str(), description.ToUtf8().c_str());
    if (!iconPath_.empty()) ::unlink(iconPath_.c_str());
    iconPath_ = path;
    return true;
  }

  bool pvt_ShowBalloon(const NotifyIconData& data, std::uint32_t& error) {
    // The body is markup to notification servers; the text is plain.
    gchar* body = g_markup_escape_text(data.szInfo.ToUtf8().c_str(), -1);
    NotifyNotification* balloon = notify_notification_new(data.szInfoTitle.ToUtf8().c_str(), body, nullptr);
    g_free(body);
    if (GdkPixbuf* picture = PixbufOf(data.hBalloonIcon ? data.hBalloonIcon : data.hIcon)) {
      notify_notification_set_image_from_pixbuf(balloon, picture);
    }
    notify_notification_add_action(balloon, "default", "Open", OnBalloonClicked,
                                   new ClickTarget{data.hWnd, data.uCallbackMessage, data.uID}, FreeClickTarget);
    g_signal_connect(balloon, "closed", G_CALLBACK(&NotificationAreaShell::OnClosed), this);
    if (!notify_notification_show(balloon, nullptr)) {
      g_signal_handlers_disconnect_by_data(balloon, this);
      g_object_unref(balloon);
      return pvt_Fail(error, kNoNotificationServer);
    }
    // Kept until the server closes it, so that its click still arrives.
    balloons_.insert(balloon);
    return true;
  }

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
  std::string iconPath_;
  unsigned iconSerial_ = 0;
  std::set<NotifyNotification*> balloons_;
};

}  // namespace

std::unique_ptr<TrayShell> CreateNotificationAreaShell(const zm::String& applicationName) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<NotificationAreaShell>(applicationName.ToUtf8());
}
