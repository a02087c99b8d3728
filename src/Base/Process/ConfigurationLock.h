#pragma once
// The name of the named mutex that guards the launcher's configuration file:
// "zmlcfglock_" and the location uid of the running executable's folder, so
// the launcher and the tray updater of one folder take the same lock. After
// a failed uid it is the prefix alone.

#include "Base/Process/NamedMutex.h"
#include "Base/Text/String.h"
#include "Platform/Errors/WindowsErrors.h"

namespace zm::utils {

constexpr const wchar_t kConfigurationLockPrefix[] = L"zmlcfglock_";

String ConfigurationLockName();

// The configuration lock held for one access to the configuration file,
// waiting without a time limit. A lock that cannot be taken is never
// ignored: it is logged with its error, and a writer asks Held() and must
// not write unlocked.
class ConfigurationFileLock {
 public:
  ConfigurationFileLock();
  ConfigurationFileLock(const ConfigurationFileLock&) = delete;
  ConfigurationFileLock& operator=(const ConfigurationFileLock&) = delete;

  bool Held() const { return result_ == win32::S_OK; }
  // S_OK, or the HRESULT of the failure.
  win32::HRESULT Result() const { return result_; }

 private:
  ipc::NamedMutex mutex_;
  win32::HRESULT result_;
};

}  // namespace zm::utils
