/*
 * Tests drive a TfmWorkbook window that is bound to a TWorkbook, and check that what happens in
 * its grids and tabs lands in the workbook's sheets, and the reverse. The grid's selection must
 * read for an import like a memory range over the same cells. Paste, copy and clear must work from
 * both method calls and keyboard shortcuts. Typed numbers must ignore the locale, and the grid
 * must grow and follow new, loaded and bold cells. Saving and closing must keep track of the file
 * the workbook came from and ask before unsaved sheets are lost.
 */
#include "ui/workbook/WorkbookWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "statistics/DataVectors.h"
#include "statistics/LinearModel.h"
#include "sheets/SheetCompare.h"
#include "ui/workbook/SheetTableModel.h"
#include "ui/UiTestSupport.h"

namespace sarvenna {
namespace {

using namespace testing_support;

// Takes 1-based row and column, as the sheet's Cell does, and turns them into the model's 0-based
// index before reading the display text.
QString Shown(QTableView* grid, int row, int column) {
  return grid->model()->data(grid->model()->index(row - 1, column - 1)).toString();
}

TEST(WorkbookWindowTest, GridSelectionIsReadByAnImportAsAMemoryRangeIs) {
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  TWorkbookSheet& sheet = workbook.Sheet(0);
  TMemorySheet memory;
  // The block mixes kinds on purpose: a text "n/a" where a number is expected, and an empty catch
  // in the last row, so that the import has rows to drop.
  const std::vector<std::vector<TCellValue>> rows = {
      {TCellValue::FromText("Effort"), TCellValue::FromText("Catch")},
      {TCellValue::FromReal(12.5), TCellValue::FromInteger(310)},
      {TCellValue::FromText("n/a"), TCellValue::FromReal(-0.25)},
      {TCellValue::FromReal(1e-9), {}},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // The sheet and the memory sheet get identical cells at identical places, B3:C6, so that the
      // two imports below must agree.
      sheet.SetCell(int(r) + 3, int(c) + 2, rows[r][c]);  // the table starts at B3
      memory.SetCell(int(r) + 3, int(c) + 2, rows[r][c]);
    }
  }
  // Selects rows 3 to 6 and columns 2 to 3, the same B3:C6 block; the asserts below confirm it
  // reads as 4 rows by 2 columns.
  SelectCells(window.Grid(0), 3, 2, 6, 3);

  // The linear model's import reads the grid's selection and the memory range alike.
  const auto makeModel = [] {
    auto model = std::make_unique<TLinearModel>();
    auto effort = std::make_unique<TDataVector>();
    effort->SetName("Effort");
    model->AddXColumn(std::move(effort));
    auto catches = std::make_unique<TDataVector>();
    catches->SetName("Catch");
    model->SetYColumn(std::move(catches));
    return model;
  };
  const auto fromGrid = makeModel();
  const auto fromMemory = makeModel();
  const TMemoryRange selected = workbook.Selection();
  ASSERT_EQ(selected.RowCount(), 4);
  ASSERT_EQ(selected.ColumnCount(), 2);
  fromGrid->ImportFromSheet(selected);
  // The memory range starts at B3 and has the same 4 by 2 shape as the grid selection, so both
  // imports see the header row and three data rows.
  fromMemory->ImportFromSheet(TMemoryRange(memory, 3, 2, 4, 2));

  ASSERT_EQ(fromGrid->RowCount(), fromMemory->RowCount());
  // Of the three data rows, only 12.5/310 is kept: the "n/a" row and the row with an empty catch
  // both lose a value.
  EXPECT_EQ(fromGrid->RowCount(), 1) << "rows with a missing value are dropped";
  const std::vector<std::pair<const TDataVector*, const TDataVector*>> columns = {
      {fromGrid->YColumn(), fromMemory->YColumn()},
      {&fromGrid->GetXColumn(0), &fromMemory->GetXColumn(0)}};
  // The columns are compared element by element, Y first and then the single X column, so any
  // difference in reading order or kind shows up.
  for (const auto& [grid, want] : columns) {
    ASSERT_EQ(grid->Count(), want->Count()) << want->Name();
    for (int i = 0; i < want->Count(); ++i) EXPECT_EQ((*grid)[i], (*want)[i]) << want->Name();
  }
  EXPECT_EQ(fromGrid->YColumn()->Count(), 1);
  EXPECT_EQ((*fromGrid->YColumn())[0], 310);
  EXPECT_EQ(fromGrid->GetXColumn(0)[0], 12.5);
}

TEST(WorkbookWindowTest, PasteAtTheCurrentCellAndCopyTheSelection) {
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  QTableView* grid = window.Grid(0);
  SelectCells(grid, 2, 3, 2, 3);  // C2
  // The clipboard holds tab-separated cells with CRLF line ends; pasted at C2, "Gear" lands in C2,
  // "1.5" in D3 and "-20" in D4.
  QApplication::clipboard()->setText("Gear\tEffort\r\nGillnet\t1.5\r\nLongline\t-20\r\n");
  window.PasteAtCurrentCell();

  const TWorkbookSheet& sheet = workbook.Sheet(0);
  EXPECT_EQ(sheet.Cell(2, 3).Text, "Gear");
  // The kind follows the text: "1.5" is stored as Real and "-20" as Integer.
  EXPECT_EQ(sheet.Cell(3, 4).Kind, TCellKind::Real);
  EXPECT_EQ(sheet.Cell(3, 4).Number, 1.5);
  EXPECT_EQ(sheet.Cell(4, 4).Kind, TCellKind::Integer);
  EXPECT_EQ(sheet.Cell(4, 4).Number, -20);
  // The paste starts at the current cell and never writes above it.
  EXPECT_TRUE(sheet.Cell(1, 3).IsEmpty());
  EXPECT_EQ(Shown(grid, 4, 3), "Longline");
  EXPECT_EQ(Shown(grid, 3, 4), "1.5");

  SelectCells(grid, 3, 3, 4, 4);
  window.CopySelection();
  // The copied text uses plain LF line ends and a trailing newline, even though the paste accepted
  // CRLF.
  EXPECT_EQ(QApplication::clipboard()->text(), "Gillnet\t1.5\nLongline\t-20\n");

  // Only the selected C3:D4 block is emptied; D2 lies outside it and keeps "Effort".
  window.ClearSelection();
  EXPECT_TRUE(sheet.Cell(3, 4).IsEmpty());
  EXPECT_EQ(sheet.Cell(2, 4).Text, "Effort");
}

TEST(WorkbookWindowTest, TypedNumbersUseThePointWhateverTheLocale) {
  // The default locale is saved here and restored at the end; the checks use EXPECT, so the
  // restore line is always reached.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  QAbstractItemModel* model = window.Grid(0)->model();
  struct Case {
    const char* typed;
    TCellKind kind;
  };
  // Under the German locale "2,5" would read as a decimal number, but the grid keeps it as text;
  // only the point makes a Real, and an empty entry empties the cell.
  const std::vector<Case> cases = {{"2.5", TCellKind::Real},
                                   {"2,5", TCellKind::Text},
                                   {"7", TCellKind::Integer},
                                   {"", TCellKind::Empty}};
  int row = 1;
  for (const Case& c : cases) {
    // The typed text goes through the model's setData at the 0-based row, just as an edit in the
    // grid would.
    EXPECT_TRUE(model->setData(model->index(row - 1, 0), QString(c.typed)));
    EXPECT_EQ(workbook.Sheet(0).Cell(row, 1).Kind, c.kind) << c.typed;
    ++row;
  }
  EXPECT_EQ(workbook.Sheet(0).Cell(1, 1).Number, 2.5);
  QLocale::setDefault(previous);
}

TEST(WorkbookWindowTest, NewSheetBecomesTheActiveTabAndShowsWhatAnExportWrites) {
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  auto* tabs = window.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);

  TSheet& sheet = window.NewSheet();
  EXPECT_EQ(workbook.SheetCount(), 2);
  EXPECT_EQ(workbook.ActiveIndex(), 1);
  EXPECT_EQ(&workbook.ActiveSheet(), &sheet);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->currentIndex(), 1);
  // The second sheet is named by its position, Sheet2.
  EXPECT_EQ(tabs->tabText(1), "Sheet2");

  // An export writes past the rows the grid shows; the grid grows to show them.
  QTableView* grid = window.Grid(1);
  // Rows are written past the model's present row count, so the model must grow when the sheet
  // grows.
  const int shownRows = grid->model()->rowCount();
  sheet.SetText(1, 1, "Stock size");
  sheet.SetBold(1, 1);
  sheet.SetNumber(shownRows + 5, 2, 0.5);
  EXPECT_GT(grid->model()->rowCount(), shownRows + 5);
  EXPECT_EQ(Shown(grid, shownRows + 5, 2), "0.5");
  // Bold set on the sheet must reach the grid through the model's FontRole.
  EXPECT_TRUE(grid->model()->data(grid->model()->index(0, 0), Qt::FontRole).value<QFont>().bold());

  // Switching tabs switches the sheet whose selection the imports read.
  tabs->setCurrentIndex(0);
  // The tab index and the workbook's active index follow each other.
  EXPECT_EQ(workbook.ActiveIndex(), 0);
}

TEST(WorkbookWindowTest, ReadingAWorkbookFileReplacesTheTabs) {
  namespace fs = std::filesystem;
  // The process id in the name keeps parallel test runs from sharing one file.
  const fs::path path =
      fs::temp_directory_path() /
      ("sarvenna-window-replace-" + std::to_string(QCoreApplication::applicationPid()) + ".xlsx");
  {
    TWorkbook saved;
    saved.Sheet(0).SetText(1, 1, "first");
    saved.AddSheet("Second").SetNumber(2, 2, 3.5);
    saved.SaveToFile(path.string());
  }
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  // The window starts with three sheets, so the load below must drop a tab as well as replace the
  // others.
  window.NewSheet();
  window.NewSheet();
  // The file is loaded into the workbook itself, not through the window, and the window must
  // follow.
  workbook.LoadFromFile(path.string());
  fs::remove(path);

  auto* tabs = window.findChild<QTabWidget*>();
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), "Second");
  // After a load the first tab is current again.
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(Shown(window.Grid(0), 1, 1), "first");
  EXPECT_EQ(Shown(window.Grid(1), 2, 2), "3.5");
  // The new grids write into the new sheets.
  window.Grid(1)->model()->setData(window.Grid(1)->model()->index(0, 0), "typed");
  // A write through a rebuilt grid lands in the loaded sheet, which shows the grid is not still
  // bound to a sheet that was replaced.
  EXPECT_EQ(workbook.Sheet(1).Cell(1, 1).Text, "typed");
}

TEST(SheetTableModelTest, ColumnsAreNamedByLetters) {
  const std::vector<std::pair<int, const char*>> cases = {
      {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {703, "AAA"}};
  for (const auto& [column, name] : cases)
    EXPECT_EQ(TSheetTableModel::ColumnName(column), name) << column;
}

}  // namespace
}  // namespace sarvenna

namespace sarvenna {
namespace {

TEST(WorkbookWindowTest, KeyboardPasteAndCopyReachTheWholeBlock) {
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  // The window is shown and made active so that the key sequences reach the grid.
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTableView* grid = window.Grid(0);
  grid->setFocus();
  SelectCells(grid, 1, 1, 1, 1);
  // A 2 by 2 block pasted at A1 puts the 4 in B2.
  QApplication::clipboard()->setText("1\t2\n3\t4\n");
  QTest::keySequence(grid, QKeySequence::Paste);
  EXPECT_EQ(workbook.Sheet(0).Cell(2, 2).Number, 4);

  SelectCells(grid, 1, 1, 2, 2);
  // The clipboard is cleared first, so the text checked below can only come from the Copy
  // shortcut.
  QApplication::clipboard()->clear();
  QTest::keySequence(grid, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), "1\t2\n3\t4\n");
}

}  // namespace
}  // namespace sarvenna

namespace sarvenna {
namespace {

// A folder of its own for a test's files, removed afterwards.
class WorkbookWindowFileTest : public testing::Test {
 protected:
  // The folder name joins the process id and the test's name, so that tests and parallel runs
  // never share files.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("sarvenna-window-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  // Removes the folder and everything the test wrote into it.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  QString PathOf(const char* name) const { return QString::fromStdString((folder_ / name).string()); }

  std::filesystem::path folder_;
};

TEST_F(WorkbookWindowFileTest, SaveWritesBackToTheFileTheWorkbookCameFrom) {
  const QString path = PathOf("book.xlsx");
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  // Saving to a path remembers the file and clears the modified flag.
  ASSERT_TRUE(window.SaveWorkbookPath(path));
  EXPECT_FALSE(workbook.IsModified());
  // A single cell edit marks the workbook as modified again.
  workbook.Sheet(0).SetNumber(1, 1, 7);
  EXPECT_TRUE(workbook.IsModified());
  ASSERT_TRUE(window.SaveWorkbookFile());  // no dialog: the file is known
  EXPECT_FALSE(workbook.IsModified());
  TWorkbook read;
  read.LoadFromFile(path.toStdString());
  EXPECT_EQ(read.Sheet(0).Cell(1, 1).Number, 7);
}

TEST_F(WorkbookWindowFileTest, UnsavedSheetsAreNotLostWithoutAsking) {
  const QString path = PathOf("book.xlsx");
  {
    TWorkbook saved;
    saved.Sheet(0).SetText(1, 1, "on disk");
    saved.SaveToFile(path.toStdString());
  }
  struct Case {
    TfmWorkbook::TUnsavedAnswer answer;
    bool closes;
    // The expected A1 of the workbook and of the file for each answer: Cancel keeps the window
    // open with the typed text, Discard closes with the workbook's A1 back to "on disk", and Save
    // writes the typed text to the file.
    const char* cellAfter;  // A1 of the workbook after closing
    const char* fileAfter;  // A1 of the file after closing
  };
  using A = TfmWorkbook::TUnsavedAnswer;
  const std::vector<Case> cases = {
      {A::Cancel, false, "typed", "on disk"},
      {A::Discard, true, "on disk", "on disk"},
      {A::Save, true, "typed", "typed"},
  };
  // Each case rewrites the file first, so that the Save case cannot change what the following
  // cases load.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    {
      TWorkbook reset;
      reset.Sheet(0).SetText(1, 1, "on disk");
      reset.SaveToFile(path.toStdString());
    }
    TWorkbook workbook;
    workbook.LoadFromFile(path.toStdString());
    TfmWorkbook window(workbook);
    int asked = 0;
    // The question is replaced by a callback that counts its calls and returns the answer of the
    // case; the comma operator does both in one expression.
    window.SetUnsavedQuestion([&](const QString&) { return ++asked, c.answer; });
    window.show();
    window.Grid(0)->model()->setData(window.Grid(0)->model()->index(0, 0), "typed");
    // close() returns whether the window really closed, which depends on the answer.
    EXPECT_EQ(window.close(), c.closes);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(workbook.Sheet(0).Cell(1, 1).Text, c.cellAfter);
    TWorkbook file;
    file.LoadFromFile(path.toStdString());
    EXPECT_EQ(file.Sheet(0).Cell(1, 1).Text, c.fileAfter);
  }
}

TEST_F(WorkbookWindowFileTest, OpeningAnotherWorkbookAsksFirstAndReadsOnAWorkingThread) {
  TWorkbook workbook;
  TfmWorkbook window(workbook);
  // Adding a sheet gives the workbook changes that have not been saved.
  workbook.AddSheet("Pasted");
  int asked = 0;
  window.SetUnsavedQuestion([&](const QString&) { return ++asked, TfmWorkbook::TUnsavedAnswer::Cancel; });
  // With Cancel as the answer, the unsaved changes are not settled, and the question is asked
  // exactly once.
  EXPECT_FALSE(window.UnsavedChangesSettled());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(workbook.SheetCount(), 2) << "cancelled: the sheets stay";

  // A file another program wrote, opened on the working thread.
  ASSERT_TRUE(window.OpenWorkbookPath(QString(SARVENNA_SHEETS_FIXTURES) + "/xlsxwriter.xlsx"));
  EXPECT_EQ(workbook.SheetCount(), 2);
  EXPECT_EQ(workbook.Sheet(0).Name(), "Catch");
  EXPECT_EQ(workbook.Sheet(0).Cell(4, 2).Number, 42);
  // A workbook that has just been read from a file counts as unmodified.
  EXPECT_FALSE(workbook.IsModified());
}

}  // namespace
}  // namespace sarvenna
