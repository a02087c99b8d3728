// The update activity's life cycle, its outer states, the clean-up and
// completion states, the saving operations and the common failure path.

#include "Update/Activities/ActivityUpdate.h"

#include <exception>

#include "Base/Errors/Exception.h"
#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/ContentTexts.h"
#include "Content/PatchFolder.h"
#include "Engines/Torrent/Torrents.h"
#include "Stats/StatisticsCollector.h"
#include "Update/Actions/Cleanup/ActionClear.h"
#include "Update/Actions/Cleanup/ActionClearUpdates.h"
#include "Update/Actions/Download/ActionDownloadPatches.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::GetConfiguredText;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

constexpr wchar_t kClearTarget[] = L"clear";

// Rethrows the stored exception so that the catch clauses can sort it by type. zm::Exception
// stands first because a later clause would not be reached if an earlier one already matched. The
// last clause gives a fixed text, so a thrown value of another type still produces a log line.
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

// Stop is called here and not left to the base destructor: by then the overrides of this class are
// gone, and calls such as OnStop would no longer reach them or the members they release.
ActivityUpdate::~ActivityUpdate() { Stop(); }

String ActivityUpdate::GetStateText() {
  String text = L"Internal launcher state:\r\nCurrent state: Update\r\n";
  text += String::Format(L"Transport type: %s\r\n", DownloadTypeName(transport_));
  text += zm::ptp::Torrents::Instance().GetInfoText();
  return text;
}

bool ActivityUpdate::OnStart() {
  WriteLog(LOG_INFO, L"Start update process");
  // This test comes before anything is reset or taken: a pending apply asks for the restart again
  // and refuses the start, leaving state, stage and the stay-awake lock as they were.
  if (update_settings::IsApplyUpdatesPending()) {
    WriteLog(LOG_INFO, L"OPTION_APPLY_UPDATES found. Previous restart was unsuccessfull, try one more time...");
    PostRestartLauncher(false, nullptr);
    return false;
  }
  // The release has to come first, since it sets the state to IDLE and the stage to PREPARE
  // itself; called after the next line, it would leave a started activity with no work to do.
  pvt_ReleaseRequests();
  pvt_SetState(CLEAR_UPDATES_DATA);
  pvt_SetStage(PREPARE);
  transport_ = update_settings::LauncherTransport();
  stayAwake_.Take();
  integrity_.Clear();
  rounds_.Clear();
  installedInRun_ = false;
  dynamicContentPending_ = true;
  PostUpdateDisplayRecoveryState();
  return true;
}

// Only raises the flag. The integrity action holds its address, and pvt_ReleaseRequests puts it
// back to 0, so a stop request does not leak into the next start.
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
    // Reporting a failure saves and posts, and may throw as well; the inner guard keeps that
    // second exception from leaving the worker's step.
    try {
      pvt_FailUpdate(String::Format(L"Update process failed. %s", text));
    } catch (...) {
    }
    return true;
  }
}

// The result tells the worker whether the activity is over: false asks for another step, true ends
// it. Success, a failed save and a failed stage all end it with true.
bool ActivityUpdate::pvt_Step() {
  switch (state_.load()) {
    case CLEAR_UPDATES_DATA:
      // The flag is still false on the first pass alone, so the reset and the two saves run once,
      // before any folder is cleared. ClearUpdatesData then sets the flag, and later passes go
      // straight to it.
      if (!stageActionCreated_) {
        update_settings::ResetProcessingState();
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

// Brings the activity back to its idle shape and drops the archives, but leaves the version texts
// of info_ alone. Whoever needs the target name, the archive list or the restart flag must read
// them before this call, as pvt_CompletePart does.
void ActivityUpdate::pvt_ReleaseRequests() {
  action_.reset();
  unpack_.reset();
  info_.ClearArchives();
  pvt_SetState(IDLE);
  pvt_SetStage(PREPARE);
  stageActionCreated_ = false;
  cancel_.Exchange(0);
  launcherRestartRequired_ = false;
}

// The name follows the outer state, so it is empty in IDLE and COMPLETE. Code that reports on a
// part must therefore run while the state is PARTS.
String ActivityUpdate::pvt_GetTargetName() {
  switch (state_.load()) {
    case CLEAR_UPDATES_DATA:
    case CLEAR_OLD_UPDATE_FILES:
      return kClearTarget;
    case PARTS:
      return zm::utils::GetCurrentPartName();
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

void ActivityUpdate::pvt_BeginClearStage(const wchar_t* logText, std::unique_ptr<Action> action) {
  WriteLog(LOG_INFO, logText);
  action_ = std::move(action);
  stageActionCreated_ = true;
  progress_.Begin(100, PROGRESS_BUTTON_CANCEL_DISABLED, true, pvt_GetTargetTitle(), L"UPDATE_TARGET_STATE_CLEAR_INIT");
}

// Steps and reports the clean-up action; true once it is done.
bool ActivityUpdate::pvt_StepClearStage() {
  action_->Step();
  progress_.Sample(*action_, L"UPDATE_TARGET_STATE_CLEAR_PROGRESS", [this] { return pvt_GetTargetTitle(); }, 100);
  return action_->IsDone();
}

// Called once per step until the action is done. The first call creates the action, each call
// steps it, and the last one drops it and lowers the flag so that the next stage can create its
// own.
bool ActivityUpdate::ClearUpdatesData() {
  if (!stageActionCreated_) {
    auto action = std::make_unique<ActionClearTempFiles>(kClearTarget);
    pvt_AddTempFolders(*action);
    pvt_BeginClearStage(L"Clear directory with updates data, clear all non-part folders, including temp",
                        std::move(action));
  }
  if (!pvt_StepClearStage()) return false;
  // The clean-up takes the temp folder along, so it is created again before the parts begin.
  update_cleanup::CreateTempFolder();
  PostSetProgressBar(100, L"", L"");
  action_.reset();
  stageActionCreated_ = false;
  return true;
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
  // True means the result was posted here, and the migration check and the statistics follow;
  // otherwise Finish closes the run instead.
  if (update_completion::PostResult(installedInRun_)) {
    pvt_CheckMigration();
    stats::ReportToCollector([](stats::StatisticsCollector& c) { c.OnGameInstallationFinished(); });
    return;
  }
  update_completion::Finish();
}

// The action goes first, so nothing is still working when the records are restored. The box takes
// its title from the current state, which is why callers that have released the requests set PARTS
// again before they call this.
void ActivityUpdate::pvt_FailUpdate(const String& logText) {
  WriteLog(LOG_ERROR, logText);
  action_.reset();
  stageActionCreated_ = false;
  pvt_OnActionFailed();
  ShowUpdateFailedState(GetConfiguredText(L"UPDATE_STATE_CANCELED"));
  PostCriticalErrorWithFooter(pvt_GetTargetTitle().c_str(), GetConfiguredText(L"UPDATE_ERROR_PATCH_INFO"), 3);
}
