#pragma once
// The bin-diff step of an installation: one patch folder applied to the
// game folder through the diff library.

#include <cstdint>
#include <map>

#include "Base/Text/String.h"
#include "Update/Actions/Install/Diffs/DiffLibrary.h"
#include "Update/Actions/Install/Steps/PatchEntry.h"
#include "Update/Actions/Install/Steps/StepReporting.h"

namespace install {

// Creates the decoder's library object; 0, or never 0 when there is none
// and the installation must not go on.
std::int32_t InitDiffLibrary(DiffDecoder& decoder, InstallAlertSink& alerts);
// Moves and decodes the scanned paths of one patch into the game folder,
// taking each out of files as it goes; false when the installation ends.
bool ApplyBinDiffs(std::map<zm::String, PatchFile>& files, DiffDecoder& decoder, const zm::String& gameFolder,
                   StepReporting& reporting);

}  // namespace install
