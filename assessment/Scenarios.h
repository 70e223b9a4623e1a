#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/FunctionApproximation.h"
#include "numerics/Vector.h"
#include "probability/ChartSeries.h"
#include "probability/WeightedNormalKernel.h"
#include "stock/Population.h"

namespace sarvenna {

class TReader;
class TSocietySample;
class TWriter;

// Number of reference-point distributions a scenario keeps, one per reference-point kind
// of the populations; ReferencePointNames gives their display names.
inline constexpr int kReferenceKinds = kReferencePointCount;

// Number of projected periods of the short projections.
inline constexpr int kProjectionPeriods = 5;

// Value of control level `level` of a range stepped from minimum to maximum in
// `increments` equal steps: level * (maximum - minimum) / increments + minimum (the
// minimum at every level when there are no increments).
double ControlLevelValue(double minimum, double maximum, int increments, int level);

// Reference-point distributions need at least this many drawn parameter sets.
inline constexpr int kFewestReferenceDraws = 51;

// How the limit control is read off the probabilities of overfishing of the control levels.
// The probability rises with the effort or the quota and falls with the closed area.
enum class TLimitReading {
  // Fewer than two levels, or levels or probabilities that are not finite and increasing.
  NotAvailable,
  // Between two levels, where the probability first reaches the limit probability.
  Crossing,
  // No tested level reaches the limit probability: the limit is the end of the range.
  WholeRangeAcceptable,
  // Already the least intensive tested control reaches it: the limit is that control.
  NoControlAcceptable,
};

// Point colours of the scenario's series besides kOutsideColour and kInsideColour: the
// series' own colour (the chart chooses) and the colour of each fisher's score.
inline constexpr int kSeriesOwnColour = -1;
inline constexpr int kFisherScoreColour = 255;

// One set of management controls tested together, with the results of the last analysis
// run on them.
//
// Controls: fishing effort per gear, catch quota per species and the closed proportion of
// the area (one value), each with its current value, the range the analysis steps through
// (minimum to maximum in Increments steps) and the new value used while another control is
// the one tested. Results: the resource-state density of each control level, the mean
// preference score per level (series 0) and each fisher's (series j), the probability of
// overfishing per level, the limit and target controls read off natural cubic splines
// through them, ten reference-point distributions and the short projections.
//
// The chart results are live series (plain data the charts draw) while the scenario is
// current, and plain vectors (the packed form) while it is not; the record always holds
// the packed form. The scenario owns its kernels, series, packed vectors and the
// approximation. Not copyable: AssignFrom copies settings and results.
class TScenario {
 public:
  // Empty name, ten kernels with their accepted ranges, one preference series, no level or
  // projection series, Increments 0, one zero entry in each control array, Simulations 100,
  // effort control, discount rate 0.05, price-cost ratio 1, not packed.
  TScenario();
  TScenario(const TScenario&) = delete;
  TScenario& operator=(const TScenario&) = delete;

  // Copies the increments, the numbers of gears and species, simulations, model selection,
  // probabilities of overfishing, control levels, the twelve control arrays, discount rate,
  // price-cost ratio, target, limit, projection time, limit state and probability, the four
  // option flags and the control type. Name, kernels, series and the preference tables
  // stay as they were.
  void AssignFrom(const TScenario& other);

  // -- Record ---------------------------------------------------------------------------------
  // The current layout, written in packed form whether or not the scenario is packed (the
  // live series are not changed). Name, the ten kernels (preceded by the last index 9),
  // control type and the four flags, model selection, the twelve control arrays,
  // Increments, ControlLevels, OverfishingProbability, discount rate, price-cost ratio,
  // target, limit, limit state, limit probability, simulations, PreferenceProjection (0
  // when absent), CurrentPreference, and the three packed vector families (each a last
  // index, -1 when empty, and the vector records).
  void WriteTo(TWriter& writer) const;
  // Reads the current layout. The live series are dropped and the record stays packed
  // until Unpack. Surplus stored kernels are read over the last one; kernels not stored
  // are reset. A control type outside 0..2 or a negative or oversized increment count
  // raises EValueStream "Invalid property value". The control levels and probabilities
  // are sized to Increments + 1 entries.
  void ReadFrom(TReader& reader);
  // Reads the earlier layout (control type, quota flag, the twelve control arrays,
  // increments, simulations, control levels, probabilities, target, limit, limit state
  // and probability). The results that layout lacks are cleared; the record is left
  // unpacked with Increments + 1 empty level series. Same failures as ReadFrom.
  void ReadEarlierFrom(TReader& reader);

  // -- Packed form ------------------------------------------------------------------------------
  // Nothing when packed; otherwise turns the live series into the packed vectors, frees the
  // series and sets Packed.
  void Pack();
  // Nothing unless packed; rebuilds the live series from the packed vectors: preference
  // series titled by index (series 0 in the series' own colour, the others in
  // kFisherScoreColour); projection series titled by period, points below relative value 1
  // in kOutsideColour, the others kInsideColour; level series titled with their control
  // level (and " Limit", " Target" where those fall when the scenario has results) and
  // coloured by the limit state. The level series are made Increments + 1 in number.
  void Unpack();
  bool Packed() const { return packed_; }

  // -- Dimensions and settings ---------------------------------------------------------------
  // Nothing when equal; LevelSeries (surplus freed, new ones titled with their index),
  // ControlLevels and OverfishingProbability are sized to n + 1. n must not be negative.
  void SetIncrements(int n);
  int Increments() const { return increments_; }
  // Resize the four quota arrays (per species) or the four effort arrays (per gear); new
  // entries are 0.
  void SetNumberOfSpecies(int n);
  void SetNumberOfGears(int n);
  int NumberOfSpecies() const { return static_cast<int>(QuotaCurrent.size()); }
  int NumberOfGears() const { return static_cast<int>(EffortCurrent.size()); }
  // Negative values are stored as 0.
  void SetSimulations(int n) { simulations_ = n < 0 ? 0 : n; }
  int Simulations() const { return simulations_; }
  void SetProjectionTime(int n) { projectionTime_ = n; }
  int ProjectionTime() const { return projectionTime_; }
  // 0 effort, 1 quota, 2 closed area (TControlType); the document checks what is allowed.
  void SetControlType(int type);
  int ControlType() const { return controlType_; }
  // Nothing when equal; p is clamped to [0, 100], then ComputeLimitControl when the levels
  // have densities.
  void SetLimitProbability(int p);
  int LimitProbability() const { return limitProbability_; }
  // p > 99 becomes 100, p < 1 becomes 0; then the probabilities of overfishing are
  // recomputed from the level series when level series 0 has points: with n points from a
  // to b, the first k = round((n - 1) * p / 100 / (b - a)) + 1 points of every level (at
  // most all of them) lie at or below the limit state; their densities (percent per grid
  // cell) sum to the level's probability, and they are coloured kOutsideColour, the rest
  // kInsideColour. k is kept in LevelsBelowLimit.
  void SetLimitState(int p);
  int LimitState() const { return limitState_; }
  int LevelsBelowLimit() const { return levelsBelowLimit_; }

  // True when no entry's maximum is below its minimum and some entry's maximum is above it.
  bool EffortRangeSet() const;
  bool QuotaRangeSet() const;
  bool RefugeRangeSet() const;
  // The current, minimum or maximum array of the selected control type.
  TVariateArray CurrentOfType() const;
  TVariateArray MinimumOfType() const;
  TVariateArray MaximumOfType() const;
  // Resizes ModelSelection to n; new entries are true.
  void ResizeSelection(int n);

  // -- Results ------------------------------------------------------------------------------
  // PreferenceProjection is present.
  bool HasResults() const { return PreferenceProjection.has_value(); }
  // Unpacks; resets the kernels (accepted ranges kept), empties CurrentPreference, target
  // and limit 0, LevelsBelowLimit 0, drops PreferenceProjection and clears the points of
  // every live series. Control levels and probabilities stay.
  void ClearResults();
  // Clears every preference series, frees those from index n up and creates the missing
  // ones titled with their index.
  void ResizePreferenceSeries(int n);
  // Adds (x, scores[j]) to preference series j for every series that has a score; series 0
  // in its own colour, the others in kFisherScoreColour.
  void AddPreferencePoints(const TVariateArray& scores, double x);
  // Control level x of level s.
  void SetControlLevel(int s, double x);
  // Replaces the points of level series s by the kernel's density (times scale) at its
  // effective grid nodes and titles it with x (five significant digits).
  void StoreLevelDensity(int s, const TWeightedNormalKernel& kernel, double x, double scale = 1);
  // The same from the density values at lower, lower + step, ...
  void StoreLevelDensity(int s, const TVector& density, double lower, double step, double x);
  // Empties every projection series.
  void ClearProjections();
  // Replaces the points of the projection series of period 1..5 (created as needed, titled
  // with the period) by density[i] at start + i * step; points below relative value 1 are
  // coloured kOutsideColour, the others kInsideColour.
  void StoreProjection(int period, const TVector& density, double step, double start);
  // PreferenceProjection and CurrentPreference from the sample's tables and scores.
  void CopySampleResults(const TSocietySample& sample);

  // How the limit control is read off (see TLimitReading): on the rising side of the
  // probabilities for the effort and the quota, on the falling side for the closed area.
  TLimitReading LimitReading() const;
  // LimitControl := the control at which the probability of overfishing first reaches the
  // limit probability (the smallest effort or quota, the largest closed area): between two
  // levels, where the natural spline through (ControlLevels, OverfishingProbability) takes
  // the limit probability on that segment; the end of the range when no level reaches it;
  // the least intensive level when that one does. Returns the index of the nearest level.
  // Without a reading LimitControl becomes Missing (not available) and the result is -1.
  int ComputeLimitControl();
  // TargetControl := the control level where the natural spline through (ControlLevels,
  // mean preference score) is largest; returns the nearest level's index. -1 and the target
  // Missing (not available) when the levels are not finite and increasing or series 0 lacks
  // a finite point per level.
  int ComputeTargetControl();
  // Titles every level series with its control level, then appends " Limit" to the title
  // of level limitIndex and " Target" to that of targetIndex (either may be -1 for none).
  void TitleLevelSeries(int limitIndex, int targetIndex);

  // Gives kernel k the accepted range of its scale: natural kind 0 [0, 1], kinds 1..9
  // [0, inf); log kind 0 (-inf, 0], kinds 1..9 unbounded.
  void ResetKernelRange(int k);
  // Empties reference kernel k: no observations and no density (not available in the
  // report); its scale and accepted range stay.
  void ClearReferenceKernel(int k) { ResetKernel(k); }
  TWeightedNormalKernel& ReferenceKernel(int k) { return referenceKernels_.at(k); }
  const TWeightedNormalKernel& ReferenceKernel(int k) const { return referenceKernels_.at(k); }

  // The probability-of-overfishing curve (only meaningful with results): the series is
  // emptied and gets 101 points of the spline through (ControlLevels,
  // OverfishingProbability) from the first to the last level, held within [0, 100],
  // coloured kOutsideColour beyond the limit control (above it for the effort and the
  // quota, below it for the closed area) and kInsideColour elsewhere.
  void FillProbabilityCurve(TChartSeries& series);
  // Recolours a filled curve after the limit probability changed, by the same rule.
  void RecolourProbabilityCurve(TChartSeries& series);
  // Per control level, the number of fishers who prefer that level to the current control
  // and the number indifferent to it (within 1 percent), from the preference series at the
  // current value of the first item of the control type; both resized to one entry per
  // level and zeroed first. With only the mean score series the mean is compared instead.
  void PreferenceCounts(TIntegerArray& prefer, TIntegerArray& indifferent);

  // The report lines of the settings and of the results, appended to lines. A limit or
  // target that is not available, and a reference point without a density, say so; a limit
  // at the end of the range or at the least intensive control says why.
  void SettingsReport(TStringArray& lines, const TStringArray& gearNames,
                      const TStringArray& speciesNames) const;
  void ResultsReport(TStringArray& lines) const;
  // The mean preference score of level s (point s of the sample's mean series); none when
  // the run gave no preference series or no such level.
  std::optional<double> MeanPreference(std::size_t s) const;
  // The per-level results as rows of fields joined by separator: a heading row, then per
  // level the control, the probability of overfishing (percent) and the mean preference
  // score per draw (empty when not available); numbers with six significant digits.
  void LevelTable(TStringArray& lines, char separator) const;

  // -- Read access to the results --------------------------------------------------------------
  const TVariateArray& OverfishingProbability() const { return overfishingProbability_; }
  const TVariateArray& ControlLevels() const { return controlLevels_; }
  // Live series. Callers may change points, marks and titles, not the number of series.
  std::span<TChartSeries> PreferenceSeries() { return preferenceSeries_; }
  std::span<const TChartSeries> PreferenceSeries() const { return preferenceSeries_; }
  std::span<TChartSeries> ProjectionSeries() { return projectionSeries_; }
  std::span<const TChartSeries> ProjectionSeries() const { return projectionSeries_; }
  std::span<TChartSeries> LevelSeries() { return levelSeries_; }
  std::span<const TChartSeries> LevelSeries() const { return levelSeries_; }
  // Packed vectors (filled while packed).
  const std::vector<TVector>& PackedPreference() const { return packedPreference_; }
  const std::vector<TVector>& PackedProjection() const { return packedProjection_; }
  const std::vector<TVector>& PackedDensities() const { return packedDensities_; }

  // -- Plain settings and results ---------------------------------------------------------------
  std::string Name;
  // Entry 0 the sample's common reference score, entry j fisher j's score at the current
  // state.
  TVariateArray CurrentPreference;
  TVariateArray EffortCurrent{0.0}, EffortMaximum{0.0}, EffortMinimum{0.0}, EffortNew{0.0};
  TVariateArray QuotaCurrent{0.0}, QuotaMinimum{0.0}, QuotaMaximum{0.0}, QuotaNew{0.0};
  TVariateArray RefugeCurrent{0.0}, RefugeMinimum{0.0}, RefugeMaximum{0.0}, RefugeNew{0.0};
  TBooleanArray ModelSelection;
  double DefaultDiscountRate = 0.05;
  double PriceCostRatio = 1.0;
  double TargetControl = 0;
  double LimitControl = 0;
  bool QuotaApplied = false;
  bool UseFisherPreferences = false;
  bool UseFisherDiscount = false;
  bool UseImportance = false;
  // The first-five-period preference tables of the last run; present means results.
  std::optional<TVariateMatrix> PreferenceProjection;

 private:
  // The twelve control arrays in record order.
  std::array<TVariateArray*, 12> ControlArrays();
  std::array<const TVariateArray*, 12> ControlArrays() const;
  void ReadControlArrays(TReader& reader);
  // Sizes the level arrays to Increments + 1 after reading.
  void SizeLevelArrays();
  // The level count of the first level series' points at or below the limit state.
  int PointsBelowLimit() const;
  void ColourLevelSeries();
  // Gives the approximation the control levels and y, prepared as a natural spline; false
  // (nothing prepared) when the levels cannot carry a spline.
  bool PrepareLevelSpline(const TVariateArray& y);
  // At least two control levels, finite and strictly increasing.
  bool LevelsIncrease() const;
  // The reading of the limit; for a crossing, segment is the index of the level that
  // begins the segment holding it (-1 otherwise).
  TLimitReading FindLimitSegment(int& segment) const;
  // True when x lies beyond the limit control, on the side where the probability of
  // overfishing exceeds the limit probability.
  bool BeyondLimit(double x) const;
  void ResetKernel(int k);
  void DropLiveSeries();

  std::array<TWeightedNormalKernel, kReferenceKinds> referenceKernels_;
  TVariateArray overfishingProbability_;
  TVariateArray controlLevels_;
  int increments_ = 0;
  int levelsBelowLimit_ = 0;
  int simulations_ = 100;
  int projectionTime_ = 0;
  int limitState_ = 0;
  int limitProbability_ = 0;
  bool packed_ = false;
  std::uint8_t controlType_ = 0;
  std::vector<TVector> packedPreference_;
  std::vector<TVector> packedProjection_;
  std::vector<TVector> packedDensities_;
  std::vector<TChartSeries> preferenceSeries_;
  std::vector<TChartSeries> projectionSeries_;
  std::vector<TChartSeries> levelSeries_;
  TApprox approximation_;
};

}  // namespace sarvenna
