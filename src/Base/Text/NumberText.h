#pragma once
// Numbers written as text in settings and command lines.

#include <cstdint>

#include "Base/Text/String.h"

namespace zm::utils {

// A strict, optionally signed decimal number in the 32-bit range: the whole
// text, no blanks.
bool ParseInt32(const String& text, std::int32_t& value);

}  // namespace zm::utils
