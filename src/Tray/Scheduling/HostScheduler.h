#pragma once
// The host's once-a-second work: the open installation alert, the
// registry's countdown, broken games, and the start of the next due game's
// launcher in check-only or background mode, or the question to the user
// first. Also the user's own start of a game's launcher, and the windows
// about broken games.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "Base/Text/String.h"
#include "Tray/Dialogs/TrayDialogs.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Icon/GameBalloons.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Processes/ProcTracker.h"

class HostScheduler {
 public:
  struct Hooks {
    // The tracker of the launchers the host started or adopted, or none.
    std::function<ProcTracker*()> tracker;
    // The host's icons, or none.
    std::function<IconCache*()> icons;
    // Hands a request of the host to its own handlers; true when handled.
    std::function<bool(const zm::ipc::protocol_v1::Message& message)> handleOwn;
    // While the icon's menu is open broken games stay registered.
    std::function<bool()> menuOpen;
    // Ends the host.
    std::function<void()> close;
    // True once the host's window is gone.
    std::function<bool()> gone;
  };

  HostScheduler(AppRegistry& registry, std::shared_ptr<TrayDialogs> dialogs, AppRegistry::TickSource ticks,
                AppRegistry::RunningAppsQuery runningApps, GameBalloons& balloons, Hooks hooks);
  ~HostScheduler();

  // The first half of a tick: the alert's outcome, the countdown, and the
  // broken games dropped.
  void UpdateStates();
  // The second half: the next due game's run, or the question to the user.
  void RunNextDue();

  // A user start of a game's launcher (menu item, balloon click).
  void RunUserLauncher(const zm::String& locUid);
  void ShowBrokenAppDialog(const zm::String& locUid);
  void OnBrokenAppDialogClosed(const zm::String& locUid) { brokenAppDialogs_.erase(locUid); }
  void RemoveBrokenAppDialog(const zm::String& locUid);
  void MarkAppFixed(const zm::String& locUid);
  void CloseInstallationAlertFor(const zm::String& locUid);
  // The alert closed and the countdown started again.
  void ResetApp(const zm::String& locUid);
  // Drops the game; true when no game is left and the host closes.
  bool CloseIfNoApps(const zm::String& locUid);
  InstallAlert* OpenInstallAlert() { return installAlert_.get(); }
  // Lets the alert and the broken-game windows go without closing them.
  void DropWindows();

 private:
  bool pvt_startOperationProcess(const zm::String& locUid, const zm::String& modeSwitch, bool resetAllApps);
  void pvt_requestInstallation(const zm::String& locUid);
  void pvt_touchInstallationAlert();
  bool pvt_testLauncherExist(const zm::String& locUid);
  void pvt_cancelBrokenApps();
  // root, a separator and the game's launcher file as this system names it.
  zm::String pvt_launcherPath(const AppInfo& info) const;
  // Hands a started launcher to the tracker; true when it is tracked now.
  bool pvt_trackStartedProcess(const AppInfo& info, const zm::String& modeSwitch, std::uint32_t pid, int pidfd);

  AppRegistry& registry_;
  std::shared_ptr<TrayDialogs> dialogs_;
  AppRegistry::TickSource ticks_;
  AppRegistry::RunningAppsQuery runningApps_;
  GameBalloons& balloons_;
  Hooks hooks_;
  std::unique_ptr<InstallAlert> installAlert_;
  std::map<zm::String, std::shared_ptr<TrayDialogWindow>> brokenAppDialogs_;
};
