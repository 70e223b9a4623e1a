/*
 * Drives the data edit dialog against the demo model file. Each test loads a fresh document, opens
 * one kind of data source in the dialog's grid, edits or pastes cell text, then saves or closes
 * and checks what reached the model. Helpers find a source by its dynamic type, the member with no
 * source, and a grid column by its Name header cell. Data row r of a source is read at grid row
 * HeaderRows() + r, and column 0 is never a data column. A Save that refuses any cell is expected
 * to return false and leave the model as it was.
 */
#include "ui/models/DataEditDialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QTableView>
#include <QTableWidget>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/NumberFormat.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "statistics/GLM.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"
#include "ui/widgets/DataGrid.h"
#include "ui/widgets/DataGridModel.h"

namespace sarvenna {
namespace {

// Each test loads its own copy, so edits saved in one test cannot reach another; the path comes
// from the SARVENNA_DEMO_PATH macro.
std::unique_ptr<TOrvelCatchEffort> LoadDemo() { return LoadModelFile(SARVENNA_DEMO_PATH); }

// The first member of the demo's probability model list whose source is a T.
template <typename T>
T* SourceOf(TOrvelCatchEffort& document, TKernelPDF** member = nullptr) {
  TKernelPDFList& list = document.ProbabilityModels();
  for (int k = 0; k < list.ModelCount(); ++k) {
    // dynamic_cast gives null for a null source or one of another type, so such members are passed
    // over; when member is given it receives the owning density, which EditInterview needs
    // alongside the source.
    if (auto* source = dynamic_cast<T*>(list.Member(k)->Source())) {
      if (member) *member = list.Member(k);
      return source;
    }
  }
  return nullptr;
}

// The member without a source: the expert's frequency table.
TKernelPDF* FrequencyMember(TOrvelCatchEffort& document) {
  TKernelPDFList& list = document.ProbabilityModels();
  for (int k = 0; k < list.ModelCount(); ++k) {
    if (!list.Member(k)->Source()) return list.Member(k);
  }
  return nullptr;
}

// The grid column whose Name cell is name; -1 when none.
int GridColumnNamed(const TDataGridModel& grid, const std::string& name) {
  // The search starts at column 1, so a found column is always at least 1, which the callers'
  // ASSERT_GT(column, 0) relies on.
  for (int c = 1; c < grid.GridColumnCount(); ++c) {
    if (grid.Cell(grid.NameRow(), c) == name) return c;
  }
  return -1;
}

// Copies into a std::vector so whole columns can be compared with EXPECT_EQ before and after an
// edit.
std::vector<double> Values(const TVector& v) {
  std::vector<double> values;
  for (int i = 0; i < v.Count(); ++i) values.push_back(v[i]);
  return values;
}

// One dialog and one grid reference are reused for a stock, its first linear model, an interview,
// the frequency table and the list, so each Edit call must reshape the same grid model.
TEST(DataEditDialogTest, EverySourceModelOfTheDemoOpensWithItsData) {
  auto document = LoadDemo();
  TfmDataEdit dialog(*document);
  const TDataGridModel& grid = dialog.Grid().Model();

  TMSStock* stock = SourceOf<TMSStock>(*document);
  ASSERT_NE(stock, nullptr);
  dialog.EditStock(*stock);
  const int catchColumn = GridColumnNamed(grid, stock->CatchColumn(1).Name());
  ASSERT_GT(catchColumn, 0);
  EXPECT_EQ(grid.HeaderRows(), 4);
  // TypeRow() - 1 is passed as the zero-based Qt header section that labels the Type row.
  EXPECT_EQ(grid.headerData(grid.TypeRow() - 1, Qt::Vertical).toString(), QStringLiteral("Type"));
  // The grid holds one row more than the catch column has values, below the data.
  EXPECT_EQ(grid.GridRowCount(), grid.HeaderRows() + stock->CatchColumn(1).Count() + 1);
  const double x = stock->CatchColumn(1)[3];
  // The 1e-13 relative tolerance means the cell text must keep nearly full double precision.
  EXPECT_NEAR(*TryStrToFloat(grid.Cell(grid.HeaderRows() + 3, catchColumn)), x, 1e-13 * x);

  ASSERT_GT(stock->NumberOfGLMs(), 0);
  TGLM& glm = stock->GLM(0);
  dialog.EditLinearModel(glm);
  TStringArray glmColumns;
  glm.ListColumnNames(glmColumns);
  EXPECT_GE(grid.GridColumnCount(), static_cast<int>(glmColumns.size()) + 1);
  EXPECT_EQ(grid.Cell(grid.NameRow(), 1), glmColumns.front());
  // Column 1 holds the first name from ListColumnNames and is typed as the response variable.
  EXPECT_EQ(grid.Cell(grid.TypeRow(), 1), "Y Variable");
  EXPECT_GE(grid.GridRowCount(), grid.HeaderRows() + glm.RowCount() + 1);

  TKernelPDF* owner = nullptr;
  auto* interview = SourceOf<TStockAssessmentInterview>(*document, &owner);
  ASSERT_NE(interview, nullptr);
  dialog.EditInterview(*interview, *owner, true);
  EXPECT_FALSE(dialog.InterviewGroup()->isHidden());
  // Interview grids have two header rows, one column per interview column plus column 0, and one
  // row per fisher plus one.
  EXPECT_EQ(grid.HeaderRows(), 2);
  EXPECT_EQ(grid.GridColumnCount(), interview->NumberOfColumns() + 1);
  EXPECT_EQ(grid.GridRowCount(), grid.HeaderRows() + interview->NumberOfFishers() + 1);
  EXPECT_EQ(grid.Cell(grid.HeaderRows(), 1), interview->Fisher(0).Name);
  EXPECT_EQ(dialog.MainGearBox()->currentIndex(), interview->Gear());

  TKernelPDF* frequency = FrequencyMember(*document);
  ASSERT_NE(frequency, nullptr);
  dialog.EditDensity(*frequency);
  EXPECT_EQ(grid.GridColumnCount(), frequency->Count() + 1);
  EXPECT_EQ(grid.GridRowCount(), grid.HeaderRows() + frequency->UsedRows() + 1);
  EXPECT_EQ(grid.Cell(grid.NameRow(), 1), frequency->ParameterName(0));
  // Own units, whatever the density's working units: the expert's first pair.
  EXPECT_NEAR(*TryStrToFloat(grid.Cell(grid.HeaderRows(), 1)), 0.30, 1e-12);
  EXPECT_NEAR(*TryStrToFloat(grid.Cell(grid.HeaderRows(), 2)), 9000, 1e-8);

  // The list grid has one column per parameter data set, beside column 0.
  dialog.EditDensityList(document->ProbabilityModels());
  EXPECT_EQ(grid.GridColumnCount(), document->ProbabilityModels().ParameterDataCount() + 1);
}

// An edit saved through the dialog and the same edit made by hand on a second copy must fit to the
// same estimates.
TEST(DataEditDialogTest, AnEditSavedBackIsWhatTheRefitEstimatesFrom) {
  auto edited = LoadDemo();
  auto direct = LoadDemo();
  TMSStock& stock = *SourceOf<TMSStock>(*edited);
  TMSStock& reference = *SourceOf<TMSStock>(*direct);
  const std::vector<double> before = stock.Values();
  const int last = stock.TotalCatch().Count() - 1;
  // The target is gear 0's catch in the last row, doubled.
  const double doubled = 2 * stock.CatchColumn(0)[last];

  int saves = 0;
  TfmDataEdit dialog(*edited);
  dialog.SetSavedHandler([&] { ++saves; });
  dialog.EditStock(stock);
  TDataGridModel& grid = dialog.Grid().Model();
  const int column = GridColumnNamed(grid, stock.CatchColumn(0).Name());
  ASSERT_GT(column, 0);
  ASSERT_TRUE(grid.SetCellText(grid.HeaderRows() + last, column,
                               QString::fromStdString(FloatToStr(doubled))));
  ASSERT_TRUE(dialog.Save()) << dialog.StatusText().toStdString();
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_NEAR(stock.CatchColumn(0)[last], doubled, 1e-13 * doubled);

  // The reference gets the identical change directly, and RefreshColumns follows so both fits
  // start from the same data.
  reference.CatchColumn(0)[last] = doubled;
  reference.RefreshColumns();
  stock.Fit();
  reference.Fit();
  bool moved = false;
  for (int i = 0; i < stock.Count(); ++i) {
    EXPECT_NEAR(stock.GetValue(i), reference.GetValue(i), 1e-4 * std::abs(reference.GetValue(i)))
        << stock.ParameterName(i);
    // moved turns true once any estimate shifts by more than 0.1% of its value before the edit,
    // showing the doubled catch mattered.
    moved = moved || std::abs(stock.GetValue(i) - before[i]) > 1e-3 * std::abs(before[i]);
  }
  EXPECT_TRUE(moved) << "doubling a catch left every estimate where it was";
}

// A changed cell and two deleted rows are thrown away by CloseForm, which must reject the dialog
// and leave gear 0's catches equal value for value.
TEST(DataEditDialogTest, CancelLeavesTheModelAsItWas) {
  auto document = LoadDemo();
  TMSStock& stock = *SourceOf<TMSStock>(*document);
  const std::vector<double> catches = Values(stock.CatchColumn(0));
  TfmDataEdit dialog(*document);
  dialog.EditStock(stock);
  TDataGridModel& grid = dialog.Grid().Model();
  const int column = GridColumnNamed(grid, stock.CatchColumn(0).Name());
  grid.SetCellText(grid.HeaderRows(), column, "12345");
  grid.DeleteRows(grid.HeaderRows() + 1, 2);
  dialog.CloseForm();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Values(stock.CatchColumn(0)), catches);
}

TEST(DataEditDialogTest, APastedBlockWithOneBadNumberIsRefusedByItsCell) {
  auto document = LoadDemo();
  TMSStock& stock = *SourceOf<TMSStock>(*document);
  std::vector<std::vector<double>> columns;
  for (int g = 0; g < stock.NumberOfGears(); ++g) columns.push_back(Values(stock.CatchColumn(g)));
  const std::vector<double> total = Values(stock.TotalCatch());

  TfmDataEdit dialog(*document);
  dialog.EditStock(stock);
  TDataGridModel& grid = dialog.Grid().Model();
  // Column 0 is left out of the pasted width.
  const int width = grid.GridColumnCount() - 1;
  QString block;
  for (int line = 0; line < 3; ++line) {
    QStringList pieces;
    for (int c = 1; c <= width; ++c) {
      // Three tab-separated lines of 101, 102 and so on, one per column; the second line's column
      // 2 holds "12,5", which Save is expected to refuse.
      pieces << (line == 1 && c == 2 ? QStringLiteral("12,5") : QString::number(100 + c));
    }
    block += pieces.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  grid.Paste(block, grid.HeaderRows(), 1);
  EXPECT_FALSE(dialog.Save());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // The message names row 2 and column 2 of the pasted block and quotes the refused text.
  EXPECT_TRUE(dialog.StatusText().startsWith(QStringLiteral("Row 2, column 2")))
      << dialog.StatusText().toStdString();
  EXPECT_TRUE(dialog.StatusText().contains(QStringLiteral("\"12,5\"")));
  // After the refused Save the view's current cell is checked; one is added to its row and column
  // before comparing with grid positions.
  const QModelIndex current = dialog.Grid().View()->currentIndex();
  EXPECT_EQ(current.row() + 1, grid.HeaderRows() + 1);
  EXPECT_EQ(current.column() + 1, 2);
  // Every gear column and the total are unchanged: the one bad cell keeps the whole block from
  // being stored.
  for (int g = 0; g < stock.NumberOfGears(); ++g) {
    EXPECT_EQ(Values(stock.CatchColumn(g)), columns[g]) << "gear " << g;
  }
  EXPECT_EQ(Values(stock.TotalCatch()), total);
}

TEST(DataEditDialogTest, FrequencyAndParameterTablesAreSavedInOwnUnits) {
  auto document = LoadDemo();
  TKernelPDF& frequency = *FrequencyMember(*document);
  TfmDataEdit dialog(*document);
  dialog.EditDensity(frequency);
  TDataGridModel& grid = dialog.Grid().Model();
  // Replaces the second value of the first pair with 20000.
  grid.SetCellText(grid.HeaderRows(), 2, "20000");
  ASSERT_TRUE(dialog.Save()) << dialog.StatusText().toStdString();
  // PrepareRows rebuilds the row cache, so row 0 shows the saved 20000 while row 1 keeps its own
  // 11000.
  frequency.PrepareRows();
  EXPECT_NEAR(frequency.RowCache()[0][1], 20000, 1e-6);
  EXPECT_NEAR(frequency.RowCache()[1][1], 11000, 1e-6);

  TKernelPDFList& list = document->ProbabilityModels();
  // After SetParameterData(0, true) the list grid is expected to show a single data column.
  list.SetParameterData(0, true);
  dialog.EditDensityList(list);
  ASSERT_EQ(grid.GridColumnCount(), 2);
  EXPECT_EQ(grid.Cell(grid.NameRow(), 1), list.ParameterName(0));
  // Three pasted lines fill three rows of that column and must be stored exactly, in order.
  grid.Paste(QStringLiteral("0.5\n0.75\n1.5\n"), grid.HeaderRows(), 1);
  ASSERT_TRUE(dialog.Save()) << dialog.StatusText().toStdString();
  ASSERT_NE(list.ParameterData(0), nullptr);
  EXPECT_EQ(Values(*list.ParameterData(0)), (std::vector<double>{0.5, 0.75, 1.5}));
}

TEST(DataEditDialogTest, InterviewAnswersAndTotalEffortAreSavedBack) {
  auto document = LoadDemo();
  TKernelPDF* owner = nullptr;
  auto& interview = *SourceOf<TStockAssessmentInterview>(*document, &owner);
  const int fishers = interview.NumberOfFishers();
  TfmDataEdit dialog(*document);
  dialog.EditInterview(interview, *owner, true);
  TDataGridModel& grid = dialog.Grid().Model();
  grid.SetCellText(grid.HeaderRows(), 1, "Renamed fisher");
  // Row 1, column 0 of the total effort table gets non-numeric text.
  dialog.TotalEffortGrid()->item(1, 0)->setText(QStringLiteral("abc"));
  EXPECT_FALSE(dialog.Save());
  EXPECT_TRUE(dialog.StatusText().startsWith(QStringLiteral("Total effort, column 1")));
  // The refused Save must not store the renamed fisher either: nothing from the grids is written
  // while any cell is refused.
  EXPECT_NE(interview.Fisher(0).Name, "Renamed fisher");
  // Once the cell holds 2500, Save stores the name and the effort together.
  dialog.TotalEffortGrid()->item(1, 0)->setText(QStringLiteral("2500"));
  ASSERT_TRUE(dialog.Save()) << dialog.StatusText().toStdString();
  EXPECT_EQ(interview.Fisher(0).Name, "Renamed fisher");
  EXPECT_EQ(interview.NumberOfFishers(), fishers);
  EXPECT_EQ(interview.TotalEffort().at(0), 2500);
  // The owning density's used rows match the fisher count after saving.
  EXPECT_EQ(owner->UsedRows(), fishers);
}

}  // namespace
}  // namespace sarvenna
