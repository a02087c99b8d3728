/*
 * Reads the kernel's machine name once and keeps the answer, false if uname fails.
 */
#include "Platform/System/SystemProfile.h"

#include <sys/utsname.h>

#include <cstring>

namespace zm::platform {

bool IsOperatingSystem64Bit() {
  static const bool answer = [] {
    utsname name{};
    if (::uname(&name) != 0) return false;
    // s390x is 64-bit without the digits.
    return std::strstr(name.machine, "64") != nullptr || std::strcmp(name.machine, "s390x") == 0;
  }();
  return answer;
}

}  // namespace zm::platform
