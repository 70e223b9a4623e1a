#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

// Doubles that a file loses unless it keeps every digit: 17 significant digits, the
// smallest and the largest magnitudes, a whole number past 2^53 (2^53 + 1 is the double
// 2^53), tenths that binary cannot hold.
inline const std::vector<double>& AwkwardDoubles() {
  static const std::vector<double> values = {0.1,
                                             1.0 / 3.0,
                                             0.1 + 0.2,  // 0.30000000000000004
                                             5e-324,
                                             std::numeric_limits<double>::max(),
                                             9007199254740993.0,
                                             -std::numeric_limits<double>::max(),
                                             2.2250738585072014e-308,
                                             123456.78901234567,
                                             -1.0 / 7.0,
                                             1e22,
                                             0.5};
  return values;
}

inline std::uint64_t Bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

}  // namespace sarvenna
