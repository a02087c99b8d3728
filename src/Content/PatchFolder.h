#pragma once
// Paths in the update folder (the named path PATCH_PATH), for all update
// work: the patch download, the torrent transfers, the integrity repair,
// unpacking, installing and clearing. Names come from update answers and
// torrent files: only plain file names (no separator of either kind, no
// "..") are joined to the folder.

#include <optional>

#include "Base/Text/String.h"

// The update folder; none when it is not known (an empty one is known).
std::optional<zm::String> FindPatchFolder();
// The update folder; empty when it is not known.
zm::String GetPatchFolder();
// <update folder>/<name>; none when the name is not a plain file name.
std::optional<zm::String> GetPatchFolderPath(const zm::String& name);
