#pragma once

#include <string>

namespace sarvenna {

// What a spreadsheet cell holds. Integer and Real are the numbers; Other stands for
// values that are neither text nor a plain number (dates, currency, truth values, error
// values) and never count as a number.
enum class TCellKind { Empty, Text, Integer, Real, Other };

// The value of one cell as read from a range. Number holds the value of an Integer or
// Real cell; Text holds the text of a Text cell and the display text of an Other cell.
struct TCellValue {
  TCellKind Kind = TCellKind::Empty;
  std::string Text;
  double Number = 0;

  static TCellValue FromText(std::string text);
  static TCellValue FromInteger(long long value);
  static TCellValue FromReal(double value);

  bool IsEmpty() const { return Kind == TCellKind::Empty; }
  bool IsText() const { return Kind == TCellKind::Text; }
  // True for integer and real cells of any width; dates and currency do not count.
  bool IsNumber() const { return Kind == TCellKind::Integer || Kind == TCellKind::Real; }
  // The cell as text: "" when empty, the number in the general float-to-text form.
  std::string AsText() const;
};

// A rectangle of spreadsheet cells: a selection or a whole sheet. Rows and columns are
// counted from 1; a cell outside the rectangle reads as empty.
class TSheetRange {
 public:
  virtual ~TSheetRange() = default;

  virtual int RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  virtual TCellValue Cell(int row, int column) const = 0;
};

// Column `column` of a range seen as a one-column range of its own (the column-by-column
// reads of the sheet imports). A view: the range is not owned and must outlive it.
class TRangeColumn : public TSheetRange {
 public:
  TRangeColumn(const TSheetRange& range, int column) : range_(range), column_(column) {}
  int RowCount() const override { return range_.RowCount(); }
  int ColumnCount() const override { return 1; }
  TCellValue Cell(int row, int column) const override {
    return column == 1 ? range_.Cell(row, column_) : TCellValue{};
  }

 private:
  const TSheetRange& range_;
  int column_;
};

// A worksheet that can be written. Writing an empty text empties the cell; writing
// outside the sheet's current extent extends it. Rows and columns are counted from 1;
// a write at row or column < 1 is ignored.
class TSheet : public TSheetRange {
 public:
  virtual void SetText(int row, int column, const std::string& text) = 0;
  virtual void SetNumber(int row, int column, double value) = 0;
  virtual void SetBold(int row, int column, bool bold = true) = 0;
};

}  // namespace sarvenna
