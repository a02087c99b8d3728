/*
 * Finds out what a process is running, from its entries under the proc root. ExecutablePath reads
 * the exe link, and InterpreterScript goes one step further for shells, python and perl by taking
 * the script from the command line. CanonicalPath resolves a path through the file system. All
 * three report failure by returning false.
 */
#include "Platform/Processes/ProcessImage.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "Platform/Files/SystemRoots.h"
#include "Platform/Processes/InterpreterArguments.h"

namespace zm::platform {

bool ExecutablePath(pid_t pid, std::string& path, SystemError* error) {
  const std::string link = ProcRoot() + (pid == 0 ? std::string("/self/exe") : "/" + std::to_string(pid) + "/exe");
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target without an error, so a completely filled buffer is treated as cut
  // and reported as ENAMETOOLONG.
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    if (error) *error = SystemError::FromErrno(length < 0 ? errno : ENAMETOOLONG);
    return false;
  }
  path.assign(buffer.data(), static_cast<std::size_t>(length));
  // Linux adds this suffix to the link once the running file has been unlinked, for example when
  // it was replaced. "/opt/app (deleted)" becomes "/opt/app", which may by now name a newer file.
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    path.resize(path.size() - kDeleted.size());
  }
  return true;
}

namespace {

// At most the bound's bytes of the process's NUL-separated arguments.
std::string CommandLineHead(pid_t pid) {
  std::string bytes;
  const int fd = ::open((ProcRoot() + "/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  bytes.resize(kCommandLineBound);
  std::size_t size = 0;
  // One read may return less than was asked for, so reading goes on to the end of the data or the
  // bound. After an error other than EINTR, the bytes read so far are kept.
  while (size < bytes.size()) {
    const ssize_t got = ::read(fd, &bytes[size], bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(size);
  return bytes;
}

}  // namespace

bool InterpreterScript(pid_t pid, const std::string& executable, std::string& script) {
  if (!IsScriptInterpreter(executable)) return false;
  const std::string bytes = CommandLineHead(pid);
  // An argument cut by the bound has no NUL after it and is never taken.
  std::vector<std::string> arguments;
  // The bytes "bash", "-e" and "f", each followed by a NUL, give three arguments. Two NULs in a
  // row give an empty argument, which keeps the positions of the later ones right.
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(bytes.substr(start, end - start));
  }
  return InterpreterScriptOf(executable, arguments, script);
}

bool CanonicalPath(const std::string& path, std::string& canonical, SystemError* error) {
  // With a null buffer realpath allocates the result with malloc, so it has to be released with
  // free, not delete.
  const std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) {
    if (error) *error = SystemError::FromErrno(errno);
    return false;
  }
  canonical = resolved.get();
  return true;
}

}  // namespace zm::platform
