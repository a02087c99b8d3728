#pragma once
// Relative names that come from data (update answers, integrity lists,
// service files, archive entries, torrent files) pass through here before
// they touch the disk, so nothing from outside writes, moves or deletes
// outside the game folder.

#include "Base/Text/String.h"

namespace zm::utils {

// Accepts "\" and "/" as separators and gives the name with "/" only, empty
// and "." components dropped. Refuses (false, out untouched) an empty name,
// an absolute one, any ".." component, a drive letter or other ":", NUL and
// control characters.
bool NormalizeRelativePath(const String& name, String& out);

// A single file or folder name from data: accepted by NormalizeRelativePath
// unchanged and without any separator.
bool IsPlainFileName(const String& name);

// root + "/" + relative, the root without trailing separators.
String JoinPath(const String& root, const String& relative);

}  // namespace zm::utils
