// The update activity's per-part stages: one pass of the stage machine per
// step while the outer state is PARTS.

#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Content/Config/IntegrityOptions.h"
#include "Base/System/SettingValues.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Download/ActionDownloadPatches.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Actions/Integrity/ActionIntegrity.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "Update/Activities/ActivityUpdate.h"
#include "Update/Notices/LauncherRequests.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

bool IsSystem(const String& part) { return zm::utils::IsSystemPart(part); }

}  // namespace

bool ActivityUpdate::pvt_IsForceUpdaters() {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  return config->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_FORCE_UPDATERS);
}

bool ActivityUpdate::pvt_StepParts() {
  switch (stage_.load()) {
    case PREPARE:
      return !pvt_PrepareStage();
    case INTEGRITY:
      return pvt_IntegrityStage();
    case UPDATE_INFO:
      return pvt_UpdateInfoStage();
    case DOWNLOAD:
      return pvt_DownloadStage(false);
    case UNPACK:
      return pvt_UnpackStage();
    case INSTALL:
      return pvt_InstallStage();
    case PRELOAD:
      return pvt_DownloadStage(true);
    case PART_COMPLETE:
      return pvt_CompletePart();
  }
  return false;
}

bool ActivityUpdate::pvt_PrepareStage() {
  pvt_SetStage(UPDATE_INFO);
  if (IsSystem(pvt_GetTargetName()) && pvt_IsForceUpdaters()) {
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      config->GetContent().SetCurrentPart(config->GetContent().GetSystemPartName());
    }
    pvt_SetStage(INSTALL);
    if (!pvt_SaveAppTypeFile()) return false;
  }
  stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnPartUpdateStarted(); });
  return true;
}

bool ActivityUpdate::pvt_IntegrityStage() {
  if (!stageActionCreated_) {
    const String part = pvt_GetTargetName();
    WriteLog(LOG_INFO, String::Format(L"Start integrity for target: \"%s\"...", part));
    auto action = std::make_unique<ActionIntegrity>(part, &cancel_);
    bool completed;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      completed = config->GetContent().IsPartCompleted(part);
    }
    if (!completed) action->ClearLatestPartFlag();
    action_ = std::move(action);
    stageActionCreated_ = true;
  }
  action_->Step();
  bool finished = false;
  pvt_OnIntegrityStep(finished);
  return finished;
}

void ActivityUpdate::pvt_OnIntegrityStep(bool& finished) {
  auto* integrity = pvt_Current<ActionIntegrity>();
  if (integrity->IsFailed()) {
    pvt_OnActionFailed();
    finished = true;
    return;
  }
  if (!integrity->IsDone()) return;
  const String part = pvt_GetTargetName();
  const bool requested = zm::utils::IsIntegrityRequestedForPart(part);
  bool completed;
  String version;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    completed = config->GetContent().IsPartCompleted(part);
    version = config->GetPartVersion(part);
  }
  if (completed && requested) {
    WriteLog(LOG_WARNING,
             String::Format(L"Integrity failed for latest part \"%s\", however error is treated as non critical.", part));
  }
  if (!integrity->IsCheckListObtained() && requested) {
    integrityDeferrals_[part] = version;
    WriteLog(LOG_INFO, String::Format(L"Part \"%s\" is not latest version. Update process resumed...", part));
  }
  action_.reset();
  stageActionCreated_ = false;
  pvt_SetStage(UPDATE_INFO);
}

bool ActivityUpdate::pvt_IsIntegrityDeferred(const String& part) {
  const auto found = integrityDeferrals_.find(part);
  if (found == integrityDeferrals_.end()) return false;
  auto config = zm::utils::LauncherInfoSingle::Instance();
  return found->second == config->GetPartVersion(part);
}

std::optional<String> ActivityUpdate::pvt_CollectIntegrityParts() {
  if (IsSystem(info_.GetTarget())) return std::nullopt;
  zm::Content::Names parts;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    parts = config->GetContent().GetPartNames();
  }
  for (const String& part : parts) {
    if (!zm::utils::IsIntegrityRequestedForPart(part)) continue;
    bool completed;
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      completed = config->GetContent().IsPartCompleted(part);
    }
    if (completed) return part;
    if (zm::utils::IsIntegrityStartedForPart(part) && !pvt_IsIntegrityDeferred(part)) return part;
  }
  return std::nullopt;
}

bool ActivityUpdate::pvt_UpdateInfoStage() {
  if (!stageActionCreated_) {
    WriteLog(LOG_INFO, L"Obtain patch information...");
    action_ = std::make_unique<ActionGetUpdateInfo>(&info_, dynamicContentPending_);
    stageActionCreated_ = true;
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL, true);
  }
  action_->Step();
  if (action_->IsFailed()) {
    pvt_OnActionFailed();
    PostSetProgressButton(PROGRESS_BUTTON_RETRY, false);
    return true;
  }
  if (!action_->IsDone()) return false;
  return pvt_OnUpdateInfoDone();
}

bool ActivityUpdate::pvt_OnUpdateInfoDone() {
  if (dynamicContentPending_ && pvt_Current<ActionGetUpdateInfo>()->IsDynamicContentPosted()) {
    dynamicContentPending_ = false;
  }
  bool completedApp;
  bool retryCleared = false;
  String current;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    zm::Content& content = config->GetContent();
    for (const String& part : content.GetPartNames()) content.SetPartCompleted(part, info_.IsPartLatest(part));
    content.SetCurrentPart(info_.GetTarget());
    completedApp = content.HasCompletedAppTypePart();
    current = content.GetCurrentPartName();
    if (config->settings.GetRetryRecord().text == current) {
      config->settings.SetRetryRecord(zm::utils::LauncherInfo::RetryRecord());
      retryCleared = true;
    }
  }
  PostLaunchButtonState(completedApp);
  if (retryCleared) PostModifyShutdownTimer(0);

  action_.reset();
  stageActionCreated_ = false;
  if (!pvt_SaveConfiguration() || !pvt_SaveAppTypeFile()) return true;
  PostUpdateContentList();
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    completedApp = config->GetContent().HasCompletedAppTypePart();
  }
  PostLaunchButtonState(completedApp);

  if (const std::optional<String> part = pvt_CollectIntegrityParts()) {
    if (zm::utils::IsIntegrityStartedForPart(*part)) {
      WriteLog(LOG_INFO, String::Format(
                             L"Found that integrity for part \"%s\" has started attribute. Completing integrity process...",
                             *part));
    } else {
      WriteLog(LOG_INFO, String::Format(L"Part \"%s\" needs integrity. Switching to integrity state...", *part));
    }
    {
      auto config = zm::utils::LauncherInfoSingle::Instance();
      config->GetContent().SetCurrentPart(*part);
    }
    pvt_SetStage(INTEGRITY);
    return false;
  }
  if (!info_.AreAllPartsLatest()) {
    pvt_SetStage(DOWNLOAD);
    const String target = pvt_GetTargetName();
    const String versionTo = info_.version_to;
    stats::ReportToCollector(
        [&target, &versionTo](stats::StatisticsCollector& c) { c.OnGameInstallationStarted(target, versionTo); });
    if (!info_.HasArchivesToDownload()) pvt_SetStage(UNPACK);
    return false;
  }
  bool preload;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    preload = zm::utils::IsPreloadEnabled(config->settings.GetPreloadState());
  }
  preload = preload && info_.IsPreload() && info_.HasArchivesToDownload();
  pvt_SetStage(preload ? PRELOAD : PART_COMPLETE);
  return false;
}

bool ActivityUpdate::pvt_DownloadStage(bool preload) {
  if (!stageActionCreated_) {
    if (preload) {
      stats::ReportToCollector([](stats::StatisticsCollector& c) { c.BeginPreloadDownload(); });
    } else {
      const String versionTo = info_.version_to;
      stats::ReportToCollector([&versionTo](stats::StatisticsCollector& c) { c.OnPartDownloadStarted(versionTo); });
    }
    auto action = std::make_unique<ActionDownloadPatches>(info_.GetTarget(), &info_);
    if (preload) action->SetMaxFilesPerPass(1);
    action_ = std::move(action);
    stageActionCreated_ = true;
  }
  action_->Step();
  const bool failed = action_->IsFailed();
  if (action_->IsDone() || failed) {
    action_.reset();
    stageActionCreated_ = false;
    if (preload) {
      stats::ReportToCollector([](stats::StatisticsCollector& c) { c.EndPreloadDownload(); });
      pvt_SetStage(PART_COMPLETE);
    } else {
      pvt_SetStage(UNPACK);
      stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnPartDownloadFinished(); });
    }
  }
  return failed;
}

bool ActivityUpdate::pvt_UnpackStage() {
  if (!stageActionCreated_) {
    WriteLog(LOG_INFO, L"Unpacking patches...");
    stageActionCreated_ = true;
  }
  bool finished = false;
  const bool ok = pvt_Unpack(finished);
  if (ok) {
    if (finished) {
      stageActionCreated_ = false;
      pvt_SetStage(INSTALL);
    }
    return false;
  }
  stageActionCreated_ = false;
  if (extractError_) {
    pvt_DeleteInvalidPatches();
    extractError_ = false;
  }
  return true;
}

void ActivityUpdate::pvt_DeleteInvalidPatches() {
  for (const zm::PatchInfo::ArchivePtr& archive : info_.GetArchives()) {
    if (archive->IsDownloaded()) continue;
    WriteLog(LOG_WARNING, String::Format(L"Deletion of invalid patch: \"%s\".", archive->GetDescription()));
    for (const String& path : archive->GetVolumePaths()) {
      try {
        zm::utils::KillFileSafe(path.c_str());
      } catch (const zm::Exception& error) {
        WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
      }
    }
  }
}

bool ActivityUpdate::pvt_InstallStage() {
  const bool updatersOnly = info_.GetArchives().empty() || pvt_IsForceUpdaters();
  if (!stageActionCreated_) {
    WriteLog(LOG_INFO, updatersOnly ? L"Apply updaters..." : L"Installing patches...");
    stageActionCreated_ = true;
  }
  if (!action_) {
    const String part = pvt_GetTargetName();
    auto action = std::make_unique<ActionInstall>(part);
    action->SetUpdatersOnly(updatersOnly);
    if (!updatersOnly) {
      for (const zm::PatchInfo::ArchivePtr& archive : info_.GetArchives()) action->AddPatch(archive->GetWorkFolder(part));
    }
    action_ = std::move(action);
  }
  action_->Step();
  if (!action_->IsDone()) return false;
  const bool failed = action_->IsFailed();
  launcherRestartRequired_ = launcherRestartRequired_ || pvt_Current<ActionInstall>()->IsLauncherRestartRequired();
  action_.reset();
  stageActionCreated_ = false;
  if (failed) {
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnErrorOccurred(4); });
    return true;
  }
  pvt_SetStage(PART_COMPLETE);
  return false;
}

bool ActivityUpdate::pvt_CompletePart() {
  const String target = pvt_GetTargetName();
  WriteLog(LOG_INFO, String::Format(L"Update complete. part: \"%s\"", target));
  const bool installed = !info_.GetArchives().empty() && !info_.IsPreload();
  bool migration;
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    migration = config->settings.IsMigrationModeEnabled();
  }
  const bool restart = !migration && launcherRestartRequired_;
  const State remembered = state_.load();
  pvt_ReleaseRequests();
  const bool system = IsSystem(target);
  bool finished = false;
  if (installed) installedInRun_ = true;

  if (remembered == PARTS) {
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnPartUpdateFinished(); });
    pvt_SetStage(PREPARE);
    if (system && pvt_IsForceUpdaters() && !restart && !installed) {
      {
        auto config = zm::utils::LauncherInfoSingle::Instance();
        config->settings.GetOptions().Clear(zm::utils::INSTALL_MODE_FORCE_UPDATERS);
      }
      pvt_SetState(PARTS);
      finished = !pvt_SaveConfiguration();
    } else if (installed || restart) {
      if (system) {
        if (restart && info_.version_to.empty()) {
          auto config = zm::utils::LauncherInfoSingle::Instance();
          info_.version_to = config->GetPartVersion(target);
        }
        ScheduleLauncherRestart(kRestartDelayMs, true, info_.version_to.c_str());
        pvt_SaveConfiguration();
        finished = true;
      } else {
        // A part whose version would not move on is asked for again and
        // handed the same patch without end; so is one completed too often.
        String installedVersion;
        {
          auto config = zm::utils::LauncherInfoSingle::Instance();
          installedVersion = config->GetPartVersion(target);
        }
        const int rounds = ++partRounds_[target];
        const bool stuck = info_.version_to.empty() || info_.version_to == installedVersion;
        if (stuck || rounds > kMaxPartRounds) {
          pvt_SetState(PARTS);
          pvt_FailUpdate(String::Format(L"Part \"%s\" was updated, but its version did not move on (%s). "
                                        L"Update process stopped.",
                                        target, stuck ? L"version_to" : L"too many rounds"));
          finished = true;
        } else {
          {
            auto config = zm::utils::LauncherInfoSingle::Instance();
            config->SetPartVersion(target, info_.version_to);
            if (zm::utils::IsIntegrityRequestedForPart(target)) {
              zm::utils::LauncherOptions& options = config->settings.GetOptions();
              options.Remove(zm::utils::MakeIntegrityOption(target));
              options.Insert(zm::utils::MakeIntegrityStartedOption(target));
            }
          }
          finished = !pvt_SaveConfiguration();
          pvt_SetState(PARTS);
        }
      }
    } else if (info_.AreAllPartsLatest()) {
      pvt_SetState(CLEAR_OLD_UPDATE_FILES);
    } else {
      // Nothing installed, nothing to restart and still not latest: waiting
      // would never end. The update fails and the user may retry.
      pvt_SetState(PARTS);
      pvt_FailUpdate(String::Format(L"Part \"%s\" is not latest, but nothing was installed. Update process stopped.",
                                    target));
      finished = true;
    }
  }
  info_.version_from.clear();
  info_.version_to.clear();
  return finished;
}
