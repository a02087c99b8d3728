// The end of a launcher run the host watched: the game's tracked operation
// ends, callbacks waiting for that process run, and the run is judged by its
// caller mode and the launcher's exit word. State the launchers can report
// themselves goes through the host's own messages to its window, so it
// passes the same handlers.

#include <memory>

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Time/Clock.h"
#include "Base/Errors/CheckUpdatesExitStatus.h"
#include "Tray/HostWindow/MainWndStub.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

String CodeText(std::uint32_t code) {
  zm::utils::TerminationCode word;
  word.SetCode(code);
  return word.ToString();
}

}  // namespace

void MainWndStub::OnTrackedProcFinished(std::uint32_t code, ProcTracker::ProcInfo* posted) {
  const std::unique_ptr<ProcTracker::ProcInfo> record(posted);
  if (!record || !registry_->IsRegistered(record->locUid)) return;
  const auto waiting = finishCallbacks_.find(record->pid);
  if (waiting != finishCallbacks_.end()) {
    const std::vector<FinishHandler> callbacks = std::move(waiting->second);
    finishCallbacks_.erase(waiting);
    for (const FinishHandler& callback : callbacks) {
      if (callback) callback(code, *record);
    }
  }
  AppState state = registry_->GetAppState(record->locUid);
  if (state.tracked_op < 1) {
    LogInternalError(String::Format(L"Proc finished but tracked op count is 0: %s", record->ToString()));
  } else {
    --state.tracked_op;
  }
  registry_->SetState(state, record->locUid);
  const auto handler = finishHandlers_.find(record->mode);
  if (handler != finishHandlers_.end() && handler->second) {
    handler->second(code, *record);
  } else {
    WriteLog(LOG_INFO, String::Format(L"Proc finished (code=%u): %s", code, record->ToString()));
  }
}

void MainWndStub::pvt_OnCheckUpdatesProcFinished(std::uint32_t code, const ProcTracker::ProcInfo& record) {
  WriteLog(LOG_INFO, String::Format(L"Check updates operation finished. %s", FormatCheckUpdatesExitStatus(code)));
  const String& locUid = record.locUid;
  AppState state = registry_->GetAppState(locUid);
  state.last_check_time = zm::platform::GetClock().Now();
  registry_->SetState(state, locUid);

  if (CheckUpdatesResult(code) == zm::utils::kCheckResultUpdatesExist) {
    const AppInfo info = registry_->GetAppInfo(locUid);
    if (info.protocol != 1) {
      LogInternalError(String::Format(
          L"pvt_OnCheckUpdatesProcFinished: AppInfo has unsupported protocol. Details: %s", info.ToString()));
    } else {
      zm::ipc::protocol_v1::Message message;
      message.type = zm::ipc::kTrayCommandNotifyUpdateAvailable;
      message.SetTimeouts(info.install_timeout, info.check_timeout, info.root, info.key, info.locUid, info.update);
      message.mode = zm::utils::CM_CHECK_UPDATES;
      if (pvt_sendToSelf(message)) {
        state = registry_->GetAppState(locUid);
        if (info.update == zm::utils::AUTO_UPDATE_INSTALL) {
          // Due at once: the alert or the background run follows.
          state.time_to_call = 0;
          registry_->SetState(state, locUid);
        } else if ((state.notification_flags & 1) == 0) {
          pvt_showAppBalloon(L"message", locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATES_AVAILABLE"),
                             message.ToString());
          state.notification_flags |= 1;
          registry_->SetState(state, locUid);
        }
        return;
      }
      LogInternalError(L"pvt_OnCheckUpdatesProcFinished: Unexpected fail when sending message to self, ignore");
    }
  }
  pvt_closeInstallationAlertFor(locUid);
  registry_->ResetTimeToCall(locUid);
}

void MainWndStub::pvt_OnProcFinished_Background(std::uint32_t code, const ProcTracker::ProcInfo& record) {
  const String& locUid = record.locUid;
  AppState state = registry_->GetAppState(locUid);
  const AppInfo info = registry_->GetAppInfo(locUid);
  zm::utils::TerminationCode word;
  word.SetCode(code);
  const std::uint32_t reason = word.GetReason();
  // Closed by the user, left for the game, or shut itself down when idle,
  // before the installation was done.
  const bool incomplete = state.has_updates && (reason == zm::utils::CR_USER_CLOSED ||
                                                reason == zm::utils::CR_USER_STARTED_GAME ||
                                                reason == zm::utils::CR_IDLE_SHUTDOWN);
  String text = String::Format(L"Background update finished. %s", CodeText(code));
  if (!incomplete) {
    state.incomplete_install = false;
    state.user_accepted_install = false;
    registry_->SetState(state, locUid);
  } else {
    if (info.protocol == 1) {
      zm::ipc::protocol_v1::Message message;
      message.type = zm::ipc::kTrayCommandNotifyUpdateDelayed;
      message.SetTimeouts(info.install_timeout, info.check_timeout, info.root, info.key, info.locUid, info.update);
      message.mode = zm::utils::CM_BACKGROUND;
      message.force_op_timeout = info.install_timeout;
      if (!pvt_sendToSelf(message)) {
        LogInternalError(L"pvt_OnProcFinished_Background: Unexpected fail when sending message to self, ignore");
      }
    } else {
      LogInternalError(L"Missing protocol version implementation in pvt_OnProcFinished_Background");
    }
    state = registry_->GetAppState(locUid);
    text = String::Format(L"Background update finished in incomplete state. %s", CodeText(code)) +
           String::Format(L" Retry in %I64d seconds", state.time_to_call);
  }
  WriteLog(LOG_INFO, text);
}

void MainWndStub::pvt_OnProcFinished_Default(std::uint32_t code, const ProcTracker::ProcInfo&) {
  WriteLog(LOG_INFO, String::Format(L"Default update finished. %s", CodeText(code)));
}
