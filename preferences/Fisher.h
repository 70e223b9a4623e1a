#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/SqMatrix.h"
#include "statistics/Model.h"

namespace sarvenna {

class TReader;
class TSheetRange;
class TSocietySample;
class TWriter;

// The seventeen ranking cards. Card i combines the catch level CatchLevel and the effort
// level EffortLevel (indices into the five card levels); its letter is 'A' + i.
inline constexpr int CardCount = 17;
inline constexpr int ScoreStepCount = CardCount - 1;
inline constexpr int CardLevelCount = 5;
// Columns of a level table: the projected periods 1 to 5.
inline constexpr int LevelTablePeriods = 5;
// Number of utility coefficients P0..P4.
inline constexpr int UtilityTermCount = 5;

struct TCard {
  int CatchLevel;
  int EffortLevel;
};
extern const std::array<TCard, CardCount> Cards;

// The default catch and effort levels of the cards: 0.5, 0.75, 1.0, 1.25, 1.5.
const TVariateArray& DefaultCardLevels();
// "A" .. "Q" for cards 0..16; "" for any other number.
std::string CardLetter(int card);
// The card a letter names: "A" .. "Q" give 0..16, any other text gives card 0.
int CardFromLetter(const std::string& letter);

// The discount factors exp(-rate * t) of whole periods t, computed once per rate and
// period rather than once per period of every projection scored.
class TDiscountFactors {
 public:
  // exp(-rate * t); t is a whole period (t >= 0) on the scoring path, and any other
  // value is computed directly.
  double At(double rate, double t) {
    if (!(t >= 0 && t <= static_cast<double>(kMostTabled))) return std::exp(-rate * t);
    const auto period = static_cast<std::size_t>(t);
    if (t != static_cast<double>(period)) return std::exp(-rate * t);
    if (rate == rate_ && period < factors_.size()) return factors_[period];
    if (rate != rate_ || std::isnan(rate)) {
      rate_ = rate;
      factors_.clear();
    }
    while (factors_.size() <= period)
      factors_.push_back(std::exp(-rate * static_cast<double>(factors_.size())));
    return factors_[period];
  }
  // The factors of periods 0..count-1 as At gives them, or null when they are more than
  // the table keeps.
  const double* Periods(double rate, std::size_t count) {
    if (count == 0 || count - 1 > kMostTabled) return nullptr;
    At(rate, static_cast<double>(count - 1));
    return factors_.data();
  }

 private:
  static constexpr std::size_t kMostTabled = 4096;
  double rate_ = 0;
  std::vector<double> factors_;
};

// Instantaneous discount rate of a discount of d percent per unit time, d taken as |d|
// and capped at 99.9999: -ln(1 - d/100). DiscountPercentFromRate is its inverse.
double DiscountRateFromPercent(double percent);
double DiscountPercentFromRate(double rate);

// The regressors of the utility at relative catch c and effort e: (c, c², e, e², c·e).
std::array<double, UtilityTermCount> UtilityTerms(double c, double e);

// One interviewed fisher's preference model: a quadratic utility of relative catch C and
// relative effort E,
//   U(C, E) = P0·C + P1·C² + P2·E + P3·E² + P4·C·E,
// fitted by least squares to the fisher's ranking of the seventeen cards, bounded by the
// fisher's stated limits and discounted over time. P0..P4 are the model's five parameter
// values; the model's Name is the fisher's name.
//
// The fisher belongs to a preference sample (not owned; may be null), from which it takes
// the numbers of gears and catch categories, the card levels, the default discount rate and
// the choice of score rule. Its current activity holds G efforts followed by G·K catches,
// gear-major (gear g, category k at G + g·K + k). After changing the activity, the limits,
// the ranking or the score steps, call Recompute.
//
// A ranking that is not a permutation of the cards gives a zero utility, not an error;
// failures of the least-squares solve propagate.
class TFisher : public TModel {
 public:
  // Five zero parameters, discount 10 percent, importance 1, included; Ranking of 17
  // entries with entry 0 = card 0 and entry 16 = card 2; 16 zero score steps. Then
  // Attach(sample).
  explicit TFisher(TSocietySample* sample = nullptr);
  // Reads the record written by WriteTo; with a sample the fisher is attached to it and
  // recomputed. A record whose arrays disagree with its numbers of gears and categories
  // raises EValueStream "Invalid property value".
  TFisher(TReader& reader, TSocietySample* sample);

  // Record: the model record, then Included, Importance, DiscountRate, Marker, the
  // numbers of gears and categories, MinCPUE, MinCatch, MaxCPUE, MaxEffort, the current
  // activity, GearListA, GearListB, Ranking, CategoryList, ScoreSteps and CategoryWeights.
  void WriteTo(TWriter& writer) const override;

  // Links the fisher to sample (not owned; null detaches it): takes its numbers of gears
  // and categories (0 and 0 without a sample) and chooses the score rule.
  void Attach(TSocietySample* sample);
  TSocietySample* Sample() const { return sample_; }

  // Changing the numbers keeps the current efforts and catches of the gears and categories
  // that remain; new entries are 0. A category count of 1 or less empties the category
  // weights and CategoryList; otherwise new weights are 1.
  int NumberOfGears() const { return gearHigh_ + 1; }
  void SetNumberOfGears(int n);
  int NumberOfCategories() const { return categoryHigh_ + 1; }
  void SetNumberOfCategories(int n);

  double DiscountRate() const { return discountRate_; }
  void SetDiscountRate(double rate) { discountRate_ = rate; }
  double DiscountPercent() const { return DiscountPercentFromRate(discountRate_); }
  void SetDiscountPercent(double percent) { discountRate_ = DiscountRateFromPercent(percent); }

  // Switching on sizes the level table to the sample's number of control levels;
  // switching off drops it.
  bool Included() const { return included_; }
  void SetIncluded(bool included);

  // True when the last fit found a ranking with a positive total score.
  bool HasPreferenceData() const { return hasPreferenceData_; }

  // Current activity. Out-of-range gears or categories raise std::out_of_range.
  const TVariateArray& CurrentActivity() const { return currentActivity_; }
  double CurrentEffort(int gear) const;
  void SetCurrentEffort(int gear, double effort);
  double CurrentCatch(int gear, int category) const;
  void SetCurrentCatch(int gear, int category, double value);
  // One weight per category when there are at least two; empty otherwise.
  const TVariateArray& CategoryWeights() const { return categoryWeights_; }
  void SetCategoryWeight(int category, double weight);

  // Derived by Recompute.
  double TotalCatch() const { return totalCatch_; }
  double TotalEffort() const { return totalEffort_; }
  double RelativeMaxCPUE() const { return relativeMaxCPUE_; }
  double RelativeMaxEffort() const { return relativeMaxEffort_; }
  double MinimumScore() const { return minimumScore_; }

  // The card levels in use: the sample's, or the defaults without a sample.
  const TVariateArray& CatchLevels() const;
  const TVariateArray& EffortLevels() const;

  // Level table: one row of LevelTablePeriods undiscounted scores per control level.
  const TVariateMatrix& LevelTable() const { return levelTable_; }
  void SizeLevelTable(int levels);
  void ClearLevelTable();
  // Multiplies row s by factors[s]; rows beyond the factors stay.
  void ScaleLevelTable(const TVariateArray& factors);
  // Adds score to entry (level, period); nothing when the entry lies outside the table.
  void AddToLevelTable(int level, int period, double score);
  // The entries of row `level` to add scores to; empty when the row lies outside the table.
  std::span<double> LevelTableEntries(int level);
  // Row i; empty when out of range.
  TVariateArray LevelTableRow(int i) const;
  // Row `level` becomes row (nothing when the level lies outside the table).
  void SetLevelTableRow(int level, const TVariateArray& row);
  // All rows end to end; empty when the fisher is not included.
  TVariateArray LevelTableFlat() const;

  // Chooses the score rule from the sample's options (importance weighting, default
  // discount for all); without a sample the fisher's own rate, unweighted.
  void ChooseScoreRule();

  double Utility(double c, double e) const;
  // Score of one projected period. x = [t, E_0..E_{G-1}, C_{0,0}..C_{G-1,K-1}]: the
  // period index, the relative effort of each gear and the relative catch of each category
  // by each gear. Raises std::out_of_range when x is shorter than 1 + G + G·K. Stores the
  // undiscounted score as LastScore and returns it discounted.
  double PeriodScore(const TVariateArray& x);
  // Undiscounted score of the equilibrium outcome x = [C, E] within the fisher's limits;
  // stored as LastScore.
  double EquilibriumScore(const TVariateArray& x);
  // The period score of x valued as a perpetuity, plus sum, weighted by importance when
  // the score rule says so.
  double TailScore(const TVariateArray& x, double sum);
  double LastScore() const { return lastScore_; }

  // The analysis scores every period of every projection, so the constants of the fisher
  // (utility coefficients, discount rate, layout) are taken once per projection by
  // PrepareScoring; ScorePrepared then gives exactly what PeriodScore gives for an outcome
  // x of at least 1 + G + G·K values, unchecked. A fisher changed after PrepareScoring
  // needs it again before the next ScorePrepared.
  void PrepareScoring();
  double ScorePrepared(const double* x);
  // TailScore with the constants PrepareScoring took.
  double TailScorePrepared(const double* x, double sum);
  // The periods of one projection with the constants PrepareScoring took: row r of
  // `outcomes` (`periods` rows of `stride` values) is the outcome of period r + 1, whose
  // x[0] is r. Scores every row as ScorePrepared does, adds the undiscounted score of
  // row r to levelRow[r] for the rows of the level table's periods that levelRow holds,
  // and returns the sum of the discounted scores, added in period order.
  double ScorePeriods(const double* outcomes, std::size_t stride, int periods,
                      std::span<double> levelRow);

  // Reads the fisher from row `row` of range, cells left to right from column 1: name,
  // importance, discount percent, effort and CPUE per gear, MinCPUE, MinCatch, MaxCPUE,
  // MaxEffort, 17 card letters, 16 score steps and, with at least two categories, one
  // weight per category. A cell without a number leaves its field unchanged, except as
  // noted at the steps. Then Recompute.
  void LoadFromRow(const TSheetRange& range, int row);

  // Total effort and catch from the current activity, then FitUtility.
  void Recompute();
  // Fits P0..P4 to the ranking and score steps (least squares on the normalised scores,
  // no intercept), fills ScoreGrid and derives the relative limits and MinimumScore.
  void FitUtility();

  // Normalised card scores by catch level (row) and effort level (column); the eight
  // cells no card covers hold -1.
  const TSqMatrix& ScoreGrid() const { return scoreGrid_; }

  // Plain fields, stored and restored with the fisher.
  double Importance = 1.0;
  std::int32_t Marker = 0;
  double MinCPUE = 0;    // "Minimum CPUE before fisher leaves the fishery"
  double MinCatch = 0;   // "Minimum catch in a unit time before fisher leaves the fishery"
  double MaxCPUE = 0;    // "The maximum CPUE possible this fisher can cope with"
  double MaxEffort = 0;  // "Maximum effort fisher can apply"
  TIntegerArray GearListA;
  TIntegerArray GearListB;
  // Cards in order of preference, best first.
  TIntegerArray Ranking;
  TIntegerArray CategoryList;
  // Step in score between ranking positions l and l+1.
  TIntegerArray ScoreSteps;

 private:
  void Relayout(int gears, int categories);
  // P0..P4 into coefficients_.
  void TakeCoefficients();
  // Applies the effort and catch-per-effort limits to (c, e), then the utility with the
  // coefficients taken last, raised to MinimumScore; stored as LastScore.
  double BoundedUtility(double c, double e);
  double EffectiveDiscountRate() const;
  void DeriveLimits();

  TSocietySample* sample_ = nullptr;  // not owned
  double discountRate_;
  bool useDefaultDiscount_ = false;
  bool weightByImportance_ = false;
  bool hasPreferenceData_ = false;
  bool included_ = true;
  int gearHigh_ = -1;
  int categoryHigh_ = -1;
  double totalCatch_ = 0;
  double totalEffort_ = 0;
  double relativeMaxCPUE_;
  double relativeMaxEffort_;
  double minimumScore_ = 0;
  double lastScore_ = 0;
  TVariateArray currentActivity_;
  TVariateArray catches_;  // scratch of PeriodScore
  // Taken by PrepareScoring (the coefficients also by EquilibriumScore).
  std::array<double, UtilityTermCount> coefficients_{};
  double scoringRate_ = 0;
  // 1 - e^-rate of the perpetuity, kept while the rate stays the same.
  double perpetuityRate_ = std::numeric_limits<double>::quiet_NaN();
  double perpetuityDivisor_ = 0;
  TDiscountFactors discounts_;
  TVariateArray categoryWeights_;
  TVariateMatrix levelTable_;
  TSqMatrix scoreGrid_{CardLevelCount};
};

}  // namespace sarvenna
