#pragma once
// The host's small windows about one game, as the tray window sees them:
// the installation alert (a question with a countdown) and the window that
// tells the user a game's launcher is gone. The views make them; without
// views the host still runs, with an alert nobody answers and no windows.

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

class TrayDialogs {
 public:
  virtual ~TrayDialogs() = default;
  // Shown at once.
  virtual std::unique_ptr<InstallAlert> CreateInstallAlert(AppRegistry& registry, IconCache* icons,
                                                           const zm::String& locUid) = 0;
  // Shown at once, centred; onClosed runs when the user closed it. Null when
  // no window can be shown.
  virtual std::shared_ptr<TrayDialogWindow> CreateBrokenAppDialog(AppRegistry& registry, IconCache* icons,
                                                                  const zm::String& locUid,
                                                                  std::function<void()> onClosed) = 0;
};

// Without windows: every alert runs out its countdown (the tray setting
// alert_countdown, in ticks) as an alert nobody answers would, and broken
// games get no window.
std::unique_ptr<TrayDialogs> CreateHeadlessTrayDialogs();
