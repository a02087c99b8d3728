/*
 * Passes the install steps' alerts to a shared queue, writing the log line first where one is
 * wanted. MarkIntegrity also stores the integrity option of the part, and its result tells the
 * caller whether skipping the file is on record.
 */
#include "Update/Actions/Install/Steps/InstallAlertSink.h"

#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "Update/Actions/Foundation/AlertDispatch.h"
#include "Update/Actions/Foundation/Alerts/InstallPatchAlerts.h"
#include "Update/Actions/Foundation/Alerts/UpdaterAlerts.h"
#include "Update/Actions/Install/Diffs/DiffResults.h"
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"

using zm::String;

InstallAlertSink::InstallAlertSink(std::shared_ptr<AlertQueue> queue, String part)
    : queue_(std::move(queue)), part_(std::move(part)) {}

void InstallAlertSink::Post(const zm::Alert& alert) { queue_->Post(alert); }

void InstallAlertSink::PostLogged(const zm::Alert& alert) {
  zm::LogInstallAlert(alert);
  Post(alert);
}

bool InstallAlertSink::MarkIntegrity(const zm::Alert& alert) {
  try {
    // The option is stored before the alert goes out, so a failure to store it leads to the catch
    // branch, where the alert is followed by a second one naming the configuration file.
    SetPartIntegrityOption(part_, true, true);
    PostLogged(alert);
    return true;
  } catch (const zm::Exception&) {
    try {
      // Takes the option back after the failed store. A zm::Exception here is swallowed so that
      // both alerts below still go out.
      SetPartIntegrityOption(part_, false, false);
    } catch (const zm::Exception&) {
      // Nothing is saved on this way back.
    }
    PostLogged(alert);
    const wchar_t* configuration = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
    PostLogged(install_patch_bindiff_mark_integrity_error(nullptr, configuration));
    return false;
  }
}

void InstallAlertSink::ForwardUpdaterAlert(const zm::Alert& alert) {
  // Only errors get a log line, but alerts of every category are posted.
  LogUpdaterError(alert);
  Post(alert);
}

void InstallAlertSink::LogUpdaterError(const zm::Alert& alert) {
  if (alert.Category() != zm::Alert::kCategoryError) return;
  DispatchAlert(alert, [](const updater_alert& updater) { zm::LogUpdaterAlert(updater); });
}

void InstallAlertSink::Clear() { queue_->Clear(); }
