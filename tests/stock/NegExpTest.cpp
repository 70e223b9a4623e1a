/*
 * Exercises TNegExp through its growth curve, projections under constant effort, history and
 * back-calculation, yield per recruit, parameter bounds and recovery times. Shape fixes one gear,
 * the time axis and a constant effort, and each test then sets parameters or projects, so the
 * effort columns exist before any computation reads them. Growth is the shared parameter vector.
 * With q = 0.01, an effort of 20 gives F = 0.2, and later tests choose their efforts this way. The
 * failure cases check that Valid drops and projected entries are zeroed, with no exception raised.
 */
#include "stock/NegExp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sarvenna {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// One gear, `now` history periods, a projection of `length` periods, constant effort.
void Shape(TNegExp& stock, int now, int length, double effort) {
  // The gear count and time axis come first because the loop writes effort for every period below
  // Horizon.
  stock.SetNumberOfGears(1);
  stock.SetNow(now);
  stock.SetProjectionLength(length);
  for (int t = 0; t < stock.Horizon(); ++t) stock.SetEffort(0, t, effort);
}

const TVariateArray Growth{0.2, 0.3, 1, 10, 3, 0.01};  // M, K, a, Winf, Wexp, q

TEST(NegExpTest, WeightAtAge) {
  TNegExp stock;
  stock.SetParameters(0, Growth);
  EXPECT_EQ(stock.WeightAtAge(-1), 0) << "the age of zero weight";
  // Age 2 gives K(t + a) = 0.3 × 3 = 0.9, so the weight is Winf (1 - e^-0.9)^Wexp. Age -1 cancels
  // a = 1, which is why it weighs 0.
  EXPECT_NEAR(stock.WeightAtAge(2), 10 * std::pow(1 - std::exp(-0.9), 3), 1e-12);
  // By age 500 the exponential term has vanished and the weight equals Winf.
  EXPECT_NEAR(stock.WeightAtAge(500), 10, 1e-12);
}

TEST(NegExpTest, WithoutFishingTheStockIsUnexploited) {
  // Both passes leave fishing mortality at zero: the first through zero effort, the second through
  // zero catchability.
  for (double effort : {0.0, 5.0}) {
    TNegExp stock;
    Shape(stock, 2, 6, effort);
    TVariateArray params = Growth;
    if (effort > 0) params[5] = 0;  // a gear with no catchability fishes nothing either
    stock.SetParameters(0, params);
    EXPECT_EQ(stock.CurrentStatus(), 1);
    EXPECT_EQ(stock.TimeToLevel(0.95), 1);
  }
}

TEST(NegExpTest, ConstantFishingKeepsTheEquilibrium) {
  TNegExp stock;
  Shape(stock, 3, 12, 20);  // F = 0.2
  stock.Project(Growth);
  ASSERT_TRUE(stock.Valid());
  const int now = stock.Now();
  EXPECT_GT(stock.GearCatch(0)[now], 0);
  for (int t = now + 1; t <= stock.Horizon(); ++t) {
    // Constant F from Now on must keep the stock at its value at Now, to a relative 1e-9.
    EXPECT_NEAR(stock[t], stock[now], 1e-9 * stock[now]) << "period " << t;
    // Gear catch has one entry fewer than the stock, so the last period has no catch to compare.
    if (t < stock.Horizon()) {
      EXPECT_NEAR(stock.GearCatch(0)[t], stock.GearCatch(0)[now], 1e-9) << "period " << t;
    }
  }
  const double status = stock.CurrentStatus();
  // A fished equilibrium lies strictly between collapse and the unexploited level of 1.
  EXPECT_GT(status, 0);
  EXPECT_LT(status, 1);
}

TEST(NegExpTest, UnfishedPeriodKeepsItsGearCatch) {
  TNegExp stock;
  Shape(stock, 0, 6, 20);
  stock.SetEffort(0, 3, 0);
  // Project must leave a catch in a period with zero effort as it was.
  stock.GearCatch(0)[3] = 42;
  stock.Project(Growth);
  ASSERT_TRUE(stock.Valid());
  EXPECT_EQ(stock.GearCatch(0)[3], 42);
  EXPECT_GT(stock[4], stock[2]) << "the stock recovers in the unfished period";
}

TEST(NegExpTest, ProjectionLengthResizesTheWeights) {
  TNegExp stock;
  Shape(stock, 2, 4, 1);
  // Weight has one entry per stock period. Now 2 plus length 4 plus 2 gives 8, and length 9 gives
  // 13, which matches Count.
  EXPECT_EQ(stock.Weight().size(), 8u);
  stock.SetProjectionLength(9);
  EXPECT_EQ(stock.Weight().size(), 13u);
  EXPECT_EQ(stock.Count(), 13);
}

TEST(NegExpTest, ImpossibleParametersClearValidWithoutRaising) {
  TNegExp stock;
  Shape(stock, 1, 4, 20);
  // In the first case M = -0.2 and F = 20 × 0.01 = 0.2 give Z = 0. The others carry a NaN Winf and
  // a vector too short to hold all six parameters.
  const TVariateArray cases[] = {{-0.2, 0.3, 1, 10, 3, 0.01},  // Z = 0: no plus group
                                 {0.2, 0.3, 1, std::nan(""), 3, 0.01},
                                 {0.2, 0.3}};
  for (const auto& p : cases) {
    EXPECT_NO_THROW(stock.Project(p));
    EXPECT_FALSE(stock.Valid());
    // The same object is reused, so each case on its own must leave the projected periods at zero.
    for (int t = stock.Now() + 1; t <= stock.Horizon(); ++t) EXPECT_EQ(stock[t], 0);
  }
}

TEST(NegExpTest, HistoryFollowsOneCohort) {
  TNegExp stock;
  Shape(stock, 3, 2, 0);
  stock.TotalCatch()[0] = 0.1;
  stock.ComputeHistory(Growth);
  ASSERT_TRUE(stock.Valid());
  EXPECT_EQ(stock[0], 1);
  // The cohort starts at 1 with M = 0.2, and the catch of 0.1 is discounted by half a period of
  // natural mortality, hence e^-0.2 - 0.1 e^-0.1.
  EXPECT_NEAR(stock[1], std::exp(-0.2) - 0.1 * std::exp(-0.1), 1e-12);
  // Two catch-free periods at M = 0.2 scale period 1 by e^-0.4.
  EXPECT_NEAR(stock[3], stock[1] * std::exp(-0.4), 1e-12);

  // Back from one survivor: the history is the forward one scaled to B[Now] = 1.
  TVariateArray params = Growth;
  stock.TotalCatch()[0] = 0;
  // With the catch removed and one survivor at Now, three periods of M = 0.2 put the start at
  // e^0.6.
  stock.BackCalculate(params);
  ASSERT_TRUE(stock.Valid());
  EXPECT_NEAR(stock[0], std::exp(0.6), 1e-12);
  // BackCalculate must not alter the parameters handed to it.
  EXPECT_EQ(params, Growth);

  stock.TotalCatch()[1] = 5;  // more than the cohort holds
  stock.ComputeHistory(Growth);
  EXPECT_FALSE(stock.Valid());
  // Once the catch exceeds the cohort, every later period is zeroed.
  EXPECT_EQ(stock[2], 0);
  EXPECT_EQ(stock[3], 0);
  stock.TotalCatch()[1] = -5;
  // A negative catch also fails the back calculation.
  stock.BackCalculate(params);
  EXPECT_FALSE(stock.Valid());
}

TEST(NegExpTest, MSYIsTheLargestYieldPerRecruit) {
  TNegExp stock;
  Shape(stock, 0, 15, 20);
  stock.Project(Growth);
  const double msy = stock.MSY();
  const double fmsy = stock.FAtMSY();
  double best = 0;
  // A grid over F in steps of 0.005 up to 5. MSY must reach the best grid value within a relative
  // 1e-6.
  for (double F = 0.005; F < 5; F += 0.005) best = std::max(best, stock.YieldPerRecruit(F));
  EXPECT_GE(msy, best - 1e-6 * best);
  // FAtMSY must be the mortality whose yield per recruit is MSY.
  EXPECT_NEAR(stock.YieldPerRecruit(fmsy), msy, 1e-12);
  EXPECT_GT(fmsy, 0);
}

// The largest yield of one recruit depends on the parameters only: not on the fishing
// mortality of the last projection or status, nor on what was called before. Reference
// 0.748362694627024 at F = 0.1543 from fixtures/stock_models_reference.py.
TEST(NegExpTest, MSYIsAPropertyOfTheParametersAlone) {
  const TVariateArray growth{0.2, 0.3, 0, 10, 3, 0.01};  // weight 0 at recruitment
  for (double effort : {10.0, 50.0, 150.0}) {
    TNegExp stock;
    Shape(stock, 0, 15, effort);
    stock.Project(growth);
    EXPECT_NEAR(stock.MSY(), 0.748362694627024, 1e-9) << effort;
    // The CurrentStatus call in between must not change the MSY reported after it.
    stock.CurrentStatus();
    EXPECT_NEAR(stock.MSY(), 0.748362694627024, 1e-9) << effort;
    EXPECT_NEAR(stock.FAtMSY(), 0.1542954735, 1e-5) << effort;
  }
}

TEST(NegExpTest, BoundsStartValuesAndNames) {
  TNegExp stock;
  stock.SetNumberOfGears(1);
  TVariateArray lower, start, upper;
  stock.GetLowerBounds(lower);
  stock.StartValues(start);
  stock.GetUpperBounds(upper);
  // Wexp is held in [2, 4], and q is the only parameter unbounded below.
  EXPECT_EQ(lower, (TVariateArray{0.001, 0.001, 0, 0, 2, -Infinity}));
  EXPECT_EQ(start, (TVariateArray{0.3, 0.3, 3, 10, 3, 0}));
  EXPECT_EQ(upper, (TVariateArray{10, 10, 500, Infinity, 4, Infinity}));
  stock.SetName("Sole");
  EXPECT_EQ(stock.ParameterName(2), "a");
  // The name carries q00 while the description below writes q0; the test pins both forms.
  EXPECT_EQ(stock.ParameterName(5), "q00");
  EXPECT_EQ(stock.ParameterDescription(4, "="), "Wexp=Sole Length-Weight conversion exponent");
  EXPECT_EQ(stock.ParameterDescription(5, "="), "q0=Sole Catchability");

  DataVectorArray samples;
  for (int k = 0; k < 5; ++k) samples.push_back(std::make_unique<TDataVector>(3));
  const double m[] = {0.2, 0.5, 0.3}, winf[] = {8, 12, 9};
  for (int i = 0; i < 3; ++i) {
    (*samples[0])[i] = m[i];
    (*samples[3])[i] = winf[i];
  }
  // Only the M and Winf rows of the five sample vectors are set for this scale.
  EXPECT_NEAR(stock.SampleScale(0, samples), 30, 1e-12);
}

TEST(NegExpTest, TimeToLevelOfAFishedStock) {
  TNegExp stock;
  Shape(stock, 0, 30, 40);  // F = 0.4
  stock.SetParameters(0, Growth);
  const double status = stock.CurrentStatus();
  const double time = stock.TimeToLevel(0.95);
  EXPECT_GT(time, 0);
  EXPECT_TRUE(std::isfinite(time));
  // Half the current status is already reached, so no time is needed. A level of 2 lies above the
  // unfished biomass and is never reached.
  EXPECT_EQ(stock.TimeToLevel(status / 2), 0) << "already above the level";
  EXPECT_EQ(stock.TimeToLevel(2), Infinity) << "above the unfished biomass";
}

// Recovery times of a stock fished at F and then left alone, from a program that follows
// every age on its own (fixtures/stock_models_reference.py); the last two take longer than
// the L ages of the age structure.
TEST(NegExpTest, TimeToLevelFollowsEveryAgeAsItAges) {
  struct Case {
    double F, m;
    int L;
    double level, periods;
  };
  // The last two cases need more periods than their L of 10 ages, so the count must go on past the
  // age structure.
  const Case cases[] = {{0.4, 0.2, 31, 0.95, 16.8089617284},
                        {0.4, 0.2, 31, 0.8, 9.80909224002},
                        {0.5, 0.05, 10, 0.9, 42.3274317398},
                        {0.5, 0.03, 10, 0.95, 88.9143282636}};
  for (const Case& c : cases) {
    TNegExp stock;
    // Horizon = Now + length + 1, so a length of L - 1 gives L projected periods. An effort of F /
    // 0.01 yields F because q = 0.01.
    Shape(stock, 0, c.L - 1, c.F / 0.01);  // Horizon - Now = L
    ASSERT_EQ(stock.Horizon() - stock.Now(), c.L);
    TVariateArray params = Growth;
    // Only M changes between cases.
    params[0] = c.m;
    stock.SetParameters(0, params);
    EXPECT_NEAR(stock.TimeToLevel(c.level), c.periods, 1e-6) << c.level << " " << c.m;
  }
}

}  // namespace
}  // namespace sarvenna
