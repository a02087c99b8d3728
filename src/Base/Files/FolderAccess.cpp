/*
 * Judges access to a folder by a quick permission query followed by a real trial through
 * SysTestFolder, whose exceptions become a plain false.
 */
#include "Base/Files/FolderAccess.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

#include "Base/Errors/Exception.h"
#include "Base/Files/NativePath.h"
#include "Base/Files/WholeFile.h"

namespace zm::utils {
namespace {

// The folder is the faked one or lies below it.
bool IsDeniedForTesting(const std::string& folder) {
  const char* value = std::getenv(kNoFolderAccessVariable);
  if (!value || !*value) return false;
  const std::string denied = ToNativePath(String(value));
  // The slash check keeps the match on whole names: denying /a/b covers /a/b/c but not /a/bc. The
  // root already ends in its slash and needs its own case.
  return folder == denied || (folder.size() > denied.size() && folder.compare(0, denied.size(), denied) == 0 &&
                              (denied == "/" || folder[denied.size()] == '/'));
}

}  // namespace

bool CheckFolderAccess(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  const std::string path = ToNativePath(folder);
  if (IsDeniedForTesting(path)) return false;
  // AT_EACCESS asks for the effective user, whose rights also govern real file access.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return false;
  try {
    SysTestFolder(folder);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

String GetCurrentDirectoryString() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? FromNativePath(buffer) : String();
}

bool CanAccessCurrentDirectory() { return CheckFolderAccess(GetCurrentDirectoryString().c_str()); }

}  // namespace zm::utils
