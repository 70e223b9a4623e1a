#pragma once

#include <span>
#include <vector>

namespace sarvenna {

// Least-squares cross-validation of the bandwidth h of a normal kernel density estimate
// (Silverman 1986, 3.4.3):
//   LSCV(h) = ∫ f̂² − 2/n Σ_i f̂₋ᵢ(x_i)
//           = [Σ_{i,j} φ_{√2 h}(x_i − x_j)]/n² − 2 [Σ_{i≠j} φ_h(x_i − x_j)]/(n(n−1)),
// φ_s the normal density of standard deviation s. The sample is linearly binned onto a grid
// whose step is at most a third of the smallest bandwidth searched, padded with empty nodes so
// that no pair wraps round, and the pair sums are evaluated as complete series over its
// discrete Fourier transform; the self pairs that binning spreads over neighbouring nodes
// are taken out exactly. The score of a bandwidth then differs from the exact pairwise one
// by the binning alone (of the order of (step/h)²).
class TCrossValidation {
 public:
  // The largest number of grid nodes; a sample so spread out that the step would need more
  // gets a coarser step.
  static constexpr int MaxNodes = 1 << 18;

  // From the sample values (non-finite ones are skipped).
  explicit TCrossValidation(std::span<const double> values);
  // From weights already binned on a grid of the given step (node i at i*step), standing
  // for count observations; the weights are rescaled to sum to count.
  TCrossValidation(std::span<const double> weights, double step, int count);

  // Observations used and their standard deviation (n − 1 divisor).
  int Count() const { return count_; }
  double StandardDeviation() const { return sd_; }
  // The normal-reference upper end of the search, 1.144·sd·n^(−1/5); 0 for fewer than two
  // observations or a sample without spread.
  double UpperBandwidth() const;
  // LSCV(h) for h > 0.
  double Score(double h) const;
  // The bandwidth of least score on [lower, upper]: the score is scanned on a geometric
  // grid and the best cell refined by golden sections, so a local minimum elsewhere does
  // not capture the search. An end is returned when the least score lies there.
  double Minimise(double lower, double upper) const;
  // Minimise over [UpperBandwidth()/10, UpperBandwidth()]; 0 when UpperBandwidth is 0.
  double Bandwidth() const;

 private:
  // Bins the values onto a fresh grid and transforms it.
  void BinValues(std::span<const double> values, double lowest, double highest);
  // |ĉ_k|² of the grid weights for k = 0..nodes/2 into power_.
  void Transform(std::vector<double>& grid);

  int count_ = 0;
  double sd_ = 0;
  double step_ = 0;
  double period_ = 0;  // nodes·step
  // Self pairs spread by binning: Σ (1−t)² + t² and Σ 2t(1−t) over the observations, t the
  // share of an observation's right node.
  double selfSame_ = 0;
  double selfNeighbour_ = 0;
  std::vector<double> power_;
};

}  // namespace sarvenna
