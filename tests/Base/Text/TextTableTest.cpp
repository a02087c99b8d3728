/*
 * Checks how TextTable lays out rows as padded text: rows are added first, widths follow from the
 * longest cell of a column, and rendering uses those widths. The first row fixes the number of
 * columns.
 */
#include "Base/Text/TextTable.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zm::utils {
namespace {

TEST(TextTableTest, AnEmptyTableRendersAsNothing) {
  const TextTable table;
  EXPECT_EQ(table.ToString(), L"");
  EXPECT_EQ(table.BuildRowFormat(), L"");
  EXPECT_THROW(table.GetColumnWidth(0), std::logic_error);
}

TEST(TextTableTest, ColumnsAreAsWideAsTheirLongestCell) {
  TextTable table;
  table.AddRow({L"Name", L"State"});
  table.AddRow({L"x", L"running"});
  EXPECT_EQ(table.GetColumnWidth(0), 4u);
  EXPECT_EQ(table.GetColumnWidth(1), 7u);
  EXPECT_EQ(table.BuildRowFormat(), L"%1$-4s  %2$-7s  ");
  // The last column is padded and followed by the gap as well: State gets two blanks up to width 7
  // and two more as the gap.
  EXPECT_EQ(table.ToString(), L"Name  State    \r\nx     running  \r\n");
}

TEST(TextTableTest, WidthsCountUtf16Units) {
  const String smile{wchar_t(0xD83D), wchar_t(0xDE00)};  // one character, two code units
  TextTable table;
  table.AddRow({smile});
  table.AddRow({L"ab"});
  EXPECT_EQ(table.GetColumnWidth(0), 2u);
  EXPECT_EQ(table.ToString(), smile + L"  \r\nab  \r\n");
}

TEST(TextTableTest, ARowOfAnotherWidthIsRefused) {
  TextTable table;
  table.AddRow({L"Name", L"State"});
  try {
    table.AddRow({L"a", L"b", L"c"});
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "All rows should have equal number of columns!");
  }
  // The refused row leaves no trace, neither in the rows nor in the widths.
  EXPECT_EQ(table.ToString(), L"Name  State  \r\n");
  try {
    table.GetColumnWidth(2);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "No such column!");
  }
}

}  // namespace
}  // namespace zm::utils
