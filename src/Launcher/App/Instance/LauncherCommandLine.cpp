/*
 * Sorts a command line into a run mode and decides whether a second start may wait for the first.
 */
#include "Launcher/App/Instance/LauncherCommandLine.h"

#include "Base/Errors/TerminationCode.h"
#include "Content/Config/IntegrityOptions.h"

using zm::String;

RunMode RunModeFromCommandLine(const CommandLineOptions& options) {
  using zm::utils::GetCallerModeSwitch;
  for (const RunMode mode : {RUN_MODE_OPEN_PORTS, RUN_MODE_CHECK_UPDATES, RUN_MODE_BACKGROUND}) {
    if (options.Has(GetCallerModeSwitch(static_cast<std::uint32_t>(mode)))) return mode;
  }
  return RUN_MODE_NORMAL;
}

bool QueuesBehindRunningInstance(const CommandLineOptions& options) {
  if (options.Has(L"-restart") || options.Has(L"-commit")) return true;
  for (const String& name : options.GetOptionNames()) {
    String option = name;
    option.TrimLeft(L"-");
    // Being shorter after the trim proves there was a dash: "-integrity_x" becomes "integrity_x"
    // and is looked up, a bare "integrity_x" is passed over.
    if (option.size() < name.size() && zm::utils::IsIntegrityOption(option)) return true;
  }
  return false;
}
