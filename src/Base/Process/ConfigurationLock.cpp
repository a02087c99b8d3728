#include "Base/Process/ConfigurationLock.h"

#include "Base/Process/ProcessIdentity.h"

namespace zm::utils {

String ConfigurationLockName() { return kConfigurationLockPrefix + ProcessIdentity::Instance().GetLocationUid(); }

}  // namespace zm::utils
