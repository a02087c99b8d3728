#pragma once
// Texts of Windows error codes and HRESULTs, and the log form of a failed call.

#include <cstdint>

#include "Base/Text/String.h"

namespace zm::utils {

// True for 0 (out = 0) and for HRESULTs of the Windows facility (out = the
// Windows code); false otherwise, out unchanged.
bool HresultToWin32(std::int32_t value, std::int32_t& out);

// The system text of a code, without leading or trailing line breaks; empty
// when there is none.
String GetSystemErrorText(std::int32_t code);

// "Error(0x%08lx): <text>", behind "<prefix>. " when a prefix is given.
String FormatErrorCode(const String& prefix, std::int32_t code);

}  // namespace zm::utils
