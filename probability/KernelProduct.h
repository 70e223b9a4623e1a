#pragma once

#include <vector>

#include "numerics/ArrayTypes.h"

namespace sarvenna {

// Exact draws from the normalised product of several Gaussian kernel mixtures over n
// parameters, each factor a mixture of equally weighted kernels over some of them.
//
// The product of one kernel from every factor is a Gaussian whose precision Λ is the sum of
// the kernels' precisions P_m and whose centre is Λ⁻¹·η, η = Σ P_m·μ_m; its mass (the
// overlap of the chosen kernels) is, up to a constant,
//   exp(Σ_m (−½ μ_mᵀP_mμ_m) + ½ ηᵀΛ⁻¹η) · Π_m c_m / √det Λ,
// which for two kernels over the same parameters is the normal density of μ_1 − μ_2 under
// H_1 + H_2. A draw picks one combination of rows by that mass and then a deviate of its
// product Gaussian. Rows of one factor that share a kernel form a group; a class is one
// group per factor, and within a class Λ is fixed, so the mass of a combination depends on
// the rows chosen so far only through the running sum of P·μ. Rows are then chosen factor
// by factor, each by its exact conditional weight: the mass summed over every completion
// by the remaining factors. The factors are taken in decreasing number of rows, so the
// first (largest) factor's weights are computed once and every later choice sums over the
// smaller factors only. Directions with no precision (|eigenvalue| <= 1e-9) stay at 0.
class TKernelProduct {
 public:
  // Rows of one factor that share one kernel.
  struct TKernelGroup {
    // k×k row-major precision over the factor's own parameters.
    TVariateArray precision;
    // ln of the kernel's normalising constant (½ ln pdet P − rank/2 · ln 2π).
    double logNormaliser = 0;
    // One array of k centres per row.
    TVariateMatrix centres;
    bool operator==(const TKernelGroup&) const = default;
  };
  struct TFactor {
    // The parameter index of each of the factor's k parameters; -1 leaves it out.
    TIntegerArray map;
    std::vector<TKernelGroup> groups;
    bool operator==(const TFactor&) const = default;
  };

  // factors with no rows are ignored. Precomputes the class weights and the first
  // factor's row weights.
  TKernelProduct(int n, std::vector<TFactor> factors);
  ~TKernelProduct();

  int Count() const { return n_; }
  const std::vector<TFactor>& Factors() const { return factors_; }
  // out := one draw (n values; zeros without factors), from GlobalRan: one uniform per
  // factor (and one for the class when there are several) and then n normal deviates.
  void Draw(TVariateArray& out);

 private:
  struct TScratch {
    TVariateArray terms;
    TVariateArray running;
  };

 public:
  // The working space of one thread's draws.
  class TWorkspace {
    friend class TKernelProduct;
    std::vector<TScratch> scratch;
  };
  TWorkspace NewWorkspace() const;
  // Draw with the calling thread's own workspace: several threads may draw at once, each
  // with its own workspace (and its own GlobalRan, see TRanScope).
  void Draw(TVariateArray& out, TWorkspace& workspace) const;

 private:
  struct TLevel;
  struct TClass;
  // ln of the mass summed over every choice of rows for levels k.. given the running sum.
  double LogMass(const TClass& c, int k, const double* running,
                 std::vector<TScratch>& scratch) const;
  // Fills scratch[k].terms with each row's ln weight at level k given the running sum.
  void LevelTerms(const TClass& c, int k, const double* running,
                  std::vector<TScratch>& scratch) const;
  // The cumulative weights of the terms into cumulative.
  static void CumulativeOf(const TVariateArray& terms, TVariateArray& cumulative);
  // The second level's weights after first row `firstRow`, computed on first use and kept.
  const TVariateArray& SecondWeights(const TClass& c, int firstRow, const double* running,
                                     std::vector<TScratch>& scratch) const;
  int Pick(const TVariateArray& cumulative) const;

  int n_;
  std::vector<TFactor> factors_;
  std::vector<TClass> classes_;
  TVariateArray classCumulative_;
  TWorkspace workspace_;  // of the plain Draw
};

}  // namespace sarvenna
