// What the host does with each instance message: "sync" registers or
// updates a game and adopts the calling launcher, "notify_started" tells
// that a launcher started, the three state messages change a game's update
// state, "transfer" hands the host role on, "shutdown" removes a game.

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Time/Clock.h"
#include "Platform/Messages/MessageIds.h"
#include "Tray/Messaging/InstanceMessaging.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/HostWindow/MainWndStub.h"
#include "Tray/HostProtocol/MessageChecks.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::ipc::protocol_v1::Message;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

void LogProcessing(const Message& message) {
  WriteLog(LOG_INFO, String::Format(L"Processing message: %s", message.ToString()));
}

void LogNotRegistered(const Message& message) {
  WriteLog(LOG_INFO, String::Format(L"Notification message received for not registered app: %s", message.ToString()));
}

// A message whose content would make the host run or adopt something it
// must not.
void LogRefused(const Message& message, const String& reason) {
  WriteLog(LOG_WARNING, String::Format(L"Message refused, %s: %s", reason, message.ToString()));
}

}  // namespace

bool MainWndStub::pvt_loadMessage(const std::vector<std::uint8_t>& bytes, Message& message, bool& blocked) {
  blocked = false;
  if (!message.Load(bytes.data(), bytes.size())) {
    pvt_logMessageLoadFailed(message);
    return false;
  }
  blocked = !pvt_passMessageFilters(message);
  return true;
}

bool MainWndStub::pvt_loadStateMessage(const std::vector<std::uint8_t>& bytes, Message& message, bool& goOn) {
  goOn = false;
  bool blocked = false;
  if (!pvt_loadMessage(bytes, message, blocked)) return false;
  if (blocked) return true;
  if (!registry_->IsRegistered(message.locUid)) {
    LogNotRegistered(message);
    return true;
  }
  LogProcessing(message);
  goOn = true;
  return true;
}

bool MainWndStub::pvt_sendToSelf(const Message& message) {
  return zm::ipc::SendMessage(message, GetSafeHwnd(), GetSafeHwnd());
}

bool MainWndStub::OnSyncMessageThunk(const std::vector<std::uint8_t>& bytes) {
  Message message;
  message.type = zm::ipc::kTrayCommandSync;
  return OnSyncMessage(bytes, message);
}

bool MainWndStub::OnSyncMessage(const std::vector<std::uint8_t>& bytes, Message& message) {
  bool blocked = false;
  if (!pvt_loadMessage(bytes, message, blocked)) return false;
  if (blocked) return true;
  // 0 counts as disabled; anything beyond check is no setting.
  const auto update = static_cast<std::uint32_t>(message.update == 0 ? 1 : message.update);
  if (update >= zm::utils::AUTO_UPDATE_INVALID) {
    WriteLog(LOG_INFO, String::Format(L"Unexpected update type value received in %s message: %s", message.type,
                                      message.ToString()));
    return false;
  }
  LogProcessing(message);
  const AppInfo info = message.ToAppInfo();

  if (update == zm::utils::AUTO_UPDATE_DISABLED) {
    if (pvt_closeIfNoApps(info.locUid)) return true;
    if (info.locUid == services_.ownLocUid && message.upgraded) {
      WriteLog(LOG_INFO, L"Host's executable has been upgraded while host is in detached state");
      StartEndgameTransfer(String());
    }
    return true;
  }

  // From here the host will run the game's launcher from root and adopt pid.
  String reason;
  bool usable = false;
  {
    auto apps = KnownApps::Instance();
    usable = zm::ipc::CheckMessageForUse(message, *apps, &reason);
  }
  if (!usable) {
    LogRefused(message, reason);
    return false;
  }
  if (registry_->IsRegistered(info.locUid) && registry_->GetAppInfo(info.locUid).protocol > info.protocol) {
    WriteLog(LOG_WARNING, L"Incoming sync request has older protocol than currently registered, skip...");
    return true;
  }
  // A launcher that runs takes over from the tray's question.
  if (installAlert_ && (installAlert_->GetLocUid() == info.locUid || message.pid != 0)) {
    pvt_resetApp(installAlert_->GetLocUid());
  }
  registry_->Register(info);
  if (message.pid == 0) return true;
  pvt_markAppFixed(info.locUid);
  if (message.mode == zm::utils::CM_UNKNOWN || message.mode > zm::utils::CM_OPEN_PORTS) return true;
  if (tracker_ && !tracker_->IsTracked(message.pid)) {
    AppState state = registry_->GetAppState(info.locUid);
    ProcTracker::ProcInfo record;
    record.locUid = message.locUid;
    record.pid = message.pid;
    record.mode = zm::utils::GetCallerModeSwitch(message.mode);
    if (tracker_->StartTracking(record)) {
      ++state.tracked_op;
      registry_->SetState(state, info.locUid);
    }
  }
  return true;
}

bool MainWndStub::OnNotifyStarted(const std::vector<std::uint8_t>& bytes) {
  Message message;
  message.type = zm::ipc::kTrayCommandNotifyStarted;
  if (!OnSyncMessage(bytes, message)) return false;
  if (!registry_->IsRegistered(message.locUid)) return true;
  if (message.mode != zm::utils::CM_UNSPECIFIED && message.mode != zm::utils::CM_BACKGROUND) return true;
  for (const String& locUid : registry_->GetOrderedLocUids()) {
    pvt_closeInstallationAlertFor(locUid);
    registry_->ResetTimeToCall(locUid);
  }
  if (message.mode == zm::utils::CM_BACKGROUND) {
    AppState state = registry_->GetAppState(message.locUid);
    if (state.has_updates) {
      pvt_showAppBalloon(L"message", message.locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATE_STARTED"),
                         message.ToString());
      state.notification_flags |= 2;
      registry_->SetState(state, message.locUid);
    }
  }
  return true;
}

bool MainWndStub::OnNotifyUpdateAvailable(const std::vector<std::uint8_t>& bytes) {
  Message message;
  message.type = zm::ipc::kTrayCommandNotifyUpdateAvailable;
  bool goOn = false;
  const bool read = pvt_loadStateMessage(bytes, message, goOn);
  if (!read || !goOn) return read;
  AppState state = registry_->GetAppState(message.locUid);
  if (state.has_updates) return true;
  state.has_updates = true;
  state.last_check_time = zm::platform::GetClock().Now();
  registry_->SetState(state, message.locUid);
  pvt_closeInstallationAlertFor(message.locUid);
  registry_->ResetTimeToCall(message.locUid);
  return true;
}

bool MainWndStub::OnNotifyUpdateSucceed(const std::vector<std::uint8_t>& bytes) {
  Message message;
  message.type = zm::ipc::kTrayCommandNotifyUpdateSucceed;
  bool goOn = false;
  const bool read = pvt_loadStateMessage(bytes, message, goOn);
  if (!read || !goOn) return read;
  // While the launcher that installed runs, its older state messages are stale.
  if (tracker_ && tracker_->IsTracked(message.pid)) {
    const String name = MakeSkipOutOfDateStateFilterName(message.locUid);
    messageFilters_[name] = [locUid = message.locUid](const zm::ipc::BaseMessage& m) {
      return SkipOutOfDateStateMessagesFilter(locUid, m);
    };
    finishCallbacks_[message.pid].push_back(
        [this, name](std::uint32_t, const ProcTracker::ProcInfo&) { messageFilters_.erase(name); });
  }
  AppState state = registry_->GetAppState(message.locUid);
  if (!state.has_updates) return true;
  state.notification_flags = 0;
  state.last_check_time = zm::platform::GetClock().Now();
  state.has_updates = false;
  state.incomplete_install = false;
  state.user_accepted_install = false;
  if (message.mode == zm::utils::CM_BACKGROUND) {
    pvt_showAppBalloon(L"message", message.locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATE_COMPLETE"),
                       message.ToString());
    state.notification_flags |= 4;
  }
  registry_->SetState(state, message.locUid);
  pvt_closeInstallationAlertFor(message.locUid);
  registry_->ResetTimeToCall(message.locUid);
  return true;
}

bool MainWndStub::OnNotifyUpdateDelayed(const std::vector<std::uint8_t>& bytes) {
  Message message;
  message.type = zm::ipc::kTrayCommandNotifyUpdateDelayed;
  bool goOn = false;
  const bool read = pvt_loadStateMessage(bytes, message, goOn);
  if (!read || !goOn) return read;
  // The delay becomes the game's countdown.
  String reason;
  if (!zm::ipc::CheckTimeouts(message, &reason)) {
    LogRefused(message, reason);
    return false;
  }
  AppState state = registry_->GetAppState(message.locUid);
  if (!state.has_updates) return true;
  state.time_to_call = message.force_op_timeout;
  state.incomplete_install = true;
  state.user_accepted_install = false;
  registry_->SetState(state, message.locUid);
  return true;
}

bool MainWndStub::OnTransferMessage(const std::vector<std::uint8_t>& bytes) {
  Message message;
  message.type = zm::ipc::kTrayCommandTransfer;
  bool blocked = false;
  if (!pvt_loadMessage(bytes, message, blocked)) return false;
  if (blocked) return true;
  LogProcessing(message);
  StartEndgameTransfer(message.locUid);
  return true;
}

bool MainWndStub::OnShutdownMessage(const std::vector<std::uint8_t>& bytes) {
  Message message;
  message.type = zm::ipc::kTrayCommandShutdown;
  bool blocked = false;
  if (!pvt_loadMessage(bytes, message, blocked)) return false;
  if (blocked) return true;
  LogProcessing(message);
  if (!registry_->IsRegistered(message.locUid)) return true;
  pvt_closeInstallationAlertFor(message.locUid);
  pvt_removeBrokenAppDialog(message.locUid);
  registry_->Cancel(message.locUid);
  if (tracker_) tracker_->StopTrackingApp(message.locUid);
  if (registry_->IsEmpty()) {
    WriteLog(LOG_INFO, L"No registered apps left, closing.");
    PostMessage(zm::platform::kCloseMessage);
  } else if (message.locUid == services_.ownLocUid) {
    StartEndgameTransfer(String());
  }
  return true;
}
