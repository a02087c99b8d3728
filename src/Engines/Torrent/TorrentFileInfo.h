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

// Whether the open file fd holds exactly the data of the metainfo file at
// path: its one file's length and every piece's v1 hash. False also when
// the metainfo cannot be loaded, lists more than one file or has no v1
// hashes, and when the file cannot be read.
bool FileMatchesTorrentFile(const String& path, int fd);

}  // namespace zm::ptp
