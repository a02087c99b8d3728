/*
 * Finds the user's base folders and makes chains of folders. Both lookups go through BaseFolder,
 * which tries the given variable, then HOME, then the password database, and takes only a path
 * that starts with a slash. The lookups create nothing; that is left to CreateFolders.
 */
#include "Platform/Files/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform {

namespace {

// The variable when it holds an absolute path, else the folder below home.
bool BaseFolder(const char* variable, const char* belowHome, std::string& path, SystemError* error) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    path = value;
    return true;
  }
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    path = std::string(home) + belowHome;
    return true;
  }
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
  // An unknown user gives rc 0 with found null, so there is no errno to report and a fixed code
  // stands in.
  if (rc != 0 || !found || found->pw_dir[0] != '/') {
    if (error) *error = rc != 0 ? SystemError::FromErrno(rc) : SystemError::FromCode(win32::ERROR_PATH_NOT_FOUND);
    return false;
  }
  path = std::string(found->pw_dir) + belowHome;
  return true;
}

}  // namespace

bool UserConfigFolder(std::string& path, SystemError* error) {
  return BaseFolder("XDG_CONFIG_HOME", "/.config", path, error);
}

bool UserStateFolder(std::string& path, SystemError* error) {
  return BaseFolder("XDG_STATE_HOME", "/.local/state", path, error);
}

bool CreateFolders(const std::string& folder, SystemError* error) {
  // "/home/a/b" gives "/home", "/home/a" and "/home/a/b": the search starts at 1 to pass the
  // leading slash, and the last round, with end at npos, takes the whole text.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = SystemError::FromErrno(errno);
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

}  // namespace zm::platform
