// The update activity's per-part stages: one pass of the stage machine per
// step while the outer state is PARTS.

#include <limits>
#include <utility>

#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/PatchFolder.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Download/ActionDownloadPatches.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Actions/Integrity/ActionIntegrity.h"
#include "Update/Actions/ServiceQuery/ActionGetUpdateInfo.h"
#include "Update/Actions/Unpack/ActionUnpack.h"
#include "Update/Activities/ActivityUpdate.h"
#include "Update/Notices/LauncherRequests.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

bool IsSystem(const String& part) { return zm::utils::IsSystemPart(part); }

}  // namespace

// Every stage but one answers true when the activity must end. pvt_PrepareStage answers true when
// it succeeded, hence the negation. A stage moves on by storing the next one and returning false,
// so the new stage begins with the following step.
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

// The usual way leads to UPDATE_INFO. A system part with forced updaters skips the query, download
// and unpacking and goes straight to INSTALL, where the same setting selects the updaters-only
// install. False means that the save failed and ends the run.
bool ActivityUpdate::pvt_PrepareStage() {
  pvt_SetStage(UPDATE_INFO);
  if (IsSystem(pvt_GetTargetName()) && pvt_IsForceUpdaters()) {
    update_settings::MakeSystemPartCurrent();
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
    // The flag is cleared for a part that was not completed before; a completed part keeps it
    // through the check.
    if (!update_settings::IsPartCompleted(part)) action->ClearLatestPartFlag();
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
    // The records are restored here, but the action stays in place; pvt_ReleaseRequests drops it
    // when the activity stops.
    pvt_OnActionFailed();
    finished = true;
    return;
  }
  if (!integrity->IsDone()) return;
  integrity_.OnChecked(pvt_GetTargetName(), integrity->IsCheckListObtained());
  action_.reset();
  stageActionCreated_ = false;
  // Back to the query, not on to the download: what the check found may change what has to be
  // fetched, so the service is asked again. OnChecked above has noted the part, and the next
  // answer decides whether another one is to be checked.
  pvt_SetStage(UPDATE_INFO);
}

bool ActivityUpdate::pvt_UpdateInfoStage() {
  if (!stageActionCreated_) {
    WriteLog(LOG_INFO, L"Obtain patch information...");
    // The action writes its answer into info_, which the later stages read. The flag tells it
    // whether the page still waits for its dynamic content in this run.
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
  // The action has to be asked before it is dropped below. Once the content was posted, later
  // queries of the same run, one or more for each part, no longer ask for it.
  if (dynamicContentPending_ && pvt_Current<ActionGetUpdateInfo>()->IsDynamicContentPosted()) {
    dynamicContentPending_ = false;
  }
  update_records::ApplyAnswer(info_);
  action_.reset();
  stageActionCreated_ = false;
  // The answer is saved before any stage acts on it; if either save fails, true ends the run with
  // nothing downloaded.
  if (!pvt_SaveConfiguration() || !pvt_SaveAppTypeFile()) return true;
  PostUpdateContentList();
  PostLaunchButtonState(update_settings::HasCompletedAppTypePart());

  // Integrity goes ahead of the download. With a part returned, the stage becomes INTEGRITY and
  // this function is reached again after the next query; with none, the choice below is made.
  if (const std::optional<String> part = pvt_CollectIntegrityParts()) {
    IntegrityBeforeUpdate::SwitchTo(*part);
    pvt_SetStage(INTEGRITY);
    return false;
  }
  if (!info_.AreAllPartsLatest()) {
    pvt_SetStage(DOWNLOAD);
    const String target = pvt_GetTargetName();
    const String versionTo = info_.version_to;
    stats::ReportToCollector(
        [&target, &versionTo](stats::StatisticsCollector& c) { c.OnGameInstallationStarted(target, versionTo); });
    // Parts that are not latest but have no archive left to fetch, for example after a run that
    // was stopped once the download was through, go directly to UNPACK.
    if (!info_.HasArchivesToDownload()) pvt_SetStage(UNPACK);
    return false;
  }
  // Reached when all parts are latest, so a preload does not hold up a due update. All three
  // conditions must hold; if the answer is a preload but its archives are already here, the part
  // is completed at once.
  const bool preload = update_settings::IsPreloadEnabled() && info_.IsPreload() && info_.HasArchivesToDownload();
  pvt_SetStage(preload ? PRELOAD : PART_COMPLETE);
  return false;
}

// Serves both the ordinary download and the preload; the argument selects the statistics, the
// files per pass and the next stage, which is UNPACK or PART_COMPLETE. A preload is thus fetched
// but not unpacked in this round.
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
  // Kept in a local because the action is gone by the time the result is returned. A failure
  // closes the statistics in the same way as success, and the returned true then ends the run.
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

// Two results come back from pvt_Unpack. Ok and not finished means another step, ok and finished
// leads to INSTALL, and not ok ends the run whatever finished says.
bool ActivityUpdate::pvt_UnpackStage() {
  if (!stageActionCreated_) {
    WriteLog(LOG_INFO, L"Unpacking patches...");
    stageActionCreated_ = true;
  }
  bool finished = false;
  const bool ok = pvt_Unpack(finished);
  if (ok && !finished) return false;
  stageActionCreated_ = false;
  if (ok) {
    pvt_SetStage(INSTALL);
  } else {
    // Must run before unpack_ is reset, since that object knows which archives were sent back.
    unpack_->DeleteSentBack(info_.GetArchives());
  }
  unpack_.reset();
  return !ok;
}

// The archives' outcome (markers, send-back, the failure report) is the
// UnpackStageOutcome's; the stage here steps the action and shows progress.
bool ActivityUpdate::pvt_Unpack(bool& finished) {
  finished = false;
  if (!action_) {
    // No system error boxes to suppress here.
    auto action = std::make_unique<ActionUnpack>(pvt_GetTargetName());
    unpack_.emplace(pvt_GetTargetName(), pvt_GetTargetTitle(), GetPatchFolder());
    // When registering fails, the new action is still local and is destroyed on return, so action_
    // stays null. unpack_ is kept for the caller, which has its sent-back archives deleted.
    if (!unpack_->Register(*action, info_.GetArchives())) {
      finished = true;
      return false;
    }
    action_ = std::move(action);
    progress_.Begin(0, PROGRESS_BUTTON_CANCEL, false, pvt_GetTargetTitle(), L"UPDATE_TARGET_STATE_UNPACK_INIT");
  }
  action_->Step();
  // Alerts and progress are taken from the action before it may be dropped below; otherwise the
  // outcome of the last step would be lost.
  const bool ok = unpack_->ReadAlerts(*action_);
  progress_.Sample(*action_, L"UPDATE_TARGET_STATE_UNPACK_PROGRESS", [this] { return pvt_GetTargetTitle(); },
                   std::numeric_limits<int>::max());
  if (!ok || action_->IsDone()) {
    action_.reset();
    finished = true;
  }
  if (!ok) unpack_->ReportFailure();
  return ok;
}

bool ActivityUpdate::pvt_InstallStage() {
  // No archives, or forced updaters, means that only the updaters are applied. With two archives
  // and no force, both work folders are handed to the action instead.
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
  // A failure is looked at only once the action is done, and is copied because the action is
  // dropped before the test.
  const bool failed = action_->IsFailed();
  // The restart wish sticks: a later install that needs none does not take it back. It is noted
  // for a failed install too, and pvt_ReleaseRequests clears it.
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
  // These three values are read before pvt_ReleaseRequests empties the archive list, lowers the
  // restart flag and sets IDLE. With one archive and no preload, installed is true; read after the
  // release, it would be false. Preloaded archives do not count, as they were only fetched.
  const bool installed = !info_.GetArchives().empty() && !info_.IsPreload();
  const bool restart = !update_settings::IsMigrationMode() && launcherRestartRequired_;
  const State remembered = state_.load();
  pvt_ReleaseRequests();
  const bool system = IsSystem(target);
  bool finished = false;
  if (installed) installedInRun_ = true;

  if (remembered == PARTS) {
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnPartUpdateFinished(); });
    pvt_SetStage(PREPARE);
    // The forced round of the system part ended with nothing to restart. The force is cleared and
    // the state stays PARTS, so the next round asks the service in the usual way; without the
    // clearing, the same round would repeat.
    if (system && pvt_IsForceUpdaters() && !restart && !installed) {
      update_settings::ClearForceUpdaters();
      pvt_SetState(PARTS);
      finished = !pvt_SaveConfiguration();
    } else if (installed || restart) {
      if (system) {
        // A forced round makes no query and so may have no target version; the recorded one stands
        // in for the restart request.
        if (restart && info_.version_to.empty()) info_.version_to = update_settings::PartVersion(target);
        ScheduleLauncherRestart(kRestartDelayMs, true, info_.version_to.c_str());
        pvt_SaveConfiguration();
        // The run ends here even if the save failed, because the restart is already scheduled.
        finished = true;
      } else {
        // A null result lets the part go on; otherwise it is the reason that goes into the log.
        // This is what stops a part from being offered and installed again without end, with
        // kMaxPartRounds as the limit given to the counter.
        const wchar_t* stuck = rounds_.CountStuck(target, info_.version_to, update_settings::PartVersion(target));
        if (stuck) {
          pvt_SetState(PARTS);
          pvt_FailUpdate(String::Format(L"Part \"%s\" was updated, but its version did not move on (%s). "
                                        L"Update process stopped.",
                                        target, stuck));
          finished = true;
        } else {
          // The new version is recorded after the stuck check, which compares it with the one
          // recorded so far. The state then returns to PARTS, and the next round starts at
          // PREPARE.
          update_records::RecordPartVersion(target, info_.version_to);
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
  // Cleared last, because the branches above still use the target version and the release leaves
  // it in place.
  info_.version_from.clear();
  info_.version_to.clear();
  return finished;
}
