/*
 * Adds or removes a part's integrity option in the shared configuration, saves it on request, and
 * reports an added check to the statistics once the configuration is released.
 */
#include "Launcher/PartIntegrityOption.h"

#include "Base/Files/LauncherPaths.h"
#include "Content/Config/LauncherInfo.h"
#include "Content/ContentQueries.h"
#include "Content/IntegrityOptions.h"
#include "Stats/StatisticsCollector.h"

void SetPartIntegrityOption(const zm::String& part, bool add, bool save) {
  {
    auto config = zm::utils::LauncherInfoSingle::Instance();
    // Leaves the whole function, so an unsupported part causes neither a save nor a report.
    if (!zm::utils::PartSupportsIntegrity(part)) return;
    const zm::String option = zm::utils::MakeIntegrityOption(part);
    if (add) {
      config->settings.GetOptions().Insert(option);
    } else {
      config->settings.GetOptions().Remove(option);
    }
    // If this raises, the option has already changed in memory and the report below is skipped.
    if (save) config->SaveToFile(zm::utils::LauncherPaths::Instance().GetPaths().GetLauncherInfoFilePath());
  }
  // The collector's lock is never taken while the configuration's is held.
  if (add) stats::ReportToCollector([](stats::StatisticsCollector& collector) { collector.ClearManualIntegrityLaunch(); });
}
