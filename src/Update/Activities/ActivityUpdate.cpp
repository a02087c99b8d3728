// The update activity's life cycle, its outer states, the clean-up and
// completion states, the saving operations and the common failure path.

#include "Update/Activities/ActivityUpdate.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/FileOperations.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Base/Process/TrayCommands.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Engines/Torrent/Torrents.h"
#include "Platform/Files/NativeFileName.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Cleanup/ActionClear.h"
#include "Update/Actions/Cleanup/ActionClearUpdates.h"
#include "Update/Actions/Download/ActionDownloadPatches.h"
#include "Content/PatchFolder.h"
#include "Update/Notices/LauncherRequests.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::GetConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

constexpr wchar_t kClearTarget[] = L"clear";

String AppTypeFilePath() {
  const wchar_t* work = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  return String::Format(L"%s/%s", work ? work : L"", L"app_type.xml");
}

String DescribeException(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const zm::Exception& e) {
    return String::Format(L"what: %s, msg: %s", e.What(), e.Message());
  } catch (const std::exception& e) {
    return String::Format(L"what: %S", e.what());
  } catch (...) {
    return L"unknown exception";
  }
}

}  // namespace

ActivityUpdate::ActivityUpdate() {
  stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnUpdateActivityCreated(); });
}

ActivityUpdate::~ActivityUpdate() { Stop(); }

String ActivityUpdate::GetStateText() {
  String text = L"Internal launcher state:\r\nCurrent state: Update\r\n";
  text += String::Format(L"Transport type: %s\r\n", DownloadTypeName(transport_));
  text += zm::ptp::Torrents::Instance().GetInfoText();
  return text;
}

bool ActivityUpdate::OnStart() {
  WriteLog(LOG_INFO, L"Start update process");
  bool applyUpdates;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    applyUpdates = config->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_APPLY_UPDATES);
  }
  if (applyUpdates) {
    WriteLog(LOG_INFO, L"OPTION_APPLY_UPDATES found. Previous restart was unsuccessfull, try one more time...");
    PostRestartLauncher(false, nullptr);
    return false;
  }
  pvt_ReleaseRequests();
  pvt_SetState(CLEAR_UPDATES_DATA);
  pvt_SetStage(PREPARE);
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    transport_ = config->settings.GetLauncherTransport();
  }
  stayAwake_.Take();
  integrityDeferrals_.clear();
  partRounds_.clear();
  installedInRun_ = false;
  dynamicContentPending_ = true;
  PostUpdateDisplayRecoveryState();
  return true;
}

void ActivityUpdate::OnStopRequested() { cancel_.Exchange(1); }

void ActivityUpdate::OnTerminated() {
  WriteLog(LOG_INFO, L"Stop update process");
  pvt_ReleaseRequests();
  stayAwake_.Release();
}

void ActivityUpdate::OnStop(bool interrupted) {
  (void)interrupted;
  pvt_ReleaseRequests();
  // Stopped, failed or done: the work is over either way.
  stayAwake_.Release();
}

void ActivityUpdate::OnFinished(bool interrupted) {
  (void)interrupted;
  PostUpdateDisplayRecoveryState();
}

bool ActivityUpdate::Step() {
  // The worker's boundary: an exception from an action or a save ends the
  // update through the common failure path, never the process.
  try {
    return pvt_Step();
  } catch (...) {
    const String text = DescribeException(std::current_exception());
    try {
      pvt_FailUpdate(String::Format(L"Update process failed. %s", text));
    } catch (...) {
    }
    return true;
  }
}

bool ActivityUpdate::pvt_Step() {
  switch (state_.load()) {
    case CLEAR_UPDATES_DATA:
      if (!stageActionCreated_) {
        {
          auto config = zm::utils::LauncherInfoSingle::Instance();
          config->GetContent().ResetProcessingState();
        }
        if (!pvt_SyncAppTypeFile() || !pvt_SaveConfiguration()) return true;
      }
      if (ClearUpdatesData()) pvt_SetState(PARTS);
      return false;
    case PARTS:
      return pvt_StepParts();
    case CLEAR_OLD_UPDATE_FILES:
      if (ClearOldUpdateFiles()) pvt_SetState(COMPLETE);
      return false;
    case COMPLETE:
      OnComplete();
      return true;
    case IDLE:
    default:
      return false;
  }
}

void ActivityUpdate::pvt_SetState(State state) {
  state_.store(state);
  PostUpdateContentList();
}

void ActivityUpdate::pvt_ReleaseRequests() {
  action_.reset();
  packages_.clear();
  info_.ClearArchives();
  pvt_SetState(IDLE);
  pvt_SetStage(PREPARE);
  stageActionCreated_ = false;
  cancel_.Exchange(0);
  launcherRestartRequired_ = false;
}

String ActivityUpdate::pvt_GetTargetName() {
  switch (state_.load()) {
    case CLEAR_UPDATES_DATA:
    case CLEAR_OLD_UPDATE_FILES:
      return kClearTarget;
    case PARTS: {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      return config->GetContent().GetCurrentPartName();
    }
    default:
      return String();
  }
}

String ActivityUpdate::pvt_GetTargetTitle() {
  switch (state_.load()) {
    case CLEAR_UPDATES_DATA:
      return GetConfiguredText(L"UPDATE_TARGET_UPDATERS");
    case CLEAR_OLD_UPDATE_FILES:
      return GetConfiguredText(L"UPDATE_TARGET_CLEAR");
    case PARTS: {
      const String part = pvt_GetTargetName();
      const wchar_t* title = zm::utils::GetUpdateTargetPartText(part);
      return title ? String(title) : String();
    }
    default:
      return String();
  }
}

String ActivityUpdate::pvt_StatusText(const wchar_t* key) {
  return String::Format(L"%s %s", pvt_GetTargetTitle(), GetConfiguredText(key));
}

void ActivityUpdate::pvt_BeginClearStage(const wchar_t* logText, std::unique_ptr<Action> action) {
  WriteLog(LOG_INFO, logText);
  action_ = std::move(action);
  stageActionCreated_ = true;
  PostSetProgressBar(100, L"", L"");
  PostSetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, true);
  PostSetStatusMsg(pvt_StatusText(L"UPDATE_TARGET_STATE_CLEAR_INIT").c_str(), PROGRESS_KIND_UNPACKING, 0);
  tracker_.Reset();
}

// Steps and reports the clean-up action; true once it is done.
bool ActivityUpdate::pvt_StepClearStage() {
  action_->Step();
  if (tracker_.IsSampleDue()) {
    const int percent = std::min(100, static_cast<int>(action_->GetProgress() * 100));
    if (percent != 0) {
      PostSetProgressBar(percent, L"", L"");
      // The localised text is the only format: a '%' in the title stays text.
      const String progress = String::Format(GetConfiguredText(L"UPDATE_TARGET_STATE_CLEAR_PROGRESS"), percent);
      PostSetStatusMsg(String::Format(L"%s %s", pvt_GetTargetTitle(), progress).c_str(), PROGRESS_KIND_UNPACKING,
                       0);
    }
    tracker_.UpdateSpeed();
  }
  return action_->IsDone();
}

bool ActivityUpdate::ClearUpdatesData() {
  if (!stageActionCreated_) {
    auto action = std::make_unique<ActionClearTempFiles>(kClearTarget);
    pvt_AddTempFolders(*action);
    pvt_BeginClearStage(L"Clear directory with updates data, clear all non-part folders, including temp",
                        std::move(action));
  }
  if (!pvt_StepClearStage()) return false;
  const wchar_t* work = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  const String temp = String::Format(L"%s/%s", work ? work : L"", L"UpdatesData/temp");
  try {
    if (!zm::utils::SysCreateComplexFolder(temp.c_str())) {
      WriteLog(LOG_ERROR, String::Format(L"clear dir: can't create dir=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                                         L"UpdatesData/temp", L"create folder", temp));
    }
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"clear dir: can't create dir=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                                       L"UpdatesData/temp", error.What(), error.Message()));
  }
  PostSetProgressBar(100, L"", L"");
  action_.reset();
  stageActionCreated_ = false;
  return true;
}

void ActivityUpdate::pvt_AddTempFolders(ActionClearTempFiles& action) {
  const wchar_t* work = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  const String folder = String::Format(L"%s/%s/", work ? work : L"", L"UpdatesData");
  std::set<String> partFolders;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const String lang = config->settings.GetLang();
    for (const zm::Content::Part& part : config->GetContent().GetAvailableParts()) {
      partFolders.insert(zm::utils::PartHasLang(part.name) ? String::Format(L"%s_%s", part.name, lang) : part.name);
    }
  }
  std::vector<zm::utils::DirectoryEntry> entries;
  if (!zm::utils::ListFolder(folder.ToUtf8(), entries)) return;
  for (const zm::utils::DirectoryEntry& entry : entries) {
    const std::string name = entry.path.substr(entry.path.find_last_of('/') + 1);
    const String wide(name.c_str());
    if (partFolders.count(wide) != 0) continue;
    action.AddFolder((folder + wide).c_str());
  }
}

bool ActivityUpdate::ClearOldUpdateFiles() {
  if (!stageActionCreated_) {
    auto action = std::make_unique<ActionClearUpdates>(kClearTarget);
    action->AddFolder(GetPatchFolder().c_str());
    pvt_BeginClearStage(L"Clear old update files", std::move(action));
  }
  if (!pvt_StepClearStage()) return false;
  PostSetProgressBar(100, L"", L"");
  action_.reset();
  stageActionCreated_ = false;
  return true;
}

void ActivityUpdate::OnComplete() {
  WriteLog(LOG_INFO, L"Update complete");
  // The archive list is emptied as each part completes, so the run's own
  // record tells an update that installed something from one that found
  // nothing to do.
  if (installedInRun_) {
    PostSetProgressBar(100, L"", L"");
    PostSetStatusMsg(GetConfiguredText(L"UPDATE_STATE_COMPLETE"), PROGRESS_KIND_COMPLETED, 0);
  } else {
    PostSetProgressBar(0, L"", L"");
    PostSetStatusMsg(GetConfiguredText(L"UPDATE_STATE_NO_PATCHES"), PROGRESS_KIND_COMPLETED, 0);
    bool migration;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      migration = config->settings.IsMigrationModeEnabled();
    }
    if (migration) {
      pvt_CheckMigration();
      stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnGameInstallationFinished(); });
      return;
    }
  }

  bool errorShown = false;
  const wchar_t* client = zm::utils::LauncherPaths::Instance().GetPaths().GetClientFilePath();
  // The client's name is a Windows name ("sorvo.exe"); the file is its native form.
  const bool clientFound =
      client && zm::utils::SysPathExists(String(zm::platform::NativeFileName(String(client).ToUtf8()).c_str()).c_str());
  if (!clientFound) {
    PostSetProgressButton(PROGRESS_BUTTON_RETRY, false);
    PostCloseClientAlert();
    const wchar_t* hint = zm::utils::IsRecoveryAvailable() ? GetConfiguredText(L"APP_ERROR_RUN_INTEGRITY")
                                                           : GetConfiguredText(L"APP_ERROR_REINSTALL_GAME");
    const wchar_t* clientName = zm::utils::LauncherPaths::Instance().GetPaths().GetClientFile();
    const String text = String::Format(GetConfiguredText(L"APP_ERROR_CLIENT_NOT_FOUND"), clientName ? clientName : L"");
    PostCriticalErrorBox(GetConfiguredText(L"SORVO_APP_TITLE"), text.c_str(), hint, L"", 0);
    errorShown = true;
  } else {
    PostSetProgressButton(PROGRESS_BUTTON_NONE, false);
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnGameInstallationFinished(); });
  }

  bool completedApp;
  zm::utils::AUTO_UPDATE_TYPE autoUpdate;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    completedApp = config->GetContent().HasCompletedAppTypePart();
    autoUpdate = config->settings.GetAutoUpdateType();
  }
  PostSetLaunchButtonEnabled(completedApp);

  const wchar_t* configPath = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->settings.SetLaunchCount(config->settings.GetLaunchCount() + 1);
    config->settings.SetInstallModeEnabled(false);
    config->SaveToFile(configPath ? configPath : L"");
  } catch (const zm::Exception&) {
    const String text =
        String::Format(GetConfiguredText(L"APP_ERROR_SAVE_CONFIG_FILE"), zm::utils::MakeUiPathSpan(configPath ? configPath : L""));
    PostCriticalErrorWithFooter(GetConfiguredText(L"SORVO_APP_TITLE"), text.c_str(), 0);
    errorShown = true;
  }

  if (!errorShown && autoUpdate != zm::utils::AUTO_UPDATE_DISABLED && CheckProcessOwner()) {
    SendTrayRequest(zm::ipc::kTrayCommandNotifyUpdateSucceed, String());
  }
  PostModifyShutdownTimer(2);
}

void ActivityUpdate::pvt_CheckMigration() {
  PostSetProgressButton(PROGRESS_BUTTON_NONE, false);
  PostSetStatusMsg(String::Format(GetConfiguredText(L"UPDATE_STATE_MIGRATION_TO_ZMC_REQUIRED"), L"Sorvo").c_str(),
                   PROGRESS_KIND_MIGRATION_WARNING, 0);
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->SetPartVersion(config->GetContent().GetSystemPartName(), L"unknown");
  }
  pvt_SaveConfiguration();
}

void ActivityUpdate::pvt_PostSaveFailure(const String& path) {
  ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
  const String text = String::Format(GetConfiguredText(L"APP_ERROR_SAVE_CONFIG_FILE"), zm::utils::MakeUiPathSpan(path));
  PostCriticalErrorWithFooter(GetConfiguredText(L"UPDATE_PROCESS"), text.c_str(), 0);
}

bool ActivityUpdate::pvt_SyncAppTypeFile() {
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->GetContent().SyncAppTypeFile();
    return true;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"Can't save application type file. what: %s, msg: %s", error.What(),
                                       error.Message()));
    pvt_PostSaveFailure(AppTypeFilePath());
    PostLaunchButtonState(false);
    return false;
  }
}

bool ActivityUpdate::pvt_SaveConfiguration() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->SaveToFile(path ? path : L"");
    return true;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR,
             String::Format(L"Can't save configuration. what: %s, msg: %s", error.What(), error.Message()));
    pvt_OnActionFailed();
    pvt_PostSaveFailure(path ? path : L"");
    return false;
  }
}

bool ActivityUpdate::pvt_SaveAppTypeFile() {
  try {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    config->GetContent().SaveAppTypeFileOrThrow();
    return true;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"Can't save application type file. what: %s, msg: %s", error.What(),
                                       error.Message()));
    pvt_PostSaveFailure(AppTypeFilePath());
    String last;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      last = config->GetContent().GetLastAppTypePart();
    }
    if (zm::utils::IsActiveTypeAheadOfPart(last)) {
      PostLaunchButtonState(false);
    } else {
      pvt_OnActionFailed();
      RefreshLaunchButtonEnabled();
    }
    return false;
  }
}

bool ActivityUpdate::pvt_OnActionFailed() {
  stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnErrorOccurred(c.GetProcessCode()); });
  bool restored;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    restored = config->GetContent().RestoreProgressFromActiveType();
  }
  if (restored) PostUpdateContentList();
  RefreshLaunchButtonEnabled();
  return restored;
}

void ActivityUpdate::pvt_FailUpdate(const String& logText) {
  WriteLog(LOG_ERROR, logText);
  action_.reset();
  stageActionCreated_ = false;
  pvt_OnActionFailed();
  ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
  PostCriticalErrorWithFooter(pvt_GetTargetTitle().c_str(), GetConfiguredText(L"UPDATE_ERROR_PATCH_INFO"), 3);
}
