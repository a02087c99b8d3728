/*
 * Covers the strict conversion from UTF-8 to wide text and the narrow form that ToAnsiString
 * gives. Utf8ToWide throws std::logic_error for bytes it refuses, where the narrow String
 * constructor puts in replacement characters.
 */
#include "Base/Text/TextConversion.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zm::utils {
namespace {

TEST(TextConversionTest, StrictUtf8Decoding) {
  const struct {
    std::string bytes;
    std::wstring units;
  } valid[] = {
      {"", L""},
      {"plain", L"plain"},
      {"\xC3\xA4", std::wstring{0x00E4}},
      {"\xE2\x82\xAC", std::wstring{0x20AC}},
      {"\xF0\x9F\x98\x80", std::wstring{0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", std::wstring{0xDBFF, 0xDFFF}},
      // Overlong forms are accepted.
      {"\xC0\x80", std::wstring(1, 0)},
      {"\xE0\x80\x80", std::wstring(1, 0)},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  // A character above U+FFFF becomes a surrogate pair, so F0 9F 98 80 is expected as two units.
  for (const auto& c : valid) {
    EXPECT_EQ(std::wstring(Utf8ToWide(c.bytes)), c.units);
  }

  const std::string invalid[] = {
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xC3",              // ends inside a sequence
      "\xC3\x41",          // bad continuation
      "\x80",              // stray continuation
      "\xF8\x88\x80\x80\x80",
      "ok\xFF",
  };
  for (const auto& bytes : invalid) {
    try {
      Utf8ToWide(bytes);
      // A non-fatal failure lets the loop go on, so one accepted input does not hide the others.
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(bytes);
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "not a UTF-8 string");
    }
  }
}

TEST(TextConversionTest, AnsiIsUtf8) {
  EXPECT_EQ(ToAnsiString(String(L"caf\u00E9")), "caf\xC3\xA9");
  // The way back uses the narrow String constructor, which must rebuild both surrogate halves.
  EXPECT_EQ(String(ToAnsiString(String(L"\u0416\xD83D\xDE00")).c_str()), String(L"\u0416\xD83D\xDE00"));
}

}  // namespace
}  // namespace zm::utils
