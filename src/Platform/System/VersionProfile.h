#pragma once
// The one system profile this platform presents to code that asks for the
// Windows and browser versions: an NT system that reports version 6.2 (what
// Windows 8 and later tell a program without a compatibility manifest), with
// an embedded browser that can zoom the page (major version 11).

#include <cstdint>

namespace zm::platform::profile {

constexpr bool kPlatformNt = true;
constexpr std::uint32_t kMajorVersion = 6;
constexpr std::uint32_t kMinorVersion = 2;
constexpr std::int32_t kBrowserMajorVersion = 11;

}  // namespace zm::platform::profile
