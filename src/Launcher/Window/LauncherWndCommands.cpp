// The page's commands, dispatched on the UI thread one at a time in the
// order the page posted them, and the two operations they share to hold
// and restart the update.

#include <memory>

#include "Base/Errors/Exception.h"
#include "Base/Errors/TerminationCode.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Process/ProcessOwner.h"
#include "Base/Process/ProcessWindows.h"
#include "Base/System/WindowsVersion.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Window/LauncherWnd.h"
#include "Launcher/OpenPorts/OpenPorts.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"
#include "Launcher/System/UrlOpener.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/Processes.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Cleanup/ActionDeleteKillme.h"
#include "Update/Activities/Activity.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// The text of a field; an absent field is the empty text.
String Field(const zm::http::PostCmd& command, const wchar_t* name) {
  const wchar_t* value = command.GetParam(name);
  return String(value ? value : L"");
}

std::uint32_t CloseCode(std::uint32_t reason) { return zm::utils::TerminationCode(reason).GetCode(); }

String ConfigPath() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  return String(path ? path : L"");
}

String WorkingDir() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
  return String(path ? path : L"");
}

void PostConfigSaveFailed(const String& path) {
  PostCriticalErrorWithFooter(
      ZMLauncherWnd::LocalizedText(L"UPDATE_PROCESS").c_str(),
      String::Format(ZMLauncherWnd::LocalizedText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(), zm::utils::MakeUiPathSpan(path))
          .c_str(),
      0);
}

void PostRetryWarningBox(const String& title, const String& text) {
  PostComposedMessageBox(title.c_str(), ZMLauncherWnd::LocalizedText(L"WARNING_TITLE").c_str(), text.c_str(), nullptr,
                         ZMLauncherWnd::LocalizedText(L"ERROR_FOOTER").c_str(), MBF_RETRYCANCEL | MBF_ICONWARNING, 0);
}

}  // namespace

// Takes over the posted command: the unique_ptr frees it however the handler ends, so handlers get
// a reference that is good only for the call. A null pointer or a command without a case is
// dropped without a word.
void ZMLauncherWnd::OnPostCmd(zm::http::PostCmd* posted) {
  const std::unique_ptr<zm::http::PostCmd> command(posted);
  if (!command) return;
  using C = LauncherPostCmdCreator;
  switch (command->command) {
    case C::PCMD_ON_PLAY: OnPostCmd_Play(*command); break;
    case C::PCMD_ON_EXIT: OnPostCmd_Exit(); break;
    case C::PCMD_ON_EXIT_YES: OnPostCmd_ExitYes(); break;
    case C::PCMD_ON_CANCEL: OnPostCmd_Cancel(); break;
    case C::PCMD_ON_CONTINUE: OnPostCmd_Continue(); break;
    case C::PCMD_ON_RETRY: OnPostCmd_Retry(); break;
    case C::PCMD_ON_MINIMIZE: Minimize(); break;
    case C::PCMD_ON_STARTDRAG: OnPostCmd_StartDrag(); break;
    case C::PCMD_ON_LOAD_LAUNCHER: OnPostCmd_LoadLauncher(); break;
    case C::PCMD_ON_OPEN_URI: OnPostCmd_OpenUri(*command); break;
    case C::PCMD_ON_OPEN_LOCAL_URI: OnPostCmd_OpenLocalUri(*command); break;
    case C::PCMD_ON_MAILTO: OnPostCmd_MailTo(*command); break;
    case C::PCMD_ON_CHANGE_OPTIONS: OnPostCmd_ChangeOptions(*command); break;
    case C::PCMD_ON_LAUNCH_INTEGRITY: OnPostCmd_LaunchIntegrity(); break;
    case C::PCMD_ON_OPEN_PORTS: OnPostCmd_OpenPorts(); break;
    case C::PCMD_INSTALL_ZMC: OnPostCmd_InstallZmc(); break;
    default: break;
  }
}

// Outside install mode the launcher closes at once. In install mode the page gets the title and
// the warning to show, and the closing waits for a PCMD_ON_EXIT_YES command.
void ZMLauncherWnd::OnPostCmd_Exit() {
  bool installMode;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    installMode = config->settings.IsInstallModeEnabled();
  }
  if (!installMode) {
    OnPostCmd_ExitYes();
    return;
  }
  pvt_CallPage(L"OnWindowClose", {LocalizedText(L"SORVO_APP_TITLE"), LocalizedText(L"APP_WARNING_CLOSE")});
}

void ZMLauncherWnd::OnPostCmd_ExitYes() {
  WriteLog(LOG_INFO, L"User requested to close the application");
  CloseLauncher(CloseCode(zm::utils::CR_USER_CLOSED));
}

void ZMLauncherWnd::OnPostCmd_Cancel() {
  Activity* update = GetActivityUpdate();
  // There is nothing to cancel without an update, or once it is not running and its worker has
  // ended. An update that no longer runs but whose worker has not ended yet can still be
  // cancelled.
  if (!update || (!update->IsRunning() && update->HasWorkerEnded())) return;
  // OnClientExited restarts only an update paused as ClientRunning, so this reason keeps a
  // cancelled one stopped after the client ends.
  updatePause_ = UpdatePause::CancelledByUser;
  WriteLog(LOG_INFO, L"User cancel the update process");
  // Asked while the activity is still there to answer, before StopUpdateActivity. With no
  // isPreloadStage set, the cancel is counted as not preloading.
  const bool preloading = factories_.isPreloadStage && factories_.isPreloadStage(*update);
  stats::ReportToCollector(
      [preloading](stats::StatisticsCollector& collector) { collector.OnUpdateCancelledByUser(preloading); });
  StopIdleShutdownTimer(true);
  StopRetryTimer(true);
  StopUpdateActivity();
  PostSetProgressBar(0, nullptr, nullptr);
  PostSetApplicationIcon(kAttentionIconId);
  PostSetStatusMsg(LocalizedText(L"UPDATE_STATE_CANCELED_BY_USER").c_str(), PROGRESS_KIND_WARNING, 0);
  PostSetProgressButton(PROGRESS_BUTTON_CONTINUE, false);
  UpdateContentList();
}

// Puts a default record in the config and writes no file itself; a later save of the config has to
// carry it there.
void ZMLauncherWnd::pvt_ResetRetryRecord() {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  config->settings.SetRetryRecord(zm::utils::LauncherInfo::RetryRecord());
}

// The button turns to Cancel only when the update really started; after a failed start this
// handler leaves it alone. The retry record and the content list are renewed in both cases.
void ZMLauncherWnd::OnPostCmd_Continue() {
  if (StartUpdateActivity()) PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  pvt_ResetRetryRecord();
  UpdateContentList();
}

void ZMLauncherWnd::OnPostCmd_Retry() {
  // StartUpdateActivity stops the retry timer but not the idle shutdown, so that one is stopped
  // here. The old run is stopped next, and from there the way is the same as for Continue.
  StopIdleShutdownTimer(true);
  StopUpdateActivity();
  OnPostCmd_Continue();
}

void ZMLauncherWnd::OnPostCmd_StartDrag() { Host().BeginMoveDrag(); }

// Shared way back to a running update, for Continue, Retry, the integrity check and the client's
// end. The config is saved first, and a failed save means no start. False means that the save
// failed, that there is no update, or that its Start refused.
bool ZMLauncherWnd::StartUpdateActivity() {
  PostSetApplicationIcon(kNormalIconId);
  PostSetLaunchButtonEnabled(false);
  StopRetryTimer(true);
  updatePause_ = UpdatePause::None;
  const String path = ConfigPath();
  try {
    // The handle lives inside the try block, so it is gone before the error box is posted or the
    // update starts.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->SaveToFile(path.c_str());
  } catch (const zm::Exception&) {
    ShowUpdateFailedState(LocalizedText(L"UPDATE_STATE_CANCELED").c_str());
    PostConfigSaveFailed(path);
    return false;
  }
  Activity* update = GetActivityUpdate();
  return update && update->Start();
}

// Fills a freshly loaded page and then starts a new update. The settings are copied first and sent
// afterwards, because some of the calls, such as InitWindowScalingOptions, fetch the config
// themselves.
void ZMLauncherWnd::OnPostCmd_LoadLauncher() {
  pvt_LoadInstallModeSlides();
  std::vector<String> langs;
  String lang;
  String launchTypes;
  String updateUrl;
  bool hasUpdateUrl = false;
  std::int32_t launchCount;
  std::int32_t displaySeeding;
  std::int32_t seeding;
  std::int32_t torrentPort;
  std::uint32_t speedLimit;
  std::uint32_t autoUpdate;
  bool migration;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    langs = config->settings.GetSupportedLangs();
    lang = config->settings.GetLang();
    launchTypes = config->GetLaunchTypes().BuildUiList();
    hasUpdateUrl = !config->settings.GetPatchInfoUrls().empty();
    // front() needs a list with an entry; the flag also tells a missing address from an empty one.
    if (hasUpdateUrl) updateUrl = config->settings.GetPatchInfoUrls().front();
    launchCount = config->settings.GetLaunchCount();
    displaySeeding = config->settings.GetDisplaySeedingMode();
    seeding = config->settings.GetSeedingMode();
    torrentPort = config->settings.GetTorrentPortsBegin();
    speedLimit = config->settings.GetDownloadingSpeedLimit();
    autoUpdate = config->Fields().autoUpdate;
    migration = config->settings.IsMigrationModeEnabled();
  }
  InitLangs(langs);
  SelectLang(lang);
  InitLaunchTypes(launchTypes);
  if (hasUpdateUrl) SetUpdateURL(updateUrl);
  SetLaunchCount(launchCount);
  SetOptionsDisplaySeedingMode(displaySeeding);
  SetOptionsSeedingMode(seeding);
  SetOptionsTorrentPort(torrentPort);
  InitSpeedLimits();
  SetOptionsDownloadingSpeedLimit(speedLimit);
  SetOptionsAutoUpdateType(autoUpdate);
  InitWindowScalingOptions();
  SetDisplayRecovery();
  if (migration) EnabledMigrationToZmcMode();
  InitAutoUpdateControl();
  SetOptionsDisplayPreload();
  // The old update goes before the content's processing state is reset, so it cannot work on with
  // state cleared under it. The new one is made only after the reset and the fresh list.
  DeleteUpdateActivity();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->GetContent().ResetProcessingState();
  }
  UpdateContentList();
  Activity* update = CreateActivityUpdate();
  if (update && update->Start()) {
    // Runs a single step, and only once the update has started; the member keeps the action after
    // this method returns.
    killmeAction_ = std::make_unique<ActionDeleteKillme>(L"launcher");
    killmeAction_->Step();
  }
}

// Three states go to the page: 0 when the setting hides the control, 1 when the owner check
// passes, and 2 with a reason text when it fails.
void ZMLauncherWnd::InitAutoUpdateControl() {
  bool display;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    display = config->settings.GetDisplayAutoUpdate() != zm::utils::DISPLAY_AUTO_UPDATE_HIDE;
  }
  if (!display) {
    SetAutoUpdateControl(0, String());
    return;
  }
  if (CheckProcessOwner(nullptr)) {
    SetAutoUpdateControl(1, String());
  } else {
    SetAutoUpdateControl(2, LocalizedText(L"AUTO_UPDATE_NOTALLOWED_WRONG_USER"));
  }
}

void ZMLauncherWnd::OnPostCmd_OpenUri(const zm::http::PostCmd& command) { OpenUrl(Field(command, L"uri")); }

void ZMLauncherWnd::OnPostCmd_OpenLocalUri(const zm::http::PostCmd& command) {
  // Only files of the game folder, named through its variable, open here.
  String expanded;
  const String file = Field(command, L"file");
  if (!zm::utils::LauncherPaths::Instance().ExpandVariables(file.c_str(), expanded, L"%")) {
    WriteLog(LOG_WARNING, String::Format(L"Refused to open \"%s\": not a file of the game folder", file));
    return;
  }
  zm::utils::OpenGameFolderFile(WorkingDir(), expanded);
}

void ZMLauncherWnd::OnPostCmd_MailTo(const zm::http::PostCmd& command) { OpenUrl(L"mailto:" + Field(command, L"addr")); }

void ZMLauncherWnd::OnPostCmd_LaunchIntegrity() {
  WriteLog(LOG_INFO, L"User requested to start recovery");
  const String path = ConfigPath();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // The copy is the way back: if the save fails, Assign undoes the marks made below, so that no
    // part stays marked in memory alone, and the method returns without stopping the update.
    const std::shared_ptr<zm::utils::LauncherInfo> saved = config->Clone();
    try {
      const zm::Content& content = config->GetContent();
      for (int i = 0; i < content.GetPartCount(); ++i) {
        const String part = content.GetPartName(i);
        // A part already asked for is left as it is.
        if (!zm::utils::IsIntegrityRequestedForPart(part)) SetPartIntegrityOption(part, true, false);
      }
      config->SaveToFile(path.c_str());
    } catch (const zm::UsrException&) {
      config->Assign(saved);
      PostConfigSaveFailed(path);
      return;
    }
  }
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.SetManualIntegrityLaunch(); });
  StopIdleShutdownTimer(true);
  StopRetryTimer(true);
  // Reset before the start, so that the save inside StartUpdateActivity writes the cleared record
  // along with the marks.
  pvt_ResetRetryRecord();
  StopUpdateActivity();
  StartUpdateActivity();
}

void ZMLauncherWnd::OnPostCmd_OpenPorts() {
  // The firewall job runs in a launcher of its own; this one waits for it.
  const bool succeeded = OpenPorts::RunElevated();
  // The window can be gone by the time RunElevated returns; then there is no page to tell.
  if (zm::utils::HasNoMainWindow()) return;
  SetOpenportsExecutionResult(succeeded, LocalizedText(succeeded ? L"OPENPORTS_SUCCEED" : L"OPENPORTS_ERROR_UNKNOWN"));
}

void ZMLauncherWnd::OnPostCmd_InstallZmc() {
  bool migration;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    migration = config->settings.IsMigrationModeEnabled();
  }
  // The installer is for migration mode only; otherwise the command does nothing.
  if (!migration) return;
  const std::string installer =
      zm::platform::NativeFileName(String::Format(L"%s/%s", WorkingDir(), String(L"velmora_game_center_install.exe")).ToUtf8());
  try {
    bool isFolder = false;
    if (!zm::utils::SysPathExists(String(installer.c_str()).c_str(), &isFolder) || isFolder) {
      // A missing installer, or a folder of its name, is thrown as a system error so that it ends
      // in the same log line and retry box as a failed start, with the launcher still open.
      ZM_THROW_SYS(zm::platform::SystemError::FromCode(zm::win32::ERROR_FILE_NOT_FOUND));
    }
    WriteLog(LOG_INFO, L"Starting ZMC installer...");
    pid_t pid = 0;
    zm::platform::SystemError error;
    if (!zm::platform::StartProgram(installer, {"/FORCEIMPORT"}, pid, error)) {
      ZM_THROW_SYS(error);
    }
  } catch (const zm::SysException& e) {
    WriteLog(LOG_ERROR, String::Format(L"Unable to start ZMC installer. Error: %s", e.Message()));
    PostRetryWarningBox(LocalizedText(L"UPDATE_PROCESS"), LocalizedText(L"APP_ERROR_STURTUP_ZMC_INSTALLER"));
    return;
  }
  WriteLog(LOG_INFO, L"ZMC installer was sucessfully started.");
  // Ends with the same reason as a started game, and only after the installer has started.
  CloseLauncher(CloseCode(zm::utils::CR_USER_STARTED_GAME));
}
