#include "Platform/Processes/ProcessImage.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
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

namespace {

bool IsScriptInterpreter(const std::string& executable) {
  std::string name = executable.substr(executable.rfind('/') + 1);
  // python3.11, perl5.36.0
  while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.')) {
    name.pop_back();
  }
  static const std::array<const char*, 10> kInterpreters = {"sh",  "ash", "dash",    "bash",   "ksh",
                                                            "mksh", "zsh", "busybox", "python", "perl"};
  return std::any_of(kInterpreters.begin(), kInterpreters.end(), [&](const char* known) { return name == known; });
}

// At most the bound's bytes of the process's NUL-separated arguments.
std::string CommandLineHead(pid_t pid) {
  std::string bytes;
  const int fd = ::open((ProcRoot() + "/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  bytes.resize(kCommandLineBound);
  std::size_t size = 0;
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
  bool optionsEnded = false;
  // The first argument is the interpreter's own name; an argument cut by
  // the bound has no NUL after it and is never taken.
  for (std::size_t start = bytes.find('\0'); start != std::string::npos && start + 1 < bytes.size();) {
    const std::size_t end = bytes.find('\0', start + 1);
    if (end == std::string::npos) return false;
    const std::string argument = bytes.substr(start + 1, end - start - 1);
    start = end;
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (optionsEnded || (!argument.empty() && argument[0] != '-' && argument[0] != '+')) {
      script = argument;
      return !script.empty();
    }
  }
  return false;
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
