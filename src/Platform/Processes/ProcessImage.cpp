#include "Platform/Processes/ProcessImage.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Platform/Files/SystemRoots.h"

namespace zm::platform {

bool ExecutablePath(pid_t pid, std::string& path, SystemError* error) {
  const std::string link = ProcRoot() + (pid == 0 ? std::string("/self/exe") : "/" + std::to_string(pid) + "/exe");
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    if (error) *error = SystemError::FromErrno(length < 0 ? errno : ENAMETOOLONG);
    return false;
  }
  path.assign(buffer.data(), static_cast<std::size_t>(length));
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return true;
}

bool CanonicalPath(const std::string& path, std::string& canonical, SystemError* error) {
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) {
    if (error) *error = SystemError::FromErrno(errno);
    return false;
  }
  canonical = resolved.get();
  return true;
}

}  // namespace zm::platform
