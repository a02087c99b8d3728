#include "Platform/KernelObjects/InterProcessMutex.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "Platform/Errors/WindowsErrors.h"
#include "Platform/KernelObjects/NamedObjectFile.h"
#include "Platform/Time/Clock.h"

namespace zm::platform {

namespace {

constexpr std::uint32_t kPollMs = 10;

// flock excludes open files, not threads: each hold of the process is kept
// here with the file that carries its lock, so the owning thread can enter
// again without deadlocking on itself.
struct Hold {
  std::thread::id owner;
  unsigned count = 0;
  int fd = -1;
};

struct HoldTable {
  std::mutex lock;
  std::map<std::string, Hold> holds;
};

// Never destroyed: a mutex may still be released while the process exits.
HoldTable& Holds() {
  static HoldTable* table = new HoldTable;
  return *table;
}

// Takes the lock on a file of its own; true when taken, false with
// timedOut set when the time ran out.
bool LockFile(int fd, std::uint32_t timeoutMs, bool& timedOut, SystemError* error) {
  timedOut = false;
  if (timeoutMs == InterProcessMutex::kInfinite) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return Fail(error, SystemError::FromErrno(errno));
    }
    return true;
  }
  const std::uint64_t start = GetClock().BootTimeMs();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return Fail(error, SystemError::FromErrno(errno));
    const std::uint64_t elapsed = GetClock().BootTimeMs() - start;
    if (elapsed >= timeoutMs) {
      timedOut = true;
      return false;
    }
    SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(kPollMs, timeoutMs - elapsed)));
  }
}

}  // namespace

bool InterProcessMutex::Open(const std::string& name, SystemError* error) {
  return CreateNamedObjectFile(name, ".lock", path_, error);
}

InterProcessMutex::WaitResult InterProcessMutex::Acquire(std::uint32_t timeoutMs, SystemError* error) {
  if (!IsOpen()) {
    Fail(error, SystemError::FromCode(win32::ERROR_INVALID_HANDLE));
    return WaitResult::kFailed;
  }
  HoldTable& table = Holds();
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.holds.find(path_);
    if (found != table.holds.end() && found->second.owner == self) {
      ++found->second.count;
      return WaitResult::kAcquired;
    }
  }
  const int fd = OpenNamedObjectFile(path_, error);
  if (fd < 0) return WaitResult::kFailed;
  bool timedOut = false;
  if (!LockFile(fd, timeoutMs, timedOut, error)) {
    ::close(fd);
    return timedOut ? WaitResult::kTimedOut : WaitResult::kFailed;
  }
  std::lock_guard<std::mutex> guard(table.lock);
  table.holds[path_] = Hold{self, 1, fd};
  return WaitResult::kAcquired;
}

bool InterProcessMutex::Release(SystemError* error) {
  HoldTable& table = Holds();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = IsOpen() ? table.holds.find(path_) : table.holds.end();
  if (found == table.holds.end() || found->second.owner != std::this_thread::get_id()) {
    return Fail(error, SystemError::FromCode(win32::ERROR_NOT_OWNER));
  }
  if (--found->second.count == 0) {
    // Closing the file drops its lock.
    ::close(found->second.fd);
    table.holds.erase(found);
  }
  return true;
}

}  // namespace zm::platform
