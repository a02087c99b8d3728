/*
 * Folds the text's units, in order, into one 32-bit seed that wraps on overflow.
 */
#include "Update/Actions/Integrity/ListedFiles/FolderHash.h"

#include <cstdint>

zm::String FormatFolderHash(const zm::String& text) {
  std::uint32_t seed = 0;
  // From a seed of 0, "a" gives 0x61 + 0x9E3779B9, printed as 9E377A1A.
  for (const wchar_t unit : text)
    seed ^= static_cast<std::uint32_t>(unit) + 0x9E3779B9u + (seed << 6) + (seed >> 2);
  return zm::String::Format(L"%08X", seed);
}
