#pragma once
// Questions about the system version and the embedded browser, answered once
// per process from the platform's system profile.

#include <cstdint>

namespace zm::utils {

bool IsWindowsNt5OrLater();
bool IsWindowsVistaOrLater();
bool IsWindows7OrLater();
bool IsWindows8OrLater();

// -1 when unknown.
std::int32_t GetInternetExplorerMajorVersion();

// The browser can zoom the page (major version 8 or later).
bool IsOpticalZoomSupported();

}  // namespace zm::utils
