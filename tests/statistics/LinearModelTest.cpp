/*
 * Tests for the linear model: fitting, likelihoods, column roles, row maps, simulation, data
 * tables, sheet import and records. Most tests start from MakeRegression, which fills a model with
 * the shared table kX1, kX2, kY and kVariance. Fitted parameters are checked against
 * ClosedFormLeastSquares, which solves the same weighted problem without the model's code. A row
 * map restricts every column to chosen base rows, and several tests check that it survives
 * cutting, editing and a record round trip. The simulation tests check that the response goes back
 * to the data afterwards.
 */
#include "statistics/LinearModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "numerics/MemorySheet.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// Runs the action and passes only if it throws EModel with exactly this text. Exceptions of any
// other type are not caught and propagate out of the helper.
template <typename F>
void ExpectModelError(F&& action, const std::string& message) {
  try {
    action();
    // Reached only when the action returned normally.
    ADD_FAILURE() << "expected EModel \"" << message << "\"";
  } catch (const EModel& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// Copies the values into a new owned column sized to them and names it. Some tests pass an empty
// name so they can check the name the model gives the column.
std::unique_ptr<TDataVector> MakeColumn(const std::string& name, const TVariateArray& values) {
  auto column = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) (*column)[static_cast<int>(i)] = values[i];
  column->SetName(name);
  return column;
}

// Copies Count() values from the column's storage, so EXPECT_EQ can compare whole columns.
TVariateArray ValuesOf(const TVector& v) {
  return TVariateArray(v.Data(), v.Data() + v.Count());
}

// A small regression table: y on a constant and two covariates, with unequal variances.
const TVariateArray kX1 = {1, 2, 3, 4, 5, 6};
// x2 zig-zags around x1, so the two covariates and the constant are not collinear and X'WX can be
// solved.
const TVariateArray kX2 = {2, 1, 4, 3, 6, 5};
const TVariateArray kY = {3.1, 3.9, 7.2, 7.8, 11.1, 12.2};
// The weighted fit uses the reciprocal of each variance as the row weight, so row 3 weighs 1/4.
const TVariateArray kVariance = {1, 2, 1, 4, 2, 1};

// A model with a constant and covariates x1, x2 fitted to the table above.
std::unique_ptr<TLinearModel> MakeRegression(bool withVariance) {
  auto model = std::make_unique<TLinearModel>();
  // The row count is set before any column is added.
  model->SetRowCount(static_cast<int>(kY.size()));
  model->SetYColumn(MakeColumn("y", kY));
  model->AddXColumn(MakeColumn("x1", kX1));
  model->AddXColumn(MakeColumn("x2", kX2));
  // Although it is added last, the constant becomes parameter 0, so the parameters run constant,
  // x1, x2, as in ClosedFormLeastSquares.
  model->AddConstant();
  if (withVariance) model->SetVarianceColumn(MakeColumn("v", kVariance));
  return model;
}

// Weighted least squares by the textbook route, independent of the model's code:
// (X'WX) b = X'Wy solved by Gaussian elimination with partial pivoting.
TVariateArray ClosedFormLeastSquares(const TVariateArray& weights) {
  // Augmented system: columns 0 to 2 accumulate X'WX and column 3 accumulates X'Wy.
  double a[3][4] = {};
  for (std::size_t i = 0; i < kY.size(); ++i) {
    // The design row in parameter order: a 1 for the constant, then x1 and x2.
    const double x[3] = {1.0, kX1[i], kX2[i]};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) a[r][c] += weights[i] * x[r] * x[c];
      a[r][3] += weights[i] * x[r] * kY[i];
    }
  }
  // Forward elimination. For each pivot column it picks the row with the largest magnitude, which
  // avoids dividing by a small pivot.
  for (int p = 0; p < 3; ++p) {
    int best = p;
    for (int r = p + 1; r < 3; ++r)
      if (std::abs(a[r][p]) > std::abs(a[best][p])) best = r;
    // Swaps whole rows, right-hand side included, so the system stays the same.
    std::swap(a[p], a[best]);
    for (int r = p + 1; r < 3; ++r) {
      const double f = a[r][p] / a[p][p];
      // Starts at column p because the entries left of it are already zero in both rows.
      for (int c = p; c < 4; ++c) a[r][c] -= f * a[p][c];
    }
  }
  TVariateArray b(3);
  // Back substitution from the last row up. Each b[c] with c > r is already known when row r uses
  // it.
  for (int r = 2; r >= 0; --r) {
    double s = a[r][3];
    for (int c = r + 1; c < 3; ++c) s -= a[r][c] * b[c];
    b[r] = s / a[r][r];
  }
  return b;
}

// A default model is named GLM and has no data rows (DataHigh -1), no fitted values and a residual
// variance of 1. Fitting it without a response throws.
TEST(LinearModelTest, CreateGivesAnEmptyModelNamedGLM) {
  TLinearModel model;
  EXPECT_EQ(model.Name(), "GLM");
  EXPECT_EQ(model.DataHigh(), -1);
  EXPECT_EQ(model.ResidualVariance, 1);
  EXPECT_EQ(model.Fitted().Count(), 0);
  ExpectModelError([&] { model.Fit(); }, "Data vector not found");
}

TEST(LinearModelTest, FitReproducesWeightedLeastSquares) {
  // Runs once with unit weights and once with the variance column.
  for (const bool withVariance : {false, true}) {
    auto model = MakeRegression(withVariance);
    model->Fit();
    TVariateArray weights(kY.size(), 1.0);
    if (withVariance)
      for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = 1 / kVariance[i];
    const TVariateArray want = ClosedFormLeastSquares(weights);
    ASSERT_EQ(model->Count(), 3);
    for (int j = 0; j < 3; ++j) {
      // Relative tolerance: 1e-10 times the larger of 1 and the parameter's magnitude.
      EXPECT_NEAR(model->GetValue(j), want[j], 1e-10 * std::max(1.0, std::abs(want[j])))
          << "parameter " << j << (withVariance ? " weighted" : "");
    }
    for (std::size_t i = 0; i < kY.size(); ++i) {
      const double fitted = want[0] + want[1] * kX1[i] + want[2] * kX2[i];
      EXPECT_NEAR(model->Fitted()[static_cast<int>(i)], fitted, 1e-10) << "row " << i;
    }
    // Predict takes covariate values in parameter order, so {1, 2, 3} means constant 1, x1 2, x2
    // 3.
    EXPECT_NEAR(model->Predict({1, 2, 3}), want[0] + 2 * want[1] + 3 * want[2], 1e-10);
  }
}

// y minus the offset is {2, 4, 6, 8}, exactly 2x. The fit gives intercept 0 and slope 2, and the
// fitted values add the offset back: row 3 gives 10 + 2*4 = 18.
TEST(LinearModelTest, FitSubtractsTheOffset) {
  TLinearModel model;
  model.SetRowCount(4);
  model.SetYColumn(MakeColumn("y", {12, 14, 16, 18}));
  model.SetOffsetColumn(MakeColumn("", {10, 10, 10, 10}));
  model.AddXColumn(MakeColumn("x", {1, 2, 3, 4}));
  model.AddConstant();
  // An offset column given an empty name is expected to read "Y Var".
  EXPECT_EQ(model.OffsetColumn()->Name(), "Y Var");
  model.Fit();
  EXPECT_NEAR(model.GetValue(0), 0, 1e-12);
  EXPECT_NEAR(model.GetValue(1), 2, 1e-12);
  EXPECT_NEAR(model.Fitted()[3], 18, 1e-12);
  EXPECT_LT(model.ResidualVariance, 1e-20);  // an exact fit
}

// With x all ones and no constant, the single parameter is the mean 3. The residuals are -2, -1
// and 3, with squares summing to 14. The variance estimate divides by n = 3, not by n - p.
TEST(LinearModelTest, NegativeLogLikelihoods) {
  TLinearModel model;
  model.SetRowCount(3);
  model.SetYColumn(MakeColumn("y", {1, 2, 6}));
  model.AddXColumn(MakeColumn("x", {1, 1, 1}));
  model.Fit();  // the mean, 3
  const double lnRootTwoPi = std::log(std::sqrt(2 * std::numbers::pi));
  const double sigma2 = (4.0 + 1.0 + 9.0) / 3;
  // Expected value: the sum of r^2/(2 sigma^2) plus n times (ln sigma^2 / 2 + ln sqrt(2 pi)).
  EXPECT_NEAR(model.NormalNegLogLik(), 14 / (2 * sigma2) + 3 * (std::log(sigma2) / 2 + lnRootTwoPi),
              1e-12);
  EXPECT_NEAR(model.ResidualVariance, sigma2, 1e-12);

  // With a variance column, each row uses its own variance instead of the estimate. The rows give
  // 4/2, then 1/4 + ln2/2, then 9/8 + ln4/2, plus 3 ln sqrt(2 pi).
  model.SetVarianceColumn(MakeColumn("", {1, 2, 4}));
  EXPECT_EQ(model.VarianceColumn()->Name(), "Variance");
  EXPECT_NEAR(
      model.NormalNegLogLik(),
      4.0 / 2 + 1.0 / 4 + std::log(2.0) / 2 + 9.0 / 8 + std::log(4.0) / 2 + 3 * lnRootTwoPi,
      1e-12);
  // A zero variance in any row makes the likelihood infinite.
  model.VarianceColumn()->SetValue(1, 0);
  EXPECT_EQ(model.NormalNegLogLik(), std::numeric_limits<double>::infinity());

  // Poisson: fitted 3 everywhere; y = 0 contributes the fitted value alone.
  TLinearModel counts;
  counts.SetRowCount(3);
  counts.SetYColumn(MakeColumn("y", {0, 3, 6}));
  counts.AddXColumn(MakeColumn("x", {1, 1, 1}));
  counts.Fit();
  // Each row adds mu - y ln mu with mu = 3. The y = 0 row adds 3, y = 3 adds 3 - 3 ln 3, and y = 6
  // adds 3 - 6 ln 3.
  EXPECT_NEAR(counts.PoissonNegLogLik(), 3 + (3 - 3 * std::log(3.0)) + (3 - 6 * std::log(3.0)),
              1e-12);
  // A missing response drops that row's term.
  counts.YColumn()->SetValue(1, Missing);
  EXPECT_NEAR(counts.PoissonNegLogLik(), 3 + (3 - 6 * std::log(3.0)), 1e-12);
}

// y = {1, -1} fitted by a single all-ones column gives a mean of 0, where the Poisson log cannot
// be taken.
TEST(LinearModelTest, PoissonLikelihoodOfANonPositiveMeanIsInfinite) {
  TLinearModel model;
  model.SetRowCount(2);
  model.SetYColumn(MakeColumn("y", {1, -1}));
  model.AddXColumn(MakeColumn("x", {1, 1}));
  model.Fit();  // fitted 0
  EXPECT_EQ(model.PoissonNegLogLik(), std::numeric_limits<double>::infinity());
}

// AddConstant inserts the constant at index 0, and names and values move up one place. The value 7
// set at index 1 ends at index 2, and the new constant starts at 0. DataColumnCount and
// FindColumnByName both leave the constant out.
TEST(LinearModelTest, AddAndRemoveConstant) {
  TLinearModel model;
  model.SetRowCount(3);
  model.AddXColumn(MakeColumn("a", {1, 2, 3}));
  model.AddXColumn(MakeColumn("b", {4, 5, 6}));
  model.SetParameterName(0, "pa");
  model.SetValue(1, 7);
  model.AddConstant();
  model.AddConstant();  // nothing the second time
  ASSERT_EQ(model.Count(), 3);
  EXPECT_TRUE(model.HasConstant());
  EXPECT_EQ(model.GetXColumn(0).Name(), "Constant");
  EXPECT_TRUE(model.GetXColumn(0).AnyFlag(ConstantColumnFlag));
  EXPECT_EQ(ValuesOf(model.GetXColumn(0)), (TVariateArray{1, 1, 1}));
  EXPECT_EQ(model.GetXColumn(1).Name(), "a");
  EXPECT_EQ(model.GetXColumn(2).Name(), "b");
  EXPECT_EQ(model.ParameterName(0), "Constant");
  EXPECT_EQ(model.ParameterName(1), "pa");
  EXPECT_EQ(model.Values(), (TVariateArray{0, 0, 7}));
  EXPECT_EQ(model.DataColumnCount(), 2);
  EXPECT_EQ(model.FindColumnByName("Constant"), nullptr);

  // RemoveConstant moves every name and value back down.
  model.RemoveConstant();
  ASSERT_EQ(model.Count(), 2);
  EXPECT_FALSE(model.HasConstant());
  EXPECT_EQ(model.GetXColumn(0).Name(), "a");
  EXPECT_EQ(model.GetXColumn(1).Name(), "b");
  EXPECT_EQ(model.ParameterName(0), "pa");
  EXPECT_EQ(model.Values(), (TVariateArray{0, 7}));
}

// The suffix passed to NameParameters ends each name. A single parameter gets "q1"; three get
// "A1", "B1" and "C1".
TEST(LinearModelTest, NameParameters) {
  struct Case {
    int count;
    TStringArray names;
  };
  for (const Case& c : {Case{1, {"q1"}}, Case{3, {"A1", "B1", "C1"}}}) {
    TLinearModel model;
    model.SetCount(c.count);
    model.NameParameters("1");
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(model.ParameterName(i), c.names[i]);
  }
}

TEST(LinearModelTest, ColumnErrors) {
  auto model = MakeRegression(false);
  // With the constant, x1 and x2, index 3 is one past the end.
  ExpectModelError([&] { model->GetXColumn(3); }, "Covariate index out of range");
  ExpectModelError([&] { model->GetXColumn(-1); }, "Covariate index out of range");
  TDataVector stranger;
  // A column that the model does not hold cannot be removed.
  ExpectModelError([&] { model->RemoveColumn(&stranger); }, "Data vector not found");
  int index = 1;
  // Index 1 is x1. A covariate cannot become a factor or a response, and the message names the
  // requested kind.
  ExpectModelError([&] { model->ChangeColumnKind(index, varFactor); },
                   "Attempted processing of variable of incorrect type X Factor");
  ExpectModelError([&] { model->ChangeColumnKind(index, varResponse); },
                   "Attempted processing of variable of incorrect type Y Variable");
}

// ChangeColumnKind updates the index passed by reference. Moving x1 to the offset takes it out of
// the covariates and sets the index to -3, and x2 moves down to index 1.
TEST(LinearModelTest, ChangeColumnKindMovesAColumnBetweenRoles) {
  auto model = MakeRegression(false);
  TDataVector* x1 = &model->GetXColumn(1);
  int index = 1;
  model->ChangeColumnKind(index, varOffset);
  EXPECT_EQ(index, -3);
  EXPECT_EQ(model->OffsetColumn(), x1);
  EXPECT_EQ(x1->VariableKind(), varOffset);
  EXPECT_EQ(model->Count(), 2);
  EXPECT_EQ(model->GetXColumn(1).Name(), "x2");

  // Moving from the offset to trials sets the index to -1 and empties the offset slot.
  model->ChangeColumnKind(index, varTrials);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(model->TrialsColumn(), x1);
  EXPECT_EQ(model->OffsetColumn(), nullptr);

  // Back as a covariate, the column is appended at the end, index 2.
  model->ChangeColumnKind(index, varCovariate);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(&model->GetXColumn(2), x1);
  EXPECT_EQ(x1->VariableKind(), varCovariate);
  EXPECT_EQ(model->TrialsColumn(), nullptr);

  // RemoveColumn hands back ownership of the same object.
  std::unique_ptr<TDataVector> removed = model->RemoveColumn(x1);
  EXPECT_EQ(removed.get(), x1);
  EXPECT_EQ(model->Count(), 2);
}

// Rows 1 and 3 have a missing offset, so base rows 0, 2 and 4 remain. Every column is cut to them,
// the generated constant included.
TEST(LinearModelTest, DropIncompleteRowsRemovesRowsMissingInAnyColumn) {
  TLinearModel model;
  model.SetRowCount(5);
  model.SetYColumn(MakeColumn("y", {1, 2, 3, 4, 5}));
  model.SetOffsetColumn(MakeColumn("o", {0, Missing, 0, Missing, 0}));
  model.AddXColumn(MakeColumn("x", {10, 20, 30, 40, 50}));
  model.AddConstant();
  model.DropIncompleteRows();
  ASSERT_TRUE(model.RowMap());
  EXPECT_EQ(*model.RowMap(), (TIntegerArray{0, 2, 4}));
  EXPECT_EQ(model.RowCount(), 3);
  EXPECT_EQ(ValuesOf(*model.YColumn()), (TVariateArray{1, 3, 5}));
  EXPECT_EQ(ValuesOf(*model.OffsetColumn()), (TVariateArray{0, 0, 0}));
  EXPECT_EQ(ValuesOf(model.GetXColumn(1)), (TVariateArray{10, 30, 50}));
  EXPECT_EQ(ValuesOf(model.GetXColumn(0)), (TVariateArray{1, 1, 1}));

  // Complete data keep their map; then a missing x removes one more base row.
  model.DropIncompleteRows();
  EXPECT_EQ(*model.RowMap(), (TIntegerArray{0, 2, 4}));
  model.GetXColumn(1).SetValue(1, Missing);
  model.DropIncompleteRows();
  EXPECT_EQ(*model.RowMap(), (TIntegerArray{0, 4}));
  EXPECT_EQ(ValuesOf(*model.YColumn()), (TVariateArray{1, 5}));
}

// Both columns are views of vectors the test owns. The map {1, 3} selects catches 20 and 40 and
// effort 2 and 4, so the one-parameter fit is exactly 10.
TEST(LinearModelTest, RowMapOfViewsSelectsTheirSourceRows) {
  TDataVector catches(4), effort(4);
  for (int i = 0; i < 4; ++i) {
    catches[i] = 10 * (i + 1);
    effort[i] = i + 1;
  }
  TLinearModel model;
  model.SetRowCount(4);
  model.SetYColumn(TDataVector::CreateView(catches));
  model.AddXColumn(TDataVector::CreateView(effort));
  model.SetRowMap(std::make_shared<const TIntegerArray>(TIntegerArray{1, 3}));
  EXPECT_EQ(model.RowCount(), 2);
  EXPECT_EQ(ValuesOf(*model.YColumn()), (TVariateArray{20, 40}));
  model.Fit();
  EXPECT_NEAR(model.GetValue(0), 10, 1e-12);
  model.SetRowMap(nullptr);  // back to every row, not to an empty model
  EXPECT_EQ(model.RowCount(), 4);
  EXPECT_EQ(ValuesOf(*model.YColumn()), (TVariateArray{10, 20, 30, 40}));
}

// Runs for an owned response and for a view of another vector. The fixed seed makes the replicates
// repeatable.
TEST(LinearModelTest, SimulateRestoresTheResponseExactly) {
  for (const bool view : {false, true}) {
    TDataVector source(static_cast<int>(kY.size()));
    for (std::size_t i = 0; i < kY.size(); ++i) source[static_cast<int>(i)] = kY[i];
    auto model = MakeRegression(false);
    if (view) model->SetYColumn(TDataVector::CreateView(source));
    const TVariateArray before = ValuesOf(*model->YColumn());
    model->SetSampleCount(250);
    GlobalRan().SetSeed(7);
    int reports = 0;
    model->Simulate([&reports] { ++reports; });
    // 250 sample rows give 125 progress reports, one every 250/100 = 2 rows.
    EXPECT_EQ(reports, 125);
    EXPECT_EQ(ValuesOf(*model->YColumn()), before) << (view ? "view" : "independent");
    EXPECT_EQ(model->YColumn()->Source(), view ? &source : nullptr);
    EXPECT_EQ(ValuesOf(source), kY);  // the source is never perturbed
    // The replicates differ, and centre on the estimate.
    const TDataVector& slope = model->Column(1);
    double lo, hi;
    slope.MinMax(lo, hi);
    EXPECT_LT(lo, hi);
    EXPECT_NEAR(MeanValid(slope), model->GetValue(1), 0.1);
  }
}

// BeginSimulation must follow Fit before PerturbWith. Each row i gets its fitted value plus the
// residual of row rows[i], so the identity rows give the data back.
TEST(LinearModelTest, PerturbWithTheIdentityRowsGivesTheDataBack) {
  // With unequal variances the residuals are scaled by the same weights both ways.
  for (const bool withVariance : {false, true}) {
    auto model = MakeRegression(withVariance);
    model->Fit();
    model->BeginSimulation();
    model->PerturbWith({0, 1, 2, 3, 4, 5});
    for (std::size_t i = 0; i < kY.size(); ++i) {
      EXPECT_NEAR((*model->YColumn())[static_cast<int>(i)], kY[i], 1e-12) << "row " << i;
    }
    // Every row takes row 2's residual. With variances, that residual is scaled by v_i / v_2, so
    // row 3 uses 4/1 of it.
    model->PerturbWith({2, 2, 2, 2, 2, 2});
    const TVector& fitted = model->Fitted();
    const double r2 = kY[2] - fitted[2];
    for (int i = 0; i < 6; ++i) {
      const double scale = withVariance ? kVariance[i] / kVariance[2] : 1.0;
      EXPECT_NEAR((*model->YColumn())[i], fitted[i] + r2 * scale, 1e-12) << "row " << i;
    }
    // EndSimulation puts the original response back exactly.
    model->EndSimulation();
    EXPECT_EQ(ValuesOf(*model->YColumn()), kY);
    EXPECT_THROW(
        {
          model->BeginSimulation();
          model->PerturbWith({0, 1, 2, 3, 4, 6});
        },
        EVector);
    // EndSimulation is also called after the throw, so the response goes back before the next loop
    // pass.
    model->EndSimulation();
  }
}

// The head hands the same row indices to each appended model. Both models were fitted to the same
// data, so their perturbed responses agree.
TEST(LinearModelTest, PerturbWithPassesTheRowsAlongTheChain) {
  auto head = MakeRegression(false);
  auto second = MakeRegression(false);
  TLinearModel* next = second.get();
  head->Append(std::move(second));
  head->Fit();
  next->Fit();
  head->BeginSimulation();
  next->BeginSimulation();
  const TIntegerArray rows = {5, 5, 5, 5, 5, 5};
  head->PerturbWith(rows);
  for (int i = 0; i < 6; ++i) EXPECT_EQ((*next->YColumn())[i], (*head->YColumn())[i]) << i;
  // Row 0 now carries row 5's residual, which is not zero here.
  EXPECT_NE((*next->YColumn())[0], kY[0]);
  head->EndSimulation();
  next->EndSimulation();
  EXPECT_EQ(ValuesOf(*next->YColumn()), kY);
}

// A third argument of 3 is refused for this model, while 4 is accepted. The nine stale lists are
// replaced, and the constant is not written.
TEST(LinearModelTest, WriteDataTableLayout) {
  auto model = MakeRegression(false);
  std::vector<TStringArray> lists(9, TStringArray{"old"});
  TIntegerArray ids;
  ExpectModelError([&] { model->WriteDataTable(lists, ids, 3, 1); }, "String list format error");
  model->WriteDataTable(lists, ids, 4, 1);
  ASSERT_EQ(lists.size(), 4u);  // row labels, y, x1, x2 (not the constant)
  // One id for each column written.
  EXPECT_EQ(ids, (TIntegerArray{1, 2, 3}));
  EXPECT_EQ(lists[0],
            (TStringArray{"", "Name", "Type", "Transform", "1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(lists[1], (TStringArray{"", "y", "Y Variable", "None", "3.1", "3.9", "7.2", "7.8",
                                    "11.1", "12.2"}));
  EXPECT_EQ(lists[2][2], "X Covariate");

  // Placeholders: no response and no explanatory columns.
  TLinearModel empty;
  empty.WriteDataTable(lists, ids, 5, 0);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(ids, (TIntegerArray{0, 0}));
  EXPECT_EQ(lists[0], (TStringArray{"Name", "Type", "Transform", "", ""}));
  EXPECT_EQ(lists[1], (TStringArray{"Y Variable", "Y Variable", "None", "", ""}));
  EXPECT_EQ(lists[2][0], "X Variable");
}

// x2 is replaced by a log-transformed view of another vector. The model writes a table, and the
// tests read it back into a fresh model and into the model itself.
TEST(LinearModelTest, DataTableRoundTrip) {
  TDataVector source(6);
  for (int i = 0; i < 6; ++i) source[i] = kX2[i];
  auto model = MakeRegression(false);
  TDataVector* x1 = &model->GetXColumn(1);
  model->RemoveColumn(&model->GetXColumn(2));
  model->AddXColumn(TDataVector::CreateView(source));
  model->GetXColumn(2).SetName("x2");
  model->GetXColumn(2).ChangeTransform(trLog);

  std::vector<TStringArray> lists;
  TIntegerArray ids;
  model->WriteDataTable(lists, ids, 4, 1);
  // Drops lists[0], the row labels, leaving one list per column.
  std::vector<TStringArray> table(lists.begin() + 1, lists.end());

  // A fresh model rebuilds the same columns.
  TLinearModel copy;
  // The fresh model already has a constant, which is refilled to the table's 6 rows.
  copy.AddConstant();
  copy.ReadDataTable(table, {});
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_TRUE(copy.HasConstant());
  EXPECT_EQ(copy.RowCount(), 6);
  EXPECT_EQ(ValuesOf(copy.GetXColumn(0)), TVariateArray(6, 1.0));
  EXPECT_EQ(copy.YColumn()->Name(), "y");
  EXPECT_EQ(ValuesOf(*copy.YColumn()), kY);
  EXPECT_EQ(copy.GetXColumn(2).GetTransform(), trLog);
  // Row 2 of x2 is 4, stored through the log transform.
  EXPECT_NEAR(copy.GetXColumn(2)[2], std::log(4.0), 1e-14);

  // The model itself reuses its columns by id: an edited value reaches the view's source.
  // table[c]: the header line, name, kind, transform, then the values.
  table[1][1] = "x1 edited";
  table[0][4 + 0] = "100";
  table[2][4 + 5] = "7";
  // Passing the written ids makes the model reuse its own columns; x1 keeps its address.
  model->ReadDataTable(table, ids);
  EXPECT_EQ(&model->GetXColumn(1), x1);
  EXPECT_EQ(x1->Name(), "x1 edited");
  EXPECT_EQ((*model->YColumn())[0], 100);
  EXPECT_EQ(model->GetXColumn(2).Source(), &source);
  EXPECT_EQ(source[5], 7);
  // The view's source gets the raw 7, while the view shows its log.
  EXPECT_NEAR(model->GetXColumn(2)[5], std::log(7.0), 1e-14);
}

// A Time Index column is not a parameter. Its values 1, 3 and 4 become the row map, which the
// response shares by pointer.
TEST(LinearModelTest, ReadDataTableWithATimeIndex) {
  const std::vector<TStringArray> table = {
      {"Year", "Time Index", "None", "1", "3", "4"},
      {"Catch", "Y Variable", "None", "5", "6", "7"},
      {"Effort", "X Covariate", "None", "1", "2", "3"},
  };
  TLinearModel model;
  model.ReadDataTable(table, {});
  ASSERT_TRUE(model.RowMap());
  EXPECT_EQ(*model.RowMap(), (TIntegerArray{1, 3, 4}));
  EXPECT_EQ(model.Count(), 1);
  EXPECT_EQ(ValuesOf(*model.YColumn()), (TVariateArray{5, 6, 7}));
  EXPECT_EQ(model.YColumn()->RowMap(), model.RowMap());
}

// The response is a view of a 4-row vector, restricted to base rows 1 and 3.
TEST(LinearModelTest, DataTableOfAMappedViewKeepsTheSourcesOtherRows) {
  TDataVector source(4);
  for (int i = 0; i < 4; ++i) source[i] = 10 * (i + 1);
  TLinearModel model;
  model.SetRowCount(4);
  model.SetYColumn(TDataVector::CreateView(source));
  model.AddXColumn(MakeColumn("x", {1, 2, 3, 4}));
  model.SetRowMap(std::make_shared<const TIntegerArray>(TIntegerArray{1, 3}));
  std::vector<TStringArray> lists;
  TIntegerArray ids;
  model.WriteDataTable(lists, ids, 3, 0);
  // Rows outside the map are written blank. An unnamed view is expected to read "Y Var".
  EXPECT_EQ(lists[1], (TStringArray{"Y Var", "Y Variable", "None", "", "20", "", "40"}));
  std::vector<TStringArray> table(lists.begin() + 1, lists.end());
  // Edits base row 3, the last of the four value entries.
  table[0][6] = "44";
  model.ReadDataTable(table, ids);
  // Only the edited row of the source changes; base rows 0 and 2 keep 10 and 30.
  EXPECT_EQ(ValuesOf(source), (TVariateArray{10, 20, 30, 44}));
  ASSERT_TRUE(model.RowMap());
  EXPECT_EQ(*model.RowMap(), (TIntegerArray{1, 3}));
  EXPECT_EQ(ValuesOf(*model.YColumn()), (TVariateArray{20, 44}));
  EXPECT_EQ(ValuesOf(model.GetXColumn(0)), (TVariateArray{2, 4}));
}

TEST(LinearModelTest, ReadDataTableRefusesBadTablesBeforeChangingAnything) {
  struct Case {
    std::vector<TStringArray> table;
    std::string message;
  };
  // Each table is refused: a second response, a Frequency column, and columns of unequal length.
  const std::vector<Case> cases = {
      {{{"a", "Y Variable", "None", "1"}, {"b", "Y Variable", "None", "2"}},
       "Attempted processing of variable of incorrect type Y Variable"},
      {{{"a", "Y Variable", "None", "1"}, {"b", "Frequency", "None", "2"}},
       "Attempted processing of variable of incorrect type Frequency"},
      {{{"a", "Y Variable", "None", "1"}, {"b", "X Covariate", "None", "2", "3"}},
       "Data vectors have different lengths"},
  };
  for (const Case& c : cases) {
    auto model = MakeRegression(false);
    ExpectModelError([&] { model->ReadDataTable(c.table, {}); }, c.message);
    // The model still has its three parameters and its original response.
    EXPECT_EQ(model->Count(), 3);
    EXPECT_EQ(ValuesOf(*model->YColumn()), kY);
  }
}

// Row 1 holds the headers. The data follow with no y in the third data row.
TEST(LinearModelTest, ImportFromSheet) {
  TMemorySheet sheet;
  sheet.SetText(1, 1, "x1");
  sheet.SetText(1, 2, "y");
  const TVariateArray x = {1, 2, 3, 4};
  const TVariateArray y = {2, 4, 0, 8};
  for (int i = 0; i < 4; ++i) {
    sheet.SetNumber(i + 2, 1, x[i]);
    if (i != 2) sheet.SetNumber(i + 2, 2, y[i]);
  }
  sheet.SetText(1, 3, "Constant");
  sheet.SetText(1, 4, "z");

  auto model = MakeRegression(false);
  // The sheet's columns are matched to the model's by header name.
  model->ImportFromSheet(TMemoryRange(sheet, 1, 1, 5, 2));
  // Row 3 has no response: it is dropped from every column.
  EXPECT_EQ(model->RowCount(), 3);
  EXPECT_EQ(ValuesOf(*model->YColumn()), (TVariateArray{2, 4, 8}));
  EXPECT_EQ(ValuesOf(model->GetXColumn(1)), (TVariateArray{1, 2, 4}));
  EXPECT_EQ(ValuesOf(model->GetXColumn(0)), (TVariateArray{1, 1, 1}));
  model->Fit();
  // The remaining rows satisfy y = 2x exactly.
  EXPECT_NEAR(model->GetValue(1), 2, 1e-10);

  // Three refusals: a range reaching the Constant and z headers, the Constant header alone, and a
  // name the model does not hold.
  ExpectModelError([&] { model->ImportFromSheet(TMemoryRange(sheet, 1, 1, 5, 4)); },
                   "Too many variables selected");
  ExpectModelError([&] { model->ImportFromSheet(TMemoryRange(sheet, 1, 3, 5, 1)); },
                   "Data variable \"Constant\" cannot be edited or changed");
  ExpectModelError([&] { model->ImportFromSheet(TMemoryRange(sheet, 1, 4, 5, 1)); },
                   "Data variable \"z\" not found");
}

// The response is a view of an id-1 vector, and the row map keeps base rows 0, 2, 3 and 5.
TEST(LinearModelTest, RecordRoundTrip) {
  TDataVector source(6);
  source.SetName("Catch");
  source.SetColumnId(1);
  for (int i = 0; i < 6; ++i) source[i] = kY[i];
  auto model = MakeRegression(true);
  model->SetYColumn(TDataVector::CreateView(source));
  model->SetTrialsColumn(MakeColumn("", {9, 9, 9, 9, 9, 9}));
  model->SetRowMap(std::make_shared<const TIntegerArray>(TIntegerArray{0, 2, 3, 5}));
  model->Fit();
  model->SetSampleCount(2);
  int counter = 2;
  model->AssignColumnIds(counter);

  std::stringstream stream;
  {
    // The writer is destroyed before the reader opens the same stream.
    TWriter writer(stream);
    model->WriteTo(writer);
  }
  TReader reader(stream);
  std::unique_ptr<TLinearModel> copy = TLinearModel::CreateFromReader(reader);
  EXPECT_EQ(copy->Name(), "GLM");
  EXPECT_TRUE(copy->HasConstant());
  EXPECT_EQ(copy->Values(), model->Values());
  EXPECT_EQ(copy->RowCount(), 4);
  ASSERT_TRUE(copy->RowMap());
  EXPECT_EQ(*copy->RowMap(), (TIntegerArray{0, 2, 3, 5}));
  EXPECT_EQ(copy->TrialsColumn()->Name(), "Trials");
  EXPECT_EQ(copy->OffsetColumn(), nullptr);
  // kVariance at base rows 0, 2, 3 and 5 is 1, 1, 4 and 1. The columns come back already cut to
  // the map.
  EXPECT_EQ(ValuesOf(*copy->VarianceColumn()), (TVariateArray{1, 1, 4, 1}));
  ASSERT_EQ(copy->Count(), 3);
  EXPECT_EQ(ValuesOf(copy->GetXColumn(0)), TVariateArray(4, 1.0));
  EXPECT_EQ(ValuesOf(copy->GetXColumn(2)), (TVariateArray{2, 4, 3, 5}));
  EXPECT_EQ(copy->GetXColumn(2).RowMap(), copy->RowMap());

  // The response was written as a reference to column 1 and is relinked by its owner.
  TDataVector* unresolved = copy->FindUnresolved();
  ASSERT_EQ(unresolved, copy->YColumn());
  // A column id of -1 marks the reference as not yet linked.
  EXPECT_EQ(unresolved->ColumnId(), -1);
  unresolved->Attach(&source);
  // After attaching, the response reads kY through the row map.
  EXPECT_EQ(ValuesOf(*copy->YColumn()), (TVariateArray{3.1, 7.2, 7.8, 12.2}));
  copy->Fit();
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(copy->GetValue(j), model->GetValue(j), 1e-12);
}

// Adds a fourth explanatory column as an unnamed view of another vector.
TEST(LinearModelTest, ColumnProtocolCoversTheDataColumns) {
  TDataVector source(6);
  auto model = MakeRegression(true);
  model->AddXColumn(TDataVector::CreateView(source));
  TStringArray names;
  model->ListColumnNames(names);
  // The constant is not listed. The unnamed view is called "X Var 3".
  EXPECT_EQ(names, (TStringArray{"y", "v", "x1", "x2", "X Var 3"}));
  FormatArray formats;
  EXPECT_EQ(model->AppendFormats(formats, 1), 6);
  EXPECT_EQ(formats.size(), 6u);
  std::vector<TDataVector*> columns;
  model->CollectColumns(columns);
  // Unlike the names, the collected columns include the constant.
  EXPECT_EQ(columns.size(), 6u);  // y, v and four explanatory columns

  int counter = 1;
  model->AssignColumnIds(counter);
  // The counter starts at 1 and advances past 4 parameter sample columns, y and v, and the 4
  // explanatory columns.
  EXPECT_EQ(counter, 1 + 4 + 2 + 4);  // sample, special and explanatory columns
  EXPECT_EQ(model->FindColumnById(6), model->VarianceColumn());

  TDataVector replacement(6);
  replacement.Fill(3);
  // ReplaceSource moves each view of the old vector to the new one.
  model->ReplaceSource(&source, &replacement);
  EXPECT_EQ(model->GetXColumn(3).Source(), &replacement);
  EXPECT_EQ(model->GetXColumn(3)[0], 3);
}

}  // namespace
}  // namespace sarvenna
