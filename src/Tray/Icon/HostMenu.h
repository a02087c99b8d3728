#pragma once
// The host icon's menu: the registered games (an item starts the game's
// launcher), optional diagnostic items, "Learn more" (the About window) and
// "Exit" (its confirmation). On this desktop the notification area opens
// the menu itself, so the host keeps the icon's menu current (every second)
// and learns from it when it opens, closes and what was chosen.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Messages/MessageTarget.h"
#include "Tray/Dialogs/TrayDialogs.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Icon/NotifyIcon.h"

class HostMenu {
 public:
  struct Hooks {
    // The notification area, or none (no icon, or the host is gone).
    std::function<zm::impl::TrayShell*()> shell;
    // The host's icons, or none.
    std::function<IconCache*()> icons;
    std::function<void(const zm::String& locUid)> startLauncher;
    // Opens the menu again once the current one has closed.
    std::function<void()> reopenLater;
    // Ends the host (after the user confirmed).
    std::function<void()> close;
  };

  // window: where the notification area reports the user's choices.
  HostMenu(AppRegistry& registry, std::shared_ptr<TrayDialogs> dialogs, zm::String versionText,
           zm::platform::WindowRef window, Hooks hooks);
  ~HostMenu();

  // Builds the menu and hands it to the notification area when it changed.
  void Refresh();
  void Show();
  void OnReopen();
  void SetOpen(bool open) { open_ = open; }
  bool IsOpen() const { return open_; }
  // Closes the menu that is open.
  void Cancel();
  void OnCommand(std::uint32_t position, std::uint32_t serial);
  const zm::impl::TrayMenu& Menu() const { return menu_; }

  void ShowAboutDialog();
  void OnExit();
  TrayDialogWindow* AboutDialog() { return aboutDialog_.get(); }
  TrayDialogWindow* ExitDialog() { return exitDialog_.get(); }
  // On the timer: the About window shows the games' current state.
  void RefreshAboutDialog();
  // Lets the About and Exit windows go without closing them.
  void DropWindows();

 private:
  void pvt_build(zm::impl::TrayMenu& menu);
  void pvt_dumpState();
  void pvt_openHostLocation();
  void pvt_onExitConfirmed(bool confirmed);

  AppRegistry& registry_;
  std::shared_ptr<TrayDialogs> dialogs_;
  zm::String versionText_;
  zm::platform::WindowRef window_;
  Hooks hooks_;
  bool open_ = false;
  // The menu the icon has, and one handler per item (empty for separators).
  zm::impl::TrayMenu menu_;
  std::vector<std::function<void()>> handlers_;
  std::shared_ptr<TrayDialogWindow> aboutDialog_;
  std::shared_ptr<TrayDialogWindow> exitDialog_;
};
