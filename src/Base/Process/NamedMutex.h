#pragma once
// A named mutex of this user's session that counts its own holds. Lives for
// one guarded operation: created, locked, the work done, destroyed (which
// releases every hold). Answers HRESULTs and never throws.

#include <cstdint>

#include "Base/Text/String.h"
#include "Platform/KernelObjects/InterProcessMutex.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::ipc {

// The time-out that never ends.
constexpr std::uint32_t kInfinite = platform::InterProcessMutex::kInfinite;

class NamedMutex {
 public:
  // Creates or opens the mutex; when that fails every operation answers E_FAIL.
  explicit NamedMutex(const String& name);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // S_OK (also when the last holder died without releasing), 0x80070102 on
  // time-out, else the error of the failed wait.
  win32::HRESULT TryLock(std::uint32_t timeoutMs);
  win32::HRESULT Lock() { return TryLock(kInfinite); }
  // E_FAIL when this object holds nothing.
  win32::HRESULT Unlock();

  unsigned HoldCount() const { return holds_; }
  // Why the mutex could not be created or opened (code 0 when it was).
  const platform::SystemError& GetOpenError() const { return openError_; }

 private:
  platform::InterProcessMutex mutex_;
  platform::SystemError openError_;
  unsigned holds_ = 0;
};

}  // namespace zm::ipc
