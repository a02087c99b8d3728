#pragma once
// Small helpers of the engines over diff file names and sizes.

#include "Base/Text/String.h"

namespace keldiff {

// The file's size as a signed 32-bit number: 0 when it cannot be opened,
// -1 from 2 GiB on.
int GetFileSize(const zm::String& path);

// The text after the last "."; the whole path when there is none.
zm::String GetExtension(const zm::String& path);
// The text before the last "."; the whole path when there is none.
zm::String StripExtension(const zm::String& path);

}  // namespace keldiff
