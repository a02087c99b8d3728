/*
 * Stands in for the real dialog factory and forwards each request to it, so that creating this
 * object loads no toolkit. The first request goes through pvt_dialogs, which picks the module's
 * dialogs or the headless ones and stores them; later requests reuse that choice.
 */
#include "Tray/Views/ModuleTrayDialogs.h"

#include <utility>

#include "Tray/Views/TrayViews.h"

namespace {

class ModuleTrayDialogs : public TrayDialogs {
 public:
  std::unique_ptr<InstallAlert> CreateInstallAlert(AppRegistry& registry, IconCache* icons, const zm::String& locUid,
                                                   TickSource ticks) override {
    return pvt_dialogs().CreateInstallAlert(registry, icons, locUid, std::move(ticks));
  }

  std::shared_ptr<TrayDialogWindow> CreateBrokenAppDialog(AppRegistry& registry, IconCache* icons,
                                                          const zm::String& locUid,
                                                          std::function<void()> onClosed) override {
    return pvt_dialogs().CreateBrokenAppDialog(registry, icons, locUid, std::move(onClosed));
  }

  std::shared_ptr<TrayDialogWindow> CreateAboutDialog(AppRegistry& registry, IconCache* icons,
                                                      const zm::String& version,
                                                      std::function<void()> onClosed) override {
    return pvt_dialogs().CreateAboutDialog(registry, icons, version, std::move(onClosed));
  }

  std::shared_ptr<TrayDialogWindow> CreateExitDialog(IconCache* icons, std::function<void(bool)> onAnswer) override {
    return pvt_dialogs().CreateExitDialog(icons, std::move(onAnswer));
  }

 private:
  TrayDialogs& pvt_dialogs() {
    // The choice is made once and kept, the headless fallback included, so a module that appears
    // later is not picked up. No lock guards this test: calls must not run at the same time on
    // several threads.
    if (!dialogs_) {
      const TrayViews* views = LoadTrayViews();
      dialogs_ = views ? views->createDialogs() : CreateHeadlessTrayDialogs();
    }
    return *dialogs_;
  }

  std::unique_ptr<TrayDialogs> dialogs_;
};

}  // namespace

std::unique_ptr<TrayDialogs> CreateModuleTrayDialogs() { return std::make_unique<ModuleTrayDialogs>(); }
