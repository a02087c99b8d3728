/*
 * Carries a listed file's download from its old name to its place in the game. Old plain names are
 * changed to the record's unique names, torrent files are read to group records of equal content,
 * checksums are computed under a cancel flag, and the finished download is renamed into the game
 * folder. Failures come back in different ways: an unopened file as a result value, a failed
 * old-name rename as a log line, a failed final move as an exception.
 */
#include "Update/Actions/Integrity/ListedFiles/IntegrityDownloads.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Content/PatchFolder.h"
#include "Stats/StatisticsCollector.h"

using zm::String;

namespace {

struct CancelWatch {
  const zm::utils::AtomicInt* flag;
};

// Returns true to go on. Only a flag value of 1 stops the work; with a null flag it cannot be
// cancelled.
bool GoOnUnlessCancelled(void* user, float) {
  const zm::utils::AtomicInt* flag = static_cast<const CancelWatch*>(user)->flag;
  return !flag || flag->Read() != 1;
}

}  // namespace

zm::utils::ChecksumResult ComputeChecksumBeneath(const String& root, const String& relative, std::uint32_t blockMiB,
                                                 const zm::utils::AtomicInt* cancelFlag) {
  zm::platform::FileDescriptor file;
  // The exception becomes a result here, so callers test the outcome and need no handler for a
  // file that is missing or cannot be opened.
  try {
    file = zm::utils::OpenBeneathForReading(root, relative);
  } catch (const zm::Exception&) {
    return zm::utils::ChecksumResult{0, zm::utils::ChecksumOutcome::OpenFailed};
  }
  CancelWatch watch{cancelFlag};
  return zm::utils::ComputeDescriptorChecksum(file.get(), zm::utils::CHECKSUM_ADLER32, blockMiB, &GoOnUnlessCancelled,
                                              &watch);
}

std::optional<zm::utils::ChecksumResult> TakeReadAheadChecksum(zm::utils::ChecksumReadAhead& readAhead,
                                                               const zm::utils::AtomicInt* cancelFlag) {
  CancelWatch watch{cancelFlag};
  return readAhead.Next(&GoOnUnlessCancelled, &watch);
}

std::optional<zm::ptp::InfoHash> ReadTorrentInfoHash(const String& path) {
  bool folder = false;
  // A missing path or a folder ends here, before the torrent reader is asked to load it.
  if (!zm::utils::SysPathExists(path.c_str(), &folder) || folder) return std::nullopt;
  return zm::ptp::ReadTorrentFileInfoHash(path);
}

// The groups hold plain pointers, so the records must outlive them. Two records with equal info
// hashes, A before B, give one group [A, B], both with torrentId still unset.
TorrentGroups GroupRecordsByInfoHash(const std::vector<IntegrityFileRecord*>& records) {
  TorrentGroups groups;
  for (IntegrityFileRecord* record : records) {
    const std::optional<zm::ptp::InfoHash> hash = ReadTorrentInfoHash(record->GetTorrentPath());
    if (hash) groups[*hash].push_back(TorrentGroupEntry{std::nullopt, record});
  }
  return groups;
}

// A top-level "a.pak" becomes "00000000a.pak", and its ".download" and ".torrent" companions
// follow the same pattern. Each rename stands alone, so one missing file does not hold back the
// others.
void MigrateOldStyleDownloads(const IntegrityFileRecord& record, const String& logPrefix) {
  // The plain name was checked when the list was read; the update folder
  // holds no sub-folders of ours.
  const std::optional<String> old = GetPatchFolderPath(record.name);
  if (!old) return;
  RenameOldStyleDownload(*old, record.GetUpdatePath(), logPrefix);
  RenameOldStyleDownload(*old + L".download", record.GetPartialPath(), logPrefix);
  RenameOldStyleDownload(*old + L".torrent", record.GetTorrentPath(), logPrefix);
}

void RenameOldStyleDownload(const String& oldPath, const String& newPath, const String& logPrefix) {
  bool folder = false;
  if (!zm::utils::SysPathExists(oldPath.c_str(), &folder) || folder) return;
  zm::utils::WriteLog(zm::utils::LOG_INFO,
                      String::Format(L"%s: found downloaded file by previous version of launcher %s, renaming to %s "
                                     L"(unique naming style)",
                                     logPrefix, oldPath, newPath));
  try {
    zm::utils::RenameFileSafe(oldPath.c_str(), newPath.c_str());
  } catch (const zm::SysException& e) {
    zm::utils::WriteLog(zm::utils::LOG_WARNING, String::Format(L"Unable to rename. %s: %s", e.What(), e.Message()));
  }
}

void MoveDownloadIntoPlace(const IntegrityFileRecord& record) {
  // The target is settled first, so an unusable name raises before any folder is created.
  const std::optional<String> target = record.GetGameRelativePath();
  if (!target) ZM_THROW_USR(String::Format(L"Unusable file name \"%s\"", record.name));
  const String root = IntegrityFileRecord::GetGameRoot();
  // The rename needs its target folder to exist; a file at the top of the list needs none.
  if (!record.folder.empty()) zm::utils::CreateFoldersBeneath(root, record.folder);
  zm::utils::RenameBeneath(root, record.GetUpdateRelativePath(), *target);
}

void ReportCheckedFile(const IntegrityFileRecord& record) {
  const std::uint32_t size = record.size;
  stats::ReportToCollector([&](stats::StatisticsCollector& collector) { collector.AddIntegrityCheckedFile(size); });
}
