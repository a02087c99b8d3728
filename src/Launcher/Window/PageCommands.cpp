/*
 * Turns each command the page posts into calls on the launcher's parts. OnPostCmd owns the command
 * and picks the handler; Play and the options go straight to their own objects, while the update
 * handlers stop or start the activity and then bring the page into line. Settings are read through
 * a config handle held in a small block of its own, so the copied values, not the handle, are used
 * when the page, the timers or the activities are called. OnLoadLauncher fills a freshly loaded
 * page and then starts a new update.
 */
#include "Launcher/Window/PageCommands.h"

#include <memory>

#include "Base/Errors/Exception.h"
#include "Base/Errors/TerminationCode.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Log/StageTrace.h"
#include "Base/Process/ProcessOwner.h"
#include "Base/Process/ProcessWindows.h"
#include "Base/System/WindowsVersion.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Launcher/Page/LauncherPostCmdCreator.h"
#include "Launcher/Window/ActivityHost.h"
#include "Launcher/Window/ClientLauncher.h"
#include "Launcher/Window/IdleAndRetryTimers.h"
#include "Launcher/Window/InstallModeSlides.h"
#include "Launcher/Window/LauncherTexts.h"
#include "Launcher/Window/OptionsChange.h"
#include "Launcher/Window/PageCalls.h"
#include "Launcher/OpenPorts/OpenPorts.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"
#include "Launcher/System/UrlOpener.h"
#include "Platform/Files/NativeFileName.h"
#include "Platform/Processes/Processes.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Cleanup/ActionDeleteKillme.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/PageNotices.h"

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

String WorkingDir() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
  return String(path ? path : L"");
}

void PostRetryWarningBox(const String& title, const String& text) {
  PostComposedMessageBox(title.c_str(), LauncherText(L"WARNING_TITLE").c_str(), text.c_str(), nullptr,
                         LauncherText(L"ERROR_FOOTER").c_str(), MBF_RETRYCANCEL | MBF_ICONWARNING, 0);
}

}  // namespace

// Only the window's callbacks are owned here; the other five parts are held by reference and must
// outlive this object.
PageCommands::PageCommands(WindowCalls window, ActivityHost& activities, IdleAndRetryTimers& timers, PageCalls& page,
                           ClientLauncher& client, OptionsChange& options)
    : window_(std::move(window)),
      activities_(activities),
      timers_(timers),
      page_(page),
      client_(client),
      options_(options) {}

// Defined here because the header only declares Action, and the unique_ptr needs the complete type
// to delete it.
PageCommands::~PageCommands() = default;

// An empty callback is skipped, as with the other window callbacks, so a window may leave out what
// it cannot do.
void PageCommands::Close(std::uint32_t code) {
  if (window_.closeLauncher) window_.closeLauncher(code);
}

void PageCommands::OnPostCmd(zm::http::PostCmd* posted) {
  // Ownership is taken before anything else, so the command is freed on every way out, a throwing
  // handler included. Handlers only borrow it and must not keep the reference.
  const std::unique_ptr<zm::http::PostCmd> command(posted);
  if (!command) return;
  using C = LauncherPostCmdCreator;
  switch (command->command) {
    case C::PCMD_ON_PLAY: client_.Play(*command); break;
    case C::PCMD_ON_EXIT: Exit(); break;
    case C::PCMD_ON_EXIT_YES: OnExitYes(); break;
    case C::PCMD_ON_CANCEL: OnCancel(); break;
    case C::PCMD_ON_CONTINUE: OnContinue(); break;
    case C::PCMD_ON_RETRY: OnRetry(); break;
    case C::PCMD_ON_MINIMIZE:
      if (window_.minimize) window_.minimize();
      break;
    case C::PCMD_ON_STARTDRAG:
      if (window_.beginMoveDrag) window_.beginMoveDrag();
      break;
    case C::PCMD_ON_LOAD_LAUNCHER: OnLoadLauncher(); break;
    case C::PCMD_ON_OPEN_URI: OnOpenUri(*command); break;
    case C::PCMD_ON_OPEN_LOCAL_URI: OnOpenLocalUri(*command); break;
    case C::PCMD_ON_MAILTO: OnMailTo(*command); break;
    case C::PCMD_ON_CHANGE_OPTIONS: options_.Apply(*command); break;
    case C::PCMD_ON_LAUNCH_INTEGRITY: OnLaunchIntegrity(); break;
    case C::PCMD_ON_OPEN_PORTS: OnOpenPorts(); break;
    case C::PCMD_INSTALL_ZMC: OnInstallZmc(); break;
    // A command without a case is dropped without a trace in the log, but still freed.
    default: break;
  }
}

void PageCommands::Exit() {
  bool installMode;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    installMode = config->settings.IsInstallModeEnabled();
  }
  if (!installMode) {
    OnExitYes();
    return;
  }
  // Nothing is closed on this path; a later PCMD_ON_EXIT_YES command does that through OnExitYes.
  page_.Call(L"OnWindowClose", {LauncherText(L"SORVO_APP_TITLE"), LauncherText(L"APP_WARNING_CLOSE")});
}

void PageCommands::OnExitYes() {
  WriteLog(LOG_INFO, L"User requested to close the application");
  Close(CloseCode(zm::utils::CR_USER_CLOSED));
}

void PageCommands::OnCancel() {
  Activity* update = activities_.GetActivityUpdate();
  // An update that no longer runs but whose worker has not ended yet still counts as one to
  // cancel.
  if (!update || (!update->IsRunning() && update->HasWorkerEnded())) return;
  // Set before the stop, so that whatever runs while the update stops already finds the user's
  // cancel as the reason.
  activities_.SetUpdatePause(UpdatePause::CancelledByUser);
  WriteLog(LOG_INFO, L"User cancel the update process");
  // Read while the activity is still there, ahead of the stop; the lambda captures the plain value
  // and not the activity.
  const bool preloading = activities_.IsPreloadStage(*update);
  stats::ReportToCollector(
      [preloading](stats::StatisticsCollector& collector) { collector.OnUpdateCancelledByUser(preloading); });
  // Both timers go before the update does, so that neither falls due in the middle of the cancel.
  timers_.StopIdleShutdownTimer(true);
  timers_.StopRetryTimer(true);
  activities_.StopUpdateActivity();
  PostSetProgressBar(0, nullptr, nullptr);
  PostSetApplicationIcon(kAttentionIconId);
  PostSetStatusMsg(LauncherText(L"UPDATE_STATE_CANCELED_BY_USER").c_str(), PROGRESS_KIND_WARNING, 0);
  PostSetProgressButton(PROGRESS_BUTTON_CONTINUE, false);
  page_.UpdateContentList();
}

void PageCommands::OnContinue() {
  // The button changes to Cancel only when the update did start; otherwise it stays as it was. The
  // retry record and the content list are renewed in both cases.
  if (activities_.StartUpdateActivity()) PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  IdleAndRetryTimers::ResetRetryRecord();
  page_.UpdateContentList();
}

// A retry is a full stop followed by the same path as Continue, so the button and the retry record
// are handled there.
void PageCommands::OnRetry() {
  timers_.StopIdleShutdownTimer(true);
  activities_.StopUpdateActivity();
  OnContinue();
}

void PageCommands::OnLoadLauncher() {
  zm::utils::TraceStage("page loaded command");
  InstallModeSlides::LoadConfigured();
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
    // All settings are copied under one handle; this block also gives the uninitialised locals
    // above their values.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    langs = config->settings.GetSupportedLangs();
    lang = config->settings.GetLang();
    launchTypes = config->GetLaunchTypes().BuildUiList();
    // Only the first address goes to the page. The flag guards front(), which must not be called
    // on an empty list, and later skips the page call as well.
    hasUpdateUrl = !config->settings.GetPatchInfoUrls().empty();
    if (hasUpdateUrl) updateUrl = config->settings.GetPatchInfoUrls().front();
    launchCount = config->settings.GetLaunchCount();
    displaySeeding = config->settings.GetDisplaySeedingMode();
    seeding = config->settings.GetSeedingMode();
    torrentPort = config->settings.GetTorrentPortsBegin();
    speedLimit = config->settings.GetDownloadingSpeedLimit();
    autoUpdate = config->Fields().autoUpdate;
    migration = config->settings.IsMigrationModeEnabled();
  }
  // Lists go before the choice made from them: the languages before the selected one here, and the
  // speed limits before the current limit further down.
  page_.InitLangs(langs);
  page_.SelectLang(lang);
  page_.InitLaunchTypes(launchTypes);
  if (hasUpdateUrl) page_.SetUpdateURL(updateUrl);
  page_.SetLaunchCount(launchCount);
  page_.SetOptionsDisplaySeedingMode(displaySeeding);
  page_.SetOptionsSeedingMode(seeding);
  page_.SetOptionsTorrentPort(torrentPort);
  page_.InitSpeedLimits();
  page_.SetOptionsDownloadingSpeedLimit(speedLimit);
  page_.SetOptionsAutoUpdateType(autoUpdate);
  if (window_.initWindowScalingOptions) window_.initWindowScalingOptions();
  page_.SetDisplayRecovery();
  if (migration) page_.EnabledMigrationToZmcMode();
  InitAutoUpdateControl();
  page_.SetOptionsDisplayPreload();
  // The page can load more than once, so an update from an earlier load is deleted first. The
  // processing state is reset between the old update and the new one, and neither works on it
  // meanwhile.
  activities_.DeleteActivityUpdate();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->GetContent().ResetProcessingState();
  }
  page_.UpdateContentList();
  Activity* update = activities_.CreateActivityUpdate();
  // The clean-up action is made and stepped once, only after the update has started. Being a
  // member, it lives on after this call until another load replaces it.
  if (update && update->Start()) {
    killmeAction_ = std::make_unique<ActionDeleteKillme>(L"launcher");
    killmeAction_->Step();
  }
}

// The page gets 0 when the settings hide the control, 1 when the process owner check passes, and 2
// with an explaining tooltip when it fails.
void PageCommands::InitAutoUpdateControl() {
  bool display;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    display = config->settings.GetDisplayAutoUpdate() != zm::utils::DISPLAY_AUTO_UPDATE_HIDE;
  }
  if (!display) {
    page_.SetAutoUpdateControl(0, String());
    return;
  }
  if (CheckProcessOwner(nullptr)) {
    page_.SetAutoUpdateControl(1, String());
  } else {
    page_.SetAutoUpdateControl(2, LauncherText(L"AUTO_UPDATE_NOTALLOWED_WRONG_USER"));
  }
}

void PageCommands::OnOpenUri(const zm::http::PostCmd& command) {
  if (window_.openUrl) window_.openUrl(Field(command, L"uri"));
}

void PageCommands::OnOpenLocalUri(const zm::http::PostCmd& command) {
  // Only files of the game folder, named through its variable, open here.
  String expanded;
  const String file = Field(command, L"file");
  // The expanded name is used only after success; on refusal the log shows the text just as the
  // page sent it.
  if (!zm::utils::LauncherPaths::Instance().ExpandVariables(file.c_str(), expanded, L"%")) {
    WriteLog(LOG_WARNING, String::Format(L"Refused to open \"%s\": not a file of the game folder", file));
    return;
  }
  zm::utils::OpenGameFolderFile(WorkingDir(), expanded);
}

void PageCommands::OnMailTo(const zm::http::PostCmd& command) {
  // The scheme is fixed here, and an absent field gives the bare "mailto:".
  if (window_.openUrl) window_.openUrl(L"mailto:" + Field(command, L"addr"));
}

void PageCommands::OnLaunchIntegrity() {
  WriteLog(LOG_INFO, L"User requested to start recovery");
  const String path = LauncherConfigPath();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // The copy is taken before the first part is marked, so that a failed save can undo all the
    // marks at once.
    const std::shared_ptr<zm::utils::LauncherInfo> saved = config->Clone();
    try {
      const zm::Content& content = config->GetContent();
      for (int i = 0; i < content.GetPartCount(); ++i) {
        const String part = content.GetPartName(i);
        // Parts already marked are left alone.
        if (!zm::utils::IsIntegrityRequestedForPart(part)) SetPartIntegrityOption(part, true, false);
      }
      config->SaveToFile(path.c_str());
    } catch (const zm::UsrException&) {
      // Memory goes back to what it was before the marks. The return comes before the timers and
      // the update are touched, so a running update simply goes on.
      config->Assign(saved);
      PostConfigSaveFailed(path);
      return;
    }
  }
  stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.SetManualIntegrityLaunch(); });
  timers_.StopIdleShutdownTimer(true);
  timers_.StopRetryTimer(true);
  IdleAndRetryTimers::ResetRetryRecord();
  // The restart follows the save, so the new update begins with the marks already stored.
  activities_.StopUpdateActivity();
  activities_.StartUpdateActivity();
}

void PageCommands::OnOpenPorts() {
  // The firewall job runs in a launcher of its own; this one waits for it.
  const OpenPorts::Answer answer = OpenPorts::RunForPage();
  // Asked after the wait and not before it, so that the answer holds at the moment the page is
  // called.
  if (zm::utils::HasNoMainWindow()) return;
  page_.SetOpenportsExecutionResult(answer.succeeded, LauncherText(answer.pageText));
}

void PageCommands::OnInstallZmc() {
  bool migration;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    migration = config->settings.IsMigrationModeEnabled();
  }
  if (!migration) return;
  const std::string installer =
      zm::platform::NativeFileName(String::Format(L"%s/%s", WorkingDir(), String(L"velmora_game_center_install.exe")).ToUtf8());
  try {
    bool isFolder = false;
    // A missing file and a folder of that name are both reported as file not found. Together with
    // a failed start they end in the one handler below, which logs, warns and leaves the launcher
    // open.
    if (!zm::utils::SysPathExists(String(installer.c_str()).c_str(), &isFolder) || isFolder) {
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
    PostRetryWarningBox(LauncherText(L"UPDATE_PROCESS"), LauncherText(L"APP_ERROR_STURTUP_ZMC_INSTALLER"));
    return;
  }
  WriteLog(LOG_INFO, L"ZMC installer was sucessfully started.");
  // Reached only once the installer is running.
  Close(CloseCode(zm::utils::CR_USER_STARTED_GAME));
}
