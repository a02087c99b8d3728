#pragma once
// The short hash that keeps the downloads of equal file names from
// different folders apart in the one update folder.

#include "Base/Text/String.h"

// Eight upper-case hexadecimal digits of a hash over the text's UTF-16
// units, exactly as written: "" gives 00000000, "abc" gives FB515711.
zm::String FormatFolderHash(const zm::String& text);
