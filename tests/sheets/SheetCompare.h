#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// The kind a cell has after a trip through an .xlsx file, which keeps numbers only: a
// whole real number comes back as an integer.
inline TCellKind KindAfterFile(const TCellValue& cell) {
  if (cell.Kind == TCellKind::Real && cell.Number == std::floor(cell.Number))
    return TCellKind::Integer;
  return cell.Kind;
}

// Every cell of the larger extent: same kind, text, number, bold. With throughFile, kinds
// are compared as an .xlsx file keeps them (KindAfterFile).
inline void ExpectSameCells(const TWorkbookSheet& want, const TWorkbookSheet& got,
                            bool throughFile = true) {
  EXPECT_EQ(got.Name(), want.Name());
  const int rows = std::max(want.RowCount(), got.RowCount());
  const int columns = std::max(want.ColumnCount(), got.ColumnCount());
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const TCellValue w = want.Cell(row, column);
      const TCellValue g = got.Cell(row, column);
      EXPECT_EQ(g.Kind, throughFile ? KindAfterFile(w) : w.Kind)
          << want.Name() << " cell " << row << "," << column << " text " << w.AsText();
      EXPECT_EQ(g.Text, w.Text) << want.Name() << " cell " << row << "," << column;
      EXPECT_EQ(g.Number, w.Number) << want.Name() << " cell " << row << "," << column;
      EXPECT_EQ(got.IsBold(row, column), want.IsBold(row, column))
          << want.Name() << " cell " << row << "," << column;
    }
  }
}

}  // namespace sarvenna
