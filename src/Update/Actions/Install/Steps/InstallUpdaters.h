#pragma once
// The updater step of an installation: the part's plug-ins in the game
// folder run through an updater runner stepped on the install worker.

#include <cstdint>

#include "Base/Text/String.h"
#include "Update/Actions/Install/Steps/StepReporting.h"

namespace install {

struct UpdatersOutcome {
  // False when a plug-in failed and the installation ends.
  bool succeeded = true;
  // The plug-ins failed for the system part and a newer launcher runs them.
  bool launcherRestartRequired = false;
};

// updaterUnits: what the run is worth in the progress figure.
UpdatersOutcome RunPostUpdateProcesses(const zm::String& gameFolder, const zm::String& partName,
                                       std::int32_t updaterUnits, StepReporting& reporting);

}  // namespace install
