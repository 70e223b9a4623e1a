#include "numerics/Probab.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>

#include "numerics/NumberFormat.h"
#include "numerics/Vector.h"

namespace sarvenna {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// ln Gamma(1/2) = ln(pi)/2.
const double kLogGammaHalf = std::log(std::numbers::pi) / 2;
constexpr double kGammaShape = 0.5;
constexpr int kGammaMaxTerms = 100;
constexpr double kGammaEpsilon = 3e-7;

// exp(a ln x - x - ln Gamma(a)) with a = 1/2: the common factor of the series and the
// continued fraction.
double GammaPrefactor(double x) {
  return std::exp(kGammaShape * std::log(x) - x - kLogGammaHalf);
}

std::uint64_t ClockSeed() {
  return static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

}  // namespace

// --- TRan ---

TRan::TRan() : TMathFunction(0), engine_(ClockSeed()) {}

void TRan::SetSeed(std::uint64_t seed) {
  engine_.seed(seed);
  haveCached_ = false;
}

double TRan::Uniform() {
  // The top 53 bits of one draw: every double k/2^53, never 1.
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

int TRan::UniformInt(int n) {
  if (n < 1) throw EProbab("Error: Random integer range must be positive");
  return std::uniform_int_distribution<int>(0, n - 1)(engine_);
}

double TRan::Normal() {
  if (haveCached_) {
    haveCached_ = false;
    return cachedDeviate_;
  }
  double a, b, r;
  do {
    a = 2 * Uniform() - 1;
    b = 2 * Uniform() - 1;
    r = a * a + b * b;
  } while (!(r > 0 && r < 1));
  const double factor = std::sqrt(-2 * std::log(r) / r);
  cachedDeviate_ = a * factor;
  haveCached_ = true;
  return b * factor;
}

TRan& GlobalRan() {
  static TRan generator;
  return generator;
}

void FillNormal(TVector& vector) {
  TRan& generator = GlobalRan();
  for (int i = 0; i < vector.Count(); ++i) vector[i] = generator.Normal();
}

// --- TPDF ---

TPDF::TPDF(int n) : TMathFunction(n) {
  Objective = [this](const TVariateArray& x) { return LogUniformDensity(x); };
}

double TPDF::LogUniformDensity(const TVariateArray& x) const {
  double volume = 1;
  for (int i = 0; i < Count(); ++i) {
    const double value = x[static_cast<std::size_t>(i)];
    if (!(value >= LowerBound(i)) || value > UpperBound(i)) return -kInfinity;
    volume *= UpperBound(i) - LowerBound(i);
  }
  return Count() == 0 ? 0 : -std::log(volume);
}

// --- TNormal ---

// Starting points of the quantile search, the quantiles of 0.50 + k/100 to nine decimals.
// Entries 1 and 49 keep the values of the original table (a few units in the seventh
// decimal off the exact quantile) so that results match it digit for digit.
const std::array<double, 50> NormalQuantileTable = {
    0.000000000, 0.025069085, 0.050153583, 0.075269862, 0.100433721, 0.125661347, 0.150969215,
    0.176374165, 0.201893479, 0.227544977, 0.253347103, 0.279319034, 0.305480788, 0.331853346,
    0.358458793, 0.385320466, 0.412463129, 0.439913166, 0.467698799, 0.495850347, 0.524400513,
    0.553384720, 0.582841507, 0.612812991, 0.643345405, 0.674489750, 0.706302563, 0.738846849,
    0.772193214, 0.806421247, 0.841621234, 0.877896295, 0.915365088, 0.954165253, 0.994457883,
    1.036433389, 1.080319341, 1.126391129, 1.174986792, 1.226528120, 1.281551566, 1.340755034,
    1.405071560, 1.475791028, 1.554773595, 1.644853627, 1.750686071, 1.880793608, 2.053748911,
    2.326341928};

TNormal::TNormal() : TPDF(2) {
  Name = "Normal Distribution";
  Objective = [this](const TVariateArray& x) { return NormalDensity(x); };
}

double TNormal::NormalDensity(const TVariateArray& x) const {
  if (x.size() == 3) return StandardDensity((x[2] - x[0]) / x[1]);
  return StandardDensity((x[0] - Params[0]) / Params[1]);
}

double TNormal::StandardDensity(double z) {
  return std::exp(-z * z / 2) / std::sqrt(2 * std::numbers::pi);
}

double TNormal::NormalCDF(double z) {
  if (z == 0) return 0.5;
  const double b = z * z / 2;
  if (b > 64) return z >= 0 ? 1 : 0;
  const double p = b >= 1.5 ? 1 - GammaContinuedFraction(b) : GammaSeries(b);
  return z >= 0 ? (1 + p) / 2 : (1 - p) / 2;
}

double TNormal::GammaSeries(double x) {
  if (x == 0) return 0;
  if (x < 0) {
    std::cerr << "pause in GSER - x less than 0" << std::endl;
    return 0;
  }
  double ap = kGammaShape, term = 1 / kGammaShape, sum = term;
  bool converged = false;
  for (int n = 0; n < kGammaMaxTerms && !converged; ++n) {
    ap += 1;
    term *= x / ap;
    sum += term;
    converged = std::abs(term) < std::abs(sum) * kGammaEpsilon;
  }
  if (!converged) std::cerr << "pause in GSER - a too large, itmax too small" << std::endl;
  return sum * GammaPrefactor(x);
}

double TNormal::GammaContinuedFraction(double x) {
  double gOld = 0, g = 0;
  double a0 = 1, a1 = x, b0 = 0, b1 = 1, factor = 1;
  for (int n = 1; n <= kGammaMaxTerms; ++n) {
    const double an = n - kGammaShape, anf = n * factor;
    a0 = (a1 + a0 * an) * factor;
    b0 = (b1 + b0 * an) * factor;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    if (a1 != 0) {
      factor = 1 / a1;
      g = b1 * factor;
      if (std::abs((g - gOld) / g) < kGammaEpsilon) return GammaPrefactor(x) * g;
      gOld = g;
    }
  }
  return GammaPrefactor(x) * gOld;
}

double TNormal::NormalQuantile(double p) const {
  if (p < 0 || p > 1) std::cerr << "Normal inverse error" << std::endl;
  // Round half to even, the default rounding mode.
  const double k = std::nearbyint(100 * p) - 50;
  if (!(std::abs(k) <= 49))
    throw EProbab("Error: Probability " + FloatToStr(p) +
                  " is outside the range of the normal quantile (0.005 to 0.995)");
  const auto entry = static_cast<std::size_t>(std::abs(k));
  double z = k >= 0 ? NormalQuantileTable[entry] : -NormalQuantileTable[entry];
  for (int iteration = 0; iteration < 100; ++iteration) {
    const double step = (NormalCDF(z) - p) / StandardDensity(z);
    z -= step;
    if (std::abs(step) < Tolerance) return z;
  }
  throw EIterations(kTooManyIterations);
}

}  // namespace sarvenna
