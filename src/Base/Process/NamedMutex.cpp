/*
 * Wraps an inter-process mutex and keeps its own count of successful acquisitions. TryLock adds to
 * the count, Unlock takes one off, and the destructor calls Unlock until it stops answering S_OK.
 */
#include "Base/Process/NamedMutex.h"

namespace zm::ipc {

using win32::E_FAIL;
using win32::HResultFromWin32;
using win32::S_OK;

NamedMutex::NamedMutex(const String& name) { mutex_.Open(name.ToUtf8(), &openError_); }

NamedMutex::~NamedMutex() {
  // Ends with E_FAIL once the count is 0; a failed release ends it too, so the loop cannot spin.
  while (Unlock() == S_OK) {
  }
}

win32::HRESULT NamedMutex::TryLock(std::uint32_t timeoutMs) {
  if (!mutex_.IsOpen()) return E_FAIL;
  platform::SystemError error;
  switch (mutex_.Acquire(timeoutMs, &error)) {
    case platform::InterProcessMutex::WaitResult::kAcquired:
      ++holds_;
      return S_OK;
    case platform::InterProcessMutex::WaitResult::kTimedOut:
      return HResultFromWin32(win32::WAIT_TIMEOUT);
    case platform::InterProcessMutex::WaitResult::kFailed:
      break;
  }
  return HResultFromWin32(error.code);
}

win32::HRESULT NamedMutex::Unlock() {
  if (!mutex_.IsOpen() || holds_ == 0) return E_FAIL;
  platform::SystemError error;
  if (!mutex_.Release(&error)) return HResultFromWin32(error.code);
  // Counted down only after the release succeeded, so a failed one leaves the hold on record.
  --holds_;
  return S_OK;
}

}  // namespace zm::ipc
