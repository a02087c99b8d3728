#pragma once
// Volumes of one pass whose torrents are one torrent (the same info hash,
// so the same content). The session holds such a torrent once, for the
// first volume that asked; the others wait for it and, once that volume is
// complete in place, take a copy of its file instead of being fetched.

#include <cstdint>
#include <map>
#include <optional>

#include "Content/PatchInfo.h"
#include "Engines/Torrent/TorrentFileInfo.h"

class SameContentVolumes {
 public:
  // The torrent made earlier in this pass for that content; kNoTorrent
  // when none (or the content is not known).
  std::int32_t FindTorrent(const std::optional<zm::ptp::InfoHash>& content) const;
  void AddTorrent(std::int32_t id, const std::optional<zm::ptp::InfoHash>& content);

  // The volume is to have the bytes of that torrent's volume.
  void Wait(std::int32_t id, const zm::PatchInfo::VolumePtr& volume);
  // The volumes waiting for that torrent, which no longer wait.
  zm::PatchInfo::Volumes Take(std::int32_t id);
  // Every volume still waiting, none waiting any more.
  zm::PatchInfo::Volumes TakeAll();

 private:
  std::map<zm::ptp::InfoHash, std::int32_t> torrents_;
  std::multimap<std::int32_t, zm::PatchInfo::VolumePtr> waiting_;
};

// Gives the volume `to` the bytes of the complete volume `from`, both in the
// update folder: a copy in its ".download" file counts only with the size
// the answer gives and every piece its own .torrent file describes, and
// then takes the volume's name. Nothing of a copy that failed is left.
// Raises zm::Exception.
void CopyVolumeFile(const zm::PatchInfo::ArchiveVolumeFile& from, const zm::PatchInfo::ArchiveVolumeFile& to);
