#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "numerics/MathFunctions.h"

namespace sarvenna {

class TVector;

// Failures of the distributions: a probability outside the range the normal quantile
// can start from, a uniform integer asked of an empty range.
SARVENNA_EXCEPTION(EProbab);

// The random generator: uniform deviates, uniform integers and standard normal deviates
// by the polar method. The underlying engine is 64-bit Mersenne Twister, seeded from the
// clock on construction.
class TRan : public TMathFunction {
 public:
  TRan();

  // Restarts the engine from seed and forgets any cached normal deviate, so that the
  // draws that follow repeat exactly (tests, sarvenna-cli --seed).
  void SetSeed(std::uint64_t seed);

  // A uniform deviate in [0, 1).
  double Uniform();
  // A uniform integer in 0..n-1; raises EProbab for n < 1.
  int UniformInt(int n);
  // A standard normal deviate. The polar method makes two from one pair of uniforms: the
  // second is kept and returned by the next call.
  double Normal();
  // 64 random bits, as the seed of a family of streams (StreamSeed).
  std::uint64_t Word();

 private:
  std::mt19937_64 engine_;
  double cachedDeviate_ = 0;
  bool haveCached_ = false;
};

// The one random generator of the system, created on first use and seeded from the clock;
// on a thread inside a TRanScope, the scope's generator instead.
TRan& GlobalRan();

// The seed of stream `index` of the family of streams `family` (a Word of a generator),
// well spread for neighbouring indices. Work done item by item on several threads takes
// item i's random numbers from stream i, so that it is the same on any number of threads.
std::uint64_t StreamSeed(std::uint64_t family, std::uint64_t index);

// While it lives, GlobalRan() on the thread that made it is `generator`. Scopes nest.
class TRanScope {
 public:
  explicit TRanScope(TRan& generator);
  ~TRanScope();
  TRanScope(const TRanScope&) = delete;
  TRanScope& operator=(const TRanScope&) = delete;

 private:
  TRan* outer_;
};

// Sets every element of vector to a standard normal deviate from GlobalRan.
void FillNormal(TVector& vector);

// Base of the probability distributions. Its objective is LogUniformDensity over the
// parameter bounds.
class TPDF : public TMathFunction {
 public:
  explicit TPDF(int n);

  // -ln of the volume of the bounds box when every x[i] lies within its bounds (0 with no
  // parameters), -inf otherwise.
  double LogUniformDensity(const TVariateArray& x) const;

  std::string Name;
};

// The normal distribution; parameter 0 is the mean, parameter 1 the standard deviation.
// Its objective is NormalDensity.
class TNormal : public TPDF {
 public:
  TNormal();

  // With three values (mean, sd, value): phi((value - mean)/sd); otherwise
  // phi((x[0] - mean)/sd) with the object's parameters. Not divided by sd.
  double NormalDensity(const TVariateArray& x) const;

  // phi(z) = exp(-z^2/2)/sqrt(2 pi).
  static double StandardDensity(double z);
  // Phi(z) = erfc(-z/sqrt 2)/2, to full relative accuracy in the lower tail (about 1e-198
  // at z = -30) and 1 beyond z of about 8.3.
  static double NormalCDF(double z);
  // P(1/2, x) by its series. For x < 0, or when 100 terms do not converge, a diagnostic
  // line goes to standard error and the computation continues (0, respectively the sum).
  static double GammaSeries(double x);
  // Q(1/2, x) = 1 - P(1/2, x) by its continued fraction.
  static double GammaContinuedFraction(double x);

  // z with Phi(z) = p for any p in (0, 1), to about 1e-15 relative: a rational
  // approximation refined by two Halley steps. p <= 0, p >= 1 or NaN raises EProbab
  // "Error: Probability p is outside the range of the normal quantile (0 to 1, both
  // excluded)"; p outside [0, 1] also writes "Normal inverse error" to standard error.
  double NormalQuantile(double p) const;
};

// The p quantile (0 <= p <= 1) of values, missing ones left out: linear interpolation
// between the order statistics x(0) <= ... <= x(n-1) at h = (n - 1) p (Hyndman and Fan's
// type 7, the default of R and numpy). Missing when no value is present.
double SampleQuantile(TVariateArray values, double p);

}  // namespace sarvenna
