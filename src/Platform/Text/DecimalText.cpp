/*
 * Turns a whole string into a 32-bit integer or tells why it cannot; value is written only on Ok.
 */
#include "Platform/Text/DecimalText.h"

#include <algorithm>
#include <limits>

namespace zm::platform {

DecimalParse ParseDecimalInt32(const std::wstring& text, std::int32_t& value) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == L'-';
  if (!text.empty() && (text[0] == L'-' || text[0] == L'+')) ++at;
  if (at == text.size()) return DecimalParse::NotANumber;
  // Capped so that long digit strings still end in an overflow, not a wrap.
  constexpr long long kCap = 1LL << 32;
  long long number = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return DecimalParse::NotANumber;
    // "99999999999" stops at 4294967296 and ends as Overflow, but a letter later in the text still
    // gives NotANumber.
    number = std::min(number * 10 + (text[at] - L'0'), kCap);
  }
  // Negated before the range check, so "-2147483648" is accepted.
  if (negative) number = -number;
  if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
    return DecimalParse::Overflow;
  }
  value = static_cast<std::int32_t>(number);
  return DecimalParse::Ok;
}

}  // namespace zm::platform
