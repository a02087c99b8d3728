/*
 * Turns an object's name into a file in the runtime folder and opens it with checks on what it is.
 * Creation closes its descriptor and hands back the path; each later open repeats the checks and
 * gives an open file of its own, which can carry its own lock.
 */
#include "Platform/KernelObjects/NamedObjectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/Files/FileSafeName.h"
#include "Platform/Files/RuntimeFolder.h"

namespace zm::platform {

bool CreateNamedObjectFile(const std::string& name, const char* suffix, std::string& path, SystemError* error) {
  std::string folder;
  if (!GetRuntimeFolder(folder, error)) return false;
  const std::string file = folder + "/" + FileSafeName(name) + suffix;
  const int fd = OpenNamedObjectFile(file, error);
  if (fd < 0) return false;
  ::close(fd);
  // Written only on success, since the event and the mutex take a non-empty path to mean open.
  path = file;
  return true;
}

int OpenNamedObjectFile(const std::string& path, SystemError* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = SystemError::FromErrno(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (error) *error = SystemError::FromCode(win32::ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}

}  // namespace zm::platform
