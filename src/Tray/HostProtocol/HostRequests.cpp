/*
 * Turns the tray commands of protocol 1 into changes of the registry, the scheduler, the tracker
 * and the balloons. The constructor binds one handler to each command. The notification handlers
 * edit a copy of the game's state and write it back before a countdown is reset, because the reset
 * reads the new flags. Sync registers a game and may adopt its launcher, and the started command
 * runs sync first. Transfer, shutdown and an upgrade of the host's own game can lead to a
 * hand-over.
 */
#include "Tray/HostProtocol/HostRequests.h"

#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Time/Clock.h"
#include "Tray/Games/KnownApps.h"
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

// The name contains the game's uid, so filters of several games can exist side by side and each is
// removed by its own name.
String MakeSkipOutOfDateStateFilterName(const String& locUid) { return L"SkipOutofDateStateMessages_" + locUid; }

// False marks a message to be dropped: "update available" and "update delayed" of this one game.
// Other commands, other games and other protocols pass.
bool SkipOutOfDateStateMessagesFilter(const String& locUid, const zm::ipc::BaseMessage& message) {
  if (message.protocol != 1) return true;
  const auto* v1 = dynamic_cast<const zm::ipc::protocol_v1::Message*>(&message);
  if (!v1 || v1->locUid != locUid) return true;
  return message.type != zm::ipc::kTrayCommandNotifyUpdateAvailable &&
         message.type != zm::ipc::kTrayCommandNotifyUpdateDelayed;
}

HostRequests::HostRequests(zm::ipc::MessageRouter& router, AppRegistry& registry, HostScheduler& scheduler,
                           GameBalloons& balloons, FinishedRuns& finishedRuns, HostHandOver& handOver,
                           String ownLocUid, Hooks hooks)
    : router_(router),
      registry_(registry),
      scheduler_(scheduler),
      balloons_(balloons),
      finishedRuns_(finishedRuns),
      handOver_(handOver),
      ownLocUid_(std::move(ownLocUid)),
      hooks_(std::move(hooks)) {
  using namespace zm::ipc;
  auto add = [this](const wchar_t* type, bool (HostRequests::*handler)(const Message&)) {
    // The stored function keeps a pointer to this object, which therefore has to live as long as
    // the router may call it.
    router_.SetHandler(1u, String(type), [this, handler](const Message& message) { return (this->*handler)(message); });
  };
  add(kTrayCommandSync, &HostRequests::pvt_onSync);
  add(kTrayCommandTransfer, &HostRequests::pvt_onTransfer);
  add(kTrayCommandShutdown, &HostRequests::pvt_onShutdown);
  add(kTrayCommandNotifyStarted, &HostRequests::pvt_onNotifyStarted);
  add(kTrayCommandNotifyUpdateAvailable, &HostRequests::pvt_onNotifyUpdateAvailable);
  add(kTrayCommandNotifyUpdateSucceed, &HostRequests::pvt_onNotifyUpdateSucceed);
  add(kTrayCommandNotifyUpdateDelayed, &HostRequests::pvt_onNotifyUpdateDelayed);
}

// Callers answer true for an unregistered game, as there is nothing to do; false is kept for
// refused content.
bool HostRequests::pvt_isAboutRegisteredApp(const Message& message) const {
  if (!registry_.IsRegistered(message.locUid)) {
    LogNotRegistered(message);
    return false;
  }
  LogProcessing(message);
  return true;
}

bool HostRequests::pvt_onSync(const Message& message) {
  // 0 counts as disabled; anything beyond check is no setting.
  const auto update = static_cast<std::uint32_t>(message.update == 0 ? 1 : message.update);
  // The cast also catches negative values: -1 becomes 4294967295 and is refused here.
  if (update >= zm::utils::AUTO_UPDATE_INVALID) {
    WriteLog(LOG_INFO, String::Format(L"Unexpected update type value received in %s message: %s", message.type,
                                      message.ToString()));
    return false;
  }
  LogProcessing(message);
  const AppInfo info = message.ToAppInfo();

  // A game with updates disabled is not registered. The message can still close a host without
  // games, or start a hand-over when the host's own game was upgraded.
  if (update == zm::utils::AUTO_UPDATE_DISABLED) {
    if (scheduler_.CloseIfNoApps(info.locUid)) return true;
    if (info.locUid == ownLocUid_ && message.upgraded) {
      WriteLog(LOG_INFO, L"Host's executable has been upgraded while host is in detached state");
      handOver_.Start(String());
    }
    return true;
  }

  // From here the host will run the game's launcher from root and adopt pid.
  String reason;
  bool usable = false;
  {
    // The known-games lock ends with this block, before the scheduler and the tracker are called.
    auto apps = KnownApps::Instance();
    usable = zm::ipc::CheckMessageForUse(message, *apps, &reason);
  }
  if (!usable) {
    LogRefused(message, reason);
    return false;
  }
  // A newer registration is not overwritten by an older protocol. The answer is still true, since
  // the message itself is in order.
  if (registry_.IsRegistered(info.locUid) && registry_.GetAppInfo(info.locUid).protocol > info.protocol) {
    WriteLog(LOG_WARNING, L"Incoming sync request has older protocol than currently registered, skip...");
    return true;
  }
  // A launcher that runs takes over from the tray's question.
  InstallAlert* alert = scheduler_.OpenInstallAlert();
  // With a pid the open alert is reset even if it belongs to another game; without one, only this
  // game's alert is.
  if (alert && (alert->GetLocUid() == info.locUid || message.pid != 0)) {
    scheduler_.ResetApp(alert->GetLocUid());
  }
  registry_.Register(info);
  // Without a pid there is no launcher to adopt, and the registration alone was wanted.
  if (message.pid == 0) return true;
  scheduler_.MarkAppFixed(info.locUid);
  // A mode outside the known range leaves the game registered but its launcher untracked.
  if (message.mode == zm::utils::CM_UNKNOWN || message.mode > zm::utils::CM_OPEN_PORTS) return true;
  ProcTracker* tracker = hooks_.tracker();
  // Keeps a repeated sync for the same pid from raising tracked_op twice.
  if (tracker && !tracker->IsTracked(message.pid)) {
    AppState state = registry_.GetAppState(info.locUid);
    ProcTracker::ProcInfo record;
    record.locUid = message.locUid;
    record.pid = message.pid;
    record.mode = zm::utils::GetCallerModeSwitch(message.mode);
    // Counted only when tracking really began: a tracked_op above 0 holds back all games, and
    // without a tracked run no end would be reported to lower it.
    if (tracker->StartTracking(record)) {
      ++state.tracked_op;
      registry_.SetState(state, info.locUid);
    }
  }
  return true;
}

bool HostRequests::pvt_onNotifyStarted(const Message& message) {
  if (!pvt_onSync(message)) return false;
  // Sync also answers true when it did not register the game, for example with updates disabled.
  if (!registry_.IsRegistered(message.locUid)) return true;
  if (message.mode != zm::utils::CM_UNSPECIFIED && message.mode != zm::utils::CM_BACKGROUND) return true;
  // A launcher started in one of these two modes puts all games back to their period, not just its
  // own, and closes their alerts.
  for (const String& locUid : registry_.GetOrderedLocUids()) {
    scheduler_.CloseInstallationAlertFor(locUid);
    registry_.ResetTimeToCall(locUid);
  }
  if (message.mode == zm::utils::CM_BACKGROUND) {
    // Read after the loop, because ResetTimeToCall may have stored a new countdown that an older
    // copy would overwrite.
    AppState state = registry_.GetAppState(message.locUid);
    if (state.has_updates) {
      balloons_.ShowAppBalloon(L"message", message.locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATE_STARTED"),
                               message.ToString());
      state.notification_flags |= 2;
      registry_.SetState(state, message.locUid);
    }
  }
  return true;
}

bool HostRequests::pvt_onNotifyUpdateAvailable(const Message& message) {
  if (!pvt_isAboutRegisteredApp(message)) return true;
  AppState state = registry_.GetAppState(message.locUid);
  // A repeated notice changes nothing, so it does not restart the countdown or move the check
  // time.
  if (state.has_updates) return true;
  state.has_updates = true;
  state.last_check_time = zm::platform::GetClock().Now();
  registry_.SetState(state, message.locUid);
  scheduler_.CloseInstallationAlertFor(message.locUid);
  // Needs the stored has_updates flag to choose the period: with check 3600, install 600 and the
  // install setting, the countdown becomes 600.
  registry_.ResetTimeToCall(message.locUid);
  return true;
}

bool HostRequests::pvt_onNotifyUpdateSucceed(const Message& message) {
  if (!pvt_isAboutRegisteredApp(message)) return true;
  // While the launcher that installed runs, its older state messages are stale.
  ProcTracker* tracker = hooks_.tracker();
  // The filter is set only for a tracked launcher, because its reported end is what removes the
  // filter again.
  if (tracker && tracker->IsTracked(message.pid)) {
    const String name = MakeSkipOutOfDateStateFilterName(message.locUid);
    router_.SetFilter(name, [locUid = message.locUid](const zm::ipc::BaseMessage& m) {
      return SkipOutOfDateStateMessagesFilter(locUid, m);
    });
    finishedRuns_.WhenEnds(message.pid,
                           [this, name](std::uint32_t, const ProcTracker::ProcInfo&) { router_.RemoveFilter(name); });
  }
  AppState state = registry_.GetAppState(message.locUid);
  // Without waiting updates there is no state to clear; the filter set above stays in force.
  if (!state.has_updates) return true;
  state.notification_flags = 0;
  state.last_check_time = zm::platform::GetClock().Now();
  state.has_updates = false;
  state.incomplete_install = false;
  state.user_accepted_install = false;
  if (message.mode == zm::utils::CM_BACKGROUND) {
    balloons_.ShowAppBalloon(L"message", message.locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATE_COMPLETE"),
                             message.ToString());
    // The flags were cleared above, so after a background installation only this bit is set.
    state.notification_flags |= 4;
  }
  registry_.SetState(state, message.locUid);
  scheduler_.CloseInstallationAlertFor(message.locUid);
  // With incomplete_install already stored as false, the old delay no longer counts and the game
  // gets its plain check period.
  registry_.ResetTimeToCall(message.locUid);
  return true;
}

bool HostRequests::pvt_onNotifyUpdateDelayed(const Message& message) {
  if (!pvt_isAboutRegisteredApp(message)) return true;
  // The delay becomes the game's countdown.
  String reason;
  if (!zm::ipc::CheckTimeouts(message, &reason)) {
    LogRefused(message, reason);
    return false;
  }
  AppState state = registry_.GetAppState(message.locUid);
  if (!state.has_updates) return true;
  // Set directly, without ResetTimeToCall, which would lift a delay of 60 seconds to a period of
  // 600.
  state.time_to_call = message.force_op_timeout;
  // From now on this game goes before those without an incomplete installation.
  state.incomplete_install = true;
  state.user_accepted_install = false;
  registry_.SetState(state, message.locUid);
  return true;
}

bool HostRequests::pvt_onTransfer(const Message& message) {
  LogProcessing(message);
  // Only queues the replay, so this handler returns before any game is moved. The requester need
  // not be registered; ReplayDue tests that.
  handOver_.Start(message.locUid);
  return true;
}

bool HostRequests::pvt_onShutdown(const Message& message) {
  LogProcessing(message);
  if (!registry_.IsRegistered(message.locUid)) return true;
  scheduler_.CloseInstallationAlertFor(message.locUid);
  scheduler_.RemoveBrokenAppDialog(message.locUid);
  registry_.Cancel(message.locUid);
  if (ProcTracker* tracker = hooks_.tracker()) tracker->StopTrackingApp(message.locUid);
  // Looked at after Cancel, so the last game's shutdown closes the host. If other games remain but
  // the host's own is gone, the role passes on with no requester.
  if (registry_.IsEmpty()) {
    WriteLog(LOG_INFO, L"No registered apps left, closing.");
    hooks_.close();
  } else if (message.locUid == ownLocUid_) {
    handOver_.Start(String());
  }
  return true;
}
