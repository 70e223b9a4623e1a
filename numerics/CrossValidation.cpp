#include "numerics/CrossValidation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace sarvenna {

namespace {

// Steps of the grid at least per smallest bandwidth searched.
constexpr double kStepsPerBandwidth = 3;
// Empty margin after the sample, in largest bandwidths: the wider kernel (standard
// deviation √2·h) has fallen below 1e-18 of its peak there, so no pair wraps round the
// period of the transform.
constexpr double kMarginBandwidths = 13;
// Terms of the series below this (relative to the k = 0 term, the largest) are dropped:
// the rest decreases faster than geometrically.
constexpr double kNegligibleTerm = 1e-18;
// Points of the geometric scan of Minimise, and the relative width at which the golden
// sections stop.
constexpr int kScanPoints = 16;
constexpr double kRelativeTolerance = 1e-5;

// exp(−2πik/n) for k = 0..n/2 into cosines and sines: exact values every 64 entries and
// rotations in between, so that few trigonometric functions are evaluated and the
// rounding of the rotations never builds up.
void Twiddles(std::size_t n, std::vector<double>& cosines, std::vector<double>& sines) {
  const std::size_t count = n / 2 + 1;
  cosines.resize(count);
  sines.resize(count);
  const double angle = -2 * std::numbers::pi / static_cast<double>(n);
  const double stepCos = std::cos(angle), stepSin = std::sin(angle);
  for (std::size_t k = 0; k < count; ++k) {
    if (k % 64 == 0) {
      cosines[k] = std::cos(angle * static_cast<double>(k));
      sines[k] = std::sin(angle * static_cast<double>(k));
    } else {
      cosines[k] = cosines[k - 1] * stepCos - sines[k - 1] * stepSin;
      sines[k] = cosines[k - 1] * stepSin + sines[k - 1] * stepCos;
    }
  }
}

// In-place radix-2 transform a_k := Σ_j a_j exp(−2πi jk/n) of the n = re.size() values
// (re, im), n a power of two; cosines and sines are the twiddles of a length N that n
// divides. The products are written out on separate real and imaginary parts.
void Fourier(std::vector<double>& re, std::vector<double>& im, const std::vector<double>& cosines,
             const std::vector<double>& sines, std::size_t N) {
  const std::size_t n = re.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::size_t half = length / 2;
    const std::size_t stride = N / length;
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t j = 0; j < half; ++j) {
        const double c = cosines[j * stride], s = sines[j * stride];
        const std::size_t p = start + j, q = p + half;
        const double vr = re[q] * c - im[q] * s;
        const double vi = re[q] * s + im[q] * c;
        re[q] = re[p] - vr;
        im[q] = im[p] - vi;
        re[p] += vr;
        im[p] += vi;
      }
    }
  }
}

std::size_t NodesFor(double span, double step) {
  const double wanted = span / step + 2;
  std::size_t nodes = 4;
  while (static_cast<double>(nodes) < wanted && nodes < TCrossValidation::MaxNodes) nodes <<= 1;
  return nodes;
}

}  // namespace

TCrossValidation::TCrossValidation(std::span<const double> values) {
  // One pass for the count, range and spread; the values are taken about the first one so
  // that the sum of squares keeps its precision.
  const auto first = std::find_if(values.begin(), values.end(),
                                  [](double x) { return std::isfinite(x); });
  if (first == values.end()) return;
  const double shift = *first;
  double sum = 0, squares = 0, lowest = shift, highest = shift;
  int count = 0;
  for (auto x = first; x != values.end(); ++x) {
    if (!std::isfinite(*x)) continue;
    ++count;
    const double d = *x - shift;
    sum += d;
    squares += d * d;
    lowest = std::min(lowest, *x);
    highest = std::max(highest, *x);
  }
  count_ = count;
  if (count_ < 2) return;
  sd_ = std::sqrt(std::max(0.0, (squares - sum * sum / count_) / (count_ - 1)));
  if (UpperBandwidth() > 0) BinValues(values, lowest, highest);
}

TCrossValidation::TCrossValidation(std::span<const double> weights, double step, int count) {
  double total = 0, moment = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    total += weights[i];
    moment += weights[i] * static_cast<double>(i);
  }
  if (count < 2 || !(total > 0) || !(step > 0)) return;
  count_ = count;
  const double mean = moment / total;
  double spread = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const double d = static_cast<double>(i) - mean;
    spread += weights[i] * d * d;
  }
  sd_ = step * std::sqrt(spread / total * count_ / (count_ - 1));
  if (!(UpperBandwidth() > 0)) return;
  // The grid is the one given, padded with empty nodes beyond the margin.
  step_ = step;
  const double margin = kMarginBandwidths * UpperBandwidth();
  const std::size_t nodes = NodesFor(static_cast<double>(weights.size()) * step + margin, step);
  std::vector<double> grid(std::max(nodes, weights.size()), 0.0);
  for (std::size_t i = 0; i < weights.size(); ++i) grid[i] = weights[i] * count_ / total;
  selfSame_ = count_;  // where in its cell each observation lay is no longer known
  period_ = static_cast<double>(grid.size()) * step_;
  Transform(grid);
}

double TCrossValidation::UpperBandwidth() const {
  if (count_ < 2 || !(sd_ > 0) || !std::isfinite(sd_)) return 0;
  return 1.144 * sd_ * std::pow(static_cast<double>(count_), -0.2);
}

void TCrossValidation::BinValues(std::span<const double> values, double lowest, double highest) {
  const double upper = UpperBandwidth();
  // The empty margin goes after the sample only: a pair wraps round the period at its
  // distance from the period, never less than the margin.
  const double span = highest - lowest + kMarginBandwidths * upper;
  // The fewest nodes (a power of two) that give a step of at most the coarsest allowed,
  // then the finest step those nodes allow.
  const std::size_t nodes = NodesFor(span, upper / 10 / kStepsPerBandwidth);
  step_ = span / static_cast<double>(nodes - 2);
  const double perStep = 1 / step_;
  std::vector<double> grid(nodes, 0.0);
  // Σ 2t(1−t) in four partial sums, so that the additions do not wait on each other.
  double spread[4] = {0, 0, 0, 0};
  std::size_t i = 0;
  const auto last = static_cast<std::int64_t>(nodes) - 2;
  for (double x : values) {
    if (!std::isfinite(x)) continue;
    const double position = (x - lowest) * perStep;
    const std::int64_t j = std::min(static_cast<std::int64_t>(position), last);
    const double t = position - static_cast<double>(j);
    grid[static_cast<std::size_t>(j)] += 1 - t;
    grid[static_cast<std::size_t>(j) + 1] += t;
    spread[i++ & 3] += 2 * t * (1 - t);
  }
  selfNeighbour_ = spread[0] + spread[1] + spread[2] + spread[3];
  selfSame_ = count_ - selfNeighbour_;
  period_ = static_cast<double>(nodes) * step_;
  Transform(grid);
}

void TCrossValidation::Transform(std::vector<double>& grid) {
  // A real sequence of n values through a complex transform of n/2: even values as real
  // parts, odd ones as imaginary parts, then separated.
  const std::size_t n = grid.size();
  const std::size_t half = n / 2;
  std::vector<double> re(half), im(half), cosines, sines;
  for (std::size_t j = 0; j < half; ++j) {
    re[j] = grid[2 * j];
    im[j] = grid[2 * j + 1];
  }
  Twiddles(n, cosines, sines);
  Fourier(re, im, cosines, sines, n);
  power_.assign(half + 1, 0.0);
  for (std::size_t k = 0; k <= half; ++k) {
    const std::size_t a = k % half, b = (half - k) % half;
    // With z_k and conj(z_{n/2−k}): even = their mean, odd = −i times half their
    // difference, and X_k = even + exp(−2πik/n)·odd.
    const double er = 0.5 * (re[a] + re[b]), ei = 0.5 * (im[a] - im[b]);
    const double oddRe = 0.5 * (im[a] + im[b]), oddIm = -0.5 * (re[a] - re[b]);
    const double c = cosines[k], s = sines[k];
    const double xr = er + c * oddRe - s * oddIm;
    const double xi = ei + c * oddIm + s * oddRe;
    power_[k] = xr * xr + xi * xi;
  }
}

double TCrossValidation::Score(double h) const {
  if (power_.empty() || !(h > 0)) return std::numeric_limits<double>::infinity();
  const double n = count_;
  const double omega = 2 * std::numbers::pi / period_;
  // Σ over all frequencies k of |ĉ_k|²·exp(−s k²): the pair sum of a kernel whose Fourier
  // transform is exp(−s k²) (s = (hω)² for the wider kernel, half that for the narrower).
  // The factors exp(−s k²) come by recurrence, without an exponential per term.
  const double wide = (h * omega) * (h * omega);
  const double narrow = wide / 2;
  double sumWide = power_[0], sumNarrow = power_[0];
  double termWide = 1, termNarrow = 1;
  double ratioWide = std::exp(-wide), ratioNarrow = std::exp(-narrow);
  const double stepWide = ratioWide * ratioWide, stepNarrow = ratioNarrow * ratioNarrow;
  const std::size_t last = power_.size() - 1;
  for (std::size_t k = 1; k < last; ++k) {
    termNarrow *= ratioNarrow;
    ratioNarrow *= stepNarrow;
    if (termNarrow < kNegligibleTerm) break;
    termWide *= ratioWide;
    ratioWide *= stepWide;
    sumNarrow += 2 * power_[k] * termNarrow;
    sumWide += 2 * power_[k] * termWide;
  }
  sumWide /= period_;
  sumNarrow /= period_;
  // The self pairs as binning left them: the same node, or the two nodes around the
  // observation one step apart.
  const double rootPi = std::sqrt(std::numbers::pi);
  const double wideAt0 = 1 / (2 * rootPi * h);
  const double narrowAt0 = 1 / (std::numbers::sqrt2 * rootPi * h);
  const double u = step_ / h;
  const double selfWide = wideAt0 * (selfSame_ + selfNeighbour_ * std::exp(-u * u / 4));
  const double selfNarrow = narrowAt0 * (selfSame_ + selfNeighbour_ * std::exp(-u * u / 2));
  const double crossWide = sumWide - selfWide;
  const double crossNarrow = sumNarrow - selfNarrow;
  return (crossWide + n * wideAt0) / (n * n) - 2 * crossNarrow / (n * (n - 1));
}

double TCrossValidation::Minimise(double lower, double upper) const {
  if (!(upper > lower)) return upper;
  // Scan, so that the least score is found wherever on the bracket it lies.
  const double ratio = std::pow(upper / lower, 1.0 / (kScanPoints - 1));
  double best = lower, bestScore = Score(lower);
  int bestIndex = 0;
  for (int i = 1; i < kScanPoints; ++i) {
    const double h = i == kScanPoints - 1 ? upper : lower * std::pow(ratio, i);
    const double score = Score(h);
    if (score < bestScore) {
      best = h;
      bestScore = score;
      bestIndex = i;
    }
  }
  // Golden sections on ln h across the cells either side of the best point.
  double a = std::log(bestIndex == 0 ? lower : best / ratio);
  double b = std::log(bestIndex == kScanPoints - 1 ? upper : best * ratio);
  const double golden = (std::sqrt(5.0) - 1) / 2;
  double c = b - golden * (b - a), d = a + golden * (b - a);
  double fc = Score(std::exp(c)), fd = Score(std::exp(d));
  while (b - a > kRelativeTolerance) {
    if (fc < fd) {
      b = d;
      d = c;
      fd = fc;
      c = b - golden * (b - a);
      fc = Score(std::exp(c));
    } else {
      a = c;
      c = d;
      fc = fd;
      d = a + golden * (b - a);
      fd = Score(std::exp(d));
    }
  }
  const double refined = std::exp(fc < fd ? c : d);
  if (std::min(fc, fd) < bestScore) return refined;
  return best;
}

double TCrossValidation::Bandwidth() const {
  const double upper = UpperBandwidth();
  if (!(upper > 0)) return 0;
  return Minimise(upper / 10, upper);
}

}  // namespace sarvenna
