#include "Engines/Torrent/TorrentFileInfo.h"

#include <libtorrent/torrent_info.hpp>

#include <algorithm>

namespace zm::ptp {

std::optional<InfoHash> ReadTorrentFileInfoHash(const String& path) {
  if (path.empty()) return std::nullopt;
  lt::error_code error;
  const lt::torrent_info info(path.ToUtf8(), error);
  if (error || !info.is_valid() || !info.info_hashes().has_v1()) return std::nullopt;
  const lt::sha1_hash v1 = info.info_hashes().v1;
  InfoHash hash{};
  std::copy(v1.begin(), v1.end(), hash.begin());
  return hash;
}

}  // namespace zm::ptp
