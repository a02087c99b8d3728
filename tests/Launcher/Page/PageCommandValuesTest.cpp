// How the launcher reads the values of the page's commands, and the
// addresses and traces around the page.

#include <gtest/gtest.h>

#include <limits>

#include "Launcher/Page/PageCommandValues.h"
#include "Launcher/Page/PageScriptTrace.h"
#include "Launcher/Page/PageUrls.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

namespace {

using zm::String;
using namespace zm::utils;

// Leading white space and a sign are accepted, but whatever follows the digits, even one space,
// makes the whole value 0. A number out of range also gives 0 and isn't clamped, so a caller can't
// tell a real 0 from a rejected text.
TEST(PageCommandValuesTest, WholeNumbersAreTheWholeText) {
  const struct {
    const wchar_t* text;
    std::int32_t value;
  } cases[] = {
      {L"100", 100},     {L" 100", 100},   {L"\t\n100", 100}, {L"100 ", 0},     {L"1e3", 0},
      {L"-5", -5},       {L"+7", 7},       {L"", 0},          {L" ", 0},        {L"0x10", 0},
      {L"12px", 0},      {L"2147483647", 2147483647},         {L"2147483648", 0}, {L"-2147483648", -2147483647 - 1},
      {L"1,000", 0},     {nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text), c.value) << (c.text ? String(c.text).ToUtf8() : "(null)");
  }
}

// Reading stops at the first character that is no digit, so "+3.5" gives 3. Too large a number is
// clamped here: "99999999999px" gives 2147483647, where ParseWholeNumber gives 0 for 2147483648.
TEST(PageCommandValuesTest, LeadingNumbersIgnoreWhatFollows) {
  const struct {
    const wchar_t* text;
    std::int32_t value;
  } cases[] = {
      {L"1016px", 1016}, {L"auto", 0},  {L"  580", 580},          {L"-12em", -12},
      {L"", 0},          {L"+3.5", 3},  {L"99999999999px", 2147483647}, {nullptr, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingDecimal(c.text), c.value) << (c.text ? String(c.text).ToUtf8() : "-");
}

TEST(PageCommandValuesTest, OptionWordsAreExact) {
  EXPECT_EQ(SeedingStateFromText(L"ENABLE"), SEEDING_ENABLE);
  EXPECT_EQ(PreloadStateFromText(L"ENABLE"), PRELOAD_ENABLE);
  EXPECT_EQ(AutoUpdateTypeFromText(L"ENABLE"), AUTO_UPDATE_INSTALL);
  // Another case, a trailing space, an empty text and null all mean off. The cast is needed
  // because a bare nullptr has a type of its own, and the list's element type could not be
  // deduced.
  for (const wchar_t* off : {L"enable", L"DISABLE", L"ENABLE ", L"", static_cast<const wchar_t*>(nullptr)}) {
    EXPECT_EQ(SeedingStateFromText(off), SEEDING_DISABLE);
    EXPECT_EQ(PreloadStateFromText(off), PRELOAD_DISABLE);
    EXPECT_EQ(AutoUpdateTypeFromText(off), AUTO_UPDATE_DISABLED);
  }
  EXPECT_EQ(NormalizePreloadState(PRELOAD_NOT_SET), PRELOAD_DISABLE);
  EXPECT_EQ(NormalizePreloadState(PRELOAD_ENABLE), PRELOAD_ENABLE);

  // Two numbers share each word, so a word can't be turned back into the number it came from; from
  // 4 on there is no word, only null.
  const struct {
    std::uint32_t type;
    const wchar_t* word;
  } names[] = {{0, L"DISABLE"}, {1, L"DISABLE"}, {2, L"ENABLE"}, {3, L"ENABLE"}, {4, nullptr}, {7, nullptr}};
  for (const auto& c : names) {
    const wchar_t* word = AutoUpdateTypeName(c.type);
    // Null becomes "(none)" on both sides, so texts are compared and not pointers.
    EXPECT_EQ(word ? String(word) : String(L"(none)"), c.word ? String(c.word) : String(L"(none)")) << c.type;
  }
}

// The scheme is matched with its case and only at the start of the address. The query and fragment
// are cut before the last slash is sought; otherwise "page.htm?a=b/c#d/e" would give "e".
TEST(PageUrlsTest, OwnPagesAndTheirLastSegment) {
  EXPECT_TRUE(IsOwnPageUrl(L"res://SorvoLauncher/htm/sorvo/html/localized/en/launcher.htm"));
  EXPECT_FALSE(IsOwnPageUrl(L"RES://SorvoLauncher/x"));
  EXPECT_FALSE(IsOwnPageUrl(L"https://res://"));
  EXPECT_TRUE(IsBlankPageUrl(L"about:blank"));
  EXPECT_FALSE(IsBlankPageUrl(L"about:blank?x"));
  const struct {
    const wchar_t* url;
    const wchar_t* segment;
  } cases[] = {
      {L"res://SorvoLauncher/htm/sorvo/html/localized/en/tarrow_launcher:", L"tarrow_launcher:"},
      {L"res://SorvoLauncher/htm/page.htm?a=b/c#d/e", L"page.htm"},
      {L"res://SorvoLauncher/", L""},
      // The program's name is no segment.
      {L"res://tarrow_launcher:", L""},
      {L"https://example.org/tarrow_launcher:", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(OwnPageLastSegment(c.url), c.segment) << String(c.url).ToUtf8();
  EXPECT_EQ(MakeLauncherPageUrl(L"SorvoLauncher", L"en/launcher.htm"),
            L"res://SorvoLauncher/htm/sorvo/html/localized/en/launcher.htm");
}

TEST(PageScriptTraceTest, OneLinePerCallWithJsonTexts) {
  EXPECT_EQ(FormatPageCall(L"ShowRestartMsg", {}), "ShowRestartMsg()");
  EXPECT_EQ(FormatPageCall(L"setStatusMsg", {L"a \"b\" \\ <c>\n\u00e9\xD83D\xDE00", L""}),
            "setStatusMsg(\"a \\\"b\\\" \\\\ <c>\\u000a\xC3\xA9\xF0\x9F\x98\x80\", \"\")");

  zm::testing::TempFolder folder;
  const std::string path = (folder / "trace").string();
  // This call comes before the variable is set, so the test fails if the first call's lookup is
  // kept for later ones.
  TracePageCall(L"untraced", {});
  {
    zm::testing::ScopedEnvironment trace(kPageTraceVariable, path);
    TracePageCall(L"first", {L"1"});
    TracePageCall(L"second", {});
  }
  TracePageCall(L"untraced", {});
  // The exact match shows that the second call appends, and that nothing is written once the scope
  // has ended.
  EXPECT_EQ(zm::testing::ReadBytes(path), "first(\"1\")\nsecond()\n");
}

}  // namespace
