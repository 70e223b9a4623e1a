#pragma once

#include <string>
#include <vector>

#include "numerics/SheetRange.h"

namespace sarvenna {

// A worksheet held in memory: the sheet of the command-line tool and of the tests. Its
// extent is the smallest rectangle from (1, 1) holding every cell written so far (or the
// extent given at construction, whichever is larger).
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

 private:
  struct TStoredCell {
    TCellValue Value;
    bool Bold = false;
  };
  // The stored cell at (row, column), extending the sheet as needed; null when the
  // address is below 1.
  TStoredCell* Reach(int row, int column);
  const TStoredCell* Find(int row, int column) const;

  int rows_ = 0;
  int columns_ = 0;
  std::vector<std::vector<TStoredCell>> cells_;  // cells_[row - 1][column - 1], rows ragged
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
