// The updater step of an installation: the part's plug-ins in the game
// folder run through an updater runner stepped on the install worker.

#include <vector>

#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Platform/Time/Clock.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Actions/Install/ActionInstall.h"
#include "Update/Actions/Install/Diffs/DiffResults.h"
#include "Update/Actions/Install/Plugins/ActionRunUpdaters.h"
#include "Update/Actions/Install/Plugins/UpdaterPluginFiles.h"

namespace install {
namespace {

constexpr std::uint32_t kPassWaitMs = 100;

// The plug-ins failed for the system part: a newer launcher runs them.
bool HandToNewerLauncher(const zm::String& part) {
  if (!zm::utils::IsSystemPart(part)) return false;
  auto config = zm::utils::LauncherInfoSingle::Instance();
  if (config->settings.GetOptions().HasAll(zm::utils::INSTALL_MODE_FORCE_UPDATERS)) return false;
  config->settings.GetOptions().Set(zm::utils::INSTALL_MODE_FORCE_UPDATERS);
  return true;
}

}  // namespace

bool RunPostUpdateProcesses(WorkerContext& context) {
  ActionInstall& action = context.action;
  const zm::String gameFolder = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  const std::map<zm::String, zm::String> plugins = FindUpdaterPlugins(gameFolder, context.partName);
  if (plugins.empty()) {
    zm::utils::WriteLog(zm::utils::LOG_INFO, L"post-update process. no processes");
    return true;
  }
  if (context.IsStopRequested()) return true;

  ActionRunUpdaters runner(context.partName);
  for (const auto& [path, name] : plugins) {
    const std::uint32_t id = runner.AddUpdater(path.c_str());
    zm::utils::WriteLog(zm::utils::LOG_INFO,
                        zm::String::Format(L"post-update process(id = %u). file: \"%s\"", id, name));
  }
  action.pvt_SetStepProgress({1}, context.currentEntry->updaterUnits);
  action.PostAlert(install_patch_updaters_started_alert());
  action.pvt_SetProgressSource(ActionInstall::PROGRESS_SOURCE_UPDATERS);

  for (;;) {
    runner.Step();
    zm::platform::SleepMs(kPassWaitMs);
    // The runner's alerts up to its first error; the rest wait for a later pass.
    std::vector<zm::AlertPtr> batch;
    bool errorPassed = false;
    while (zm::AlertPtr alert = runner.PopAlert()) {
      batch.push_back(alert);
      if (alert->Category() == zm::Alert::kCategoryError) {
        errorPassed = true;
        break;
      }
    }
    // Decided before anything reaches the action, so its owner never sees
    // errors that a newer launcher takes over.
    if (errorPassed && runner.IsFailed() && HandToNewerLauncher(context.partName)) {
      for (const zm::AlertPtr& alert : batch) {
        if (const auto* updater = dynamic_cast<const updater_alert*>(alert.get())) {
          if (alert->Category() == zm::Alert::kCategoryError) zm::LogUpdaterAlert(*updater);
        }
      }
      action.pvt_SetLauncherRestartRequired();
      zm::utils::WriteLog(zm::utils::LOG_INFO,
                          L"Error during plugins execution. Trying to launch them with the newest Launcher.");
      action.ClearAlerts();
      return true;
    }
    for (const zm::AlertPtr& alert : batch) action.pvt_ForwardUpdaterAlert(*alert);
    if (errorPassed && !runner.IsFailed()) return false;
    action.pvt_SetStepFraction(0, static_cast<float>(runner.GetProgress()));
    if (context.IsStopRequested() || runner.IsDone()) break;
  }
  return true;
}

}  // namespace install
