#pragma once
// The name of the named mutex that guards the launcher's configuration file:
// "zmlcfglock_" and the location uid of the running executable's folder, so
// the launcher and the tray updater of one folder take the same lock. After
// a failed uid it is the prefix alone.

#include "Base/Text/String.h"

namespace zm::utils {

constexpr const wchar_t kConfigurationLockPrefix[] = L"zmlcfglock_";

String ConfigurationLockName();

}  // namespace zm::utils
