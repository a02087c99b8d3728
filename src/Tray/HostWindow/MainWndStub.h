#pragma once
// The tray updater's hidden window. Every instance has one: a guest only
// sends its request from it. In the host it is the centre of everything: it
// owns the registry of games, the process tracker, the icon and the
// dialogs; it receives the instance messages of other instances (and of
// itself) and hands them to the protocol handlers; its one-second timer runs
// the scheduler; the tracker reports finished launcher runs to it. The host
// ends when this window is destroyed.
//
// The window is a message window on the UI thread's loop; its copy-data
// endpoint's id is what other instances know as the host's window.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Base/Text/String.h"
#include "Platform/Messages/MessageLoop.h"
#include "Platform/Messages/MessageWindow.h"
#include "Tray/Games/AppRegistry.h"
#include "Tray/Messaging/CopyDataReceiver.h"
#include "Tray/Icon/IconCache.h"
#include "Tray/Messaging/IpcMessage.h"
#include "Tray/Icon/NotifyIcon.h"
#include "Tray/Processes/ProcTracker.h"
#include "Tray/Dialogs/TrayDialogs.h"

class TrayItem;

// One balloon waiting to be shown.
struct TrayBalloon {
  zm::String title;
  zm::String text;
  zm::String iconPath;
  // Seconds to wait before showing.
  std::uint32_t delay = 0;
  // Second of creation on the tick source.
  std::int64_t created = 0;
  zm::String logText;
  std::function<void()> onClick;
};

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

  using MessageHandler = std::function<bool(const std::vector<std::uint8_t>& bytes)>;
  using MessageFilter = std::function<bool(const zm::ipc::BaseMessage& message)>;
  using FinishHandler = std::function<void(std::uint32_t code, const ProcTracker::ProcInfo& record)>;

  static constexpr std::uintptr_t kSchedulerTimer = 1;
  // A tray process started during the hand-over that neither ends nor
  // becomes host in this time is left to itself.
  static constexpr std::uint32_t kTransferWaitMs = 30000;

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

  // 1 when a handler handled the message (or a filter blocked it), else 0.
  std::intptr_t OnCopyData(std::uint32_t sender, const zm::ipc::CopyData& data);
  void OnTimer(std::uintptr_t id);
  void OnTrackedProcFinished(std::uint32_t code, ProcTracker::ProcInfo* record);

  // A user start of a game's launcher (menu item, balloon click).
  void pvt_runUserLauncher(const zm::String& locUid);
  // Begins handing the host role over: the icon and the windows go, the
  // host role is released, and the replay of the games into the new host
  // runs once the current handler has returned. locUid: the game whose
  // instance asked for it, or empty.
  void StartEndgameTransfer(const zm::String& locUid);
  void ShowBrokenAppDialog(const zm::String& locUid);
  void OnBrokenAppDialogClosed(const zm::String& locUid);

  AppRegistry& Registry() { return *registry_; }
  ProcTracker* Tracker() { return tracker_.get(); }
  TrayItem* Item() { return trayItem_.get(); }
  const TrayBalloon* PendingBalloon() const { return pendingBalloon_.get(); }
  InstallAlert* OpenInstallAlert() { return installAlert_.get(); }
  TrayDialogWindow* OpenAboutDialog() { return aboutDialog_.get(); }
  TrayDialogWindow* OpenExitDialog() { return exitDialog_.get(); }
  bool IsMenuOpen() const { return menuOpen_; }
  // The menu the icon opens now.
  const zm::impl::TrayMenu& Menu() const { return menu_; }

  // The menu (UI thread).
  void ShowContextMenu();
  void OnMenuCommand(std::uint32_t position, std::uint32_t serial);
  void ShowAboutDialog();
  void OnMenuExit();
  bool HasMessageFilter(const zm::String& name) const { return messageFilters_.count(name) != 0; }

 private:
  bool Create();
  void pvt_WndProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
  void pvt_registerMessageHandlers();
  void OnDestroy();
  void OnTaskbarCreated();
  void OnTrayItemInteraction(std::uintptr_t wparam, std::intptr_t lparam);

  // Menu.
  void BuildContextMenu(zm::impl::TrayMenu& menu);
  // Builds the menu and hands it to the icon when it changed.
  void pvt_refreshMenu();
  void OnReopenContextMenu();
  void OnMenuDumpState();
  void OnMenuOpenHostLocation();
  void OnAboutDialogClosed();
  void OnExitConfirmed(bool confirmed);
  void pvt_releaseExitDialog();

  // Hand-over.
  void OnTransferOwnership();
  void pvt_requestTraySync(const std::vector<ProcTracker::ProcInfo>& tracked, const zm::String& locUid,
                           bool requester);
  void RunTrayCommandAndWait(const ProcTracker::ProcInfo& record, const zm::String& command, const zm::String& path,
                             const AppState& state);
  // Until the started tray process ended or became the host, within the
  // hand-over's bound.
  void WaitForNewHost(std::uint32_t pid, int pidfd);

  // Instance messages.
  bool pvt_passMessageFilters(const zm::ipc::BaseMessage& message);
  void pvt_logMessageLoadFailed(const zm::ipc::BaseMessage& message);
  // The prologue of every handler: false when the bytes cannot be read;
  // blocked when a filter stopped the message.
  bool pvt_loadMessage(const std::vector<std::uint8_t>& bytes, zm::ipc::protocol_v1::Message& message,
                       bool& blocked);
  // The same for the state messages; goOn is false (the answer true) for a
  // blocked message or one about a game that is not registered.
  bool pvt_loadStateMessage(const std::vector<std::uint8_t>& bytes, zm::ipc::protocol_v1::Message& message,
                            bool& goOn);
  bool pvt_sendToSelf(const zm::ipc::protocol_v1::Message& message);
  bool OnSyncMessageThunk(const std::vector<std::uint8_t>& bytes);
  bool OnSyncMessage(const std::vector<std::uint8_t>& bytes, zm::ipc::protocol_v1::Message& message);
  bool OnNotifyStarted(const std::vector<std::uint8_t>& bytes);
  bool OnNotifyUpdateAvailable(const std::vector<std::uint8_t>& bytes);
  bool OnNotifyUpdateSucceed(const std::vector<std::uint8_t>& bytes);
  bool OnNotifyUpdateDelayed(const std::vector<std::uint8_t>& bytes);
  bool OnTransferMessage(const std::vector<std::uint8_t>& bytes);
  bool OnShutdownMessage(const std::vector<std::uint8_t>& bytes);

  // Scheduler.
  bool pvt_startOperationProcess(const zm::String& locUid, const zm::String& modeSwitch, bool resetAllApps);
  void pvt_requestInstallation(const zm::String& locUid);
  void pvt_touchInstallationAlert();
  bool pvt_testLauncherExist(const zm::String& locUid);
  void pvt_cancelBrokenApps();
  void pvt_markAppFixed(const zm::String& locUid);
  void pvt_closeInstallationAlertFor(const zm::String& locUid);
  void pvt_resetApp(const zm::String& locUid);
  bool pvt_closeIfNoApps(const zm::String& locUid);
  void pvt_removeBrokenAppDialog(const zm::String& locUid);
  // root, a separator and the game's launcher file as this system names it.
  zm::String pvt_launcherPath(const AppInfo& info) const;
  // Hands a started launcher to the tracker; true when it is tracked now.
  bool pvt_trackStartedProcess(const AppInfo& info, const zm::String& modeSwitch, std::uint32_t pid, int pidfd);

  // Balloons.
  void pvt_showAppBalloon(const zm::String& cause, const zm::String& locUid, const zm::String& text,
                          const zm::String& detail);
  bool ShowBalloon(const TrayBalloon& balloon);
  std::int64_t pvt_nowSeconds() const;

  // Finished runs.
  void pvt_OnCheckUpdatesProcFinished(std::uint32_t code, const ProcTracker::ProcInfo& record);
  void pvt_OnProcFinished_Background(std::uint32_t code, const ProcTracker::ProcInfo& record);
  void pvt_OnProcFinished_Default(std::uint32_t code, const ProcTracker::ProcInfo& record);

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

  std::function<void()> balloonClickHandler_;
  std::map<std::pair<std::uint32_t, zm::String>, MessageHandler> messageHandlers_;
  std::map<zm::String, MessageFilter> messageFilters_;
  std::map<zm::String, FinishHandler> finishHandlers_;
  std::map<std::uint32_t, std::vector<FinishHandler>> finishCallbacks_;
  std::unique_ptr<TrayBalloon> pendingBalloon_;
  std::unique_ptr<InstallAlert> installAlert_;
  std::shared_ptr<TrayDialogWindow> aboutDialog_;
  std::shared_ptr<TrayDialogWindow> exitDialog_;
  std::map<zm::String, std::shared_ptr<TrayDialogWindow>> brokenAppDialogs_;
  bool menuOpen_ = false;
  // The menu the icon has, and one handler per item (empty for separators).
  zm::impl::TrayMenu menu_;
  std::vector<std::function<void()>> menuHandlers_;
  // The games whose instances asked for hand-overs not yet run.
  std::deque<zm::String> pendingTransfers_;
};

// "SkipOutofDateStateMessages_<locUid>".
zm::String MakeSkipOutOfDateStateFilterName(const zm::String& locUid);
// Blocks the two state messages ("notify_update_available",
// "notify_update_delayed") of protocol 1 about the game.
bool SkipOutOfDateStateMessagesFilter(const zm::String& locUid, const zm::ipc::BaseMessage& message);
