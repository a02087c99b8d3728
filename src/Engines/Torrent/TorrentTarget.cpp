/*
 * Splits a target path into folder and file name and checks both, then checks the files a torrent
 * lists against the save folder. Each refusal is logged and ends the check at once, so one bad
 * name refuses the whole list.
 */
#include "Engines/Torrent/TorrentTarget.h"

#include <filesystem>
#include <system_error>

#include "Base/Errors/Exception.h"
#include "Base/Files/BeneathRoot.h"
#include "Base/Files/FileInfo.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/RelativePath.h"
#include "Base/Log/Log.h"

namespace zm::ptp {
namespace {

void Refuse(const wchar_t* why, const String& path) {
  utils::WriteLog(utils::LOG_WARNING, String::Format(L"Torrent target %s refused: %s", path, why));
}

// The folder, links resolved, is the root or beneath it.
bool IsWithin(const std::filesystem::path& folder, const std::filesystem::path& root) {
  // With an error code the calls do not throw; a path that cannot be resolved counts as outside.
  std::error_code error;
  const auto resolvedFolder = std::filesystem::canonical(folder, error);
  if (error) return false;
  const auto resolvedRoot = std::filesystem::canonical(root, error);
  if (error) return false;
  auto inFolder = resolvedFolder.begin();
  // Compares whole components, not text: /games/ab is not beneath /games/a, while /games/a/b and
  // /games/a itself are.
  for (const auto& part : resolvedRoot) {
    if (inFolder == resolvedFolder.end() || *inFolder != part) return false;
    ++inFolder;
  }
  return true;
}

}  // namespace

bool ResolveTorrentTarget(const String& targetFile, TorrentTarget& target) {
  const std::size_t slash = targetFile.rfind(L'/');
  if (targetFile.empty() || targetFile[0] != L'/' || slash == String::npos) {
    Refuse(L"no save folder", targetFile);
    return false;
  }
  const String name = targetFile.substr(slash + 1);
  if (!utils::IsPlainFileName(name)) {
    Refuse(L"not a file name", targetFile);
    return false;
  }
  // "/data/game/x.pak" gives "/data/game"; for "/x.pak" the cut would be empty, so the root is
  // named outright.
  const String folder = slash == 0 ? String(L"/") : targetFile.substr(0, slash);
  bool isFolder = false;
  std::string folderUtf8;
  if (!utils::SysPathExists(folder.c_str(), &isFolder) || !isFolder ||
      !utils::GetShortPathUtf8(folder.c_str(), folderUtf8)) {
    Refuse(L"the folder does not exist", targetFile);
    return false;
  }
  const wchar_t* gameFolder = utils::LauncherPaths::Instance().GetPaths().GetWorkingDir();
  // Comes after the existence check because resolving links needs a folder that exists. Without a
  // known game folder this limit does not apply.
  if (gameFolder && *gameFolder && !IsWithin(folderUtf8, String(gameFolder).ToUtf8())) {
    Refuse(L"outside the game folder", targetFile);
    return false;
  }
  // Written only once every check has passed; a refused target leaves the caller's struct
  // unchanged.
  target.saveFolder = folderUtf8;
  target.fileName = name.ToUtf8();
  return true;
}

bool AreTorrentFilesSafe(const std::string& saveFolder, const std::vector<std::string>& paths) {
  const String root(saveFolder.c_str());
  for (const std::string& path : paths) {
    const String name(path.c_str());
    String normalized;
    if (!utils::NormalizeRelativePath(name, normalized)) {
      utils::WriteLog(utils::LOG_WARNING, String::Format(L"Torrent file name refused: %s", name));
      return false;
    }
    try {
      utils::BeneathEntry entry;
      // The normalized name is what gets looked up. An entry that is not found passes, since the
      // torrent may yet create it.
      if (utils::QueryBeneath(root, normalized, &entry) && entry.kind == utils::BeneathKind::Link) {
        utils::WriteLog(utils::LOG_WARNING, String::Format(L"Torrent file is a link: %s", name));
        return false;
      }
    } catch (const Exception& e) {
      // A lookup that throws refuses the torrent instead of letting the exception reach the
      // caller.
      utils::WriteLog(utils::LOG_WARNING, String::Format(L"Torrent file %s refused: %s", name, e.Message()));
      return false;
    }
  }
  return true;
}

}  // namespace zm::ptp
