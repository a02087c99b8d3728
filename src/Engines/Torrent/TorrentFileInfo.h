#pragma once
// What a .torrent file on disk says about itself, read without a session.

#include <array>
#include <cstdint>
#include <optional>

#include "Base/Text/String.h"

namespace zm::ptp {

using InfoHash = std::array<std::uint8_t, 20>;

// The v1 info hash of the metainfo file at path: the key under which the
// session knows the torrent. None when the file is missing, is no metainfo
// the library can load, or carries no v1 hash (a v2-only torrent).
std::optional<InfoHash> ReadTorrentFileInfoHash(const String& path);

}  // namespace zm::ptp
