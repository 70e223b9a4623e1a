/*
 * Models one fisher's preferences as a quadratic utility of relative catch and effort, fitted by
 * least squares to the fisher's ranking of seventeen catch-and-effort cards, and scores projected
 * outcomes with it. The fisher's current activity is one flat array, efforts per gear followed by
 * catches per gear and category, and its totals turn projected absolute catch and effort into
 * relative values. Recompute sums those totals, refits the coefficients and derives the
 * catch-rate, effort and minimum-score limits. PrepareScoring must run before ScorePrepared,
 * ScorePeriods or TailScorePrepared, because it caches the coefficients, the discount rate and the
 * catch buffer that they read. Scores can also be summed per level and period into a level table
 * while the fisher is included.
 */
#include "preferences/Fisher.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"
#include "preferences/SocietySample.h"

namespace sarvenna {

// Each card pairs an index into CatchLevels with one into EffortLevels, both 0 to 4. A Ranking
// entry names a card by its position here. These seventeen cells and UncoveredCells cover each of
// the 25 grid cells exactly once.
const std::array<TCard, CardCount> Cards = {{
    {4, 0},
    {3, 1},
    {0, 4},
    {1, 3},
    {4, 4},
    {3, 3},
    {0, 0},
    {1, 1},
    {2, 2},
    {2, 0},
    {2, 1},
    {2, 4},
    {2, 3},
    {4, 2},
    {3, 2},
    {0, 2},
    {1, 2},
}};

namespace {

// Stands for "no limit" in the relative maxima.
constexpr double Infinity = std::numeric_limits<double>::infinity();
// Keeps the log argument in DiscountRateFromPercent positive, so the rate stays finite.
constexpr double MaxDiscountPercent = 99.9999;

// The cells of the score grid that no card covers.
constexpr std::array<TCard, 8> UncoveredCells = {
    {{0, 1}, {0, 3}, {4, 1}, {4, 3}, {1, 0}, {3, 0}, {1, 4}, {3, 4}}};

// True only when the ranking lists every card index 0 to CardCount - 1 exactly once. Out-of-range,
// duplicate or missing entries all fail.
bool IsCardPermutation(const TIntegerArray& ranking) {
  if (ranking.size() != CardCount) return false;
  std::array<bool, CardCount> seen{};
  for (int card : ranking) {
    if (card < 0 || card >= CardCount || seen[card]) return false;
    seen[card] = true;
  }
  return true;
}

// A number cell's value rounded half to even, clamped into the 32-bit range.
int RoundToInteger(double x) {
  const double rounded = std::nearbyint(x);
  return static_cast<int>(std::clamp(rounded, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// Rejects a stored array whose length differs from what the stored dimensions imply.
void RequireSize(std::size_t actual, std::size_t expected) {
  if (actual != expected) throw EValueStream(kInvalidPropertyValue);
}

}  // namespace

// Level values used for both catch and effort when no sample is attached.
const TVariateArray& DefaultCardLevels() {
  static const TVariateArray levels = {0.5, 0.75, 1.0, 1.25, 1.5};
  return levels;
}

// Card 0 gives "A" and card 16 gives "Q". Out-of-range indexes give an empty string.
std::string CardLetter(int card) {
  if (card < 0 || card >= CardCount) return "";
  return std::string(1, static_cast<char>('A' + card));
}

// Inverse of CardLetter, except that any text that is not a single card letter maps to card 0.
int CardFromLetter(const std::string& letter) {
  if (letter.size() == 1 && letter[0] >= 'A' && letter[0] < 'A' + CardCount) return letter[0] - 'A';
  return 0;
}

// Converts a percentage lost per period into a continuous rate. 10 gives -ln(0.9) ≈ 0.1054. The
// sign of the percent is ignored, and it is capped at 99.9999.
double DiscountRateFromPercent(double percent) {
  return -std::log(1.0 - std::min(std::abs(percent), MaxDiscountPercent) / 100.0);
}

// Inverse of DiscountRateFromPercent below the cap: 0.1054 gives back 10.
double DiscountPercentFromRate(double rate) {
  return 100.0 * (1.0 - std::exp(-rate));
}

// The order here fixes the meaning of each coefficient index in GetValue, SetValue and
// coefficients_.
std::array<double, UtilityTermCount> UtilityTerms(double c, double e) {
  return {c, c * c, e, e * e, c * e};
}

namespace {

// The utility of relative catch c and effort e, with the effort held to its maximum (the
// catch scaled down with it) and the catch to the maximum catch rate, never below minimum.
inline double LimitedUtility(double c, double e, double maxEffort, double maxCPUE,
                             const std::array<double, UtilityTermCount>& coefficients,
                             double minimum) {
  // The catch is scaled in proportion, so the catch per effort is kept. For example, e = 2 with
  // maxEffort 1.5 and c = 1 becomes e = 1.5 and c = 0.75.
  if (e > maxEffort) {
    c = c * maxEffort / e;
    e = maxEffort;
  }
  // The catch-rate cap is applied after the effort cap, so it uses the limited effort.
  if (maxCPUE * e < c) c = maxCPUE * e;
  // The sum of Utility, term by term in the same order.
  const auto terms = UtilityTerms(c, e);
  double u = 0;
  for (int i = 0; i < UtilityTermCount; ++i) u += coefficients[i] * terms[i];
  // minimumScore_ acts as a floor: the fisher never scores worse than its leaving point.
  return std::max(u, minimum);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, record

TFisher::TFisher(TSocietySample* sample)
    : discountRate_(DiscountRateFromPercent(10.0)),
      relativeMaxCPUE_(Infinity),
      relativeMaxEffort_(Infinity) {
  // Defaults are a 10% discount and no limits. The ranking is not a permutation, so a fit made
  // before a real ranking is loaded produces no preference data.
  SetCount(UtilityTermCount);
  Ranking.assign(CardCount, 0);
  // The most preferred card is pinned to card 0 and the least preferred to card 2. LoadFromRow
  // keeps the same pins.
  Ranking[0] = 0;
  Ranking[CardCount - 1] = 2;
  ScoreSteps.assign(ScoreStepCount, 0);
  Attach(sample);
}

// Fields are read in exactly the order WriteTo writes them. Any change must be made to both.
TFisher::TFisher(TReader& reader, TSocietySample* sample)
    : TModel(reader), relativeMaxCPUE_(Infinity), relativeMaxEffort_(Infinity) {
  included_ = reader.ReadBoolean();
  Importance = reader.ReadFloat();
  discountRate_ = reader.ReadFloat();
  Marker = reader.ReadInteger();
  // The activity array that follows holds (categories + 1) * gears values: the counts are
  // checked against the document's limits and what the stream holds before the layout.
  const int gears = reader.ReadInteger();
  const int categories = reader.ReadInteger();
  if (gears > kMaxStoredCount || categories > kMaxStoredCount)
    throw EValueStream(kInvalidPropertyValue);
  // Guards the Relayout allocation against counts larger than the stream could actually hold.
  // Negative counts count as 0, as in SetNumberOfGears.
  reader.RequireRoomFor(static_cast<std::int64_t>(std::max(gears, 0)) *
                        (std::max(categories, 0) + 1));
  SetNumberOfGears(gears);
  SetNumberOfCategories(categories);
  MinCPUE = reader.ReadFloat();
  MinCatch = reader.ReadFloat();
  MaxCPUE = reader.ReadFloat();
  MaxEffort = reader.ReadFloat();
  // The size expected from the dimensions just read. A stored activity array of any other length
  // is rejected.
  const std::size_t activitySize = currentActivity_.size();
  ReadRealArray(reader, currentActivity_);
  RequireSize(currentActivity_.size(), activitySize);
  ReadIntegerArray(reader, GearListA);
  ReadIntegerArray(reader, GearListB);
  ReadIntegerArray(reader, Ranking);
  ReadIntegerArray(reader, CategoryList);
  ReadIntegerArray(reader, ScoreSteps);
  const std::size_t weightCount = categoryWeights_.size();
  ReadRealArray(reader, categoryWeights_);
  RequireSize(categoryWeights_.size(), weightCount);
  // The utility is fitted from the stored ranking, never taken from the stored values.
  if (Count() != UtilityTermCount) SetCount(UtilityTermCount);
  // Refitting needs the sample's level values, so it only happens when a sample is given.
  if (sample != nullptr) {
    Attach(sample);
    Recompute();
  }
}

// Writes the record that the reader constructor reads back, field for field.
void TFisher::WriteTo(TWriter& writer) const {
  TModel::WriteTo(writer);
  writer.WriteBoolean(included_);
  writer.WriteFloat(Importance);
  writer.WriteFloat(discountRate_);
  writer.WriteInteger(Marker);
  writer.WriteInteger(NumberOfGears());
  writer.WriteInteger(NumberOfCategories());
  writer.WriteFloat(MinCPUE);
  writer.WriteFloat(MinCatch);
  writer.WriteFloat(MaxCPUE);
  writer.WriteFloat(MaxEffort);
  WriteRealArray(writer, currentActivity_);
  WriteIntegerArray(writer, GearListA);
  WriteIntegerArray(writer, GearListB);
  WriteIntegerArray(writer, Ranking);
  WriteIntegerArray(writer, CategoryList);
  WriteIntegerArray(writer, ScoreSteps);
  WriteRealArray(writer, categoryWeights_);
}

// ---------------------------------------------------------------------------------------
// Sample link and dimensions

void TFisher::Attach(TSocietySample* sample) {
  // Resizing to the sample's dimensions keeps whatever activity overlaps the old layout. A null
  // sample empties the layout.
  sample_ = sample;
  SetNumberOfGears(sample ? sample->NumberOfGears() : 0);
  SetNumberOfCategories(sample ? sample->NumberOfCategories() : 0);
  ChooseScoreRule();
}

// Copies the overlapping gears and categories from the old layout into the new one and zeroes the
// rest. For example, 2 gears and 1 category give [e0, e1, c00, c10]. Growing to 2 categories gives
// [e0, e1, c00, 0, c10, 0].
void TFisher::Relayout(int gears, int categories) {
  const int oldGears = NumberOfGears();
  const int oldCategories = NumberOfCategories();
  const std::size_t size =
      (static_cast<std::size_t>(categories) + 1) * static_cast<std::size_t>(gears);
  TVariateArray activity(size, 0.0);
  for (int g = 0; g < std::min(gears, oldGears); ++g) {
    activity[g] = currentActivity_[g];
    for (int k = 0; k < std::min(categories, oldCategories); ++k)
      activity[gears + g * categories + k] = currentActivity_[oldGears + g * oldCategories + k];
  }
  currentActivity_ = std::move(activity);
}

void TFisher::SetNumberOfGears(int n) {
  n = std::max(n, 0);
  // Relayout runs first, while NumberOfGears() still reports the old count it copies from.
  Relayout(n, NumberOfCategories());
  gearHigh_ = n - 1;
  GearListA.resize(static_cast<std::size_t>(n), 0);
  GearListB.resize(static_cast<std::size_t>(n), 0);
}

void TFisher::SetNumberOfCategories(int n) {
  n = std::max(n, 0);
  Relayout(NumberOfGears(), n);
  categoryHigh_ = n - 1;
  // A single category, or none, needs no weights, so both lists are emptied. Any other count keeps
  // existing entries, and new weights start at 1.
  if (n <= 1) {
    categoryWeights_.clear();
    CategoryList.clear();
  } else {
    categoryWeights_.resize(static_cast<std::size_t>(n), 1.0);
    CategoryList.resize(static_cast<std::size_t>(n), 0);
  }
}

double TFisher::CurrentEffort(int gear) const {
  // Effort for gear g is at index g of the flat array.
  if (gear < 0 || gear > gearHigh_) throw std::out_of_range("gear");
  return currentActivity_[gear];
}

void TFisher::SetCurrentEffort(int gear, double effort) {
  if (gear < 0 || gear > gearHigh_) throw std::out_of_range("gear");
  currentActivity_[gear] = effort;
}

double TFisher::CurrentCatch(int gear, int category) const {
  if (gear < 0 || gear > gearHigh_ || category < 0 || category > categoryHigh_)
    throw std::out_of_range("gear or category");
  // Catch for gear g and category k follows all the efforts, in gear-major order.
  return currentActivity_[NumberOfGears() + gear * NumberOfCategories() + category];
}

void TFisher::SetCurrentCatch(int gear, int category, double value) {
  if (gear < 0 || gear > gearHigh_ || category < 0 || category > categoryHigh_)
    throw std::out_of_range("gear or category");
  currentActivity_[NumberOfGears() + gear * NumberOfCategories() + category] = value;
}

void TFisher::SetCategoryWeight(int category, double weight) {
  // Throws std::out_of_range for a bad index, including whenever there are fewer than two
  // categories.
  categoryWeights_.at(static_cast<std::size_t>(category)) = weight;
}

const TVariateArray& TFisher::CatchLevels() const {
  // FitUtility indexes these with .at, so a sample needs at least five levels of each kind.
  return sample_ ? sample_->CatchLevels : DefaultCardLevels();
}

const TVariateArray& TFisher::EffortLevels() const {
  return sample_ ? sample_->EffortLevels : DefaultCardLevels();
}

// ---------------------------------------------------------------------------------------
// Level table

void TFisher::SetIncluded(bool included) {
  // The table is only sized on a change from excluded to included, so including twice keeps the
  // entries. Excluding drops them.
  if (included && !included_) SizeLevelTable(sample_ ? sample_->LevelCount() : 0);
  if (!included) levelTable_.clear();
  included_ = included;
}

// One row per level, each holding LevelTablePeriods zeroed entries.
void TFisher::SizeLevelTable(int levels) {
  levelTable_.assign(static_cast<std::size_t>(std::max(levels, 0)),
                     TVariateArray(LevelTablePeriods, 0.0));
}

void TFisher::ClearLevelTable() {
  for (auto& row : levelTable_) std::fill(row.begin(), row.end(), 0.0);
}

void TFisher::ScaleLevelTable(const TVariateArray& factors) {
  // Scales row s by factors[s]. Rows or factors beyond the shorter of the two are left alone.
  for (std::size_t s = 0; s < levelTable_.size() && s < factors.size(); ++s)
    for (double& entry : levelTable_[s]) entry *= factors[s];
}

void TFisher::AddToLevelTable(int level, int period, double score) {
  // Out-of-range levels or periods are ignored rather than reported.
  if (level < 0 || level >= static_cast<int>(levelTable_.size())) return;
  auto& row = levelTable_[level];
  if (period < 0 || period >= static_cast<int>(row.size())) return;
  row[period] += score;
}

std::span<double> TFisher::LevelTableEntries(int level) {
  // The span points into the table, so it becomes invalid after SizeLevelTable or
  // SetIncluded(false).
  if (level < 0 || level >= static_cast<int>(levelTable_.size())) return {};
  return levelTable_[static_cast<std::size_t>(level)];
}

void TFisher::SetLevelTableRow(int level, const TVariateArray& row) {
  if (level < 0 || level >= static_cast<int>(levelTable_.size())) return;
  levelTable_[level] = row;
}

TVariateArray TFisher::LevelTableRow(int i) const {
  if (i < 0 || i >= static_cast<int>(levelTable_.size())) return {};
  return levelTable_[i];
}

TVariateArray TFisher::LevelTableFlat() const {
  TVariateArray flat;
  // An excluded fisher reports an empty table, even if rows remain.
  if (!included_) return flat;
  for (const auto& row : levelTable_) flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

// ---------------------------------------------------------------------------------------
// Scores

void TFisher::ChooseScoreRule() {
  // Both flags come from the sample and are false without one. EffectiveDiscountRate relies on
  // this to use sample_ only when one was attached.
  useDefaultDiscount_ = sample_ && sample_->DefaultDiscountForAll();
  weightByImportance_ = sample_ && sample_->ImportanceWeighting();
}

double TFisher::EffectiveDiscountRate() const {
  return useDefaultDiscount_ ? sample_->DefaultDiscountRate() : discountRate_;
}

double TFisher::Utility(double c, double e) const {
  const auto terms = UtilityTerms(c, e);
  double u = 0;
  // Uses the fitted values directly, with no limits or floor. DeriveLimits uses it this way for
  // the minimum score.
  for (int i = 0; i < UtilityTermCount; ++i) u += GetValue(i) * terms[i];
  return u;
}

void TFisher::TakeCoefficients() {
  // Copies the fitted values into the cache that BoundedUtility and ScorePeriods read.
  for (int i = 0; i < UtilityTermCount; ++i) coefficients_[i] = GetValue(i);
}

double TFisher::BoundedUtility(double c, double e) {
  // The unweighted, undiscounted score is kept in lastScore_, so callers can record it in the
  // level table.
  lastScore_ = LimitedUtility(c, e, relativeMaxEffort_, relativeMaxCPUE_, coefficients_,
                              minimumScore_);
  return lastScore_;
}

double TFisher::PeriodScore(const TVariateArray& x) {
  // The outcome vector holds one value for the discount, then a multiplier for each entry of
  // currentActivity_.
  const std::size_t needed =
      static_cast<std::size_t>(1 + NumberOfGears() + NumberOfGears() * NumberOfCategories());
  if (x.size() < needed) throw std::out_of_range("outcome vector too short");
  PrepareScoring();
  return ScorePrepared(x.data());
}

void TFisher::PrepareScoring() {
  TakeCoefficients();
  scoringRate_ = EffectiveDiscountRate();
  // The divisor is only recomputed when the rate changes. Because the comparison is negated, a NaN
  // on either side also forces a recompute.
  if (!(scoringRate_ == perpetuityRate_)) {
    perpetuityRate_ = scoringRate_;
    perpetuityDivisor_ = 1.0 - std::exp(-scoringRate_);
  }
  // Sized here so that ScorePrepared can write into the buffer without checking.
  catches_.resize(static_cast<std::size_t>(NumberOfCategories()));
}

double TFisher::ScorePrepared(const double* x) {
  const int gears = NumberOfGears();
  const int categories = NumberOfCategories();
  const double* activity = currentActivity_.data();
  double* catches = catches_.data();
  for (int k = 0; k < categories; ++k) catches[k] = 0;
  double effort = 0;
  for (int g = 0; g < gears; ++g) {
    const double currentEffort = activity[g];
    // A gear with no current effort adds neither effort nor catch, even if catch is recorded for
    // it.
    if (currentEffort == 0) continue;
    effort += currentEffort * x[1 + g];
    for (int k = 0; k < categories; ++k) {
      const int at = gears + g * categories + k;
      // x[1 + i] multiplies currentActivity_[i], so the catch offsets are the activity offsets
      // shifted by one.
      catches[k] += activity[at] * x[1 + at];
    }
  }

  // The discount factor is looked up from the scoring rate and x[0].
  double discount = discounts_.At(scoringRate_, x[0]);
  double catchSum = 0;
  for (int k = 0; k < categories; ++k) catchSum += catches[k];
  if (categories >= 2 && catchSum != 0) {
    // The value of the catch mix: the catch-weighted mean of the category weights.
    double weighted = 0;
    for (int k = 0; k < categories; ++k) weighted += categoryWeights_[k] * catches[k];
    // A weighted mean of the category weights. Weights 1 and 2 with catches 3 and 1 give (3 + 2) /
    // 4 = 1.25. With one category, or no catch, the factor stays as looked up.
    discount *= weighted / catchSum;
  }
  // Without a recorded catch or effort the relative values are 0.
  const double c = totalCatch_ > 0 ? catchSum / totalCatch_ : 0.0;
  const double e = totalEffort_ > 0 ? effort / totalEffort_ : 0.0;
  return discount * BoundedUtility(c, e);
}

double TFisher::ScorePeriods(const double* outcomes, std::size_t stride, int periods,
                             std::span<double> levelRow) {
  // Only the first LevelTablePeriods periods, and no more than the row holds, are recorded in the
  // level table.
  const auto tabled = std::min<std::size_t>(levelRow.size(), LevelTablePeriods);
  double sum = 0;
  // No discount table is needed when there are no periods. A null pointer then sends the call down
  // the general loop, which returns 0.
  const double* discounts =
      periods > 0 ? discounts_.Periods(scoringRate_, static_cast<std::size_t>(periods)) : nullptr;
  // Each period's discounted score goes into the sum, and its undiscounted score into the level
  // row.
  if (NumberOfCategories() != 1 || !discounts) {
    for (int r = 0; r < periods; ++r) {
      sum += ScorePrepared(outcomes + static_cast<std::size_t>(r) * stride);
      if (static_cast<std::size_t>(r) < tabled) levelRow[static_cast<std::size_t>(r)] += lastScore_;
    }
    return sum;
  }
  // One category, the usual case: ScorePrepared's sums and BoundedUtility, step for step,
  // with the fisher's constants held in locals for the whole projection.
  const int gears = NumberOfGears();
  const double* activity = currentActivity_.data();
  const double totalCatch = totalCatch_;
  const double totalEffort = totalEffort_;
  const double maxEffort = relativeMaxEffort_;
  const double maxCPUE = relativeMaxCPUE_;
  const double minimum = minimumScore_;
  const std::array<double, UtilityTermCount> p = coefficients_;
  // Starting from lastScore_ keeps the value unchanged if the loop does not run.
  double score = lastScore_;
  for (int r = 0; r < periods; ++r) {
    const double* x = outcomes + static_cast<std::size_t>(r) * stride;
    double effort = 0;
    double caught = 0;
    for (int g = 0; g < gears; ++g) {
      const double currentEffort = activity[g];
      if (currentEffort == 0) continue;
      effort += currentEffort * x[1 + g];
      // With one category, the catch for gear g sits at gears + g in the activity array and one
      // further in the outcome vector.
      caught += activity[gears + g] * x[1 + gears + g];
    }
    double catchSum = 0;
    catchSum += caught;
    const double c = totalCatch > 0 ? catchSum / totalCatch : 0.0;
    const double e = totalEffort > 0 ? effort / totalEffort : 0.0;
    score = LimitedUtility(c, e, maxEffort, maxCPUE, p, minimum);
    // Discounts come from the per-period table, indexed by r, instead of from x[0] as in
    // ScorePrepared.
    sum += discounts[r] * score;
    if (static_cast<std::size_t>(r) < tabled) levelRow[static_cast<std::size_t>(r)] += score;
  }
  // Matches what ScorePrepared leaves behind: the score of the last period.
  lastScore_ = score;
  return sum;
}

double TFisher::EquilibriumScore(const TVariateArray& x) {
  TakeCoefficients();
  // Here x[0] and x[1] are already relative catch and effort. Neither discounting nor importance
  // weighting is applied.
  return BoundedUtility(x.at(0), x.at(1));
}

double TFisher::TailScore(const TVariateArray& x, double sum) {
  const std::size_t needed =
      static_cast<std::size_t>(1 + NumberOfGears() + NumberOfGears() * NumberOfCategories());
  if (x.size() < needed) throw std::out_of_range("outcome vector too short");
  PrepareScoring();
  return TailScorePrepared(x.data(), sum);
}

double TFisher::TailScorePrepared(const double* x, double sum) {
  const double q = ScorePrepared(x);
  // Dividing by 1 - exp(-r) values q as repeating every period forever, q + q·e^-r + q·e^-2r + ….
  // At a 10% discount this is 10q.
  const double score = q / perpetuityDivisor_ + sum;
  return weightByImportance_ ? score * Importance : score;
}

// ---------------------------------------------------------------------------------------
// Sheet row, fit

void TFisher::LoadFromRow(const TSheetRange& range, int row) {
  // Cells are read left to right from column 1 in a fixed order. Each read moves on one column,
  // whether or not the cell holds the expected type.
  int column = 1;
  auto next = [&]() { return range.Cell(row, column++); };
  auto readNumber = [&](double& field) {
    const TCellValue cell = next();
    // A cell that is not a number leaves the field as it was.
    if (cell.IsNumber()) field = cell.Number;
  };

  const TCellValue name = next();
  if (name.IsText()) SetName(name.Text);
  readNumber(Importance);
  const TCellValue discount = next();
  // The sheet gives the discount as a percentage.
  if (discount.IsNumber()) SetDiscountPercent(discount.Number);

  const int gears = NumberOfGears();
  const int categories = NumberOfCategories();
  // Gear lists and activity are zeroed first, so gears with blank cells end with no effort or
  // catch.
  std::fill(GearListA.begin(), GearListA.end(), 0);
  std::fill(GearListB.begin(), GearListB.end(), 0);
  std::fill(currentActivity_.begin(), currentActivity_.end(), 0.0);
  for (int g = 0; g < gears; ++g) {
    readNumber(currentActivity_[g]);
    const TCellValue cpue = next();
    if (!cpue.IsNumber()) continue;
    // The catch rate is split evenly over the categories. For example, effort 10 with a rate of 3
    // and 2 categories gives a catch of 15 in each.
    for (int k = 0; k < categories; ++k)
      currentActivity_[gears + g * categories + k] = cpue.Number / categories * currentActivity_[g];
  }

  readNumber(MinCPUE);
  readNumber(MinCatch);
  readNumber(MaxCPUE);
  readNumber(MaxEffort);

  Ranking.assign(CardCount, 0);
  for (int& card : Ranking) {
    const TCellValue cell = next();
    card = cell.IsText() ? CardFromLetter(cell.Text) : 0;
  }
  // The cells at the two ends are overwritten, so the top and bottom cards stay pinned.
  Ranking[0] = 0;
  Ranking[CardCount - 1] = 2;

  ScoreSteps.assign(ScoreStepCount, 0);
  for (int& step : ScoreSteps) {
    const TCellValue cell = next();
    // Non-numeric steps count as 0. This adds no gap between neighbouring cards.
    step = cell.IsNumber() ? RoundToInteger(cell.Number) : 0;
  }

  if (categories >= 2) {
    for (double& weight : categoryWeights_) {
      const TCellValue cell = next();
      // A blank weight is taken as 1, which is neutral.
      weight = cell.IsNumber() ? cell.Number : 1.0;
    }
  }
  // Refits from the row just loaded.
  Recompute();
}

void TFisher::Recompute() {
  const int gears = NumberOfGears();
  totalEffort_ = 0;
  totalCatch_ = 0;
  // The first gears entries are efforts and all the rest are catches.
  for (int i = 0; i < static_cast<int>(currentActivity_.size()); ++i)
    (i < gears ? totalEffort_ : totalCatch_) += currentActivity_[i];
  FitUtility();
}

void TFisher::FitUtility() {
  // Values, grid and flag are reset first, so a ranking that fails to fit leaves zero coefficients
  // and no preference data.
  std::fill(values_.begin(), values_.end(), 0.0);
  scoreGrid_.Clear();
  hasPreferenceData_ = false;

  if (IsCardPermutation(Ranking)) {
    // Running scores from the least preferred card (position 16, score 0) upwards.
    std::array<double, CardCount> scores{};
    double total = 0;
    // scores[l] sums the steps from position l downward, so step l is the gap between positions l
    // and l + 1.
    for (int l = ScoreStepCount - 1; l >= 0; --l) {
      if (l < static_cast<int>(ScoreSteps.size())) total += ScoreSteps[l];
      scores[l] = total;
    }
    // Without a positive total there is nothing to scale by, and the fit is skipped.
    if (total > 0) {
      hasPreferenceData_ = true;
      VectorArray columns;
      for (int j = 0; j < UtilityTermCount; ++j)
        columns.push_back(std::make_unique<TVector>(CardCount));
      TVector response(CardCount);
      for (int l = 0; l < CardCount; ++l) {
        const TCard& card = Cards[Ranking[l]];
        const auto terms =
            UtilityTerms(CatchLevels().at(card.CatchLevel), EffortLevels().at(card.EffortLevel));
        for (int j = 0; j < UtilityTermCount; ++j) (*columns[j])[l] = terms[j];
        // Normalised by the total, so the top card scores 1. For example, if every step is 1, each
        // position scores its remaining steps divided by the total.
        response[l] = scores[l] / total;
        scoreGrid_.SetValue(card.CatchLevel, card.EffortLevel, response[l]);
      }
      TVariateArray coefficients;
      // Least squares over the seventeen cards, with one column per utility term.
      response.LeastSquares(columns, coefficients);
      for (int j = 0; j < UtilityTermCount; ++j) SetValue(j, coefficients[j]);
    }
  }

  // DeriveLimits runs even when no fit was made, so the limits always follow the current totals.
  DeriveLimits();
  // Marks the grid cells that no card covers with -1.
  for (const TCard& cell : UncoveredCells)
    scoreGrid_.SetValue(cell.CatchLevel, cell.EffortLevel, -1.0);
}

void TFisher::DeriveLimits() {
  if (totalCatch_ > 0 && totalEffort_ > 0) {
    // A maximum never entered is stored as 0: the fisher then has no such limit, rather
    // than one that allows no catch (or no effort) at all.
    relativeMaxCPUE_ = MaxCPUE > 0 ? MaxCPUE * totalEffort_ / totalCatch_ : Infinity;
    // For example, MaxCPUE 2 with total effort 100 and total catch 150 gives a relative cap of
    // 1.33, since c ≤ 1.33·e means catch ≤ 2·effort. MaxEffort 50 gives a relative maximum effort
    // of 0.5.
    relativeMaxEffort_ = MaxEffort > 0 ? MaxEffort / totalEffort_ : Infinity;
    // Without a minimum catch rate the fisher leaves at the maximum effort, or with no
    // effort when there is no maximum either.
    const double leavingEffort = MaxEffort > 0 ? relativeMaxEffort_ : 0.0;
    const double minEffort = MinCPUE <= 0 || (MaxEffort > 0 && MinCatch / MinCPUE > MaxEffort)
                                 ? leavingEffort
                                 : MinCatch / (MinCPUE * totalEffort_);
    // For example, MinCatch 20 at MinCPUE 0.5 needs effort 40, which is 0.4 of a total effort of
    // 100. The floor is then the utility of relative catch 20 / totalCatch_ at that effort.
    minimumScore_ = Utility(MinCatch / totalCatch_, minEffort);
  } else {
    // Without recorded catch and effort the relative limits are meaningless, so there is no cap
    // and the floor is 0.
    relativeMaxCPUE_ = Infinity;
    relativeMaxEffort_ = Infinity;
    minimumScore_ = 0;
  }
}

}  // namespace sarvenna
