/*
 * Joins names to the update folder, asking the launcher's paths on each call; names that are not
 * plain are refused first.
 */
#include "Update/Actions/Foundation/PatchFolder.h"

#include "Base/Files/LauncherPaths.h"
#include "Base/Files/RelativePath.h"

zm::String GetPatchFolder() { return zm::String(zm::utils::LauncherPaths::Instance().GetPaths().GetPatchPath()); }

std::optional<zm::String> GetPatchFolderPath(const zm::String& name) {
  if (!zm::utils::IsPlainFileName(name)) return std::nullopt;
  return zm::utils::JoinPath(GetPatchFolder(), name);
}
