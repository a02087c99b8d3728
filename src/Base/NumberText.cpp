/*
 * Turns decimal text with an optional sign into a 32-bit integer, leaving value untouched on
 * failure.
 */
#include "Base/NumberText.h"

namespace zm::utils {

bool ParseInt32(const String& text, std::int32_t& value) {
  if (text.empty()) return false;
  const bool negative = text[0] == L'-';
  std::size_t i = negative || text[0] == L'+' ? 1 : 0;
  if (i == text.size()) return false;
  long long number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    number = number * 10 + (text[i] - L'0');
    // Stops before number can overflow, yet lets 2147483648 through because "-2147483648" is
    // valid; the positive form fails below.
    if (number > 2147483648LL) return false;
  }
  if (negative) number = -number;
  if (number > 2147483647LL) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

}  // namespace zm::utils
