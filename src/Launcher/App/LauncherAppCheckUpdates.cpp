// The check-only mode: a hidden window runs the check and the run ends
// with its result in the exit word. A normal start of the launcher ends it
// through the terminate event. No mutex is taken, so several checks may run.

#include "Base/Files/LauncherPaths.h"
#include "Launcher/App/LauncherApp.h"
#include "Launcher/Window/LauncherWndHidden.h"
#include "Update/Activities/Activity.h"
#include "Update/Notices/LauncherMessages.h"

using zm::String;
using zm::utils::LauncherPaths;

bool ZMLauncherApp::RunCheckUpdates() {
  SetRunMode(RUN_MODE_CHECK_UPDATES);
  if (!setup_.InitCommon(runMode_)) return false;
  // Without its log the check still runs; the lines stay in memory.
  setup_.StartCheckLog(
      String::Format(L"%s_%s", LauncherPaths::Instance().GetPaths().GetLauncherFileNoExt(), L"check_updates.log"));
  terminateEvent_ = std::make_unique<zm::ipc::NamedEvent>(kTerminateEventName);
  if (!configuration_.LoadConfiguration()) return false;
  setup_.LogStartInfo(commandLineText_);
  if (!configuration_.IsValidSpecification()) {
    SetTerminationReason(zm::utils::CR_OPERATION_HAS_INVALID_SPECIFICATION);
    return false;
  }
  configuration_.NormalizeVersions();

  std::unique_ptr<Activity> check =
      services_.createCheckUpdatesActivity ? services_.createCheckUpdatesActivity() : nullptr;
  hiddenWnd_ = std::make_unique<LauncherWndHidden>(loop_, std::move(check),
                                                   [this](std::uint32_t word) { SetTerminationCode(word); });
  hiddenWnd_->SetOnDestroyed([this] { OnWindowClosed(); });
  hasMainWindow_ = true;
  terminateEvent_->WatchAndNotify(hiddenWnd_->Ref(), ZM_ON_CLOSE_LAUNCHER);
  return true;
}
