/*
 * Tests TSqMatrix, a square matrix of doubles bounded at 150 rows. Out-of-range writes, wrong
 * sizes and some numerical failures set a Failed flag, while reads outside return 0. The tests
 * cover resizing, scaling, copying and adding blocks, and products with a transpose. They also
 * cover LU inversion with its determinant, Cholesky, singular value decomposition and solve, and
 * accumulation of weighted normal equations from columns and factors. Exchange with a record
 * stream, string lists and a TMemorySheet is tested too. Errors raise EMatrix with named message
 * constants, except SVD non-convergence, which raises the root ESarvenna.
 */
#include "numerics/SqMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/MemorySheet.h"
#include "numerics/fixtures/small_units_covariance.inc"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"

namespace sarvenna {
namespace {

using Rows = std::vector<std::vector<double>>;

// Builds a TVector from plain values and tags it with a kind: column by default, diagonal where
// ScaleColumns or an SVD check needs one.
TVector MakeVector(const std::vector<double>& values, VectorKind kind = vkColumn) {
  TVector vector(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) vector[static_cast<int>(i)] = values[i];
  vector.SetKind(kind);
  return vector;
}

// Fills the matrix row by row through SetRow; a row whose length differs from the dimension sets
// Failed and is not stored.
TSqMatrix MakeMatrix(const Rows& rows) {
  TSqMatrix matrix(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) matrix.SetRow(rows[r], static_cast<int>(r));
  return matrix;
}

// ASSERT stops the helper on a wrong dimension, so the loops never index past want.
void ExpectElements(const TSqMatrix& matrix, const Rows& want, double tolerance,
                    const std::string& label) {
  ASSERT_EQ(matrix.Dimension(), static_cast<int>(want.size())) << label;
  for (int r = 0; r < matrix.Dimension(); ++r)
    for (int c = 0; c < matrix.Dimension(); ++c)
      EXPECT_NEAR(matrix.GetValue(r, c), want[r][c], tolerance) << label << " at " << r << "," << c;
}

// Runs action and checks that it raises EMatrix with the given message.
void ExpectMatrixError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    // Reached only if action returned normally; an exception of another type passes through and
    // fails the test.
    ADD_FAILURE() << "no error, expected \"" << message << "\"";
  } catch (const EMatrix& error) {
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(SqMatrixTest, SizeIsBoundedAndResizeKeepsTheTopLeftBlock) {
  // 151 is past the 150 bound, so the matrix is left empty rather than clamped. Sizes 0 and −3
  // also give an empty matrix whose High and LastIndex are −1.
  EXPECT_EQ(TSqMatrix(151).Dimension(), 0);
  EXPECT_EQ(TSqMatrix(0).High(), -1);
  EXPECT_EQ(TSqMatrix(-3).LastIndex(), -1);
  const TSqMatrix full(150);
  // LastIndex is the flat index of the last element: 150·150 − 1 = 22499.
  EXPECT_EQ(full.LastIndex(), 22499);
  EXPECT_EQ(full.GetValue(149, 149), 0.0);

  TSqMatrix matrix = MakeMatrix({{1, 2}, {3, 4}});
  // Growing keeps the old 2×2 in the top-left and zeros the new row and column.
  matrix.SetSize(3);
  ExpectElements(matrix, {{1, 2, 0}, {3, 4, 0}, {0, 0, 0}}, 0, "grown");
  matrix.SetSize(1);
  ExpectElements(matrix, {{1}}, 0, "shrunk");
  // An impossible size empties an existing matrix as well.
  matrix.SetSize(151);
  EXPECT_EQ(matrix.Dimension(), 0);
}

TEST(SqMatrixTest, OutOfRangeAccessReadsZeroAndWritesOnlyTheFlag) {
  TSqMatrix matrix = MakeMatrix({{1, 2}, {3, 4}});
  // Reads outside the matrix return 0.0 and do not set Failed.
  EXPECT_EQ(matrix.GetValue(-1, 0), 0.0);
  EXPECT_EQ(matrix.GetValue(0, 2), 0.0);
  EXPECT_FALSE(matrix.Failed());
  // Row 2 of a 2×2 matrix is outside, so nothing is written and only Failed is set.
  matrix.SetValue(2, 0, 9);
  EXPECT_TRUE(matrix.Failed());
  ExpectElements(matrix, {{1, 2}, {3, 4}}, 0, "after a write outside");
  matrix.SetIdentity();
  EXPECT_FALSE(matrix.Failed()) << "SetIdentity clears the flag";
  // Three values for a two-column row: the row keeps its identity values.
  matrix.SetRow({5, 6, 7}, 0);
  EXPECT_TRUE(matrix.Failed()) << "a row of the wrong length";
  ExpectElements(matrix, {{1, 0}, {0, 1}}, 0, "after a rejected row");
}

TEST(SqMatrixTest, ScalingAndDivision) {
  TSqMatrix matrix = MakeMatrix({{1, 2}, {3, 4}});
  // Row i is multiplied by the i-th factor, so row 1 becomes 3·10 and 4·10.
  matrix.ScaleRows({2, 10});
  ExpectElements(matrix, {{2, 4}, {30, 40}}, 0, "ScaleRows");
  // Element (r,c) is multiplied by d[r]·d[c]: (0,1) = 4·1·0.5 = 2, (1,0) = 30·0.5·1 = 15, (1,1) =
  // 40·0.25 = 10.
  matrix.ScaleSymmetric({1, 0.5});
  ExpectElements(matrix, {{2, 2}, {15, 10}}, 0, "ScaleSymmetric");
  // 15/2 = 7.5 shows the division is not rounded to integers.
  matrix.DivideAll(2);
  ExpectElements(matrix, {{1, 1}, {7.5, 5}}, 0, "DivideAll");
  EXPECT_FALSE(matrix.HasMissing());
  // A NaN element counts as missing.
  matrix.SetValue(1, 0, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(matrix.HasMissing());
}

TEST(SqMatrixTest, CopyAndAddWorkOnTheTopLeftBlock) {
  const TSqMatrix small = MakeMatrix({{1, 2}, {3, 4}});
  TSqMatrix large(3);
  large.SetValue(2, 2, 5);
  // Only the source's 2×2 is copied into the top-left; the 5 at (2,2) of the larger destination
  // survives.
  small.CopyTo(&large);
  ExpectElements(large, {{1, 2, 0}, {3, 4, 0}, {0, 0, 5}}, 0, "CopyTo a larger matrix");

  // Adding a smaller matrix touches only the top-left block.
  large.AddMatrix(small);
  ExpectElements(large, {{2, 4, 0}, {6, 8, 0}, {0, 0, 5}}, 0, "AddMatrix of a smaller one");
  TSqMatrix target = MakeMatrix({{1, 1}, {1, 1}});
  // Adding a larger matrix does not throw: Failed is set and target keeps its values.
  target.AddMatrix(large);
  EXPECT_TRUE(target.Failed()) << "adding a larger matrix";
  ExpectElements(target, {{1, 1}, {1, 1}}, 0, "nothing added");

  // The flag travels with the copy, and a smaller destination is refused.
  target.CopyTo(&large);
  EXPECT_TRUE(large.Failed());
  // A smaller or null destination raises kMatrixVectorSizes instead of only setting the flag.
  ExpectMatrixError([&] { large.CopyTo(&target); }, kMatrixVectorSizes);
  ExpectMatrixError([&] { small.CopyTo(nullptr); }, kMatrixVectorSizes);
  // large now holds target's ones in its top-left and keeps 5 at (2,2), which the copy must
  // reproduce.
  const TSqMatrix copy(large);
  ExpectElements(copy, {{1, 1, 0}, {1, 1, 0}, {0, 0, 5}}, 0, "copy constructor");
}

TEST(SqMatrixTest, AddMatrixAtScattersIntoTheGivenRowsAndColumns) {
  TSqMatrix target(3);
  const TSqMatrix block = MakeMatrix({{1, 2}, {3, 4}});
  // The indices {2, 0} send block row and column 0 to 2 and 1 to 0. So block (0,0)=1 lands at
  // (2,2), (0,1)=2 at (2,0), (1,0)=3 at (0,2) and (1,1)=4 at (0,0).
  target.AddMatrixAt(block, {2, 0});
  ExpectElements(target, {{4, 0, 3}, {0, 0, 0}, {2, 0, 1}}, 0, "scattered");
  // An empty index list adds at positions 0 and 1: (0,0) becomes 4+1 = 5, and (0,1), (1,0), (1,1)
  // gain 2, 3 and 4.
  target.AddMatrixAt(block, {});
  ExpectElements(target, {{5, 2, 3}, {3, 4, 0}, {2, 0, 1}}, 0, "no indices: top-left");

  struct Case {
    TIntegerArray indices;
    const char* why;
  };
  // Each bad index list raises kMatrixVectorSizes and also leaves Failed set on the target.
  const std::vector<Case> bad = {
      {{0}, "too few indices"}, {{0, 3}, "index beyond the matrix"}, {{-1, 0}, "negative index"}};
  for (const Case& c : bad) {
    TSqMatrix matrix(3);
    ExpectMatrixError([&] { matrix.AddMatrixAt(block, c.indices); }, kMatrixVectorSizes);
    EXPECT_TRUE(matrix.Failed()) << c.why;
  }
}

TEST(SqMatrixTest, MultiplyByFormsTheProductWithTheTranspose) {
  // [[1, 2], [3, 4]]·[[5, 6], [7, 8]]ᵀ = [[17, 23], [39, 53]]
  TSqMatrix matrix = MakeMatrix({{1, 2}, {3, 4}});
  // The matrix is replaced by A·Bᵀ, so element (0,1) = 1·7 + 2·8 = 23.
  matrix.MultiplyBy(MakeMatrix({{5, 6}, {7, 8}}));
  ExpectElements(matrix, {{17, 23}, {39, 53}}, 0, "A·Bᵀ");

  // The true (0,0) is −2e600, yet the stored value is +inf; element (1,1) = 1·1 + 1·1 = 2 is
  // unaffected.
  TSqMatrix huge = MakeMatrix({{1e300, 1e300}, {1, 1}});
  huge.MultiplyBy(MakeMatrix({{-1e300, -1e300}, {1, 1}}));
  EXPECT_EQ(huge.GetValue(0, 0), std::numeric_limits<double>::infinity())
      << "an overflowing element becomes +inf whatever its sign";
  EXPECT_EQ(huge.GetValue(1, 1), 2.0);

  // A 3×3 factor raises kIncompatibleMatrices and also sets Failed.
  ExpectMatrixError([&] { matrix.MultiplyBy(TSqMatrix(3)); }, kIncompatibleMatrices);
  EXPECT_TRUE(matrix.Failed());
}

TEST(SqMatrixTest, InvertLeavesTheInverseAndTheDeterminant) {
  struct Case {
    const char* name;
    Rows a;
    Rows inverse;
    double determinant;
  };
  // Inverses worked by hand (cofactors over the determinant).
  const std::vector<Case> cases = {
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"diagonal", {{2, 0}, {0, 3}}, {{0.5, 0}, {0, 1.0 / 3}}, 6},
      {"needs pivoting",
       {{0, 2, 1}, {1, 1, 0}, {3, 0, 1}},
       {{-0.2, 0.4, 0.2}, {0.2, 0.6, -0.2}, {0.6, -1.2, 0.4}},
       -5},
      {"equal pivot candidates", {{1, 0}, {1, 1}}, {{1, 0}, {-1, 1}}, 1},
  };
  for (const Case& c : cases) {
    TSqMatrix matrix = MakeMatrix(c.a);
    // Invert replaces the matrix by its inverse and keeps the determinant for Determinant(). In
    // the pivoting case the zero at (0,0) forces a row swap, and det = −2·(1·1 − 0·3) + 1·(1·0 −
    // 1·3) = −5.
    matrix.Invert();
    ExpectElements(matrix, c.inverse, 1e-14, c.name);
    EXPECT_NEAR(matrix.Determinant(), c.determinant, 1e-14) << c.name;
    EXPECT_FALSE(matrix.Failed()) << c.name;
  }
}

TEST(SqMatrixTest, InvertIsNotStoppedByAnEarlierFailure) {
  TSqMatrix matrix = MakeMatrix({{2, 0}, {0, 3}});
  // Row 2 is outside the 2×2 matrix, so this only sets Failed.
  matrix.SetValue(2, 2, 1);  // an earlier, unrelated failure
  // Invert still computes the inverse and the determinant 2·3 = 6 although Failed is already set.
  matrix.Invert();
  ExpectElements(matrix, {{0.5, 0}, {0, 1.0 / 3}}, 1e-15, "inverse");
  EXPECT_EQ(matrix.Determinant(), 6.0);
  EXPECT_TRUE(matrix.Failed()) << "the flag stays until Clear";
}

TEST(SqMatrixTest, SingularMatrixRaisesAndSetsTheFlag) {
  TSqMatrix matrix = MakeMatrix({{1, 2}, {0, 0}});
  // Row 1 is all zeros, so inversion raises kMatrixSingular and leaves Failed set.
  ExpectMatrixError([&] { matrix.Invert(); }, kMatrixSingular);
  EXPECT_TRUE(matrix.Failed());
}

// A matrix in small units is as regular as the same matrix in units near 1: a covariance
// of catchabilities (variances near 1e-13), and one with a gear in units a million times
// larger. Reference inverses and determinants: numpy.linalg.inv and numpy.linalg.det, from
// fixtures/small_units_covariance.py.
TEST(SqMatrixTest, InvertJudgesSingularityAgainstTheMatrixOwnScale) {
  struct Case {
    const char* name;
    const double (*covariance)[5];
    const double (*precision)[5];
    double determinant;
  };
  const Case cases[] = {
      {"small units", kSmallCovariance, kSmallPrecision, kSmallDeterminant},
      {"mixed units", kMixedCovariance, kMixedPrecision, kMixedDeterminant},
  };
  for (const Case& c : cases) {
    TSqMatrix matrix(5);
    for (int r = 0; r < 5; ++r)
      for (int k = 0; k < 5; ++k) matrix.SetValue(r, k, c.covariance[r][k]);
    matrix.Invert();
    EXPECT_FALSE(matrix.Failed()) << c.name;
    for (int r = 0; r < 5; ++r)
      for (int k = 0; k < 5; ++k) {
        const double expected = c.precision[r][k];
        // Each element's tolerance scales with √|P_rr·P_kk|, so entries of very different size are
        // each held to about 1e-10 of their own scale.
        const double scale = std::sqrt(std::abs(c.precision[r][r] * c.precision[k][k]));
        EXPECT_NEAR(matrix.GetValue(r, k), expected, 1e-10 * scale)
            << c.name << " (" << r << ", " << k << ")";
      }
    // The determinant is compared relative to its own size, since units near 1e-13 make it tiny.
    EXPECT_NEAR(matrix.Determinant(), c.determinant, 1e-10 * c.determinant) << c.name;
  }
  // A row of a tiny but regular scale is no zero row.
  TSqMatrix tiny = MakeMatrix({{1, 2}, {0, 1e-13}});
  tiny.Invert();
  // Row 1 is tiny but regular: the inverse is [[1, −2/1e-13], [0, 1/1e-13]] = [[1, −2e13], [0,
  // 1e13]].
  ExpectElements(tiny, {{1, -2e13}, {0, 1e13}}, 1e-3, "tiny row");
}

TEST(SqMatrixTest, LUPivotTieTakesTheLastCandidate) {
  // Both rows have scaled merit 1 in column 0: the later row becomes the pivot.
  TSqMatrix matrix = MakeMatrix({{1, 0}, {1, 1}});
  TIntegerArray indx;
  // LUDecompose works in place and fills indx with the pivot row chosen for each column: row 1 for
  // column 0, then row 1 again for column 1.
  matrix.LUDecompose(indx);
  EXPECT_EQ(indx, (TIntegerArray{1, 1}));
  // Determinant() reads −1 here, the sign of the single row swap, although det A is 1.
  EXPECT_EQ(matrix.Determinant(), -1.0);
  // L below the diagonal (multiplier 1) and U on and above it ([1,1],[0,−1]) share one array for
  // the swapped rows [[1,1],[1,0]].
  ExpectElements(matrix, {{1, 1}, {1, -1}}, 0, "L and U");

  TVariateArray b = {0, 2};  // A·x = b with x = (0, 2)
  // Back-substitution applies the same swaps to b and solves in place: A·(0,2) = (0,2), so b comes
  // back as x = (0,2).
  matrix.LUBackSubstitute(indx, b);
  EXPECT_EQ(b, (TVariateArray{0, 2}));
}

TEST(SqMatrixTest, CholeskyGivesTheUpperFactorOrSetsTheFlag) {
  struct Case {
    const char* name;
    Rows a;
    bool failed;
    Rows u;
  };
  const double root2 = std::sqrt(2.0);
  // Only the upper triangle is read. For {{4,2},{2,3}}, u00 = √4 = 2, u01 = 2/2 = 1 and u11 = √(3
  // − 1²) = √2, with the lower triangle zeroed.
  const std::vector<Case> cases = {
      {"positive definite", {{4, 2}, {2, 3}}, false, {{2, 1}, {0, root2}}},
      {"lower triangle ignored", {{4, 2}, {-99, 3}}, false, {{2, 1}, {0, root2}}},
      {"indefinite keeps the first row", {{1, 2}, {2, 1}}, true, {{1, 2}, {0, 0}}},
      {"zero pivot", {{0, 1}, {1, 1}}, true, {{0, 0}, {0, 0}}},
      {"semidefinite last pivot", {{1, 1}, {1, 1}}, false, {{1, 1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    TSqMatrix matrix = MakeMatrix(c.a);
    // When a pivot is not positive, as with 1 − 2² < 0 in the indefinite case or 0 in the
    // zero-pivot case, the rows not yet finished are left zero and Failed is set. A pivot of
    // exactly 0 in the last place, as in 1 − 1², is accepted.
    matrix.Cholesky();
    EXPECT_EQ(matrix.Failed(), c.failed) << c.name;
    ExpectElements(matrix, c.u, 1e-15, c.name);
  }
}

TEST(SqMatrixTest, RecordKeepsEveryField) {
  // Inverting gives a non-trivial determinant, −5, to carry through the record; a NaN, the Failed
  // flag and kind 7 check that each field survives.
  TSqMatrix matrix = MakeMatrix({{0, 2, 1}, {1, 1, 0}, {3, 0, 1}});
  matrix.Invert();
  matrix.SetValue(1, 2, std::numeric_limits<double>::quiet_NaN());
  matrix.SetValue(5, 5, 1);  // sets Failed
  matrix.SetKind(7);
  std::stringstream stream;
  {
    // The writer's block ends before the reader reads the same stream.
    TWriter writer(stream);
    matrix.WriteTo(writer);
    // An empty matrix written second checks that a zero-dimension record reads back with Failed
    // clear.
    TSqMatrix().WriteTo(writer);
  }
  TReader reader(stream);
  const TSqMatrix read(reader);
  EXPECT_EQ(read.Dimension(), 3);
  EXPECT_TRUE(read.Failed());
  EXPECT_EQ(read.Determinant(), matrix.Determinant());
  EXPECT_EQ(read.Kind(), 7);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      if (r == 1 && c == 2)
        EXPECT_TRUE(std::isnan(read.GetValue(r, c)));
      else
        EXPECT_EQ(read.GetValue(r, c), matrix.GetValue(r, c)) << r << "," << c;
    }
  const TSqMatrix empty(reader);
  EXPECT_EQ(empty.Dimension(), 0);
  EXPECT_FALSE(empty.Failed());
}

TEST(SqMatrixTest, RecordWithImpossibleDimensionIsRefused) {
  std::stringstream stream;
  {
    TWriter writer(stream);
    // A record with dimension 151 followed by a Boolean; reading it raises EValueStream instead of
    // leaving an empty matrix as the 151 constructor does.
    writer.WriteInteger(151);
    writer.WriteBoolean(false);
  }
  TReader reader(stream);
  EXPECT_THROW(TSqMatrix{reader}, EValueStream);
}

TEST(SqMatrixTest, StringListsExchangeRowsAndMissingValues) {
  const std::vector<TStringArray> lists = {{"label", " 1.5 ", "2"}, {"label", "", "abc"}};
  TSqMatrix matrix(2);
  // Each list holds one row. Starting at item 1 skips the label, so items 1 and 2 fill columns 0
  // and 1, and " 1.5 " is trimmed before parsing.
  matrix.ReadFromStrings(lists, 1);
  EXPECT_EQ(matrix.GetValue(0, 0), 1.5);
  EXPECT_EQ(matrix.GetValue(0, 1), 2.0);
  EXPECT_TRUE(std::isnan(matrix.GetValue(1, 0))) << "empty text";
  EXPECT_TRUE(std::isnan(matrix.GetValue(1, 1))) << "unparsable text";

  std::vector<TStringArray> written = {{"a"}};
  // The first list keeps its label "a", and row 0 follows it in shortest form as "1.5" and "2".
  matrix.WriteToStrings(written);
  EXPECT_EQ(written, (std::vector<TStringArray>{{"a", "1.5", "2"}, {"", ""}}));
}

TEST(SqMatrixTest, SheetExchange) {
  TMemorySheet sheet;
  sheet.SetText(1, 1, "header");
  sheet.SetText(2, 2, " 0.25 ");
  sheet.SetCell(2, 3, TCellValue::FromInteger(3));
  sheet.SetNumber(3, 2, 0.1 + 0.2);
  sheet.SetText(3, 3, "n/a");
  TSqMatrix matrix(2);
  // The range is 2×2 from sheet cell (2,2). " 0.25 " is trimmed and parsed, the Integer cell 3 is
  // read as a number, and "n/a" becomes NaN.
  matrix.ReadFromSheet(TMemoryRange(sheet, 2, 2, 2, 2));
  EXPECT_EQ(matrix.GetValue(0, 0), 0.25);
  EXPECT_EQ(matrix.GetValue(0, 1), 3.0);
  EXPECT_EQ(matrix.GetValue(1, 0), 0.1 + 0.2) << "a number cell keeps its full precision";
  EXPECT_TRUE(std::isnan(matrix.GetValue(1, 1)));

  // Element (r, c) goes to row c+2, column r+2, below and right of the label cells.
  TMemorySheet out;
  // (0,1) = 2 goes to row 3, column 2, and (1,0) = 3 to row 2, column 3, so the sheet holds the
  // transpose.
  MakeMatrix({{1, 2}, {3, std::numeric_limits<double>::quiet_NaN()}}).WriteToSheet(out);
  EXPECT_EQ(out.RowCount(), 3);
  EXPECT_EQ(out.ColumnCount(), 3);
  // Row 1 and column 1 receive nothing.
  EXPECT_TRUE(out.Cell(1, 1).IsEmpty());
  EXPECT_EQ(out.Cell(2, 2).Number, 1.0);
  EXPECT_EQ(out.Cell(3, 2).Number, 2.0);
  EXPECT_EQ(out.Cell(2, 3).Number, 3.0);
  EXPECT_TRUE(out.Cell(3, 3).IsEmpty()) << "a missing element leaves the cell empty";
}

TEST(SqMatrixTest, ScaleColumnsTakesOnlyADiagonalOfTheRightLength) {
  TSqMatrix matrix = MakeMatrix({{1, 2}, {3, 4}});
  // Column c is multiplied by d[c]; only a vkDiagonal vector with one entry per column is
  // accepted.
  matrix.ScaleColumns(MakeVector({10, 100}, vkDiagonal));
  ExpectElements(matrix, {{10, 200}, {30, 400}}, 0, "scaled");
  EXPECT_FALSE(matrix.Failed());

  const std::vector<TVector> refused = {MakeVector({10, 100}, vkColumn),
                                        MakeVector({10, 100, 1}, vkDiagonal)};
  for (const TVector& d : refused) {
    TSqMatrix other = MakeMatrix({{1, 2}, {3, 4}});
    // A column vector or a diagonal of length 3 raises kIncompatibleMatrices and also sets Failed.
    ExpectMatrixError([&] { other.ScaleColumns(d); }, kIncompatibleMatrices);
    EXPECT_TRUE(other.Failed()) << "kind " << int(d.Kind()) << ", count " << d.Count();
  }
}

// Checks A = U·diag(w)·Vᵀ to `tolerance` relative to the largest |a|, and that U and V
// have orthonormal columns.
void ExpectSingularValueDecomposition(const TSqMatrix& a, const TSqMatrix& u, const TVector& w,
                                      const TSqMatrix& v, double tolerance) {
  const int n = a.Dimension();
  ASSERT_EQ(u.Dimension(), n);
  ASSERT_EQ(v.Dimension(), n);
  ASSERT_EQ(w.Count(), n);
  EXPECT_EQ(w.Kind(), vkDiagonal);
  // scale is the largest |a|, so the reconstruction tolerance is relative to the entries; an
  // all-zero a would demand an exact reconstruction.
  double scale = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) scale = std::max(scale, std::abs(a.GetValue(r, c)));
  double worstReconstruction = 0, worstU = 0, worstV = 0;
  for (int r = 0; r < n; ++r) {
    EXPECT_GE(w[r], 0.0) << "singular value " << r;
    for (int c = 0; c < n; ++c) {
      double product = 0, uu = 0, vv = 0;
      for (int k = 0; k < n; ++k) {
        // product builds (U·diag(w)·Vᵀ)_rc, while uu and vv build the (r,c) entries of UᵀU and
        // VᵀV.
        product += u.GetValue(r, k) * w[k] * v.GetValue(c, k);
        uu += u.GetValue(k, r) * u.GetValue(k, c);
        vv += v.GetValue(k, r) * v.GetValue(k, c);
      }
      const double identity = r == c ? 1.0 : 0.0;
      worstReconstruction = std::max(worstReconstruction, std::abs(product - a.GetValue(r, c)));
      worstU = std::max(worstU, std::abs(uu - identity));
      worstV = std::max(worstV, std::abs(vv - identity));
    }
  }
  EXPECT_LE(worstReconstruction, tolerance * scale) << "n = " << n;
  EXPECT_LE(worstU, tolerance) << "UᵀU, n = " << n;
  EXPECT_LE(worstV, tolerance) << "VᵀV, n = " << n;
}

TEST(SqMatrixTest, SingularValueDecomposeReconstructsRandomMatrices) {
  // The fixed seed makes the random matrices the same on every run.
  std::mt19937 generator(20240611);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  // The sizes include 1 and the 150 bound.
  for (int n : {1, 2, 50, 150}) {
    TSqMatrix a(n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) a.SetValue(r, c, uniform(generator));
    // The decomposition overwrites the matrix it is called on with U, so a copy is decomposed and
    // a is kept for the check.
    TSqMatrix u(a);
    TVector w;
    TSqMatrix v;
    u.SingularValueDecompose(w, v);
    ExpectSingularValueDecomposition(a, u, w, v, 1e-10);
  }
}

TEST(SqMatrixTest, SingularValuesStayInPlaceAndReuseTheGivenResults) {
  // A diagonal matrix keeps its singular values where they stand, unsorted, and a negative
  // entry becomes positive with the column of V negated.
  const TSqMatrix a = MakeMatrix({{1, 0, 0}, {0, -3, 0}, {0, 0, 2}});
  TSqMatrix u(a);
  // w starts with 5 entries and v as 5×5 with Failed set; the call resizes both to 3 and clears
  // the flag.
  TVector w = MakeVector({9, 9, 9, 9, 9});
  TSqMatrix v(5);
  v.SetValue(9, 9, 1);  // Failed, to be cleared
  u.SingularValueDecompose(w, v);
  EXPECT_FALSE(v.Failed());
  ASSERT_EQ(w.Count(), 3);
  EXPECT_EQ(w[0], 1.0);
  EXPECT_EQ(w[1], 3.0);
  EXPECT_EQ(w[2], 2.0);
  ExpectSingularValueDecomposition(a, u, w, v, 1e-15);

  // [[1,2],[2,4]] is (1,2)ᵀ·(1,2), so its singular values are 0 and |(1,2)|² = 5.
  TSqMatrix rankOne = MakeMatrix({{1, 2}, {2, 4}});
  TSqMatrix rankOneU(rankOne);
  rankOneU.SingularValueDecompose(w, v);
  ExpectSingularValueDecomposition(rankOne, rankOneU, w, v, 1e-14);
  // The order of the two values is not fixed, so min and max are compared.
  EXPECT_NEAR(std::min(w[0], w[1]), 0.0, 1e-14);
  EXPECT_NEAR(std::max(w[0], w[1]), 5.0, 1e-14);
}

TEST(SqMatrixTest, SingularValueDecomposeOfANonFiniteMatrixRaisesTheRootError) {
  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    TSqMatrix a(3);
    a.SetIdentity();
    // A single NaN or infinity in an otherwise identity matrix.
    a.SetValue(1, 2, bad);
    TVector w;
    TSqMatrix v;
    try {
      a.SingularValueDecompose(w, v);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const EMatrix&) {
      ADD_FAILURE() << "raised as EMatrix, expected the root class";
    } catch (const ESarvenna& error) {
      EXPECT_EQ(std::string(error.what()), kNoSvdConvergence);
    }
  }
}

TEST(SqMatrixTest, NormalEquationsAccumulate) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> columns;
    TIntegerArray starts, factors;
    std::vector<double> weights;  // empty: all 1
    std::vector<double> y;
    Rows cross;
    std::vector<double> xty;
  };
  // For plain columns 1 and x = 0,1,2: XᵀX = [[3, 0+1+2], [3, 0+1+4]] = [[3,3],[3,5]] and Xᵀy =
  // [1+3+5, 0+3+10] = [9,13].
  const std::vector<Case> cases = {
      {"plain columns", {{1, 1, 1}, {0, 1, 2}}, {}, {}, {}, {1, 3, 5}, {{3, 3}, {3, 5}}, {9, 13}},
      // Codes 0, 1, 2, 1 of a factor starting at position 1: code 0 adds nothing, codes 1
      // and 2 are the indicators of positions 1 and 2. Row 1 has weight 2.
      {"weighted factor",
       {{1, 1, 1, 1}, {0, 1, 2, 1}},
       {0, 1},
       {0, 1},
       {1, 2, 1, 1},
       {1, 2, 3, 4},
       {{5, 3, 1}, {3, 3, 0}, {1, 0, 1}},
       {12, 8, 3}},
      // Positions in falling order still fill both triangles; a negative start drops the
      // column.
      {"reordered and excluded",
       {{1, 2}, {3, 4}, {5, 6}},
       {1, -1, 0},
       {},
       {},
       {1, 1},
       {{61, 17}, {17, 5}},
       {11, 3}},
  };
  for (const Case& c : cases) {
    VectorArray columns;
    for (const auto& values : c.columns)
      columns.push_back(std::make_unique<TVector>(MakeVector(values)));
    // An empty weights list means unit weights; only a non-empty one is passed, through a pointer.
    const TVector weights = MakeVector(c.weights);
    const TVector y = MakeVector(c.y);
    // The dimension comes from the expected matrix. In the reordered case three columns fill a
    // 2×2: column 2 at position 0 gives 5²+6² = 61, column 0 at position 1 gives 1+4 = 5, and
    // their cross term is 5+12 = 17.
    TSqMatrix cross(static_cast<int>(c.cross.size()));
    TVector xty(cross.Dimension());
    for (int pass = 1; pass <= 2; ++pass) {  // the second pass adds to the first
      cross.AccumulateNormalEquations(xty, columns, c.starts, c.factors,
                                      c.weights.empty() ? nullptr : &weights, y);
      Rows want = c.cross;
      // Both passes compare exactly, because every sum here is a small integer and doubling it is
      // exact.
      for (auto& row : want)
        for (double& x : row) x *= pass;
      ExpectElements(cross, want, 0, std::string(c.name) + " pass " + std::to_string(pass));
      for (int p = 0; p < xty.Count(); ++p)
        EXPECT_EQ(xty[p], pass * c.xty[static_cast<std::size_t>(p)]) << c.name << " xty " << p;
    }
  }
}

// Sums of many rows, over blocks of rows or not, equal the plain row-by-row sums (each
// cell's terms in row order) to the last bit: columns at their positions, reordered, left
// out, sharing a position, weighted or not, and a row count that is no multiple of a block.
TEST(SqMatrixTest, NormalEquationsOfManyRowsEqualTheRowByRowSums) {
  struct Case {
    const char* name;
    int rows;
    TIntegerArray starts;
    bool weighted;
  };
  const std::vector<Case> cases = {{"in order", 1500, {}, false},
                                   {"weighted", 1500, {}, true},
                                   {"reordered, one left out", 1025, {2, -1, 0, 1}, true},
                                   {"two columns at one position", 777, {0, 1, 1, 2}, true},
                                   {"one row", 1, {3, 2, 1, 0}, true}};
  // Fixed seeds keep the random columns the same on every run.
  std::mt19937_64 engine(4711);
  std::uniform_real_distribution<double> uniform(-3.0, 3.0);
  for (const Case& c : cases) {
    const int m = 4;
    VectorArray columns;
    for (int j = 0; j < m; ++j) {
      auto column = std::make_unique<TVector>(c.rows);
      for (int i = 0; i < c.rows; ++i) (*column)[i] = uniform(engine);
      columns.push_back(std::move(column));
    }
    TVector y(c.rows), weights(c.rows);
    for (int i = 0; i < c.rows; ++i) {
      y[i] = uniform(engine);
      // The exponential of a uniform in [−3,3] keeps weights positive, from about 0.05 to 20.
      weights[i] = std::exp(uniform(engine));
    }
    // Start from non-zero sums: the routine adds to what is there.
    TSqMatrix cross(m);
    TVector xty(m);
    for (int p = 0; p < m; ++p) {
      xty[p] = 0.1 * (p + 1);
      for (int q = 0; q < m; ++q) cross.SetValue(p, q, 0.01 * (p + q + 1));
    }
    std::vector<std::vector<double>> want(m, std::vector<double>(m));
    std::vector<double> wantXty(m);
    for (int p = 0; p < m; ++p) {
      wantXty[p] = xty[p];
      for (int q = 0; q < m; ++q) want[p][q] = cross.GetValue(p, q);
    }
    // Only the upper triangle (min, max) is summed here. Two columns at one position add their
    // cross term onto that diagonal cell.
    for (int i = 0; i < c.rows; ++i) {
      const double weight = c.weighted ? weights[i] : 1.0;
      for (int j = 0; j < m; ++j) {
        const int p = c.starts.empty() ? j : c.starts[j];
        if (p < 0) continue;
        const double weightedX = weight * (*columns[j])[i];
        wantXty[p] += weightedX * y[i];
        want[p][p] += weightedX * (*columns[j])[i];
        for (int k = j + 1; k < m; ++k) {
          const int q = c.starts.empty() ? k : c.starts[k];
          if (q < 0) continue;
          want[std::min(p, q)][std::max(p, q)] += weightedX * (*columns[k])[i];
        }
      }
    }
    // The lower triangle mirrors the upper, so the routine must fill both.
    for (int p = 1; p < m; ++p)
      for (int q = 0; q < p; ++q) want[p][q] = want[q][p];

    // An empty factor list makes every column plain.
    cross.AccumulateNormalEquations(xty, columns, c.starts, {}, c.weighted ? &weights : nullptr,
                                    y);
    for (int p = 0; p < m; ++p) {
      EXPECT_EQ(xty[p], wantXty[p]) << c.name << " xty " << p;
      for (int q = 0; q < m; ++q)
        EXPECT_EQ(cross.GetValue(p, q), want[p][q]) << c.name << " cell " << p << "," << q;
    }
  }
}

TEST(SqMatrixTest, NormalEquationsRefuseAPositionOutsideTheMatrix) {
  VectorArray columns;
  columns.push_back(std::make_unique<TVector>(MakeVector({0, 3})));
  const TVector y = MakeVector({1, 1});
  TSqMatrix cross(2);
  TVector xty(2);
  // Code 3 of a factor starting at 0 would be position 2 of a 2×2 matrix.
  ExpectMatrixError([&] { cross.AccumulateNormalEquations(xty, columns, {0}, {1}, nullptr, y); },
                    kMatrixVectorSizes);
  // A plain column placed at position 2.
  ExpectMatrixError([&] { cross.AccumulateNormalEquations(xty, columns, {2}, {}, nullptr, y); },
                    kMatrixVectorSizes);
}

TEST(SqMatrixTest, SingularValueSolveGivesLeastSquaresAndMinimumNormSolutions) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> columns;
    std::vector<double> y;
    std::vector<double> coefficients;
  };
  const std::vector<Case> cases = {
      // y = 1 + 2x exactly.
      {"full rank", {{1, 1, 1}, {0, 1, 2}}, {1, 3, 5}, {1, 2}},
      // Collinear columns: every (a, b) with a + 2b = 3 fits; the shortest is 3·(1, 2)/5.
      {"rank deficient", {{1, 1, 1}, {2, 2, 2}}, {3, 3, 3}, {0.6, 1.2}},
  };
  for (const Case& c : cases) {
    VectorArray columns;
    for (const auto& values : c.columns)
      columns.push_back(std::make_unique<TVector>(MakeVector(values)));
    const int n = static_cast<int>(columns.size());
    TSqMatrix cross(n);
    TVector xty(n);
    // Builds XᵀX and Xᵀy, then decomposes XᵀX. In the rank deficient case one singular value is 0,
    // yet the shortest fit is still expected.
    cross.AccumulateNormalEquations(xty, columns, {}, {}, nullptr, MakeVector(c.y));
    TVector w;
    TSqMatrix v;
    cross.SingularValueDecompose(w, v);
    TVariateArray x;
    // cross now holds U from the decomposition, which the solve uses with w and v; an empty map
    // writes all n coefficients into x.
    cross.SingularValueSolve(w, v, x, {}, xty);
    ASSERT_EQ(x.size(), c.coefficients.size()) << c.name;
    for (std::size_t k = 0; k < x.size(); ++k)
      EXPECT_NEAR(x[k], c.coefficients[k], 1e-12) << c.name << " coefficient " << k;

    TVariateArray mapped(1);
    // The map {1} puts coefficient 1 into element 0 of mapped, which was sized 1 beforehand.
    cross.SingularValueSolve(w, v, mapped, {1}, xty);
    EXPECT_NEAR(mapped[0], c.coefficients[1], 1e-12) << c.name << " through a map";
  }
}

}  // namespace
}  // namespace sarvenna
