/*
 * Tests the grid model behind the data entry tables. Header rows push the values down, the last
 * row is always empty and numbered, and text in number columns is reported. It also covers pasting
 * text and workbook ranges, inserting and deleting rows, and handing the columns back.
 * FillTwoColumns builds the grid most tests use: three header rows and two numeric columns. Cells
 * are addressed by grid row and column, with row 0 and column 0 outside the values.
 */
#include "ui/widgets/DataGridModel.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QSignalSpy>

#include "numerics/MemorySheet.h"

namespace sarvenna {
namespace {

// A grid with all three header rows (values from grid row 4) and two value columns of
// numbers, holding `rows` value rows plus the empty last row.
void FillTwoColumns(TDataGridModel& grid, int rows) {
  // All three header flags put the values at grid row 4.
  grid.Initialise(true, true, true);
  std::vector<TStringArray> lists(3);
  for (int c = 1; c <= 2; ++c) {
    // The list index is the grid row: "" for row 0, then name, type and transform, then the
    // values. Column c holds 10c + r, so column 1 starts at 10 and column 2 at 20.
    lists[c] = {"", "Col" + std::to_string(c), "X Covariate", "None"};
    for (int r = 0; r < rows; ++r) lists[c].push_back(std::to_string(10 * c + r));
  }
  // The row-number column is left empty, with one entry per grid row including the empty last row.
  lists[0].resize(4 + rows + 1);
  grid.SetColumns(lists);
  grid.SetFormats({ftInteger, ftFloat, ftFloat});
}

// HeaderRows counts row 0 plus one row per header flag, so 1 + 3 = 4. With the name row alone it
// is 2, the type row is -1, and values start at row 2.
TEST(DataGridModelTest, AllThreeHeaderRowsPutTheValuesFromRowFour) {
  TDataGridModel grid;
  grid.Initialise(true, true, true);
  EXPECT_EQ(grid.HeaderRows(), 4);
  EXPECT_EQ(grid.Cell(1, 0), "Name");
  EXPECT_EQ(grid.Cell(2, 0), "Type");
  EXPECT_EQ(grid.Cell(3, 0), "Tran");
  EXPECT_EQ(grid.Cell(4, 0), "1");
  grid.Initialise(true, false, false);
  EXPECT_EQ(grid.HeaderRows(), 2);
  EXPECT_EQ(grid.TypeRow(), -1);
  EXPECT_EQ(grid.Cell(2, 0), "1");
}

TEST(DataGridModelTest, TypingIntoTheLastRowAddsOneNumberedEmptyRow) {
  TDataGridModel grid;
  // Two value rows plus row 0, three header rows and the empty row make 7 rows.
  FillTwoColumns(grid, 2);  // value rows 4, 5; empty row 6
  ASSERT_EQ(grid.GridRowCount(), 7);
  ASSERT_TRUE(grid.SetCellText(6, 1, "3.5"));
  EXPECT_EQ(grid.GridRowCount(), 8);
  // Grid row r is value row r - 3, so the new row 7 is numbered 4.
  EXPECT_EQ(grid.Cell(7, 0), "4");
  EXPECT_EQ(grid.Cell(7, 1), "");
  // An empty text in the last row adds nothing.
  ASSERT_TRUE(grid.SetCellText(7, 2, ""));
  EXPECT_EQ(grid.GridRowCount(), 8);
}

TEST(DataGridModelTest, TextInANumberColumnIsReportedKeptAndNamedByRowAndColumn) {
  TDataGridModel grid;
  FillTwoColumns(grid, 3);
  QSignalSpy status(&grid, &TDataGridModel::StatusChanged);
  grid.SetCellText(5, 2, "1.2x");
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status.takeFirst().at(0).toString(), QString::fromLatin1(kNumberTypedIncorrectly));
  EXPECT_EQ(grid.Cell(5, 2), "1.2x");
  const std::optional<TBadCell> bad = grid.FindBadCell();
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->Row, 5);
  EXPECT_EQ(bad->Column, 2);
  // Grid row 5 is value row 2, and column 2 is named by its header, Col2.
  EXPECT_EQ(bad->Message.toStdString(), "Row 2, column 2 (Col2): \"1.2x\" is not a number");
  // The cell shows as bad; correcting it clears the status and the fault.
  EXPECT_TRUE(grid.data(grid.index(4, 1), Qt::BackgroundRole).isValid());
  // Surrounding spaces and an exponent are still accepted as a number. The status then changes to
  // an empty text.
  grid.SetCellText(5, 2, " 1.2E3 ");
  EXPECT_EQ(status.takeFirst().at(0).toString(), QString());
  EXPECT_FALSE(grid.FindBadCell());
}

TEST(DataGridModelTest, HeaderRowsAreBoldAndEditableOnlyWhenAllowed) {
  TDataGridModel grid;
  FillTwoColumns(grid, 1);
  EXPECT_TRUE(grid.data(grid.index(0, 0), Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(grid.SetCellText(1, 1, "Renamed"));
  EXPECT_FALSE(grid.flags(grid.index(0, 0)) & Qt::ItemIsEditable);
  grid.HeaderEditable = true;
  EXPECT_TRUE(grid.SetCellText(1, 1, "Renamed"));
  EXPECT_EQ(grid.Cell(1, 1), "Renamed");
  const QVariant alignment = grid.data(grid.index(3, 0), Qt::TextAlignmentRole);
  // index(3, 0) is grid row 4, column 1: a value cell, aligned right.
  EXPECT_TRUE(alignment.value<Qt::Alignment>() & Qt::AlignRight);
}

// Rows and Columns count every grid row and column, including row 0, the header rows, the
// row-number column and the empty last row.
struct TPasteCase {
  const char* Name;
  QString Text;
  bool FixedWidth;
  int Row;     // grid row of the current cell
  int Column;  // grid column of the current cell
  int Columns;  // grid columns afterwards
  int Rows;     // grid rows afterwards
  std::vector<std::tuple<int, int, std::string>> Cells;  // expected (row, column, text)
};

TEST(DataGridModelTest, PasteFollowsTheBlocksShape) {
  // Case 1: the 4 by 3 block fills rows 4 to 6 and adds columns 3 and 4, giving 5 columns and 8
  // rows. New columns get the covariate type and no transform. Case 2: a fixed width drops the
  // pieces beyond column 2, and \r\n ends a line. Case 3: 7, 8 and 9 fill rows 5 to 7 of column 2,
  // giving 9 rows. Case 4: a current header row pastes into row 4.
  const std::vector<TPasteCase> cases = {
      {"three tab lines widen a two-column table",
       QStringLiteral("1\t2\t3\t4\n5\t6\t7\t8\n9\t10\t11\t12\n"), false, 4, 1, 5, 8,
       {{4, 1, "1"}, {4, 4, "4"}, {6, 4, "12"}, {1, 4, ""}, {2, 4, "X Covariate"}, {3, 4, "None"}}},
      {"a fixed table drops the surplus pieces", QStringLiteral("1\t2\t3\t4\r\n5\t6\t7\t8"),
       true, 4, 1, 3, 7, {{4, 1, "1"}, {4, 2, "2"}, {5, 2, "6"}}},
      {"lines without tabs fill the current column downwards", QStringLiteral("7\n8\n9"), false,
       5, 2, 3, 9, {{5, 2, "7"}, {7, 2, "9"}, {5, 1, "11"}, {4, 2, "20"}}},
      {"a header row as current row pastes from the first value row", QStringLiteral("7\t8"),
       false, 1, 2, 3, 7, {{4, 1, "7"}, {4, 2, "8"}, {1, 1, "Col1"}}},
  };
  for (const TPasteCase& test : cases) {
    TDataGridModel grid;
    FillTwoColumns(grid, 2);
    grid.FixedWidth = test.FixedWidth;
    grid.Paste(test.Text, test.Row, test.Column);
    EXPECT_EQ(grid.GridColumnCount(), test.Columns) << test.Name;
    EXPECT_EQ(grid.GridRowCount(), test.Rows) << test.Name;
    for (const auto& [row, column, text] : test.Cells) {
      EXPECT_EQ(grid.Cell(row, column), text) << test.Name << " at " << row << "," << column;
    }
    // The rows are numbered and the last one stays empty.
    EXPECT_EQ(grid.Cell(grid.GridRowCount() - 1, 0), std::to_string(grid.GridRowCount() - 4))
        << test.Name;
    for (int c = 1; c < grid.GridColumnCount(); ++c) {
      EXPECT_EQ(grid.Cell(grid.GridRowCount() - 1, c), "") << test.Name;
    }
  }
}

TEST(DataGridModelTest, PasteOfTheWorkbookSelectionTakesItsCellsAsText) {
  TMemorySheet sheet(2, 2);
  sheet.SetNumber(1, 1, 0.25);
  sheet.SetNumber(1, 2, 3);
  sheet.SetText(2, 1, "abc");
  TDataGridModel grid;
  FillTwoColumns(grid, 0);
  // The 2 by 2 range is pasted from grid row 4. Numbers become their text, and cell (2, 2) is
  // never set.
  grid.PasteRange(TMemoryRange(sheet, 1, 1, 2, 2), 4);
  EXPECT_EQ(grid.Cell(4, 1), "0.25");
  EXPECT_EQ(grid.Cell(4, 2), "3");
  EXPECT_EQ(grid.Cell(5, 1), "abc");
  // "abc" sits in a number column, so row 5 is reported as bad.
  ASSERT_TRUE(grid.FindBadCell());
  EXPECT_EQ(grid.FindBadCell()->Row, 5);
}

TEST(DataGridModelTest, InsertingAndDeletingRowsRenumbersAndKeepsTheHeader) {
  TDataGridModel grid;
  FillTwoColumns(grid, 3);  // rows 4..6 hold 10, 11, 12
  // Two empty rows go in at rows 5 and 6, which moves 11 to row 7, numbered 4.
  grid.InsertRows(5, 2);
  EXPECT_EQ(grid.Cell(5, 1), "");
  EXPECT_EQ(grid.Cell(7, 1), "11");
  EXPECT_EQ(grid.Cell(7, 0), "4");
  // Removes rows 4 to 6, which hold 10 and the two blanks, so 11 becomes value row 1.
  grid.DeleteRows(4, 3);
  EXPECT_EQ(grid.Cell(4, 1), "11");
  EXPECT_EQ(grid.Cell(4, 0), "1");
  EXPECT_EQ(grid.Cell(1, 1), "Col1");
  grid.DeleteRows(1, 1);  // a header row is never deleted
  EXPECT_EQ(grid.Cell(1, 1), "Col1");
  // Deleting everything leaves one empty value row.
  grid.DeleteRows(4, 100);
  EXPECT_EQ(grid.GridRowCount(), 5);
  EXPECT_EQ(grid.Cell(4, 0), "1");
}

TEST(DataGridModelTest, ColumnsHandedBackEndAtTheLastFilledRow) {
  TDataGridModel grid;
  FillTwoColumns(grid, 2);
  // Typing into the empty row 6 adds a new empty row 7.
  grid.SetCellText(6, 2, "7");  // adds row 7
  const std::vector<TStringArray> lists = grid.ColumnsFrom(1);
  ASSERT_EQ(lists.size(), 2u);
  // Each list runs from row 0 to row 6, the last filled row, without the empty row 7.
  EXPECT_EQ(lists[0].size(), 7u);
  EXPECT_EQ(lists[0][6], "");
  EXPECT_EQ(lists[1][6], "7");
}

TEST(DataGridModelTest, AddVariableGivesTheNewColumnCovariateAndNone) {
  TDataGridModel grid;
  FillTwoColumns(grid, 1);
  // The new column 3 gets the covariate type, no transform and the float format.
  grid.AddVariable();
  ASSERT_EQ(grid.GridColumnCount(), 4);
  EXPECT_EQ(grid.Cell(2, 3), "X Covariate");
  EXPECT_EQ(grid.Cell(3, 3), "None");
  EXPECT_EQ(grid.Format(3), ftFloat);
}

}  // namespace
}  // namespace sarvenna
