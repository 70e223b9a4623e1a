/*
 * Tests for TMemorySheet and TMemoryRange. Cells written with SetText, SetNumber, SetCell and
 * SetBold read back with their kind. A range is a 1-based window offset into its sheet, and only
 * touched cells are stored and visited row by row. Reads outside what was written give an empty
 * cell rather than an error, and a write at row 0 is dropped without growing the sheet.
 */
#include "numerics/MemorySheet.h"

#include <gtest/gtest.h>

#include <vector>

namespace sarvenna {
namespace {

TEST(MemorySheetTest, WrittenCellsReadBackWithTheirKind) {
  TMemorySheet sheet;
  sheet.SetText(1, 1, "Catch");
  sheet.SetBold(1, 1);
  sheet.SetNumber(2, 1, 2.5);
  sheet.SetCell(3, 1, TCellValue::FromInteger(7));
  // A cell of kind Other keeps its text exactly as given and is not a number, as the cases below
  // check.
  sheet.SetCell(2, 3, TCellValue{TCellKind::Other, "01/02/2003", 0});
  sheet.SetText(4, 2, "");  // an empty text empties the cell but extends the sheet

  // Row 4 comes from the empty text at (4,2) and column 3 from the Other cell at (2,3). The counts
  // follow the largest row and column written, not the count of non-empty cells.
  EXPECT_EQ(sheet.RowCount(), 4);
  EXPECT_EQ(sheet.ColumnCount(), 3);
  struct Case {
    int row, column;
    TCellKind kind;
    bool number;
    const char* text;
  };
  // Cells (1,2), (9,9) and (0,1) were never written or lie outside the sheet, so each reads as
  // Empty with empty text. The Real 2.5 prints as "2.5" and the Integer 7 as "7".
  const std::vector<Case> cases = {
      {1, 1, TCellKind::Text, false, "Catch"}, {2, 1, TCellKind::Real, true, "2.5"},
      {3, 1, TCellKind::Integer, true, "7"},   {2, 3, TCellKind::Other, false, "01/02/2003"},
      {4, 2, TCellKind::Empty, false, ""},     {1, 2, TCellKind::Empty, false, ""},
      {9, 9, TCellKind::Empty, false, ""},     {0, 1, TCellKind::Empty, false, ""},
  };
  for (const Case& c : cases) {
    const TCellValue cell = sheet.Cell(c.row, c.column);
    EXPECT_EQ(cell.Kind, c.kind) << "cell " << c.row << "," << c.column;
    EXPECT_EQ(cell.IsNumber(), c.number) << "cell " << c.row << "," << c.column;
    EXPECT_EQ(cell.AsText(), c.text) << "cell " << c.row << "," << c.column;
  }
  // Bold is kept per cell: (1,1) was set, while (2,1) holds a number but was never made bold.
  EXPECT_TRUE(sheet.IsBold(1, 1));
  EXPECT_FALSE(sheet.IsBold(2, 1));
  sheet.SetNumber(0, 5, 1);  // outside the sheet: ignored
  EXPECT_EQ(sheet.ColumnCount(), 3);
}

TEST(MemorySheetTest, RangeIsAnOffsetWindowOnItsSheet) {
  TMemorySheet sheet;
  for (int row = 1; row <= 5; ++row)
    for (int column = 1; column <= 4; ++column) sheet.SetNumber(row, column, 10 * row + column);
  // The arguments are the sheet, first row 2, first column 3, then 3 rows and 2 columns. Range
  // cell (1,1) is sheet cell (2,3), which holds 10·2+3 = 23, and range cell (3,2) is sheet cell
  // (4,4), which holds 44.
  const TMemoryRange range(sheet, 2, 3, 3, 2);
  EXPECT_EQ(range.RowCount(), 3);
  EXPECT_EQ(range.ColumnCount(), 2);
  EXPECT_EQ(range.Cell(1, 1).Number, 23);
  EXPECT_EQ(range.Cell(3, 2).Number, 44);
  // Range row 4 would be sheet row 5, which does hold 53 at column 3, but it lies past the 3
  // selected rows and so must read empty.
  EXPECT_TRUE(range.Cell(4, 1).IsEmpty()) << "row beyond the selection";
  EXPECT_TRUE(range.Cell(1, 3).IsEmpty()) << "column beyond the selection";
}

TEST(MemorySheetTest, OnlyWrittenCellsAreStoredAndVisitedInRowOrder) {
  TMemorySheet sheet;
  // Marking 1000 cells bold in column 16384 stretches the sheet to 1000×16384 while storing only
  // those cells.
  for (int row = 1; row <= 1000; ++row) sheet.SetBold(row, 16384);  // wide formatted rows
  sheet.SetNumber(2, 3, 1.5);
  sheet.SetText(2, 1, "first");
  EXPECT_EQ(sheet.RowCount(), 1000);
  EXPECT_EQ(sheet.ColumnCount(), 16384);
  // The 1000 bold cells plus the two values in row 2 make 1002; the bold cell (2,16384) is
  // separate from both values.
  EXPECT_EQ(sheet.StoredCellCount(), 1002u);
  std::vector<std::pair<int, int>> visited;
  // The visitor receives row, column, value and bold flag; only rows 1 and 2 are kept so the
  // expected list stays short.
  sheet.ForEachCell([&](int row, int column, const TCellValue&, bool) {
    if (row <= 2) visited.emplace_back(row, column);
  });
  // Within a row the columns come in rising order, even though column 3 was written before column
  // 1.
  const std::vector<std::pair<int, int>> want = {{1, 16384}, {2, 1}, {2, 3}, {2, 16384}};
  EXPECT_EQ(visited, want);
  EXPECT_EQ(sheet.Cell(2, 1).Text, "first");
  EXPECT_EQ(sheet.Cell(2, 3).Number, 1.5);
  EXPECT_TRUE(sheet.Cell(2, 2).IsEmpty());
}

}  // namespace
}  // namespace sarvenna
