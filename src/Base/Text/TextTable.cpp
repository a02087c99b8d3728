/*
 * Collects rows of equal length and lays them out as padded text columns. Widths are worked out
 * anew from the stored rows on each call, so rows may be added between calls. ToString pads the
 * cells itself and does not run the pattern from BuildRowFormat, so a change of layout has to be
 * made in both.
 */
#include "Base/Text/TextTable.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zm::utils {
namespace {

const wchar_t kCellPattern[] = L"%_id_$-_width_s  ";

void ReplaceAll(String& text, const String& what, const String& with) {
  // The search resumes behind the inserted text, so a replacement is not itself searched again.
  for (std::size_t at = text.find(what); at != String::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

void TextTable::AddRow(const Row& row) {
  if (!rows_.empty() && row.size() != rows_.front().size()) {
    throw std::logic_error("All rows should have equal number of columns!");
  }
  rows_.push_back(row);
}

unsigned TextTable::GetColumnWidth(unsigned column) const {
  if (rows_.empty() || column >= rows_.front().size()) throw std::logic_error("No such column!");
  std::size_t width = 0;
  for (const Row& row : rows_) width = std::max(width, row[column].size());
  return static_cast<unsigned>(width);
}

String TextTable::BuildRowFormat() const {
  String format;
  if (rows_.empty()) return format;
  for (unsigned column = 0; column < rows_.front().size(); ++column) {
    String cell(kCellPattern);
    // Format arguments count from 1: the first column with a width of 5 becomes "%1$-5s  ".
    ReplaceAll(cell, L"_id_", std::to_wstring(column + 1));
    ReplaceAll(cell, L"_width_", std::to_wstring(GetColumnWidth(column)));
    format += cell;
  }
  return format;
}

String TextTable::ToString() const {
  // Lays the cells out as the row format describes: each one left-aligned in
  // its column's width, then the two blanks of the pattern.
  String text;
  if (rows_.empty()) return text;
  std::vector<unsigned> widths;
  for (unsigned column = 0; column < rows_.front().size(); ++column) widths.push_back(GetColumnWidth(column));
  for (const Row& row : rows_) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      text += row[column];
      // No cell exceeds its column's width, so the unsigned subtraction can't wrap: 3 units in a
      // column of 5 get 4 blanks.
      text.append(widths[column] - row[column].size() + 2, L' ');
    }
    text += L"\r\n";
  }
  return text;
}

}  // namespace zm::utils
