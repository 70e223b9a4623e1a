/*
 * Holds a sparse worksheet as a map from row number to a vector of that row's written cells, kept
 * sorted by column. Every setter goes through Reach, which grows the extent and inserts a cell
 * when needed. Cell and IsBold go through Find, which never inserts, so reading an unwritten
 * address leaves the sheet unchanged. TMemoryRange only shifts its 1-based coordinates onto the
 * sheet and reads through Cell.
 */
#include "numerics/MemorySheet.h"

#include <algorithm>
#include <utility>

namespace sarvenna {

// Negative extents are clamped to 0.
TMemorySheet::TMemorySheet(int rows, int columns)
    : rows_(std::max(rows, 0)), columns_(std::max(columns, 0)) {}

TCellValue TMemorySheet::Cell(int row, int column) const {
  const TStoredCell* cell = Find(row, column);
  // An unwritten cell, or one at an address below 1, reads as a default (empty) value.
  return cell ? cell->Value : TCellValue{};
}

void TMemorySheet::SetText(int row, int column, const std::string& text) {
  SetCell(row, column, TCellValue::FromText(text));
}

void TMemorySheet::SetNumber(int row, int column, double value) {
  SetCell(row, column, TCellValue::FromReal(value));
}

void TMemorySheet::SetBold(int row, int column, bool bold) {
  if (TStoredCell* cell = Reach(row, column)) cell->Bold = bold;
}

void TMemorySheet::SetCell(int row, int column, TCellValue value) {
  if (TStoredCell* cell = Reach(row, column)) cell->Value = std::move(value);
}

bool TMemorySheet::IsBold(int row, int column) const {
  const TStoredCell* cell = Find(row, column);
  return cell && cell->Bold;
}

TMemorySheet::TStoredCell* TMemorySheet::Reach(int row, int column) {
  // Setters given a row or column below 1 do nothing, because they act only on a non-null result.
  if (row < 1 || column < 1) return nullptr;
  // Writing (5, 3) on a 2 × 2 sheet makes it 5 × 3; an extent never shrinks.
  rows_ = std::max(rows_, row);
  columns_ = std::max(columns_, column);
  TRow& cells = cells_[row];
  // Cells mostly arrive left to right: appending is the common case.
  auto at = cells.end();
  // Searching is needed only when the column does not lie past the row's last cell. Example: in a
  // row holding columns 1 and 4, column 3 is inserted before 4, column 4 returns the existing cell
  // and column 6 is appended.
  if (!cells.empty() && cells.back().first >= column) {
    at = std::lower_bound(cells.begin(), cells.end(), column,
                          [](const auto& cell, int wanted) { return cell.first < wanted; });
    // at cannot be end() here, because back().first >= column guarantees that lower_bound stops at
    // an element.
    if (at->first == column) return &at->second;
  }
  // stored_ counts insertions only; cells are never removed, so a cell that is emptied again stays
  // counted.
  ++stored_;
  return &cells.insert(at, {column, TStoredCell{}})->second;
}

const TMemorySheet::TStoredCell* TMemorySheet::Find(int row, int column) const {
  const auto found = cells_.find(row);
  // A row below 1 is simply absent from the map; the column check keeps Find consistent with
  // Reach.
  if (found == cells_.end() || column < 1) return nullptr;
  const TRow& cells = found->second;
  const auto at = std::lower_bound(cells.begin(), cells.end(), column,
                                   [](const auto& cell, int wanted) { return cell.first < wanted; });
  return at != cells.end() && at->first == column ? &at->second : nullptr;
}

void TMemorySheet::ForEachCell(const TCellVisitor& visit) const {
  for (const auto& [row, cells] : cells_)
    for (const auto& [column, cell] : cells) visit(row, column, cell.Value, cell.Bold);
}

TMemoryRange::TMemoryRange(const TMemorySheet& sheet, int top, int left, int rowCount,
                           int columnCount)
    : sheet_(sheet),
      top_(top),
      left_(left),
      rowCount_(std::max(rowCount, 0)),
      columnCount_(std::max(columnCount, 0)) {}

TCellValue TMemoryRange::Cell(int row, int column) const {
  // Addresses outside the selection read as empty rather than as neighbouring sheet cells.
  // Example: with top 3 and left 2, the range's (1, 1) is the sheet's (3, 2).
  if (row < 1 || column < 1 || row > rowCount_ || column > columnCount_) return {};
  return sheet_.Cell(top_ + row - 1, left_ + column - 1);
}

}  // namespace sarvenna
