/*
 * Pins down the printf dialect of String::Format by comparing finished texts: which argument kinds
 * a conversion takes, how integer widths are settled, and how width, precision and flags shape the
 * result. Calls stand alone and no state passes between the tests. A format that cannot be carried
 * out gives an empty text rather than an exception, so emptiness is what the failure cases look
 * for.
 */
#include <gtest/gtest.h>

#include <climits>

#include <cstdint>
#include <string>

#include "Base/Text/String.h"

namespace zm {
namespace {

TEST(FormatTest, WindowsWidePrintfMeaning) {
  const String name = L"sorvo";
  EXPECT_EQ(String::Format(L"%s_terminate", name), L"sorvo_terminate");
  EXPECT_EQ(String::Format(L"%s|%s", L"wide", name.c_str()), L"wide|sorvo");
  // Both %S and %hs take narrow text while %s takes wide text. The bytes C3 A4 come out as the
  // single unit U+00E4, so narrow arguments are decoded as UTF-8.
  EXPECT_EQ(String::Format(L"%S", "narrow"), L"narrow");
  EXPECT_EQ(String::Format(L"%hs", std::string("n\xC3\xA4")), L"n\u00E4");
  EXPECT_EQ(String::Format(L"%c%c", L'x', 0x416), L"x\u0416");
  EXPECT_EQ(String::Format(L"%02d/%02d/%04d %02d:%02d:%02d", 5, 3, 2026, 7, 8, 9), L"05/03/2026 07:08:09");
  EXPECT_EQ(String::Format(L"(0x%X)", 5u), L"(0x5)");
  // The cast makes the value negative, yet %08lx must print its 32-bit pattern and not sixteen
  // sign-extended digits.
  EXPECT_EQ(String::Format(L"Error(0x%08lx)", static_cast<std::int32_t>(0x80070005)), L"Error(0x80070005)");
  EXPECT_EQ(String::Format(L"%08X", 0x1000006), L"01000006");
  EXPECT_EQ(String::Format(L"%I64d|%I64u", -5000000000LL, 18446744073709551615ULL),
            L"-5000000000|18446744073709551615");
  EXPECT_EQ(String::Format(L"%d.%d.%d.%d", 1, 0, 12, 345), L"1.0.12.345");
  EXPECT_EQ(String::Format(L"100%%"), L"100%");
  // The double nearest to 2.345 lies slightly above it, so two places give 2.35.
  EXPECT_EQ(String::Format(L"%.2f|%5.1f", 2.345, 1.0), L"2.35|  1.0");
}

TEST(FormatTest, IntegerWidthsFollowTheConversion) {
  // 32-bit conversions show 32-bit values as Windows does ...
  EXPECT_EQ(String::Format(L"%u", -1), L"4294967295");
  EXPECT_EQ(String::Format(L"%X", -1), L"FFFFFFFF");
  EXPECT_EQ(String::Format(L"%d", 4294967295u), L"-1");
  // Only the low 16 bits count: 70000 - 65536 = 4464.
  EXPECT_EQ(String::Format(L"%hd", 70000), L"4464");
  // ... but a 64-bit argument is never cut.
  EXPECT_EQ(String::Format(L"%u", std::uint64_t{5000000000ULL}), L"5000000000");
  EXPECT_EQ(String::Format(L"%d", std::int64_t{-5000000000LL}), L"-5000000000");
  EXPECT_EQ(String::Format(L"%I64d", -1), L"-1");
  EXPECT_EQ(String::Format(L"%zu", sizeof(int)), L"4");
  enum Reason { kReason = 9 };
  EXPECT_EQ(String::Format(L"%d", kReason), L"9");
  EXPECT_EQ(String::Format(L"%d", true), L"1");
}

TEST(FormatTest, WidthPrecisionAndFlags) {
  EXPECT_EQ(String::Format(L"[%5s|%-5s]", L"ab", L"cd"), L"[   ab|cd   ]");
  EXPECT_EQ(String::Format(L"[%.2s]", L"abcdef"), L"[ab]");
  EXPECT_EQ(String::Format(L"[%*d]", 4, 7), L"[   7]");
  EXPECT_EQ(String::Format(L"[%-*d]", 3, 7), L"[7  ]");
  EXPECT_EQ(String::Format(L"[%+d|% d|%#x]", 3, 3, 255), L"[+3| 3|0xff]");
  // A null text argument is printed as a word; a null format, tested further down, gives the empty
  // text.
  EXPECT_EQ(String::Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
  EXPECT_EQ(String::Format(L"%p", reinterpret_cast<const void*>(0x1234)), L"0000000000001234");
}

TEST(FormatTest, LongResultsHaveNoFixedBound) {
  const String big(100000, L'x');
  EXPECT_EQ(String::Format(L"<%s>", big).size(), 100002u);
  EXPECT_EQ(String::Format(L"%300d", 1).size(), 300u);
}

TEST(FormatTest, BadFormatsGiveTheEmptyText) {
  EXPECT_TRUE(String::Format(L"").empty());
  EXPECT_TRUE(String::Format(L"%s").empty());           // missing argument
  EXPECT_TRUE(String::Format(L"%d", L"text").empty());  // text for a number
  EXPECT_TRUE(String::Format(L"%s", 5).empty());        // number for a text
  EXPECT_TRUE(String::Format(L"%n", 5).empty());
  EXPECT_TRUE(String::Format(L"%y", 5).empty());
  EXPECT_TRUE(String::Format(L"abc%").empty());
  // Widths and precisions from arguments are capped as written ones are.
  EXPECT_TRUE(String::Format(L"%100001d", 1).empty());
  // The limit is 100000 either way, so 100001 is the first width refused. INT_MIN is listed
  // because its magnitude does not fit an int.
  for (const int huge : {INT_MAX, INT_MIN, 100001, -100001}) {
    EXPECT_TRUE(String::Format(L"%*d", huge, 1).empty()) << huge;
  }
  EXPECT_TRUE(String::Format(L"%.*s", INT_MAX, L"x").empty());
  EXPECT_EQ(String::Format(L"%*d", -100000, 1).size(), 100000u);
  // A negative precision from an argument counts as no precision, so nothing is cut.
  EXPECT_EQ(String::Format(L"%.*s", -1, L"xyz"), L"xyz");
  EXPECT_TRUE(String::Format(static_cast<const wchar_t*>(nullptr)).empty());
  String kept = L"old";
  EXPECT_TRUE(kept.FormatV(L"%d", format::Args{}).empty());
}

}  // namespace
}  // namespace zm
