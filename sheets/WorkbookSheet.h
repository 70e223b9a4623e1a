#pragma once

#include <functional>
#include <string>

#include "numerics/MemorySheet.h"

namespace sarvenna {

// A rectangle of a sheet picked by the user: its top-left cell and its size, counted from 1.
struct TSheetSelection {
  int Top = 1;
  int Left = 1;
  int RowCount = 1;
  int ColumnCount = 1;

  bool operator==(const TSheetSelection&) const = default;
};

// One named sheet of the built-in workbook: cells holding empty, text, integer or real
// values with a bold flag, and the rectangle the user has selected. The cells behave as
// the core's memory sheet (same extent rule, same reading), so an import reads a workbook
// selection exactly as it reads a memory range.
class TWorkbookSheet : public TSheet {
 public:
  // Called after a cell was written, with its address: the grid showing the sheet.
  using TChangeHandler = std::function<void(int row, int column)>;

  explicit TWorkbookSheet(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  // Stores the name as given; the workbook makes names valid and unique before.
  void SetName(std::string name) { name_ = std::move(name); }

  int RowCount() const override { return cells_.RowCount(); }
  int ColumnCount() const override { return cells_.ColumnCount(); }
  TCellValue Cell(int row, int column) const override { return cells_.Cell(row, column); }

  void SetText(int row, int column, const std::string& text) override;
  void SetNumber(int row, int column, double value) override;
  void SetBold(int row, int column, bool bold = true) override;
  // Places any kind of value in a cell; the bold flag is kept.
  void SetCell(int row, int column, TCellValue value);
  bool IsBold(int row, int column) const { return cells_.IsBold(row, column); }
  // Every written cell in row order (TMemorySheet::ForEachCell).
  void ForEachCell(const TMemorySheet::TCellVisitor& visit) const { cells_.ForEachCell(visit); }
  std::size_t StoredCellCount() const { return cells_.StoredCellCount(); }

  // True once a cell was written since the sheet was made, read or saved.
  bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }

  const TSheetSelection& Selection() const { return selection_; }
  // Stores the rectangle with its corner moved to at least (1, 1) and at least one cell.
  void SetSelection(const TSheetSelection& selection);
  // The selected cells as a range. Rows and columns past the sheet's extent are left out
  // (selecting whole columns in the grid reads only the rows in use), but one cell always
  // remains. A view: valid while this sheet lives and its selection is unchanged.
  TMemoryRange SelectedRange() const;

  // One listener; an empty handler removes it.
  void SetChangeHandler(TChangeHandler handler) { onChange_ = std::move(handler); }

 private:
  void Changed(int row, int column);

  std::string name_;
  TMemorySheet cells_;
  TSheetSelection selection_;
  TChangeHandler onChange_;
  bool modified_ = false;
};

}  // namespace sarvenna
