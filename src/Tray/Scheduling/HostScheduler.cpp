// The host's once-a-second work: the waiting balloon, the open installation
// alert, the registry's countdown, broken games, and the start of the next
// due game's launcher in check-only or background mode, or the question to
// the user first. Also the user's own start of a game's launcher.

#include <unistd.h>

#include "Base/Errors/ErrorText.h"
#include "Base/Files/FileInfo.h"
#include "Base/Errors/TerminationCode.h"
#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Platform/Messages/MessageIds.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Errors/WindowsErrors.h"
#include "Tray/Messaging/InstanceMessaging.h"
#include "Tray/Games/KnownApps.h"
#include "Tray/Processes/LauncherStart.h"
#include "Tray/HostWindow/MainWndStub.h"
#include "Tray/Diagnostics/TrayLog.h"
#include "Tray/Settings/TrayTexts.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

zm::win32::HRESULT HResultOf(const zm::platform::SystemError& error) {
  return zm::win32::HResultFromWin32(error.code);
}

}  // namespace

void MainWndStub::OnTimer(std::uintptr_t id) {
  if (id != kSchedulerTimer) return;
  if (pendingBalloon_ && ShowBalloon(*pendingBalloon_)) pendingBalloon_.reset();
  pvt_touchInstallationAlert();
  registry_->OnTimer();
  pvt_cancelBrokenApps();
  if (aboutDialog_) aboutDialog_->Refresh();
  pvt_refreshMenu();

  const String locUid = registry_->GetNextDueApp();
  if (locUid.empty()) return;
  const AppState state = registry_->GetAppState(locUid);
  if (!state.has_updates) {
    WriteLog(LOG_INFO, String::Format(L"Starting check updates operation for locUid=%s", locUid));
    pvt_startOperationProcess(locUid, zm::utils::GetCallerModeSwitch(zm::utils::CM_CHECK_UPDATES), false);
  } else if (state.user_accepted_install) {
    WriteLog(LOG_INFO, String::Format(L"Starting background update for locUid=%s", locUid));
    pvt_startOperationProcess(locUid, zm::utils::GetCallerModeSwitch(zm::utils::CM_BACKGROUND), true);
  } else {
    WriteLog(LOG_INFO, String::Format(L"Starting installation request for locUid=%s", locUid));
    pvt_requestInstallation(locUid);
  }
}

String MainWndStub::pvt_launcherPath(const AppInfo& info) const {
  String launcher;
  {
    auto apps = KnownApps::Instance();
    launcher = apps->GetLauncherFile(info.key);
  }
  return info.root + L"/" + String(zm::platform::NativeFileName(launcher.ToUtf8()).c_str());
}

bool MainWndStub::pvt_trackStartedProcess(const AppInfo& info, const String& modeSwitch, std::uint32_t pid,
                                          int pidfd) {
  if (!tracker_ || tracker_->IsTracked(pid)) {
    if (pidfd >= 0) ::close(pidfd);
    ReapInBackground(static_cast<pid_t>(pid));
    return false;
  }
  ProcTracker::ProcInfo record;
  record.pid = pid;
  record.locUid = info.locUid;
  record.mode = modeSwitch;
  record.handle = pidfd;
  if (!tracker_->StartTracking(record)) return false;
  AppState state = registry_->GetAppState(info.locUid);
  ++state.tracked_op;
  registry_->SetState(state, info.locUid);
  return true;
}

bool MainWndStub::pvt_startOperationProcess(const String& locUid, const String& modeSwitch, bool resetAllApps) {
  pvt_closeInstallationAlertFor(locUid);
  registry_->ResetTimeToCall(locUid);
  if (!pvt_testLauncherExist(locUid)) return false;
  const AppInfo info = registry_->GetAppInfo(locUid);
  String path = pvt_launcherPath(info);
  path.TrimLeft(L"\\?");
  std::vector<std::string> arguments;
  String argumentsText = modeSwitch;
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
  pvt_trackStartedProcess(info, modeSwitch, static_cast<std::uint32_t>(pid), pidfd);
  if (resetAllApps) {
    for (const String& other : registry_->GetOrderedLocUids()) {
      pvt_closeInstallationAlertFor(other);
      registry_->ResetTimeToCall(other);
    }
  }
  return true;
}

void MainWndStub::pvt_requestInstallation(const String& locUid) {
  if (installAlert_) {
    LogInternalError(L"Installation alert requested when one still exist");
    return;
  }
  installAlert_ = services_.dialogs->CreateInstallAlert(*registry_, iconCache_.get(), locUid, services_.ticks);
  if (!installAlert_) return;
  installAlert_->Show();
  AppState state = registry_->GetAppState(locUid);
  ++state.tracked_op;
  registry_->SetState(state, locUid);
}

void MainWndStub::pvt_touchInstallationAlert() {
  if (!installAlert_) return;
  installAlert_->Tick();
  std::int32_t delay = 0;
  const int result = installAlert_->GetResult(delay);
  if (result == InstallAlert::kOpen) return;
  const String locUid = installAlert_->GetLocUid();
  installAlert_.reset();
  AppState state = registry_->GetAppState(locUid);
  --state.tracked_op;

  if (result == InstallAlert::kClosed) {
    registry_->SetState(state, locUid);
    registry_->ResetTimeToCall(locUid);
    return;
  }
  if (result == InstallAlert::kAccepted || result == InstallAlert::kTimedOut) {
    if (result == InstallAlert::kAccepted) {
      WriteLog(LOG_INFO, L"Installation accepted by user");
      registry_->SetState(state, locUid);
      if (!pvt_testLauncherExist(locUid)) {
        ShowBrokenAppDialog(locUid);
        return;
      }
    } else {
      WriteLog(LOG_INFO, L"Installation accepted due to alert timeout");
      registry_->SetState(state, locUid);
    }
    bool found = false;
    const zm::win32::HRESULT query = services_.runningApps(found);
    if (found || query < 0) {
      WriteLog(LOG_INFO, L"System is not IDLE, skip operation");
      pvt_showAppBalloon(L"idle check", locUid, zm::utils::GetTrayText(L"BALLOON_TEXT_UPDATES_DELAYED"), String());
      return;
    }
    // Still due: the next tick starts the background run.
    state = registry_->GetAppState(locUid);
    state.user_accepted_install = true;
    registry_->SetState(state, locUid);
    return;
  }

  // Postponed, and any outcome nobody knows.
  registry_->SetState(state, locUid);
  const AppInfo info = registry_->GetAppInfo(locUid);
  if (info.protocol == 1) {
    zm::ipc::protocol_v1::Message message;
    message.type = zm::ipc::kTrayCommandNotifyUpdateDelayed;
    message.SetTimeouts(info.install_timeout, info.check_timeout, info.root, info.key, info.locUid, info.update);
    message.force_op_timeout = delay;
    if (!pvt_sendToSelf(message)) {
      LogInternalError(L"pvt_touchInstallationAlert: Unexpected fail when sending message to self, ignore");
    }
  } else {
    LogInternalError(L"Missing protocol version implementation in pvt_touchInstallationAlert");
  }
  WriteLog(LOG_INFO, String::Format(L"Installation delayed on %I64d sec", registry_->GetAppState(locUid).time_to_call));
}

void MainWndStub::pvt_runUserLauncher(const String& locUid) {
  WriteLog(LOG_INFO, String::Format(L"User requested to start launcher for locUid=%s", locUid));
  if (!registry_->IsRegistered(locUid)) {
    LogInternalError(String::Format(L"pvt_runUserLauncher called for missing locUid=%s", locUid));
    return;
  }
  pvt_closeInstallationAlertFor(locUid);
  registry_->ResetTimeToCall(locUid);
  if (registry_->GetAppState(locUid).broken || !pvt_testLauncherExist(locUid)) {
    ShowBrokenAppDialog(locUid);
    return;
  }
  const AppInfo info = registry_->GetAppInfo(locUid);
  String path = pvt_launcherPath(info);
  path.TrimLeft(L"\\?");
  WriteLog(LOG_INFO, String::Format(L"Start proc: %s", path));
  pid_t pid = 0;
  int pidfd = -1;
  zm::platform::SystemError error;
  if (!StartLauncherProcess(path.ToUtf8(), {}, info.root.ToUtf8(), pid, pidfd, error)) {
    WriteLog(LOG_ERROR, zm::utils::FormatErrorCode(L"Failed to start process.", HResultOf(error)));
    return;
  }
  if (destroyed_) {
    if (pidfd >= 0) ::close(pidfd);
    ReapInBackground(pid);
    return;
  }
  pvt_trackStartedProcess(info, zm::utils::GetCallerModeSwitch(zm::utils::CM_UNSPECIFIED),
                          static_cast<std::uint32_t>(pid), pidfd);
  for (const String& other : registry_->GetOrderedLocUids()) pvt_resetApp(other);
}

bool MainWndStub::pvt_testLauncherExist(const String& locUid) {
  if (!registry_->IsRegistered(locUid)) {
    LogInternalError(String::Format(L"pvt_testLauncherExist has been called for non registered locUid %s", locUid));
    return false;
  }
  String path = pvt_launcherPath(registry_->GetAppInfo(locUid));
  if (zm::utils::SysPathExists(path.c_str())) return true;
  if (path.compare(0, 4, L"\\\\?\\") == 0) path.erase(0, 4);
  WriteLog(LOG_WARNING, String::Format(L"Mark app broken: locUid=%s. Registered game's launcher not found at path '%s'",
                                       locUid, path));
  AppState state = registry_->GetAppState(locUid);
  state.broken = true;
  registry_->SetState(state, locUid);
  return false;
}

void MainWndStub::pvt_cancelBrokenApps() {
  if (menuOpen_) return;
  std::vector<String> broken;
  for (const String& locUid : registry_->GetOrderedLocUids()) {
    if (registry_->GetAppState(locUid).broken && brokenAppDialogs_.count(locUid) == 0) broken.push_back(locUid);
  }
  if (broken.empty()) return;
  WriteLog(LOG_INFO, L"Canceling registration of broken apps...");
  for (const String& locUid : broken) pvt_closeIfNoApps(locUid);
}

void MainWndStub::ShowBrokenAppDialog(const String& locUid) {
  const auto open = brokenAppDialogs_.find(locUid);
  if (open != brokenAppDialogs_.end()) {
    if (open->second) open->second->BringToFront();
    return;
  }
  std::shared_ptr<TrayDialogWindow> dialog = services_.dialogs->CreateBrokenAppDialog(
      *registry_, iconCache_.get(), locUid, [this, locUid] { OnBrokenAppDialogClosed(locUid); });
  if (!dialog) return;
  brokenAppDialogs_[locUid] = std::move(dialog);
  WriteLog(LOG_INFO, String::Format(L"Displaying broken app dialog for locUid=%s", locUid));
}

void MainWndStub::OnBrokenAppDialogClosed(const String& locUid) { brokenAppDialogs_.erase(locUid); }

void MainWndStub::pvt_removeBrokenAppDialog(const String& locUid) {
  const auto open = brokenAppDialogs_.find(locUid);
  if (open == brokenAppDialogs_.end()) return;
  const std::shared_ptr<TrayDialogWindow> dialog = open->second;
  brokenAppDialogs_.erase(open);
  if (dialog) dialog->Close();
}

void MainWndStub::pvt_markAppFixed(const String& locUid) {
  pvt_removeBrokenAppDialog(locUid);
  if (!registry_->IsRegistered(locUid)) return;
  AppState state = registry_->GetAppState(locUid);
  const bool wasBroken = state.broken;
  state.broken = false;
  registry_->SetState(state, locUid);
  if (wasBroken) WriteLog(LOG_INFO, String::Format(L"App marked as fixed; locUid=%s", locUid));
}

void MainWndStub::pvt_closeInstallationAlertFor(const String& locUid) {
  if (!installAlert_ || installAlert_->GetLocUid() != locUid) return;
  AppState state = registry_->GetAppState(locUid);
  --state.tracked_op;
  registry_->SetState(state, locUid);
  installAlert_.reset();
}

void MainWndStub::pvt_resetApp(const String& locUid) {
  pvt_closeInstallationAlertFor(locUid);
  registry_->ResetTimeToCall(locUid);
}

bool MainWndStub::pvt_closeIfNoApps(const String& locUid) {
  pvt_closeInstallationAlertFor(locUid);
  pvt_removeBrokenAppDialog(locUid);
  registry_->Cancel(locUid);
  if (tracker_) tracker_->StopTrackingApp(locUid);
  if (!registry_->IsEmpty()) return false;
  WriteLog(LOG_INFO, L"No registered apps left, closing.");
  PostMessage(zm::platform::kCloseMessage);
  return true;
}
