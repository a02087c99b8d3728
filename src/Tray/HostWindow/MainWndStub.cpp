/*
 * Builds the window and its working parts in the constructor, and adds icon, tracker and timer
 * when InitHost is called. From then on the work is driven by messages: pvt_WndProc hands each one
 * to the part concerned, and the timer tick shows balloons, updates states and starts due runs.
 * The parts reach each other through hooks that look up the window's members at the time of the
 * call. Closing has two stages: OnDestroy stops the activity and sets destroyed_, while the parts
 * themselves live on until the destructor.
 */
#include "Tray/HostWindow/MainWndStub.h"

#include "Base/Log/Log.h"
#include "Base/Process/ProcessIdentity.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Time/Clock.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Icon/TrayItem.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// The icon's clicks: the notification code in LPARAM.
constexpr std::intptr_t kBalloonUserClick = zm::impl::NIN_BALLOONUSERCLICK;

// Icons of a host without a desktop: none.
class NoIcons : public IconLoader {
 public:
  IconHandle LoadIcon(const String&, int, int) override { return 0; }
  void DestroyIcon(IconHandle) override {}
  BitmapHandle MakeMenuBitmap(IconHandle, int, int) override { return 0; }
  void DeleteBitmap(BitmapHandle) override {}
};

}  // namespace

MainWndStub::MainWndStub(zm::platform::MessageLoop& loop, Services services)
    : loop_(loop), services_(std::move(services)) {
  // The defaults must be in place before Create, because pvt_makeParts hands these services on to
  // the parts.
  if (!services_.dialogs) services_.dialogs = CreateHeadlessTrayDialogs();
  if (!services_.ticks) services_.ticks = [] { return zm::platform::GetClock().BootTimeMs(); };
  if (!services_.runningApps) services_.runningApps = FindRunningKnownApps;
  if (services_.ownLocUid.empty()) services_.ownLocUid = ProcessIdentity::Instance().GetLocationUid();
  Create();
}

MainWndStub::~MainWndStub() {
  // Closed first, so that no request of another instance reaches the router while the objects
  // behind its handlers go away.
  receiver_.Close();
  // The parts hold the registry and call back into the window.
  requests_.reset();
  // From requests_ to balloons_ this is the reverse of the order in pvt_makeParts. Each part was
  // given references to parts made before it, for example finishedRuns_ to the scheduler and the
  // balloons, so a part has to go before those it refers to.
  handOver_.reset();
  finishedRuns_.reset();
  scheduler_.reset();
  menu_.reset();
  balloons_.reset();
  router_.Clear();
  // The icon needs its cache and shell; the tracker posts to the window.
  trayItem_.reset();
  iconCache_.reset();
  tracker_.reset();
  registry_.reset();
  shell_.reset();
  // Goes after iconCache_, which was built on a reference to it.
  iconLoader_.reset();
  window_.reset();
}

bool MainWndStub::Create() {
  // The ids are known only at run time, so they are kept in fields and compared one by one in
  // pvt_WndProc. They are set before the window exists, since its callback compares against them.
  taskbarCreatedMessage_ = zm::platform::RegisterMessageId(L"TaskbarCreated");
  trayInteractionMessage_ = zm::platform::RegisterMessageId(TrayItem::kInteractionMessageName);
  procFinishedMessage_ = zm::platform::RegisterMessageId(ProcTracker::kFinishedMessageName);
  reopenMenuMessage_ = zm::platform::RegisterMessageId(L"ZMLT_ON_REOPEN_CONTEXT_MENU");
  transferOwnershipMessage_ = zm::platform::RegisterMessageId(L"ZMLT_ON_TRANSFER_OWNERSHIP");
  window_ = std::make_unique<zm::platform::MessageWindow>(
      loop_, [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        pvt_WndProc(message, wparam, lparam);
      });
  // Before the endpoint opens: its messages are served on this thread only.
  registry_ = std::make_unique<AppRegistry>(services_.ticks, services_.runningApps);
  pvt_makeParts();
  // Messages of other instances go straight to the router.
  return receiver_.Open(window_->Ref(), [this](std::uint32_t sender, const zm::ipc::CopyData& data) {
    return router_.OnCopyData(sender, data);
  });
}

// The order of creation matters: *balloons_ and *scheduler_ are dereferenced here for later parts.
// The hooks capture this instead of the objects, because the tracker, icon cache, shell and tray
// item do not exist before InitHost, and the tracker is replaced during a hand-over.
void MainWndStub::pvt_makeParts() {
  AppRegistry& registry = *registry_;
  auto tracker = [this] { return tracker_.get(); };
  auto icons = [this] { return iconCache_.get(); };
  // Posted, not called: the part that asks for the end finishes its own call first, and OnDestroy
  // runs later from the loop.
  auto close = [this] { PostMessage(zm::platform::kCloseMessage); };
  auto handleOwn = [this](const zm::ipc::protocol_v1::Message& message) { return router_.HandleOwn(message); };
  // Looks scheduler_ up when called, so the balloons and the menu can take this hook although the
  // scheduler is made after them.
  auto startLauncher = [this](const String& locUid) { scheduler_->RunUserLauncher(locUid); };

  balloons_ = std::make_unique<GameBalloons>(registry, services_.ticks, [this] { return trayItem_.get(); },
                                             startLauncher);
  HostMenu::Hooks menu;
  // shell_ outlives OnDestroy, so the hook tests destroyed_ to keep the menu away from it after
  // that point.
  menu.shell = [this]() -> zm::impl::TrayShell* { return destroyed_ ? nullptr : shell_.get(); };
  menu.icons = icons;
  menu.startLauncher = startLauncher;
  menu.reopenLater = [this] { PostMessage(reopenMenuMessage_); };
  menu.close = close;
  menu_ = std::make_unique<HostMenu>(registry, services_.dialogs, services_.versionText, window_->Ref(), menu);

  HostScheduler::Hooks scheduler;
  scheduler.tracker = tracker;
  scheduler.icons = icons;
  scheduler.handleOwn = handleOwn;
  scheduler.menuOpen = [this] { return menu_->IsOpen(); };
  scheduler.close = close;
  scheduler.gone = [this] { return destroyed_; };
  scheduler_ = std::make_unique<HostScheduler>(registry, services_.dialogs, services_.ticks, services_.runningApps,
                                               *balloons_, scheduler);
  finishedRuns_ = std::make_unique<FinishedRuns>(registry, *scheduler_, *balloons_, handleOwn);

  HostHandOver::Hooks handOver;
  handOver.hideFromUser = [this] { pvt_hideFromUser(); };
  handOver.releaseHostStatus = [this] {
    if (services_.releaseHostStatus) services_.releaseHostStatus();
  };
  handOver.replayLater = [this] { PostMessage(transferOwnershipMessage_); };
  handOver.takeTrackedRuns = [this] { return pvt_takeTrackedRuns(); };
  handOver.close = close;
  handOver_ = std::make_unique<HostHandOver>(registry, services_.transferWaitMs, handOver);

  HostRequests::Hooks requests;
  requests.tracker = tracker;
  requests.close = close;
  requests_ = std::make_unique<HostRequests>(router_, registry, *scheduler_, *balloons_, *finishedRuns_, *handOver_,
                                             services_.ownLocUid, requests);
}

void MainWndStub::InitHost() {
  if (!window_) return;
  iconLoader_ = services_.createIconLoader ? services_.createIconLoader() : nullptr;
  if (!iconLoader_) iconLoader_ = std::make_unique<NoIcons>();
  iconCache_ = std::make_unique<IconCache>(*iconLoader_);
  tracker_ = std::make_unique<ProcTracker>(window_->Ref());
  shell_ = services_.createShell ? services_.createShell() : nullptr;
  // Without a shell trayItem_ stays null, which is why its users here test it and the balloons'
  // icon hook may return null.
  if (shell_) {
    trayItem_ = std::make_unique<TrayItem>(*iconCache_, *shell_, window_->Ref());
    trayItem_->tooltip = zm::utils::GetTrayText(L"ZMU_APP_TITLE");
    {
      auto apps = KnownApps::Instance();
      trayItem_->icon = GetCommonIconPath();
    }
    trayItem_->Update();
    menu_->Refresh();
  } else {
    WriteLog(LOG_WARNING, L"The notification area cannot be reached; the host runs without an icon");
  }
  // Started last, so that the first tick finds the tracker and the icon set up.
  window_->SetTimer(kSchedulerTimer, 1000);
}

zm::platform::WindowRef MainWndStub::Ref() const {
  return window_ ? window_->Ref() : zm::platform::WindowRef();
}

bool MainWndStub::PostMessage(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  return window_ && !destroyed_ && window_->Post(message, wparam, lparam);
}

void MainWndStub::pvt_WndProc(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  // Senders wait on the window's thread like every other message.
  if (receiver_.Dispatch(message)) return;
  if (destroyed_) {
    // Records posted before the tracker stopped still belong to us.
    if (message == procFinishedMessage_) delete reinterpret_cast<ProcTracker::ProcInfo*>(lparam);
    return;
  }
  if (message == zm::platform::kCloseMessage) {
    OnDestroy();
  } else if (message == zm::platform::kTimerMessage) {
    OnTimer(wparam);
  } else if (message == procFinishedMessage_) {
    OnTrackedProcFinished(static_cast<std::uint32_t>(wparam), reinterpret_cast<ProcTracker::ProcInfo*>(lparam));
  } else if (message == trayInteractionMessage_) {
    OnTrayItemInteraction(wparam, lparam);
  } else if (message == taskbarCreatedMessage_) {
    OnTaskbarCreated();
  } else if (message == zm::impl::WM_MENUCOMMAND) {
    OnMenuCommand(static_cast<std::uint32_t>(wparam), static_cast<std::uint32_t>(lparam));
  } else if (message == zm::impl::WM_INITMENUPOPUP) {
    menu_->SetOpen(true);
  } else if (message == zm::impl::WM_UNINITMENUPOPUP) {
    menu_->SetOpen(false);
  } else if (message == reopenMenuMessage_) {
    menu_->OnReopen();
  } else if (message == transferOwnershipMessage_) {
    handOver_->ReplayDue();
  }
}

void MainWndStub::OnTimer(std::uintptr_t id) {
  if (id != kSchedulerTimer) return;
  // Balloons come first, so one that UpdateStates brings about waits for a later tick. The menu
  // calls follow UpdateStates, so that they work from the states of this tick.
  balloons_->ShowDue();
  scheduler_->UpdateStates();
  menu_->RefreshAboutDialog();
  menu_->Refresh();
  scheduler_->RunNextDue();
}

void MainWndStub::OnTrackedProcFinished(std::uint32_t code, ProcTracker::ProcInfo* posted) {
  // Takes over the record that was posted as a raw pointer, so it is freed on every way out.
  const std::unique_ptr<ProcTracker::ProcInfo> record(posted);
  if (record) finishedRuns_->OnFinished(code, *record);
}

void MainWndStub::OnTaskbarCreated() {
  if (!trayItem_) return;
  // The shell broadcasts TaskbarCreated when its taskbar is made anew, for instance after Explorer
  // restarts. Icons added before are lost then, so the item is taken out and put in again.
  trayItem_->Remove();
  trayItem_->Update();
}

void MainWndStub::OnTrayItemInteraction(std::uintptr_t, std::intptr_t lparam) {
  if (lparam == zm::impl::WM_LBUTTONUP || lparam == zm::impl::WM_RBUTTONUP) {
    ShowContextMenu();
    return;
  }
  if (lparam == kBalloonUserClick) balloons_->OnClick();
}

void MainWndStub::pvt_hideFromUser() {
  if (trayItem_) trayItem_->Remove();
  scheduler_->DropWindows();
  menu_->DropWindows();
  menu_->Cancel();
}

std::vector<ProcTracker::ProcInfo> MainWndStub::pvt_takeTrackedRuns() {
  std::vector<ProcTracker::ProcInfo> tracked;
  // The list is fetched before the assignment below destroys the old tracker. The new tracker gets
  // an empty window reference, so it has no window to post to, yet the tracker hook still finds an
  // object. Before InitHost the list is empty.
  if (tracker_) tracked = tracker_->GetTrackedProcs();
  tracker_ = std::make_unique<ProcTracker>(zm::platform::WindowRef());
  return tracked;
}

// Runs once at most, since pvt_WndProc handles no close message after destroyed_ is set.
void MainWndStub::OnDestroy() {
  scheduler_->DropWindows();
  menu_->DropWindows();
  handOver_->Clear();
  balloons_->Clear();
  // Finish records this tracker has already posted may still be queued; pvt_WndProc frees them
  // once destroyed_ is set.
  tracker_.reset();
  if (trayItem_) trayItem_->Remove();
  if (window_) window_->KillTimer(kSchedulerTimer);
  destroyed_ = true;
  // Nobody reaches a window that is gone.
  receiver_.Close();
  // Called last, when PostMessage already refuses and the endpoint is closed.
  if (services_.onDestroyed) services_.onDestroyed();
}
