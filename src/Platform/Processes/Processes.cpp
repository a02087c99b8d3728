/*
 * Reads the /proc root to list processes with their executables and to recover this process's own
 * arguments, splits command-line text, and starts programs that run on by themselves. The
 * functions share no state and can be called in any order. A listing tries ExecutablePath on each
 * numbered entry and keeps those that answer; a started program is left to a detached thread that
 * knows only its pid.
 */
#include "Platform/Processes/Processes.h"

#include <errno.h>
#include <limits.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "Platform/Files/SystemRoots.h"
#include "Platform/Processes/ProcessImage.h"
#include "Platform/Processes/Thread.h"

extern char** environ;

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

// The empty name is refused first, as all_of is true for an empty range; the cast keeps isdigit
// defined for negative char values.
bool IsNumber(const std::string& name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool ListProcessExecutables(std::vector<ProcessExecutable>& processes, SystemError& error) {
  processes.clear();
  std::error_code failed;
  // An error on opening the folder or on stepping further sets failed and ends the loop, so the
  // check after it tells a broken listing from a finished one.
  for (fs::directory_iterator it(ProcRoot(), failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    if (!IsNumber(name)) continue;
    ProcessExecutable process;
    process.pid = static_cast<pid_t>(std::stol(name));
    // A process that cannot be read, for example because it ended meanwhile, is skipped without
    // failing the listing.
    if (ExecutablePath(process.pid, process.path)) processes.push_back(process);
  }
  if (failed) {
    processes.clear();
    error = SystemError::FromErrno(failed.value());
    return false;
  }
  std::sort(processes.begin(), processes.end(),
            [](const ProcessExecutable& a, const ProcessExecutable& b) { return a.pid < b.pid; });
  return true;
}

std::vector<ProcessExecutable> ListProcessExecutables() {
  std::vector<ProcessExecutable> processes;
  SystemError ignored;
  ListProcessExecutables(processes, ignored);
  return processes;
}

bool GetOwnArguments(std::vector<std::string>& arguments, SystemError& error) {
  std::ifstream in(ProcRoot() + "/self/cmdline", std::ios::binary);
  if (!in) {
    error = SystemError::FromErrno(ENOENT);
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  arguments.clear();
  // Each argument ends with a zero and the program name comes first, so the first zero is where
  // the own arguments begin. With app\0-x\0\0 the loop starts at 3, takes "-x" up to 6, then an
  // empty argument up to 7, and stops at the end.
  std::size_t start = bytes.find('\0');
  while (start != std::string::npos && start + 1 < bytes.size()) {
    const std::size_t end = bytes.find('\0', start + 1);
    arguments.push_back(bytes.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  return true;
}

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> arguments;
  std::string current;
  // Tells an argument that is empty so far from no argument at all, so that "" still yields an
  // empty one.
  bool inArgument = false;
  bool quoted = false;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (c == '\\') {
      // The run is counted whole, as only a quote after it gives it a meaning: three before a
      // quote become one backslash and a literal quote, while the one in C:\a stays.
      const std::size_t end = std::min(text.find_first_not_of('\\', at), text.size());
      const std::size_t count = end - at;
      inArgument = true;
      if (end < text.size() && text[end] == '"') {
        // 2n backslashes and a quote: n backslashes, the quote still counts;
        // 2n+1: n backslashes and a literal quote.
        current.append(count / 2, '\\');
        if (count % 2 == 1) {
          current.push_back('"');
          at = end + 1;
          continue;
        }
      } else {
        current.append(count, '\\');
      }
      at = end;
      continue;
    }
    if (c == '"') {
      inArgument = true;
      // A doubled quote inside quotes is one literal quote and the quoting goes on: "a""b" gives
      // a"b.
      if (quoted && at + 1 < text.size() && text[at + 1] == '"') {
        current.push_back('"');
        ++at;
      } else {
        quoted = !quoted;
      }
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current.push_back(c);
      inArgument = true;
    }
    ++at;
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

bool StartProgram(const std::string& path, const std::vector<std::string>& arguments, pid_t& pid, SystemError& error) {
  std::vector<char*> argv;
  std::string program = path;
  argv.push_back(program.data());
  // argv needs writable strings; all copies exist before their addresses are taken, so no pointer
  // goes stale.
  std::vector<std::string> copies(arguments);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int failed = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (failed != 0) {
    error = SystemError::FromErrno(failed);
    return false;
  }
  // Nobody waits for the new instance; collect its end so it leaves no zombie.
  StartThread([child = pid] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

int OpenProcessDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace zm::platform
