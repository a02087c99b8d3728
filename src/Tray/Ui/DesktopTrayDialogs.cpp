// The tray's dialogs on this desktop: each model with its GTK view, shown
// at once. Without a display they are what the headless dialogs are.

#include <gtk/gtk.h>

#include "Content/Config/LauncherInfo.h"
#include "Tray/Ui/NotificationArea.h"
#include "Tray/Ui/detail/DialogViews.h"

namespace {

using namespace zm::tray::detail;

class DesktopTrayDialogs : public TrayDialogs {
 public:
  // Unlike the other dialogs, the alert is returned even without a display, just with no view set.
  // It is not shown here either; that is left to its user.
  std::unique_ptr<InstallAlert> CreateInstallAlert(AppRegistry& registry, IconCache* icons, const zm::String& locUid,
                                                   TickSource ticks) override {
    // The model comes first because the view is built around a reference to it.
    auto alert = std::make_unique<InstallAlertDialog>(
        registry, icons, locUid, std::move(ticks), zm::utils::LauncherInfoSingle::Instance()->Fields().autoUpdateDelays);
    if (pvt_desktop()) alert->SetView(MakeInstallAlertView(*alert, icons));
    return alert;
  }

  std::shared_ptr<TrayDialogWindow> CreateBrokenAppDialog(AppRegistry& registry, IconCache* icons,
                                                          const zm::String& locUid,
                                                          std::function<void()> onClosed) override {
    // Without a display the caller gets null and onClosed is dropped without being called.
    if (!pvt_desktop()) return nullptr;
    auto dialog = std::make_shared<BrokenAppDialog>(registry, icons, std::move(onClosed), locUid);
    // The view must be in place before Show is called. It refers to the dialog, which therefore
    // has to outlive it.
    dialog->SetView(MakeBrokenAppDialogView(*dialog, icons));
    dialog->Show();
    return dialog;
  }

  std::shared_ptr<TrayDialogWindow> CreateAboutDialog(AppRegistry& registry, IconCache* icons,
                                                      const zm::String& version,
                                                      std::function<void()> onClosed) override {
    if (!pvt_desktop()) return nullptr;
    auto dialog = std::make_shared<AboutDialog>(registry, icons, version, std::move(onClosed));
    dialog->SetView(MakeAboutDialogView(*dialog, icons));
    dialog->Show();
    return dialog;
  }

  // Null means that the question was never asked: onAnswer is not called, so the caller has to
  // decide for itself.
  std::shared_ptr<TrayDialogWindow> CreateExitDialog(IconCache* icons, std::function<void(bool)> onAnswer) override {
    if (!pvt_desktop()) return nullptr;
    auto dialog = std::make_shared<ExitDialog>(icons, std::move(onAnswer));
    dialog->SetView(MakeExitDialogView(*dialog, icons));
    dialog->Show();
    return dialog;
  }

 private:
  // Tries to start GTK on the first call and keeps that answer. The flag is set even on failure,
  // so a display that appears later is not noticed by this object.
  bool pvt_desktop() {
    if (!checked_) {
      checked_ = true;
      desktop_ = gtk_init_check(nullptr, nullptr);
    }
    return desktop_;
  }

  bool checked_ = false;
  bool desktop_ = false;
};

}  // namespace

std::unique_ptr<TrayDialogs> CreateDesktopTrayDialogs() { return std::make_unique<DesktopTrayDialogs>(); }
