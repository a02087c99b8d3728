#pragma once
// Paths in the update folder (the named path PATCH_PATH) of the patch
// download and the torrent transfers. Names come from update answers and
// torrent files: only plain file names (no separator of either kind, no
// "..") are joined to the folder.

#include <optional>

#include "Base/Text/String.h"

// The update folder; empty when it is not known.
zm::String GetPatchFolder();
// <update folder>/<name>; none when the name is not a plain file name.
std::optional<zm::String> GetPatchFolderPath(const zm::String& name);
