/*
 * Answers version questions by comparing constants of the platform profile. The yes/no functions
 * keep their answer in a local static that is set on the first call.
 */
#include "Base/System/WindowsVersion.h"

#include "Platform/System/VersionProfile.h"

namespace zm::utils {
namespace {

namespace profile = platform::profile;

// Version 6.1 and 6.2 tests look at the numbers only, as the originals do.
bool AtLeast(std::uint32_t major, std::uint32_t minor) {
  // The minor number counts only when the majors are equal: 10.0 passes a test for 6.2 although 0
  // is below 2.
  return profile::kMajorVersion > major || (profile::kMajorVersion == major && profile::kMinorVersion >= minor);
}

}  // namespace

bool IsWindowsNt5OrLater() {
  static const bool answer = profile::kPlatformNt && profile::kMajorVersion > 4;
  return answer;
}

bool IsWindowsVistaOrLater() {
  static const bool answer = profile::kPlatformNt && profile::kMajorVersion > 5;
  return answer;
}

bool IsWindows7OrLater() {
  static const bool answer = AtLeast(6, 1);
  return answer;
}

bool IsWindows8OrLater() {
  static const bool answer = AtLeast(6, 2);
  return answer;
}

std::int32_t GetInternetExplorerMajorVersion() { return profile::kBrowserMajorVersion; }

bool IsOpticalZoomSupported() {
  // An unknown version, -1, is not above 7 and so counts as unable to zoom.
  static const bool answer = GetInternetExplorerMajorVersion() > 7;
  return answer;
}

}  // namespace zm::utils
