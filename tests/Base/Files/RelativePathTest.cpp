/*
 * Checks the two path helpers that turn a name from data into a path under a root:
 * NormalizeRelativePath accepts or refuses the name, and JoinPath puts it behind the root with
 * exactly one slash.
 */
#include "Base/Files/RelativePath.h"

#include <gtest/gtest.h>

namespace zm::utils {
namespace {

TEST(RelativePathTest, NamesFromDataStayInsideTheGameFolder) {
  const struct {
    const wchar_t* name;
    const wchar_t* normalized;  // null: refused
  } cases[] = {
      {L"res\\a.pkg", L"res/a.pkg"},
      {L"res/sub/b.pkg", L"res/sub/b.pkg"},
      {L"res\\\\.\\c.pkg\\", L"res/c.pkg"},
      {L"a..b/c", L"a..b/c"},
      {L"..\\..\\x", nullptr},
      {L"res/../../x", nullptr},
      {L"..", nullptr},
      {L"/etc/x", nullptr},
      {L"\\x", nullptr},
      {L"C:\\x", nullptr},
      {L"res/file:stream", nullptr},
      {L"bad\x01name", nullptr},
      {L"", nullptr},
      {L"./.", nullptr},
  };
  for (const auto& c : cases) {
    // The preset text shows that a refused name leaves the output untouched, so callers have to
    // look at the returned bool.
    String out = L"untouched";
    const bool accepted = NormalizeRelativePath(c.name, out);
    EXPECT_EQ(accepted, c.normalized != nullptr) << c.name;
    EXPECT_EQ(out, c.normalized ? c.normalized : L"untouched") << c.name;
  }
  String out;
  // The length is given because a string built from the bare literal would end at the zero
  // character and pass as "a".
  EXPECT_FALSE(NormalizeRelativePath(String(L"a\0b", 3), out));
}

TEST(RelativePathTest, Join) {
  EXPECT_EQ(JoinPath(L"/games/Sorvo/", L"res/a.pkg"), L"/games/Sorvo/res/a.pkg");
  EXPECT_EQ(JoinPath(L"/games/Sorvo", L"a"), L"/games/Sorvo/a");
  EXPECT_EQ(JoinPath(L"/", L"a"), L"/a");
}

}  // namespace
}  // namespace zm::utils
