/*
 * Settles on the private folder this user's processes share. GetRuntimeFolder picks one candidate
 * from the environment or the user id, and EnsurePrivateFolder makes it if missing and then checks
 * what stands there. A candidate that fails is not followed by the next choice, and the caller's
 * path changes only on success.
 */
#include "Platform/Files/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform {

bool EnsurePrivateFolder(const std::string& path, SystemError* error) {
  if (path.empty()) return Fail(error, SystemError::FromErrno(EINVAL));
  // Only the last component is made, so a missing parent fails here. EEXIST goes on to the checks,
  // since another process may have been first.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, SystemError::FromErrno(errno));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return Fail(error, SystemError::FromErrno(errno));
  // Someone else's folder, a link, or one others may enter could let another
  // user take over or spy on our named objects.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return Fail(error, SystemError{win32::ERROR_ACCESS_DENIED,
                                   "the folder " + path + " is not a private folder of this user"});
  }
  return true;
}

bool GetRuntimeFolder(std::string& path, SystemError* error) {
  std::string candidate;
  // A variable set to an empty text counts as unset.
  if (const char* override = std::getenv(kRuntimeFolderVariable); override && *override) {
    candidate = override;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    candidate = std::string(runtime) + "/velmora";
  } else {
    candidate = "/tmp/velmora-" + std::to_string(::geteuid());
  }
  if (!EnsurePrivateFolder(candidate, error)) return false;
  path = candidate;
  return true;
}

}  // namespace zm::platform
