/*
 * Exercises the depletion stock models (Leslie, Delury with natural mortality, and the Leslie
 * experiment) through their shared population interface. Each test shapes a population with
 * Prepare, then runs ComputeHistory, BackCalculate, Project or StartValues and reads the
 * trajectory by period index. Projection tests set per-gear effort and quotas at and after Now,
 * checking that a binding quota scales every gear's effort by one factor so the gear catches sum
 * to the quota. The remaining tests pin down bounds, start values, parameter names and a
 * write/read round trip.
 */
#include "stock/Depletion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "numerics/Probab.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// Expected bound for catchability entries, which the models leave unbounded.
constexpr double Infinity = std::numeric_limits<double>::infinity();

// A population with the given catch history (Now = its length), one gear and a projection
// of `projection` periods after Now.
void Prepare(TPopulation& population, const TVariateArray& catches, int gears = 1,
             int projection = 3) {
  population.SetNumberOfGears(gears);
  // Now is the number of catch periods, so the history occupies periods 0 to Now-1 and projection
  // starts at Now.
  population.SetNow(static_cast<int>(catches.size()));
  population.SetProjectionLength(projection);
  for (std::size_t t = 0; t < catches.size(); ++t) {
    population.TotalCatch()[static_cast<int>(t)] = catches[t];
  }
}

// Copies every stored period, 0 through High inclusive, so two models can be compared as whole
// trajectories.
TVariateArray Trajectory(const TPopulation& population) {
  TVariateArray values;
  for (int t = 0; t <= population.High(); ++t) values.push_back(population[t]);
  return values;
}

TEST(LeslieTest, HistoryFallsByTheCatchAndCollapsesWhenTheCatchReachesTheStock) {
  struct Case {
    double n0;
    bool valid;
  };
  // Catches sum to 60: a start of 100 leaves 40 (valid), 60 leaves exactly 0 and 59 leaves -1,
  // both counted as collapse. The stored values still equal n0 minus the catch, even when invalid.
  for (const Case& c : {Case{100, true}, Case{60, false}, Case{59, false}}) {
    TLeslie leslie;
    Prepare(leslie, {10, 20, 30});
    leslie.ComputeHistory({c.n0});
    EXPECT_EQ(leslie[3], c.n0 - 60) << c.n0;
    EXPECT_EQ(leslie[1], c.n0 - 10);
    EXPECT_EQ(leslie.Valid(), c.valid) << c.n0;
  }
}

TEST(LeslieTest, BackCalculationInvertsTheHistory) {
  TLeslie leslie;
  Prepare(leslie, {10, 20, 30});
  TVariateArray params = {40};
  // Works back from the stock at Now: 40 plus the 60 caught gives 100 in params[0], and period 2
  // is 100 - 10 - 20 = 70.
  leslie.BackCalculate(params);
  EXPECT_EQ(params[0], 100);
  EXPECT_TRUE(leslie.Valid());
  EXPECT_EQ(Trajectory(leslie)[2], 70);
}

TEST(DeluryTest, ZeroMortalityGivesTheLeslieTrajectories) {
  TLeslie leslie;
  TDelury delury;
  const TVariateArray catches = {10, 20, 5, 8};
  Prepare(leslie, catches);
  Prepare(delury, catches);
  // Leslie takes {N0, q}; Delury takes {N0, M, q}, so M = 0 must reproduce Leslie exactly.
  leslie.ComputeHistory({100, 0.01});
  delury.ComputeHistory({100, 0, 0.01});
  EXPECT_EQ(Trajectory(leslie), Trajectory(delury));

  for (TPopulation* p : {static_cast<TPopulation*>(&leslie), static_cast<TPopulation*>(&delury)}) {
    // From Now (4) up to the horizon, effort 20 at q = 0.01 gives F = 0.2 per period.
    for (int t = 4; t < p->Horizon(); ++t) p->SetEffort(0, t, 20);
  }
  // The first projection parameter is the stock at Now: period 4 holds 57, so period 5 is 57
  // e^-0.2 and period 4's catch is the rest.
  leslie.Project({57, 0.01});
  delury.Project({57, 0, 0.01});
  EXPECT_EQ(Trajectory(leslie), Trajectory(delury));
  EXPECT_TRUE(delury.Valid());
  EXPECT_NEAR(leslie[5], 57 * std::exp(-0.2), 1e-12);
  EXPECT_NEAR(leslie.GetCatch(0, 4), 57 * (1 - std::exp(-0.2)), 1e-12);
}

TEST(DeluryTest, NaturalMortalityDecaysTheStockAndTakesTheCatchAtMidPeriod) {
  TDelury delury;
  Prepare(delury, {10, 20});
  const double m = 0.2;
  // Delury history: B[t+1] = B[t] e^-M - C[t] e^-M/2. With M = 0.2, period 1 is 100 e^-0.2 - 10
  // e^-0.1, and period 2 follows the same step.
  delury.ComputeHistory({100, m, 0.01});
  const double b1 = 100 * std::exp(-m) - 10 * std::exp(-m / 2);
  EXPECT_NEAR(delury[1], b1, 1e-12);
  EXPECT_NEAR(delury[2], b1 * std::exp(-m) - 20 * std::exp(-m / 2), 1e-12);
  EXPECT_EQ(delury.M(), m);

  TVariateArray params = {delury[2], m, 0.01};
  // Inverting the step from B[2] recovers the starting 100.
  delury.BackCalculate(params);
  EXPECT_NEAR(params[0], 100, 1e-10);

  // Projection: Z = F + M, catch F (B - B') / Z.
  delury.SetEffort(0, 2, 30);
  // Effort 30 at q = 0.01 gives F = 0.3 and Z = 0.5, so the stock of 50 at Now falls to 50 e^-0.5.
  delury.Project({50, m, 0.01});
  const double Z = 0.3 + m;
  EXPECT_NEAR(delury[3], 50 * std::exp(-Z), 1e-12);
  EXPECT_NEAR(delury.GetCatch(0, 2), 0.3 * (50 - delury[3]) / Z, 1e-12);
}

// The effort factor s and the stock after the period were computed outside the program
// (fixtures/stock_models_reference.py): the catch s F / (s F + M) B (1 - e^-(sF+M)) is the
// quota of 20 from a stock of 100, F = 0.4 + 0.3.
TEST(DepletionProjectionTest, BindingQuotaCutsEffortSoTheGearCatchesMakeTheQuota) {
  struct Case {
    int kind;
    double m, factor, after;
  };
  // Combined F = 0.01·40 + 0.005·60 = 0.7. For Leslie (M = 0) a catch of 20 from 100 leaves 80, so
  // the factor is ln(100/80)/0.7. The Delury row uses M = 0.1.
  const Case cases[] = {{0, 0, std::log(100.0 / 80) / 0.7, 80},
                        {1, 0.1, 0.336304004441412, 71.5042853507247}};
  for (const Case& c : cases) {
    std::unique_ptr<TPopulation> p;
    if (c.kind == 0) {
      p = std::make_unique<TLeslie>();
    } else {
      p = std::make_unique<TDelury>();
    }
    Prepare(*p, {10}, 2, 2);
    p->SetEffort(0, 1, 40);
    p->SetEffort(1, 1, 60);
    p->SetQuota(1, 20);
    const TVariateArray params =
        c.kind == 0 ? TVariateArray{100, 0.01, 0.005} : TVariateArray{100, c.m, 0.01, 0.005};
    p->Project(params);
    ASSERT_TRUE(p->Valid()) << c.kind;
    EXPECT_NEAR(p->GetCatch(0, 1) + p->GetCatch(1, 1), 20, 1e-12) << c.kind;
    EXPECT_NEAR((*p)[2], c.after, 1e-9) << c.kind;
    // Both gears are cut by the same factor s.
    EXPECT_NEAR(p->Effort(0)[1], 40 * c.factor, 1e-9) << c.kind;
    EXPECT_NEAR(p->Effort(1)[1], 60 * c.factor, 1e-9) << c.kind;
  }
}

TEST(DepletionProjectionTest, WithoutFishingNothingIsCaught) {
  TLeslie leslie;
  Prepare(leslie, {10}, 1, 2);
  // No effort is set, so F = 0 and the stock holds at 100 through period 3.
  leslie.Project({100, 0.01});
  EXPECT_TRUE(leslie.Valid());
  EXPECT_EQ(leslie.GetCatch(0, 1), 0);
  EXPECT_EQ(leslie[3], 100);
}

// Natural mortality takes more than the quota, yet the quota is still caught: the effort is
// cut to what takes it. Reference values from fixtures/stock_models_reference.py.
TEST(DeluryTest, QuotaIsTakenAlongsideNaturalMortality) {
  struct Case {
    double stock, m, q, effort;
    std::vector<double> quotas, efforts, after;
  };
  const Case cases[] = {
      // A quota of 2 where natural mortality alone takes 39 of 100.
      {100, 0.5, 0.01, 50, {2}, {2.57156771422703}, {59.1132153173503}},
      // A tenth of the first stock each period.
      {1000,
       0.3,
       0.5,
       1,
       {100, 100, 100},
       {0.245229364366, 0.386630798976, 0.67612055624},
       {655.331095217, 400.144286098, 211.40271561}},
  };
  for (const Case& c : cases) {
    const int periods = static_cast<int>(c.quotas.size());
    TDelury delury;
    Prepare(delury, {10}, 1, periods);
    for (int k = 0; k < periods; ++k) {
      delury.SetEffort(0, 1 + k, c.effort);
      delury.SetQuota(1 + k, c.quotas[k]);
    }
    // In every period the catch equals its quota. The effort is the reduced value that takes it,
    // and the stock carries into the next period.
    delury.Project({c.stock, c.m, c.q});
    ASSERT_TRUE(delury.Valid()) << c.stock;
    for (int k = 0; k < periods; ++k) {
      EXPECT_NEAR(delury.GetCatch(0, 1 + k), c.quotas[k], 1e-9 * c.quotas[k]) << k;
      EXPECT_NEAR(delury.Effort(0)[1 + k], c.efforts[k], 1e-9) << k;
      EXPECT_NEAR(delury[2 + k], c.after[k], 1e-6) << k;
    }
  }
}

// A zero quota closes the fishery: the stock only decays.
TEST(DeluryTest, ZeroQuotaStopsFishing) {
  TDelury delury;
  Prepare(delury, {10}, 1, 2);
  delury.SetEffort(0, 1, 50);
  delury.SetQuota(1, 0);
  delury.Project({100, 0.5, 0.01});
  EXPECT_TRUE(delury.Valid());
  // A zero quota drives the effort itself to 0, not just the catch.
  EXPECT_EQ(delury.Effort(0)[1], 0);
  EXPECT_EQ(delury.GetCatch(0, 1), 0);
  EXPECT_NEAR(delury[2], 100 * std::exp(-0.5), 1e-12);
}

TEST(DepletionProjectionTest, ClosingMoreAreaRescalesTheStockAfterNow) {
  TLeslie leslie;
  Prepare(leslie, {10}, 1, 2);
  // The expected 62.5 is 100 × (1 - 0.5) / (1 - 0.2). With no effort it stays unchanged in the
  // next period.
  leslie.SetCurrentRefuge(0.2);
  leslie.SetNewRefuge(0.5);
  leslie.Project({100, 0.01});
  EXPECT_NEAR(leslie[2], 62.5, 1e-12);
  EXPECT_NEAR(leslie[3], 62.5, 1e-12);
}

// Catch per unit effort falls with the catch taken before: U = q (N0 - K).
TEST(LeslieTest, StartValuesFollowTheRegressionAndFallBackToTheTotalCatch) {
  TLeslie bare;
  // With no gears there is no catch per unit effort, so the start is the total catch, 60, plus 1.
  Prepare(bare, {10, 20, 30}, 0);
  TVariateArray params;
  bare.StartValues(params);
  EXPECT_EQ(params, TVariateArray{61});

  // Constant catches: the regression line with cumulative catch including the period
  // gives N0 + C exactly.
  const double q = 0.01, n0 = 1000, c = 50;
  TLeslie leslie;
  Prepare(leslie, {c, c, c, c, c});
  double stock = n0;
  for (int t = 0; t < 5; ++t) {
    leslie.GearCatch(0)[t] = c;
    // Effort is chosen so that catch per unit effort is q times the stock before each catch,
    // making the regression exact.
    leslie.Effort(0)[t] = c / (q * stock);
    stock -= c;
  }
  params.clear();
  leslie.StartValues(params);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_NEAR(params[0], n0 + c, 1e-9);
  // The catchability entry of the start values is left at 0.
  EXPECT_EQ(params[1], 0);
}

TEST(LeslieExperimentTest, ParametersRoundTripThroughTheProportion) {
  TLeslieExperiment experiment;
  Prepare(experiment, {10, 20});
  experiment.SetParameters(0, {500, 0.4, 0.02});
  // Parameters are {Binf, proportion, q}; the sampled stock is 500 × 0.4 = 200.
  EXPECT_EQ(experiment[0], 200);
  TVariateArray out;
  experiment.GetParameters(out);
  EXPECT_EQ(out, (TVariateArray{500, 0.4, 0.02}));
  EXPECT_EQ(experiment.SampleFraction(), 0.4);

  experiment.ComputeHistory({500, 0.4, 0.02});
  // 200 - 10 - 20 = 170. CurrentState reports the whole stock, 170 / 0.4 = 425.
  EXPECT_EQ(experiment[2], 170);
  out.clear();
  experiment.CurrentState(out);
  EXPECT_EQ(out[0], 170 / 0.4);

  const TVariateArray before = Trajectory(experiment);
  TVariateArray params = {1, 2, 3};
  // BackCalculate leaves both the parameters and the trajectory as they were.
  experiment.BackCalculate(params);
  EXPECT_EQ(params, (TVariateArray{1, 2, 3}));
  EXPECT_EQ(Trajectory(experiment), before);

  // A fit's estimates hold the whole stock's current state, 170 / 0.4, in place of Binf:
  // worked back, they give the parameters of the history again.
  params = {170 / 0.4, 0.4, 0.02};
  // 425 × 0.4 = 170, plus the 30 caught, gives 200; divided by 0.4 that is 500.
  experiment.ParametersFromEstimates(params);
  EXPECT_NEAR(params[0], 500, 1e-12);
  EXPECT_EQ(params[1], 0.4);
  EXPECT_EQ(Trajectory(experiment), before);
}

TEST(LeslieExperimentTest, BoundsStartValuesAndNames) {
  TLeslieExperiment experiment;
  Prepare(experiment, {10, 20}, 2);
  TVariateArray lower, upper;
  experiment.GetLowerBounds(lower);
  experiment.GetUpperBounds(upper);
  // The lowest start stock is the total catch, 30, plus 1.
  EXPECT_EQ(lower, (TVariateArray{31, 0.01, -Infinity, -Infinity}));
  EXPECT_EQ(upper, (TVariateArray{2000, 1, Infinity, Infinity}));

  // Seeding fixes the random proportion drawn by StartValues. Its stock entry is then set so the
  // sampled part equals 31, while the catchability entries pass through unchanged.
  GlobalRan().SetSeed(7);
  TVariateArray start = {0, 0.5, 0.25, 0};
  experiment.StartValues(start);
  const double proportion = start[1];
  EXPECT_GE(proportion, 0.01);
  EXPECT_LT(proportion, 1);
  EXPECT_EQ(experiment.SampleFraction(), proportion);
  EXPECT_NEAR(start[0] * proportion, 31, 1e-9);
  EXPECT_EQ(start[2], 0.5);
  EXPECT_EQ(start[3], 0.25);

  experiment.SetName("Species 0");
  EXPECT_EQ(experiment.ParameterName(0), "Binf");
  EXPECT_EQ(experiment.ParameterName(1), "Bnow");
  EXPECT_EQ(experiment.ParameterName(3), "q10");
  EXPECT_EQ(experiment.ParameterDescription(1, "="), "Bnow=Species 0 Current Biomass");
}

TEST(DeluryTest, BoundsAndStartValues) {
  TDelury delury;
  Prepare(delury, {10, 20});
  TVariateArray lower, upper;
  delury.GetLowerBounds(lower);
  delury.GetUpperBounds(upper);
  // The bounds are {N0, M, q}; M's lower bound is 0.
  EXPECT_EQ(lower, (TVariateArray{31, 0, -Infinity})) << "natural mortality is not negative";
  EXPECT_EQ(upper, (TVariateArray{2000, 10, Infinity}));
  EXPECT_EQ(delury.ParameterDescription(1, "="),
            "M=Linear depletion with natural mortality "
            "Natural mortality");

  // Without usable catch per unit effort the start leaves a stock of 1 at Now.
  TVariateArray start;
  // M starts at 0.3, and N0 is chosen so the history ends with a stock of 1 at Now.
  delury.StartValues(start);
  EXPECT_EQ(start[1], 0.3);
  delury.ComputeHistory(start);
  EXPECT_NEAR(delury[2], 1, 1e-9);
}

TEST(DepletionRecordTest, RoundTripKeepsTheKindsData) {
  TDelury delury;
  Prepare(delury, {10, 20});
  delury.ComputeHistory({100, 0.1, 0.02});
  std::stringstream stream;
  {
    // The block ends the writer's lifetime before a reader is built on the same stream.
    TWriter writer(stream);
    delury.WriteTo(writer);
  }
  TReader reader(stream);
  TDelury read(reader);
  EXPECT_EQ(read.Name(), "Linear depletion with natural mortality");
  EXPECT_EQ(read.NumberOfParameters(), 3);
  EXPECT_EQ(read.Now(), 2);
  EXPECT_EQ(Trajectory(read), Trajectory(delury));
  EXPECT_EQ(read.TotalCatch()[1], 20);
}

}  // namespace
}  // namespace sarvenna
