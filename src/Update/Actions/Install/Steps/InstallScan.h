#pragma once
// The preparation of an installation: every patch folder scanned into its
// ordered map of paths, each weighed for the progress figure; in the
// updaters-only mode, the game folder's plug-ins weighed instead.

#include <cstdint>
#include <list>
#include <vector>

#include "Base/Text/String.h"
#include "Update/Actions/Install/Steps/PatchEntry.h"
#include "Update/Actions/Install/Steps/StepReporting.h"

namespace install {

// Fills in the paths and units of every patch and sets the figure's total.
// Returns 0, also when a stop ended the scan, or the Windows error of a
// failed scan (never 0 then). decodeExtensions: what names a diff.
std::int32_t ScanPatches(std::list<PatchEntry>& patches, const zm::String& partName,
                         const std::vector<zm::String>& decodeExtensions, StepReporting& reporting);
// The one entry of the updaters-only mode: the part's plug-ins in the game
// folder, weighed; the figure's total is theirs.
PatchEntry PrepareUpdatersOnly(const zm::String& gameFolder, const zm::String& partName, InstallProgress& progress);
// Updater plug-in files of the part at the top of the folder.
std::int32_t CountUpdaterDlls(const zm::String& folder, const zm::String& partName);

}  // namespace install
