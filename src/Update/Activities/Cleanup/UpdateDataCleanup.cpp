/*
 * Clears the update data folder by exclusion. The names that the available parts own go into a
 * set, the folder is listed, and each entry outside the set, apart from the lock file, is handed
 * to the clean-up action. CreateTempFolder is a separate step that belongs after that action has
 * run, because an old "temp" folder is not exempt from the clean-up by itself.
 */
#include "Update/Activities/Cleanup/UpdateDataCleanup.h"

#include <set>
#include <string>
#include <vector>

#include "Base/Errors/Exception.h"
#include "Base/Files/DirectoryEntry.h"
#include "Base/Files/FileOperations.h"
#include "Base/Files/FolderWriterLock.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Log/Log.h"
#include "Content/Config/ContentQueries.h"
#include "Content/Config/LauncherInfo.h"
#include "Update/Actions/Cleanup/ActionClear.h"

using zm::String;
using zm::utils::LOG_ERROR;
using zm::utils::WriteLog;

namespace {

String UpdatesDataPath(const wchar_t* name) {
  const wchar_t* work = zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc();
  return String::Format(L"%s/%s", work ? work : L"", name);
}

}  // namespace

namespace update_cleanup {

void AddTempFolders(ActionClearTempFiles& action) {
  const String folder = UpdatesDataPath(L"UpdatesData/");
  std::set<String> partFolders;
  {
    // The inner block ends the hold on the configuration before the disk is listed.
    auto config = zm::utils::LauncherInfoSingle::Instance();
    const String lang = config->settings.GetLang();
    for (const zm::Content::Part& part : config->GetContent().GetAvailableParts()) {
      // A part with a language owns a folder with the language as suffix: part "sound" with
      // language "EN" keeps "sound_EN", while a plain "sound" folder would go.
      partFolders.insert(zm::utils::PartHasLang(part.name) ? String::Format(L"%s_%s", part.name, lang) : part.name);
    }
  }
  std::vector<zm::utils::DirectoryEntry> entries;
  if (!zm::utils::ListFolder(folder.ToUtf8(), entries)) return;
  for (const zm::utils::DirectoryEntry& entry : entries) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken
    // as the name.
    const std::string name = entry.path.substr(entry.path.find_last_of('/') + 1);
    const String wide(name.c_str());
    if (partFolders.count(wide) != 0) continue;
    // The lock of the running launcher: a new file would let a second
    // launcher in.
    if (L"UpdatesData/" + wide == zm::utils::kGameFolderLockFile) continue;
    action.AddFolder((folder + wide).c_str());
  }
}

void CreateTempFolder() {
  const String temp = UpdatesDataPath(L"UpdatesData/temp");
  try {
    if (!zm::utils::SysCreateComplexFolder(temp.c_str())) {
      WriteLog(LOG_ERROR, String::Format(L"clear dir: can't create dir=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                                         L"UpdatesData/temp", L"create folder", temp));
    }
  } catch (const zm::Exception& error) {
    WriteLog(LOG_ERROR, String::Format(L"clear dir: can't create dir=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                                       L"UpdatesData/temp", error.What(), error.Message()));
  }
}

}  // namespace update_cleanup
