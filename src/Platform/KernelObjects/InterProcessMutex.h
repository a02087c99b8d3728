#pragma once
// A named mutex shared by this user's processes: the lock file
// "<name>.lock" in the runtime folder, locked with flock.
//
// Like the Windows object it stands for, it belongs to a thread: the holding
// thread may take it again (each hold is released once), other threads of
// the process wait like other processes do. The kernel drops the lock of a
// process that dies, so the next waiter simply gets it (an abandoned mutex
// counts as acquired).

#include <cstdint>
#include <string>

#include "Platform/Errors/SystemError.h"

namespace zm::platform {

class InterProcessMutex {
 public:
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
  enum class WaitResult { kAcquired, kTimedOut, kFailed };

  // Creates the lock file when missing; false when the runtime folder or the
  // file cannot be used.
  bool Open(const std::string& name, SystemError* error = nullptr);
  bool IsOpen() const { return !path_.empty(); }

  // Time-outs are measured on the process clock, polling the lock; kInfinite
  // blocks in the kernel.
  WaitResult Acquire(std::uint32_t timeoutMs, SystemError* error = nullptr);

  // Releases one hold of the calling thread; ERROR_NOT_OWNER when it has none.
  bool Release(SystemError* error = nullptr);

 private:
  std::string path_;
};

}  // namespace zm::platform
