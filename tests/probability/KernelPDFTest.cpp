#include "probability/KernelPDF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <vector>

#include "numerics/MemorySheet.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "numerics/fixtures/bandwidths.inc"
#include "numerics/fixtures/sample_shapes.h"
#include "probability/ChartSeries.h"
#include "statistics/Model.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {
namespace {

template <typename F>
void ExpectKernelError(F&& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected EKernel \"" << message << "\"";
  } catch (const EKernel& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// A kernel whose data table is rows (one inner array per row).
std::unique_ptr<TKernelPDF> KernelWithRows(const std::vector<TVariateArray>& rows) {
  const int n = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  auto kernel = std::make_unique<TKernelPDF>(n);
  kernel->SetUsedRows(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int i = 0; i < n; ++i) kernel->Column(i)[static_cast<int>(r)] = rows[r][i];
  }
  return kernel;
}

// Fixed smoothing H without fitting (no notice).
void FixSmoothing(TKernelPDF& kernel, const std::vector<TVariateArray>& h) {
  kernel.SetSmoothingFixed(true);
  kernel.SetFitBandwidths(false);
  for (std::size_t r = 0; r < h.size(); ++r) {
    for (std::size_t c = 0; c < h.size(); ++c) {
      kernel.Covariance().SetValue(static_cast<int>(r), static_cast<int>(c), h[r][c]);
    }
  }
}

// Rows of a correlated normal with the given means, standard deviations and correlation.
std::vector<TVariateArray> CorrelatedRows(int count, double m0, double m1, double s0, double s1,
                                          double rho) {
  std::vector<TVariateArray> rows;
  for (int k = 0; k < count; ++k) {
    const double z0 = GlobalRan().Normal();
    const double z1 = GlobalRan().Normal();
    rows.push_back({m0 + s0 * z0, m1 + s1 * (rho * z0 + std::sqrt(1 - rho * rho) * z1)});
  }
  return rows;
}

// Correlated rows around (1000, 5) with a smoothing fitted in standardised units.
std::unique_ptr<TKernelPDF> FittedStandardisedKernel(int count) {
  auto kernel = KernelWithRows(CorrelatedRows(count, 1000, 5, 100, 2, 0.3));
  kernel->Centre() = {1000, 5};
  kernel->Scale() = {100, 2};
  kernel->Standardise();
  kernel->BuildSmoothing();
  return kernel;
}

TEST(KernelPDFTest, FiveRowsSwitchToFixedSmoothingWithOneNotice) {
  auto kernel = KernelWithRows({{1, 2}, {2, 1}, {3, 5}, {4, 3}, {6, 4}});
  TMessageCapture capture;
  kernel->BuildSmoothing();
  EXPECT_TRUE(kernel->SmoothingFixed());
  EXPECT_FALSE(kernel->FitBandwidths());
  kernel->BuildSmoothing();
  ASSERT_EQ(capture.Messages().size(), 1u);
  EXPECT_EQ(capture.Messages()[0], kNotEnoughDataToFit);
}

TEST(KernelPDFTest, SixRowsFitBandwidthsWithoutNotice) {
  auto kernel = KernelWithRows({{1, 2}, {2, 1}, {3, 5}, {4, 3}, {6, 4}, {5, 7}});
  TMessageCapture capture;
  kernel->BuildSmoothing();
  EXPECT_TRUE(capture.Messages().empty());
  EXPECT_FALSE(kernel->SmoothingFixed());
  EXPECT_TRUE(kernel->IsComplete());
}

TEST(KernelPDFTest, ConstantColumnGivesAnAxisWithoutInformation) {
  std::vector<TVariateArray> rows;
  for (int k = 0; k < 20; ++k) rows.push_back({std::sin(k * 1.3) * 3, 7.0});
  auto kernel = KernelWithRows(rows);
  kernel->BuildSmoothing();
  const TVector& variances = kernel->AxisVariances();
  EXPECT_EQ((variances[0] == 0) + (variances[1] == 0), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(kernel->Covariance().GetValue(1, i), 0.0) << i;
    EXPECT_EQ(kernel->Covariance().GetValue(i, 1), 0.0) << i;
    EXPECT_EQ(kernel->Precision().GetValue(1, i), 0.0) << i;
  }
  EXPECT_GT(kernel->Covariance().GetValue(0, 0), 0.0);
  EXPECT_FALSE(kernel->IsComplete());
  // The kernel still draws: the constant parameter keeps its value.
  TVariateArray x;
  for (int k = 0; k < 100; ++k) {
    kernel->Draw(x);
    ASSERT_TRUE(std::isfinite(x[0]));
    ASSERT_NEAR(x[1], 7.0, 1e-12);
  }
}

TEST(KernelPDFTest, RowsNearAFiniteBoundAreReflectedAndNeverDrawn) {
  auto kernel = KernelWithRows({{0.1}, {5.0}, {0.0}});
  kernel->SetLowerBound(0, 0.0);
  FixSmoothing(*kernel, {{1.0}});
  kernel->BuildSmoothing();
  EXPECT_EQ(kernel->UsedRows(), 3);
  ASSERT_EQ(kernel->RowCount(), 5);
  // 0.1 is reflected to -0.1 and the row on the bound onto itself; 5 is beyond 4 widths.
  EXPECT_DOUBLE_EQ(kernel->Column(0)[3], -0.1);
  EXPECT_EQ(kernel->Column(0)[4], 0.0);
  // The density counts the reflected rows and is zero below the bound.
  const double x = 0.3;
  double want = 0;
  for (double r : {0.1, 5.0, 0.0, -0.1, 0.0}) {
    want += std::exp(-(x - r) * (x - r) / 2) / std::sqrt(2 * std::numbers::pi);
  }
  EXPECT_NEAR(kernel->Density({x}), want, 1e-14);
  EXPECT_NEAR(kernel->LogDensity({x}), std::log(want), 1e-12);
  EXPECT_EQ(kernel->Density({-0.01}), 0.0);
  TVariateArray draw;
  for (int k = 0; k < 2000; ++k) {
    kernel->Draw(draw);
    ASSERT_NE(kernel->Mean()[0], -0.1) << "draw " << k << " picked a reflected row";
  }
  // Rebuilding drops the reflected rows before reflecting again.
  kernel->BuildSmoothing();
  EXPECT_EQ(kernel->RowCount(), 5);
}

TEST(KernelPDFTest, UpperBoundReflectsToo) {
  auto kernel = KernelWithRows({{9.5, 1.0}, {2.0, 1.5}});
  kernel->SetUpperBound(0, 10.0);
  FixSmoothing(*kernel, {{0.25, 0.0}, {0.0, 1.0}});
  kernel->BuildSmoothing();
  ASSERT_EQ(kernel->RowCount(), 3);
  EXPECT_DOUBLE_EQ(kernel->Column(0)[2], 10.5);
  EXPECT_EQ(kernel->Column(1)[2], 1.0);  // the rest of the row is copied
}

// A sample so large that its reflected rows would not fit into the columns keeps the rows
// nearest the bound and stops at the longest column instead of failing.
TEST(KernelPDFTest, ReflectedRowsStopAtTheLongestColumnNearestFirst) {
  const int used = MaxKernelRows - 100;
  auto kernel = std::make_unique<TKernelPDF>(1);
  kernel->SetUsedRows(used);
  // Rows 0, 1, 2, ... apart by 1e-4 from the bound at 0: with a width of 1 every row lies
  // within four widths, and the 100 nearest (0 to 0.0099) are the ones that fit.
  for (int r = 0; r < used; ++r) kernel->Column(0)[r] = 1e-4 * r;
  kernel->SetLowerBound(0, 0.0);
  FixSmoothing(*kernel, {{1.0}});
  ASSERT_NO_THROW(kernel->BuildSmoothing());
  EXPECT_EQ(kernel->UsedRows(), used);
  ASSERT_EQ(kernel->RowCount(), MaxKernelRows);
  for (int k = 0; k < 100; ++k) EXPECT_DOUBLE_EQ(kernel->Column(0)[used + k], -1e-4 * k) << k;
}

// Bandwidths fitted along the principal axes reproduce a correlated normal when drawn.
TEST(KernelPDFTest, DrawsReproduceTheMeansAndCorrelationOfTheData) {
  GlobalRan().SetSeed(77);
  const auto rows = CorrelatedRows(500, 3.0, -20.0, 2.0, 5.0, 0.7);
  auto kernel = KernelWithRows(rows);
  kernel->BuildSmoothing();
  ASSERT_TRUE(kernel->IsComplete());
  // Data summaries, the reference.
  double m[2] = {0, 0};
  for (const auto& r : rows) {
    m[0] += r[0] / 500;
    m[1] += r[1] / 500;
  }
  double s00 = 0, s11 = 0, s01 = 0;
  for (const auto& r : rows) {
    s00 += (r[0] - m[0]) * (r[0] - m[0]);
    s11 += (r[1] - m[1]) * (r[1] - m[1]);
    s01 += (r[0] - m[0]) * (r[1] - m[1]);
  }
  const double sd[2] = {std::sqrt(s00 / 500), std::sqrt(s11 / 500)};
  const double dataCorrelation = s01 / std::sqrt(s00 * s11);

  const int draws = 100000;
  double sum[2] = {0, 0}, sq[2] = {0, 0}, cross = 0;
  TVariateArray x;
  for (int k = 0; k < draws; ++k) {
    kernel->Draw(x);
    for (int i = 0; i < 2; ++i) {
      sum[i] += x[i];
      sq[i] += x[i] * x[i];
    }
    cross += x[0] * x[1];
  }
  const double mean[2] = {sum[0] / draws, sum[1] / draws};
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(mean[i], m[i], 0.02 * sd[i]) << "parameter " << i;
  }
  const double v0 = sq[0] / draws - mean[0] * mean[0];
  const double v1 = sq[1] / draws - mean[1] * mean[1];
  const double c01 = cross / draws - mean[0] * mean[1];
  EXPECT_NEAR(c01 / std::sqrt(v0 * v1), dataCorrelation, 0.05);
  // The kernel widens the spread a little but not by much.
  EXPECT_GT(v0, s00 / 500);
  EXPECT_LT(v0, 1.3 * s00 / 500);
}

// Along each axis the fitted width is a minimum of the cross-validation score of the data
// projected on that axis (direct score below 257 rows).
TEST(KernelPDFTest, FittedWidthMinimisesTheCrossValidationScore) {
  GlobalRan().SetSeed(5);
  auto kernel = KernelWithRows(CorrelatedRows(60, 0.0, 0.0, 1.0, 3.0, 0.5));
  kernel->BuildSmoothing();
  for (int axis = 0; axis < 2; ++axis) {
    TVector projection(60);
    for (int k = 0; k < 2; ++k) {
      projection.AddScaled(kernel->Column(k), kernel->Axes().GetValue(k, axis));
    }
    const double h = std::sqrt(kernel->AxisVariances()[axis]);
    const double best = projection.CrossValidationScore({h});
    EXPECT_LE(best, projection.CrossValidationScore({0.9 * h})) << axis;
    EXPECT_LE(best, projection.CrossValidationScore({1.1 * h})) << axis;
  }
  // H = Axes·diag(variances)·Axesᵀ and Precision is its inverse.
  TSqMatrix product(kernel->Covariance());
  product.MultiplyBy(kernel->Precision());
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(product.GetValue(r, c), r == c ? 1 : 0, 1e-9);
  }
  // The objective is the log density again after the fit.
  EXPECT_DOUBLE_EQ(kernel->Objective({0.5, 0.5}), kernel->LogDensity({0.5, 0.5}));
}

// Above 256 rows the bandwidth is the least binned score over the whole bracket.
// Reference: the least of R's bw.ucv score on the same samples, from
// tests/numerics/fixtures/bandwidths.py.
TEST(KernelPDFTest, ManyRowsGetTheLeastCrossValidationScore) {
  for (const TBandwidthCase& c : kBandwidthCases) {
    if (c.count <= 256 || c.count > 10000) continue;
    const std::vector<double> sample = SampleShape(c.shape, c.seed, c.count);
    std::vector<TVariateArray> rows;
    for (double x : sample) rows.push_back({x});
    auto kernel = KernelWithRows(rows);
    kernel->BuildSmoothing();
    const double h = std::sqrt(kernel->AxisVariances()[0]);
    EXPECT_NEAR(h, c.bandwidth, 0.03 * c.bandwidth) << c.shape << " of " << c.count;
  }
}

TEST(KernelPDFTest, ImportSmoothingSymmetrisesNearlyEqualPairs) {
  auto kernel = KernelWithRows({{1, 2}, {2, 1}, {3, 5}, {4, 3}, {6, 4}, {5, 7}, {2, 2}});
  TMemorySheet sheet;
  sheet.SetNumber(1, 1, 2.0);
  sheet.SetNumber(1, 2, 0.5 * (1 + 1e-7));
  sheet.SetNumber(2, 1, 0.5);
  sheet.SetNumber(2, 2, 1.0);
  kernel->ImportSmoothing(TMemoryRange(sheet, 1, 1, 2, 2));
  EXPECT_TRUE(kernel->SmoothingFixed());
  EXPECT_FALSE(kernel->FitBandwidths());
  EXPECT_EQ(kernel->Covariance().GetValue(0, 1), kernel->Covariance().GetValue(1, 0));
  EXPECT_NEAR(kernel->Covariance().GetValue(0, 1), 0.5, 1e-12);
  EXPECT_NEAR(kernel->Covariance().GetValue(0, 0), 2.0, 1e-12);
  EXPECT_NEAR(kernel->Covariance().GetValue(1, 1), 1.0, 1e-12);
}

TEST(KernelPDFTest, ImportSmoothingRefusesBadSelections) {
  struct Case {
    const char* what;
    std::vector<TVariateArray> cells;  // NaN leaves the cell empty
    const char* message;
  };
  const double gap = Missing;
  const std::vector<Case> cases = {
      {"three columns", {{1, 0, 0}, {0, 1, 0}}, kSelectionNotSquare},
      {"asymmetric", {{1, 0.5}, {0.5001, 1}}, kSelectionNotPositiveSymmetric},
      {"negative diagonal", {{-1, 0}, {0, 1}}, kSelectionNotPositiveSymmetric},
      {"empty cell", {{1, gap}, {0, 1}}, kSelectionNotPositiveSymmetric},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto kernel = KernelWithRows({{1, 2}, {2, 1}});
    TMemorySheet sheet;
    for (std::size_t r = 0; r < c.cells.size(); ++r) {
      for (std::size_t k = 0; k < c.cells[r].size(); ++k) {
        if (!IsMissing(c.cells[r][k])) {
          sheet.SetNumber(static_cast<int>(r + 1), static_cast<int>(k + 1), c.cells[r][k]);
        }
      }
    }
    const TMemoryRange range(sheet, 1, 1, static_cast<int>(c.cells.size()),
                             static_cast<int>(c.cells[0].size()));
    ExpectKernelError([&] { kernel->ImportSmoothing(range); }, c.message);
    EXPECT_FALSE(kernel->SmoothingFixed());
  }
}

TEST(KernelPDFTest, SheetImportAndExport) {
  TMemorySheet sheet;
  sheet.SetText(1, 1, "r");
  sheet.SetText(1, 2, "K");
  const std::vector<TVariateArray> rows = {{0.5, 100}, {0.7, 120}, {0.2, 90}};
  for (int r = 0; r < 3; ++r) {
    sheet.SetNumber(r + 2, 1, rows[r][0]);
    sheet.SetNumber(r + 2, 2, rows[r][1]);
  }
  TKernelPDF kernel(0);
  kernel.LoadFromSheet(TMemoryRange(sheet, 1, 1, 4, 2));
  ASSERT_EQ(kernel.Count(), 2);
  EXPECT_EQ(kernel.UsedRows(), 3);
  EXPECT_EQ(kernel.ParameterName(1), "K");
  EXPECT_EQ(kernel.Column(1)[2], 90.0);
  EXPECT_EQ(kernel.ParameterText(0), "r: " + FloatToStr((0.5 + 0.7 + 0.2) / 3));

  // Adding data by header name, in another column order; out-of-limit values clamp.
  TMemorySheet more;
  more.SetText(1, 1, "K");
  more.SetText(1, 2, "r");
  more.SetNumber(2, 1, 80);
  more.SetNumber(2, 2, 1.5);
  more.SetNumber(3, 1, 85);
  more.SetNumber(3, 2, 0.4);
  kernel.SetUpperBound(0, 1.0);
  ExpectKernelError([&] { kernel.AddDataFromSheet(TMemoryRange(more, 1, 1, 3, 2)); },
                    kFrequencyDataOutsideLimits);
  EXPECT_EQ(kernel.UsedRows(), 2);
  EXPECT_EQ(kernel.Column(1)[1], 85.0);
  EXPECT_EQ(kernel.Column(0)[1], 0.4);
  EXPECT_LE(kernel.Column(0)[0], 1.0);

  TMemorySheet out;
  kernel.ExportData(out);
  EXPECT_EQ(out.Cell(1, 2).AsText(), "K");
  EXPECT_TRUE(out.IsBold(1, 1));
  EXPECT_EQ(out.Cell(3, 2).Number, 85.0);

  FixSmoothing(kernel, {{0.01, 0.1}, {0.1, 4.0}});
  TMemorySheet smoothing;
  kernel.ExportSmoothing(smoothing);
  EXPECT_EQ(smoothing.Cell(1, 2).AsText(), "r");
  EXPECT_EQ(smoothing.Cell(1, 3).AsText(), "K");
  EXPECT_EQ(smoothing.Cell(3, 3).Number, 4.0);
  EXPECT_EQ(smoothing.Cell(2, 3).Number, 0.1);
}

TEST(KernelPDFTest, AddDataFromSheetRefusesBeforeChangingData) {
  auto kernel = KernelWithRows({{1, 2}, {3, 4}});
  kernel->SetParameterName(0, "r");
  kernel->SetParameterName(1, "K");
  TMemorySheet sheet;
  sheet.SetText(1, 1, "K");
  sheet.SetText(1, 2, "q");
  sheet.SetNumber(2, 1, 9);
  sheet.SetNumber(2, 2, 9);
  ExpectKernelError([&] { kernel->AddDataFromSheet(TMemoryRange(sheet, 1, 1, 2, 2)); },
                    "Error: Parameter name \"q\" not found");
  sheet.SetText(1, 3, "r");
  ExpectKernelError([&] { kernel->AddDataFromSheet(TMemoryRange(sheet, 1, 1, 2, 3)); },
                    kDataArraysInvalid);
  EXPECT_EQ(kernel->UsedRows(), 2);
  EXPECT_EQ(kernel->Column(1)[0], 2.0);
}

TEST(KernelPDFTest, StandardisationRoundTripsDataBoundsAndFixedSmoothing) {
  auto kernel = KernelWithRows({{10, 1}, {14, Missing}, {12, 3}});
  kernel->SetLowerBound(0, 4.0);
  FixSmoothing(*kernel, {{4.0, 1.0}, {1.0, 0.5}});
  kernel->Centre() = {12, 2};
  kernel->Scale() = {2, 0.5};
  kernel->Standardise();
  EXPECT_EQ(kernel->Column(0)[0], -1.0);
  EXPECT_EQ(kernel->Column(1)[2], 2.0);
  EXPECT_TRUE(IsMissing(kernel->Column(1)[1]));
  EXPECT_EQ(kernel->LowerBound(0), -4.0);
  EXPECT_EQ(kernel->Covariance().GetValue(0, 0), 1.0);
  EXPECT_EQ(kernel->Covariance().GetValue(0, 1), 1.0);
  EXPECT_EQ(kernel->ValueText(0), "12");
  EXPECT_EQ(kernel->MinimumValue(0), 10.0);
  kernel->PrepareRows();
  EXPECT_EQ(kernel->RowCache()[2], (TVariateArray{12, 3}));
  kernel->Unstandardise();
  EXPECT_EQ(kernel->Column(0)[1], 14.0);
  EXPECT_EQ(kernel->Column(1)[2], 3.0);
  EXPECT_EQ(kernel->LowerBound(0), 4.0);
  EXPECT_EQ(kernel->Covariance().GetValue(1, 1), 0.5);

  // Dropping keeps the columns in standardised units but forgets the scaling.
  kernel->Standardise();
  kernel->DropStandardisation();
  EXPECT_FALSE(kernel->Standardised());
  EXPECT_EQ(kernel->Column(0)[0], -1.0);
  EXPECT_EQ(kernel->LowerBound(0), 4.0);
  EXPECT_EQ(kernel->Centre(), (TVariateArray{0, 0}));
  EXPECT_EQ(kernel->Scale(), (TVariateArray{1, 1}));
}

TEST(KernelPDFTest, MissingValuesAreFilledAndWidenTheirRowsKernel) {
  auto kernel = KernelWithRows(
      {{1, 2, 3}, {2, Missing, 1}, {3, 5, Missing}, {4, 3, 2}, {6, 4, 5}, {5, 7, 6}, {2, 2, 2}});
  kernel->MissingValueFactors();
  ASSERT_EQ(kernel->RowFactors().size(), 7u);
  EXPECT_TRUE(kernel->RowFactors()[0].empty());
  ASSERT_EQ(kernel->RowFactors()[1].size(), 3u);
  EXPECT_EQ(kernel->RowFactors()[1][0], 1.0);
  EXPECT_GT(kernel->RowFactors()[1][1], 0.0);
  EXPECT_EQ(kernel->RowFactors()[2][1], 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kernel->Column(i).FindMissing(0), -1) << i;
  kernel->BuildSmoothing();
  // Drawing switches between the plain kernel and the widened ones.
  TVariateArray x;
  bool sawFactors = false, sawPlain = false;
  for (int k = 0; k < 200; ++k) {
    kernel->Draw(x);
    for (double v : x) ASSERT_TRUE(std::isfinite(v));
    (kernel->CurrentRowFactors().empty() ? sawPlain : sawFactors) = true;
  }
  EXPECT_TRUE(sawFactors);
  EXPECT_TRUE(sawPlain);
}

TEST(KernelPDFTest, MissingValuesTakeTheirConditionalMeanAndWidenByItsVariance) {
  // Reference values: tests/probability/fixtures/missing_values_reference.py (numpy).
  auto kernel = KernelWithRows({{1, 2, 3}, {2, 1, 1}, {3, Missing, 4}, {4, 4, 2},
                                {5, Missing, Missing}, {6, 3, 5}, {2.5, 5, 2.5}, {3.5, 2, 3}});
  FixSmoothing(*kernel, {{0.3, 0, 0}, {0, 0.5, 0}, {0, 0, 0.4}});
  kernel->MissingValueFactors();
  kernel->BuildSmoothing();
  struct TFilled {
    int row, parameter;
    double estimate, variance, factor;
  };
  const TFilled filled[] = {{2, 1, 2.75047916465, 1.64277977993, 2.07015930785},
                            {4, 1, 3.2656840514, 1.64296212312, 2.07024738769},
                            {4, 2, 3.66854088574, 0.982908198681, 1.85937368399}};
  for (const TFilled& f : filled) {
    SCOPED_TRACE("row " + std::to_string(f.row) + " parameter " + std::to_string(f.parameter));
    EXPECT_NEAR(kernel->Column(f.parameter)[f.row], f.estimate, 1e-9);
    ASSERT_EQ(kernel->RowFactors()[f.row].size(), 3u);
    EXPECT_NEAR(kernel->RowFactors()[f.row][f.parameter], f.factor, 1e-9);
    EXPECT_EQ(kernel->RowFactors()[f.row][0], 1.0);
    // The row's kernel: H_jj plus the conditional variance, and its precision the inverse.
    kernel->ApplyRowFactors(kernel->RowFactors()[f.row]);
    const double h = f.parameter == 1 ? 0.5 : 0.4;
    EXPECT_NEAR(kernel->Covariance().GetValue(f.parameter, f.parameter), h + f.variance, 1e-9);
    TSqMatrix product(kernel->Covariance());
    product.MultiplyBy(kernel->Precision());
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(product.GetValue(r, c), r == c ? 1 : 0, 1e-9);
    }
  }
  EXPECT_TRUE(kernel->RowFactors()[0].empty());
}

TEST(KernelPDFTest, SmoothingMultiplierScalesTheKernel) {
  auto kernel = KernelWithRows({{1, 2}, {2, 1}, {3, 5}, {4, 3}, {6, 4}, {5, 7}, {2, 2}});
  kernel->BuildSmoothing();
  const double h00 = kernel->Covariance().GetValue(0, 0);
  const double p01 = kernel->Precision().GetValue(0, 1);
  kernel->SetPendingMultiplier(2.0);
  kernel->ApplySmoothingMultiplier();
  EXPECT_NEAR(kernel->Covariance().GetValue(0, 0), 2 * h00, 1e-12);
  EXPECT_NEAR(kernel->Precision().GetValue(0, 1), p01 / 2, 1e-12);
  EXPECT_EQ(kernel->SmoothingMultiplier(), 2.0);
  EXPECT_EQ(kernel->PendingMultiplier(), 1.0);

  auto target = KernelWithRows({{0, 0}, {1, 1}});
  TKernelPDF::ShareSmoothing(*target, *kernel);
  EXPECT_TRUE(target->SmoothingFixed());
  EXPECT_EQ(target->Covariance().GetValue(0, 0), kernel->Covariance().GetValue(0, 0));
  EXPECT_EQ(target->AxisVariances()[1], kernel->AxisVariances()[1]);
}

// The marginal of a fixed kernel against the normal mixture written out; its mean is the
// data mean and its variance the data variance plus H[i,i].
TEST(KernelPDFTest, MarginalOnGridIsTheNormalMixtureOfTheParameter) {
  auto kernel = KernelWithRows({{1.0, 0.0}, {2.0, 5.0}, {4.0, 1.0}});
  FixSmoothing(*kernel, {{0.25, 0.1}, {0.1, 1.0}});
  kernel->BuildSmoothing();
  const double lower = -2, step = 0.01;
  TVector ys(900);
  kernel->MarginalOnGrid(0, lower, step, ys);
  double total = 0, mean = 0, second = 0;
  for (int k = 0; k < ys.Count(); ++k) {
    const double x = lower + k * step;
    double want = 0;
    for (double r : {1.0, 2.0, 4.0}) want += std::exp(-(x - r) * (x - r) / (2 * 0.25));
    want /= 3 * std::sqrt(2 * std::numbers::pi * 0.25);
    ASSERT_NEAR(ys[k], want, 1e-6) << "x " << x;
    total += ys[k] * step;
    mean += x * ys[k] * step;
    second += x * x * ys[k] * step;
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  EXPECT_NEAR(mean, 7.0 / 3, 1e-6);
  EXPECT_NEAR(second - mean * mean, (1 + 4 + 16) / 3.0 - 49.0 / 9 + 0.25, 1e-6);
  // Standardised data give the same density in own units.
  kernel->Unstandardise();
  kernel->Centre() = {2, 0};
  kernel->Scale() = {0.5, 1};
  kernel->Standardise();
  TVector again(900);
  kernel->MarginalOnGrid(0, lower, step, again);
  for (int k = 0; k < ys.Count(); k += 50) EXPECT_NEAR(again[k], ys[k], 1e-9) << k;
}

// A smoothing fitted to the data lives in standardised units: a model brought back to its
// own units (as saving does) keeps the same marginal.
TEST(KernelPDFTest, MarginalIsTheSameInOwnUnits) {
  auto kernel = FittedStandardisedKernel(60);
  ASSERT_FALSE(kernel->SmoothingFixed());
  const double lower = 500, step = 4;
  TVector standardised(256), own(256);
  kernel->MarginalOnGrid(0, lower, step, standardised);
  kernel->Unstandardise();
  kernel->MarginalOnGrid(0, lower, step, own);
  for (int k = 0; k < own.Count(); ++k) EXPECT_NEAR(own[k], standardised[k], 1e-12) << k;
}

TEST(KernelPDFTest, MarginalIntoKernelIsSummarisedLikeAnyResult) {
  auto kernel = KernelWithRows({{1.0, 0.0}, {2.0, 5.0}, {4.0, 1.0}});
  FixSmoothing(*kernel, {{0.25, 0.1}, {0.1, 1.0}});
  kernel->BuildSmoothing();
  TWeightedNormalKernel result;
  result.SetRange(-2, 7);
  kernel->MarginalIntoKernel(0, result);
  result.Summarise();
  double total = 0;
  for (int k = 0; k < result.Smoothed().Count(); ++k) total += result.Smoothed()[k];
  EXPECT_NEAR(total * result.EffectiveStep(), 1.0, 1e-12);
  EXPECT_NEAR(result.MeanValue(), 7.0 / 3, 0.02);
  EXPECT_GT(result.Quantile95(), result.Median());
  EXPECT_LT(result.Quantile05(), result.Median());
}

TEST(KernelPDFTest, ParameterMapAndBoundsFromAList) {
  TKernelPDF kernel(3);
  kernel.MapParameter(0, 4);
  EXPECT_EQ(kernel.ParameterMap(), (TIntegerArray{4, -1, -1}));
  kernel.MapParameter(1, 1);
  kernel.MapParameter(2, 2);
  kernel.MapParameter(5, 0);  // out of range: ignored
  kernel.SetBoundsFrom({0, 1, 2, 3, 10}, {5, 6, 7, 8, 50});
  EXPECT_EQ(kernel.LowerBound(0), 10.0);
  EXPECT_EQ(kernel.UpperBound(2), 7.0);
  kernel.MapParameter(0, 0);  // now the identity
  EXPECT_TRUE(kernel.ParameterMap().empty());
  // A map started afresh marks the parameters not yet mapped.
  kernel.MapParameter(2, 5);
  EXPECT_EQ(kernel.ParameterMap(), (TIntegerArray{-1, -1, 5}));
  kernel.MapParameter(0, 3);
  kernel.DeleteParameter(1);
  EXPECT_EQ(kernel.ParameterMap(), (TIntegerArray{3, 5}));
}

TEST(KernelPDFTest, DeletingAParameterKeepsTheOthersOnTheirListParameters) {
  struct Case {
    int deleted;
    TIntegerArray map;
  };
  const std::vector<Case> cases = {{0, {1, 2}}, {1, {0, 2}}, {2, {}}};
  for (const auto& c : cases) {
    TKernelPDF kernel(3);
    kernel.DeleteParameter(c.deleted);
    EXPECT_EQ(kernel.Count(), 2) << "deleted " << c.deleted;
    EXPECT_EQ(kernel.ParameterMap(), c.map) << "deleted " << c.deleted;
  }
}

TEST(KernelPDFTest, SourceTakesTheRowCountAndTheBounds) {
  auto kernel = KernelWithRows({{1}, {2}});
  kernel->SetLowerBound(0, 0.5);
  auto source = std::make_unique<TKernelPDF>(1);
  TKernelPDF* sourceKernel = source.get();
  EXPECT_EQ(kernel->SetSource(std::move(source)), nullptr);
  EXPECT_EQ(sourceKernel->LowerBound(0), 0.5);
  kernel->SetUsedRows(7);
  EXPECT_EQ(sourceKernel->UsedRows(), 7);
  auto previous = kernel->SetSource(nullptr);
  EXPECT_EQ(previous.get(), sourceKernel);
}

TEST(KernelPDFTest, RecordRoundTrip) {
  GlobalRan().SetSeed(3);
  auto kernel = KernelWithRows(CorrelatedRows(12, 1.0, 2.0, 0.5, 0.2, -0.3));
  kernel->SetLowerBound(0, -0.5);
  kernel->SetParameterName(0, "r");
  kernel->MapParameter(0, 2);
  kernel->BuildSmoothing();
  kernel->PrepareRows();
  kernel->SetIncluded(true);
  std::stringstream stream;
  {
    TWriter writer(stream);
    kernel->WriteTo(writer);
  }
  TReader reader(stream);
  auto copy = TKernelPDF::CreateFromReader(reader);
  EXPECT_EQ(copy->Name(), kernel->Name());
  EXPECT_EQ(copy->RowCount(), kernel->RowCount());
  EXPECT_EQ(copy->UsedRows(), kernel->UsedRows());
  EXPECT_EQ(copy->Included(), true);
  EXPECT_EQ(copy->ParameterMap(), kernel->ParameterMap());
  EXPECT_EQ(copy->RowCache(), kernel->RowCache());
  EXPECT_EQ(copy->AxisVariances()[0], kernel->AxisVariances()[0]);
  EXPECT_EQ(copy->Axes().GetValue(1, 0), kernel->Axes().GetValue(1, 0));
  const TVariateArray x{1.1, 2.0};
  EXPECT_EQ(copy->Density(x), kernel->Density(x));
}

// ---- Plot densities ----------------------------------------------------------------------

// The normal mixture of one variable at the points xs, values divided by their sum.
TVector NormalisedMixture(const std::vector<double>& centres, double variance, const TVector& xs) {
  TVector ys(xs.Count());
  for (int k = 0; k < xs.Count(); ++k) {
    for (double c : centres) ys[k] += std::exp(-(xs[k] - c) * (xs[k] - c) / (2 * variance));
  }
  ys.ScaleInverse(ys.Sum());
  return ys;
}

// Three rows and a fixed smoothing; the marginal of parameter 0 has kernels of variance
// H[0,0] = 0.25, and the grid runs from the smallest to the largest value widened by two
// kernel standard deviations.
TEST(KernelPDFTest, MarginalDensityIsTheNormalMixtureOnThePlotGrid) {
  struct Case {
    const char* label;
    double multiplier;
    TVariateArray centre;
    TVariateArray scale;
  };
  const std::vector<Case> cases = {
      {"own units", 1.0, {0, 0}, {1, 1}},
      {"standardised", 1.0, {2, -1}, {0.5, 3}},
      {"previewed multiplier", 2.0, {2, -1}, {0.5, 3}},
  };
  for (const Case& c : cases) {
    auto kernel = KernelWithRows({{1.0, 0.0}, {2.0, 5.0}, {4.0, 1.0}});
    FixSmoothing(*kernel, {{0.25, 0.1}, {0.1, 1.0}});
    kernel->Centre() = c.centre;
    kernel->Scale() = c.scale;
    kernel->Standardise();
    kernel->BuildSmoothing();
    kernel->SetPendingMultiplier(c.multiplier);
    const double variance = 0.25 * c.multiplier;
    TVector xs(3);  // another length: the grid is rebuilt
    TVector ys(101);
    kernel->MarginalDensity(0, xs, ys);
    ASSERT_EQ(xs.Count(), 101) << c.label;
    EXPECT_NEAR(xs[0], 1 - 2 * std::sqrt(variance), 1e-12) << c.label;
    EXPECT_NEAR(xs[100], 4 + 2 * std::sqrt(variance), 1e-12) << c.label;
    EXPECT_NEAR(ys.Sum(), 1.0, 1e-12) << c.label;
    const TVector want = NormalisedMixture({1.0, 2.0, 4.0}, variance, xs);
    for (int k = 0; k < ys.Count(); ++k) {
      ASSERT_NEAR(ys[k], want[k], 1e-12) << c.label << " x " << xs[k];
    }
  }
}

// A smoothing fitted to the data lives in standardised units: the marginal of a model
// brought back to its own units (as saving does) is the same curve on the same grid.
TEST(KernelPDFTest, MarginalDensityIsTheSameAfterUnstandardising) {
  auto kernel = FittedStandardisedKernel(40);
  TVector xs1, ys1(64), xs2, ys2(64);
  kernel->MarginalDensity(0, xs1, ys1);
  kernel->Unstandardise();
  kernel->MarginalDensity(0, xs2, ys2);
  for (int k = 0; k < 64; ++k) {
    EXPECT_NEAR(xs2[k], xs1[k], 1e-9 * std::abs(xs1[k])) << k;
    EXPECT_NEAR(ys2[k], ys1[k], 1e-12) << k;
  }
  EXPECT_GT(xs1[0], 500.0);
  EXPECT_LT(xs1[63], 1500.0);
}

TEST(KernelPDFTest, PlotGridClipsToTheBoundsAndIsZeroWithoutRows) {
  auto kernel = KernelWithRows({{1.0}, {2.0}, {4.0}});
  FixSmoothing(*kernel, {{0.25}});
  kernel->SetLowerBound(0, 0.5);
  kernel->SetUpperBound(0, 4.5);
  kernel->BuildSmoothing();
  TVector xs(5);
  kernel->PlotGrid(0, xs);
  // The reflected rows lie beyond the bounds; the grid stops at them.
  ASSERT_GT(kernel->RowCount(), kernel->UsedRows());
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(xs[k], 0.5 + k, 1e-12) << k;

  TKernelPDF empty(1);
  TVector none(4);
  none.Fill(3);
  empty.PlotGrid(0, none);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(none[k], 0.0) << k;
}

// The marginal along a principal axis is the normal mixture of the data projected on it,
// with the axis variance as kernel variance.
TEST(KernelPDFTest, MarginalDensityAlongAnAxis) {
  auto kernel = KernelWithRows({{1.0, 0.0}, {2.0, 5.0}, {4.0, 1.0}, {3.0, 3.0}});
  FixSmoothing(*kernel, {{0.5, 0.2}, {0.2, 1.0}});
  kernel->BuildSmoothing();
  for (int a = 0; a < 2; ++a) {
    std::vector<double> projections;
    for (int r = 0; r < 4; ++r) {
      projections.push_back(kernel->Column(0)[r] * kernel->Axes().GetValue(0, a) +
                            kernel->Column(1)[r] * kernel->Axes().GetValue(1, a));
    }
    const double variance = kernel->AxisVariances()[a];
    ASSERT_GT(variance, 0.0);
    TVector xs, ys(80);
    kernel->MarginalDensity(2 + a, xs, ys);
    const auto [lowest, highest] = std::minmax_element(projections.begin(), projections.end());
    EXPECT_NEAR(xs[0], *lowest - 2 * std::sqrt(variance), 1e-12) << a;
    EXPECT_NEAR(xs[79], *highest + 2 * std::sqrt(variance), 1e-12) << a;
    const TVector want = NormalisedMixture(projections, variance, xs);
    for (int k = 0; k < 80; ++k) ASSERT_NEAR(ys[k], want[k], 1e-12) << a << " " << k;
  }
}

// The slice through two parameters is the model's own density along j with i held at x0.
TEST(KernelPDFTest, SliceDensityFollowsTheModelDensity) {
  auto kernel = KernelWithRows({{1.0, 0.0}, {2.0, 5.0}, {4.0, 1.0}});
  FixSmoothing(*kernel, {{1.0, 0.6}, {0.6, 2.0}});
  kernel->BuildSmoothing();
  TVector xs(60);
  xs.Sequence(-4, 0.2);
  for (double x0 : {0.5, 2.0, 3.7}) {
    TVector ys(60);
    kernel->SliceDensity(0, 1, xs, ys, x0);
    TVector want(60);
    for (int k = 0; k < 60; ++k) want[k] = kernel->Density({x0, xs[k]});
    want.ScaleInverse(want.Sum());
    for (int k = 0; k < 60; ++k) ASSERT_NEAR(ys[k], want[k], 1e-12) << x0 << " " << xs[k];
  }
  // The other way round: parameter 1 held, density along parameter 0.
  TVector ys(60);
  kernel->SliceDensity(1, 0, xs, ys, 1.5);
  TVector want(60);
  for (int k = 0; k < 60; ++k) want[k] = kernel->Density({xs[k], 1.5});
  want.ScaleInverse(want.Sum());
  for (int k = 0; k < 60; ++k) ASSERT_NEAR(ys[k], want[k], 1e-12) << xs[k];
}

TEST(KernelPDFTest, SliceDensityAlongAxesAndItsFailures) {
  auto kernel = KernelWithRows({{1.0, 0.0}, {2.0, 5.0}, {4.0, 1.0}, {3.0, 3.0}});
  FixSmoothing(*kernel, {{0.5, 0.2}, {0.2, 1.0}});
  kernel->BuildSmoothing();
  TVector p0(4), p1(4);
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 2; ++k) {
      p0[r] += kernel->Column(k)[r] * kernel->Axes().GetValue(k, 0);
      p1[r] += kernel->Column(k)[r] * kernel->Axes().GetValue(k, 1);
    }
  }
  const double v0 = kernel->AxisVariances()[0];
  const double v1 = kernel->AxisVariances()[1];
  TVector xs(50);
  xs.Sequence(-6, 0.25);
  TVector ys(50);
  const double x0 = p0[1] + 0.3;
  kernel->SliceDensity(2, 3, xs, ys, x0);
  TVector want(50);
  for (int k = 0; k < 50; ++k) {
    for (int r = 0; r < 4; ++r) {
      want[k] += std::exp(-(p0[r] - x0) * (p0[r] - x0) / (2 * v0) -
                          (p1[r] - xs[k]) * (p1[r] - xs[k]) / (2 * v1));
    }
  }
  want.ScaleInverse(want.Sum());
  for (int k = 0; k < 50; ++k) ASSERT_NEAR(ys[k], want[k], 1e-12) << xs[k];

  // A parameter paired with an axis has no slice.
  ys.Fill(1);
  kernel->SliceDensity(0, 3, xs, ys, 1.0);
  EXPECT_EQ(ys.Sum(), 0.0);

  // A parameter without smoothing makes the block singular: the failure propagates and
  // leaves no stale values behind.
  auto flat = KernelWithRows({{1.0, 0.0}, {2.0, 5.0}, {4.0, 1.0}});
  FixSmoothing(*flat, {{1.0, 0.0}, {0.0, 0.0}});
  flat->BuildSmoothing();
  ys.Fill(1);
  EXPECT_THROW(flat->SliceDensity(0, 1, xs, ys, 1.0), ESarvenna);
  EXPECT_EQ(ys.Sum(), 0.0);
}

// Data rows binned linearly onto the grid 0, 1, ..., 4: a row on a node counts whole there,
// a row between two nodes is shared by distance. The rows reflected at the lower bound
// (1 to 0) are not data and are not counted.
TEST(KernelPDFTest, FrequencyHistogramSharesTheDataRowsOverTheGrid) {
  auto kernel = KernelWithRows({{1.0}, {1.0}, {2.5}, {3.0}});
  FixSmoothing(*kernel, {{0.25}});
  kernel->SetLowerBound(0, 0.5);
  kernel->BuildSmoothing();
  ASSERT_GT(kernel->RowCount(), kernel->UsedRows());
  TVector xs(5);
  xs.Sequence(0, 1);
  TVector ys(5);
  kernel->FrequencyHistogram(0, xs, ys);
  const double want[] = {0, 0.5, 0.125, 0.375, 0};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(ys[k], want[k], 1e-12) << k;
  EXPECT_EQ(xs[4], 4.0);  // a usable grid is kept

  // A grid of another length is rebuilt over the data, which then lie on it entirely.
  TVector grid;
  TVector shares(31);
  kernel->FrequencyHistogram(0, grid, shares);
  ASSERT_EQ(grid.Count(), 31);
  EXPECT_NEAR(shares.Sum(), 1.0, 1e-12);

  // An axis without information has no frequencies.
  std::vector<TVariateArray> rows;
  for (int k = 0; k < 10; ++k) rows.push_back({k * 0.5, 7.0});
  auto constant = KernelWithRows(rows);
  constant->BuildSmoothing();
  const int emptyAxis = constant->AxisVariances()[0] == 0 ? 0 : 1;
  ASSERT_EQ(constant->AxisVariances()[emptyAxis], 0.0);
  TVector axisGrid, axisShares(10);
  axisShares.Fill(1);
  constant->FrequencyHistogram(2 + emptyAxis, axisGrid, axisShares);
  EXPECT_EQ(axisShares.Sum(), 0.0);
  TVector density(10);
  constant->MarginalDensity(2 + emptyAxis, axisGrid, density);
  EXPECT_EQ(density.Sum(), 0.0);
}

TEST(KernelPDFTest, DensityChartNamesItsSeriesAndGivesOwnUnits) {
  auto kernel = KernelWithRows({{100.0, 0.0}, {200.0, 5.0}, {400.0, 1.0}});
  kernel->SetParameterName(0, "K");
  FixSmoothing(*kernel, {{25.0, 0.0}, {0.0, 1.0}});
  kernel->Centre() = {200, 0};
  kernel->Scale() = {100, 1};
  kernel->Standardise();
  kernel->BuildSmoothing();
  TChartSeries frequency, density;
  frequency.AddPoint(0, 0, 0);
  kernel->DensityChart(0, 21, frequency, density);
  EXPECT_EQ(frequency.Title, "K frequency");
  EXPECT_EQ(density.Title, "K PDF");
  ASSERT_EQ(frequency.Points.size(), 21u);
  ASSERT_EQ(density.Points.size(), 21u);
  // Kernel standard deviation 0.05 standardised, 5 in own units.
  EXPECT_NEAR(density.Points[0].X, 90.0, 1e-9);
  EXPECT_NEAR(density.Points[20].X, 410.0, 1e-9);
  double frequencies = 0;
  for (const TChartPoint& point : frequency.Points) frequencies += point.Y;
  EXPECT_NEAR(frequencies, 1.0, 1e-12);
  EXPECT_EQ(kernel->PlotVariableName(3), "PCA 1");
}

// Nodes (x, ln(1 + slice density), y) in own units, x the outer loop.
TEST(KernelPDFTest, SliceSurfaceHoldsTheSlicesOnBothGrids) {
  auto kernel = KernelWithRows({{100.0, 0.0}, {200.0, 5.0}, {400.0, 1.0}});
  FixSmoothing(*kernel, {{25.0, 3.0}, {3.0, 1.0}});
  kernel->Centre() = {200, 2};
  kernel->Scale() = {100, 2};
  kernel->Standardise();
  kernel->BuildSmoothing();
  TSurfaceSeries surface;
  kernel->SliceSurface(0, 1, 5, surface);
  ASSERT_EQ(surface.Points.size(), 25u);
  EXPECT_NEAR(surface.Points.front().X, 90.0, 1e-9);
  EXPECT_NEAR(surface.Points.back().X, 410.0, 1e-9);
  EXPECT_NEAR(surface.Points.front().Z, -2.0, 1e-9);
  EXPECT_NEAR(surface.Points.back().Z, 7.0, 1e-9);
  // The third column of nodes is the slice at the middle of the first grid.
  TVector xs(5), ys(5), slice(5);
  kernel->PlotGrid(0, xs);
  kernel->PlotGrid(1, ys);
  kernel->SliceDensity(0, 1, ys, slice, xs[2]);
  for (int l = 0; l < 5; ++l) {
    const TSurfacePoint& node = surface.Points[2 * 5 + l];
    EXPECT_NEAR(node.X, 250.0, 1e-9) << l;
    EXPECT_NEAR(node.Y, std::log(1 + slice[l]), 1e-15) << l;
  }
}

// ---- Matching with a probability model list ------------------------------------------------

TEST(KernelPDFTest, MatchParametersOrdersByTheListAndRaisesForUnknownNames) {
  TModel list;
  list.SetCount(4);
  const char* listNames[] = {"a", "x", "b", "c"};
  for (int i = 0; i < 4; ++i) list.SetParameterName(i, listNames[i]);

  auto kernel = KernelWithRows({{30.0, 10.0, 20.0}, {31.0, 11.0, 21.0}});
  const char* names[] = {"C", "a", "b"};
  for (int i = 0; i < 3; ++i) kernel->SetParameterName(i, names[i]);
  for (int i = 0; i < 3; ++i) kernel->SetLowerBound(i, -i - 1.0);
  FixSmoothing(*kernel, {{3.0, 0.3, 0.2}, {0.3, 1.0, 0.1}, {0.2, 0.1, 2.0}});

  auto stranger = KernelWithRows({{1.0, 2.0}});
  stranger->SetParameterName(0, "a");
  stranger->SetParameterName(1, "y");
  ExpectKernelError([&] { stranger->MatchParameters(list); },
                    std::string(kParameterName) + "\"y\"" + kParameterNotFound);
  EXPECT_TRUE(stranger->ParameterMap().empty());
  EXPECT_EQ(stranger->ParameterName(0), "a");

  kernel->MatchParameters(list);
  EXPECT_EQ(kernel->ParameterMap(), (TIntegerArray{0, 2, 3}));
  const char* ordered[] = {"a", "b", "C"};
  const double firstRow[] = {10, 20, 30};
  const double lower[] = {-2, -3, -1};
  const double variance[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kernel->ParameterName(i), ordered[i]) << i;
    EXPECT_EQ(kernel->Column(i)[0], firstRow[i]) << i;
    EXPECT_EQ(kernel->LowerBound(i), lower[i]) << i;
    EXPECT_EQ(kernel->Covariance().GetValue(i, i), variance[i]) << i;
  }
  EXPECT_EQ(kernel->Covariance().GetValue(0, 2), 0.3);
  EXPECT_EQ(kernel->Covariance().GetValue(2, 1), 0.2);

  // Names already in the list's order give the identity, kept as no map.
  auto inOrder = KernelWithRows({{1.0, 2.0}});
  inOrder->SetParameterName(0, "a");
  inOrder->SetParameterName(1, "x");
  inOrder->MatchParameters(list);
  EXPECT_TRUE(inOrder->ParameterMap().empty());
}

// A probability model over one species' logistic parameters and two gears' catchabilities
// takes all of them, the second gear's relative catchability included, from an interview
// with two CPUE columns.
TEST(KernelPDFLinkTest, MemberLinkedByNameFindsEveryInterviewCatchability) {
  struct Answer {
    const char* name;
    double lastYear, low, high, recovery, cpue;
  };
  const Answer fishers[] = {{"Ana", 12, 20, 30, 5, 10},
                            {"Bo", 10, 18, 26, 4, 9},
                            {"Cai", 14, 22, 34, 6, 11},
                            {"Dee", 11, 19, 25, 5, 8},
                            {"Eli", 13, 21, 29, 7, 12}};
  TStringArray gears = {"Trawl"};
  TStockAssessmentInterview interview;
  interview.SetGearNames(&gears);
  interview.SetGear(0);
  interview.TotalEffort()[0] = 100;
  interview.SetNumberOfCPUEColumns(2);
  interview.TotalEffort()[1] = 50;
  interview.SetNumberOfFishers(5);
  interview.First();
  for (const Answer& a : fishers) {
    interview.SetFisherName(a.name);
    interview.SetLastYearCPUE(a.lastYear);
    interview.SetVirginCPUELow(a.low);
    interview.SetVirginCPUEHigh(a.high);
    interview.SetRecoveryPeriod(a.recovery);
    interview.CPUE()[0] = a.cpue;
    interview.CPUE()[1] = a.name == std::string("Cai") ? Missing : 2 * a.cpue;
    interview.Next();
  }
  interview.Estimate();

  const TStringArray names = {"Bnow", "r", "Binf", "q00", "q10"};
  TKernelPDF member(static_cast<int>(names.size()));
  for (int i = 0; i < member.Count(); ++i) member.SetParameterName(i, names[i]);
  member.LinkByName(interview);
  member.DeleteUnlinked();
  ASSERT_EQ(member.Count(), 5);
  for (int i = 0; i < member.Count(); ++i) {
    EXPECT_EQ(member.Column(i).Source(), &interview.Column(i)) << names[i];
  }
  for (int f = 0; f < 5; ++f) {
    const double q = interview.Column(3)[f];
    if (f == 2) {
      EXPECT_TRUE(IsMissing(member.Column(4)[f]));
    } else {
      EXPECT_NEAR(member.Column(4)[f], 2 * q, 1e-15) << fishers[f].name;
    }
  }
}

}  // namespace
}  // namespace sarvenna
