#pragma once
// The host's small windows, as the tray window sees them: the installation
// alert (a question with a countdown), the About window, the exit
// confirmation and the window that tells the user a game's launcher is
// gone. Each is modeless: the window owns nothing of the host's and hands
// its outcome back through a callable given by the owner, run once its
// window has been destroyed. The views make them; without views the host
// still runs, with an alert nobody answers and no other windows.

#include <cstdint>
#include <functional>
#include <memory>

#include "Base/Text/String.h"

class AppRegistry;
class IconCache;

class InstallAlert {
 public:
  // Postponed: the outcome that carries a delay.
  enum Result : int { kOpen = 0, kClosed = -1, kAccepted = 1, kTimedOut = 2, kPostponed = 3 };

  // Destroying the alert destroys its window without an outcome.
  virtual ~InstallAlert() = default;
  virtual zm::String GetLocUid() const = 0;
  // Places the window at the taskbar, shows and flashes it.
  virtual void Show() = 0;
  // One second of the countdown.
  virtual void Tick() = 0;
  // kOpen while the window exists; for kPostponed the chosen delay in seconds.
  virtual int GetResult(std::int32_t& delay) = 0;
};

// A window of the host that the user closes.
class TrayDialogWindow {
 public:
  virtual ~TrayDialogWindow() = default;
  virtual void Close() = 0;
  virtual void BringToFront() = 0;
  // Once a second while open.
  virtual void Refresh() {}
};

// What a dialog's window does for its model. Only the model destroys the
// window: the view hands every way of closing it (buttons, Escape, the
// close box) to the model, which calls Destroy.
class DialogView {
 public:
  virtual ~DialogView() = default;
  // Creates the window from the model's texts, centred, and shows it.
  virtual void Show() = 0;
  virtual void BringToFront() = 0;
  // Destroys the window; reports nothing back.
  virtual void Destroy() = 0;
};

// A dialog's model with an optional view: Close destroys the window and
// then tells the owner (OnPostNcDestroy), once.
class ModelessDialog : public TrayDialogWindow {
 public:
  ~ModelessDialog() override;
  ModelessDialog() = default;
  ModelessDialog(const ModelessDialog&) = delete;
  ModelessDialog& operator=(const ModelessDialog&) = delete;

  void SetView(std::unique_ptr<DialogView> view) { view_ = std::move(view); }
  // Creates and shows the window.
  void Show();
  // The owner may release the dialog inside OnPostNcDestroy: nothing of
  // the dialog is touched after it.
  void Close() override;
  void BringToFront() override;
  bool HasWindow() const { return window_; }

 protected:
  // The window is gone.
  virtual void OnPostNcDestroy() = 0;
  // For destructors: the window goes without telling the owner.
  void pvt_destroyQuietly();

 private:
  std::unique_ptr<DialogView> view_;
  bool window_ = false;
};

class TrayDialogs {
 public:
  using TickSource = std::function<std::uint64_t()>;

  virtual ~TrayDialogs() = default;
  // The alert's countdown runs on ticks (milliseconds).
  virtual std::unique_ptr<InstallAlert> CreateInstallAlert(AppRegistry& registry, IconCache* icons,
                                                           const zm::String& locUid, TickSource ticks) = 0;
  // Shown at once, centred; onClosed runs when the user closed it. Null when
  // no window can be shown.
  virtual std::shared_ptr<TrayDialogWindow> CreateBrokenAppDialog(AppRegistry& registry, IconCache* icons,
                                                                  const zm::String& locUid,
                                                                  std::function<void()> onClosed) = 0;
  // Shown at once, centred; version: the program's version text. Null when
  // no window can be shown.
  virtual std::shared_ptr<TrayDialogWindow> CreateAboutDialog(AppRegistry& registry, IconCache* icons,
                                                              const zm::String& version,
                                                              std::function<void()> onClosed) = 0;
  // Shown at once, centred; onAnswer gets true only for "Exit". Null when no
  // window can be shown.
  virtual std::shared_ptr<TrayDialogWindow> CreateExitDialog(IconCache* icons, std::function<void(bool)> onAnswer) = 0;
};

// Without windows: every alert runs out its countdown as an alert nobody
// answers would, and there are no other windows.
std::unique_ptr<TrayDialogs> CreateHeadlessTrayDialogs();
