#include "Update/Activities/StayAwakeLock.h"

#include <string>

#include "Base/Log/Log.h"
#include "Base/Text/String.h"

namespace {

// What the desktop shows a person who wants to suspend meanwhile.
constexpr char kLockHolder[] = "Sorvo Launcher";
constexpr char kLockReason[] = "Updating the game";

}  // namespace

void StayAwakeLock::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inhibitor_.IsHeld()) return;
  std::string why;
  if (inhibitor_.Hold(kLockHolder, kLockReason, &why)) {
    zm::utils::WriteLog(zm::utils::LOG_INFO, L"The system stays awake while the update works");
  } else if (!failureLogged_) {
    // Every later start would meet the same desktop: once is enough.
    failureLogged_ = true;
    zm::utils::WriteLog(zm::utils::LOG_WARNING,
                        zm::String::Format(L"The system may sleep while the update works: %S", why));
  }
}

void StayAwakeLock::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inhibitor_.IsHeld()) return;
  inhibitor_.Release();
  zm::utils::WriteLog(zm::utils::LOG_INFO, L"The system may sleep again");
}

bool StayAwakeLock::IsHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inhibitor_.IsHeld();
}
