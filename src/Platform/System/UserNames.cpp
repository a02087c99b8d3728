#include "Platform/System/UserNames.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/Errors/WindowsErrors.h"

namespace zm::platform {

bool ProcessUserName(std::string& name, SystemError* error) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0) return Fail(error, SystemError::FromErrno(rc));
  if (!found) return Fail(error, SystemError::FromCode(win32::ERROR_NONE_MAPPED));
  name = found->pw_name;
  return true;
}

bool SessionUserName(std::string& name, SystemError* error) {
  char buffer[LOGIN_NAME_MAX + 1] = {};
  const int rc = ::getlogin_r(buffer, sizeof buffer);
  // No login record (a service, a container, a desktop without one): the
  // process is its own user's session.
  if (rc == ENOENT || rc == ENOTTY || rc == ENXIO) return ProcessUserName(name, error);
  if (rc != 0) return Fail(error, SystemError::FromErrno(rc));
  name = buffer;
  return true;
}

}  // namespace zm::platform
