/*
 * Answers two questions about a torrent file on disk: what its v1 info hash is, and whether an
 * already open file holds exactly its content. Both parse the torrent file anew and refuse one
 * without a v1 hash, which the piece check relies on.
 */
#include "Engines/Torrent/TorrentFileInfo.h"

#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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

bool FileMatchesTorrentFile(const String& path, int fd) {
  if (path.empty() || fd < 0) return false;
  lt::error_code error;
  const lt::torrent_info info(path.ToUtf8(), error);
  if (error || !info.is_valid() || !info.info_hashes().has_v1() || info.num_files() != 1) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != info.total_size()) return false;
  std::vector<char> piece(static_cast<std::size_t>(info.piece_length()));
  for (const lt::piece_index_t index : info.piece_range()) {
    const auto size = static_cast<std::size_t>(info.piece_size(index));
    // Widened to 64 bits before the multiplication: with pieces of 4 MiB, piece 512 starts at
    // 2147483648, one past the largest 32-bit int.
    const auto offset = static_cast<off_t>(static_cast<std::int64_t>(static_cast<int>(index)) * info.piece_length());
    for (std::size_t done = 0; done < size;) {
      // pread leaves the descriptor's own position alone. A short read is continued from done; a
      // result of 0 means the file ended early and counts as a mismatch.
      const ssize_t got = ::pread(fd, piece.data() + done, size - done, offset + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    if (lt::hasher(piece.data(), static_cast<int>(size)).final() != info.hash_for_piece(index)) return false;
  }
  return true;
}

}  // namespace zm::ptp
