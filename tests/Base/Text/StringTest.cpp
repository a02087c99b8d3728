/*
 * Checks that String behaves as a standard wide string with additions: construction from null and
 * UTF-8, trimming, tokenizing, case mapping and conversion back to UTF-8. Faulty narrow bytes and
 * unpaired surrogates turn into U+FFFD instead of failing. Tokenize keeps its state in the
 * caller's position, so repeated calls with the same variable walk through the text.
 */
#include "Base/Text/String.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace zm {
namespace {

TEST(StringTest, ConstructionFromNullAndNarrowText) {
  EXPECT_TRUE(String(static_cast<const wchar_t*>(nullptr)).empty());
  EXPECT_TRUE(String(static_cast<const char*>(nullptr)).empty());
  EXPECT_TRUE(String("").empty());
  // The literal is split before the e because a hex escape swallows all hex digits that follow it.
  EXPECT_EQ(String("Gr\xC3\xBC\xC3\x9F" "e"), L"Gr\u00FC\u00DFe");
  // Bytes that are not UTF-8 are replaced, not dropped, and do not end the text.
  EXPECT_EQ(String("a\xFF" "b"), L"a\uFFFDb");
  // The two bytes of a sequence cut short give one replacement character together, and the x after
  // them survives.
  EXPECT_EQ(String("\xE2\x82" "x"), L"\uFFFDx");
}

TEST(StringTest, IsAStandardWideString) {
  String text = L"path";
  text += L"/file";
  const String copy = text.substr(5);
  EXPECT_EQ(copy, L"file");
  std::map<String, int> ordered{{L"b", 2}, {L"a", 1}};
  EXPECT_EQ(ordered.begin()->first, L"a");
  std::unordered_set<String> hashed{L"x", L"x", L"y"};
  EXPECT_EQ(hashed.size(), 2u);
  String assigned;
  EXPECT_EQ(assigned.Assign(L"abc").append(L"d"), L"abcd");
}

TEST(StringTest, TrimTable) {
  struct Case {
    const wchar_t* text;
    const wchar_t* set;
    const wchar_t* left;
    const wchar_t* right;
    const wchar_t* both;
  };
  const Case cases[] = {
      // Only set characters: TrimLeft keeps them, TrimRight and Trim empty the text.
      {L"   ", L" ", L"   ", L"", L""},
      {L"", L" ", L"", L"", L""},
      {L"  a b  ", L" \t\n\r", L"a b  ", L"  a b", L"a b"},
      {L"\\\\?\\C:\\Games\\file", L"\\?", L"C:\\Games\\file", L"\\\\?\\C:\\Games\\file", L"C:\\Games\\file"},
      {L"dir/sub\\/", L"\\/", L"dir/sub\\/", L"dir/sub", L"dir/sub"},
      {L"text\r\n", L"\r\n", L"text\r\n", L"text", L"text"},
      {L"abc", L"", L"abc", L"abc", L"abc"},
  };
  // Each call gets a fresh String, so a trim that changes its object cannot affect the next
  // expectation.
  for (const Case& c : cases) {
    EXPECT_EQ(String(c.text).TrimLeft(c.set), c.left) << c.text;
    EXPECT_EQ(String(c.text).TrimRight(c.set), c.right) << c.text;
    EXPECT_EQ(String(c.text).Trim(c.set), c.both) << c.text;
  }
}

TEST(StringTest, TokenizeSkipsRunsOfSeparators) {
  const String text = L"a,,b,";
  std::size_t pos = 0;
  EXPECT_EQ(text.Tokenize(L",", pos), L"a");
  // The position ends one past the separator that closed the token: a closes at 1, giving 2. The
  // next call skips the comma at 2, reads b at 3 and closes at 4, giving 5.
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(text.Tokenize(L",", pos), L"b");
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(text.Tokenize(L",", pos), L"");
  EXPECT_EQ(pos, 5u);

  const String word = L"abc";
  pos = 0;
  EXPECT_EQ(word.Tokenize(L",", pos), L"abc");
  // With no separator to step over, the position stops at the length.
  EXPECT_EQ(pos, 3u);

  const String version = L" 1.2:3|4 ";
  pos = 0;
  std::vector<String> tokens;
  // Runs of separators never yield an empty token, so the first empty one means the text is used
  // up.
  for (String t = version.Tokenize(L" \\/|.:,;", pos); !t.empty(); t = version.Tokenize(L" \\/|.:,;", pos)) {
    tokens.push_back(t);
  }
  EXPECT_EQ(tokens, (std::vector<String>{L"1", L"2", L"3", L"4"}));
}

TEST(StringTest, CaseMappingPerCodeUnit) {
  EXPECT_EQ(String(L"AbC \u00C4\u0416\u03A3").ToLower(), L"abc \u00E4\u0436\u03C3");
  EXPECT_EQ(String(L"abc \u00E4\u0436").ToUpper(), L"ABC \u00C4\u0416");
  // Surrogate halves are left alone; the whole length is mapped, past a NUL too.
  String withPair(L"A\xD83D\xDE00" L"B");
  EXPECT_EQ(withPair.ToLower(), String(L"a\xD83D\xDE00" L"b"));
  String withNul(L"A", 1);
  // The NUL is pushed on its own because construction from a plain literal would stop at it.
  withNul.push_back(L'\0');
  withNul.push_back(L'B');
  withNul.ToLower();
  EXPECT_EQ(withNul[2], L'b');
}

TEST(StringTest, ToUtf8) {
  EXPECT_EQ(String(L"Gr\u00FC\u00DFe").ToUtf8(), "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(String(L"\xD83D\xDE00").ToUtf8(), "\xF0\x9F\x98\x80");
  // An unpaired surrogate becomes U+FFFD.
  EXPECT_EQ(String(L"a\xD800" L"b").ToUtf8(), "a\xEF\xBF\xBD" "b");
  String withNul(L"ab");
  withNul.push_back(L'\0');
  withNul.append(L"cd");
  // Conversion ends at the first NUL, although the string holds five units.
  EXPECT_EQ(withNul.ToUtf8(), "ab");
  EXPECT_EQ(String().ToUtf8(), "");
}

}  // namespace
}  // namespace zm
