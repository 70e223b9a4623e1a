#include "probability/WeightedNormalKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "numerics/fixtures/bandwidths.inc"
#include "numerics/fixtures/sample_shapes.h"
#include "probability/ChartSeries.h"

namespace sarvenna {
namespace {

constexpr int kNodes = TWeightedNormalKernel::KernelNodes;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNormal95 = 1.6448536269514722;  // standard normal 95% point

std::vector<double> NormalSample(int n, std::uint64_t seed) {
  TRan ran;
  ran.SetSeed(seed);
  std::vector<double> sample(n);
  for (double& x : sample) x = ran.Normal();
  return sample;
}

// Adds the sample and runs the whole estimation sequence.
void Estimate(TWeightedNormalKernel& kernel, const std::vector<double>& sample) {
  for (double x : sample) kernel.AddObservation(x);
  kernel.Normalise();
  kernel.FitBandwidth();
  kernel.Smooth();
  kernel.Summarise();
}

double DensityIntegral(const TWeightedNormalKernel& kernel) {
  return kernel.Smoothed().Sum() * kernel.EffectiveStep();
}

// Reference: the kernel estimate computed directly from the sample (no grid), its
// distribution function and its p point by bisection.
double ExactKernelCDF(const std::vector<double>& sample, double h, double x) {
  double sum = 0;
  for (double xi : sample) sum += TNormal::NormalCDF((x - xi) / h);
  return sum / static_cast<double>(sample.size());
}
double ExactKernelQuantile(const std::vector<double>& sample, double h, double p) {
  double lo = -10, hi = 10;
  while (hi - lo > 1e-6) {
    const double mid = (lo + hi) / 2;
    (ExactKernelCDF(sample, h, mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}
double ExactKernelDensity(const std::vector<double>& sample, double h, double x) {
  double sum = 0;
  for (double xi : sample) sum += std::exp(-0.5 * (x - xi) * (x - xi) / (h * h));
  return sum / (static_cast<double>(sample.size()) * h * std::sqrt(2 * std::numbers::pi));
}

// 10,000 standard normal deviates (fixed seed) through a kernel that starts on [-1, 1]
// and has to widen its grid to take them.
class NormalSampleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sample_ = new std::vector<double>(NormalSample(10000, 20240611));
    kernel_ = new TWeightedNormalKernel();
    kernel_->SetRange(-1, 1);
    Estimate(*kernel_, *sample_);
  }
  static void TearDownTestSuite() {
    delete kernel_;
    delete sample_;
  }
  static std::vector<double>* sample_;
  static TWeightedNormalKernel* kernel_;
};
std::vector<double>* NormalSampleTest::sample_ = nullptr;
TWeightedNormalKernel* NormalSampleTest::kernel_ = nullptr;

TEST_F(NormalSampleTest, SummaryOfStandardNormal) {
  const TWeightedNormalKernel& k = *kernel_;
  EXPECT_EQ(k.ObservationCount(), 10000);
  EXPECT_LT(k.Origin(), -3.5);
  EXPECT_GT(k.GridEnd(), 3.5);
  EXPECT_NEAR(DensityIntegral(k), 1.0, 1e-9);
  EXPECT_NEAR(k.MeanValue(), 0.0, 0.03);
  EXPECT_NEAR(k.Quantile05(), -kNormal95, 0.05);
  EXPECT_NEAR(k.Quantile95(), kNormal95, 0.05);
  EXPECT_NEAR(k.Median(), 0.0, 0.05);
  EXPECT_NEAR(k.Mode(), 0.0, 0.15);
  // Normal reference bandwidth for this n is 0.168; cross-validation lands near it.
  EXPECT_GT(k.Bandwidth(), 0.1);
  EXPECT_LT(k.Bandwidth(), 0.3);
}

TEST_F(NormalSampleTest, AgreesWithTheKernelEstimateComputedWithoutGrid) {
  const TWeightedNormalKernel& k = *kernel_;
  const std::vector<double>& sample = *sample_;
  const double h = k.Bandwidth();
  double mean = 0;
  for (double x : sample) mean += x;
  mean /= static_cast<double>(sample.size());
  EXPECT_NEAR(k.MeanValue(), mean, 1e-3);
  const double tolerance = 0.01;
  EXPECT_NEAR(k.Quantile05(), ExactKernelQuantile(sample, h, 0.05), tolerance);
  EXPECT_NEAR(k.Median(), ExactKernelQuantile(sample, h, 0.5), tolerance);
  EXPECT_NEAR(k.Quantile95(), ExactKernelQuantile(sample, h, 0.95), tolerance);
  for (double x : {-2.0, -0.5, 0.0, 1.0, 2.5}) {
    const int i = static_cast<int>(std::lround((x - k.Origin()) / k.Step()));
    const double node = k.Origin() + i * k.Step();
    const double want = ExactKernelDensity(sample, h, node);
    EXPECT_NEAR(k.Smoothed()[i], want, 0.01 * want) << "at " << node;
  }
}

TEST_F(NormalSampleTest, PlotRangeSpansTheDensityAboveOnePercent) {
  const auto [lower, upper] = kernel_->PlotRange();
  // phi(x) = 1% of phi(0) at |x| = 3.03.
  EXPECT_NEAR(lower, -3.03, 0.25);
  EXPECT_NEAR(upper, 3.03, 0.25);
}

TEST_F(NormalSampleTest, QuantileBandsColourTheNinetyPercentInterval) {
  TWeightedNormalKernel k = *kernel_;
  TChartSeries series;
  k.PlotQuantileBands(series);
  ASSERT_EQ(series.Points.size(), static_cast<std::size_t>(kNodes));
  for (const TChartPoint& point : series.Points) {
    const bool inside = point.X > k.Quantile05() && point.X <= k.Quantile95();
    EXPECT_EQ(point.Colour, inside ? kInsideColour : kOutsideColour) << "at " << point.X;
  }
  const std::vector<double> bounds{k.Quantile05(), k.Median(), k.Quantile95()};
  ASSERT_EQ(k.MarkHigh(), 2);
  ASSERT_EQ(series.Marks.size(), 3u);
  for (int m = 0; m < 3; ++m) {
    const int index = k.MarkIndices()[m];
    EXPECT_GT(series.Points[index].X, bounds[m]);
    EXPECT_LE(series.Points[index - 1].X, bounds[m]);
    EXPECT_EQ(k.MarkText(index), FormatGeneral(bounds[m], 3, 2));
    EXPECT_EQ(series.Marks[m].Index, index);
    EXPECT_EQ(series.Marks[m].Text, k.MarkTexts()[m]);
  }
}

TEST_F(NormalSampleTest, CutCarriesTheProbabilityBelowIt) {
  TWeightedNormalKernel k = *kernel_;
  TChartSeries series;
  k.PlotCut(series, kOutsideColour, kInsideColour, 0.0);
  const double e = k.EffectiveStep();
  const auto belowCut = [&](double cut) {
    double p = 0;
    for (const TChartPoint& point : series.Points)
      if (point.X < cut) p += point.Y * e;
    return p;
  };
  EXPECT_NEAR(k.CutProbability() * e, belowCut(0.0), 1e-12);
  EXPECT_NEAR(k.CutProbability() * e, 0.5, 0.03);
  ASSERT_EQ(k.MarkIndices().size(), 1u);
  EXPECT_EQ(k.MarkTexts()[0], FormatGeneral(k.CutProbability() * e, 3, 2));
  for (const TChartPoint& point : series.Points)
    EXPECT_EQ(point.Colour, point.X < 0 ? kOutsideColour : kInsideColour) << point.X;

  struct Move {
    double cut, probability;
  };
  // Up to 1, back past the start to -1, then off the grid (no change).
  for (const Move& move : std::vector<Move>{{1.0, 0.8413}, {-1.0, 0.1587}, {1e6, 0.1587}}) {
    k.MoveCut(series, move.cut);
    EXPECT_NEAR(k.CutProbability() * e, move.probability, 0.03) << "cut " << move.cut;
    const int mark = k.MarkIndices()[0];
    EXPECT_NEAR(k.CutProbability() * e, belowCut(series.Points[mark].X), 1e-9);
    EXPECT_EQ(series.Marks.at(0).Text, FormatGeneral(k.CutProbability() * e, 3, 2));
    for (int i = 0; i < kNodes; ++i)
      EXPECT_EQ(series.Points[i].Colour, i < mark ? kOutsideColour : kInsideColour)
          << "cut " << move.cut << " point " << i;
  }
}

TEST_F(NormalSampleTest, RegridSmoothedResamplesTheDensity) {
  TWeightedNormalKernel k = *kernel_;
  const double oldEnd = k.GridEnd();
  const double h = k.Bandwidth();
  k.RegridSmoothed(-3, oldEnd + 2);
  EXPECT_EQ(k.Origin(), -3);
  EXPECT_DOUBLE_EQ(k.GridEnd(), oldEnd + 2);
  for (int i = 0; i < kNodes; ++i) {
    const double x = k.Origin() + i * k.Step();
    if (x > oldEnd) {
      EXPECT_EQ(k.Smoothed()[i], 0.0) << "beyond the old grid at " << x;
    } else if (x < 3) {
      const double want = ExactKernelDensity(*sample_, h, x);
      EXPECT_NEAR(k.Smoothed()[i], want, 0.01 * want + 1e-4) << "at " << x;
    }
  }
}

// A density that rises steeply (the relative catch rates of the short projections, a few
// distinct values) made the interpolating polynomial swing below zero on the new grid: no
// re-sampled value is negative, and the peak keeps its height.
TEST(WeightedNormalKernelTest, RegridSmoothedNeverGivesANegativeDensity) {
  const struct {
    const char* what;
    std::vector<double> values;
    double lower, upper;
  } cases[] = {
      {"one value", {1.0}, 0.8, 1.3},
      {"two close values", {0.97, 1.0, 1.0, 1.02}, 0.5, 1.6},
      {"a step at the grid's start", {-0.49, -0.49, -0.45, 0.2}, -0.6, 0.4},
  };
  for (const auto& c : cases) {
    TWeightedNormalKernel k;
    k.SetRange(-0.5, 2.5);
    for (int repeat = 0; repeat < 20; ++repeat)
      for (const double value : c.values) k.AddObservation(value);
    k.Normalise();
    k.FitBandwidth();
    k.Smooth();
    const double peak = k.Smoothed()[k.Smoothed().MaxIndex()];
    k.RegridSmoothed(c.lower, c.upper);
    double lowest = 0;
    for (int i = 0; i < kNodes; ++i) lowest = std::min(lowest, k.Smoothed()[i]);
    EXPECT_EQ(lowest, 0.0) << c.what;
    EXPECT_NEAR(k.Smoothed()[k.Smoothed().MaxIndex()], peak, 0.5 * peak) << c.what;
  }
}

// The accepted range truncates the density and the output nodes cover exactly it: the
// first node on its lower end, the last on its upper end (the grid's last node, 12/256
// below the grid end, when no limit cuts there).
TEST(WeightedNormalKernelTest, LimitsTruncateTheDensity) {
  const std::vector<double> sample = NormalSample(10000, 99);
  constexpr double kLastGridNode = 6 - 12.0 / 256;
  struct Case {
    double lower, upper, effectiveLower, effectiveUpper;
  };
  for (const Case& c : std::vector<Case>{{0, 1, 0, 1},
                                         {0, 100, 0, kLastGridNode},
                                         {-100, 1, -6, 1},
                                         {-kInf, kInf, -6, kLastGridNode}}) {
    SCOPED_TRACE("limits " + FloatToStr(c.lower) + " " + FloatToStr(c.upper));
    TWeightedNormalKernel k;
    k.SetLimits(c.lower, c.upper);
    k.SetRange(-6, 6);
    Estimate(k, sample);
    EXPECT_EQ(k.EffectiveLower(), c.effectiveLower);
    EXPECT_EQ(k.EffectiveUpper(), c.effectiveUpper);
    EXPECT_NEAR(DensityIntegral(k), 1.0, 1e-9);
    for (int i = 0; i < kNodes; ++i) EXPECT_GE(k.Smoothed()[i], 0.0) << "node " << i;
    EXPECT_GE(k.Quantile05(), c.effectiveLower);
    EXPECT_LE(k.Quantile95(), c.effectiveUpper);
    TChartSeries series;
    k.PlotQuantileBands(series);
    EXPECT_EQ(series.Points.front().X, c.effectiveLower);
    EXPECT_NEAR(series.Points.back().X, c.effectiveUpper, 1e-12);
  }
  // On [0, 1] the shape is the normal density renormalised, away from the edges.
  TWeightedNormalKernel k;
  k.SetLimits(0, 1);
  k.SetRange(-6, 6);
  Estimate(k, sample);
  const double mass = TNormal::NormalCDF(1) - TNormal::NormalCDF(0);
  for (int i : {64, 128, 192}) {
    const double x = k.EffectiveLower() + i * k.EffectiveStep();
    const double want = std::exp(-0.5 * x * x) / std::sqrt(2 * std::numbers::pi) / mass;
    EXPECT_NEAR(k.Smoothed()[i], want, 0.15 * want) << "at " << x;
  }
}

// Observations at a limit keep their whole mass: the share of the density below a cut is
// the share of the observations below it, also when the kernel is narrower than the grid
// step. Dropping the mass that smoothing carries across a limit and renormalising puts
// 0.82 instead of 0.5 below the first cut.
TEST(WeightedNormalKernelTest, MassBelowACutIsTheShareOfObservationsBelowIt) {
  struct Case {
    std::string name;
    std::vector<double> values;
    double cut, share;
  };
  std::vector<Case> cases;
  Case atUpper{"half at the upper limit", {}, 0.5, 0.5};
  for (int i = 0; i < 100; ++i) atUpper.values.push_back(i % 2 == 0 ? 1.0 : 0.1 + 0.003 * i);
  cases.push_back(atUpper);
  Case atLower{"a quarter at the lower limit", {}, 0.05, 0.25};
  for (int i = 0; i < 100; ++i) atLower.values.push_back(i % 4 == 0 ? 0.0 : 0.3 + 0.005 * i);
  cases.push_back(atLower);
  // Recovering stocks: most at their unexploited state, the others spread below it.
  // Cross-validation picks a kernel far narrower than the grid step.
  Case recovering{"recovering", {}, 0.5, 0.2};
  for (int i = 0; i < 300; ++i) recovering.values.push_back(1.0);
  for (int i = 0; i < 100; ++i) recovering.values.push_back(0.2 + 0.0025 * i);
  for (int i = 0; i < 100; ++i) recovering.values.push_back(0.55 + 0.0035 * i);
  cases.push_back(recovering);

  for (const Case& c : cases) {
    TWeightedNormalKernel k;
    k.SetLimits(0, 1);
    k.SetRange(-0.14, 1.14);
    for (double x : c.values) k.AddObservation(x);
    k.Normalise();
    k.FitBandwidth();
    k.Smooth();
    double below = 0;
    for (int i = 0; i < kNodes; ++i)
      if (k.EffectiveLower() + i * k.EffectiveStep() < c.cut) below += k.Smoothed()[i];
    EXPECT_NEAR(below * k.EffectiveStep(), c.share, 0.02) << c.name;
    EXPECT_NEAR(DensityIntegral(k), 1.0, 1e-9) << c.name;
  }
}

TEST(WeightedNormalKernelTest, ModeAtTheUpperEndUsesTheLastFiveNodes) {
  TWeightedNormalKernel k;
  k.SetRange(0, 256);  // nodes at 0, 1, ..., 255
  for (double x : {254.6, 254.9, 254.95, 254.7}) k.AddObservation(x);
  k.Normalise();
  k.SetBandwidth(0.5);
  k.Smooth();
  k.Summarise();
  ASSERT_EQ(k.Smoothed().MaxIndex(), kNodes - 1);
  // The window is nodes 251..255 and its largest value is at its end.
  EXPECT_EQ(k.Mode(), 255.0);
}

TEST(WeightedNormalKernelTest, ObservationsAreBinnedLinearly) {
  TWeightedNormalKernel k;
  k.SetRange(0, 256);  // step 1
  k.AddObservation(0);
  EXPECT_EQ(k.Weights()[0], 1.0);
  EXPECT_EQ(k.Weights()[1], 0.0);
  k.AddObservation(254.5);
  EXPECT_EQ(k.Weights()[254], 0.5);
  EXPECT_EQ(k.Weights()[255], 0.5);
  k.AddObservation(10.25);
  EXPECT_EQ(k.Weights()[10], 0.75);
  EXPECT_EQ(k.Weights()[11], 0.25);
  EXPECT_EQ(k.ObservationCount(), 3);
  EXPECT_EQ(k.Origin(), 0);
  EXPECT_EQ(k.Step(), 1);
  k.Normalise();
  EXPECT_NEAR(k.Weights().Sum() * k.Step(), 1.0, 1e-15);
}

// Rejected observations change nothing and are not counted.
TEST(WeightedNormalKernelTest, RejectedObservationsAreIgnored) {
  struct Case {
    const char* name;
    bool logScale;
    double x;
  };
  for (const Case& c : std::vector<Case>{{"below the lower limit", false, -0.5},
                                         {"above the upper limit", false, 20.5},
                                         {"zero on the log scale", true, 0},
                                         {"negative on the log scale", true, -3},
                                         {"not a number", false, std::nan("")},
                                         {"infinite", false, -kInf}}) {
    TWeightedNormalKernel k;
    k.SetLimits(0, 20);
    k.SetRange(0, 16);
    k.SetLogScale(c.logScale);
    k.AddObservation(c.x);
    EXPECT_EQ(k.ObservationCount(), 0) << c.name;
    EXPECT_EQ(k.Weights().Sum(), 0.0) << c.name;
    EXPECT_EQ(k.Origin(), 0) << c.name;
    EXPECT_EQ(k.Step(), 1.0 / 16) << c.name;
  }
  // Without a grid (step 0) only an observation below the origin can make one.
  TWeightedNormalKernel fresh;
  fresh.AddObservation(1);
  EXPECT_EQ(fresh.ObservationCount(), 0);
  fresh.AddObservation(-1);
  EXPECT_EQ(fresh.ObservationCount(), 1);
  EXPECT_EQ(fresh.Origin(), -1.25);
  EXPECT_EQ(fresh.GridEnd(), 0);
}

TEST(WeightedNormalKernelTest, LogScaleBinsTheLogarithm) {
  TWeightedNormalKernel k;
  k.SetLogScale(true);
  k.SetRange(0, 256);
  k.AddObservation(std::exp(1.0));
  EXPECT_EQ(k.ObservationCount(), 1);
  EXPECT_NEAR(k.Weights()[1], 1.0, 1e-12);
  EXPECT_NEAR(k.Weights()[2], 0.0, 1e-12);
}

// An observation off the grid widens it by a quarter of the distance to the far end and
// is binned on the new grid; mass and mean of what was binned are kept and no weight
// turns negative.
TEST(WeightedNormalKernelTest, GridWidensToTakeObservations) {
  struct Case {
    double x, origin, end;
  };
  for (const Case& c : std::vector<Case>{
           {-100, -100 - 0.25 * 356, 256},    // below the grid
           {-0.5, -0.5 - 0.25 * 256.5, 256},  // less than one step below node 0
           {255.5, 0, 255.5 + 0.25 * 255.5},  // between the last node and the grid end
           {300, 0, 375}}) {                  // beyond the grid end
    SCOPED_TRACE("x = " + FloatToStr(c.x));
    TWeightedNormalKernel k;
    k.SetRange(0, 256);
    const std::vector<double> earlier{3.3, 100, 200.7, 254.9, 254.2};
    for (double x : earlier) k.AddObservation(x);
    double massBefore = k.Weights().Sum();
    k.AddObservation(c.x);
    EXPECT_EQ(k.ObservationCount(), 6);
    EXPECT_DOUBLE_EQ(k.Origin(), c.origin);
    EXPECT_DOUBLE_EQ(k.GridEnd(), c.end);
    EXPECT_NEAR(k.Weights().Sum(), massBefore + k.Step(), 1e-9);
    for (int i = 0; i < kNodes; ++i) EXPECT_GE(k.Weights()[i], 0.0) << "node " << i;
    double moment = 0, total = 0;
    for (int i = 0; i < kNodes; ++i) {
      total += k.Weights()[i];
      moment += k.Weights()[i] * (k.Origin() + i * k.Step());
    }
    // The new observation carries weight Step, the earlier ones 1 each (the old step).
    double want = c.x * k.Step();
    for (double x : earlier) want += x;
    // Kept exactly, except that a node beyond the last new node moves onto it.
    EXPECT_NEAR(moment, want, k.Step()) << "first moment";
  }
}

TEST(WeightedNormalKernelTest, RegridPreservesMass) {
  struct Case {
    double lower, upper;
    bool meanKept;  // every old node lies within the new nodes
  };
  for (const Case& c : std::vector<Case>{
           {-10, 30, true}, {0, 32, true}, {2, 40, false}, {-5, 18, false}, {5, 6, false}}) {
    SCOPED_TRACE("new grid " + FloatToStr(c.lower) + " " + FloatToStr(c.upper));
    TWeightedNormalKernel k;
    k.SetRange(0, 20);
    for (double x : {0.1, 2.5, 7.77, 10.2, 19.8, 19.9}) k.AddObservation(x);
    k.Normalise();
    TWeightedNormalKernel before = k;
    k.Regrid(c.lower, c.upper);
    EXPECT_EQ(k.Origin(), c.lower);
    EXPECT_DOUBLE_EQ(k.Step(), (c.upper - c.lower) / kNodes);
    EXPECT_NEAR(k.Weights().Sum(), before.Weights().Sum(), 1e-12);
    for (int i = 0; i < kNodes; ++i) EXPECT_GE(k.Weights()[i], 0.0) << "node " << i;
    before.MeanAndSD();
    k.MeanAndSD();
    if (c.meanKept) {
      EXPECT_NEAR(k.MeanValue(), before.MeanValue(), 1e-9);
    }
  }
  TWeightedNormalKernel k;
  k.SetRange(0, 20);
  k.AddObservation(3);
  const TVector weights = k.Weights();
  k.Regrid(0, 20);  // the same grid: untouched
  for (int i = 0; i < kNodes; ++i) EXPECT_EQ(k.Weights()[i], weights[i]);
}

TEST(WeightedNormalKernelTest, MeanAndSDOfTheWeights) {
  TWeightedNormalKernel k;
  k.SetRange(0, 8);
  for (double x : {1.0, 2.0, 3.0, 4.0}) k.AddObservation(x);
  EXPECT_NEAR(k.MeanAndSD(), std::sqrt(1.25), 1e-12);
  EXPECT_NEAR(k.MeanValue(), 2.5, 1e-12);
}

TEST(WeightedNormalKernelTest, BinDataNormalisesAtOnce) {
  TWeightedNormalKernel k;
  TVector data(4);
  for (int i = 0; i < 4; ++i) data[i] = i;
  k.BinData(data, 0.5);
  EXPECT_EQ(k.Origin(), -0.5);
  EXPECT_DOUBLE_EQ(k.Step(), 4.0 / 255);
  EXPECT_EQ(k.ObservationCount(), 4);
  EXPECT_NEAR(k.Weights().Sum() * k.Step(), 1.0, 1e-12);
  // Linear binning adds at most Step^2/4 to the variance.
  EXPECT_NEAR(k.MeanAndSD(), std::sqrt(1.25), 1e-4);
  EXPECT_NEAR(k.MeanValue(), 1.5, 1e-12);
}

TEST(WeightedNormalKernelTest, BandwidthMatchesDirectCrossValidation) {
  // The Fourier score must have the same minimiser as the score summed over all pairs
  // of the raw sample (located here by a fine scan), on the bracket the search keeps to:
  // up to the oversmoothed bandwidth 1.144·sd·n^(-1/5), beyond which no density's best
  // bandwidth lies (here 0.35, the score of this sample still falling there).
  const std::vector<double> sample = NormalSample(400, 31);
  TVector data(static_cast<int>(sample.size()));
  for (int i = 0; i < data.Count(); ++i) data[i] = sample[i];
  double mean = 0, squares = 0;
  for (double x : sample) mean += x / 400;
  for (double x : sample) squares += (x - mean) * (x - mean);
  const double oversmoothed = 1.144 * std::sqrt(squares / 399) * std::pow(400.0, -0.2);
  double best = 0, bestScore = kInf;
  for (double h = 0.1; h <= oversmoothed; h += 0.002) {
    const double score = data.CrossValidationScore({h});
    if (score < bestScore) bestScore = score, best = h;
  }
  TWeightedNormalKernel k;
  k.SetRange(-5, 5);
  for (double x : sample) k.AddObservation(x);
  k.Normalise();
  k.FitBandwidth();
  EXPECT_NEAR(k.Bandwidth(), best, 0.05 * best);
}

// Reference bandwidths: the least of R's bw.ucv score on the same samples (normal,
// mixture, lognormal and gamma of 50 to 100,000 values), from
// tests/numerics/fixtures/bandwidths.py. The kernel's own grid of 256 nodes is far coarser
// than these bandwidths on the skewed samples; the choice must not depend on it.
TEST(WeightedNormalKernelTest, BandwidthIsTheLeastCrossValidationScoreOfTheObservations) {
  for (const TBandwidthCase& c : kBandwidthCases) {
    const std::vector<double> sample = SampleShape(c.shape, c.seed, c.count);
    TWeightedNormalKernel k;
    k.SetRange(0, 1);
    for (double x : sample) k.AddObservation(x);
    k.Normalise();
    k.FitBandwidth();
    EXPECT_NEAR(k.Bandwidth(), c.bandwidth, 0.03 * c.bandwidth) << c.shape << " of " << c.count;
  }
}

// A positive quantity with a long right tail: an oversmoothed density would put its 5%
// point below zero. The sample's own 5% point is near exp(-1.645) = 0.19.
TEST(WeightedNormalKernelTest, SkewedPositiveSampleKeepsItsFivePercentPointPositive) {
  const std::vector<double> sample = SampleShape("lognormal", 12, 1000);
  TWeightedNormalKernel k;
  k.SetRange(0, 1);
  for (double x : sample) k.AddObservation(x);
  k.Normalise();
  k.FitBandwidth();
  k.Smooth();
  k.Summarise();
  std::vector<double> sorted = sample;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(k.Quantile05(), 0);
  EXPECT_NEAR(k.Quantile05(), sorted[49], 0.05);
}

// A kernel read back from its record no longer holds its observations: its bandwidth is
// cross-validated from the grid weights, close to the one of the observations.
TEST(WeightedNormalKernelTest, KernelFromARecordScoresItsGridWeights) {
  const std::vector<double> sample = SampleShape("normal", 14, 100000);
  TWeightedNormalKernel k;
  k.SetRange(-1, 1);
  for (double x : sample) k.AddObservation(x);
  k.Normalise();
  k.FitBandwidth();
  const double fromObservations = k.Bandwidth();
  std::stringstream stream;
  {
    TWriter writer(stream);
    k.WriteTo(writer);
  }
  TReader reader(stream);
  TWeightedNormalKernel read(reader);
  read.FitBandwidth();
  EXPECT_NEAR(read.Bandwidth(), fromObservations, 0.1 * fromObservations);
}

TEST(WeightedNormalKernelTest, EmptyAndDegenerateKernels) {
  TWeightedNormalKernel k;
  k.SetRange(0, 1);
  k.SetBandwidth(0.3);
  k.FitBandwidth();
  EXPECT_EQ(k.Bandwidth(), 1.0);
  k.Normalise();
  EXPECT_EQ(k.Weights().Sum(), 0.0);
  k.Smooth();
  EXPECT_EQ(k.Smoothed().Sum(), 0.0);
  EXPECT_EQ(k.Smoothed().MaxValue(), 0.0);
  k.Summarise();
  EXPECT_EQ(k.MeanValue(), 0.0);

  // A single observation on a node: no spread, so the finest kernel of the grid.
  k.AddObservation(0.5);
  k.Normalise();
  k.FitBandwidth();
  EXPECT_EQ(k.Bandwidth(), k.Step());
  k.Smooth();
  k.Summarise();
  EXPECT_NEAR(DensityIntegral(k), 1.0, 1e-9);
  EXPECT_NEAR(k.Mode(), 0.5, k.Step());
  EXPECT_NEAR(k.Median(), 0.5, 2 * k.Step());
}

TEST(WeightedNormalKernelTest, BoundariesMustBeOrdered) {
  for (const auto& [lower, upper] : std::vector<std::pair<double, double>>{
           {1, 1}, {2, 1}, {std::nan(""), 1}, {0, std::nan("")}}) {
    TWeightedNormalKernel k;
    k.SetRange(0, 16);
    k.SetLimits(1, 3);
    k.AddObservation(2);
    const std::function<void()> calls[] = {
        [&] { k.SetLimits(lower, upper); }, [&] { k.SetRange(lower, upper); },
        [&] { k.Regrid(lower, upper); }, [&] { k.RegridSmoothed(lower, upper); }};
    for (const auto& call : calls) {
      try {
        call();
        FAIL() << "no exception for " << lower << ", " << upper;
      } catch (const EKernel& e) {
        EXPECT_STREQ(e.what(), "Internal Error: PDF boundaries incorrect");
      }
    }
    EXPECT_EQ(k.LowerLimit(), 1);
    EXPECT_EQ(k.UpperLimit(), 3);
    EXPECT_EQ(k.ObservationCount(), 0);  // SetRange cleared before it checked
    EXPECT_EQ(k.Origin(), 0);
  }
}

TEST(WeightedNormalKernelTest, ResetAndClearWeights) {
  TWeightedNormalKernel k;
  k.SetLogScale(true);
  k.SetLimits(-1, 1);
  k.SetRange(-1, 1);
  Estimate(k, {0.5, 0.7, 0.9, 0.6});
  k.AddMark(3, "x");
  k.ClearWeights();
  EXPECT_EQ(k.Weights().Sum(), 0.0);
  EXPECT_EQ(k.ObservationCount(), 0);
  EXPECT_EQ(k.MeanValue(), 0.0);
  EXPECT_EQ(k.Median(), 0.0);
  EXPECT_NE(k.Smoothed().Sum(), 0.0);
  EXPECT_EQ(k.LowerLimit(), -1);
  EXPECT_NE(k.Bandwidth(), 1.0);
  k.Reset();
  EXPECT_EQ(k.Smoothed().Sum(), 0.0);
  EXPECT_EQ(k.Bandwidth(), 1.0);
  EXPECT_EQ(k.LowerLimit(), -kInf);
  EXPECT_EQ(k.UpperLimit(), kInf);
  EXPECT_EQ(k.Origin(), 0);
  EXPECT_EQ(k.Step(), 0);
  EXPECT_EQ(k.MarkHigh(), -1);
  EXPECT_TRUE(k.MarkTexts().empty());
  EXPECT_TRUE(k.LogScale());
}

TEST(WeightedNormalKernelTest, MarksStayOrdered) {
  TWeightedNormalKernel k;
  k.AddMark(5, "b");
  k.AddMark(2, "a");
  k.AddMark(5, "c");
  k.AddMark(9, "d");
  EXPECT_EQ(k.MarkIndices(), (TIntegerArray{2, 5, 5, 9}));
  EXPECT_EQ(k.MarkTexts(), (TStringArray{"a", "b", "c", "d"}));
  EXPECT_EQ(k.MarkHigh(), 3);
  EXPECT_EQ(k.MarkText(5), "b");
  EXPECT_EQ(k.MarkText(9), "d");
  EXPECT_EQ(k.MarkText(4), "");
  EXPECT_EQ(k.MarkText(10), "");
  k.ClearMarks();
  EXPECT_EQ(k.MarkHigh(), -1);
  EXPECT_EQ(k.MarkText(5), "");
}

// Writes a kernel record with the given summary values and 256-value vectors.
std::string KernelRecord(const std::vector<double>& floats, bool logScale, int weightCount = kNodes,
                         int markHigh = -1) {
  std::stringstream stream;
  {
    TWriter writer(stream);
    TVector(weightCount).WriteTo(writer);
    for (double x : floats) writer.WriteFloat(x);
    WriteStringArray(writer, {});
    WriteIntegerArray(writer, {});
    writer.WriteBoolean(logScale);
    TVector(kNodes).WriteTo(writer);
    writer.WriteInteger(markHigh);
    writer.WriteInteger(0);
  }
  return stream.str();
}

TEST(WeightedNormalKernelTest, SummaryText) {
  struct Case {
    double median, mode, mean, q05, q95;
    bool logScale;
    std::string text;
  };
  const std::vector<Case> cases{
      {2.5, 2.25, 2.4, 1.5, 3.5, false, " Mean: 2.4  Mode: 2.25  Median: 2.5  90%CI: 1.5 to 3.5"},
      {1.23456789, 1.2, 1.25, 0.5, 2.123456789, false,
       " Mean: 1.25  Mode: 1.2  Median: 1.234568  90%CI: 0.5 to 2.123457"},
      {0.123456, 0.1, 0.123456, 1.5e-7, 0.98766, true,
       "Natural Log  Mean: 0.1235  Mode: 0.1  Median: 0.1235  90%CI: 1.5E-07 to 0.9877"},
  };
  for (const Case& c : cases) {
    std::stringstream stream(KernelRecord(
        {c.median, c.mode, c.mean, c.q05, c.q95, -kInf, kInf, 0, 0, 0, 1}, c.logScale));
    TReader reader(stream);
    TWeightedNormalKernel k(reader);
    EXPECT_EQ(k.SummaryText(), c.text);
  }
}

TEST(WeightedNormalKernelTest, ADensityFromElsewhereIsSummarised) {
  // A uniform density on [0.2, 0.6) of the accepted range [0, 1]: mean and median 0.4,
  // 90% interval 0.22 to 0.58 (within a grid step).
  TWeightedNormalKernel k;
  k.SetLimits(0, 1);
  k.SetRange(-0.25, 1.25);
  TVector density(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    const double x = k.EffectiveLower() + i * k.EffectiveStep();
    density[i] = x >= 0.2 && x < 0.6 ? 2.5 : 0.0;
  }
  k.Smoothed().Assign(density);
  k.Summarise();
  const double step = k.EffectiveStep();
  EXPECT_NEAR(k.MeanValue(), 0.4, step);
  EXPECT_NEAR(k.Median(), 0.4, step);
  EXPECT_NEAR(k.Quantile05(), 0.22, step);
  EXPECT_NEAR(k.Quantile95(), 0.58, step);
}

TEST(WeightedNormalKernelTest, RecordRoundTrip) {
  TWeightedNormalKernel k;
  k.SetLimits(-2, 3);
  k.SetRange(-3, 3);
  k.SetLogScale(false);
  Estimate(k, NormalSample(500, 3));
  TChartSeries series;
  k.PlotCut(series, kOutsideColour, kInsideColour, 0.25);
  k.AddMark(200, "extra \xc3\xa9");

  std::stringstream stream;
  {
    TWriter writer(stream);
    k.WriteTo(writer);
  }
  TReader reader(stream);
  TWeightedNormalKernel copy;
  copy.ReadFrom(reader);
  for (int i = 0; i < kNodes; ++i) {
    EXPECT_EQ(copy.Weights()[i], k.Weights()[i]) << i;
    EXPECT_EQ(copy.Smoothed()[i], k.Smoothed()[i]) << i;
  }
  EXPECT_EQ(copy.Median(), k.Median());
  EXPECT_EQ(copy.Mode(), k.Mode());
  EXPECT_EQ(copy.MeanValue(), k.MeanValue());
  EXPECT_EQ(copy.Quantile05(), k.Quantile05());
  EXPECT_EQ(copy.Quantile95(), k.Quantile95());
  EXPECT_EQ(copy.LowerLimit(), -2);
  EXPECT_EQ(copy.UpperLimit(), 3);
  EXPECT_EQ(copy.CutProbability(), k.CutProbability());
  EXPECT_EQ(copy.Origin(), k.Origin());
  EXPECT_EQ(copy.Step(), k.Step());
  EXPECT_EQ(copy.Bandwidth(), k.Bandwidth());
  EXPECT_EQ(copy.MarkTexts(), k.MarkTexts());
  EXPECT_EQ(copy.MarkIndices(), k.MarkIndices());
  EXPECT_EQ(copy.MarkHigh(), 1);
  EXPECT_EQ(copy.ObservationCount(), k.ObservationCount());
  EXPECT_LT(copy.ObservationCount(), 500);  // the limits rejected some
  EXPECT_FALSE(copy.LogScale());
}

TEST(WeightedNormalKernelTest, MalformedRecordsAreRefused) {
  const std::vector<double> floats{0, 0, 0, 0, 0, -kInf, kInf, 0, 0, 0, 1};
  for (const std::string& record :
       {KernelRecord(floats, false, 10), KernelRecord(floats, false, kNodes, 0)}) {
    std::stringstream stream(record);
    TReader reader(stream);
    TWeightedNormalKernel k;
    EXPECT_THROW(k.ReadFrom(reader), EValueStream);
  }
}

}  // namespace
}  // namespace sarvenna
