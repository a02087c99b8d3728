/*
 * Lets processes find each other's windows through small files in a private folder, without any
 * server. A window's id, made of the process id and a serial, is the stem of its entry file and of
 * its request file. Registering writes the entry, listing reads the entries and passes over those
 * whose process is gone, and an activation request is an empty file that the owner removes to
 * accept it. Files are put in place by rename, so a reader finds a whole one or none.
 */
#include "Platform/Messages/WindowRegistry.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Files/RuntimeFolder.h"

namespace zm::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kEntrySuffix[] = ".window";
constexpr char kRequestSuffix[] = ".activate";

bool WindowsFolder(std::string& folder, SystemError& error) {
  std::string runtime;
  if (!GetRuntimeFolder(runtime, &error)) return false;
  folder = runtime + "/windows";
  return EnsurePrivateFolder(folder, &error);
}

// Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but may
// not be signalled.
bool IsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Ids are "<pid>-<serial>"; they sort by process, then registration.
bool IdOrder(const TopLevelWindow& a, const TopLevelWindow& b) {
  // Compared as numbers, because as text "900-10" would sort before "900-2".
  unsigned long pidA = 0, serialA = 0, pidB = 0, serialB = 0;
  std::sscanf(a.id.c_str(), "%lu-%lu", &pidA, &serialA);
  std::sscanf(b.id.c_str(), "%lu-%lu", &pidB, &serialB);
  return pidA != pidB ? pidA < pidB : serialA < serialB;
}

bool ReadEntry(const fs::path& file, TopLevelWindow& window) {
  std::ifstream in(file);
  std::string line;
  bool hasPid = false;
  while (std::getline(in, line)) {
    // Splits at the first equals sign, so a title such as "a=b" is kept whole.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "pid") {
      window.pid = static_cast<pid_t>(std::atol(value.c_str()));
      // kill treats 0 and negative numbers as process groups, so such an entry is rejected before
      // IsAlive sees it.
      hasPid = window.pid > 0;
    } else if (key == "class") {
      window.className = value;
    } else if (key == "title") {
      window.title = value;
    } else if (key == "children") {
      window.hasChildren = value == "1";
    }
  }
  return hasPid;
}

// A line break would end the value early; titles and class names are one line.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// Written beside the entry and renamed over it, so readers never see half.
bool WriteFileAtomically(const std::string& path, const std::string& content, SystemError& error) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = SystemError::FromErrno(errno);
    return false;
  }
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // Kept now, because close may change errno.
  const int writeError = errno;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = SystemError::FromErrno(written ? errno : writeError);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool RegisterTopLevelWindow(const std::string& className, const std::string& title, bool hasChildren, std::string& id,
                            SystemError& error) {
  static std::atomic<unsigned long> serial{0};
  std::string folder;
  if (!WindowsFolder(folder, error)) return false;
  const std::string name = std::to_string(::getpid()) + "-" + std::to_string(++serial);
  std::ostringstream content;
  content << "pid=" << ::getpid() << "\nclass=" << OneLine(className) << "\ntitle=" << OneLine(title)
          << "\nchildren=" << (hasChildren ? 1 : 0) << "\n";
  if (!WriteFileAtomically(folder + "/" + name + kEntrySuffix, content.str(), error)) return false;
  id = name;
  return true;
}

void UnregisterTopLevelWindow(const std::string& id) {
  std::string folder;
  SystemError ignored;
  if (!WindowsFolder(folder, ignored)) return;
  ::unlink((folder + "/" + id + kEntrySuffix).c_str());
  ::unlink((folder + "/" + id + kRequestSuffix).c_str());
}

bool ListTopLevelWindows(std::vector<TopLevelWindow>& windows, SystemError& error) {
  windows.clear();
  std::string folder;
  if (!WindowsFolder(folder, error)) return false;
  std::error_code failed;
  for (fs::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
    // Leaves out requests and entries still being written: "900-2.window.tmp" has the extension
    // ".tmp".
    if (it->path().extension() != kEntrySuffix) continue;
    TopLevelWindow window;
    window.id = it->path().stem().string();
    // An entry removed since it was listed cannot be opened and yields no pid, so it is passed
    // over without an error.
    if (ReadEntry(it->path(), window) && IsAlive(window.pid)) windows.push_back(window);
  }
  if (failed) {
    error = SystemError::FromErrno(failed.value());
    return false;
  }
  std::sort(windows.begin(), windows.end(), IdOrder);
  return true;
}

bool RequestActivation(const std::string& id, SystemError& error) {
  std::string folder;
  // Empty content still passes the write check, since 0 bytes written equals its size. A second
  // request before the owner looks replaces the first, so both count as one.
  return WindowsFolder(folder, error) && WriteFileAtomically(folder + "/" + id + kRequestSuffix, "", error);
}

bool TakeActivationRequest(const std::string& id) {
  std::string folder;
  SystemError ignored;
  // Removing the file is both the test and the acceptance, so of two callers only one gets true
  // for a request.
  return WindowsFolder(folder, ignored) && ::unlink((folder + "/" + id + kRequestSuffix).c_str()) == 0;
}

}  // namespace zm::platform
