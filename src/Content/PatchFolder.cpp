/*
 * Looks up the update folder and builds paths inside it.
 */
#include "Content/PatchFolder.h"

#include "Base/Files/LauncherPaths.h"
#include "Base/Files/RelativePath.h"

std::optional<zm::String> FindPatchFolder() {
  const wchar_t* folder = zm::utils::LauncherPaths::Instance().GetPaths().GetPatchPath();
  if (!folder) return std::nullopt;
  return zm::String(folder);
}

zm::String GetPatchFolder() { return FindPatchFolder().value_or(zm::String()); }

std::optional<zm::String> GetPatchFolderPath(const zm::String& name) {
  if (!zm::utils::IsPlainFileName(name)) return std::nullopt;
  // An unknown folder does not give none here: the name is then joined to an empty folder.
  return zm::utils::JoinPath(GetPatchFolder(), name);
}
