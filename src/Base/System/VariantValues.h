#pragma once
// Typed values out of automation variants.

#include "Platform/System/Variant.h"

namespace zm::utils {

// 0 gives false and 1 true; any other number throws std::runtime_error
// "Incorrect value"; a value that is no integer throws platform::ComError.
bool VariantToBool(const platform::Variant& value);

}  // namespace zm::utils
