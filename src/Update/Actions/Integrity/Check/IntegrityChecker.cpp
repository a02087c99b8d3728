#include "Update/Actions/Integrity/Check/IntegrityChecker.h"

#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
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
  finished = true;
  missingDamaged = false;
  binDiffs_.Reset();
  for (auto& entry : records_) {
    IntegrityFileRecord& record = *entry.second;
    if (record.state != IntegrityFileRecord::LISTED) continue;
    if (!pvt_CheckRecord(record, finished)) return false;
    if (!finished) return true;

    ++count;
    const auto percent = static_cast<std::int32_t>(static_cast<double>(count) / static_cast<double>(total) * 100.0);
    progress_(percent);

    if (!binDiffs_.Clear(record, record.Describe())) return false;
    // A damaged file that the server does not offer cannot be repaired.
    if (record.available && !*record.available && record.state != IntegrityFileRecord::VALID) {
      missingDamaged = true;
      return true;
    }
  }
  return true;
}

bool IntegrityChecker::pvt_CheckRecord(IntegrityFileRecord& record, bool& finished) {
  const String description = record.Describe();
  const String root = IntegrityFileRecord::GetGameRoot();
  String relative = *record.GetGameRelativePath();
  bool fromUpdateFolder = false;
  try {
    BeneathEntry found;
    if (!zm::utils::QueryBeneath(root, relative, &found)) {
      WriteLog(LOG_INFO, String::Format(L"%s - File is missing", description));
      fromUpdateFolder = true;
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
    const zm::utils::ChecksumResult checksum =
        ComputeChecksumBeneath(root, relative, kIntegrityChecksumBlockMiB, cancelFlag_);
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
