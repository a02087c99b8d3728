/*
 * Keeps two records for volumes of equal content: which torrent downloads a given info hash, and
 * which volumes wait for that torrent. The BitTorrent stage takes the waiting volumes out when the
 * torrent completes or fails, and fills each from the finished file with CopyVolumeFile.
 */
#include "Update/Actions/Download/SameContentVolumes.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/MoveBeneath.h"
#include "Content/PatchFolder.h"
#include "Engines/Torrent/TorrentTypes.h"
#include "Update/Actions/Foundation/PatchFilesOnDisk.h"

using zm::String;

std::int32_t SameContentVolumes::FindTorrent(const std::optional<zm::ptp::InfoHash>& content) const {
  if (!content) return zm::ptp::kNoTorrent;
  const auto found = torrents_.find(*content);
  return found == torrents_.end() ? zm::ptp::kNoTorrent : found->second;
}

// Content without a hash is not recorded, so no later volume is matched to it.
void SameContentVolumes::AddTorrent(std::int32_t id, const std::optional<zm::ptp::InfoHash>& content) {
  if (content) torrents_.emplace(*content, id);
}

void SameContentVolumes::Wait(std::int32_t id, const zm::PatchInfo::VolumePtr& volume) { waiting_.emplace(id, volume); }

// The volumes are collected before their entries are erased; a second call for the same id gives
// an empty list.
zm::PatchInfo::Volumes SameContentVolumes::Take(std::int32_t id) {
  zm::PatchInfo::Volumes volumes;
  const auto [first, last] = waiting_.equal_range(id);
  for (auto entry = first; entry != last; ++entry) volumes.push_back(entry->second);
  waiting_.erase(first, last);
  return volumes;
}

zm::PatchInfo::Volumes SameContentVolumes::TakeAll() {
  zm::PatchInfo::Volumes volumes;
  for (const auto& entry : waiting_) volumes.push_back(entry.second);
  waiting_.clear();
  return volumes;
}

// Works on a partial name and renames last, so an unchecked copy never stands under the final
// name. Failures are thrown.
void CopyVolumeFile(const zm::PatchInfo::ArchiveVolumeFile& from, const zm::PatchInfo::ArchiveVolumeFile& to) {
  const std::optional<String> root = FindPatchFolder();
  const std::optional<String> torrentFile = GetPatchFolderPath(to.fileName + L".torrent");
  if (!root || !torrentFile) ZM_THROW_USR(L"The update folder is not known");
  const String partial = to.fileName + L".download";
  zm::utils::CopyBeneath(*root, from.fileName, *root, partial);
  bool whole = GetUpdateFolderFileSize(partial) == to.size;
  // The content is read only when the size fits, and is checked against the target's own torrent
  // file. The descriptor closes with this block, before the file is deleted or renamed.
  if (whole) {
    const zm::platform::FileDescriptor copy = zm::utils::OpenBeneathForReading(*root, partial);
    whole = zm::ptp::FileMatchesTorrentFile(*torrentFile, copy.get());
  }
  if (!whole) {
    zm::utils::DeleteBeneath(*root, partial);
    ZM_THROW_USR(L"The copy is not the file its size and torrent describe");
  }
  zm::utils::RenameBeneath(*root, partial, to.fileName);
}
