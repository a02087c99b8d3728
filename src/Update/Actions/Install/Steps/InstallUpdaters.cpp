/*
 * Runs the part's plug-ins from the game folder and blocks the calling thread meanwhile.
 * RunPostUpdateProcesses registers them with one runner, then repeats a pass: step, sleep, collect
 * alerts, forward them, report progress. For the system part, HandToNewerLauncher can turn a
 * failure into a request for a launcher restart, and the collected alerts are then only logged.
 */
#include "Update/Actions/Install/Steps/InstallUpdaters.h"

#include <vector>

#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Platform/Time/Clock.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Install/Plugins/ActionRunUpdaters.h"
#include "Update/Actions/Install/Plugins/UpdaterPluginFiles.h"
#include "Update/Actions/Install/Steps/InstallAlertSink.h"

namespace install {
namespace {

// Pause in each pass; a stop request is noticed only after it.
constexpr std::uint32_t kPassWaitMs = 100;

// The plug-ins failed for the system part: a newer launcher runs them.
bool HandToNewerLauncher(const zm::String& part) {
  if (!zm::utils::IsSystemPart(part)) return false;
  auto config = zm::utils::LauncherInfoSingle::Instance();
  // An option that is already set means the handover was used before. Refusing a second one keeps
  // a plug-in that fails again from causing restart after restart.
  if (config->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_FORCE_UPDATERS)) return false;
  // This changes the shared settings, so the caller tests for a failed runner before calling here.
  config->settings.GetOptions().Set(zm::utils::INSTALL_MODE_FORCE_UPDATERS);
  return true;
}

}  // namespace

UpdatersOutcome RunPostUpdateProcesses(const zm::String& gameFolder, const zm::String& partName,
                                       std::int32_t updaterUnits, StepReporting& reporting) {
  InstallProgress& progress = reporting.progress;
  InstallAlertSink& alerts = reporting.alerts;
  UpdatersOutcome outcome;
  const std::map<zm::String, zm::String> plugins = FindUpdaterPlugins(gameFolder, partName);
  // Having nothing to run counts as success, and no started alert is posted.
  if (plugins.empty()) {
    zm::utils::WriteLog(zm::utils::LOG_INFO, L"post-update process. no processes");
    return outcome;
  }
  if (reporting.IsStopRequested()) return outcome;

  ActionRunUpdaters runner(partName);
  for (const auto& [path, name] : plugins) {
    const std::uint32_t id = runner.AddUpdater(path.c_str());
    zm::utils::WriteLog(zm::utils::LOG_INFO,
                        zm::String::Format(L"post-update process(id = %u). file: \"%s\"", id, name));
  }
  progress.SetStepProgress({1}, updaterUnits);
  alerts.Post(install_patch_updaters_started_alert());
  progress.SetSource(InstallProgress::SOURCE_UPDATERS);

  for (;;) {
    runner.Step();
    zm::platform::SleepMs(kPassWaitMs);
    // The runner's alerts up to its first error; the rest wait for a later pass.
    std::vector<zm::AlertPtr> batch;
    bool errorPassed = false;
    // Each pass takes at most one error, always as the last alert of its batch.
    while (zm::AlertPtr alert = runner.PopAlert()) {
      batch.push_back(alert);
      if (alert->Category() == zm::Alert::kCategoryError) {
        errorPassed = true;
        break;
      }
    }
    // Decided before anything reaches the action, so its owner never sees
    // errors that a newer launcher takes over.
    if (errorPassed && runner.IsFailed() && HandToNewerLauncher(partName)) {
      for (const zm::AlertPtr& alert : batch) InstallAlertSink::LogUpdaterError(*alert);
      // succeeded stays true on this path, so a caller has to look at both fields.
      outcome.launcherRestartRequired = true;
      zm::utils::WriteLog(zm::utils::LOG_INFO,
                          L"Error during plugins execution. Trying to launch them with the newest Launcher.");
      alerts.Clear();
      return outcome;
    }
    for (const zm::AlertPtr& alert : batch) alerts.ForwardUpdaterAlert(*alert);
    if (errorPassed && !runner.IsFailed()) {
      outcome.succeeded = false;
      return outcome;
    }
    // Reported before the exit test, so the progress of the last pass is not lost.
    progress.SetStepFraction(0, static_cast<float>(runner.GetProgress()));
    if (reporting.IsStopRequested() || runner.IsDone()) break;
  }
  return outcome;
}

}  // namespace install
