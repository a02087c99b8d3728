#pragma once
// Where the kernel's /sys and /proc trees are read from. Tests point them at
// fake trees in a temporary folder.

#include <string>

namespace zm::platform {

// "/sys" and "/proc" unless a test replaced them.
const std::string& SysRoot();
const std::string& ProcRoot();

// Empty texts restore the real roots. Not for use while other threads read.
void SetSystemRootsForTesting(const std::string& sysRoot, const std::string& procRoot);

}  // namespace zm::platform
