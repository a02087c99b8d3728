/*
 * Checks that a variant counts as a flag only if its number is 0 or 1, and that the two ways to
 * fail throw different exceptions.
 */
#include "Base/System/VariantValues.h"

#include "Base/Text/String.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zm::utils {
namespace {

using platform::Variant;

TEST(VariantValuesTest, OnlyZeroAndOneAreFlags) {
  EXPECT_TRUE(VariantToBool(Variant::Text(L"1")));
  // Blanks around the number are ignored.
  EXPECT_FALSE(VariantToBool(Variant::Text(L" 0 ")));
  EXPECT_TRUE(VariantToBool(Variant::Int(1, platform::VT_INT)));
  try {
    VariantToBool(Variant::Int(2));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Incorrect value");
  }
  // Text that is no number, the empty one included, already fails in the conversion.
  for (const wchar_t* word : {L"yes", L"true", L""}) {
    try {
      VariantToBool(Variant::Text(word));
      FAIL() << zm::String(word).ToUtf8();
    } catch (const platform::ComError& e) {
      EXPECT_EQ(e.Error(), platform::DISP_E_TYPEMISMATCH);
    }
  }
}

}  // namespace
}  // namespace zm::utils
