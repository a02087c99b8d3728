#pragma once
// The downloads of listed files in the update folder: the names an earlier
// launcher gave them, their checksums, the grouping of the files to restore
// by the content their torrent files describe (so that equal files travel
// once), and their move into the game folder.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Base/Files/ChecksumReadAhead.h"
#include "Base/Files/FileInfo.h"
#include "Base/Text/String.h"
#include "Base/Threads/AtomicInt.h"
#include "Engines/Torrent/TorrentFileInfo.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"

// Requests or torrents handed to a sub-action at a time.
constexpr std::size_t kIntegrityMaxInFlight = 60;
constexpr std::uint32_t kIntegrityChecksumBlockMiB = 2;

struct TorrentGroupEntry {
  // Set for the record whose torrent was handed to the torrent action.
  std::optional<std::int32_t> torrentId;
  IntegrityFileRecord* record = nullptr;
};

using TorrentGroups = std::map<zm::ptp::InfoHash, std::vector<TorrentGroupEntry>>;

// The info hash of the metainfo file at path; none when it is missing or
// cannot be loaded.
std::optional<zm::ptp::InfoHash> ReadTorrentInfoHash(const zm::String& path);

// Each record, in the given order, under the info hash of its torrent file;
// records whose torrent file gives none are left out.
TorrentGroups GroupRecordsByInfoHash(const std::vector<IntegrityFileRecord*>& records);

// Renames the download, the partial download and the torrent file that an
// earlier launcher left under the file's plain name to the record's unique
// names. The log lines begin with prefix.
void MigrateOldStyleDownloads(const IntegrityFileRecord& record, const zm::String& logPrefix);
// One such rename, when a file (not a folder) lies at oldPath; a failure is
// logged as a warning.
void RenameOldStyleDownload(const zm::String& oldPath, const zm::String& newPath, const zm::String& logPrefix);

// Adler-32 of root/relative, reached without following a link (a link, or
// a file that cannot be opened, gives OpenFailed); a cancel flag of 1
// aborts it between blocks.
zm::utils::ChecksumResult ComputeChecksumBeneath(const zm::String& root, const zm::String& relative,
                                                 std::uint32_t blockMiB, const zm::utils::AtomicInt* cancelFlag);

// The Adler-32 of the next file read ahead, with the same cancel flag;
// nothing when the file read ahead is not the one there now.
std::optional<zm::utils::ChecksumResult> TakeReadAheadChecksum(zm::utils::ChecksumReadAhead& readAhead,
                                                               const zm::utils::AtomicInt* cancelFlag);

// Moves the record's download from the update folder to its place in the
// game folder, creating its folder below the game root; raises
// zm::Exception.
void MoveDownloadIntoPlace(const IntegrityFileRecord& record);
// Tells the statistics that a listed file was put in place.
void ReportCheckedFile(const IntegrityFileRecord& record);
