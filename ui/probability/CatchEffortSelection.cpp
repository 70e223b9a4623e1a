/*
 * Turns a workbook selection into per-gear effort and catch series with a total catch, and then
 * turns the table into a new logistic source stock given to a fresh probability model. Reading
 * throws EOrvel on a bad shape or cell before anything is built, so a member is only made from a
 * table that was read in full.
 */
#include "ui/probability/CatchEffortSelection.h"

#include <cmath>
#include <memory>

#include "assessment/AssessmentBuilder.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/SheetRange.h"
#include "numerics/Vector.h"
#include "stock/MSStock.h"

namespace sarvenna {

namespace {

// The population kind of logistic biomass growth.
constexpr int kLogisticKind = 3;

}  // namespace

TVariateArray ReadSelectionColumn(const TSheetRange& range, int column) {
  TVariateArray values;
  // Row 1 is the header, so a selection of 5 rows yields 4 values, one per period.
  for (int row = 2; row <= range.RowCount(); ++row) {
    const TCellValue cell = range.Cell(row, column);
    if (cell.IsEmpty()) {
      values.push_back(Missing);
    } else if (cell.IsNumber()) {
      values.push_back(cell.Number);
    } else {
      throw EOrvel("The cell in row " + std::to_string(row) + ", column " +
                   std::to_string(column) + " of the selection is not a number");
    }
  }
  return values;
}

TCatchEffortTable ReadCatchEffortSelection(const TSheetRange& range, int gears) {
  const int columns = range.ColumnCount();
  if (gears < 1 || (columns != 2 * gears && columns != 2 * gears + 1))
    throw EOrvel("The selection must hold the effort and the catch of each of the " +
                 std::to_string(gears) + " gears");
  if (range.RowCount() < 2) throw EOrvel("The selection holds no values below its header row");
  const bool withTotal = columns == 2 * gears + 1;
  TCatchEffortTable table;
  for (int g = 0; g < gears; ++g) table.Effort.push_back(ReadSelectionColumn(range, g + 1));
  // With 2 gears and 5 columns, effort is in columns 1–2, the total in 3 and the catches in 4–5;
  // with 4 columns the catches are in 3–4.
  const int firstCatch = gears + (withTotal ? 2 : 1);
  for (int g = 0; g < gears; ++g)
    table.Catch.push_back(ReadSelectionColumn(range, firstCatch + g));
  if (withTotal) {
    table.TotalCatch = ReadSelectionColumn(range, gears + 1);
  } else {
    // Every column read has RowCount − 1 values, so the first gear's length fits all of them.
    table.TotalCatch.assign(table.Catch.front().size(), 0.0);
    for (const TVariateArray& gearCatch : table.Catch)
      for (std::size_t t = 0; t < gearCatch.size(); ++t) table.TotalCatch[t] += gearCatch[t];
    // A missing gear catch leaves the total unknown (NaN propagates through the sum).
  }
  return table;
}

TKernelPDF& AddCatchEffortMember(TOrvelCatchEffort& document, const TCatchEffortTable& table) {
  auto stock = NewSourceStock(document, kLogisticKind, table.TotalCatch);
  std::vector<int> gearOfIndex;
  for (std::size_t g = 0; g < table.Effort.size(); ++g) {
    TIndexSeries series;
    series.Gear = static_cast<int>(g);
    series.Catch = table.Catch[g];
    series.Effort = table.Effort[g];
    // Gear g's series is added as index g.
    AddIndexSeries(*stock, document, series, static_cast<int>(g));
    gearOfIndex.push_back(static_cast<int>(g));
  }
  return AddStockMember(document, std::move(stock), gearOfIndex);
}

}  // namespace sarvenna
