#include "ui/workbook/TemplateWorkbook.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "preferences/Fisher.h"
#include "preferences/SocietySample.h"
#include "sheets/SheetCompare.h"
#include "sheets/Workbook.h"

namespace sarvenna {
namespace {

// The table of a template sheet: from A1 over the header cells in row 1 (the note beside
// the table starts after an empty column).
int TableColumns(const TWorkbookSheet& sheet) {
  int columns = 0;
  while (!sheet.Cell(1, columns + 1).IsEmpty()) ++columns;
  return columns;
}
int TableRows(const TWorkbookSheet& sheet) {
  int rows = 0;
  while (!sheet.Cell(rows + 1, 1).IsEmpty()) ++rows;
  return rows;
}

const TWorkbookSheet& SheetNamed(const TWorkbook& workbook, const char* name) {
  const int index = workbook.IndexOfSheet(name);
  EXPECT_GE(index, 0) << name;
  return workbook.Sheet(std::max(index, 0));
}

TEST(TemplateWorkbookTest, FileInTheRepositoryHoldsTheTemplateSheets) {
  TWorkbook file;
  file.LoadFromFile(SARVENNA_TEMPLATE_PATH);
  const auto sheets = TemplateSheets();
  ASSERT_EQ(file.SheetCount(), static_cast<int>(sheets.size()))
      << "regenerate it with sarvenna-template";
  for (std::size_t i = 0; i < sheets.size(); ++i) ExpectSameCells(*sheets[i], file.Sheet(int(i)));
}

TEST(TemplateWorkbookTest, TablesHaveTheLayoutsTheImportsRead) {
  TWorkbook workbook;
  workbook.ReplaceSheets(TemplateSheets());

  // Header row bold, every header text.
  for (int i = 0; i < workbook.SheetCount(); ++i) {
    const TWorkbookSheet& sheet = workbook.Sheet(i);
    for (int column = 1; column <= TableColumns(sheet); ++column) {
      EXPECT_TRUE(sheet.Cell(1, column).IsText()) << sheet.Name() << " column " << column;
      EXPECT_TRUE(sheet.IsBold(1, column)) << sheet.Name() << " column " << column;
    }
  }

  // Catch and effort of two gears with the total: effort ×2, total, catch ×2, all numbers,
  // the total the sum of the gears' catches.
  const TWorkbookSheet& catches = SheetNamed(workbook, "Catch and Effort");
  ASSERT_EQ(TableColumns(catches), 5);
  for (int row = 2; row <= TableRows(catches); ++row) {
    for (int column = 1; column <= 5; ++column)
      EXPECT_TRUE(catches.Cell(row, column).IsNumber()) << "row " << row << " column " << column;
    EXPECT_EQ(catches.Cell(row, 3).Number,
              catches.Cell(row, 4).Number + catches.Cell(row, 5).Number);
  }

  // Interviews with one CPUE column: seven columns, a text name and five numbers.
  const TWorkbookSheet& interviews = SheetNamed(workbook, "Interviews");
  ASSERT_EQ(TableColumns(interviews), 7);
  ASSERT_GT(TableRows(interviews), 2);
  for (int row = 2; row <= TableRows(interviews); ++row) {
    EXPECT_TRUE(interviews.Cell(row, 1).IsText()) << "row " << row;
    for (int column = 2; column <= 7; ++column)
      EXPECT_TRUE(interviews.Cell(row, column).IsNumber()) << "row " << row << " column " << column;
  }

  // Frequency data over the logistic model's parameters.
  const TWorkbookSheet& frequency = SheetNamed(workbook, "Frequency Data");
  ASSERT_EQ(TableColumns(frequency), 3);
  EXPECT_EQ(frequency.Cell(1, 1).Text, "Bnow");
  EXPECT_EQ(frequency.Cell(1, 2).Text, "r");
  EXPECT_EQ(frequency.Cell(1, 3).Text, "Binf");

  // Fishers' cards for one gear and one category: 3 + 2 + 4 + 17 + 16 columns; the cards
  // are a ranking of A..Q with A first and C last; the steps are whole numbers.
  const TWorkbookSheet& cards = SheetNamed(workbook, "Fishers' Cards");
  ASSERT_EQ(TableColumns(cards), 42);
  for (int row = 2; row <= TableRows(cards); ++row) {
    EXPECT_TRUE(cards.Cell(row, 1).IsText());
    for (int column = 2; column <= 9; ++column) EXPECT_TRUE(cards.Cell(row, column).IsNumber());
    std::set<std::string> letters;
    for (int column = 10; column <= 26; ++column) letters.insert(cards.Cell(row, column).Text);
    EXPECT_EQ(letters.size(), 17u) << "row " << row;
    EXPECT_EQ(*letters.begin(), "A");
    EXPECT_EQ(*letters.rbegin(), "Q");
    EXPECT_EQ(cards.Cell(row, 10).Text, "A");
    EXPECT_EQ(cards.Cell(row, 26).Text, "C");
    for (int column = 27; column <= 42; ++column)
      EXPECT_EQ(cards.Cell(row, column).Kind, TCellKind::Integer) << "row " << row;
  }
}

TEST(TemplateWorkbookTest, FishersCardsImportIntoAPreferenceSample) {
  TWorkbook workbook;
  workbook.ReplaceSheets(TemplateSheets());
  workbook.SetActiveIndex(workbook.IndexOfSheet("Fishers' Cards"));
  TWorkbookSheet& cards = workbook.ActiveSheet();
  cards.SetSelection({1, 1, TableRows(cards), TableColumns(cards)});

  TSocietySample sample;
  sample.SetNumberOfGears(1);
  sample.SetNumberOfCategories(1);
  ASSERT_EQ(sample.ExpectedColumns(), TableColumns(cards));
  sample.ImportFromRange(workbook.Selection());
  ASSERT_EQ(sample.NumberOfFishers(), TableRows(cards) - 1);
  for (int i = 0; i < sample.NumberOfFishers(); ++i) {
    const TFisher& fisher = sample.Fisher(i);
    EXPECT_EQ(fisher.Name(), cards.Cell(i + 2, 1).Text);
    EXPECT_EQ(fisher.Importance, cards.Cell(i + 2, 2).Number);
    EXPECT_NEAR(fisher.DiscountPercent(), cards.Cell(i + 2, 3).Number, 1e-9);
    for (int k = 0; k < 17; ++k)
      EXPECT_EQ(fisher.Ranking[k], cards.Cell(i + 2, 10 + k).Text[0] - 'A') << fisher.Name();
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(fisher.ScoreSteps[k], cards.Cell(i + 2, 27 + k).Number) << fisher.Name();
  }
}

}  // namespace
}  // namespace sarvenna
