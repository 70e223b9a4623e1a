/*
 * Every cell write goes to the memory sheet and then through Changed, which marks the sheet
 * modified and tells the grid's handler. The stored selection is kept at least one cell from (1,
 * 1) and is clipped to the used extent only when read as a range.
 */
#include "sheets/WorkbookSheet.h"

#include <algorithm>
#include <utility>

namespace sarvenna {

void TWorkbookSheet::SetText(int row, int column, const std::string& text) {
  SetCell(row, column, TCellValue::FromText(text));
}

void TWorkbookSheet::SetNumber(int row, int column, double value) {
  SetCell(row, column, TCellValue::FromReal(value));
}

void TWorkbookSheet::SetBold(int row, int column, bool bold) {
  cells_.SetBold(row, column, bold);
  Changed(row, column);
}

void TWorkbookSheet::SetCell(int row, int column, TCellValue value) {
  cells_.SetCell(row, column, std::move(value));
  Changed(row, column);
}

void TWorkbookSheet::SetSelection(const TSheetSelection& selection) {
  selection_.Top = std::max(selection.Top, 1);
  selection_.Left = std::max(selection.Left, 1);
  selection_.RowCount = std::max(selection.RowCount, 1);
  selection_.ColumnCount = std::max(selection.ColumnCount, 1);
}

TMemoryRange TWorkbookSheet::SelectedRange() const {
  // Count kept after clipping: top 3, count 10, extent 5 gives last min(12, 5) = 5, so 3 rows;
  // past the extent, max(first, extent) keeps one cell.
  const auto clip = [](int first, int count, int extent) {
    const int last = std::min(first + count - 1, std::max(first, extent));
    return last - first + 1;
  };
  return TMemoryRange(cells_, selection_.Top, selection_.Left,
                      clip(selection_.Top, selection_.RowCount, RowCount()),
                      clip(selection_.Left, selection_.ColumnCount, ColumnCount()));
}

// The sheet counts as modified for any address, but the handler hears only of cells from (1, 1).
void TWorkbookSheet::Changed(int row, int column) {
  modified_ = true;
  if (onChange_ && row >= 1 && column >= 1) onChange_(row, column);
}

}  // namespace sarvenna
