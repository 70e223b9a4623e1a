/*
 * Tests the single-parameter GLM. By default it is a Poisson log model. SetupCatchEffort makes it
 * a Poisson catch-equation model with a constant column and a log-effort offset. SetupSurveyIndex
 * keeps the Poisson log family. Both setups drop rows that have a missing value, and with raw
 * pointers they build views on the source columns, while owned columns are taken over. Fit
 * iterates to Tolerance and throws after 51 updates. MixtureFit refits over alternative trials
 * columns and reports one log likelihood for each alternative.
 */
#include "statistics/P1GLM.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Copies the values into a new owned column with the given name. Empty values give a zero-length
// column.
std::unique_ptr<TDataVector> MakeColumn(const std::string& name, const TVariateArray& values) {
  auto column = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) (*column)[static_cast<int>(i)] = values[i];
  column->SetName(name);
  return column;
}

// Catches from the catch equation C = N·(1 - exp(-q·E)) with q = 0.02; row 2 has no catch.
struct CatchEffortData {
  TVariateArray stock{1000, 900, 820, 700, 650};
  TVariateArray effortValues{10, 20, 15, 30, 25};
  // The column is created empty and filled in the constructor from the stock and effort members
  // declared above it.
  std::unique_ptr<TDataVector> catches = MakeColumn("Gear 0 Catch", {});
  std::unique_ptr<TDataVector> effort = MakeColumn("Gear 0 Effort", effortValues);
  CatchEffortData() {
    catches->SetLength(5);
    for (int i = 0; i < 5; ++i) (*catches)[i] = stock[i] * (1 - std::exp(-0.02 * effortValues[i]));
    (*catches)[2] = Missing;
  }
};

TEST(P1GLMTest, CreateGivesAPoissonLogModel) {
  TP1GLM model;
  EXPECT_EQ(model.Name(), "Single Parameter GLM");
  EXPECT_EQ(model.Family(), gfPoissonLog);
  EXPECT_FALSE(model.FirstPassConverged);
}

TEST(P1GLMTest, SetupCatchEffortBuildsTheModelOnViews) {
  CatchEffortData data;
  TP1GLM model;
  // Passing raw pointers makes the model's columns views whose Source is the given column.
  model.SetupCatchEffort(data.catches.get(), data.effort.get());
  EXPECT_EQ(model.Name(), "Catch Effort Model");
  EXPECT_EQ(model.Family(), gfPoissonCatchEquation);
  ASSERT_EQ(model.Count(), 1);
  EXPECT_EQ(model.ParameterName(0), "Ln(q)");
  EXPECT_EQ(model.GetXColumn(0).Name(), "Catchability");
  EXPECT_TRUE(model.HasConstant());
  // The incomplete row is dropped from every column.
  ASSERT_EQ(model.RowCount(), 4);
  const TDataVector& response = *model.YColumn();
  EXPECT_EQ(response.Source(), data.catches.get());
  EXPECT_EQ(response.Name(), "Gear 0 Catch");
  const TDataVector& offset = *model.OffsetColumn();
  EXPECT_EQ(offset.Source(), data.effort.get());
  EXPECT_EQ(offset.GetTransform(), trLog);
  // Maps each view row to its source row.
  const int kept[] = {0, 1, 3, 4};
  for (int i = 0; i < 4; ++i) {
    // The offset applies a log transform to the view. For example, view row 2 is source row 3,
    // with effort 30 and offset ln 30 ≈ 3.401.
    EXPECT_DOUBLE_EQ(offset[i], std::log(data.effortValues[kept[i]])) << "row " << i;
    EXPECT_DOUBLE_EQ(model.GetXColumn(0)[i], 1.0);
  }
  // The sources keep their values.
  EXPECT_EQ((*data.effort)[3], 30);
  EXPECT_EQ(data.effort->GetTransform(), trNone);
}

TEST(P1GLMTest, SetupCatchEffortTakesOverOwnedColumns) {
  TP1GLM model;
  // Owned columns are moved into the model, so the response has no source. The offset of e is ln e
  // = 1.
  model.SetupCatchEffort(MakeColumn("C", {5, 6}), MakeColumn("E", {1, std::exp(1.0)}));
  EXPECT_EQ(model.YColumn()->Source(), nullptr);
  EXPECT_EQ(model.YColumn()->Name(), "C");
  EXPECT_NEAR((*model.OffsetColumn())[1], 1.0, 1e-15);
}

TEST(P1GLMTest, CatchEffortFitRecoversCatchability) {
  CatchEffortData data;
  TP1GLM model;
  model.SetupCatchEffort(data.catches.get(), data.effort.get());
  // The five-row stock column is cut to the four rows that the model kept.
  model.SetTrialsColumn(MakeColumn("Stock", data.stock));
  ASSERT_EQ(model.TrialsColumn()->Count(), 4);
  // The data are noise-free, so with a tight tolerance ln q reaches ln 0.02 ≈ -3.912 within 1e-6.
  model.Tolerance = 1e-12;
  model.Fit();
  EXPECT_NEAR(model.GetValue(0), std::log(0.02), 1e-6);
  EXPECT_GT(model.Updates(), 0);
}

TEST(P1GLMTest, SetupSurveyIndexGivesTheRatioEstimate) {
  auto index = MakeColumn("Index", {12, 9, Missing, 7});
  TP1GLM model;
  model.SetupSurveyIndex(index.get());
  EXPECT_EQ(model.Name(), "Survey Index Model");
  EXPECT_EQ(model.Family(), gfPoissonLog);
  EXPECT_EQ(model.ParameterName(0), "Ln(q)");
  ASSERT_EQ(model.RowCount(), 3);
  // Index ~ Poisson(q·N): the maximum-likelihood q is sum(index)/sum(N).
  model.SetTrialsColumn(MakeColumn("Stock", {100, 80, 999, 70}));
  model.Fit();
  EXPECT_NEAR(model.GetValue(0), std::log(28.0 / 250.0), 1e-6);
}

// With a tolerance that stops after one update, Params holds the closed-form solution of
// the starting values; one row with x = 1 makes it the starting z = ln(-ln(1 - pi)).
TEST(P1GLMTest, CatchEquationStartsAZeroCatchFromHalfOverTrials) {
  struct Case {
    double trials;
    double pi;
  };
  // With trials 4 the starting proportion is 0.5/4 = 0.125. With trials 1 and 0.5 it is 0.5, so it
  // stays below 1 even where half over trials would reach it. For pi = 0.125 the start is ln(-ln
  // 0.875) ≈ -2.013.
  for (const Case& c : {Case{4, 0.125}, Case{1, 0.5}, Case{0.5, 0.5}}) {
    TP1GLM model;
    model.SetFamily(gfPoissonCatchEquation);
    model.SetRowCount(1);
    model.SetYColumn(MakeColumn("C", {0}));
    model.SetTrialsColumn(MakeColumn("N", {c.trials}));
    model.AddConstant();
    // A tolerance this large is met after the first update, so the parameters stay at their
    // starting solution.
    model.Tolerance = 1e300;
    model.Fit();
    EXPECT_NEAR(model.Params[0], std::log(-std::log(1 - c.pi)), 1e-12) << "t = " << c.trials;
  }
}

TEST(P1GLMTest, FitNotConvergingAtTheFiftyFirstUpdate) {
  TP1GLM model;
  model.SetupSurveyIndex(MakeColumn("Index", {3, 5, 4}));
  // A negative tolerance can never be met, so Fit runs until it throws.
  model.Tolerance = -1;
  try {
    model.Fit();
    ADD_FAILURE() << "expected \"Fit not converging\"";
  } catch (const EModel& error) {
    EXPECT_STREQ(error.what(), kFitNotConverging);
  }
  // The counter stands at 51 when the throw happens.
  EXPECT_EQ(model.Updates(), 51);
}

TEST(P1GLMTest, MixtureOfOneAlternativeIsTheFitWithIt) {
  CatchEffortData data;
  auto stock = MakeColumn("Stock", data.stock);
  auto other = MakeColumn("Other", {400, 300, 200, 100, 50});
  TP1GLM reference, mixture;
  for (TP1GLM* model : {&reference, &mixture}) {
    model->SetupCatchEffort(data.catches.get(), data.effort.get());
    // Both models start with views of the other column as trials. Attach then points one of them
    // at the stock column.
    model->SetTrialsColumn(TDataVector::CreateView(*other));
    model->Tolerance = 1e-10;
  }
  reference.TrialsColumn()->Attach(stock.get());
  // Fit returns the objective, and the mixture's log likelihood for the same trials column is its
  // negative.
  const double value = reference.Fit();
  // A mixture refines coefficients fitted before (one reweighted step per pass).
  mixture.TrialsColumn()->Attach(stock.get());
  mixture.Tolerance = 0.1;
  // This rough fit gives the mixture starting coefficients to refine.
  mixture.Fit();
  mixture.Tolerance = 1e-10;
  TVariateArray logLiks;
  // A weight of -infinity leaves out the first alternative, whose log likelihood stays -infinity.
  // The stock alternative then reproduces the reference fit.
  mixture.MixtureFit({other.get(), stock.get()}, -1, {-kInf, 0.0}, logLiks);
  EXPECT_NEAR(mixture.GetValue(0), reference.GetValue(0), 1e-5);
  EXPECT_NEAR(logLiks[1], -value, 1e-6);
  EXPECT_EQ(logLiks[0], -kInf);
}

TEST(P1GLMTest, MixtureFitNeverRaises) {
  TP1GLM model;
  model.SetupSurveyIndex(MakeColumn("Index", {3, 5, 4}));
  model.SetValue(0, 1.5);
  auto alternative = MakeColumn("N", {10, 10, 10});
  TVariateArray logLiks{1, 2};
  // No trials column to replace.
  EXPECT_NO_THROW(model.MixtureFit({alternative.get(), alternative.get()}, -1, {0, 0}, logLiks));
  EXPECT_EQ(model.GetValue(0), 0);
  EXPECT_EQ(model.FunctionValue, kInf);
  EXPECT_EQ(logLiks, (TVariateArray{-kInf, -kInf}));
}

TEST(P1GLMTest, RecordRoundTrip) {
  CatchEffortData data;
  TP1GLM model;
  model.SetupCatchEffort(MakeColumn("C", {5, 6, 7}), MakeColumn("E", {1, 2, 3}));
  model.SetValue(0, -3.5);
  std::stringstream stream;
  {
    TWriter writer(stream);
    model.WriteTo(writer);
  }
  TReader reader(stream);
  std::unique_ptr<TP1GLM> copy = TP1GLM::CreateFromReader(reader);
  EXPECT_EQ(copy->Name(), "Catch Effort Model");
  EXPECT_EQ(copy->Family(), gfPoissonCatchEquation);
  EXPECT_EQ(copy->GetValue(0), -3.5);
  EXPECT_EQ(copy->ParameterName(0), "Ln(q)");
  // The owned effort column and its log transform survive the write and read: ln 3 ≈ 1.0986.
  EXPECT_NEAR((*copy->OffsetColumn())[2], std::log(3.0), 1e-15);
}

}  // namespace
}  // namespace sarvenna
