/*
 * Deletes leftover binary diffs lying beside the listed files. The constructor turns the diff
 * library's extension table into the list to match and the text for the log. Clear then asks for
 * the diffs in the record's folder, which are read from disk on first use and served from a map
 * afterwards, so a folder with thousands of listed files is read once. Deleted names leave the map
 * too, until Reset empties it.
 */
#include "Update/Actions/Integrity/Check/BinDiffCleaner.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/RelativePath.h"
#include "Base/Files/SafeFileOperations.h"
#include "Base/Log/Log.h"
#include "Engines/Keldiff/KeldiffObject.h"
#include "Platform/Text/Utf8.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::LOG_INFO;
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
  // The size test keeps name and extension from overlapping. With the name "data.pak" and the
  // extension "pak", the entry "data.pak" has 8 characters where 8 + 3 + 1 = 12 are needed, so a
  // listed file is not taken for its own diff.
  return entry.size() >= name.size() + extension.size() + 1 && entry.compare(0, name.size(), name) == 0 &&
         entry.EndsWith(L"." + extension);
}

}  // namespace

BinDiffCleaner::BinDiffCleaner() : extensions_(BinDiffExtensions()) {
  for (const String& extension : extensions_) {
    if (!listText_.empty()) listText_ += L",";
    listText_ += String::Format(L"*%s", extension);
  }
}

std::vector<String>& BinDiffCleaner::pvt_DiffsIn(const String& folder) {
  const auto cached = diffsByFolder_.find(folder);
  if (cached != diffsByFolder_.end()) return cached->second;
  // The empty entry is made before the listing, so a folder that cannot be listed is remembered as
  // empty and not tried again until Reset. The reference stays good because a std::map does not
  // move its elements on insertion.
  std::vector<String>& names = diffsByFolder_[folder];
  const std::vector<String>& extensions = extensions_;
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
        // A name that fits two extensions is still entered once; a second entry would have Clear
        // delete the same file twice.
        break;
      }
    }
  }
  return names;
}

bool BinDiffCleaner::Clear(const IntegrityFileRecord& record, const String& description) {
  // A reference into the map, not a copy: the erase below also shortens the list that later
  // records of the folder see.
  std::vector<String>& diffs = pvt_DiffsIn(record.folder);
  // Most folders hold no diffs: nothing more to do for their files.
  if (diffs.empty()) return true;
  const String root = IntegrityFileRecord::GetGameRoot();
  const String& listText = listText_;
  bool logged = false;
  try {
    for (const String& extension : extensions_) {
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
        // Erased only after the deletion went through, so a name whose deletion throws stays in
        // the list.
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
