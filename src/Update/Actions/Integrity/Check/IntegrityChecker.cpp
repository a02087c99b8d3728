/*
 * Compares each listed record with its file on disk, by kind, then size, then Adler-32 checksum,
 * and moves the record from LISTED to VALID or NEEDS_DOWNLOAD. CheckFiles first queues the files
 * for reading ahead, then walks the records in the same order, with one ReadAheadTurn per record
 * keeping queue and walk in step. pvt_CheckRecord turns to the update folder when the game folder
 * lacks the file, and adds the valid and the resumable bytes to the shared sizes.
 */
#include "Update/Actions/Integrity/Check/IntegrityChecker.h"

#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/ChecksumReadAhead.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityDownloads.h"

using zm::String;
using zm::utils::BeneathEntry;
using zm::utils::BeneathKind;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::WriteLog;

namespace {

// A file or link goes through the no-links helper; a folder in a file's
// place (reached without a link on the way) goes with all it holds.
void DeleteEntry(const String& root, const String& relative, BeneathKind kind) {
  if (kind == BeneathKind::Folder) {
    zm::utils::KillFileSafe(zm::utils::JoinPath(root, relative).c_str());
  } else {
    zm::utils::DeletePathBeneathSafe(root, relative);
  }
}

}  // namespace

IntegrityChecker::IntegrityChecker(IntegrityRecords& records, IntegritySizes& sizes,
                                   const zm::utils::AtomicInt* cancelFlag, ProgressSink progress)
    : records_(records), sizes_(sizes), cancelFlag_(cancelFlag), progress_(std::move(progress)) {}

bool IntegrityChecker::CheckFiles(bool& finished, bool& missingDamaged) {
  WriteLog(LOG_INFO, L"Process integrity check list...");
  const std::size_t total = records_.size();
  std::size_t count = 0;
  std::int32_t lastPercent = -1;
  // Only an aborted checksum clears this. A true result with finished false therefore means
  // cancelled, while a false result means a file could not be dealt with.
  finished = true;
  missingDamaged = false;
  binDiffs_.Reset();
  // Every listed file in the game folder is read and summed ahead in the
  // order of the check; each record takes its own file's checksum, or
  // passes it over.
  const String root = IntegrityFileRecord::GetGameRoot();
  zm::utils::ChecksumReadAhead readAhead(zm::utils::CHECKSUM_ADLER32, kIntegrityChecksumBlockMiB,
                                         zm::utils::ChecksumReadAhead::WorkersForDrive());
  // This loop must pick the same records in the same order as the checking loop below. One file
  // too many or too few in the queue would shift the turn of each later record onto another file.
  for (const auto& entry : records_) {
    const IntegrityFileRecord& record = *entry.second;
    if (record.state != IntegrityFileRecord::LISTED) continue;
    readAhead.Add(
        [root, relative = record.GetGameRelativePath()] {
          // A record without a usable path still gets its place in the queue, with an empty
          // descriptor, so the order holds.
          return relative ? zm::utils::OpenBeneathForReading(root, *relative) : zm::platform::FileDescriptor();
        },
        record.size);
  }
  for (auto& entry : records_) {
    IntegrityFileRecord& record = *entry.second;
    if (record.state != IntegrityFileRecord::LISTED) continue;
    // The destructor passes the turn on the early returns, so the queue moves on however the
    // iteration ends.
    ReadAheadTurn turn{readAhead};
    const String description = record.Describe();
    if (!pvt_CheckRecord(record, description, turn, finished)) return false;
    if (!finished) return true;
    turn.Pass();

    ++count;
    // The total counts records in other states too, so the percentage may end below 100 when some
    // are skipped. The fraction is cut off: 3 of 8 gives 37.5 and is reported as 37. The total
    // cannot be zero inside this loop.
    const auto percent = static_cast<std::int32_t>(static_cast<double>(count) / static_cast<double>(total) * 100.0);
    // The page hears of each percent once, not of each of thousands of files.
    if (percent != lastPercent) progress_(percent);
    lastPercent = percent;

    // Runs whether the file proved valid or not, and before the check can stop on a file the
    // server lacks.
    if (!binDiffs_.Clear(record, description)) return false;
    // A damaged file that the server does not offer cannot be repaired.
    if (record.available && !*record.available && record.state != IntegrityFileRecord::VALID) {
      missingDamaged = true;
      return true;
    }
  }
  return true;
}

std::optional<zm::utils::ChecksumResult> IntegrityChecker::ReadAheadTurn::Take(
    const zm::utils::AtomicInt* cancelFlag) {
  if (done_) return std::nullopt;
  // Set before the call, so that if it throws, the destructor does not skip a second file.
  done_ = true;
  return TakeReadAheadChecksum(readAhead_, cancelFlag);
}

void IntegrityChecker::ReadAheadTurn::Pass() {
  if (done_) return;
  done_ = true;
  readAhead_.Skip();
}

bool IntegrityChecker::pvt_CheckRecord(IntegrityFileRecord& record, const String& description, ReadAheadTurn& turn,
                                       bool& finished) {
  const String root = IntegrityFileRecord::GetGameRoot();
  String relative = *record.GetGameRelativePath();
  bool fromUpdateFolder = false;
  try {
    BeneathEntry found;
    if (!zm::utils::QueryBeneath(root, relative, &found)) {
      WriteLog(LOG_INFO, String::Format(L"%s - File is missing", description));
      fromUpdateFolder = true;
      // Comes before the lookup in the update folder, so that the lookup sees the folder as the
      // migration leaves it.
      MigrateOldStyleDownloads(record, description);
      relative = record.GetUpdateRelativePath();
      if (!zm::utils::QueryBeneath(root, relative, &found)) {
        record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
        return true;
      }
    }
    const String path = zm::utils::JoinPath(root, relative);
    const auto size = static_cast<std::uint64_t>(found.size);
    const auto logIncorrectSize = [&] {
      WriteLog(LOG_INFO, String::Format(L"%s - Incorrect size (%.0f): removing file, path: %s", description,
                                        static_cast<double>(size), path));
    };
    // Only a plain file can be the listed one; a link in its place is
    // removed like a wrong file, never followed.
    if (found.kind != BeneathKind::File || size > record.size) {
      record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
      logIncorrectSize();
      DeleteEntry(root, relative, found.kind);
      return true;
    }
    // With a listed size of 100, a file of 120 was removed above in either folder. One of 60 is
    // removed from the game folder, but in the update folder it is kept and adds 60 to the partial
    // bytes. Only a file of exactly 100 is worth a checksum.
    if (size < record.size) {
      record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
      if (fromUpdateFolder) {
        // The repair resumes it.
        sizes_.partial.Add(size);
      } else {
        logIncorrectSize();
        DeleteEntry(root, relative, found.kind);
      }
      return true;
    }
    record.state = IntegrityFileRecord::CHECKING;
    std::optional<zm::utils::ChecksumResult> ahead;
    // Only files of the game folder were queued, so one found in the update folder is summed
    // directly below, as is one for which the turn yields nothing.
    if (!fromUpdateFolder) ahead = turn.Take(cancelFlag_);
    const zm::utils::ChecksumResult checksum =
        ahead ? *ahead : ComputeChecksumBeneath(root, relative, kIntegrityChecksumBlockMiB, cancelFlag_);
    // Tested before the comparison, because an aborted checksum says nothing about the file: taken
    // for a mismatch, it would get a good file deleted. The record stays in CHECKING.
    if (checksum.outcome == zm::utils::ChecksumOutcome::Aborted) {
      finished = false;
      return true;
    }
    if (checksum.Computed() && checksum.value == record.checksum) {
      record.state = IntegrityFileRecord::VALID;
      sizes_.valid.Add(record.size);
      if (fromUpdateFolder) {
        WriteLog(LOG_INFO, String::Format(L"%s - Moving valid update file from %s to %s", description,
                                          record.GetUpdatePath(), record.GetGamePath()));
        MoveDownloadIntoPlace(record);
        ReportCheckedFile(record);
      }
      return true;
    }
    record.state = IntegrityFileRecord::NEEDS_DOWNLOAD;
    WriteLog(LOG_INFO, String::Format(L"%s - Incorrect crc (%.0f): removing file, path: %s", description,
                                      static_cast<double>(checksum.value), path));
    DeleteEntry(root, relative, found.kind);
    return true;
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"%s: %s", error.What(), error.Message()));
    return false;
  }
}
