#pragma once
// Rows of texts laid out as left-aligned columns for the log: every column is
// as wide as its longest cell, and two blanks follow every cell.

#include <vector>

#include "Base/Text/String.h"

namespace zm::utils {

class TextTable {
 public:
  using Row = std::vector<String>;

  // The first row fixes the number of columns; a row with another count
  // throws std::logic_error and is not added.
  void AddRow(const Row& row);

  // Longest cell of the column in UTF-16 code units; throws std::logic_error
  // for a column the table does not have.
  unsigned GetColumnWidth(unsigned column) const;

  // "%1$-<w1>s  %2$-<w2>s  ..."; empty for an empty table.
  String BuildRowFormat() const;

  // Every row laid out by the row format and ended by "\r\n".
  String ToString() const;

 private:
  std::vector<Row> rows_;
};

}  // namespace zm::utils
