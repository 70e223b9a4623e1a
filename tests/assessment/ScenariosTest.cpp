/*
 * Tests TScenario: its defaults and clamped setters, how each control level's overfishing
 * probability is summed from the level density below the limit state, how the limit and target
 * controls are read off splines, packing, record round trips (including an earlier layout and
 * damaged input), copying, clearing and the text reports. Encode and Decode run a TWriter or
 * TReader over an in-memory string. FillLevels and SetHandLevels build level densities whose sums
 * are known in advance, and HandSpline recomputes a natural spline independently. FillResults
 * builds a scenario as an analysis leaves it, and ExpectSameScenario and ExpectSameFamily compare
 * two scenarios field by field and point by point.
 */
#include "assessment/Scenarios.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "assessment/OrvelCommon.h"
#include "numerics/NumberFormat.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// Upper limit expected on every reference kernel except kind 0, both after construction and after
// a reset.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs the callback against a writer over a string stream and returns the bytes it wrote.
std::string Encode(const std::function<void(TWriter&)>& write) {
  std::ostringstream out;
  {
    // The inner block ends the writer's life before out.str() is read, so anything the writer
    // emits when it is destroyed is part of the result.
    TWriter writer(out);
    write(writer);
  }
  return out.str();
}

// Counterpart of Encode: the reader works over the bytes only while the callback runs, and any
// EValueStream it throws reaches the caller, which the corrupt-record test relies on.
void Decode(const std::string& bytes, const std::function<void(TReader&)>& read) {
  std::istringstream in(bytes);
  TReader reader(in);
  read(reader);
}

// Level series of hand-made densities: every level has points at xs, level s has the
// values ys scaled by s + 1.
void FillLevels(TScenario& scenario, const std::vector<double>& xs, const std::vector<double>& ys) {
  // LevelSeries gives a view whose elements are the scenario's own series, so clearing and adding
  // points here changes the scenario; there is one series per level, Increments() + 1 of them.
  auto levels = scenario.LevelSeries();
  for (std::size_t s = 0; s < levels.size(); ++s) {
    // Cleared first, so each call replaces points rather than appending them; with two increments,
    // level 2 ends up holding ys times 3.
    levels[s].Clear();
    for (std::size_t i = 0; i < xs.size(); ++i)
      levels[s].AddPoint(xs[i], ys[i] * static_cast<double>(s + 1), kSeriesOwnColour);
  }
}

// Natural cubic spline through (0, 0), (10, 4), (20, 16), (30, 36), written out by hand:
// with equal spacing h = 10 and zero end curvatures, the interior second derivatives solve
// 4 M1 + M2 = M1 + 4 M2 = 6 (y0 - 2 y1 + y2) / h^2 = 0.48, so M1 = M2 = 0.096.
double HandSpline(double x) {
  const double xs[] = {0, 10, 20, 30};
  const double ys[] = {0, 4, 16, 36};
  const double ms[] = {0, 0.096, 0.096, 0};
  // Interval index: x below 10 uses [0, 10], x below 20 uses [10, 20], and anything from 20 up,
  // including the end point 30, uses [20, 30].
  const int k = x < 10 ? 0 : (x < 20 ? 1 : 2);
  const double h = 10;
  // a is the left node's weight, falling from 1 to 0 across the interval; at x = 15, k = 1 and a =
  // b = 0.5.
  const double a = (xs[k + 1] - x) / h;
  const double b = 1 - a;
  // Linear part plus a curvature correction; at x = 15 this is 0.5·4 + 0.5·16 = 10, then (0.125 −
  // 0.5)·0.096·2·100/6 = −1.2, giving the 8.8 that the limit test quotes.
  return a * ys[k] + b * ys[k + 1] +
         ((a * a * a - a) * ms[k] + (b * b * b - b) * ms[k + 1]) * h * h / 6;
}

// Builds four levels at controls 0, 10, 20 and 30 whose overfishing probabilities equal the given
// values; the vector must have at least four entries.
void SetHandLevels(TScenario& scenario, const std::vector<double>& probabilities) {
  // Three increments give four levels, with indices 0 to 3.
  scenario.SetIncrements(3);
  for (int s = 0; s <= 3; ++s) scenario.SetControlLevel(s, 10.0 * s);
  // The probabilities come from level densities: one point per level holding the value.
  auto levels = scenario.LevelSeries();
  for (std::size_t s = 0; s < levels.size(); ++s) {
    levels[s].Clear();
    levels[s].AddPoint(0, probabilities[s], kSeriesOwnColour);
    // The zero second point spans the density over [0, 1] without changing the sum, so each
    // level's sum is just the first point's value.
    levels[s].AddPoint(1, 0, kSeriesOwnColour);
  }
  // State 100 puts both points below the limit: by the rule in the density test,
  // round(1·100/100/1) + 1 = 2, so level s gets probabilities[s] + 0. It is set after the points
  // exist because, with no points, the setter only stores the state.
  scenario.SetLimitState(100);
}

// A new scenario has 100 simulations, no increments (and so no level series), effort control, one
// gear, one species and one preference series.
TEST(ScenariosTest, NewScenarioHasItsDefaults) {
  TScenario scenario;
  EXPECT_EQ(scenario.Name, "");
  EXPECT_EQ(scenario.Simulations(), 100);
  EXPECT_EQ(scenario.Increments(), 0);
  EXPECT_EQ(scenario.ControlType(), ctEffort);
  EXPECT_EQ(scenario.DefaultDiscountRate, 0.05);
  EXPECT_EQ(scenario.PriceCostRatio, 1.0);
  EXPECT_FALSE(scenario.Packed());
  EXPECT_FALSE(scenario.HasResults());
  EXPECT_EQ(scenario.PreferenceSeries().size(), 1u);
  EXPECT_TRUE(scenario.LevelSeries().empty());
  EXPECT_TRUE(scenario.ProjectionSeries().empty());
  EXPECT_EQ(scenario.NumberOfGears(), 1);
  EXPECT_EQ(scenario.NumberOfSpecies(), 1);
  EXPECT_EQ(scenario.RefugeCurrent, TVariateArray{0.0});
  // Kind 0 is bounded to [0, 1]; every other kind starts as [0, infinity).
  EXPECT_EQ(scenario.ReferenceKernel(0).LowerLimit(), 0);
  EXPECT_EQ(scenario.ReferenceKernel(0).UpperLimit(), 1);
  for (int k = 1; k < kReferenceKinds; ++k) {
    EXPECT_EQ(scenario.ReferenceKernel(k).LowerLimit(), 0) << "kind " << k;
    EXPECT_EQ(scenario.ReferenceKernel(k).UpperLimit(), kInf) << "kind " << k;
  }
}

TEST(ScenariosTest, AssessmentDefaultsApplyWithoutResults) {
  // The assessment sets 15 increments, target 0.75, limit 0.5, limit state 50 and limit
  // probability 10 on its first scenario; without an analysis the limit stays as given.
  TScenario scenario;
  // Fifteen increments give 16 level series and 16 control levels, and a level's default title is
  // its index.
  scenario.SetIncrements(15);
  scenario.TargetControl = 0.75;
  scenario.LimitControl = 0.5;
  scenario.SetLimitState(50);
  scenario.SetLimitProbability(10);
  EXPECT_EQ(scenario.LimitState(), 50);
  EXPECT_EQ(scenario.LimitProbability(), 10);
  EXPECT_EQ(scenario.LimitControl, 0.5);
  // With no level points nothing is summed, so no level counts as below the limit and all 16
  // probabilities stay zero.
  EXPECT_EQ(scenario.LevelsBelowLimit(), 0);
  ASSERT_EQ(scenario.LevelSeries().size(), 16u);
  EXPECT_EQ(scenario.LevelSeries()[15].Title, "15");
  EXPECT_EQ(scenario.ControlLevels().size(), 16u);
  EXPECT_EQ(scenario.OverfishingProbability(), TVariateArray(16, 0.0));
}

// Each case builds a fresh scenario, applies one setter and reads one getter back.
TEST(ScenariosTest, SettersClampTheirValues) {
  struct Case {
    const char* what;
    std::function<void(TScenario&)> set;
    std::function<int(const TScenario&)> get;
    int expected;
  };
  const auto state = [](int p) { return [p](TScenario& s) { s.SetLimitState(p); }; };
  const auto probability = [](int p) { return [p](TScenario& s) { s.SetLimitProbability(p); }; };
  const auto getState = [](const TScenario& s) { return s.LimitState(); };
  const auto getProbability = [](const TScenario& s) { return s.LimitProbability(); };
  // Limit state and limit probability clamp to 0..100, and a negative simulation count becomes 0.
  const std::vector<Case> cases = {
      {"state 0", state(0), getState, 0},
      {"state 120", state(120), getState, 100},
      {"state 100", state(100), getState, 100},
      {"state -3", state(-3), getState, 0},
      {"state 37", state(37), getState, 37},
      {"probability -5", probability(-5), getProbability, 0},
      {"probability 150", probability(150), getProbability, 100},
      {"probability 25", probability(25), getProbability, 25},
      {"simulations -4", [](TScenario& s) { s.SetSimulations(-4); },
       [](const TScenario& s) { return s.Simulations(); }, 0},
  };
  for (const Case& c : cases) {
    TScenario scenario;
    // Starting every case at state 60 means a setter that ignored out-of-range input would read
    // back 60, not the expected 0 or 100.
    scenario.SetLimitState(60);
    c.set(scenario);
    EXPECT_EQ(c.get(scenario), c.expected) << c.what;
  }
}

TEST(ScenariosTest, LimitStateSumsTheDensityBelowIt) {
  struct Case {
    std::vector<double> xs;
    int limitState;
    int expectedBelow;
  };
  // k = round((n - 1) * state / 100 / (b - a)) + 1, half to even, at most n.
  const std::vector<Case> cases = {
      {{0, 0.25, 0.5, 0.75, 1}, 50, 3},    {{0, 0.25, 0.5, 0.75, 1}, 30, 2},
      {{0, 0.2, 0.4, 0.6, 0.8, 1}, 50, 3},  // 2.5 rounds to 2
      {{0, 0.2, 0.4, 0.6, 0.8, 1}, 70, 5},  // 3.5 rounds to 4
      {{0, 0.25, 0.5, 0.75}, 100, 4},       // 5 points would be past the end
      {{0, 0.25, 0.5, 0.75, 1}, 0, 1},
  };
  // Worked cases: five points over [0, 1] at state 50 give round(4·0.5/1) + 1 = 3; four points
  // over [0, 0.75] at state 100 give round(3·1/0.75) + 1 = 5, which is capped at 4.
  for (const Case& c : cases) {
    TScenario scenario;
    // Two increments give three levels, and FillLevels scales level s by s + 1.
    scenario.SetIncrements(2);
    std::vector<double> ys;
    // The ys are 1, 2, 3, and so on, so each count of points below the limit has its own sum.
    for (std::size_t i = 0; i < c.xs.size(); ++i) ys.push_back(1.0 + static_cast<double>(i));
    FillLevels(scenario, c.xs, ys);
    scenario.SetLimitState(c.limitState);
    EXPECT_EQ(scenario.LevelsBelowLimit(), c.expectedBelow) << "state " << c.limitState;
    double below = 0;
    // Expected base sum, for example 1 + 2 + 3 = 6 for three points, which level 2 should report
    // as 18.
    for (int i = 0; i < c.expectedBelow; ++i) below += ys[static_cast<std::size_t>(i)];
    for (int s = 0; s <= 2; ++s) {
      EXPECT_DOUBLE_EQ(scenario.OverfishingProbability()[static_cast<std::size_t>(s)],
                       below * (s + 1))
          << "state " << c.limitState << " level " << s;
      const auto& points = scenario.LevelSeries()[static_cast<std::size_t>(s)].Points;
      // Points counted below the limit take the outside colour; the rest take the inside colour.
      for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i].Colour,
                  static_cast<int>(i) < c.expectedBelow ? kOutsideColour : kInsideColour)
            << "state " << c.limitState << " point " << i;
    }
  }
}

TEST(ScenariosTest, LimitStateWithoutLevelPointsOnlyStoresIt) {
  TScenario scenario;
  scenario.SetIncrements(3);
  // Without points the state is kept, but no levels are counted and all four probabilities stay
  // zero.
  scenario.SetLimitState(40);
  EXPECT_EQ(scenario.LimitState(), 40);
  EXPECT_EQ(scenario.LevelsBelowLimit(), 0);
  EXPECT_EQ(scenario.OverfishingProbability(), TVariateArray(4, 0.0));
}

TEST(ScenariosTest, LimitControlFollowsTheSplineThroughTheProbabilities) {
  TScenario scenario;
  // Probabilities 0, 4, 16 and 36 at controls 0 to 30 are exactly the points HandSpline passes
  // through.
  SetHandLevels(scenario, {0, 4, 16, 36});
  ASSERT_EQ(scenario.OverfishingProbability(), (TVariateArray{0, 4, 16, 36}));

  // Setting the limit probability recomputes LimitControl as the control where the spline through
  // the level probabilities reaches 10.
  scenario.SetLimitProbability(10);
  // Linear interpolation would give 15; the spline is below 10 there (8.8).
  EXPECT_GT(scenario.LimitControl, 15.5);
  // The limit found lies near 16 (HandSpline gives about 10.05 at 16), and the spline there must
  // equal 10 within 2e-3.
  EXPECT_NEAR(HandSpline(scenario.LimitControl), 10, 2e-3) << "limit " << scenario.LimitControl;
  // The index returned here is 2, the level at control 20, for a limit near 16.
  EXPECT_EQ(scenario.ComputeLimitControl(), 2);

  struct Case {
    int probability;
    double limit;
    int index;
  };
  // Probability 0 is reached at the first level, 100 at none: the whole range is acceptable.
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {100, 30, 3}}) {
    scenario.SetLimitProbability(c.probability);
    EXPECT_EQ(scenario.LimitControl, c.limit) << "probability " << c.probability;
    EXPECT_EQ(scenario.ComputeLimitControl(), c.index) << "probability " << c.probability;
  }
}

// The limit is read where the probability first reaches the limit probability: rising with
// the effort or the quota, falling with the closed area. A curve that never reaches it makes
// every tested control acceptable and the limit the end of the range; one that reaches it
// at the least intensive control makes none acceptable. Noise and wiggles elsewhere do not
// move the limit.
TEST(ScenariosTest, LimitIsWhereTheProbabilityFirstReachesTheLimitProbability) {
  struct Case {
    std::string what;
    int type;
    std::vector<double> probability;
    TLimitReading reading;
    double lower, upper;  // the limit control lies in [lower, upper]
  };
  // For effort and quota the probability rises with the control, so "first" counts up from 0. For
  // closed area it counts down from 30, so a limit never reached gives 0 and one reached at once
  // gives 30. In the second case, {0, 14, 9, 30} crosses 10 between 0 and 10, and the later dip to
  // 9 is ignored.
  const std::vector<Case> cases{
      {"rising", ctEffort, {0, 4, 16, 36}, TLimitReading::Crossing, 15.5, 20},
      {"back below after the crossing", ctEffort, {0, 14, 9, 30}, TLimitReading::Crossing, 0, 10},
      {"never reached", ctEffort, {1, 3, 2, 4}, TLimitReading::WholeRangeAcceptable, 30, 30},
      {"reached at the least effort",
       ctCatchQuota,
       {12, 30, 20, 50},
       TLimitReading::NoControlAcceptable,
       0,
       0},
      {"closed area, falling", ctClosedArea, {36, 16, 4, 0}, TLimitReading::Crossing, 10, 20},
      {"closed area never reaching it",
       ctClosedArea,
       {1, 3, 2, 0},
       TLimitReading::WholeRangeAcceptable,
       0,
       0},
      {"closed area reaching it at the largest closure",
       ctClosedArea,
       {50, 40, 30, 20},
       TLimitReading::NoControlAcceptable,
       30,
       30},
  };
  for (const Case& c : cases) {
    TScenario scenario;
    scenario.SetControlType(c.type);
    SetHandLevels(scenario, c.probability);
    // Setting the probability after the type and the levels triggers the limit reading checked
    // below.
    scenario.SetLimitProbability(10);
    EXPECT_EQ(scenario.LimitReading(), c.reading) << c.what;
    EXPECT_GE(scenario.LimitControl, c.lower) << c.what;
    EXPECT_LE(scenario.LimitControl, c.upper) << c.what;

    // The curve is a probability and changes colour at the limit control.
    TChartSeries curve;
    scenario.FillProbabilityCurve(curve);
    for (const TChartPoint& point : curve.Points) {
      EXPECT_GE(point.Y, 0) << c.what << " at " << point.X;
      EXPECT_LE(point.Y, 100) << c.what << " at " << point.X;
      // For closed area the unacceptable side is at or below the limit; for the other types it is
      // at or above it.
      bool beyond = c.type == ctClosedArea ? point.X <= scenario.LimitControl
                                           : point.X >= scenario.LimitControl;
      // The two readings without a crossing override the side rule: every point is inside, or
      // every point is outside.
      if (c.reading == TLimitReading::WholeRangeAcceptable) beyond = false;
      if (c.reading == TLimitReading::NoControlAcceptable) beyond = true;
      EXPECT_EQ(point.Colour, beyond ? kOutsideColour : kInsideColour)
          << c.what << " at " << point.X;
    }
  }
}

TEST(ScenariosTest, TargetControlIsTheMaximumOfTheMeanPreferenceSpline) {
  TScenario scenario;
  scenario.SetIncrements(3);
  for (int s = 0; s <= 3; ++s) scenario.SetControlLevel(s, 10.0 * s);
  // Two preference series: index 0 is the mean and index 1 is one fisher.
  scenario.ResizePreferenceSeries(2);
  // Symmetric about 15, so the spline's maximum is at 15; fisher 1 peaks elsewhere.
  const double mean[] = {0, 10, 10, 0};
  // Each call adds one point per series at the given control: the mean value, and fisher 1's value
  // 5·s.
  for (int s = 0; s <= 3; ++s) scenario.AddPreferencePoints({mean[s], 5.0 * s}, 10.0 * s);
  // The call returns index 1, the level at 10, while TargetControl holds the spline maximum itself
  // at 15, not a level value.
  EXPECT_EQ(scenario.ComputeTargetControl(), 1);
  EXPECT_NEAR(scenario.TargetControl, 15, 1e-3);
}

TEST(ScenariosTest, ProbabilityCurveIsColouredFromTheLimitOn) {
  TScenario scenario;
  SetHandLevels(scenario, {0, 4, 16, 36});
  scenario.SetLimitProbability(10);
  TChartSeries curve;
  // A stray point is added first; the size check below shows that filling replaces the series'
  // points rather than appending to them.
  curve.AddPoint(-1, -1, 0);
  scenario.FillProbabilityCurve(curve);
  // 101 points span the control range 0 to 30 in 100 steps of 0.3.
  ASSERT_EQ(curve.Points.size(), 101u);
  for (std::size_t i = 0; i < curve.Points.size(); ++i) {
    const TChartPoint& point = curve.Points[i];
    EXPECT_NEAR(point.X, 0.3 * static_cast<double>(i), 1e-9);
    EXPECT_NEAR(point.Y, HandSpline(point.X), 1e-9) << "point " << i;
    // Below the limit the curve takes the inside colour, and from the limit on it takes the
    // outside colour.
    EXPECT_EQ(point.Colour, point.X < scenario.LimitControl ? kInsideColour : kOutsideColour)
        << "point " << i << " at " << point.X;
  }
  // Raising the probability to 20 and recolouring changes only colours: points whose spline value
  // exceeds 20 become outside.
  scenario.SetLimitProbability(20);
  scenario.RecolourProbabilityCurve(curve);
  for (const TChartPoint& point : curve.Points)
    EXPECT_EQ(point.Colour, HandSpline(point.X) > 20 ? kOutsideColour : kInsideColour)
        << "at " << point.X;
}

// A scenario as an analysis leaves it: levels, densities, preference series, projections,
// kernels, limit and target, tables.
void FillResults(TScenario& scenario) {
  scenario.Name = "Half effort";
  // Two gears, so the effort arrays have two entries; the quota and refuge arrays keep one entry
  // for the single species.
  scenario.SetNumberOfGears(2);
  scenario.EffortMinimum = {0, 5};
  scenario.EffortCurrent = {10, 20};
  scenario.EffortMaximum = {30, 35};
  scenario.EffortNew = {12, 22};
  scenario.QuotaNew = {7};
  scenario.RefugeNew = {0.25};
  scenario.ModelSelection = {true, false, true};
  scenario.UseFisherPreferences = true;
  scenario.UseImportance = true;
  scenario.DefaultDiscountRate = 0.08;
  scenario.PriceCostRatio = 1.7;
  scenario.SetSimulations(300);
  scenario.SetProjectionTime(40);
  // Three increments give four levels, at controls 5, 15, 25 and 35.
  scenario.SetIncrements(3);
  scenario.ResizePreferenceSeries(3);
  // One kernel is reused for all four levels and smoothed on each pass before its density is
  // stored.
  TWeightedNormalKernel state;
  state.SetLimits(0, 1);
  for (int s = 0; s <= 3; ++s) {
    const double x = 5.0 + 10.0 * s;
    state.SetRange(-0.14, 1.14);
    // Forty observations run from 0.45 to about 0.94 and shift down by 0.1 per level, so higher
    // controls put more mass at low states and get a larger overfishing probability, as the
    // fixture test checks.
    for (int d = 0; d < 40; ++d) state.AddObservation(0.45 + 0.5 * d / 40.0 - 0.1 * s);
    state.Normalise();
    state.SetBandwidth(0.05);
    state.Smooth();
    // The density is stored at control x with a scale of 100 times the kernel's step, so the
    // summed points come out in percent, matching the 0–100 limit probability.
    scenario.StoreLevelDensity(s, state, x, 100 * state.EffectiveStep());
    scenario.SetControlLevel(s, x);
    // Mean scores 1, 3, 3, 1 at controls 5, 15, 25 and 35 are symmetric about 20, where the target
    // spline peaks; two fisher series follow.
    scenario.AddPreferencePoints({1.0 + s * (3 - s), 0.5 * s, 2.0 - 0.25 * s}, x);
  }
  // One projection per period, each a 20-value density whose heights grow with the period.
  for (int period = 1; period <= kProjectionPeriods; ++period) {
    TVector density(20);
    for (int i = 0; i < density.Count(); ++i) density[i] = (i + 1) * period;
    scenario.StoreProjection(period, density, 0.15, -0.5);
  }
  // Limit state and probability are set after the densities exist so the probabilities get summed;
  // the limit and target indices then title the level series, as in "5 Limit" and "15 Target".
  scenario.SetLimitState(50);
  scenario.SetLimitProbability(20);
  const int limit = scenario.ComputeLimitControl();
  const int target = scenario.ComputeTargetControl();
  scenario.TitleLevelSeries(limit, target);
  // Each reference kernel gets ten observations spaced by 0.01·(k + 1), so every kind's smoothed
  // nodes and summary differ, and a swap between kinds would show.
  for (int k = 0; k < kReferenceKinds; ++k) {
    TWeightedNormalKernel& kernel = scenario.ReferenceKernel(k);
    kernel.SetRange(-0.25, 1.25);
    for (int d = 0; d < 10; ++d) kernel.AddObservation(0.3 + 0.01 * d * (k + 1));
    kernel.Normalise();
    kernel.SetBandwidth(0.1);
    kernel.Smooth();
    kernel.Summarise();
  }
  // The empty middle row checks that an empty row survives packing and records.
  scenario.PreferenceProjection = TVariateMatrix{{1, 2, 3}, {}, {4.5}};
  scenario.CurrentPreference = {0.5, 0.25, 0.125};
}

// Compares two series families: equal counts, titles and point counts first, then each point.
void ExpectSameFamily(std::span<const TChartSeries> got, std::span<const TChartSeries> want,
                      const char* family) {
  ASSERT_EQ(got.size(), want.size()) << family;
  for (std::size_t s = 0; s < want.size(); ++s) {
    EXPECT_EQ(got[s].Title, want[s].Title) << family << " " << s;
    ASSERT_EQ(got[s].Points.size(), want[s].Points.size()) << family << " " << s;
    for (std::size_t i = 0; i < want[s].Points.size(); ++i) {
      const TChartPoint& g = got[s].Points[i];
      const TChartPoint& w = want[s].Points[i];
      // X may differ by a relative 1e-12 (about 3.6e-11 at X = 35), while Y and colour must match
      // exactly.
      EXPECT_NEAR(g.X, w.X, 1e-12 * (1 + std::abs(w.X))) << family << " " << s << " point " << i;
      EXPECT_EQ(g.Y, w.Y) << family << " " << s << " point " << i;
      EXPECT_EQ(g.Colour, w.Colour) << family << " " << s << " point " << i;
    }
  }
}

// Compares every setting and result the round-trip tests must keep; kernels are compared through
// their summary text, origin, upper limit and each smoothed node.
void ExpectSameScenario(const TScenario& got, const TScenario& want) {
  EXPECT_EQ(got.Name, want.Name);
  EXPECT_EQ(got.EffortMinimum, want.EffortMinimum);
  EXPECT_EQ(got.EffortCurrent, want.EffortCurrent);
  EXPECT_EQ(got.EffortMaximum, want.EffortMaximum);
  EXPECT_EQ(got.EffortNew, want.EffortNew);
  EXPECT_EQ(got.QuotaNew, want.QuotaNew);
  EXPECT_EQ(got.RefugeNew, want.RefugeNew);
  EXPECT_EQ(got.ModelSelection, want.ModelSelection);
  EXPECT_EQ(got.UseFisherPreferences, want.UseFisherPreferences);
  EXPECT_EQ(got.UseFisherDiscount, want.UseFisherDiscount);
  EXPECT_EQ(got.UseImportance, want.UseImportance);
  EXPECT_EQ(got.QuotaApplied, want.QuotaApplied);
  EXPECT_EQ(got.ControlType(), want.ControlType());
  EXPECT_EQ(got.DefaultDiscountRate, want.DefaultDiscountRate);
  EXPECT_EQ(got.PriceCostRatio, want.PriceCostRatio);
  EXPECT_EQ(got.Simulations(), want.Simulations());
  EXPECT_EQ(got.Increments(), want.Increments());
  EXPECT_EQ(got.LimitState(), want.LimitState());
  EXPECT_EQ(got.LimitProbability(), want.LimitProbability());
  EXPECT_EQ(got.LevelsBelowLimit(), want.LevelsBelowLimit());
  EXPECT_EQ(got.ControlLevels(), want.ControlLevels());
  EXPECT_EQ(got.OverfishingProbability(), want.OverfishingProbability());
  EXPECT_EQ(got.TargetControl, want.TargetControl);
  EXPECT_EQ(got.LimitControl, want.LimitControl);
  EXPECT_EQ(got.PreferenceProjection, want.PreferenceProjection);
  EXPECT_EQ(got.CurrentPreference, want.CurrentPreference);
  for (int k = 0; k < kReferenceKinds; ++k) {
    const TWeightedNormalKernel& g = got.ReferenceKernel(k);
    const TWeightedNormalKernel& w = want.ReferenceKernel(k);
    EXPECT_EQ(g.SummaryText(), w.SummaryText()) << "kernel " << k;
    EXPECT_EQ(g.Origin(), w.Origin()) << "kernel " << k;
    EXPECT_EQ(g.UpperLimit(), w.UpperLimit()) << "kernel " << k;
    for (int i = 0; i < TWeightedNormalKernel::KernelNodes; ++i)
      ASSERT_EQ(g.Smoothed()[i], w.Smoothed()[i]) << "kernel " << k << " node " << i;
  }
  ExpectSameFamily(got.PreferenceSeries(), want.PreferenceSeries(), "preference");
  ExpectSameFamily(got.ProjectionSeries(), want.ProjectionSeries(), "projection");
  ExpectSameFamily(got.LevelSeries(), want.LevelSeries(), "level");
}

TEST(ScenariosTest, ResultsFixtureLooksLikeAnAnalysis) {
  TScenario scenario;
  FillResults(scenario);
  ASSERT_TRUE(scenario.HasResults());
  const auto levels = scenario.LevelSeries();
  ASSERT_EQ(levels.size(), 4u);
  const int limit = scenario.ComputeLimitControl();
  // Target index 1 is the level at 15, the lower of the two levels around the mean peak at 20.
  EXPECT_EQ(scenario.ComputeTargetControl(), 1) << "the mean score peaks at 20";
  EXPECT_NEAR(scenario.TargetControl, 20, 1e-3);
  // ASSERT, because the titles checked below depend on the limit being at level 0.
  ASSERT_EQ(limit, 0) << "20 percent falls between levels 0 and 1, nearer 0";
  EXPECT_EQ(levels[0].Title, "5 Limit");
  EXPECT_EQ(levels[1].Title, "15 Target");
  EXPECT_EQ(levels[3].Title, "35");
  EXPECT_EQ(scenario.PreferenceSeries()[1].Points[0].Colour, kFisherScoreColour);
  const TVariateArray& probability = scenario.OverfishingProbability();
  // The level probabilities straddle 20 between levels 0 and 1 and keep rising to level 3.
  EXPECT_LT(probability[0], 20);
  EXPECT_GT(probability[1], 20);
  EXPECT_LT(probability[1], probability[3]);
}

TEST(ScenariosTest, PackAndUnpackKeepEveryResult) {
  // Two identically built scenarios: one stays unpacked as the reference for the round trip.
  TScenario original;
  FillResults(original);
  TScenario scenario;
  FillResults(scenario);
  // Packing moves the live level series into packed arrays; the sizes below are the ones this
  // fixture yields.
  scenario.Pack();
  EXPECT_TRUE(scenario.Packed());
  EXPECT_TRUE(scenario.LevelSeries().empty());
  ASSERT_EQ(scenario.PackedDensities().size(), 5u);
  ASSERT_EQ(scenario.PackedPreference().size(), 4u);
  ASSERT_EQ(scenario.PackedProjection().size(), 6u);
  EXPECT_EQ(scenario.PackedProjection()[0].Count(), 2);
  // Unpacking must rebuild every result, which is checked against the reference.
  scenario.Unpack();
  EXPECT_FALSE(scenario.Packed());
  ExpectSameScenario(scenario, original);
}

TEST(ScenariosTest, RecordRoundTripKeepsEveryResult) {
  // Records are written from both the live and the packed state, and both must read back the same.
  for (bool packFirst : {false, true}) {
    TScenario original;
    FillResults(original);
    TScenario source;
    FillResults(source);
    if (packFirst) source.Pack();
    const std::string bytes = Encode([&](TWriter& w) { source.WriteTo(w); });
    EXPECT_EQ(source.Packed(), packFirst) << "writing leaves the live series alone";

    TScenario read;
    // Nine increments are preset on the reader to show that reading replaces them with the
    // record's three.
    read.SetIncrements(9);
    Decode(bytes, [&](TReader& r) { read.ReadFrom(r); });
    // In both cases the scenario read back is packed, whatever state the writer was in, and needs
    // Unpack before its series are compared.
    EXPECT_TRUE(read.Packed());
    read.Unpack();
    ExpectSameScenario(read, original);
  }
}

TEST(ScenariosTest, FreshRecordReadsBackWithOneLevelSeriesPerLevel) {
  TScenario source;
  source.SetIncrements(15);
  source.Name = "Base";
  const std::string bytes = Encode([&](TWriter& w) { source.WriteTo(w); });
  TScenario read;
  // The reader is filled with results first, so the checks show that reading a fresh record
  // discards them.
  FillResults(read);
  Decode(bytes, [&](TReader& r) { read.ReadFrom(r); });
  read.Unpack();
  EXPECT_FALSE(read.HasResults());
  EXPECT_EQ(read.Name, "Base");
  // Fifteen increments read back as 16 level series, titled by index and holding no points.
  ASSERT_EQ(read.LevelSeries().size(), 16u);
  EXPECT_EQ(read.LevelSeries()[7].Title, "7");
  EXPECT_TRUE(read.LevelSeries()[7].Points.empty());
  EXPECT_EQ(read.PreferenceSeries().size(), 1u);
  EXPECT_TRUE(read.ProjectionSeries().empty());
  EXPECT_EQ(read.ReferenceKernel(4).ObservationCount(), 0);
}

// The record of `scenario` with its ten kernels replaced by `kernels`.
std::string RecordWithKernels(const TScenario& scenario,
                              const std::vector<TWeightedNormalKernel>& kernels) {
  // The full record, followed by the same leading fields on their own (name, stored kernel count
  // less one, and the kernels), encoded only to learn their byte length.
  const std::string whole = Encode([&](TWriter& w) { scenario.WriteTo(w); });
  const std::string head = Encode([&](TWriter& w) {
    w.WriteString(scenario.Name);
    w.WriteInteger(kReferenceKinds - 1);
    for (int k = 0; k < kReferenceKinds; ++k) scenario.ReferenceKernel(k).WriteTo(w);
  });
  // A new head with the replacement kernels is spliced onto the rest of the original record; this
  // relies on the head encoding to exactly the bytes that start the full record.
  const std::string newHead = Encode([&](TWriter& w) {
    w.WriteString(scenario.Name);
    w.WriteInteger(static_cast<std::int32_t>(kernels.size()) - 1);
    for (const auto& kernel : kernels) kernel.WriteTo(w);
  });
  return newHead + whole.substr(head.size());
}

TEST(ScenariosTest, StoredKernelCountOtherThanTen) {
  TScenario source;
  source.Name = "Kernels";
  std::vector<TWeightedNormalKernel> kernels(12);
  for (std::size_t k = 0; k < kernels.size(); ++k)
    kernels[k].SetBandwidth(0.5 + static_cast<double>(k));

  TScenario many;
  Decode(RecordWithKernels(source, kernels), [&](TReader& r) { many.ReadFrom(r); });
  // With twelve kernels stored, kinds 0 to 8 take stored kernels 0 to 8 and the last kind takes
  // the last stored kernel (bandwidth 11.5); stored kernels 9 and 10 are not used.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(many.ReferenceKernel(k).Bandwidth(), 0.5 + k) << k;
  EXPECT_EQ(many.ReferenceKernel(9).Bandwidth(), 11.5) << "the last stored kernel";
  EXPECT_EQ(many.Name, "Kernels");

  TScenario few;
  // Bandwidth 7 and kind 6's limits are preset so the checks show that kinds missing from the
  // record are reset, not left as they were.
  for (int k = 0; k < kReferenceKinds; ++k) few.ReferenceKernel(k).SetBandwidth(7);
  few.ReferenceKernel(6).SetLimits(2, 3);
  kernels.resize(3);
  // With three kernels stored, kinds 0 to 2 read them, and kinds from 3 on return to bandwidth 1
  // and limits [0, infinity).
  Decode(RecordWithKernels(source, kernels), [&](TReader& r) { few.ReadFrom(r); });
  EXPECT_EQ(few.ReferenceKernel(2).Bandwidth(), 2.5);
  for (int k = 3; k < kReferenceKinds; ++k)
    EXPECT_EQ(few.ReferenceKernel(k).Bandwidth(), 1) << "kernel " << k << " reset";
  EXPECT_EQ(few.ReferenceKernel(6).LowerLimit(), 0);
  EXPECT_EQ(few.ReferenceKernel(6).UpperLimit(), kInf);
}

TEST(ScenariosTest, CorruptRecordValuesAreRefused) {
  TScenario source;
  // A default record, plus the byte length of its leading name and kernels, which locates the
  // control type inside it.
  const std::string good = Encode([&](TWriter& w) { source.WriteTo(w); });
  const std::string head = Encode([&](TWriter& w) {
    w.WriteString(source.Name);
    w.WriteInteger(kReferenceKinds - 1);
    for (int k = 0; k < kReferenceKinds; ++k) source.ReferenceKernel(k).WriteTo(w);
  });
  // The control type follows the kernels: an Int8 tag and the value.
  std::string badType = good;
  ASSERT_EQ(static_cast<TValueTag>(badType[head.size()]), TValueTag::Int8);
  // Replaces the value byte with 3, which is outside the accepted control types; reading must
  // throw EValueStream with the kInvalidPropertyValue message.
  badType[head.size() + 1] = 3;
  TScenario read;
  try {
    Decode(badType, [&](TReader& r) { read.ReadFrom(r); });
    FAIL() << "control type 3 was accepted";
  } catch (const EValueStream& e) {
    EXPECT_STREQ(e.what(), kInvalidPropertyValue);
  }
  // Dropping the last three bytes cuts the record short, and reading that must also throw.
  EXPECT_THROW(Decode(good.substr(0, good.size() - 3), [&](TReader& r) { read.ReadFrom(r); }),
               EValueStream);
}

TEST(ScenariosTest, EarlierLayoutReadsControlsAndLevelResults) {
  const std::string bytes = Encode([](TWriter& w) {
    // Earlier layout: the control type and quota flag, then twelve real arrays (four each for
    // effort, quota and refuge), then increments, simulations, control levels, probabilities,
    // target, limit, limit state and limit probability.
    w.WriteInteger(ctCatchQuota);
    w.WriteBoolean(true);
    const std::vector<TVariateArray> controls = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9},   {10},
                                                 {11},   {12},   {0.1},  {0.2},  {0.3}, {0.4}};
    for (const auto& values : controls) WriteRealArray(w, values);
    w.WriteInteger(4);
    w.WriteInteger(250);
    WriteRealArray(w, {9, 9.5, 10, 10.5, 11});
    WriteRealArray(w, {1, 2, 4, 8, 16});
    w.WriteFloat(9.75);
    w.WriteFloat(10.25);
    w.WriteInteger(40);
    w.WriteInteger(15);
  });
  TScenario scenario;
  // The fixture is built first, to show which fields the earlier layout replaces, which it clears
  // and which it leaves alone.
  FillResults(scenario);
  Decode(bytes, [&](TReader& r) { scenario.ReadEarlierFrom(r); });

  EXPECT_EQ(scenario.ControlType(), ctCatchQuota);
  EXPECT_TRUE(scenario.QuotaApplied);
  EXPECT_EQ(scenario.EffortMinimum, (TVariateArray{1, 2}));
  EXPECT_EQ(scenario.EffortCurrent, (TVariateArray{3, 4}));
  EXPECT_EQ(scenario.EffortMaximum, (TVariateArray{5, 6}));
  EXPECT_EQ(scenario.EffortNew, (TVariateArray{7, 8}));
  EXPECT_EQ(scenario.QuotaMinimum, TVariateArray{9});
  EXPECT_EQ(scenario.QuotaNew, TVariateArray{12});
  EXPECT_EQ(scenario.RefugeMinimum, TVariateArray{0.1});
  EXPECT_EQ(scenario.RefugeNew, TVariateArray{0.4});
  EXPECT_EQ(scenario.Increments(), 4);
  EXPECT_EQ(scenario.Simulations(), 250);
  // Five control levels and five probabilities match the four increments.
  EXPECT_EQ(scenario.ControlLevels(), (TVariateArray{9, 9.5, 10, 10.5, 11}));
  EXPECT_EQ(scenario.OverfishingProbability(), (TVariateArray{1, 2, 4, 8, 16}));
  EXPECT_EQ(scenario.TargetControl, 9.75);
  EXPECT_EQ(scenario.LimitControl, 10.25);
  EXPECT_EQ(scenario.LimitState(), 40);
  EXPECT_EQ(scenario.LimitProbability(), 15);
  // Results the earlier layout does not hold are gone; the level series await a new run.
  EXPECT_FALSE(scenario.HasResults());
  EXPECT_FALSE(scenario.Packed());
  EXPECT_TRUE(scenario.CurrentPreference.empty());
  EXPECT_EQ(scenario.ReferenceKernel(3).ObservationCount(), 0);
  ASSERT_EQ(scenario.LevelSeries().size(), 5u);
  for (const TChartSeries& series : scenario.LevelSeries()) EXPECT_TRUE(series.Points.empty());
  EXPECT_TRUE(scenario.ProjectionSeries().empty());
  // The settings the earlier layout lacks keep their values.
  EXPECT_EQ(scenario.Name, "Half effort");
  EXPECT_EQ(scenario.PriceCostRatio, 1.7);
}

TEST(ScenariosTest, ClearResultsKeepsTheControls) {
  TScenario scenario;
  FillResults(scenario);
  // Clearing a packed scenario also unpacks it.
  scenario.Pack();
  scenario.ClearResults();
  EXPECT_FALSE(scenario.Packed());
  EXPECT_FALSE(scenario.HasResults());
  EXPECT_EQ(scenario.TargetControl, 0);
  EXPECT_EQ(scenario.LimitControl, 0);
  EXPECT_EQ(scenario.LevelsBelowLimit(), 0);
  EXPECT_TRUE(scenario.CurrentPreference.empty());
  for (int k = 0; k < kReferenceKinds; ++k) {
    EXPECT_EQ(scenario.ReferenceKernel(k).ObservationCount(), 0) << k;
    EXPECT_EQ(scenario.ReferenceKernel(k).LowerLimit(), 0) << k;
  }
  // The four level series stay, one per level, but every family is emptied of points; the controls
  // and the name remain.
  EXPECT_EQ(scenario.LevelSeries().size(), 4u);
  for (auto family :
       {scenario.LevelSeries(), scenario.PreferenceSeries(), scenario.ProjectionSeries()})
    for (const TChartSeries& series : family) EXPECT_TRUE(series.Points.empty());
  EXPECT_EQ(scenario.EffortCurrent, (TVariateArray{10, 20}));
  EXPECT_EQ(scenario.Name, "Half effort");
}

TEST(ScenariosTest, CopyKeepsSettingsTargetAndLimit) {
  TScenario source;
  FillResults(source);
  // Control type and flags are changed after the fixture so that each copied value differs from
  // its default.
  source.SetControlType(ctClosedArea);
  source.QuotaApplied = true;
  source.UseFisherDiscount = true;
  TScenario copy;
  // AssignFrom copies settings, levels, target and limit, but the copy's name stays empty.
  copy.AssignFrom(source);
  EXPECT_EQ(copy.Name, "");
  EXPECT_EQ(copy.TargetControl, source.TargetControl);
  EXPECT_EQ(copy.LimitControl, source.LimitControl);
  EXPECT_EQ(copy.ControlLevels(), source.ControlLevels());
  EXPECT_EQ(copy.OverfishingProbability(), source.OverfishingProbability());
  EXPECT_EQ(copy.Increments(), 3);
  EXPECT_EQ(copy.LevelSeries().size(), 4u);
  EXPECT_EQ(copy.NumberOfGears(), 2);
  EXPECT_EQ(copy.EffortMaximum, source.EffortMaximum);
  EXPECT_EQ(copy.RefugeNew, source.RefugeNew);
  EXPECT_EQ(copy.ModelSelection, source.ModelSelection);
  EXPECT_EQ(copy.Simulations(), 300);
  EXPECT_EQ(copy.ProjectionTime(), 40);
  EXPECT_EQ(copy.LimitState(), 50);
  EXPECT_EQ(copy.LimitProbability(), 20);
  EXPECT_EQ(copy.ControlType(), ctClosedArea);
  EXPECT_TRUE(copy.QuotaApplied);
  EXPECT_TRUE(copy.UseFisherPreferences);
  EXPECT_TRUE(copy.UseFisherDiscount);
  EXPECT_TRUE(copy.UseImportance);
  EXPECT_EQ(copy.DefaultDiscountRate, 0.08);
  EXPECT_EQ(copy.PriceCostRatio, 1.7);
}

TEST(ScenariosTest, RangesAndArraysOfTheControlType) {
  struct Case {
    TVariateArray minimum, maximum;
    bool usable;
  };
  // In these cases a range is usable when at least one entry opens and no minimum exceeds its
  // maximum: all zeros fail, and {0, 6} over {4, 5} fails on its second entry.
  const std::vector<Case> cases = {
      {{0, 0}, {0, 0}, false}, {{0, 0}, {0, 5}, true}, {{0, 6}, {4, 5}, false}, {{1}, {2}, true}};
  for (const Case& c : cases) {
    TScenario scenario;
    scenario.EffortMinimum = scenario.QuotaMinimum = scenario.RefugeMinimum = c.minimum;
    scenario.EffortMaximum = scenario.QuotaMaximum = scenario.RefugeMaximum = c.maximum;
    EXPECT_EQ(scenario.EffortRangeSet(), c.usable) << c.maximum.back();
    EXPECT_EQ(scenario.QuotaRangeSet(), c.usable) << c.maximum.back();
    EXPECT_EQ(scenario.RefugeRangeSet(), c.usable) << c.maximum.back();
  }

  TScenario scenario;
  scenario.SetNumberOfGears(2);
  // Three species resize the quota arrays, so QuotaNew becomes three zeros.
  scenario.SetNumberOfSpecies(3);
  scenario.EffortCurrent = {1, 2};
  scenario.QuotaMaximum = {4, 5, 6};
  scenario.RefugeMinimum = {0.3};
  EXPECT_EQ(scenario.QuotaNew, TVariateArray(3, 0.0));
  // The OfType getters pick the array of the current control type: effort here, then quota, then
  // refuge.
  EXPECT_EQ(scenario.CurrentOfType(), (TVariateArray{1, 2}));
  scenario.SetControlType(ctCatchQuota);
  EXPECT_EQ(scenario.MaximumOfType(), (TVariateArray{4, 5, 6}));
  scenario.SetControlType(ctClosedArea);
  EXPECT_EQ(scenario.MinimumOfType(), TVariateArray{0.3});

  scenario.ModelSelection = {false};
  // Resizing keeps the existing selection and turns the new models on.
  scenario.ResizeSelection(3);
  EXPECT_EQ(scenario.ModelSelection, (TBooleanArray{false, true, true}));
}

TEST(ScenariosTest, PreferenceCountsCompareEachFisherWithTheCurrentControl) {
  TScenario scenario;
  scenario.SetIncrements(3);
  for (int s = 0; s <= 3; ++s) scenario.SetControlLevel(s, 10.0 * s);
  // Current effort 10 is the level at index 1, the reference each fisher's scores are compared
  // against.
  scenario.EffortCurrent = {10};
  scenario.ResizePreferenceSeries(3);
  // Fisher 1 scores 2 at the current effort 10 and more above it; fisher 2 scores 0
  // everywhere and is indifferent.
  for (int s = 0; s <= 3; ++s) scenario.AddPreferencePoints({0, 1.0 + s, 0}, 10.0 * s);
  // Per level, prefer counts fishers scoring above their own score at the current control, and
  // indifferent counts those scoring the same; the mean series is left out while fisher series
  // exist. Fisher 1 scores 1 to 4, and at level 0 its 1 is below 2, so it counts in neither;
  // fisher 2 is indifferent at every level.
  TIntegerArray prefer, indifferent;
  scenario.PreferenceCounts(prefer, indifferent);
  EXPECT_EQ(prefer, (TIntegerArray{0, 0, 1, 1}));
  EXPECT_EQ(indifferent, (TIntegerArray{1, 2, 1, 1}));

  // With the mean series alone the mean is compared.
  scenario.ResizePreferenceSeries(1);
  // Mean scores 4, 3, 2, 1, with the current level 1 scoring 3: level 0 is preferred and level 1
  // is indifferent.
  for (int s = 0; s <= 3; ++s) scenario.AddPreferencePoints({4.0 - s}, 10.0 * s);
  scenario.PreferenceCounts(prefer, indifferent);
  EXPECT_EQ(prefer, (TIntegerArray{1, 0, 0, 0}));
  EXPECT_EQ(indifferent, (TIntegerArray{0, 1, 0, 0}));
}

TEST(ScenariosTest, SettingsReportListsTheEffortLevels) {
  TScenario scenario;
  scenario.Name = "Base";
  scenario.SetIncrements(2);
  scenario.EffortMinimum = {10};
  scenario.EffortMaximum = {20};
  scenario.EffortCurrent = {12.5};
  scenario.RefugeNew = {0.1};
  TStringArray lines;
  // The gear and species names label the report lines.
  scenario.SettingsReport(lines, {"Nets"}, {"Tilapia"});
  // Two increments between 10 and 20 give the levels 10 15 20; the unset limits and projection
  // time report as 0, and the current refuge shows its default 0.
  const TStringArray expected = {"",
                                 "Scenario : Base",
                                 "SETTINGS",
                                 "Main Control : Effort",
                                 "Current Effort",
                                 "Nets : 12.5",
                                 "Control Increments : Nets",
                                 " 10 15 20",
                                 "Quota control is not applied",
                                 "Current Refuge : 0",
                                 "New Refuge : 0.1",
                                 "Price-cost ratio used : 1",
                                 "Default discount used : 0.05",
                                 "Fisher importance NOT used",
                                 "Limit state (overfishing point) for stock : 0",
                                 "Maximum acceptable probability for overfishing : 0",
                                 "Simulation Settings",
                                 "Number of simulations : 100",
                                 "Population projection time : 0"};
  EXPECT_EQ(lines, expected);
}

// Under the quota and the closed-area controls the report lists the new values of the
// controls not being tested, and the fishers' own options when they are used.
TEST(ScenariosTest, SettingsReportOfTheOtherControls) {
  struct Case {
    int type;
    TStringArray middle;  // the lines between "Current Effort" and the fisher options
  };
  const Case cases[] = {
      {ctCatchQuota,
       {"New Effort", "Nets : 8", "Traps : 3", "Current Quota", "Tilapia : 40",
        "Current Refuge : 0.2", "New Refuge : 0.3"}},
      {ctClosedArea,
       {"New Effort", "Nets : 8", "Traps : 3", "Current Quota", "Tilapia : 40", "New Quota",
        "Tilapia : 45", "Current Refuge : 0.2"}},
  };
  for (const Case& c : cases) {
    TScenario scenario;
    scenario.Name = "Other";
    scenario.SetControlType(c.type);
    scenario.EffortCurrent = {7.5, 2};
    scenario.EffortNew = {8, 3};
    scenario.QuotaApplied = true;
    scenario.QuotaCurrent = {40};
    scenario.QuotaNew = {45};
    scenario.RefugeCurrent = {0.2};
    scenario.RefugeNew = {0.3};
    scenario.UseFisherPreferences = true;
    scenario.UseFisherDiscount = true;
    scenario.UseImportance = true;
    scenario.SetLimitState(40);
    scenario.SetLimitProbability(5);
    scenario.SetSimulations(250);
    scenario.SetProjectionTime(30);
    TStringArray lines;
    scenario.SettingsReport(lines, {"Nets", "Traps"}, {"Tilapia"});
    TStringArray expected = {"",
                             "Scenario : Other",
                             "SETTINGS",
                             "Main Control : " + ControlTypeName(c.type),
                             "Current Effort",
                             "Nets : 7.5",
                             "Traps : 2"};
    // The middle lines differ by control: under quota the new quota is left out, and under closed
    // area the new refuge is left out.
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    // Preference and discount lines appear only when those options are on, while importance is
    // listed either way, here as used.
    for (const char* line :
         {"Fisher preferences used", "Fisher discount used", "Fisher importance",
          "Limit state (overfishing point) for stock : 40",
          "Maximum acceptable probability for overfishing : 5", "Simulation Settings",
          "Number of simulations : 250", "Population projection time : 30"})
      expected.push_back(line);
    EXPECT_EQ(lines, expected) << "control type " << c.type;
  }
}

TEST(ScenariosTest, ResultsReport) {
  TScenario scenario;
  TStringArray lines;
  scenario.ResultsReport(lines);
  // Without results the report is just the heading and a request for an analysis.
  EXPECT_EQ(lines, (TStringArray{"", "RESULTS", "An analysis is required first"}));

  FillResults(scenario);
  lines.clear();
  scenario.ResultsReport(lines);
  // Fourteen lines: the target, then the reference kernel summaries, with kernel 0 as the current
  // status and kernel 9 as the unexploited CPUE.
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[2], "Target Control : " + FloatToStr(scenario.TargetControl));
  EXPECT_EQ(lines[4], std::string("Current Status : ") + scenario.ReferenceKernel(0).SummaryText());
  EXPECT_EQ(lines[13], std::string("CPUE for Unexploited Stock : ") +
                           scenario.ReferenceKernel(9).SummaryText());
}

}  // namespace
}  // namespace sarvenna
