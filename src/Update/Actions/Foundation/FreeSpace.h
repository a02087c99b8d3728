#pragma once
// Room on the disk for downloads: the free bytes of a folder's volume, and
// the page's text when there are not enough.

#include <cstdint>
#include <functional>
#include <optional>

#include "Base/Text/String.h"

// Free bytes available to us on the volume of a path; none when unknown.
std::optional<std::uint64_t> QueryFreeSpace(const zm::String& path);

using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const zm::String& path)>;
// An empty query restores the system's.
void SetFreeSpaceQueryForTesting(FreeSpaceQuery query);

// "Not enough space on disk "<drive>".<BR><needed> GB|MB|KB required." in
// the configured language, the unit chosen by the amount.
zm::String FormatDiskFullText(const zm::String& drive, std::uint64_t needed);
