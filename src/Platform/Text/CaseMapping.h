#pragma once
// Letter case per UTF-16 code unit, the way the Windows case functions map
// it: surrogates and mappings that leave the 16-bit range stay as they are.
// One UTF-8 character-type locale, whatever the program sets globally.

#include <string>

namespace zm::unicode {

void LowerUnits(std::wstring& units);
void UpperUnits(std::wstring& units);

}  // namespace zm::unicode
