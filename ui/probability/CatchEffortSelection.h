#pragma once

#include <vector>

#include "numerics/ArrayTypes.h"

namespace sarvenna {

class TKernelPDF;
class TOrvelCatchEffort;
class TSheetRange;

// A catch-and-effort table as the workbook's "Catch and Effort" layout holds it: a header
// row, then one row per period, oldest first, with the effort of each gear, the total catch
// (which may be left out) and the catch of each gear. Empty cells are missing values.
struct TCatchEffortTable {
  TVariateArray TotalCatch;
  std::vector<TVariateArray> Effort;  // one per gear
  std::vector<TVariateArray> Catch;   // one per gear
};

// Column `column` of the selection below its header row: a number, or Missing for an empty
// cell. Raises EOrvel naming the row and column of any other cell, so that a stray text is
// not taken for missing data.
TVariateArray ReadSelectionColumn(const TSheetRange& range, int column);

// Reads the selection for an assessment with `gears` gears. Raises EOrvel when the
// selection has neither 2·gears nor 2·gears + 1 columns, has no row of values, or holds a
// cell below the header that is not a number; a missing total is the sum of the gears'
// catches (missing when any of them is).
TCatchEffortTable ReadCatchEffortSelection(const TSheetRange& range, int gears);

// Builds from the table a logistic source stock with one catch-and-effort series per gear
// and hands it, unfitted, to a new probability model of the document. Nothing is added
// when the builder refuses the table.
TKernelPDF& AddCatchEffortMember(TOrvelCatchEffort& document, const TCatchEffortTable& table);

}  // namespace sarvenna
