#pragma once
// Text coming from the 7-Zip library: its wchar_t holds whole code points
// (UTF-32), ours UTF-16 code units.

#include "Base/Text/String.h"

namespace zm::archive::detail {

// Code points above U+FFFF become surrogate pairs; values that are no code
// point (surrogates, above U+10FFFF) become U+FFFD.
String FromLibraryText(const wchar_t* text);

}  // namespace zm::archive::detail
