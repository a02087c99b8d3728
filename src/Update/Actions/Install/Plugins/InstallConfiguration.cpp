/*
 * Changes single options of the launcher configuration through its accessor and writes the
 * configuration to disk, saving within the same hold as the change.
 */
#include "Update/Actions/Install/Plugins/InstallConfiguration.h"

#include "Base/Files/LauncherPaths.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/IntegrityOptions.h"
#include "Update/Actions/Install/Plugins/InstallStatistics.h"

void SaveLauncherConfiguration() {
  const wchar_t* path = zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath();
  zm::utils::LauncherInfoSingle::Instance()->SaveToFile(path ? path : L"");
}

void SetPartIntegrityOption(const zm::String& part, bool add, bool save) {
  const zm::String option = zm::utils::MakeIntegrityOption(part);
  zm::String reason;
  {
    // The save below asks for the instance again while this one is held, so the accessor has to
    // allow nested use on one thread.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    if (zm::utils::ValidateIntegrityOption(option, reason, false)) {
      if (add) {
        config->settings.GetOptions().Insert(option);
      } else {
        config->settings.GetOptions().Remove(option);
      }
    }
    // Runs even when the part was not recognised and nothing changed; if it throws, the statistics
    // call below is skipped.
    if (save) SaveLauncherConfiguration();
  }
  // The collector's lock never follows the configuration's.
  if (add) InstallStatistics::Get().ClearManualIntegrityLaunch();
}

void SetApplyUpdatesOption(bool apply, bool save) {
  auto config = zm::utils::LauncherInfoSingle::Instance();
  if (apply) {
    config->settings.GetOptions().Set(zm::utils::INSTALL_MODE_APPLY_UPDATES);
  } else {
    config->settings.GetOptions().Clear(zm::utils::INSTALL_MODE_APPLY_UPDATES);
  }
  if (save) SaveLauncherConfiguration();
}
