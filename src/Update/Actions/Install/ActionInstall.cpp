/*
 * Installs the patches of one game part on a worker thread while the owner's thread reports to the
 * page. The owner sets the mode or adds patches, calls Start, then calls OnRun again and again
 * until the action is done. The first OnRun starts the worker, whose steps send alerts and
 * progress; pvt_ReportResult drains those alerts and decides whether the action failed. Both
 * threads share the alert queue, the progress, the decoder and the atomic flags, while patches_
 * belongs to the worker as long as it runs.
 */
#include "Update/Actions/Install/ActionInstall.h"

#include <exception>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Threads/Stopwatch.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentTexts.h"
#include "Content/PatchFolder.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Actions/Install/Plugins/InstallStatistics.h"
#include "Update/Actions/Install/Steps/InstallBinDiffs.h"
#include "Update/Actions/Install/Steps/InstallCleaning.h"
#include "Update/Actions/Install/Steps/InstallScan.h"
#include "Update/Actions/Install/Steps/InstallUpdaters.h"
#include "Update/Actions/Install/Steps/StepReporting.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::ConfiguredText;

namespace {

String StatusText(const String& partText, const wchar_t* key) {
  return String::Format(L"%s %s", partText, ConfiguredText(key));
}

}  // namespace

ActionInstall::ActionInstall(String name) : ActionInstall(std::move(name), DiffLibrary::Default()) {}

ActionInstall::ActionInstall(String name, DiffLibrary library)
    : Action(std::move(name)),
      partDisplayText_(zm::utils::GetUpdateTargetPartText(GetName())),
      decoder_(std::move(library)),
      alerts_(GetAlertQueue(), GetName()) {}

// The worker uses this object's members, so it has to be stopped here, before they are destroyed.
ActionInstall::~ActionInstall() { pvt_Teardown(); }

void ActionInstall::SetUpdatersOnly(bool updatersOnly) { updatersOnly_ = updatersOnly; }

// Trailing separators are cut so that exactly one slash follows: "p", "p/" and "p//" all load from
// "p/". The order of the calls is the order of installation, and they must come before the worker
// starts.
void ActionInstall::AddPatch(const String& folder) {
  PatchEntry entry;
  String patchFolder = folder;
  patchFolder.TrimRight(L"/\\");
  entry.LoadServiceFile(patchFolder + L"/");
  patches_.push_back(std::move(entry));
}

bool ActionInstall::Start() {
  const String& partText = partDisplayText_;
  String status;
  // Plug-in runs are shown with both the cancel and the launch button disabled; a patch
  // installation can be cancelled from the start.
  if (updatersOnly_) {
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
    PostSetLaunchButtonEnabled(false);
    status = StatusText(partText, L"UPDATE_TARGET_STATE_UPDATERS_INIT");
  } else {
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    status = StatusText(partText, L"UPDATE_TARGET_STATE_INSTALL_INIT");
  }
  PostSetStatusMsg(status.c_str(), PROGRESS_KIND_INSTALLING, 0);
  PostSetProgressBar(0, L"", L"");
  lastStatusSeconds_ = zm::utils::GetTickSeconds();
  return true;
}

void ActionInstall::OnRun() {
  // OnRun is called repeatedly, but the worker must start only once.
  if (!workerStarted_) {
    workerStarted_ = true;
    worker_.Start([this](const WorkerStop&) { pvt_ThreadProc(); });
  }
  // Read before the alerts are drained. Once the worker is seen to have ended, its last alerts are
  // already queued; draining first could miss a failure posted just before the end and report
  // success.
  const bool running = worker_.IsStarted() && !worker_.WaitEnded(1);

  String failureText;
  const bool sound = pvt_ReportResult(failureText);
  if (sound) pvt_PostProgressStatus();
  // An error ends the action at once, even while the worker still runs; without one, the action
  // waits for the worker.
  if (running && sound) return;

  if (!sound) {
    // The worker, if still running, is stopped when the owner deletes us.
    SetFailed();
    RefreshLaunchButtonEnabled();
    PostCriticalErrorWithFooter(partDisplayText_.c_str(), failureText.c_str(), 0);
  } else {
    PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    bool completed = false;
    {
      // The configuration object lives only in this block, so it is let go before the page is
      // posted to.
      auto config = zm::utils::LauncherInfoSingle::Instance();
      completed = config->GetContent().HasCompletedAppTypePart();
    }
    PostLaunchButtonState(completed);
  }
  SetDone();
}

// Handles queued alerts until the queue is empty or an error without a handler turns up. Returns
// true when there was no such error; failureText is set only on false.
bool ActionInstall::pvt_ReportResult(String& failureText) {
  zm::AlertPtr failure;
  while (zm::AlertPtr alert = PopAlert()) {
    InstallStatistics::Get().SetUpdateStatsPending();
    const bool known = DispatchAlert(
        *alert,
        [&](const install_patch_bindiff_started_alert&) { PostSetProgressButton(PROGRESS_BUTTON_CANCEL, false); },
        [&](const install_patch_updaters_started_alert&) {
          const String status = StatusText(partDisplayText_, L"UPDATE_TARGET_STATE_UPDATERS_INIT");
          PostSetStatusMsg(status.c_str(), PROGRESS_KIND_INSTALLING, 0);
          PostSetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
          PostSetLaunchButtonEnabled(false);
        },
        [&](const updater_complete_alert&) { launcherRestartRequired_.Store(1); },
        // The file was left alone and the part marked for an integrity check.
        [](const install_patch_bindiff_apply_error&) {}, [](const install_patch_bindiff_format_error&) {},
        [](const install_patch_bindiff_checksum_error&) {});
    // An alert with a handler above is not a failure even if its category is error. That is the
    // purpose of the empty handlers: one file whose diff did not apply does not end the
    // installation.
    if (known || alert->Category() != zm::Alert::kCategoryError) continue;
    failure = alert;
    break;
  }
  if (!failure) return true;

  ShowUpdateFailedState(ConfiguredText(L"UPDATE_STATE_CANCELED").c_str());
  // The failure is dispatched a second time, now to choose its text; the zm::Alert handler gives
  // the general text to errors without one of their own.
  DispatchAlert(
      *failure,
      [&](const install_patch_bindiff_not_enough_space_error&) {
        failureText = String::Format(ConfiguredText(L"APP_ERROR_DISK_FULL1").c_str(),
                                     zm::utils::GetPathDriveRoot(GetPatchFolder()));
      },
      [&](const install_patch_bindiff_mark_integrity_error& error) {
        failureText = String::Format(ConfiguredText(L"APP_ERROR_SAVE_CONFIG_FILE").c_str(),
                                     zm::utils::MakeUiPathSpan(error.Message()));
      },
      [&](const zm::Alert&) { failureText = ConfiguredText(L"UPDATE_ERROR_INSTALL_PATCH"); });
  return false;
}

// Runs on the worker. Exceptions are caught here and handed to the alert sink instead of leaving
// the thread procedure.
void ActionInstall::pvt_ThreadProc() {
  InstallStatistics& statistics = InstallStatistics::Get();
  StepReporting reporting{progress_, alerts_, [this] { return pvt_IsStopRequested(); }};
  try {
    statistics.OnPartInstallStarted();
    // The one place the steps' game folder comes from.
    const String gameFolder = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
    if (updatersOnly_) {
      // This mode replaces the list with a single entry, so the plug-ins' units are all the work
      // there is.
      patches_.clear();
      patches_.push_back(install::PrepareUpdatersOnly(gameFolder, GetName(), progress_));
      if (pvt_IsStopRequested()) return;
      const install::UpdatersOutcome outcome =
          install::RunPostUpdateProcesses(gameFolder, GetName(), patches_.front().updaterUnits, reporting);
      if (outcome.launcherRestartRequired) launcherRestartRequired_.Store(1);
      // The units are marked done only after a success that was not interrupted, so a stopped run
      // does not show as finished.
      if (outcome.succeeded && !pvt_IsStopRequested()) progress_.SetPatchDone(patches_.front().updaterUnits);
      return;
    }

    // All patches are scanned before the first one is applied, so a failed scan or an early stop
    // ends the run before the diff library is set up.
    const std::int32_t prepared = install::ScanPatches(patches_, GetName(), decoder_.DecodeExtensions(), reporting);
    if (prepared != 0 || pvt_IsStopRequested()) return;
    if (install::InitDiffLibrary(decoder_, alerts_) != 0) return;
    bool result = false;
    for (PatchEntry& entry : patches_) {
      // Each patch goes through diffs, plug-ins and cleaning in that order. A failure or a stop
      // leaves the loop, so later patches are not begun.
      result = install::ApplyBinDiffs(entry.files, decoder_, gameFolder, reporting);
      if (!result || pvt_IsStopRequested()) break;
      // The figures add up within the patch: with 60 diff units and 10 updater units, 60 is set
      // here and 70 after the plug-ins.
      progress_.SetPatchDone(entry.diffUnits);
      const install::UpdatersOutcome updaters =
          install::RunPostUpdateProcesses(gameFolder, GetName(), entry.updaterUnits, reporting);
      if (updaters.launcherRestartRequired) launcherRestartRequired_.Store(1);
      result = updaters.succeeded;
      if (!result || pvt_IsStopRequested()) break;
      progress_.SetPatchDone(entry.diffUnits + entry.updaterUnits);
      result = install::MakeCleaning(entry.serviceFile, gameFolder, reporting);
      // Removed whether or not the cleaning succeeded, but a patch that stops before the cleaning
      // keeps its service file.
      install::RemoveServiceFile(entry.serviceFile);
      if (!result || pvt_IsStopRequested()) break;
      progress_.OnPatchDone(entry.GetTotalUnits());
    }
    decoder_.Release();
    // Reports the outcome of the last step run; with no patches it is the initial false.
    statistics.OnPartInstallFinished(result);
  } catch (const zm::Exception& failure) {
    alerts_.PostLogged(failure);
  } catch (const std::exception& failure) {
    alerts_.PostLogged(zm::UsrException(String(failure.what()), ZM_HERE));
  } catch (...) {
    alerts_.PostLogged(zm::UsrException(L"Unknown error", ZM_HERE));
  }
}

// The order matters. The flag and the cancelled decode let the worker end soon, then Stop waits
// for it without a limit. Only after that may the decoder be released and the progress and patches
// be cleared, since the worker uses them until it ends.
void ActionInstall::pvt_Teardown() {
  stopFlag_.Store(1);
  decoder_.Cancel();
  if (worker_.IsStarted()) worker_.Stop(std::nullopt);
  // A worker that ended early leaves its library behind.
  decoder_.Release();
  progress_.SetTotal(0);
  progress_.SetSource(InstallProgress::SOURCE_NONE);
  patches_.clear();
}
