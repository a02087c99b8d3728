/*
 * Derives a record's paths and URLs on demand from its few stored fields, so nothing has to be
 * kept in step when a field changes. Game paths are built from folder and name, update paths from
 * uniqueName, and URLs from listSource and listedFolder.
 */
#include "Update/Actions/Integrity/ListedFiles/IntegrityFileRecord.h"

#include "Base/Errors/Exception.h"
#include "Base/Files/LauncherPaths.h"
#include "Base/Files/RelativePath.h"
#include "Content/PatchFolder.h"

zm::String IntegrityFileRecord::GetGameRoot() {
  return zm::String(zm::utils::LauncherPaths::Instance().GetPaths().GetWorkingDirUnc());
}

zm::String IntegrityFileRecord::Describe() const {
  // The numbers go through double for the %.0f format; a double holds every 32-bit value exactly.
  return zm::String::Format(L"> File=\"%s, unique name =\"%s\" , expected: size=%.0f, crc=%.0f", name, uniqueName,
                            static_cast<double>(size), static_cast<double>(checksum));
}

zm::String IntegrityFileRecord::GetFileUrl() const {
  zm::String url = listSource + L"/";
  // Uses the folder as the list spelled it, not the native form: prefix "P", folder "a/b" and name
  // "c" give "P/a/b/c".
  if (!listedFolder.empty()) url += listedFolder + L"/";
  return url + name;
}

zm::String IntegrityFileRecord::GetTorrentUrl() const { return GetFileUrl() + L".torrent"; }

std::optional<zm::String> IntegrityFileRecord::GetGameRelativePath() const {
  zm::String relative;
  // The name is checked by itself first, because a top-level name is returned without being
  // normalized.
  if (!zm::utils::IsPlainFileName(name)) return std::nullopt;
  if (folder.empty()) return name;
  if (!zm::utils::NormalizeRelativePath(folder + L"/" + name, relative)) return std::nullopt;
  return relative;
}

zm::String IntegrityFileRecord::GetGameFolder() const {
  const zm::String root = GetGameRoot();
  return folder.empty() ? root : zm::utils::JoinPath(root, folder);
}

zm::String IntegrityFileRecord::GetGamePath() const { return zm::utils::JoinPath(GetGameFolder(), name); }

zm::String IntegrityFileRecord::GetUpdatePath() const {
  return zm::utils::JoinPath(GetPatchFolder(), uniqueName);
}

zm::String IntegrityFileRecord::GetPartialPath() const { return GetUpdatePath() + L".download"; }

zm::String IntegrityFileRecord::GetTorrentPath() const { return GetUpdatePath() + L".torrent"; }

zm::String IntegrityFileRecord::GetUpdateRelativePath() const {
  // The closing slash makes the match stop at a folder boundary: with root "/g", "/g/up" passes
  // and leaves "up", while "/g2/up" is refused.
  const zm::String root = GetGameRoot() + L"/";
  const zm::String updates = GetPatchFolder();
  zm::String relative;
  // An empty game root leaves just "/", which would match any absolute path, hence the size test.
  if (root.size() <= 1 || updates.compare(0, root.size(), root) != 0 ||
      !zm::utils::NormalizeRelativePath(updates.substr(root.size()), relative))
    ZM_THROW_USR(L"The update folder is not in the game folder");
  return zm::utils::JoinPath(relative, uniqueName);
}
