#include "Tray/HostWindow/MainWndStub.h"

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Process/ProcessIdentity.h"
#include "Base/Process/TrayCommands.h"
#include "Platform/Time/Clock.h"
#include "Platform/Messages/MessageIds.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Icon/TrayItem.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TraySettings.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::LOG_INFO;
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

String MakeSkipOutOfDateStateFilterName(const String& locUid) { return L"SkipOutofDateStateMessages_" + locUid; }

bool SkipOutOfDateStateMessagesFilter(const String& locUid, const zm::ipc::BaseMessage& message) {
  if (message.protocol != 1) return true;
  const auto* v1 = dynamic_cast<const zm::ipc::protocol_v1::Message*>(&message);
  if (!v1 || v1->locUid != locUid) return true;
  return message.type != zm::ipc::kTrayCommandNotifyUpdateAvailable &&
         message.type != zm::ipc::kTrayCommandNotifyUpdateDelayed;
}

MainWndStub::MainWndStub(zm::platform::MessageLoop& loop, Services services)
    : loop_(loop), services_(std::move(services)) {
  if (!services_.dialogs) services_.dialogs = CreateHeadlessTrayDialogs();
  if (!services_.ticks) services_.ticks = [] { return zm::platform::GetClock().BootTimeMs(); };
  if (!services_.runningApps) services_.runningApps = FindRunningKnownApps;
  if (services_.ownLocUid.empty()) services_.ownLocUid = ProcessIdentity::Instance().GetLocationUid();
  Create();
}

MainWndStub::~MainWndStub() {
  receiver_.Close();
  brokenAppDialogs_.clear();
  aboutDialog_.reset();
  exitDialog_.reset();
  menuHandlers_.clear();
  installAlert_.reset();
  pendingBalloon_.reset();
  messageHandlers_.clear();
  messageFilters_.clear();
  finishHandlers_.clear();
  finishCallbacks_.clear();
  // The icon needs its cache and shell; the tracker posts to the window.
  trayItem_.reset();
  iconCache_.reset();
  tracker_.reset();
  registry_.reset();
  shell_.reset();
  iconLoader_.reset();
  window_.reset();
}

bool MainWndStub::Create() {
  menuOpen_ = false;
  taskbarCreatedMessage_ = zm::platform::RegisterMessageId(L"TaskbarCreated");
  trayInteractionMessage_ = zm::platform::RegisterMessageId(TrayItem::kInteractionMessageName);
  procFinishedMessage_ = zm::platform::RegisterMessageId(ProcTracker::kFinishedMessageName);
  reopenMenuMessage_ = zm::platform::RegisterMessageId(L"ZMLT_ON_REOPEN_CONTEXT_MENU");
  transferOwnershipMessage_ = zm::platform::RegisterMessageId(L"ZMLT_ON_TRANSFER_OWNERSHIP");
  window_ = std::make_unique<zm::platform::MessageWindow>(
      loop_, [this](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
        pvt_WndProc(message, wparam, lparam);
      });
  if (!receiver_.Open(window_->Ref(), [this](std::uint32_t sender, const zm::ipc::CopyData& data) {
        return OnCopyData(sender, data);
      })) {
    return false;
  }
  registry_ = std::make_unique<AppRegistry>(services_.ticks, services_.runningApps);
  pvt_registerMessageHandlers();
  return true;
}

void MainWndStub::pvt_registerMessageHandlers() {
  using namespace zm::ipc;
  auto add = [this](const wchar_t* type, bool (MainWndStub::*handler)(const std::vector<std::uint8_t>&)) {
    messageHandlers_[{1u, String(type)}] = [this, handler](const std::vector<std::uint8_t>& bytes) {
      return (this->*handler)(bytes);
    };
  };
  add(kTrayCommandSync, &MainWndStub::OnSyncMessageThunk);
  add(kTrayCommandTransfer, &MainWndStub::OnTransferMessage);
  add(kTrayCommandShutdown, &MainWndStub::OnShutdownMessage);
  add(kTrayCommandNotifyStarted, &MainWndStub::OnNotifyStarted);
  add(kTrayCommandNotifyUpdateAvailable, &MainWndStub::OnNotifyUpdateAvailable);
  add(kTrayCommandNotifyUpdateSucceed, &MainWndStub::OnNotifyUpdateSucceed);
  add(kTrayCommandNotifyUpdateDelayed, &MainWndStub::OnNotifyUpdateDelayed);

  auto finish = [this](void (MainWndStub::*handler)(std::uint32_t, const ProcTracker::ProcInfo&)) {
    return [this, handler](std::uint32_t code, const ProcTracker::ProcInfo& record) { (this->*handler)(code, record); };
  };
  finishHandlers_[zm::utils::GetCallerModeSwitch(zm::utils::CM_CHECK_UPDATES)] =
      finish(&MainWndStub::pvt_OnCheckUpdatesProcFinished);
  finishHandlers_[zm::utils::GetCallerModeSwitch(zm::utils::CM_BACKGROUND)] =
      finish(&MainWndStub::pvt_OnProcFinished_Background);
  finishHandlers_[zm::utils::GetCallerModeSwitch(zm::utils::CM_UNSPECIFIED)] =
      finish(&MainWndStub::pvt_OnProcFinished_Default);
}

void MainWndStub::InitHost() {
  if (!window_) return;
  iconLoader_ = services_.createIconLoader ? services_.createIconLoader() : nullptr;
  if (!iconLoader_) iconLoader_ = std::make_unique<NoIcons>();
  iconCache_ = std::make_unique<IconCache>(*iconLoader_);
  tracker_ = std::make_unique<ProcTracker>(window_->Ref());
  shell_ = services_.createShell ? services_.createShell() : nullptr;
  if (shell_) {
    trayItem_ = std::make_unique<TrayItem>(*iconCache_, *shell_, window_->Ref());
    trayItem_->tooltip = zm::utils::GetTrayText(L"ZMU_APP_TITLE");
    {
      auto apps = KnownApps::Instance();
      trayItem_->icon = GetCommonIconPath();
    }
    trayItem_->Update();
    pvt_refreshMenu();
  } else {
    WriteLog(LOG_WARNING, L"The notification area cannot be reached; the host runs without an icon");
  }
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
    menuOpen_ = true;
  } else if (message == zm::impl::WM_UNINITMENUPOPUP) {
    menuOpen_ = false;
  } else if (message == reopenMenuMessage_) {
    OnReopenContextMenu();
  } else if (message == transferOwnershipMessage_) {
    OnTransferOwnership();
  }
}

std::intptr_t MainWndStub::OnCopyData(std::uint32_t, const zm::ipc::CopyData& data) {
  if (data.bytes.empty()) return 0;
  const std::vector<std::uint8_t> bytes = data.bytes;
  zm::ipc::EnvelopeHeader header;
  if (!zm::ipc::ParseEnvelope(bytes.data(), bytes.size(), header)) {
    if (TraySettings::Instance().log_bad_messages) {
      String text = String::Format(L"Failed to read message header, skipping. blob size: %u; blob data:",
                                   static_cast<std::uint32_t>(bytes.size()));
      for (const std::uint8_t byte : bytes) text += String::Format(L" 0x%02x", static_cast<unsigned>(byte));
      WriteLog(LOG_WARNING, text);
    }
    return 0;
  }
  const auto found = messageHandlers_.find({header.protocol, header.type});
  if (found == messageHandlers_.end() || !found->second) {
    WriteLog(LOG_WARNING, String::Format(L"Unknown message: handler was not found. protocol=%u; type=%s",
                                         header.protocol, header.type));
    return 0;
  }
  return found->second(bytes) ? 1 : 0;
}

void MainWndStub::pvt_logMessageLoadFailed(const zm::ipc::BaseMessage& message) {
  WriteLog(LOG_WARNING,
           String::Format(L"Message loading failed. protocol=%d; type=%s", message.protocol, message.type));
}

bool MainWndStub::pvt_passMessageFilters(const zm::ipc::BaseMessage& message) {
  for (const auto& [name, filter] : messageFilters_) {
    if (!filter) {
      LogInternalError(String::Format(L"Empty message filter: %s", name));
      continue;
    }
    if (!filter(message)) {
      if (TraySettings::Instance().log_filtered_messages) {
        WriteLog(LOG_INFO, String::Format(L"<<message_filter>> %s blocked : %s", name, message.ToString()));
      }
      return false;
    }
  }
  return true;
}

void MainWndStub::OnTaskbarCreated() {
  if (!trayItem_) return;
  trayItem_->Remove();
  trayItem_->Update();
}

void MainWndStub::OnTrayItemInteraction(std::uintptr_t, std::intptr_t lparam) {
  if (lparam == zm::impl::WM_LBUTTONUP || lparam == zm::impl::WM_RBUTTONUP) {
    ShowContextMenu();
    return;
  }
  if (lparam != kBalloonUserClick) return;
  if (!balloonClickHandler_) {
    LogInternalError(L"No handler has been found, when NIN_BALLOONUSERCLICK received");
    return;
  }
  const std::function<void()> handler = balloonClickHandler_;
  handler();
}

void MainWndStub::OnDestroy() {
  // Released, not closed: a closed window would report back into the map.
  std::map<String, std::shared_ptr<TrayDialogWindow>> broken;
  broken.swap(brokenAppDialogs_);
  broken.clear();
  aboutDialog_.reset();
  exitDialog_.reset();
  pendingTransfers_.clear();
  installAlert_.reset();
  pendingBalloon_.reset();
  tracker_.reset();
  if (trayItem_) trayItem_->Remove();
  if (window_) window_->KillTimer(kSchedulerTimer);
  destroyed_ = true;
  // Nobody reaches a window that is gone.
  receiver_.Close();
  if (services_.onDestroyed) services_.onDestroyed();
}

std::int64_t MainWndStub::pvt_nowSeconds() const { return static_cast<std::int64_t>(services_.ticks() / 1000); }
