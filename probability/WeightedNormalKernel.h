#pragma once

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "numerics/Vector.h"

namespace sarvenna {

struct TChartSeries;

// Failures of the kernel densities. The messages are the texts shown to the user.
SARVENNA_EXCEPTION(EKernel);

inline constexpr const char* kPdfBoundariesIncorrect = "Internal Error: PDF boundaries incorrect";

// Density of one scalar quantity estimated from a stream of observations by a normal
// kernel.
//
// The vector itself holds the weights: observations linearly binned onto KernelNodes grid
// nodes, node i at Origin + i*Step. The grid widens when an observation falls beyond it.
// The bandwidth is chosen by least-squares cross-validation computed through the Fourier
// transform of the binned weights (Silverman's FFT method); the smoothed density is then
// truncated to the accepted range [LowerLimit, UpperLimit] and kept in Smoothed, which the
// kernel owns: Smoothed[i] is the density at EffectiveLower + i*EffectiveStep, and after
// Smooth its values times EffectiveStep sum to 1. The usual sequence is AddObservation
// (any number of times), Normalise, FitBandwidth, Smooth, Summarise.
//
// The kernel also keeps the marks (node index and text) that the charts draw over the
// density. Observations that are rejected (outside the limits, not positive on the log
// scale, not finite, too far from the grid) are ignored without error.
class TWeightedNormalKernel : public TVector {
 public:
  static constexpr int KernelNodes = 256;

  // Weights and Smoothed of KernelNodes zeros; limits -inf and +inf, bandwidth 1, no grid
  // (Origin and Step 0), no marks, natural scale.
  TWeightedNormalKernel();
  TWeightedNormalKernel(const TWeightedNormalKernel& source);
  TWeightedNormalKernel& operator=(const TWeightedNormalKernel& source);
  // Constructs a default kernel and reads the record written by WriteTo into it.
  explicit TWeightedNormalKernel(TReader& reader);

  // Record: the weights' vector record, Median, Mode, MeanValue, Quantile05, Quantile95,
  // LowerLimit, UpperLimit, CutProbability, Origin, Step, Bandwidth, the mark texts and
  // mark indices (each a count and the items), LogScale, the vector record of Smoothed,
  // MarkHigh and ObservationCount. Reading raises EValueStream "Invalid property value"
  // when either vector does not hold KernelNodes values or the marks disagree in number.
  void ReadFrom(TReader& reader) override;
  void WriteTo(TWriter& writer) const override;

  // Everything back to the defaults except LogScale.
  void Reset();
  // Weights and the summary (Median, Mode, MeanValue, quantiles) to zero, no observations;
  // limits, grid, bandwidth and Smoothed are kept.
  void ClearWeights();
  // Accepted range of the observations and of the density. upper <= lower raises EKernel
  // "Internal Error: PDF boundaries incorrect" and changes nothing.
  void SetLimits(double lower, double upper);
  // ClearWeights, then the grid of KernelNodes nodes from lower with step
  // (upper - lower)/KernelNodes. upper <= lower raises EKernel (boundaries), after the
  // weights were cleared.
  void SetRange(double lower, double upper);
  // Observations are natural values (false) or taken as natural logarithms (true).
  void SetLogScale(bool logScale) { logScale_ = logScale; }
  void SetBandwidth(double bandwidth) { bandwidth_ = bandwidth; }

  // Adds one observation by linear binning: its unit mass goes to the two nodes around
  // it in proportion to its nearness (times Step). Below the first node the grid widens
  // downwards to x - (E - x)/4 (E the grid end), beyond the last node upwards to
  // x + (x - Origin)/4, then x is binned on the new grid. Rejected observations are
  // ignored and not counted.
  void AddObservation(double x);
  // Bins all of data at once onto a grid from min(data) - margin to max(data) + margin
  // (the last node); the weights come out normalised (sum times Step is 1), so Normalise
  // must not follow. Empty data only clears the weights.
  void BinData(const TVector& data, double margin);
  // Scales the weights of AddObservation so that their sum times Step is 1; with no
  // observations the weights are left as they are.
  void Normalise();
  // Moves the weights onto the grid [lower, upper) of KernelNodes nodes, mass preserved:
  // the weight of an old node is shared linearly between the new nodes around it, and an
  // old node outside the new nodes gives all its weight to the nearest end node.
  // upper <= lower raises EKernel (boundaries).
  void Regrid(double lower, double upper);
  // The same new grid, but Smoothed is re-sampled by 8-point polynomial interpolation of
  // the old grid's values (zero at and before the old Origin and beyond the old grid end),
  // values of the polynomial below zero cut off at zero, so the density stays non-negative.
  // Meant for a kernel whose limits do not cut its grid. upper <= lower raises EKernel.
  void RegridSmoothed(double lower, double upper);
  // Sets MeanValue to the mean of the weights' distribution and returns its standard
  // deviation (NaN when all weights are zero).
  double MeanAndSD();
  // Bandwidth by least-squares cross-validation: the minimiser of the score of the
  // observations themselves (TCrossValidation, on its fine grid) over [0.1, 1] times
  // 1.144*sd*N^(-1/5). A kernel that no longer holds its observations (read from a file)
  // scores its grid weights. With no observations the bandwidth becomes 1 without a
  // search; a sample without spread is a point mass and gets one grid step.
  void FitBandwidth();
  // Smoothed := the normal kernel estimate of the weights (through the FFT), negative
  // ripples of the transform set to zero, normalised. When the limits cut the grid it is
  // taken onto the nodes of the accepted range as the mass of each node's cell divided by
  // EffectiveStep (the cells of the first and last node are the halves inside the range),
  // with the mass smoothed across a limit reflected back inside. A density that sums to
  // zero (no observations) stays all zero.
  void Smooth();
  // Mode (interpolated maximum), MeanValue, and the 5%, 50% and 95% points (interpolated
  // on the cumulative sums) of Smoothed. Quantiles that are not reached keep their values.
  void Summarise();
  // "Mean: ... Mode: ... Median: ... 90%CI: ... to ...", prefixed "Natural Log " on the log
  // scale.
  std::string SummaryText() const;
  // The grid span where Smoothed reaches its minimum plus 1% of its range, one node wider
  // on each side.
  std::pair<double, double> PlotRange() const;

  // Chart operations. Each appends one point per node (x, Smoothed[i]) to series and
  // copies the kernel's marks into series.Marks; the caller empties the series first.
  // Colours between Quantile05 and Quantile95 kInsideColour, outside kOutsideColour, marks
  // at the three quantiles.
  void PlotQuantileBands(TChartSeries& series);
  // Points below cut in colour below (their density summed in CutProbability), the rest
  // in colour above; a mark with the probability below the cut at the first node at or
  // beyond it.
  void PlotCut(TChartSeries& series, int below, int above, double cut);
  // Moves the cut of a series filled by PlotCut: the points between the old and the new
  // cut node change colour and CutProbability, and the first mark moves with its new text.
  // A cut off the grid or a kernel without marks changes nothing.
  void MoveCut(TChartSeries& series, double cut);
  void ClearMarks();
  // Inserts a mark keeping the indices ascending; an equal index goes after the existing.
  void AddMark(int index, const std::string& text);
  // The text of the mark at exactly node index, else "".
  std::string MarkText(int index) const;

  // Grid quantities. The accepted range [EffectiveLower, EffectiveUpper] is the part of
  // the grid's nodes inside the limits; Smoothed's first node lies on its lower end and
  // its last node on its upper end.
  double GridEnd() const { return origin_ + KernelNodes * step_; }
  double LastNode() const { return origin_ + (KernelNodes - 1) * step_; }
  double EffectiveLower() const;
  double EffectiveUpper() const;
  // (EffectiveUpper - EffectiveLower)/(KernelNodes - 1); exactly Step when the limits do
  // not cut the grid.
  double EffectiveStep() const;
  double Width() const { return KernelNodes * step_; }

  const TVector& Weights() const { return *this; }
  const TVector& Smoothed() const { return smoothed_; }
  // The density for a caller that computes it itself (a marginal of a parameter density)
  // and then summarises it; it must keep its KernelNodes values.
  TVector& Smoothed() { return smoothed_; }
  double Median() const { return median_; }
  double Mode() const { return mode_; }
  double MeanValue() const { return meanValue_; }
  double Quantile05() const { return quantile05_; }
  double Quantile95() const { return quantile95_; }
  double LowerLimit() const { return lowerLimit_; }
  double UpperLimit() const { return upperLimit_; }
  double CutProbability() const { return cutProbability_; }
  double Origin() const { return origin_; }
  double Step() const { return step_; }
  double Bandwidth() const { return bandwidth_; }
  bool LogScale() const { return logScale_; }
  const TStringArray& MarkTexts() const { return markTexts_; }
  const TIntegerArray& MarkIndices() const { return markIndices_; }
  int MarkHigh() const { return markHigh_; }
  int ObservationCount() const { return observationCount_; }

 private:
  // True when a limit lies inside the grid, so that Smooth re-samples onto the accepted
  // range.
  bool LimitsCutGrid() const;
  // Smoothed, holding the estimate at the grid's nodes, becomes the mass of each node's
  // cell of the accepted range divided by EffectiveStep.
  void CellMassesOnAcceptedRange();
  // Position of node i of the accepted range.
  double EffectiveNode(int i) const { return EffectiveLower() + i * EffectiveStep(); }
  void MarksInto(TChartSeries& series) const;
  void ClearSummary();

  double median_ = 0;
  double mode_ = 0;
  double meanValue_ = 0;
  double quantile05_ = 0;
  double quantile95_ = 0;
  double lowerLimit_ = -std::numeric_limits<double>::infinity();
  double upperLimit_ = std::numeric_limits<double>::infinity();
  double cutProbability_ = 0;
  double origin_ = 0;
  double step_ = 0;
  double bandwidth_ = 1.0;
  bool logScale_ = false;
  TStringArray markTexts_;
  TIntegerArray markIndices_;
  TVector smoothed_{KernelNodes};
  int markHigh_ = -1;
  int observationCount_ = 0;
  // The observations binned since the weights were last cleared (natural logarithms on
  // the log scale), for the bandwidth; not part of the record.
  std::vector<double> observations_;
};

}  // namespace sarvenna
