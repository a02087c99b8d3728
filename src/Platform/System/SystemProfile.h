#pragma once
// Facts about the operating system that cannot change while we run.

namespace zm::platform {

// True on a 64-bit kernel: targets marked for 64-bit systems may be chosen.
bool IsOperatingSystem64Bit();

}  // namespace zm::platform
