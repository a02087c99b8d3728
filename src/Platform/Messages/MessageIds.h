#pragma once
// Window message numbers. The fixed system messages keep their Windows
// numbers; every message of our own is registered by name, and one name
// gives one number to every window and module of the process.

#include <cstdint>

namespace zm::platform {

// Asks a window to close.
constexpr std::uint32_t kCloseMessage = 0x0010;
// A window timer is due; wparam carries the timer id.
constexpr std::uint32_t kTimerMessage = 0x0113;
// Registered numbers lie in [kFirstRegisteredMessage, 0xFFFF].
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

// The number of the named message, the same for every caller; names differ
// by more than letter case. 0 for an empty name or when the range is used up.
std::uint32_t RegisterMessageId(const wchar_t* name);

}  // namespace zm::platform
