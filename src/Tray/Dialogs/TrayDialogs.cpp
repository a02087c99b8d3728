/*
 * Holds the window state shared by the modeless dialogs and the factory used without a desktop. A
 * flag, not the view, says whether a window exists, so a dialog behaves the same without a view.
 * Close takes the window down and then tells the owner, while destructors only take it down.
 */
#include "Tray/Dialogs/TrayDialogs.h"

#include "Content/Config/LauncherInfo.h"
#include "Tray/Dialogs/InstallAlertDialog.h"

// The derived part is already gone here, so OnPostNcDestroy cannot be called; after a derived
// destructor has destroyed the window this does nothing.
ModelessDialog::~ModelessDialog() { pvt_destroyQuietly(); }

void ModelessDialog::Show() {
  window_ = true;
  if (view_) view_->Show();
}

void ModelessDialog::Close() {
  if (!window_) return;
  // Clears the window flag first, so a second Close returns early and the owner is told once.
  pvt_destroyQuietly();
  OnPostNcDestroy();
}

void ModelessDialog::BringToFront() {
  if (window_ && view_) view_->BringToFront();
}

void ModelessDialog::pvt_destroyQuietly() {
  if (!window_) return;
  window_ = false;
  if (view_) view_->Destroy();
}

namespace {

class HeadlessTrayDialogs : public TrayDialogs {
 public:
  std::unique_ptr<InstallAlert> CreateInstallAlert(AppRegistry& registry, IconCache* icons, const zm::String& locUid,
                                                   TickSource ticks) override {
    return std::make_unique<InstallAlertDialog>(registry, icons, locUid, std::move(ticks),
                                                zm::utils::LauncherInfoSingle::Instance()->Fields().autoUpdateDelays);
  }
  std::shared_ptr<TrayDialogWindow> CreateBrokenAppDialog(AppRegistry&, IconCache*, const zm::String&,
                                                          std::function<void()>) override {
    // No window means no closing: the callable is dropped without being run, and the caller has to
    // handle the null itself.
    return nullptr;
  }
  std::shared_ptr<TrayDialogWindow> CreateAboutDialog(AppRegistry&, IconCache*, const zm::String&,
                                                      std::function<void()>) override {
    return nullptr;
  }
  std::shared_ptr<TrayDialogWindow> CreateExitDialog(IconCache*, std::function<void(bool)>) override {
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<TrayDialogs> CreateHeadlessTrayDialogs() { return std::make_unique<HeadlessTrayDialogs>(); }
