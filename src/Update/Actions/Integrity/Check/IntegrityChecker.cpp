// The integrity list read into records, and the check of every listed file
// in the game folder: valid files stay, damaged ones are removed and marked
// for the repair, complete downloads an earlier run left in the update
// folder are verified and moved into place, and binary diffs left beside a
// game file are cleared away.

#include <set>
#include <utility>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Content/ContentTexts.h"
#include "Engines/Keldiff/KeldiffObject.h"
#include "Platform/Text/Utf8.h"
#include "Update/Actions/Integrity/ActionIntegrity.h"
#include "Update/Actions/Integrity/ListedFiles/FolderHash.h"
#include "Update/Actions/Integrity/ListedFiles/IntegrityList.h"
#include "Update/Notices/PageNotices.h"

using zm::String;
using zm::utils::BeneathEntry;
using zm::utils::BeneathKind;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
using zm::utils::LOG_WARNING;
using zm::utils::WriteLog;

namespace {

// The extensions of the diffs the diff library applies, without the dot.
std::vector<String> BinDiffExtensions() {
  std::vector<String> extensions;
  for (int i = 0; i < keldiff::kDecodeExtensionCount; ++i) extensions.emplace_back(keldiff::kDecodeExtensions[i]);
  return extensions;
}

// name*.<extension>: the name, anything, then the extension.
bool IsBinDiffOf(const String& entry, const String& name, const String& extension) {
  return entry.size() >= name.size() + extension.size() + 1 && entry.compare(0, name.size(), name) == 0 &&
         entry.EndsWith(L"." + extension);
}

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

bool ActionIntegrity::pvt_ParseCheckList(std::uint32_t requestId, const char* data, std::uint64_t size) {
  if (!data || size == 0) return true;
  std::uint32_t next = static_cast<std::uint32_t>(records_.size());
  // Folder and name of every record held: a list names each file once.
  std::map<std::pair<String, String>, const IntegrityFileRecord*> held;
  for (const auto& entry : records_) held.emplace(std::make_pair(entry.second->folder, entry.second->name), entry.second.get());

  ForEachIntegrityListLine(data, static_cast<std::size_t>(size), [&](const IntegrityListLine& line) {
    auto record = std::make_unique<IntegrityFileRecord>();
    const String path(zm::unicode::DecodeUtf8Lenient(line.path.data(), line.path.size()));
    const std::size_t separator = path.find_last_of(L"/\\");
    if (separator == String::npos) {
      record->name = path;
    } else {
      record->name = path.substr(separator + 1);
      record->listedFolder = path.substr(0, separator);
    }
    // A name that would lead out of the game folder is no list line.
    if (!record->listedFolder.empty() && !zm::utils::NormalizeRelativePath(record->listedFolder, record->folder)) {
      WriteLog(LOG_WARNING, String::Format(L"Unusable file name in integrity list: \"%s\"", path));
      return;
    }
    if (!record->GetGameRelativePath()) {
      WriteLog(LOG_WARNING, String::Format(L"Unusable file name in integrity list: \"%s\"", path));
      return;
    }
    record->index = next++;
    record->state = IntegrityFileRecord::LISTED;
    record->uniqueName = FormatFolderHash(record->listedFolder) + record->name;
    record->size = line.size;
    record->checksum = line.checksum;
    if (line.missing) record->available = false;

    const IntegrityListSource* source = nullptr;
    for (const IntegrityListSource& candidate : listSources_) {
      if (candidate.requestId == requestId) {
        source = &candidate;
        break;
      }
    }
    if (!source || source->prefix.empty()) {
      WriteLog(LOG_ERROR, String::Format(L"Can't find http request for id = %u", requestId));
      return;
    }
    record->listSource = source->prefix;
    const auto key = std::make_pair(record->folder, record->name);
    const auto found = held.find(key);
    if (found != held.end()) {
      WriteLog(LOG_ERROR, String::Format(L"Found duplicate: file=\"%s\", crc1=%.0f, crc2=%.0f", record->name,
                                         static_cast<double>(record->checksum),
                                         static_cast<double>(found->second->checksum)));
      return;
    }
    totalSize_.Add(record->size);
    held.emplace(key, record.get());
    const std::uint32_t index = record->index;
    records_[index] = std::move(record);
  });
  return true;
}

bool ActionIntegrity::pvt_CheckFiles(bool& finished, bool& missingDamaged) {
  WriteLog(LOG_INFO, L"Process integrity check list...");
  const std::size_t total = records_.size();
  std::size_t count = 0;
  finished = true;
  missingDamaged = false;
  binDiffs_.clear();
  const String status = String::Format(L"%s %s", GetTargetText(),
                                       String(zm::utils::GetConfiguredText(L"INTEGRITY_TARGET_STATE_CHECK")));
  for (auto& entry : records_) {
    IntegrityFileRecord& record = *entry.second;
    if (record.state != IntegrityFileRecord::LISTED) continue;
    if (!pvt_CheckRecord(record, finished)) return false;
    if (!finished) return true;

    ++count;
    const auto percent = static_cast<std::int32_t>(static_cast<double>(count) / static_cast<double>(total) * 100.0);
    PostSetProgressBar(percent, L"", nullptr);
    PostSetStatusMsg(status.c_str(), PROGRESS_KIND_INSTALLING, kNoSupportLink);

    if (!pvt_ClearBinDiffs(record, record.Describe())) return false;
    // A damaged file that the server does not offer cannot be repaired.
    if (record.available && !*record.available && record.state != IntegrityFileRecord::VALID) {
      missingDamaged = true;
      return true;
    }
  }
  return true;
}

bool ActionIntegrity::pvt_CheckRecord(IntegrityFileRecord& record, bool& finished) {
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
        partialSize_.Add(size);
      } else {
        logIncorrectSize();
        DeleteEntry(root, relative, found.kind);
      }
      return true;
    }
    record.state = IntegrityFileRecord::CHECKING;
    const zm::utils::ChecksumResult checksum = ComputeChecksumBeneath(root, relative, kChecksumBlockMiB, cancelFlag_);
    if (checksum.outcome == zm::utils::ChecksumOutcome::Aborted) {
      finished = false;
      return true;
    }
    if (checksum.Computed() && checksum.value == record.checksum) {
      record.state = IntegrityFileRecord::VALID;
      validSize_.Add(record.size);
      if (fromUpdateFolder) {
        WriteLog(LOG_INFO, String::Format(L"%s - Moving valid update file from %s to %s", description,
                                          record.GetUpdatePath(), record.GetGamePath()));
        pvt_MoveIntoPlace(record);
        pvt_ReportCheckedFile(record);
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

std::vector<String>& ActionIntegrity::pvt_BinDiffsIn(const String& folder) {
  const auto cached = binDiffs_.find(folder);
  if (cached != binDiffs_.end()) return cached->second;
  std::vector<String>& names = binDiffs_[folder];
  const std::vector<String> extensions = BinDiffExtensions();
  const String root = IntegrityFileRecord::GetGameRoot();
  std::vector<zm::utils::DirectoryEntry> entries;
  // A folder that cannot be listed holds no diffs for us to clear.
  if (!zm::utils::ListFolder(folder.empty() ? root.ToUtf8() : zm::utils::JoinPath(root, folder).ToUtf8(), entries))
    return names;
  for (const zm::utils::DirectoryEntry& entry : entries) {
    if (entry.isFolder) continue;
    const std::size_t slash = entry.path.find_last_of('/');
    const String name(zm::unicode::DecodeUtf8Lenient(entry.path.data() + (slash == std::string::npos ? 0 : slash + 1),
                                                     entry.path.size() - (slash == std::string::npos ? 0 : slash + 1)));
    for (const String& extension : extensions) {
      if (name.EndsWith(L"." + extension)) {
        names.push_back(name);
        break;
      }
    }
  }
  return names;
}

bool ActionIntegrity::pvt_ClearBinDiffs(const IntegrityFileRecord& record, const String& description) {
  const std::vector<String> extensions = BinDiffExtensions();
  String listText;
  for (const String& extension : extensions) {
    if (!listText.empty()) listText += L",";
    listText += String::Format(L"*%s", extension);
  }
  const String root = IntegrityFileRecord::GetGameRoot();
  std::vector<String>& diffs = pvt_BinDiffsIn(record.folder);
  bool logged = false;
  try {
    for (const String& extension : extensions) {
      for (auto it = diffs.begin(); it != diffs.end();) {
        if (!IsBinDiffOf(*it, record.name, extension)) {
          ++it;
          continue;
        }
        if (!logged) {
          WriteLog(LOG_INFO, String::Format(L"%s - Clearing bin-diffs (%s)", description, listText));
          logged = true;
        }
        zm::utils::DeletePathBeneathSafe(root, record.folder.empty() ? *it : zm::utils::JoinPath(record.folder, *it));
        it = diffs.erase(it);
      }
    }
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"Failed clearing bin-diffs: file=\"%s\", what=\"%s\", msg=\"%s\"", record.name,
                                       error.What(), error.Message()));
    return false;
  }
  return true;
}
