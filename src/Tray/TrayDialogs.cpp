/*
 * Supplies the dialogs for a host without views: an alert that merely counts ticks and no window
 * for broken games.
 */
#include "Tray/TrayDialogs.h"

#include "Tray/TraySettings.h"

namespace {

// With 60 ticks it stays open through 59 and reports kTimedOut from the 60th on; a start at zero
// or below has timed out at once. The delay is never written.
class CountdownAlert : public InstallAlert {
 public:
  CountdownAlert(const zm::String& locUid, std::int32_t ticks) : locUid_(locUid), left_(ticks) {}

  zm::String GetLocUid() const override { return locUid_; }
  void Show() override {}
  void Tick() override {
    if (left_ > 0) --left_;
  }
  int GetResult(std::int32_t&) override { return left_ > 0 ? kOpen : kTimedOut; }

 private:
  zm::String locUid_;
  std::int32_t left_;
};

class HeadlessTrayDialogs : public TrayDialogs {
 public:
  std::unique_ptr<InstallAlert> CreateInstallAlert(AppRegistry&, IconCache*, const zm::String& locUid) override {
    return std::make_unique<CountdownAlert>(locUid, TraySettings::Instance().alert_countdown);
  }
  std::shared_ptr<TrayDialogWindow> CreateBrokenAppDialog(AppRegistry&, IconCache*, const zm::String&,
                                                          std::function<void()>) override {
    // The close callback is dropped unused, as there is no window to close.
    return nullptr;
  }
};

}  // namespace

std::unique_ptr<TrayDialogs> CreateHeadlessTrayDialogs() { return std::make_unique<HeadlessTrayDialogs>(); }
