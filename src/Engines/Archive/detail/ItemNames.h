#pragma once
// Which archive items may reach the disk, and under which name: the name
// must stay inside the destination (no absolute name, no "..", no drive),
// and links are never created.

#include <cstdint>

#include "Base/Text/String.h"

namespace zm::archive::detail {

// A symbolic link made on Linux (mode bits above 0x8000) or a Windows
// reparse point.
bool IsLinkItem(std::uint32_t attributes, bool attributesDefined);

// The item's name relative to the destination, with "/" separators. False
// for an item that may not be written.
bool WritableItemName(const String& path, std::uint32_t attributes, bool attributesDefined, String& relative);

// The permission bits an extracted file gets from its attributes: the mode
// bits of an archive made on Linux (without set-id and sticky bits), 0444
// for a read-only file of a Windows archive; false to keep what it has.
bool ModeFromAttributes(std::uint32_t attributes, std::uint32_t& mode);

}  // namespace zm::archive::detail
