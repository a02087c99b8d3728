#include "Base/Process/ConfigurationLock.h"

#include "Base/Errors/ErrorText.h"
#include "Base/Log/Log.h"
#include "Base/Process/ProcessIdentity.h"

namespace zm::utils {

String ConfigurationLockName() { return kConfigurationLockPrefix + ProcessIdentity::Instance().GetLocationUid(); }

ConfigurationFileLock::ConfigurationFileLock() : mutex_(ConfigurationLockName()), result_(mutex_.Lock()) {
  if (Held()) return;
  // A mutex that could not even be opened says why through its open error.
  const platform::SystemError& openError = mutex_.GetOpenError();
  if (result_ == win32::E_FAIL && openError.code != 0) result_ = win32::HResultFromWin32(openError.code);
  WriteLog(LOG_ERROR, FormatErrorCode(L"Can't lock the configuration file", result_));
}

}  // namespace zm::utils
