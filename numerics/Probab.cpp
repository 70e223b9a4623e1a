#include "numerics/Probab.h"

#include <algorithm>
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
// Below this probability the quantile's rational approximation uses its tail form.
constexpr double kQuantileTailStart = 0.02425;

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

std::uint64_t TRan::Word() {
  return engine_();
}

namespace {

thread_local TRan* scopedGenerator = nullptr;

// The finaliser of SplitMix64: every bit of x moves about half the bits of the result.
std::uint64_t Mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

TRan& GlobalRan() {
  if (scopedGenerator) return *scopedGenerator;
  static TRan generator;
  return generator;
}

std::uint64_t StreamSeed(std::uint64_t family, std::uint64_t index) {
  return Mix(family ^ Mix(index + 0x9e3779b97f4a7c15ULL));
}

TRanScope::TRanScope(TRan& generator) : outer_(scopedGenerator) {
  scopedGenerator = &generator;
}

TRanScope::~TRanScope() {
  scopedGenerator = outer_;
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
  // The complementary error function keeps its relative accuracy far into the lower tail,
  // where 1 minus the upper probability would leave nothing but rounding.
  return 0.5 * std::erfc(-z / std::numbers::sqrt2);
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

namespace {

// Rational approximation of the standard normal quantile of p <= 1/2 (P. J. Acklam's, with
// relative error below 1.2e-9), the start of the refinement below.
double RationalLowerQuantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  if (p < kQuantileTailStart) {
    const double q = std::sqrt(-2 * std::log(p));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
  }
  const double q = p - 0.5;
  const double r = q * q;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

}  // namespace

double TNormal::NormalQuantile(double p) const {
  if (p < 0 || p > 1) std::cerr << "Normal inverse error" << std::endl;
  if (!(p > 0 && p < 1))
    throw EProbab("Error: Probability " + FloatToStr(p) +
                  " is outside the range of the normal quantile (0 to 1, both excluded)");
  if (p == 0.5) return 0;
  // The upper half by symmetry: 1 - p is exact there, and small tail probabilities keep
  // their relative accuracy.
  const bool upper = p > 0.5;
  const double q = upper ? 1 - p : p;
  double z = RationalLowerQuantile(q);
  // Halley steps on Phi(z) - q, each tripling the correct digits. Near the centre the
  // difference is formed from erf and q - 1/2 (exact there), so that a quantile close to
  // zero keeps its relative accuracy too.
  for (int step = 0; step < 2; ++step) {
    const double error = q < kQuantileTailStart
                             ? NormalCDF(z) - q
                             : 0.5 * std::erf(z / std::numbers::sqrt2) - (q - 0.5);
    const double u = error * std::sqrt(2 * std::numbers::pi) * std::exp(z * z / 2);
    z -= u / (1 + z * u / 2);
  }
  return upper ? -z : z;
}

double SampleQuantile(TVariateArray values, double p) {
  std::erase_if(values, [](double x) { return std::isnan(x); });
  if (values.empty()) return Missing;
  const double h = static_cast<double>(values.size() - 1) * std::clamp(p, 0.0, 1.0);
  const auto below = static_cast<std::size_t>(std::floor(h));
  const auto above = std::min(below + 1, values.size() - 1);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(below),
                   values.end());
  const double low = values[below];
  if (above == below) return low;
  const double high =
      *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(above), values.end());
  return low + (h - static_cast<double>(below)) * (high - low);
}

}  // namespace sarvenna
