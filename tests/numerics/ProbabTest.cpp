/*
 * Tests the TNormal helpers against the error function and reference tables, along with the gamma
 * series and continued fraction, their stderr diagnostics and the quantile range error. It also
 * tests the bounded log-uniform density of TPDF and the TRan generator. For TRan it covers
 * seeding, the polar method that yields two normal deviates per accepted pair, per-thread scoping
 * through TRanScope, stream seeds, and sample quantiles that skip missing values. Exact references
 * are computed locally from std::erfc and by bisection.
 */
#include "numerics/Probab.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "numerics/Vector.h"
#include "numerics/fixtures/normal_tails.inc"

namespace sarvenna {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The normal distribution function from the library's complementary error function.
double ExactCDF(double z) {
  // Φ(z) = ½·erfc(−z/√2); erfc keeps the lower tail accurate where 1 minus a value near 1 would
  // lose digits.
  return 0.5 * std::erfc(-z / std::numbers::sqrt2);
}

// The exact quantile by bisection on ExactCDF, to 1e-13.
double ExactQuantile(double p) {
  // ±10 brackets every quantile asked for here. Each pass halves the interval, so it takes 48
  // passes to shrink from width 20 to below 1e-13.
  double lo = -10, hi = 10;
  while (hi - lo > 1e-13) {
    // Moves whichever end keeps p between ExactCDF(lo) and ExactCDF(hi).
    const double middle = (lo + hi) / 2;
    (ExactCDF(middle) < p ? lo : hi) = middle;
  }
  return (lo + hi) / 2;
}

TEST(ProbabTest, NormalCDFAgreesWithTheErrorFunction) {
  // Steps of 0.01 over [−8, 8] cover the centre and both tails. An absolute 1e-6 says little about
  // tail values below 1e-6, which the relative reference test covers.
  for (int i = -800; i <= 800; ++i) {
    const double z = i / 100.0;
    EXPECT_NEAR(TNormal::NormalCDF(z), ExactCDF(z), 1e-6) << "z " << z;
  }
  // Either side of the switch from the series to the continued fraction (b = 1.5).
  for (double z : {std::sqrt(3.0), std::nextafter(std::sqrt(3.0), 0.0), 1.7, -std::sqrt(3.0)})
    EXPECT_NEAR(TNormal::NormalCDF(z), ExactCDF(z), 1e-7) << "z " << z;
}

TEST(ProbabTest, NormalCDFExactValues) {
  // Φ(0) is exactly one half, and Φ(12) rounds to 1 in double, so both are compared exactly.
  EXPECT_EQ(TNormal::NormalCDF(0), 0.5);
  EXPECT_EQ(TNormal::NormalCDF(12), 1.0);
  EXPECT_NEAR(TNormal::NormalCDF(1.96), 0.975, 1e-5);
  // Symmetry of the two tails is held to 1e-15, much tighter than the 1e-5 allowed against 0.975.
  EXPECT_NEAR(TNormal::NormalCDF(1.96) + TNormal::NormalCDF(-1.96), 1, 1e-15);
}

TEST(ProbabTest, GammaSeriesAndContinuedFractionAreComplements) {
  for (double x : {0.5, 1.0, 1.5, 2.0})
    EXPECT_NEAR(TNormal::GammaSeries(x) + TNormal::GammaContinuedFraction(x), 1, 1e-6) << "x " << x;
  // At x = 0 the series returns exactly 0.
  EXPECT_EQ(TNormal::GammaSeries(0), 0);
}

TEST(ProbabTest, GammaSeriesDiagnosticsGoToStandardErrorAndContinue) {
  testing::internal::CaptureStderr();
  // A negative x writes its diagnostic to stderr and returns 0 instead of throwing.
  EXPECT_EQ(TNormal::GammaSeries(-1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "pause in GSER - x less than 0\n");

  // At x = 200 the terms still grow after 100 of them: the partial sum is used.
  testing::internal::CaptureStderr();
  const double partial = TNormal::GammaSeries(200);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "pause in GSER - a too large, itmax too small\n");
  // The partial sum is still a finite number below 1, not NaN or an exception.
  EXPECT_TRUE(std::isfinite(partial));
  EXPECT_LT(partial, 1);
}

TEST(ProbabTest, NormalQuantileInvertsTheDistributionFunction) {
  TNormal normal;
  // The median maps exactly to 0.
  EXPECT_EQ(normal.NormalQuantile(0.5), 0);
  // The tolerance is the instance's own Tolerance field, so the accuracy required follows that
  // member.
  EXPECT_NEAR(normal.NormalQuantile(0.975), 1.959964, normal.Tolerance);
  for (int i = 1; i <= 99; ++i) {
    const double p = i / 100.0;
    EXPECT_NEAR(normal.NormalQuantile(p), ExactQuantile(p), normal.Tolerance) << "p " << p;
  }
  // 0.0051 and 0.9949 lie outside the 0.01 to 0.99 grid above, and 0.3333 is off the grid.
  for (double p : {0.0051, 0.9949, 0.3333})
    EXPECT_NEAR(normal.NormalQuantile(p), ExactQuantile(p), normal.Tolerance) << "p " << p;
}

// Reference values: scipy.stats.norm.cdf and norm.ppf, from fixtures/normal_tails.py.
TEST(ProbabTest, NormalTailsAndQuantilesMatchTheReferenceToRelativeAccuracy) {
  for (const TNormalCase& c : kNormalCDFCases) {
    // The tolerance scales with the reference value, so far-tail probabilities must be right to
    // about nine significant digits.
    EXPECT_NEAR(TNormal::NormalCDF(c.argument), c.value, 1e-9 * c.value) << "z " << c.argument;
  }
  TNormal normal;
  for (const TNormalCase& c : kNormalQuantileCases) {
    // std::abs is needed because quantiles below 0.5 are negative; without it the tolerance would
    // be negative and no comparison could pass.
    EXPECT_NEAR(normal.NormalQuantile(c.argument), c.value, 1e-9 * std::abs(c.value))
        << "p " << c.argument;
  }
}

TEST(ProbabTest, NormalQuantileOutsideTheOpenUnitIntervalIsARangeError) {
  TNormal normal;
  // −0.0 compares equal to 0 and NaN fails every comparison; each must still raise EProbab
  // carrying the range text.
  for (double p : {0.0, 1.0, -0.0, std::nan("")}) {
    try {
      normal.NormalQuantile(p);
      ADD_FAILURE() << "no error for p " << p;
    } catch (const EProbab& error) {
      EXPECT_NE(std::string(error.what()).find("(0 to 1, both excluded)"), std::string::npos)
          << error.what();
    }
  }
  EXPECT_THROW(normal.NormalQuantile(1.5), EProbab);

  testing::internal::CaptureStderr();
  EXPECT_THROW(normal.NormalQuantile(-0.5), EProbab);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Normal inverse error\n");
}

TEST(ProbabTest, NormalDensityIsNotDividedByTheStandardDeviation) {
  TNormal normal;
  EXPECT_EQ(normal.Name, "Normal Distribution");
  // peak is 1/√(2π), the standard normal density at 0.
  const double peak = 1 / std::sqrt(2 * std::numbers::pi);
  // With x at the mean 10, the result is the standard peak and not peak/2, so the deviation 2 only
  // scales the distance.
  EXPECT_NEAR(normal.NormalDensity({10, 2, 10}), peak, 1e-15);
  normal.Params = {10, 2};
  // With mean 10 and deviation 2, x = 12 is one deviation out, giving exp(−½)·peak, the same as
  // StandardDensity(1).
  EXPECT_NEAR(normal.Objective({12}), std::exp(-0.5) * peak, 1e-15);
  EXPECT_NEAR(TNormal::StandardDensity(1), std::exp(-0.5) * peak, 1e-15);
}

TEST(ProbabTest, LogUniformDensityOverTheBounds) {
  // TPDF(2) has two dimensions and an empty Name; its bounds are given as shared arrays.
  TPDF pdf(2);
  EXPECT_EQ(pdf.Name, "");
  pdf.SetLowerBounds(std::make_shared<TVariateArray>(TVariateArray{0, 0}));
  pdf.SetUpperBounds(std::make_shared<TVariateArray>(TVariateArray{2, 5}));
  // The box [0,2]×[0,5] has volume 10, so the log density inside it is −log 10.
  EXPECT_NEAR(pdf.Objective({1, 4}), -std::log(10.0), 1e-15);
  EXPECT_NEAR(pdf.LogUniformDensity({0, 5}), -std::log(10.0), 1e-15) << "bounds are inside";
  // 2.5 exceeds the first upper bound 2, −1 is below the second lower bound 0, and NaN fails the
  // bound check; each gives −∞.
  EXPECT_EQ(pdf.LogUniformDensity({2.5, 1}), -kInf);
  EXPECT_EQ(pdf.LogUniformDensity({1, -1}), -kInf);
  EXPECT_EQ(pdf.LogUniformDensity({std::nan(""), 1}), -kInf);
  // With no dimensions the volume is the empty product 1, so the log density is 0.
  EXPECT_EQ(TPDF(0).LogUniformDensity({}), 0);
}

TEST(ProbabTest, TwoNormalDeviatesFromOnePairOfUniforms) {
  TRan generator, reference;
  generator.SetSeed(2024);
  reference.SetSeed(2024);
  // The polar method worked by hand on the reference stream.
  const auto polarPair = [&reference] {
    double a, b, r;
    // Points are drawn in the square [−1,1)² until they fall strictly inside the unit circle and
    // off the origin, where log r is defined.
    do {
      a = 2 * reference.Uniform() - 1;
      b = 2 * reference.Uniform() - 1;
      r = a * a + b * b;
    } while (!(r > 0 && r < 1));
    // factor = √(−2·ln r / r) turns the point into two independent standard normals.
    const double factor = std::sqrt(-2 * std::log(r) / r);
    // The order matters: the generator returns the b deviate first and the a deviate second.
    return std::pair{b * factor, a * factor};
  };
  for (int pair = 0; pair < 3; ++pair) {
    const auto [first, second] = polarPair();
    EXPECT_EQ(generator.Normal(), first) << "pair " << pair;
    EXPECT_EQ(generator.Normal(), second) << "pair " << pair;
  }
  // If Normal drew extra uniforms, the two streams would be out of step here.
  EXPECT_EQ(generator.Uniform(), reference.Uniform()) << "no uniform drawn beyond the pairs";
}

TEST(ProbabTest, SeedRepeatsTheDrawsAndDropsTheCachedDeviate) {
  TRan generator;
  generator.SetSeed(7);
  const double first = generator.Normal();
  generator.SetSeed(7);
  EXPECT_EQ(generator.Normal(), first);
  generator.SetSeed(7);
  generator.Normal();  // caches the second deviate of the pair
  // Reseeding must discard the cached second deviate, or the next Normal would return it instead
  // of first.
  generator.SetSeed(7);
  EXPECT_EQ(generator.Normal(), first);
}

// Inside a TRanScope, GlobalRan is the scope's generator on that thread only: the global
// generator does not move, and an inner scope hands back to the outer one. Neighbouring
// stream seeds differ in about half their bits.
TEST(ProbabTest, ScopedGeneratorStandsInForTheGlobalOneOnItsThread) {
  // Seeding and drawing once records the value the global generator gives next if the scopes below
  // leave it untouched.
  GlobalRan().SetSeed(5);
  const double unscoped = GlobalRan().Uniform();
  GlobalRan().SetSeed(5);
  TRan outer;
  TRan inner;
  outer.SetSeed(StreamSeed(11, 0));
  inner.SetSeed(StreamSeed(11, 1));
  {
    const TRanScope outerScope(outer);
    EXPECT_EQ(&GlobalRan(), &outer);
    {
      const TRanScope innerScope(inner);
      EXPECT_EQ(&GlobalRan(), &inner);
    }
    EXPECT_EQ(&GlobalRan(), &outer);
    // This draw moves outer and not the global generator, which is why the global draw after the
    // scope still equals unscoped.
    GlobalRan().Uniform();
    TRan* onOtherThread = nullptr;
    // A fresh thread does not see this thread's scope, so its GlobalRan is not outer.
    std::thread([&] { onOtherThread = &GlobalRan(); }).join();
    EXPECT_NE(onOtherThread, &outer);
  }
  EXPECT_EQ(GlobalRan().Uniform(), unscoped);
  for (std::uint64_t k = 0; k < 64; ++k) {
    // Seeds for streams k and k+1 of base 11 must differ in 13 to 51 of their 64 bits, so
    // neighbouring streams are not near-copies.
    const int differing = std::popcount(StreamSeed(11, k) ^ StreamSeed(11, k + 1));
    EXPECT_GT(differing, 12) << k;
    EXPECT_LT(differing, 52) << k;
  }
}

TEST(ProbabTest, UniformDrawsStayInRange) {
  TRan generator;
  generator.SetSeed(11);
  std::vector<int> seen(7, 0);
  double sum = 0, squares = 0;
  constexpr int kDraws = 20000;
  for (int i = 0; i < kDraws; ++i) {
    const double u = generator.Uniform();
    ASSERT_GE(u, 0);
    ASSERT_LT(u, 1);
    // UniformInt(7) yields 0 to 6.
    const int k = generator.UniformInt(7);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 7);
    ++seen[static_cast<std::size_t>(k)];
    const double z = generator.Normal();
    sum += z;
    squares += z * z;
  }
  // Each of the 7 outcomes is expected about 2857 times; requiring more than 1428, half of that,
  // catches an outcome drawn rarely or never.
  for (int count : seen) EXPECT_GT(count, kDraws / 7 / 2);
  // For 20000 standard normals the mean has a standard error near 0.007 and the second moment near
  // 0.01, so 0.05 leaves a wide margin.
  EXPECT_NEAR(sum / kDraws, 0, 0.05);
  EXPECT_NEAR(squares / kDraws, 1, 0.05);
  // With one outcome only 0 is possible; zero outcomes raise EProbab.
  EXPECT_EQ(generator.UniformInt(1), 0);
  EXPECT_THROW(generator.UniformInt(0), EProbab);
}

TEST(ProbabTest, FillNormalDrawsFromTheGlobalGenerator) {
  GlobalRan().SetSeed(99);
  TVector vector(5);
  // FillNormal draws each element in index order from GlobalRan, as the replay after reseeding
  // shows.
  FillNormal(vector);
  GlobalRan().SetSeed(99);
  for (int i = 0; i < vector.Count(); ++i) EXPECT_EQ(vector[i], GlobalRan().Normal()) << i;
}

// Reference values from numpy 1.24 (numpy.quantile, its default linear method):
//   numpy.quantile([3.1, -0.5, 2.2, 7.75, 1.0, 4.4, 0.3], p)
TEST(ProbabTest, SampleQuantileInterpolatesBetweenOrderStatistics) {
  // Missing is skipped, leaving 7 values, which sort to −0.5, 0.3, 1.0, 2.2, 3.1, 4.4, 7.75.
  const TVariateArray values = {3.1, Missing, -0.5, 2.2, 7.75, 1.0, 4.4, 0.3};  // one missing
  // Interpolation is at position p·(n−1). For p = 0.05 that is 0.3, giving −0.5 + 0.3·(0.3 −
  // (−0.5)) = −0.26. For p = 0.95 it is 5.7, giving 4.4 + 0.7·3.35 = 6.745.
  const struct {
    double p, want;
  } cases[] = {{0, -0.5}, {0.05, -0.25999999999999995}, {0.5, 2.2},
               {0.95, 6.744999999999997}, {1, 7.75}};
  for (const auto& c : cases)
    EXPECT_NEAR(SampleQuantile(values, c.p), c.want, 1e-14) << "p " << c.p;
  // A single value is every quantile.
  EXPECT_EQ(SampleQuantile({2.5}, 0.05), 2.5);
  // No usable value, or no value at all, gives Missing rather than an error.
  EXPECT_TRUE(IsMissing(SampleQuantile({Missing}, 0.5)));
  EXPECT_TRUE(IsMissing(SampleQuantile({}, 0.5)));
}

}  // namespace
}  // namespace sarvenna
