#pragma once
// Decimal integers written as text: the one parser of settings, command
// lines and automation values.

#include <cstdint>
#include <string>

namespace zm::platform {

enum class DecimalParse { Ok, NotANumber, Overflow };

// An optionally signed run of decimal digits, the whole text, in the 32-bit range.
DecimalParse ParseDecimalInt32(const std::wstring& text, std::int32_t& value);

}  // namespace zm::platform
