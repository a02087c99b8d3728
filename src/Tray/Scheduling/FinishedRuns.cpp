/*
 * Turns the end of a watched launcher run into changes of the game's state. OnFinished runs the
 * callbacks waiting for the process, lowers the count of tracked operations and then picks a judge
 * by the run's mode switch. The judges read the exit word and either store state directly or send
 * the host a request through handleOwn_. State is handled as copies: each is fetched from the
 * registry, changed and stored back, so it has to be fetched again after anything that may have
 * changed it in between.
 */
#include "Tray/Scheduling/FinishedRuns.h"

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Time/Clock.h"
#include "Base/Errors/CheckUpdatesExitStatus.h"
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

FinishedRuns::FinishedRuns(AppRegistry& registry, HostScheduler& scheduler, GameBalloons& balloons,
                           OwnRequest handleOwn)
    : registry_(registry), scheduler_(scheduler), balloons_(balloons), handleOwn_(std::move(handleOwn)) {
  // Binds a member function to this object. The stored functions keep the this pointer, so the
  // object has to stay at its address for as long as they are used.
  auto judge = [this](void (FinishedRuns::*handler)(std::uint32_t, const ProcTracker::ProcInfo&)) {
    return [this, handler](std::uint32_t code, const ProcTracker::ProcInfo& record) { (this->*handler)(code, record); };
  };
  judges_[zm::utils::GetCallerModeSwitch(zm::utils::CM_CHECK_UPDATES)] =
      judge(&FinishedRuns::pvt_onCheckUpdatesFinished);
  judges_[zm::utils::GetCallerModeSwitch(zm::utils::CM_BACKGROUND)] = judge(&FinishedRuns::pvt_onBackgroundFinished);
  judges_[zm::utils::GetCallerModeSwitch(zm::utils::CM_UNSPECIFIED)] = judge(&FinishedRuns::pvt_onDefaultFinished);
}

void FinishedRuns::OnFinished(std::uint32_t code, const ProcTracker::ProcInfo& record) {
  if (!registry_.IsRegistered(record.locUid)) return;
  const auto waiting = callbacks_.find(record.pid);
  if (waiting != callbacks_.end()) {
    // Taken out of the map before any of them runs, so a callback may register another one for the
    // same pid or clear the map without disturbing this loop.
    const std::vector<Callback> callbacks = std::move(waiting->second);
    callbacks_.erase(waiting);
    for (const Callback& callback : callbacks) {
      if (callback) callback(code, record);
    }
  }
  // Fetched after the callbacks, so that changes they made to the state are not overwritten below.
  AppState state = registry_.GetAppState(record.locUid);
  // Keeps the count from dropping below 0: 1 becomes 0, while 0 is logged and left alone.
  if (state.tracked_op < 1) {
    LogInternalError(String::Format(L"Proc finished but tracked op count is 0: %s", record.ToString()));
  } else {
    --state.tracked_op;
  }
  // Stored before the judge runs, because the judges fetch the state themselves and would
  // otherwise write back the old count.
  registry_.SetState(state, record.locUid);
  const auto judge = judges_.find(record.mode);
  if (judge != judges_.end() && judge->second) {
    judge->second(code, record);
  } else {
    WriteLog(LOG_INFO, String::Format(L"Proc finished (code=%u): %s", code, record.ToString()));
  }
}

void FinishedRuns::pvt_onCheckUpdatesFinished(std::uint32_t code, const ProcTracker::ProcInfo& record) {
  WriteLog(LOG_INFO, String::Format(L"Check updates operation finished. %s", FormatCheckUpdatesExitStatus(code)));
  const String& locUid = record.locUid;
  AppState state = registry_.GetAppState(locUid);
  // The check time is recorded for every exit code, a failed check included.
  state.last_check_time = zm::platform::GetClock().Now();
  registry_.SetState(state, locUid);

  // Only an update that was found, for a protocol 1 game, and whose request was handled returns
  // early. Each other outcome falls through to ResetApp at the end.
  if (CheckUpdatesResult(code) == zm::utils::kCheckResultUpdatesExist) {
    const AppInfo info = registry_.GetAppInfo(locUid);
    if (info.protocol != 1) {
      LogInternalError(String::Format(
          L"pvt_OnCheckUpdatesProcFinished: AppInfo has unsupported protocol. Details: %s", info.ToString()));
    } else {
      zm::ipc::protocol_v1::Message message;
      message.type = zm::ipc::kTrayCommandNotifyUpdateAvailable;
      message.SetTimeouts(info.install_timeout, info.check_timeout, info.root, info.key, info.locUid, info.update);
      message.mode = zm::utils::CM_CHECK_UPDATES;
      if (handleOwn_(message)) {
        // The handler may have changed the stored state, so the copy from before the call is out
        // of date.
        state = registry_.GetAppState(locUid);
        if (info.update == zm::utils::AUTO_UPDATE_INSTALL) {
          // Due at once: the alert or the background run follows.
          state.time_to_call = 0;
          registry_.SetState(state, locUid);
        } else if ((state.notification_flags & 1) == 0) {
          balloons_.ShowAppBalloon(L"message", locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATES_AVAILABLE"),
                                   message.ToString());
          state.notification_flags |= 1;
          registry_.SetState(state, locUid);
        }
        return;
      }
      LogInternalError(L"pvt_OnCheckUpdatesProcFinished: Unexpected fail when sending message to self, ignore");
    }
  }
  scheduler_.ResetApp(locUid);
}

void FinishedRuns::pvt_onBackgroundFinished(std::uint32_t code, const ProcTracker::ProcInfo& record) {
  const String& locUid = record.locUid;
  AppState state = registry_.GetAppState(locUid);
  const AppInfo info = registry_.GetAppInfo(locUid);
  zm::utils::TerminationCode word;
  word.SetCode(code);
  const std::uint32_t reason = word.GetReason();
  // Closed by the user, left for the game, or shut itself down when idle,
  // before the installation was done.
  const bool incomplete = state.has_updates && (reason == zm::utils::CR_USER_CLOSED ||
                                                reason == zm::utils::CR_USER_STARTED_GAME ||
                                                reason == zm::utils::CR_IDLE_SHUTDOWN);
  String text = String::Format(L"Background update finished. %s", CodeText(code));
  // A finished run clears both install flags. An incomplete one leaves them as they are here and
  // passes the delay to the host's own handler.
  if (!incomplete) {
    state.incomplete_install = false;
    state.user_accepted_install = false;
    registry_.SetState(state, locUid);
  } else {
    if (info.protocol == 1) {
      zm::ipc::protocol_v1::Message message;
      message.type = zm::ipc::kTrayCommandNotifyUpdateDelayed;
      message.SetTimeouts(info.install_timeout, info.check_timeout, info.root, info.key, info.locUid, info.update);
      message.mode = zm::utils::CM_BACKGROUND;
      // The game's install timeout is sent as the forced timeout of this request.
      message.force_op_timeout = info.install_timeout;
      if (!handleOwn_(message)) {
        LogInternalError(L"pvt_OnProcFinished_Background: Unexpected fail when sending message to self, ignore");
      }
    } else {
      LogInternalError(L"Missing protocol version implementation in pvt_OnProcFinished_Background");
    }
    // Fetched again after the request, so the retry time in the log is the one the registry holds
    // now.
    state = registry_.GetAppState(locUid);
    text = String::Format(L"Background update finished in incomplete state. %s", CodeText(code)) +
           String::Format(L" Retry in %I64d seconds", state.time_to_call);
  }
  WriteLog(LOG_INFO, text);
}

// Changes no state: a run without a mode switch needs only the count that OnFinished has already
// lowered.
void FinishedRuns::pvt_onDefaultFinished(std::uint32_t code, const ProcTracker::ProcInfo&) {
  WriteLog(LOG_INFO, String::Format(L"Default update finished. %s", CodeText(code)));
}
