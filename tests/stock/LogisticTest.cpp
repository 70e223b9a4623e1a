#include "stock/Logistic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sarvenna {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// A logistic stock with `gears` gears, the given catch history and a projection of
// `length` periods.
void Shape(TLogistic& stock, int gears, const TVariateArray& catches, int length) {
  stock.SetNumberOfGears(gears);
  stock.SetNow(static_cast<int>(catches.size()));
  stock.SetProjectionLength(length);
  for (std::size_t t = 0; t < catches.size(); ++t) stock.TotalCatch()[t] = catches[t];
}

TEST(LogisticTest, MaximumSustainableYield) {
  TLogistic stock;
  stock.SetParameters(0, {0.5, 0.5, 1000});
  EXPECT_NEAR(stock.MSY(), 125, 1e-12);
  EXPECT_NEAR(stock.FAtMSY(), -std::log(0.75), 1e-15);
  EXPECT_NEAR(stock.FAtMSY(), 0.28768, 1e-5);
  EXPECT_EQ(stock[0], 500) << "the first parameter is a proportion of Binf";
  EXPECT_EQ(stock.StockScale(), 1000);
}

// A stock that does not grow (r = 0, or within the near-zero test of it, as the draws of an
// assessment whose only stock evidence is a closed depletion model give) has no sustainable
// yield: MSY, the mortality at MSY and every reference point built on them are not defined,
// where they came out as values near 0 whose summaries contradicted one another.
TEST(LogisticTest, AStockThatDoesNotGrowDefinesNoMSY) {
  for (const double r : {0.0, 9.4e-17, -3e-13}) {
    TLogistic stock;
    Shape(stock, 1, {}, 3);
    stock.SetEffort(0, 0, 20);
    stock.Project({0.5, r, 1000, 0.01});
    EXPECT_FALSE(stock.Grows()) << r;
    for (const int kind : {rpMSY, rpCatchToMSY, rpFAtMSY, rpFToFMSY, rpEffortAtMSY})
      EXPECT_TRUE(IsMissing(ReferencePoint(stock, kind, {}))) << "r " << r << ", kind " << kind;
    // What the stock's state alone defines stays.
    EXPECT_EQ(ReferencePoint(stock, rpCurrentStatus, {}), 0.5) << r;
    EXPECT_EQ(ReferencePoint(stock, rpUnexploitedCPUE, {}), 2) << r;
    // No recovery time either, not even 0 for a stock above the level: the times of the
    // few such draws alone had made the distribution.
    stock.SetParameters(0, {0.96, r, 1000});
    EXPECT_EQ(ReferencePoint(stock, rpTimeToUnexploited, {}), Infinity) << r;
  }
  TLogistic growing;
  growing.SetParameters(0, {0.5, 1e-6, 1000});
  EXPECT_TRUE(growing.Grows());
  EXPECT_NEAR(growing.MSY(), 2.5e-4, 1e-16);
}

TEST(LogisticTest, UnfishedGrowthApproachesBinfAndTimeToLevelCountsPeriods) {
  for (double r : {0.3, 0.8, 1.0}) {
    TLogistic stock;
    Shape(stock, 2, {}, 60);  // two gears without effort
    stock.Project({0.1, r, 1000, 0.5, 0.5});
    ASSERT_TRUE(stock.Valid()) << "r " << r;
    int reached = -1;
    for (int t = 1; t <= stock.Horizon(); ++t) {
      EXPECT_GE(stock[t], stock[t - 1]) << "r " << r << " period " << t;
      EXPECT_LE(stock[t], 1000) << "r " << r << " period " << t;
      EXPECT_EQ(stock.GearCatch(t % 2)[std::min(t, stock.Horizon() - 1)], 0);
      if (reached < 0 && stock[t] >= 950) reached = t;
    }
    ASSERT_GT(reached, 0) << "r " << r;
    // The interpolated time lies in the period in which 0.95 Binf is passed.
    const double expected = reached - (stock[reached] / 1000 - 0.95) /
                                          (stock[reached] / 1000 - stock[reached - 1] / 1000);
    stock.Project({0.1, r, 1000, 0.5, 0.5});  // TimeToLevel starts from B[Now]
    EXPECT_NEAR(stock.TimeToLevel(0.95), expected, 1e-9) << "r " << r;
    EXPECT_GT(stock.TimeToLevel(0.95), reached - 1);
  }
}

TEST(LogisticTest, TimeToLevelLimits) {
  TLogistic stock;
  Shape(stock, 0, {}, 2);
  const struct {
    double start, r, level, expected;
  } cases[] = {
      {0.96, 0.5, 0.95, 0},     {0.95, 0.5, 0.95, 0},        {0, 0.5, 0.95, Infinity},
      {0.5, 0, 0.95, Infinity}, {0.5, -0.2, 0.95, Infinity}, {0.5, 0.5, 1.5, Infinity},
  };
  for (const auto& c : cases) {
    stock.SetParameters(0, {c.start, c.r, 1000});
    EXPECT_EQ(stock.TimeToLevel(c.level), c.expected) << "start " << c.start << " r " << c.r;
  }
}

TEST(LogisticTest, HistoryThenBackCalculationReturnsTheStartingProportion) {
  TLogistic stock;
  Shape(stock, 0, {40, 55, 70, 30, 90, 20, 65, 50}, 3);
  for (const TVariateArray& start : {TVariateArray{0.8, 0.4, 1000}, TVariateArray{0.3, 0.9, 1500},
                                     TVariateArray{0.2, 1, 2000}}) {
    stock.ComputeHistory(start);
    ASSERT_TRUE(stock.Valid()) << "start " << start[0];
    TVariateArray params = start;
    TVariateArray state;
    stock.CurrentState(state);
    params[0] = state[0];
    stock.BackCalculate(params);
    ASSERT_TRUE(stock.Valid()) << "start " << start[0];
    EXPECT_NEAR(params[0], start[0], 1e-9) << "start " << start[0];
  }
}

TEST(LogisticTest, CollapsingHistoriesClearValidAndZeroTheirPeriods) {
  TLogistic stock;
  Shape(stock, 0, {100, 500, 10, 10}, 2);
  // B[1] = 500 + 0.5*500*0.5 - 100 = 525 > 500, B[2] = 525 + growth - 500 survives;
  // the third catch equal to the biomass counts as a collapse.
  stock.ComputeHistory({0.5, 0.5, 1000});
  EXPECT_TRUE(stock.Valid());
  const double B2 = stock[2];
  stock.TotalCatch()[2] = B2;
  stock.ComputeHistory({0.5, 0.5, 1000});
  EXPECT_FALSE(stock.Valid());
  EXPECT_EQ(stock[1], 525);
  for (int t = 2; t <= 4; ++t) EXPECT_EQ(stock[t], 0) << "period " << t;

  for (double binf : {0.0, -5.0}) {
    TVariateArray params{0.5, 0.5, binf};
    stock.ComputeHistory(params);
    EXPECT_FALSE(stock.Valid());
    for (int t = 0; t < stock.Count(); ++t) EXPECT_EQ(stock[t], 0);
    stock.BackCalculate(params);
    EXPECT_FALSE(stock.Valid());
  }

  // Backwards: a catch history that no positive stock can have produced.
  stock.TotalCatch()[2] = 10;
  TVariateArray params{0.0001, 0.5, 1000};
  stock.BackCalculate(params);
  EXPECT_FALSE(stock.Valid());
  EXPECT_EQ(stock[0], 0);
}

// The resource states are those of the projection just computed, from the current state on:
// the periods before Now keep a trajectory of other parameters (here a collapsed history's
// zeros) and are left out.
TEST(LogisticTest, RelativeSizesAreTheProjectedPeriods) {
  TLogistic stock;
  Shape(stock, 0, {100, 500, 10, 10}, 3);
  stock.TotalCatch()[2] = 1e6;
  stock.ComputeHistory({0.5, 0.5, 1000});
  ASSERT_FALSE(stock.Valid());
  stock.Project({0.8, 0.5, 1000});
  ASSERT_TRUE(stock.Valid());
  std::vector<double> states;
  stock.AddRelativeSizes([&states](double x) { states.push_back(x); });
  ASSERT_GE(stock.High() - stock.Now(), 3);
  ASSERT_EQ(static_cast<int>(states.size()), stock.High() - stock.Now() + 1);
  double b = 0.8;
  for (double state : states) {
    EXPECT_NEAR(state, b, 1e-12);
    b += 0.5 * b * (1 - b);
  }
}

// Two gears with catchabilities 0.01 and 0.02, efforts 10 and 5: F = 0.2.
class LogisticProjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shape(stock, 2, {}, 4);
    stock.SetFutureEffort(0, 10);
    stock.SetFutureEffort(1, 5);
    stock.SetEffort(0, 0, 10);
    stock.SetEffort(1, 0, 5);
  }
  double GearCatchSum(int t) const { return stock.GearCatch(0)[t] + stock.GearCatch(1)[t]; }

  TLogistic stock;
  const TVariateArray params{0.5, 0.5, 1000, 0.01, 0.02};
};

TEST_F(LogisticProjectionTest, EffortDrivenCatch) {
  stock.Project(params);
  ASSERT_TRUE(stock.Valid());
  const double c = 500 * (1 - std::exp(-0.2));
  EXPECT_NEAR(GearCatchSum(0), c, 1e-9);
  EXPECT_NEAR(stock.GearCatch(0)[0], c / 2, 1e-9) << "gear shares follow q*E";
  EXPECT_NEAR(stock[1], 500 + 0.5 * 500 * 0.5 - c, 1e-9);
  EXPECT_NEAR(stock.RelativeEquilibriumCatch(1), 1, 1e-15);
}

TEST_F(LogisticProjectionTest, QuotaCutsEffortAndGearCatchesAddUpToIt) {
  stock.Project(params);
  const double free = GearCatchSum(1);
  stock.SetQuota(0, 1e9);
  stock.SetFutureQuota(free + 1);  // above the effort-driven catch: no change
  stock.Project(params);
  EXPECT_NEAR(GearCatchSum(1), free, 1e-12);
  EXPECT_EQ(stock.Effort(0)[1], 10);

  stock.SetFutureQuota(30);
  stock.Project(params);
  ASSERT_TRUE(stock.Valid());
  for (int t = 1; t < stock.Horizon(); ++t) {
    EXPECT_NEAR(GearCatchSum(t), 30, 1e-9) << "period " << t;
    const double s = stock.Effort(0)[t] / 10;
    EXPECT_LT(s, 1);
    EXPECT_NEAR(stock.Effort(1)[t], 5 * s, 1e-12) << "both gears are cut by the same factor";
    EXPECT_NEAR(stock[t] * (1 - std::exp(-0.2 * s)), 30, 1e-9);
  }
  EXPECT_NEAR(GearCatchSum(0), 500 * (1 - std::exp(-0.2)), 1e-9) << "period 0 has no quota";
}

TEST_F(LogisticProjectionTest, ZeroQuotaStopsFishing) {
  stock.SetQuota(0, 0);
  stock.Project(params);
  ASSERT_TRUE(stock.Valid());
  EXPECT_EQ(GearCatchSum(0), 0);
  EXPECT_EQ(stock.Effort(0)[0], 0);
  EXPECT_EQ(stock[1], 500 + 0.5 * 500 * 0.5);
}

TEST_F(LogisticProjectionTest, EqualRefugesUseTheSingleArea) {
  stock.Project(params);
  const double open = stock[stock.Horizon()];
  stock.SetCurrentRefuge(0.3);
  stock.SetNewRefuge(0.3);
  stock.Project(params);
  EXPECT_EQ(stock[stock.Horizon()], open);
}

TEST_F(LogisticProjectionTest, RefugeShelterAndRezoning) {
  // Without fishing the two parts grow like the whole stock.
  TVariateArray unfished = params;
  unfished[3] = unfished[4] = 0;
  stock.Project(unfished);
  TVariateArray single(stock.Data(), stock.Data() + stock.Count());
  stock.SetCurrentRefuge(0.2);
  stock.SetNewRefuge(0.5);
  stock.Project(unfished);
  ASSERT_TRUE(stock.Valid());
  for (int t = 0; t < stock.Count(); ++t) EXPECT_NEAR(stock[t], single[t], 1e-9) << "period " << t;

  // With fishing only the open part is fished: 80% now, 50% after re-zoning.
  stock.Project(params);
  ASSERT_TRUE(stock.Valid());
  const double c0 = 0.8 * 500 * (1 - std::exp(-0.2));
  EXPECT_NEAR(GearCatchSum(0), c0, 1e-9);
  const double closed1 = 100 + (1 - 100 / (0.2 * 1000)) * 0.5 * 0.2 * 500;
  const double open1 = 400 + (1 - 400 / (0.8 * 1000)) * 0.5 * 0.8 * 500 - c0;
  EXPECT_NEAR(stock[1], closed1 + open1, 1e-9);
  EXPECT_NEAR(stock[1], 500 + 0.5 * 500 * 0.5 - c0, 1e-9);
  // Re-zoning closes 0.3 / 0.8 of the open part.
  EXPECT_NEAR(GearCatchSum(1), open1 * 0.5 / 0.8 * (1 - std::exp(-0.2)), 1e-9);

  stock.SetNewRefuge(0);  // opening the closed area: the whole stock is fished from then on
  stock.Project(params);
  EXPECT_NEAR(GearCatchSum(1), stock[1] * (1 - std::exp(-0.2)), 1e-9);
  EXPECT_NEAR(GearCatchSum(2), stock[2] * (1 - std::exp(-0.2)), 1e-9);
}

TEST_F(LogisticProjectionTest, ImpossibleParametersClearValidWithoutRaising) {
  const TVariateArray cases[] = {
      {0, 0.5, 1000, 0.01, 0.02},
      {0.5, 0.5, 0, 0.01, 0.02},
      {std::nan(""), 0.5, 1000, 0.01, 0.02},
      {0.5, 0.5},
  };
  for (const auto& p : cases) {
    EXPECT_NO_THROW(stock.Project(p));
    EXPECT_FALSE(stock.Valid());
    EXPECT_EQ(stock[stock.Horizon()], 0);
  }
}

TEST_F(LogisticProjectionTest, OneProjectedPeriod) {
  stock.SetProjectionLength(0);
  stock.Project(params);
  ASSERT_TRUE(stock.Valid());
  EXPECT_EQ(stock.Count(), 2);
  EXPECT_NEAR(stock[1], 500 + 125 - 500 * (1 - std::exp(-0.2)), 1e-9);
}

TEST(LogisticTest, LowerBoundOfBinfIsTheSmallestSurvivingCapacity) {
  TLogistic stock;
  Shape(stock, 1, {}, 1);
  TVariateArray lower;
  stock.GetLowerBounds(lower);
  EXPECT_EQ(lower, (TVariateArray{0, 0, 0, -Infinity}));

  Shape(stock, 1, {120, 300, 80, 250, 400}, 1);
  stock.GetLowerBounds(lower);
  ASSERT_EQ(lower.size(), 4u);
  const double binf = lower[2];
  stock.ComputeHistory({1, 2, binf});
  EXPECT_TRUE(stock.Valid());
  stock.ComputeHistory({1, 2, binf - 1});
  EXPECT_FALSE(stock.Valid());

  TVariateArray upper;
  stock.GetUpperBounds(upper);
  EXPECT_EQ(upper, (TVariateArray{1, 2, 40000, Infinity}));
}

TEST(LogisticTest, StartValuesFromTheRegressionOfCPUE) {
  // History generated by the model itself with gear catch q*E*B, so the regression of
  // the CPUE growth rate on CPUE and effort is exact: r = 0.4, Binf = 1000.
  const double r = 0.4, binf = 1000, q = 0.001;
  const int n = 30;
  TLogistic stock;
  stock.SetNumberOfGears(1);
  stock.SetNow(n);
  stock.SetProjectionLength(1);
  double B = 600;
  for (int t = 0; t < n; ++t) {
    const double E = 100 + 50 * std::sin(t);
    const double C = q * E * B;
    stock.SetEffort(0, t, E);
    stock.GearCatch(0)[t] = C;
    stock.TotalCatch()[t] = C;
    B += r * B * (1 - B / binf) - C;
  }
  TVariateArray params{9, 9, 9, 0.123};
  stock.StartValues(params);
  EXPECT_NEAR(params[1], r, 1e-9);
  EXPECT_NEAR(params[2], binf, 1e-6);
  EXPECT_EQ(params[3], 0.123) << "catchabilities are not touched";
  EXPECT_TRUE(stock.Valid());
}

TEST(LogisticTest, StartValuesFallBackWithFewUsablePeriods) {
  TLogistic stock;
  Shape(stock, 1, {50, 60, 70, 80, 90, 100, 110}, 1);
  for (int t = 0; t < 7; ++t) {
    stock.SetEffort(0, t, t == 3 ? 0 : 10);  // six usable periods
    stock.GearCatch(0)[t] = 50 + 10 * t;
  }
  TVariateArray params(4, 0.0);
  stock.StartValues(params);
  EXPECT_EQ(params[0], 1);
  EXPECT_EQ(params[1], 0.5);
  // The smallest surviving Binf (within 10), plus 10.
  stock.ComputeHistory({1, 0.5, params[2] - 10});
  EXPECT_TRUE(stock.Valid());
  stock.ComputeHistory({1, 0.5, params[2] - 20});
  EXPECT_FALSE(stock.Valid());
}

TEST(LogisticTest, ParametersAreProportionsOfBinf) {
  TLogistic stock;
  Shape(stock, 1, {10, 10}, 2);
  stock.SetName("Species 0");
  stock.ComputeHistory({0.6, 0.5, 800, 0.3});
  TVariateArray own, all;
  stock.GetOwnParameters(own);
  EXPECT_EQ(own, (TVariateArray{0.6, 0.5, 800}));
  stock.SetParameters(0, {0.6, 0.5, 800, 0.3});
  stock.GetParameters(all);
  EXPECT_EQ(all, (TVariateArray{0.6, 0.5, 800, 0.3}));
  EXPECT_EQ(stock.ParameterDescription(0, "="), "Bnow=Species 0 Current Biomass");
  EXPECT_EQ(stock.ParameterDescription(2, "="), "Binf=Species 0 Unexploited Biomass");
  EXPECT_EQ(stock.ParameterDescription(3, "="), "q0=Species 0 Catchability");
  EXPECT_EQ(stock.ParameterName(3), "q00");
  EXPECT_EQ(stock.ParameterName(1), "r");
}

TEST(LogisticTest, ReferencePointsOfAFishedStock) {
  TLogistic stock;
  Shape(stock, 1, {}, 3);
  stock.SetEffort(0, 0, 20);
  stock.Project({0.5, 0.5, 1000, 0.01});  // F = 0.2
  ASSERT_TRUE(stock.Valid());
  const double fmsy = -std::log(0.75);
  EXPECT_NEAR(FToFMSY(stock), 0.2 / fmsy, 1e-12);
  EXPECT_NEAR(EffortAtMSY(stock), 20 * fmsy / 0.2, 1e-9);
  EXPECT_NEAR(CatchToMSY(stock), 500 * (1 - std::exp(-0.2)) / 125, 1e-12);
  EXPECT_EQ(stock.CurrentStatus(), 0.5);
  // Equilibrium catch h*(r - h) at the doubled rate relative to the current one.
  const double h = 1 - std::exp(-0.2), g = 1 - std::exp(-0.4);
  EXPECT_NEAR(stock.RelativeEquilibriumCatch(2), g * (0.5 - g) / (h * (0.5 - h)), 1e-12);

  // Preferences peaking at 0.4 times the current effort favour F = 0.08.
  const auto score = [](const TVariateArray& v) { return -(v[1] - 0.4) * (v[1] - 0.4); };
  EXPECT_NEAR(OptimumF(stock, score), 0.08, 0.001);
  EXPECT_NEAR(OptimumF(stock, score), 0.2 / OptimumFRatio(stock, score), 1e-12);

  DataVectorArray samples;
  for (int k = 0; k < 3; ++k) samples.push_back(std::make_unique<TDataVector>(2));
  (*samples[2])[0] = 900;
  (*samples[2])[1] = 1400;
  EXPECT_EQ(stock.SampleScale(0, samples), 700);
}

// An equilibrium catch is never negative: an exploitation rate at or beyond r collapses the
// stock and yields 0. A stock fished past collapse today has no equilibrium catch to
// compare with, so neither its relative catches nor the optimum the preferences favour
// can be given; a negative relative catch had put that optimum at 2.5 times today's
// fishing mortality.
TEST(LogisticTest, EquilibriumCatchIsNeverNegative) {
  const struct {
    const char* what;
    double effort, m, want;  // catchability 0.01, r = 0.5
  } cases[] = {
      {"fished at F = 0.2, doubled", 20, 2, -1},
      {"fished at F = 0.2, five times (rate 0.63 beyond r)", 20, 5, 0},
      {"fished past collapse (F = 1, rate 0.63)", 100, 0.5, Missing},
  };
  for (const auto& c : cases) {
    TLogistic stock;
    Shape(stock, 1, {}, 3);
    stock.SetEffort(0, 0, c.effort);
    stock.SetParameters(0, {0.5, 0.5, 1000, 0.01});
    const double got = stock.RelativeEquilibriumCatch(c.m);
    if (IsMissing(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << c.what << ": " << got;
    } else if (c.want < 0) {
      const double h = 1 - std::exp(-0.2), g = 1 - std::exp(-0.4);
      EXPECT_NEAR(got, g * (0.5 - g) / (h * (0.5 - h)), 1e-12) << c.what;
    } else {
      EXPECT_EQ(got, c.want) << c.what;
    }
  }

  TLogistic collapsed;
  Shape(collapsed, 1, {}, 3);
  collapsed.SetEffort(0, 0, 100);
  collapsed.SetParameters(0, {0.5, 0.5, 1000, 0.01});
  const auto catchAndLittleEffort = [](const TVariateArray& v) { return v[0] - 0.1 * v[1]; };
  EXPECT_TRUE(std::isnan(OptimumFRatio(collapsed, catchAndLittleEffort)));
  EXPECT_TRUE(std::isnan(OptimumF(collapsed, catchAndLittleEffort)));
}

}  // namespace
}  // namespace sarvenna
