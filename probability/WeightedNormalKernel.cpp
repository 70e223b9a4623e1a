#include "probability/WeightedNormalKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "numerics/CrossValidation.h"
#include "numerics/FunctionApproximation.h"
#include "numerics/MathFunctions.h"
#include "numerics/NumberFormat.h"
#include "numerics/ValueStream.h"
#include "probability/ChartSeries.h"

namespace sarvenna {

namespace {

constexpr int kLastNode = TWeightedNormalKernel::KernelNodes - 1;
// Window of the polynomial that re-samples the smoothed density onto a new grid.
constexpr int kRegridWindow = 8;
// Points of the polynomials through which the mode and the quantiles are interpolated.
constexpr int kSummaryWindow = 5;
// Quotients at or above this are taken as an overflow of the node index.
constexpr double kIndexOverflow = 2147483647.0;

// Mark texts of the charts: three significant digits.
std::string ChartNumber(double value) {
  return FormatGeneral(value, 3, 2);
}

void ThrowBoundaries() {
  throw EKernel(kPdfBoundariesIncorrect);
}

// The polynomial through the points (x[start + k], y[start + k]), k = 0..count-1.
void SetWindow(TApprox& approx, const TVariateArray& x, const TVariateArray& y, int start,
               int count) {
  approx.SetAbscissae(TVariateArray(x.begin() + start, x.begin() + start + count));
  approx.SetOrdinates(TVariateArray(y.begin() + start, y.begin() + start + count));
}

}  // namespace

TWeightedNormalKernel::TWeightedNormalKernel() : TVector(KernelNodes) {}

TWeightedNormalKernel::TWeightedNormalKernel(const TWeightedNormalKernel& source) = default;

TWeightedNormalKernel& TWeightedNormalKernel::operator=(const TWeightedNormalKernel& source) =
    default;

TWeightedNormalKernel::TWeightedNormalKernel(TReader& reader) : TWeightedNormalKernel() {
  ReadFrom(reader);
}

// ---------------------------------------------------------------------------------------
// Record

void TWeightedNormalKernel::ReadFrom(TReader& reader) {
  TVector::ReadFrom(reader);
  if (Count() != KernelNodes) throw EValueStream(kInvalidPropertyValue);
  for (double* field : {&median_, &mode_, &meanValue_, &quantile05_, &quantile95_, &lowerLimit_,
                        &upperLimit_, &cutProbability_, &origin_, &step_, &bandwidth_})
    *field = reader.ReadFloat();
  ReadStringArray(reader, markTexts_);
  ReadIntegerArray(reader, markIndices_);
  logScale_ = reader.ReadBoolean();
  smoothed_.ReadFrom(reader);
  if (smoothed_.Count() != KernelNodes) throw EValueStream(kInvalidPropertyValue);
  markHigh_ = reader.ReadInteger();
  observationCount_ = reader.ReadInteger();
  observations_.clear();
  if (markTexts_.size() != markIndices_.size() ||
      markHigh_ != static_cast<int>(markIndices_.size()) - 1)
    throw EValueStream(kInvalidPropertyValue);
}

void TWeightedNormalKernel::WriteTo(TWriter& writer) const {
  TVector::WriteTo(writer);
  for (double field : {median_, mode_, meanValue_, quantile05_, quantile95_, lowerLimit_,
                       upperLimit_, cutProbability_, origin_, step_, bandwidth_})
    writer.WriteFloat(field);
  WriteStringArray(writer, markTexts_);
  WriteIntegerArray(writer, markIndices_);
  writer.WriteBoolean(logScale_);
  smoothed_.WriteTo(writer);
  writer.WriteInteger(markHigh_);
  writer.WriteInteger(observationCount_);
}

// ---------------------------------------------------------------------------------------
// State

void TWeightedNormalKernel::ClearSummary() {
  median_ = mode_ = meanValue_ = quantile05_ = quantile95_ = 0;
}

void TWeightedNormalKernel::Reset() {
  Fill(0);
  smoothed_.Fill(0);
  bandwidth_ = 1.0;
  lowerLimit_ = -std::numeric_limits<double>::infinity();
  upperLimit_ = std::numeric_limits<double>::infinity();
  ClearSummary();
  cutProbability_ = origin_ = step_ = 0;
  ClearMarks();
  observationCount_ = 0;
  observations_.clear();
}

void TWeightedNormalKernel::ClearWeights() {
  Fill(0);
  ClearSummary();
  observationCount_ = 0;
  observations_.clear();
}

void TWeightedNormalKernel::SetLimits(double lower, double upper) {
  if (!(upper > lower)) ThrowBoundaries();
  lowerLimit_ = lower;
  upperLimit_ = upper;
}

void TWeightedNormalKernel::SetRange(double lower, double upper) {
  ClearWeights();
  if (!(upper > lower)) ThrowBoundaries();
  origin_ = lower;
  step_ = (upper - lower) / KernelNodes;
}

bool TWeightedNormalKernel::LimitsCutGrid() const {
  return lowerLimit_ > origin_ || upperLimit_ < LastNode();
}

double TWeightedNormalKernel::EffectiveLower() const {
  return std::max(origin_, lowerLimit_);
}

double TWeightedNormalKernel::EffectiveUpper() const {
  return std::min(upperLimit_, LastNode());
}

double TWeightedNormalKernel::EffectiveStep() const {
  // Without a cut the accepted range is the grid itself, to the last bit.
  if (!LimitsCutGrid()) return step_;
  return (EffectiveUpper() - EffectiveLower()) / kLastNode;
}

void TWeightedNormalKernel::CellMassesOnAcceptedRange() {
  // Integral of the linear interpolant of the grid values from node 0 to x: the cell
  // masses come out right however narrow the kernel is against the grid step, where
  // values read off at points between the grid nodes would miss or double its peaks.
  TVariateArray nodeIntegral(KernelNodes, 0.0);
  for (int k = 1; k < KernelNodes; ++k)
    nodeIntegral[k] = nodeIntegral[k - 1] +
                      0.5 * (std::max(smoothed_[k - 1], 0.0) + std::max(smoothed_[k], 0.0)) * step_;
  const auto integral = [&](double x) {
    const double position = (x - origin_) / step_;
    if (!(position > 0)) return 0.0;
    if (position >= kLastNode) return nodeIntegral[kLastNode];
    const int k = static_cast<int>(position);
    const double left = std::max(smoothed_[k], 0.0), right = std::max(smoothed_[k + 1], 0.0);
    const double d = (position - k) * step_;
    return nodeIntegral[k] + d * left + (right - left) * d * d / (2 * step_);
  };
  const auto mass = [&](double from, double to) { return integral(to) - integral(from); };

  // Every observation lies inside the accepted range, so the mass that smoothing carried
  // across a limit is folded back inside it (the reflection method, Silverman 1986, 2.10):
  // a stock near its unexploited state keeps its whole weight instead of losing the half
  // beyond the limit to renormalisation.
  const double lower = EffectiveLower(), upper = EffectiveUpper(), step = EffectiveStep();
  const bool foldLower = lowerLimit_ > origin_;
  const bool foldUpper = upperLimit_ < LastNode();
  TVector cells(KernelNodes);
  for (int i = 0; i < KernelNodes; ++i) {
    const double node = lower + i * step;
    const double from = std::max(lower, node - 0.5 * step);
    const double to = std::min(upper, node + 0.5 * step);
    double value = mass(from, to);
    if (foldLower) value += mass(2 * lower - to, 2 * lower - from);
    if (foldUpper) value += mass(2 * upper - to, 2 * upper - from);
    cells[i] = value / step;
  }
  smoothed_.Assign(cells);
}

// ---------------------------------------------------------------------------------------
// Binning and grids

void TWeightedNormalKernel::AddObservation(double x) {
  if (logScale_) {
    if (!(x > 0)) return;
    x = std::log(x);
  }
  if (!std::isfinite(x) || x < lowerLimit_ || x > upperLimit_) return;
  double position = (x - origin_) / step_;
  if (!(position < kIndexOverflow)) return;  // no grid yet, or too far above it
  // An observation left of node 0 or right of the last node widens the grid so that it
  // lies well inside; otherwise it would be binned with a negative weight or lost.
  if (position < 0) {
    const double end = GridEnd();
    const double lower = x - 0.25 * (end - x);
    if (!std::isfinite(lower)) return;
    Regrid(lower, end);
    position = (x - origin_) / step_;
  } else if (position >= kLastNode) {
    const double upper = x + 0.25 * (x - origin_);
    if (!std::isfinite(upper)) return;
    Regrid(origin_, upper);
    position = (x - origin_) / step_;
  }
  if (!(position >= 0 && position < kLastNode)) return;
  const int j = static_cast<int>(position);
  const double node = origin_ + j * step_;
  (*this)[j] += node + step_ - x;
  (*this)[j + 1] += x - node;
  ++observationCount_;
  observations_.push_back(x);
}

void TWeightedNormalKernel::BinData(const TVector& data, double margin) {
  if (data.Count() == 0) {
    Fill(0);
    observationCount_ = 0;
    observations_.clear();
    return;
  }
  double lowest, highest;
  data.MinMax(lowest, highest);
  origin_ = lowest - margin;
  step_ = (highest + margin - origin_) / kLastNode;
  observationCount_ = data.Count();
  observations_.assign(data.Data(), data.Data() + data.Count());
  LinearBin(data, data.High(), step_, origin_);
}

void TWeightedNormalKernel::Normalise() {
  const double divisor = step_ * step_ * observationCount_;
  if (std::abs(divisor) > 1e-15) Scale(1.0 / divisor);
}

void TWeightedNormalKernel::Regrid(double lower, double upper) {
  if (!(upper > lower)) ThrowBoundaries();
  const double step = (upper - lower) / KernelNodes;
  if (lower == origin_ && step == step_) return;
  TVector moved(KernelNodes);
  int j = 0;
  for (int i = 0; i < KernelNodes; ++i) {
    const double weight = (*this)[i];
    if (weight == 0) continue;
    const double t = origin_ + i * step_;
    if (t < lower) {
      moved[0] += weight;
      continue;
    }
    while (j < kLastNode - 1 && t > lower + (j + 1) * step) ++j;
    // Share of the left node; an old node beyond the last new node goes wholly to it.
    const double share = std::clamp((lower + (j + 1) * step - t) / step, 0.0, 1.0);
    moved[j] += share * weight;
    moved[j + 1] += (1 - share) * weight;
  }
  Assign(moved);
  origin_ = lower;
  step_ = step;
}

void TWeightedNormalKernel::RegridSmoothed(double lower, double upper) {
  if (!(upper > lower)) ThrowBoundaries();
  const double step = (upper - lower) / KernelNodes;
  if (lower == origin_ && step == step_) return;
  const double end = GridEnd();
  TVariateArray positions(KernelNodes), values(KernelNodes);
  for (int i = 0; i < KernelNodes; ++i) {
    positions[i] = origin_ + i * step_;
    values[i] = smoothed_[i];
  }
  constexpr int lastStart = KernelNodes - kRegridWindow;
  int start = 0;
  if (lower > origin_ && step_ > 0)
    start = static_cast<int>(std::clamp(std::round((lower - 3 * step_ - origin_) / step_), 0.0,
                                        static_cast<double>(lastStart)));
  TApprox approx;
  const auto setWindow = [&] {
    SetWindow(approx, positions, values, start, kRegridWindow);
    approx.SetLowerBound(0, origin_);
    approx.SetUpperBound(0, end);
  };
  setWindow();
  TVector resampled(KernelNodes);
  for (int i = 0; i < KernelNodes; ++i) {
    const double a = lower + i * step;
    if (a <= origin_ || a > end) continue;
    if (a > positions[start + 3] && start < lastStart) {
      while (a > positions[start + 3] && start < lastStart) ++start;
      setWindow();
    }
    // The polynomial swings below zero beside a steep flank of the density; a density
    // is never negative, so those swings are cut off at zero.
    resampled[i] = std::max(approx.ApproxValue(a), 0.0);
  }
  smoothed_.Assign(resampled);
  origin_ = lower;
  step_ = step;
}

// ---------------------------------------------------------------------------------------
// Estimation

double TWeightedNormalKernel::MeanAndSD() {
  double total = 0, moment = 0;
  for (int i = 0; i < KernelNodes; ++i) {
    total += (*this)[i];
    moment += (*this)[i] * (origin_ + i * step_);
  }
  meanValue_ = moment / total;
  double spread = 0;
  for (int i = 0; i < KernelNodes; ++i) {
    const double d = origin_ + i * step_ - meanValue_;
    spread += (*this)[i] * d * d;
  }
  return std::sqrt(spread / total);
}

void TWeightedNormalKernel::FitBandwidth() {
  if (observationCount_ == 0) {
    bandwidth_ = 1.0;
    return;
  }
  // The observations themselves when every one was kept; a kernel read from a file has
  // only its weights on the grid.
  const bool kept = static_cast<int>(observations_.size()) == observationCount_;
  const TCrossValidation score =
      kept ? TCrossValidation(observations_)
           : TCrossValidation(std::span<const double>(Data(), KernelNodes), step_,
                              observationCount_);
  const double bandwidth = score.Bandwidth();
  // A sample without spread is a point mass: the finest kernel the grid resolves.
  bandwidth_ = bandwidth > 0 ? bandwidth : step_;
}

void TWeightedNormalKernel::Smooth() {
  smoothed_.Assign(*this);
  smoothed_.RealFFT(1);
  smoothed_.SmoothGaussianSpectrum(Width(), bandwidth_);
  smoothed_.RealFFT(-1);

  const double effectiveStep = EffectiveStep();
  if (LimitsCutGrid()) CellMassesOnAcceptedRange();
  // A bandwidth below the grid step (cross-validation picks one next to a sharp edge of
  // the data) leaves small negative ripples of the discrete transform; a density has none.
  for (int i = 0; i < KernelNodes; ++i) smoothed_[i] = std::max(smoothed_[i], 0.0);
  const double total = effectiveStep * smoothed_.Sum();
  if (total != 0 && std::isfinite(total))
    smoothed_.Scale(1.0 / total);
  else
    smoothed_.Fill(0);  // nothing was observed: no density
}

void TWeightedNormalKernel::Summarise() {
  const double lower = EffectiveLower(), step = EffectiveStep();
  // The running sum through node i is the mass up to the right edge of node i's cell,
  // half a step beyond the node; placing it at the node itself would move every quantile
  // half a step to the left.
  TVariateArray positions(KernelNodes), density(KernelNodes), cellEnds(KernelNodes),
      cumulative(KernelNodes);
  double running = 0;
  for (int i = 0; i < KernelNodes; ++i) {
    positions[i] = lower + i * step;
    cellEnds[i] = positions[i] + 0.5 * step;
    density[i] = smoothed_[i];
    running += smoothed_[i];
    cumulative[i] = running;
  }
  const auto windowStart = [](int i) { return std::clamp(i - 2, 0, KernelNodes - kSummaryWindow); };

  TApprox approx;
  SetWindow(approx, positions, density, windowStart(smoothed_.MaxIndex()), kSummaryWindow);
  mode_ = approx.FindMaximum();

  const std::array<double, 3> targets{0.05 / step, 0.5 / step, 0.95 / step};
  const std::array<double*, 3> quantiles{&quantile05_, &median_, &quantile95_};
  std::size_t next = 0;
  double moment = 0;
  for (int i = 0; i < KernelNodes; ++i) {
    moment += density[i] * positions[i];
    if (next < targets.size() && cumulative[i] > targets[next]) {
      SetWindow(approx, cellEnds, cumulative, windowStart(i), kSummaryWindow);
      *quantiles[next] = approx.InverseValue(targets[next]);
      ++next;
    }
  }
  meanValue_ = moment * step;
}

std::string TWeightedNormalKernel::SummaryText() const {
  const int precision = meanValue_ >= 1 ? 7 : 4;
  const auto number = [precision](double value) { return FormatGeneral(value, precision, 2); };
  return std::string(logScale_ ? "Natural Log " : "") + " Mean: " + number(meanValue_) + " " +
         " Mode: " + number(mode_) + " " + " Median: " + number(median_) + " " +
         " 90%CI: " + number(quantile05_) + " to " + number(quantile95_);
}

std::pair<double, double> TWeightedNormalKernel::PlotRange() const {
  double lowest, highest;
  smoothed_.MinMax(lowest, highest);
  const double threshold = lowest + 0.01 * (highest - lowest);
  int i = 1;
  while (i < kLastNode && smoothed_[i] < threshold) ++i;
  int j = kLastNode - 1;
  while (j > i && smoothed_[j] < threshold) --j;
  return {origin_ + (i - 1) * step_, origin_ + (j + 1) * step_};
}

// ---------------------------------------------------------------------------------------
// Charts

void TWeightedNormalKernel::PlotQuantileBands(TChartSeries& series) {
  ClearMarks();
  const std::array<double, 3> bounds{quantile05_, median_, quantile95_};
  // Colour from each boundary on: inside the interval after the 5% point, outside after
  // the 95% point.
  const std::array<int, 3> colours{kInsideColour, kInsideColour, kOutsideColour};
  int colour = kOutsideColour;
  std::size_t next = 0;
  for (int i = 0; i < KernelNodes; ++i) {
    const double x = EffectiveNode(i);
    while (next < bounds.size() && x > bounds[next]) {
      colour = colours[next];
      AddMark(i, ChartNumber(bounds[next]));
      ++next;
    }
    series.AddPoint(x, smoothed_[i], colour);
  }
  MarksInto(series);
}

void TWeightedNormalKernel::PlotCut(TChartSeries& series, int below, int above, double cut) {
  ClearMarks();
  cutProbability_ = 0;
  bool marked = false;
  for (int i = 0; i < KernelNodes; ++i) {
    const double x = EffectiveNode(i);
    if (x < cut) {
      cutProbability_ += smoothed_[i];
      series.AddPoint(x, smoothed_[i], below);
      continue;
    }
    if (!marked) {
      AddMark(i, ChartNumber(cutProbability_ * EffectiveStep()));
      marked = true;
    }
    series.AddPoint(x, smoothed_[i], above);
  }
  MarksInto(series);
}

void TWeightedNormalKernel::MoveCut(TChartSeries& series, double cut) {
  const double position = (cut - EffectiveLower()) / EffectiveStep();
  if (!(position > -1 && position < KernelNodes) || markIndices_.empty()) return;
  const int j = static_cast<int>(position);
  const int k = markIndices_[0];
  const auto recolour = [&series](int point, int colour) {
    if (point >= 0 && point < static_cast<int>(series.Points.size()))
      series.Points[point].Colour = colour;
  };
  for (int p = k; p < j; ++p) {
    recolour(p, kOutsideColour);
    cutProbability_ += smoothed_[p];
  }
  for (int p = j; p < k; ++p) {
    recolour(p, kInsideColour);
    cutProbability_ -= smoothed_[p];
  }
  markIndices_[0] = j;
  markTexts_[0] = ChartNumber(cutProbability_ * EffectiveStep());
  MarksInto(series);
}

void TWeightedNormalKernel::ClearMarks() {
  markHigh_ = -1;
  markTexts_.clear();
  markIndices_.clear();
}

void TWeightedNormalKernel::AddMark(int index, const std::string& text) {
  const auto at = std::upper_bound(markIndices_.begin(), markIndices_.end(), index);
  const auto offset = at - markIndices_.begin();
  markIndices_.insert(at, index);
  markTexts_.insert(markTexts_.begin() + offset, text);
  markHigh_ = static_cast<int>(markIndices_.size()) - 1;
}

std::string TWeightedNormalKernel::MarkText(int index) const {
  const auto at = std::lower_bound(markIndices_.begin(), markIndices_.end(), index);
  if (at == markIndices_.end() || *at != index) return {};
  return markTexts_[at - markIndices_.begin()];
}

void TWeightedNormalKernel::MarksInto(TChartSeries& series) const {
  series.Marks.clear();
  for (std::size_t m = 0; m < markIndices_.size(); ++m)
    series.Marks.push_back({markIndices_[m], markTexts_[m]});
}

}  // namespace sarvenna
