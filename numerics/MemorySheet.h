#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "numerics/SheetRange.h"

namespace sarvenna {

// A worksheet held in memory: the sheet of the command-line tool and of the tests. Its
// extent is the smallest rectangle from (1, 1) holding every cell written so far (or the
// extent given at construction, whichever is larger). Only written cells take memory, so
// a far corner or a wide formatted row costs one cell, not the rectangle.
class TMemorySheet : public TSheet {
 public:
  TMemorySheet() = default;
  TMemorySheet(int rows, int columns);

  int RowCount() const override { return rows_; }
  int ColumnCount() const override { return columns_; }
  TCellValue Cell(int row, int column) const override;

  void SetText(int row, int column, const std::string& text) override;
  void SetNumber(int row, int column, double value) override;
  void SetBold(int row, int column, bool bold = true) override;

  // Places any kind of value (an integer, a date shown as text) in a cell.
  void SetCell(int row, int column, TCellValue value);
  bool IsBold(int row, int column) const;

  // Calls visit for every written cell, row by row and left to right within a row; cells
  // emptied again are visited too (with an empty value).
  using TCellVisitor = std::function<void(int row, int column, const TCellValue& value, bool bold)>;
  void ForEachCell(const TCellVisitor& visit) const;
  // Number of written cells.
  std::size_t StoredCellCount() const { return stored_; }

 private:
  struct TStoredCell {
    TCellValue Value;
    bool Bold = false;
  };
  // A row's written cells ordered by column.
  using TRow = std::vector<std::pair<int, TStoredCell>>;
  // The stored cell at (row, column), extending the sheet as needed; null when the
  // address is below 1.
  TStoredCell* Reach(int row, int column);
  const TStoredCell* Find(int row, int column) const;

  int rows_ = 0;
  int columns_ = 0;
  std::size_t stored_ = 0;
  std::map<int, TRow> cells_;  // by row number
};

// A rectangular selection of a memory sheet: rowCount × columnCount cells whose cell
// (1, 1) is the sheet's cell (top, left). A view: the sheet is not owned and must
// outlive the range.
class TMemoryRange : public TSheetRange {
 public:
  TMemoryRange(const TMemorySheet& sheet, int top, int left, int rowCount, int columnCount);

  int RowCount() const override { return rowCount_; }
  int ColumnCount() const override { return columnCount_; }
  TCellValue Cell(int row, int column) const override;

 private:
  const TMemorySheet& sheet_;
  int top_;
  int left_;
  int rowCount_;
  int columnCount_;
};

}  // namespace sarvenna
