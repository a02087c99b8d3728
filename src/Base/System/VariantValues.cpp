/*
 * Reads a variant as a strict boolean by bringing it to VT_INT first and then accepting just 0 and
 * 1.
 */
#include "Base/System/VariantValues.h"

#include <stdexcept>

namespace zm::utils {

bool VariantToBool(const platform::Variant& value) {
  platform::Variant number = value;
  // A value that is VT_INT already skips the conversion and its error.
  if (value.Type() != platform::VT_INT) {
    const win32::HRESULT converted = value.ChangeType(number, platform::VT_INT);
    if (win32::Failed(converted)) throw platform::ComError(converted);
  }
  if (number.lVal() == 0) return false;
  if (number.lVal() == 1) return true;
  throw std::runtime_error("Incorrect value");
}

}  // namespace zm::utils
