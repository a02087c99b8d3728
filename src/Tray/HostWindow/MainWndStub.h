#pragma once
// The tray updater's hidden window. Every instance has one: a guest only
// sends its request from it. In the host it holds the icon, the registry of
// games and the process tracker, and puts together the parts that do the
// work: the message router (instance messages of other instances and of
// the host itself), the requests' handlers, the scheduler its one-second
// timer drives, the judging of finished launcher runs, the hand-over, the
// icon's menu and balloons. The host ends when this window is destroyed.
//
// The window is a message window on the UI thread's loop; its copy-data
// endpoint's id is what other instances know as the host's window.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"
#include "Tray/Dialogs/TrayDialogs.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/HostProtocol/HostHandOver.h"
#include "Tray/HostProtocol/HostRequests.h"
#include "Tray/Icon/GameBalloons.h"
#include "Tray/Icon/HostMenu.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Icon/NotifyIcon.h"
#include "Tray/Messaging/CopyDataReceiver.h"
#include "Tray/Messaging/MessageRouter.h"
#include "Tray/Processes/ProcTracker.h"
#include "Tray/Scheduling/FinishedRuns.h"
#include "Tray/Scheduling/HostScheduler.h"

class TrayItem;

class MainWndStub {
 public:
  // What the window works with; empty members take the defaults.
  struct Services {
    // The registry's and the balloons' clock (milliseconds): the process clock.
    AppRegistry::TickSource ticks;
    // Whether a client or launcher of a known game runs: the known games'
    // files among the running processes.
    AppRegistry::RunningAppsQuery runningApps;
    // The notification area, made when the window becomes host; none (or a
    // null result): the host runs without an icon.
    std::function<std::unique_ptr<zm::impl::TrayShell>()> createShell;
    std::function<std::unique_ptr<IconLoader>()> createIconLoader;
    // Headless dialogs by default.
    std::shared_ptr<TrayDialogs> dialogs;
    // The location uid of the host's own installation: the process's.
    zm::String ownLocUid;
    // Runs once the window is destroyed (the application then ends).
    std::function<void()> onDestroyed;
    // Gives the host role up, so that another instance can take it.
    std::function<void()> releaseHostStatus;
    // The program's version text, for the About window.
    zm::String versionText;
    // The longest wait for one started tray process during the hand-over;
    // 0: kTransferWaitMs.
    std::uint32_t transferWaitMs = 0;
  };

  static constexpr std::uintptr_t kSchedulerTimer = 1;
  static constexpr std::uint32_t kTransferWaitMs = HostHandOver::kTransferWaitMs;

  // Creates the window at once; a window that could not be created has no
  // id (GetSafeHwnd 0).
  MainWndStub(zm::platform::MessageLoop& loop, Services services);
  ~MainWndStub();
  MainWndStub(const MainWndStub&) = delete;
  MainWndStub& operator=(const MainWndStub&) = delete;

  // Makes this window the host's: icon, tracker, timer.
  void InitHost();

  // The window's id for other instances; 0 without a window.
  std::uint32_t GetSafeHwnd() const { return receiver_.Id(); }
  zm::platform::WindowRef Ref() const;
  // Any thread; false once the window is gone.
  bool PostMessage(std::uint32_t message, std::uintptr_t wparam = 0, std::intptr_t lparam = 0);
  bool IsDestroyed() const { return destroyed_; }

  void OnTimer(std::uintptr_t id);
  void OnTrackedProcFinished(std::uint32_t code, ProcTracker::ProcInfo* record);

  // Begins handing the host role over (HostHandOver::Start).
  void StartEndgameTransfer(const zm::String& locUid) { handOver_->Start(locUid); }
  // A user start of a game's launcher, the broken-game dialog and the install
  // alert are HostScheduler's.

  AppRegistry& Registry() { return *registry_; }
  ProcTracker* Tracker() { return tracker_.get(); }
  const TrayBalloon* PendingBalloon() const { return balloons_->Pending(); }
  TrayDialogWindow* OpenAboutDialog() { return menu_->AboutDialog(); }
  TrayDialogWindow* OpenExitDialog() { return menu_->ExitDialog(); }
  bool IsMenuOpen() const { return menu_->IsOpen(); }
  // The menu the icon opens now.
  const zm::impl::TrayMenu& Menu() const { return menu_->Menu(); }

  // The menu (UI thread).
  void ShowContextMenu() { menu_->Show(); }
  void OnMenuCommand(std::uint32_t position, std::uint32_t serial) { menu_->OnCommand(position, serial); }
  void ShowAboutDialog() { menu_->ShowAboutDialog(); }
  void OnMenuExit() { menu_->OnExit(); }
  bool HasMessageFilter(const zm::String& name) const { return router_.HasFilter(name); }

 private:
  bool Create();
  void pvt_makeParts();
  void pvt_WndProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  void OnDestroy();
  void OnTaskbarCreated();
  void OnTrayItemInteraction(std::uintptr_t wparam, std::intptr_t lparam);
  // The icon, the menu and the windows go; the host is handing over.
  void pvt_hideFromUser();
  std::vector<ProcTracker::ProcInfo> pvt_takeTrackedRuns();

  zm::platform::MessageLoop& loop_;
  Services services_;
  std::unique_ptr<zm::platform::MessageWindow> window_;
  zm::ipc::CopyDataReceiver receiver_;
  std::uint32_t taskbarCreatedMessage_ = 0;
  std::uint32_t trayInteractionMessage_ = 0;
  std::uint32_t procFinishedMessage_ = 0;
  std::uint32_t reopenMenuMessage_ = 0;
  std::uint32_t transferOwnershipMessage_ = 0;
  bool destroyed_ = false;

  std::unique_ptr<IconLoader> iconLoader_;
  std::unique_ptr<IconCache> iconCache_;
  std::unique_ptr<zm::impl::TrayShell> shell_;
  std::unique_ptr<TrayItem> trayItem_;
  std::unique_ptr<AppRegistry> registry_;
  std::unique_ptr<ProcTracker> tracker_;

  zm::ipc::MessageRouter router_;
  std::unique_ptr<GameBalloons> balloons_;
  std::unique_ptr<HostMenu> menu_;
  std::unique_ptr<HostScheduler> scheduler_;
  std::unique_ptr<FinishedRuns> finishedRuns_;
  std::unique_ptr<HostHandOver> handOver_;
  std::unique_ptr<HostRequests> requests_;
};
