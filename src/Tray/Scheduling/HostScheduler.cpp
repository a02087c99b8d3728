/*
 * Drives one host tick in two steps, UpdateStates and then RunNextDue, and also starts a launcher
 * when the user asks for it. A due game gets a check run, a background run or an installation
 * alert, whose outcome a later UpdateStates picks up. Per-game state lives in the registry:
 * methods copy it with GetAppState, change the copy and store it with SetState, so a copy kept
 * across another method's store would undo that store. tracked_op rises for a shown alert or a
 * tracked launcher and falls when the alert gets its outcome or is closed for its game.
 */
#include "Tray/Scheduling/HostScheduler.h"

#include <unistd.h>

#include "Base/Errors/ErrorText.h"
#include "Base/Files/FileInfo.h"
#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Processes/LauncherStart.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// Turns the Win32 code of a failed start into the HRESULT form that FormatErrorCode is given; code
// 2, file not found, becomes 0x80070002.
zm::win32::HRESULT HResultOf(const zm::platform::SystemError& error) {
  return zm::win32::HResultFromWin32(error.code);
}

}  // namespace

HostScheduler::HostScheduler(AppRegistry& registry, std::shared_ptr<TrayDialogs> dialogs, AppRegistry::TickSource ticks,
                             AppRegistry::RunningAppsQuery runningApps, GameBalloons& balloons, Hooks hooks)
    : registry_(registry),
      dialogs_(std::move(dialogs)),
      ticks_(std::move(ticks)),
      runningApps_(std::move(runningApps)),
      balloons_(balloons),
      hooks_(std::move(hooks)) {}

HostScheduler::~HostScheduler() {
  brokenAppDialogs_.clear();
  installAlert_.reset();
}

// The alert comes first and the dropping of broken games last. An accepted alert whose launcher is
// missing opens a broken-game window in the first step, and that window keeps the game registered
// in the last one.
void HostScheduler::UpdateStates() {
  pvt_touchInstallationAlert();
  registry_.OnTimer();
  pvt_cancelBrokenApps();
}

// Handles one game per call. Without known updates it runs a check; with updates the user's
// acceptance decides between the background run and the question.
void HostScheduler::RunNextDue() {
  const String locUid = registry_.GetNextDueApp();
  if (locUid.empty()) return;
  const AppState state = registry_.GetAppState(locUid);
  if (!state.has_updates) {
    WriteLog(LOG_INFO, String::Format(L"Starting check updates operation for locUid=%s", locUid));
    pvt_startOperationProcess(locUid, zm::utils::GetCallerModeSwitch(zm::utils::CM_CHECK_UPDATES), false);
  } else if (state.user_accepted_install) {
    WriteLog(LOG_INFO, String::Format(L"Starting background update for locUid=%s", locUid));
    // Passing true restarts the countdown of every game, while the check run above restarts only
    // its own.
    pvt_startOperationProcess(locUid, zm::utils::GetCallerModeSwitch(zm::utils::CM_BACKGROUND), true);
  } else {
    WriteLog(LOG_INFO, String::Format(L"Starting installation request for locUid=%s", locUid));
    pvt_requestInstallation(locUid);
  }
}

String HostScheduler::pvt_launcherPath(const AppInfo& info) const {
  String launcher;
  {
    auto apps = KnownApps::Instance();
    launcher = apps->GetLauncherFile(info.key);
  }
  return info.root + L"/" + String(zm::platform::NativeFileName(launcher.ToUtf8()).c_str());
}

bool HostScheduler::pvt_trackStartedProcess(const AppInfo& info, const String& modeSwitch, std::uint32_t pid,
                                            int pidfd) {
  ProcTracker* tracker = hooks_.tracker();
  if (!tracker || tracker->IsTracked(pid)) {
    // The tracker does not get this launcher, so its descriptor is closed here and the child is
    // handed over for reaping; an unreaped child would stay a zombie. A negative pidfd means there
    // is no descriptor.
    if (pidfd >= 0) ::close(pidfd);
    ReapInBackground(static_cast<pid_t>(pid));
    return false;
  }
  ProcTracker::ProcInfo record;
  record.pid = pid;
  record.locUid = info.locUid;
  record.mode = modeSwitch;
  record.handle = pidfd;
  if (!tracker->StartTracking(record)) return false;
  AppState state = registry_.GetAppState(info.locUid);
  // Counted only once tracking has begun, so a refused launcher leaves tracked_op unchanged.
  ++state.tracked_op;
  registry_.SetState(state, info.locUid);
  return true;
}

bool HostScheduler::pvt_startOperationProcess(const String& locUid, const String& modeSwitch, bool resetAllApps) {
  CloseInstallationAlertFor(locUid);
  // The countdown restarts before the launcher is tested or started, so a failure below waits for
  // a new period instead of coming due again at once.
  registry_.ResetTimeToCall(locUid);
  // A missing launcher is marked broken by this test, and a later pvt_cancelBrokenApps then drops
  // the game unless a window about it is open.
  if (!pvt_testLauncherExist(locUid)) return false;
  const AppInfo info = registry_.GetAppInfo(locUid);
  String path = pvt_launcherPath(info);
  path.TrimLeft(L"\\?");
  std::vector<std::string> arguments;
  String argumentsText = modeSwitch;
  // The vector is what the process receives, the text is only for the log. Without a mode switch
  // the protocol is left out as well, so the launcher gets no arguments.
  if (!modeSwitch.empty()) {
    argumentsText += String::Format(L" -protocol %d", info.protocol);
    arguments = {modeSwitch.ToUtf8(), "-protocol", std::to_string(info.protocol)};
  }
  WriteLog(LOG_INFO, String::Format(L"Start proc: %s %s", path, argumentsText));
  pid_t pid = 0;
  int pidfd = -1;
  zm::platform::SystemError error;
  if (!StartLauncherProcess(path.ToUtf8(), arguments, std::string(), pid, pidfd, error)) {
    WriteLog(LOG_WARNING, zm::utils::FormatErrorCode(L"Failed to start process", HResultOf(error)));
    return false;
  }
  // The result is ignored on purpose of the return value: true means that the launcher was
  // started, tracked or not.
  pvt_trackStartedProcess(info, modeSwitch, static_cast<std::uint32_t>(pid), pidfd);
  if (resetAllApps) {
    for (const String& other : registry_.GetOrderedLocUids()) {
      CloseInstallationAlertFor(other);
      registry_.ResetTimeToCall(other);
    }
  }
  return true;
}

void HostScheduler::pvt_requestInstallation(const String& locUid) {
  // One alert serves all games, so a second due game is turned away while it is open.
  if (installAlert_) {
    LogInternalError(L"Installation alert requested when one still exist");
    return;
  }
  installAlert_ = dialogs_->CreateInstallAlert(registry_, hooks_.icons(), locUid, ticks_);
  if (!installAlert_) return;
  installAlert_->Show();
  // This count is taken back exactly once, by pvt_touchInstallationAlert on an outcome or by
  // CloseInstallationAlertFor.
  AppState state = registry_.GetAppState(locUid);
  ++state.tracked_op;
  registry_.SetState(state, locUid);
}

void HostScheduler::pvt_touchInstallationAlert() {
  if (!installAlert_) return;
  installAlert_->Tick();
  std::int32_t delay = 0;
  const int result = installAlert_->GetResult(delay);
  if (result == InstallAlert::kOpen) return;
  const String locUid = installAlert_->GetLocUid();
  // The alert goes before its outcome is handled. Were it still set, a handler reaching
  // CloseInstallationAlertFor for this game would lower tracked_op a second time.
  installAlert_.reset();
  AppState state = registry_.GetAppState(locUid);
  // Lowers only the local copy; each branch below has to store it.
  --state.tracked_op;

  if (result == InstallAlert::kClosed) {
    registry_.SetState(state, locUid);
    registry_.ResetTimeToCall(locUid);
    return;
  }
  if (result == InstallAlert::kAccepted || result == InstallAlert::kTimedOut) {
    if (result == InstallAlert::kAccepted) {
      WriteLog(LOG_INFO, L"Installation accepted by user");
      // Stored before the test, because pvt_testLauncherExist sets broken on a fresh copy; storing
      // this older copy afterwards would wipe that flag.
      registry_.SetState(state, locUid);
      if (!pvt_testLauncherExist(locUid)) {
        ShowBrokenAppDialog(locUid);
        return;
      }
    } else {
      WriteLog(LOG_INFO, L"Installation accepted due to alert timeout");
      registry_.SetState(state, locUid);
    }
    bool found = false;
    const zm::win32::HRESULT query = runningApps_(found);
    // A failed query counts as busy, just like a running game: a failing HRESULT such as
    // 0x80004005 is negative. The user then gets a balloon and the acceptance is not recorded.
    if (found || query < 0) {
      WriteLog(LOG_INFO, L"System is not IDLE, skip operation");
      balloons_.ShowAppBalloon(L"idle check", locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATES_DELAYED"),
                               String());
      return;
    }
    // Still due: the next tick starts the background run.
    state = registry_.GetAppState(locUid);
    // This flag sends RunNextDue into its background branch instead of asking again.
    state.user_accepted_install = true;
    registry_.SetState(state, locUid);
    return;
  }

  // Postponed, and any outcome nobody knows.
  registry_.SetState(state, locUid);
  const AppInfo info = registry_.GetAppInfo(locUid);
  // The delay goes through the host's own message handler, in the form of a notification about a
  // delayed update. A postponement of one hour arrives there as force_op_timeout 3600.
  if (info.protocol == 1) {
    zm::ipc::protocol_v1::Message message;
    message.type = zm::ipc::kTrayCommandNotifyUpdateDelayed;
    message.SetTimeouts(info.install_timeout, info.check_timeout, info.root, info.key, info.locUid, info.update);
    message.force_op_timeout = delay;
    if (!hooks_.handleOwn(message)) {
      LogInternalError(L"pvt_touchInstallationAlert: Unexpected fail when sending message to self, ignore");
    }
  } else {
    LogInternalError(L"Missing protocol version implementation in pvt_touchInstallationAlert");
  }
  // Read back from the registry after the handler ran, so the log shows the countdown in force and
  // not merely the delay asked for.
  WriteLog(LOG_INFO, String::Format(L"Installation delayed on %I64d sec", registry_.GetAppState(locUid).time_to_call));
}

void HostScheduler::RunUserLauncher(const String& locUid) {
  WriteLog(LOG_INFO, String::Format(L"User requested to start launcher for locUid=%s", locUid));
  if (!registry_.IsRegistered(locUid)) {
    LogInternalError(String::Format(L"pvt_runUserLauncher called for missing locUid=%s", locUid));
    return;
  }
  CloseInstallationAlertFor(locUid);
  registry_.ResetTimeToCall(locUid);
  // A game already marked broken gets the window without another look at the disk; MarkAppFixed is
  // what clears the flag.
  if (registry_.GetAppState(locUid).broken || !pvt_testLauncherExist(locUid)) {
    ShowBrokenAppDialog(locUid);
    return;
  }
  const AppInfo info = registry_.GetAppInfo(locUid);
  String path = pvt_launcherPath(info);
  path.TrimLeft(L"\\?");
  WriteLog(LOG_INFO, String::Format(L"Start proc: %s", path));
  pid_t pid = 0;
  int pidfd = -1;
  zm::platform::SystemError error;
  // Unlike the scheduled runs, this one passes no arguments and hands over the game's root as the
  // third parameter.
  if (!StartLauncherProcess(path.ToUtf8(), {}, info.root.ToUtf8(), pid, pidfd, error)) {
    WriteLog(LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to start process.", HResultOf(error)));
    return;
  }
  // Asked only after the start. Once the host's window is gone, tracker and registry are left
  // alone, so the descriptor and the child must be released here.
  if (hooks_.gone()) {
    if (pidfd >= 0) ::close(pidfd);
    ReapInBackground(pid);
    return;
  }
  pvt_trackStartedProcess(info, zm::utils::GetCallerModeSwitch(zm::utils::CM_UNSPECIFIED),
                          static_cast<std::uint32_t>(pid), pidfd);
  for (const String& other : registry_.GetOrderedLocUids()) ResetApp(other);
}

// More than a query: a registered game whose launcher is missing is marked broken in the registry.
// Success does not clear an older mark.
bool HostScheduler::pvt_testLauncherExist(const String& locUid) {
  if (!registry_.IsRegistered(locUid)) {
    LogInternalError(String::Format(L"pvt_testLauncherExist has been called for non registered locUid %s", locUid));
    return false;
  }
  String path = pvt_launcherPath(registry_.GetAppInfo(locUid));
  if (zm::utils::SysPathExists(path.c_str())) return true;
  // Only the logged text loses its four-character prefix, after the test used the full path:
  // \\?\D:\Game/run.exe is reported as D:\Game/run.exe.
  if (path.compare(0, 4, L"\\\\?\\") == 0) path.erase(0, 4);
  WriteLog(LOG_WARNING, String::Format(L"Mark app broken: locUid=%s. Registered game's launcher not found at path '%s'",
                                       locUid, path));
  AppState state = registry_.GetAppState(locUid);
  state.broken = true;
  registry_.SetState(state, locUid);
  return false;
}

void HostScheduler::pvt_cancelBrokenApps() {
  if (hooks_.menuOpen()) return;
  // Collected first and dropped afterwards, because CloseIfNoApps cancels registrations and must
  // not do so while the list is being walked. Games with an open window are passed over until it
  // is gone.
  std::vector<String> broken;
  for (const String& locUid : registry_.GetOrderedLocUids()) {
    if (registry_.GetAppState(locUid).broken && brokenAppDialogs_.count(locUid) == 0) broken.push_back(locUid);
  }
  if (broken.empty()) return;
  WriteLog(LOG_INFO, L"Canceling registration of broken apps...");
  for (const String& locUid : broken) CloseIfNoApps(locUid);
}

// Keeps one window per game and brings an existing one to the front. The close callback captures
// this and removes the map entry, so the scheduler has to outlive its windows' callbacks.
void HostScheduler::ShowBrokenAppDialog(const String& locUid) {
  const auto open = brokenAppDialogs_.find(locUid);
  if (open != brokenAppDialogs_.end()) {
    if (open->second) open->second->BringToFront();
    return;
  }
  std::shared_ptr<TrayDialogWindow> dialog = dialogs_->CreateBrokenAppDialog(
      registry_, hooks_.icons(), locUid, [this, locUid] { OnBrokenAppDialogClosed(locUid); });
  // Nothing is stored when no window could be made, so a broken game does not count as having one
  // and pvt_cancelBrokenApps may drop it.
  if (!dialog) return;
  brokenAppDialogs_[locUid] = std::move(dialog);
  WriteLog(LOG_INFO, String::Format(L"Displaying broken app dialog for locUid=%s", locUid));
}

void HostScheduler::RemoveBrokenAppDialog(const String& locUid) {
  const auto open = brokenAppDialogs_.find(locUid);
  if (open == brokenAppDialogs_.end()) return;
  // The local pointer keeps the window alive after its entry is erased. Erasing before Close means
  // a close callback finds no entry and changes nothing.
  const std::shared_ptr<TrayDialogWindow> dialog = open->second;
  brokenAppDialogs_.erase(open);
  if (dialog) dialog->Close();
}

void HostScheduler::MarkAppFixed(const String& locUid) {
  RemoveBrokenAppDialog(locUid);
  // The window is removed even for a game that is no longer registered; only the flag needs a
  // registration.
  if (!registry_.IsRegistered(locUid)) return;
  AppState state = registry_.GetAppState(locUid);
  const bool wasBroken = state.broken;
  state.broken = false;
  registry_.SetState(state, locUid);
  if (wasBroken) WriteLog(LOG_INFO, String::Format(L"App marked as fixed; locUid=%s", locUid));
}

// Ends the alert without an outcome and takes back its count. An alert about another game stays
// open, and the countdown is not touched.
void HostScheduler::CloseInstallationAlertFor(const String& locUid) {
  if (!installAlert_ || installAlert_->GetLocUid() != locUid) return;
  AppState state = registry_.GetAppState(locUid);
  --state.tracked_op;
  registry_.SetState(state, locUid);
  installAlert_.reset();
}

void HostScheduler::ResetApp(const String& locUid) {
  CloseInstallationAlertFor(locUid);
  registry_.ResetTimeToCall(locUid);
}

// The alert is closed before Cancel because closing it still writes the game's state, which needs
// the registration.
bool HostScheduler::CloseIfNoApps(const String& locUid) {
  CloseInstallationAlertFor(locUid);
  RemoveBrokenAppDialog(locUid);
  registry_.Cancel(locUid);
  if (ProcTracker* tracker = hooks_.tracker()) tracker->StopTrackingApp(locUid);
  if (!registry_.IsEmpty()) return false;
  WriteLog(LOG_INFO, L"No registered apps left, closing.");
  hooks_.close();
  return true;
}

void HostScheduler::DropWindows() {
  // Released, not closed: a closed window would report back into the map.
  std::map<String, std::shared_ptr<TrayDialogWindow>> broken;
  // Swapped out first, so the member map is already empty while the windows are destroyed and a
  // late erase from a callback cannot disturb the clearing.
  broken.swap(brokenAppDialogs_);
  broken.clear();
  installAlert_.reset();
}
