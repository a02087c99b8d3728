/*
 * Reduces the outcome of the platform's decimal parser to success or failure.
 */
#include "Base/Text/NumberText.h"

#include "Platform/Text/DecimalText.h"

namespace zm::utils {

bool ParseInt32(const String& text, std::int32_t& value) {
  return platform::ParseDecimalInt32(text, value) == platform::DecimalParse::Ok;
}

}  // namespace zm::utils
