/*
 * Checks the conversion of variants to 32-bit integers: which text counts as a number, and which
 * error the rest gives.
 */
#include "Platform/System/Variant.h"

#include <gtest/gtest.h>

#include <iterator>

namespace zm::platform {
namespace {

// Surrounding white space and one sign are accepted. 2147483648 is one above the largest value, so
// it overflows, while its negative still fits. An empty variant converts to 0, but Null is a type
// mismatch.
TEST(VariantTest, IntegersComeFromDecimalTextOnly) {
  const struct {
    Variant value;
    win32::HRESULT result;
    std::int32_t number;
  } cases[] = {
      {Variant::Text(L"1"), win32::S_OK, 1},
      {Variant::Text(L" \t-12\r\n"), win32::S_OK, -12},
      {Variant::Text(L"+7"), win32::S_OK, 7},
      {Variant::Text(L"-2147483648"), win32::S_OK, INT32_MIN},
      {Variant::Text(L"2147483648"), DISP_E_OVERFLOW, 0},
      {Variant::Text(L"99999999999999999999999"), DISP_E_OVERFLOW, 0},
      {Variant::Text(L"yes"), DISP_E_TYPEMISMATCH, 0},
      {Variant::Text(L"12a"), DISP_E_TYPEMISMATCH, 0},
      {Variant::Text(L"-"), DISP_E_TYPEMISMATCH, 0},
      {Variant::Text(L""), DISP_E_TYPEMISMATCH, 0},
      {Variant::Null(), DISP_E_TYPEMISMATCH, 0},
      {Variant(), win32::S_OK, 0},
      {Variant::Int(5), win32::S_OK, 5},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Preset so that a failed conversion can be seen to leave the output untouched.
    Variant out = Variant::Int(-99);
    EXPECT_EQ(c.value.ChangeType(out, VT_INT), c.result) << "case " << i;
    if (c.result == win32::S_OK) {
      EXPECT_EQ(out.Type(), VT_INT);
      EXPECT_EQ(out.lVal(), c.number);
    } else {
      EXPECT_EQ(out.lVal(), -99);
    }
  }
}

}  // namespace
}  // namespace zm::platform
