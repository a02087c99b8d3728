/*
 * Joins a fixed prefix and the process's location uid into the lock name.
 */
#include "Base/ConfigurationLock.h"

#include "Base/ProcessIdentity.h"

namespace zm::utils {

String ConfigurationLockName() { return kConfigurationLockPrefix + ProcessIdentity::Instance().GetLocationUid(); }

}  // namespace zm::utils
