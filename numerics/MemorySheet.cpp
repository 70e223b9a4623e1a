#include "numerics/MemorySheet.h"

#include <algorithm>
#include <utility>

namespace sarvenna {

TMemorySheet::TMemorySheet(int rows, int columns)
    : rows_(std::max(rows, 0)), columns_(std::max(columns, 0)) {}

TCellValue TMemorySheet::Cell(int row, int column) const {
  const TStoredCell* cell = Find(row, column);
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
  if (row < 1 || column < 1) return nullptr;
  rows_ = std::max(rows_, row);
  columns_ = std::max(columns_, column);
  if (cells_.size() < static_cast<std::size_t>(row)) cells_.resize(static_cast<std::size_t>(row));
  auto& cells = cells_[static_cast<std::size_t>(row - 1)];
  if (cells.size() < static_cast<std::size_t>(column))
    cells.resize(static_cast<std::size_t>(column));
  return &cells[static_cast<std::size_t>(column - 1)];
}

const TMemorySheet::TStoredCell* TMemorySheet::Find(int row, int column) const {
  if (row < 1 || column < 1 || static_cast<std::size_t>(row) > cells_.size()) return nullptr;
  const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
  if (static_cast<std::size_t>(column) > cells.size()) return nullptr;
  return &cells[static_cast<std::size_t>(column - 1)];
}

TMemoryRange::TMemoryRange(const TMemorySheet& sheet, int top, int left, int rowCount,
                           int columnCount)
    : sheet_(sheet),
      top_(top),
      left_(left),
      rowCount_(std::max(rowCount, 0)),
      columnCount_(std::max(columnCount, 0)) {}

TCellValue TMemoryRange::Cell(int row, int column) const {
  if (row < 1 || column < 1 || row > rowCount_ || column > columnCount_) return {};
  return sheet_.Cell(top_ + row - 1, left_ + column - 1);
}

}  // namespace sarvenna
