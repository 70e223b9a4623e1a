/*
 * Holds the preference sample: the gear, species and category counts, the card levels, the
 * discount and weighting options and the owned fishers, which it keeps sized and attached to
 * itself. Its record is written and read in one fixed order, and a read builds a fresh sample
 * first so that a failing record changes nothing. Scoring runs in two modes: with CommonPriceCost
 * one price-to-cost net return is valued for the whole fishery, and otherwise each included fisher
 * scores the projected outcomes with the constants it took once per projection. The level tables
 * gather undiscounted scores of the first LevelTablePeriods periods per control level, and
 * AverageLevelTables divides them by the successful draws afterwards.
 */
#include "preferences/SocietySample.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"

namespace sarvenna {

namespace {

// Upper bound of HorizonFor; also its answer when the discount rate is not positive.
constexpr int MaxHorizon = 500;
// Relative change of catch per unit effort below which the stock counts as settled.
constexpr double SettledChange = 1e-8;
// Share of the total discounted weight below which further periods no longer matter.
constexpr double NegligibleWeight = 0.001;

// Negative counts give an empty table; every row gets exactly LevelTablePeriods entries, existing
// entries keep their values and new ones are 0.
void ResizeTable(TVariateMatrix& table, int levels) {
  table.resize(static_cast<std::size_t>(std::max(levels, 0)));
  for (auto& row : table) row.resize(LevelTablePeriods, 0.0);
}

}  // namespace

// Card levels start at the defaults and the default discount at 10 percent, a rate of -ln(0.9),
// about 0.10536.
TSocietySample::TSocietySample()
    : CatchLevels(DefaultCardLevels()),
      EffortLevels(DefaultCardLevels()),
      defaultDiscountRate_(DiscountRateFromPercent(10.0)) {}

TSocietySample::~TSocietySample() = default;

// ---------------------------------------------------------------------------------------
// Record

void TSocietySample::WriteTo(TWriter& writer) const {
  // ReadFrom reads these fields back in exactly this order, so both must change together.
  writer.WriteString(FileName);
  writer.WriteString(TextB);
  writer.WriteString(TextC);
  writer.WriteFloat(priceCostRatio_);
  writer.WriteFloat(defaultDiscountRate_);
  writer.WriteBoolean(defaultDiscountForAll_);
  writer.WriteBoolean(importanceWeighting_);
  writer.WriteBoolean(CommonPriceCost);
  writer.WriteInteger(NumberOfGears());
  writer.WriteInteger(NumberOfSpecies());
  writer.WriteInteger(NumberOfCategories());
  WriteIntegerArray(writer, SpeciesCategory);
  WriteRealArray(writer, CatchLevels);
  WriteRealArray(writer, EffortLevels);
  // The fisher count is written as the highest index, so an empty sample writes -1 and ReadFrom
  // reads no fishers.
  writer.WriteInteger(FisherHigh());
  for (const auto& fisher : fishers_) fisher->WriteTo(writer);
}

void TSocietySample::ReadFrom(TReader& reader) {
  // Read into a fresh sample so that a failing record leaves this one untouched.
  TSocietySample read;
  read.FileName = reader.ReadString();
  read.TextB = reader.ReadString();
  read.TextC = reader.ReadString();
  read.priceCostRatio_ = reader.ReadFloat();
  read.defaultDiscountRate_ = reader.ReadFloat();
  read.defaultDiscountForAll_ = reader.ReadBoolean();
  read.importanceWeighting_ = reader.ReadBoolean();
  read.CommonPriceCost = reader.ReadBoolean();
  const int gears = reader.ReadInteger();
  const int species = reader.ReadInteger();
  const int categories = reader.ReadInteger();
  // A count above kMaxStoredCount is refused before any array is sized from it.
  for (const int count : {gears, species, categories})
    if (count > TMathFunction::kMaxStoredCount) throw EValueStream(kInvalidPropertyValue);
  read.SetNumberOfGears(gears);
  // Species must be set before categories: setting the species resets the categories to the same
  // number and clears SpeciesCategory, which is read only afterwards.
  read.SetNumberOfSpecies(species);
  read.SetNumberOfCategories(categories);
  ReadIntegerArray(reader, read.SpeciesCategory);
  ReadRealArray(reader, read.CatchLevels);
  ReadRealArray(reader, read.EffortLevels);
  // Each card level array must hold exactly CardLevelCount values.
  if (read.CatchLevels.size() != CardLevelCount || read.EffortLevels.size() != CardLevelCount)
    throw EValueStream(kInvalidPropertyValue);
  const int fisherHigh = reader.ReadInteger();
  for (int j = 0; j <= fisherHigh; ++j)
    read.fishers_.push_back(std::make_unique<TFisher>(reader, &read));
  MoveFrom(read);
}

// Takes everything the record and the level tables hold, then attaches every fisher here so that
// their sample pointer, sizes and score rules follow this sample.
void TSocietySample::MoveFrom(TSocietySample& other) {
  FileName = std::move(other.FileName);
  TextB = std::move(other.TextB);
  TextC = std::move(other.TextC);
  CommonPriceCost = other.CommonPriceCost;
  SpeciesCategory = std::move(other.SpeciesCategory);
  CatchLevels = std::move(other.CatchLevels);
  EffortLevels = std::move(other.EffortLevels);
  fishers_ = std::move(other.fishers_);
  priceCostRatio_ = other.priceCostRatio_;
  defaultDiscountRate_ = other.defaultDiscountRate_;
  referenceScore_ = other.referenceScore_;
  levelCount_ = other.levelCount_;
  defaultDiscountForAll_ = other.defaultDiscountForAll_;
  importanceWeighting_ = other.importanceWeighting_;
  categoryNames_ = std::move(other.categoryNames_);
  gearHigh_ = other.gearHigh_;
  speciesHigh_ = other.speciesHigh_;
  categoryHigh_ = other.categoryHigh_;
  levelTable_ = std::move(other.levelTable_);
  for (auto& fisher : fishers_) fisher->Attach(this);
}

void TSocietySample::SaveToStream(std::ostream& stream) const {
  TWriter writer(stream);
  WriteTo(writer);
  // Flushes the writer so the whole record is in the stream when this returns, which ScoringCopy
  // relies on when it reads it straight back.
  writer.FlushBuffer();
}

void TSocietySample::LoadFromStream(std::istream& stream) {
  TReader reader(stream);
  ReadFrom(reader);
}

// ---------------------------------------------------------------------------------------
// Fishers

int TSocietySample::AddFisher() {
  auto fisher = std::make_unique<TFisher>(this);
  // The new fisher's index is the old count, so its default name counts from 0.
  const int index = NumberOfFishers();
  fisher->SetName("Fisher " + IntToStr(index));
  // The new fisher's level table takes the sample's level count, matching the tables SetLevelCount
  // sized.
  fisher->SizeLevelTable(levelCount_);
  fishers_.push_back(std::move(fisher));
  return index;
}

void TSocietySample::DeleteFisher(int i) {
  // Fishers after i move down one index.
  if (i < 0 || i > FisherHigh()) throw EUtility(kIndexIncorrect);
  fishers_.erase(fishers_.begin() + i);
}

void TSocietySample::DeleteAllFishers() {
  fishers_.clear();
}

int TSocietySample::IncludedCount() const {
  return static_cast<int>(
      std::count_if(fishers_.begin(), fishers_.end(), [](const auto& f) { return f->Included(); }));
}

TStringArray TSocietySample::IncludedNames() const {
  TStringArray names;
  for (const auto& fisher : fishers_)
    if (fisher->Included()) names.push_back(fisher->Name());
  return names;
}

// ---------------------------------------------------------------------------------------
// Dimensions and options

void TSocietySample::SetNumberOfGears(int n) {
  // Gears are passed on to every fisher even when the count is unchanged, unlike species and
  // categories.
  n = std::max(n, 0);
  gearHigh_ = n - 1;
  for (auto& fisher : fishers_) fisher->SetNumberOfGears(n);
}

void TSocietySample::SetNumberOfSpecies(int n) {
  n = std::max(n, 0);
  if (n == NumberOfSpecies()) return;
  speciesHigh_ = n - 1;
  SetNumberOfCategories(n);
  // An empty SpeciesCategory makes species i fall in category i when scoring.
  SpeciesCategory.clear();
}

void TSocietySample::SetNumberOfCategories(int n) {
  n = std::max(n, 0);
  if (n == NumberOfCategories()) return;
  categoryHigh_ = n - 1;
  categoryNames_.clear();
  // Category names "A", "B", ... exist only when categories differ from species; with equal counts
  // the list stays empty.
  if (n != NumberOfSpecies()) {
    for (int k = 0; k < n; ++k)
      categoryNames_.push_back(std::string(1, static_cast<char>('A' + k)));
  }
  for (auto& fisher : fishers_) fisher->SetNumberOfCategories(n);
}

void TSocietySample::SetPriceCostRatio(double ratio) {
  // Zero, negative and NaN ratios all become 0.
  priceCostRatio_ = ratio > 0 ? ratio : 0.0;
}

void TSocietySample::SetDefaultDiscountPercent(double percent) {
  defaultDiscountRate_ = DiscountRateFromPercent(percent);
}

void TSocietySample::SetDefaultDiscountForAll(bool flag) {
  if (flag == defaultDiscountForAll_) return;
  defaultDiscountForAll_ = flag;
  // Only a real change makes every fisher choose its score rule again.
  ChooseScoreRules();
}

void TSocietySample::SetImportanceWeighting(bool flag) {
  if (flag == importanceWeighting_) return;
  importanceWeighting_ = flag;
  ChooseScoreRules();
}

void TSocietySample::ChooseScoreRules() {
  for (auto& fisher : fishers_) fisher->ChooseScoreRule();
}

bool TSocietySample::HasFisherPreferences() const {
  return std::any_of(fishers_.begin(), fishers_.end(),
                     [](const auto& f) { return f->Included() && f->HasPreferenceData(); });
}

bool TSocietySample::AllDiscountsSet() const {
  // No fishers counts as not set; excluded fishers pass whatever their rate.
  if (fishers_.empty()) return false;
  return std::all_of(fishers_.begin(), fishers_.end(),
                     [](const auto& f) { return !f->Included() || f->DiscountRate() > 0; });
}

bool TSocietySample::AnyImportance() const {
  return std::any_of(fishers_.begin(), fishers_.end(),
                     [](const auto& f) { return f->Included() && f->Importance > 0; });
}

bool TSocietySample::PreferenceSetComplete() const {
  // Complete means a valuation, a positive discount and, with importance weighting, some positive
  // importance; e.g. a common ratio of 2 and default rate 0.105 for all, unweighted, is complete
  // with no fisher data at all.
  const bool preferences = CommonPriceCost ? priceCostRatio_ > 0 : HasFisherPreferences();
  const bool discounts =
      preferences && (defaultDiscountForAll_ ? defaultDiscountRate_ > 0 : AllDiscountsSet());
  return importanceWeighting_ ? discounts && AnyImportance() : discounts;
}

// ---------------------------------------------------------------------------------------
// Level tables

void TSocietySample::SetLevelCount(int n) {
  n = std::max(n, 0);
  if (n == levelCount_) return;
  levelCount_ = n;
  ResizeTable(levelTable_, n);
  // Excluded fishers keep no level table; including one sizes it then.
  for (auto& fisher : fishers_)
    if (fisher->Included()) fisher->SizeLevelTable(n);
}

TVariateArray TSocietySample::LevelTableRow(int i) const {
  if (i < 0 || i >= static_cast<int>(levelTable_.size())) return {};
  return levelTable_[i];
}

void TSocietySample::ClearLevelTables() {
  for (auto& row : levelTable_) std::fill(row.begin(), row.end(), 0.0);
  for (auto& fisher : fishers_)
    if (fisher->Included()) fisher->ClearLevelTable();
}

// A round trip through the record gives a separate sample with its own fishers; the level count is
// not in the record, so it is set afterwards and the tables are cleared so the copy's sums start
// at zero.
std::unique_ptr<TSocietySample> TSocietySample::ScoringCopy() const {
  std::stringstream record;
  SaveToStream(record);
  auto copy = std::make_unique<TSocietySample>();
  copy->LoadFromStream(record);
  copy->SetLevelCount(levelCount_);
  copy->ClearLevelTables();
  return copy;
}

void TSocietySample::TakeLevelRow(const TSocietySample& other, int level) {
  const auto row = static_cast<std::size_t>(level);
  // A level outside either sample's table changes nothing; fishers are paired by index and only
  // included ones here take a row.
  if (level < 0 || row >= levelTable_.size() || row >= other.levelTable_.size()) return;
  levelTable_[row] = other.levelTable_[row];
  for (std::size_t j = 0; j < fishers_.size() && j < other.fishers_.size(); ++j)
    if (fishers_[j]->Included()) fishers_[j]->SetLevelTableRow(level, other.fishers_[j]->LevelTableRow(level));
}

void TSocietySample::AverageLevelTables(int successes) {
  AverageLevelTables(TIntegerArray(levelTable_.size(), successes));
}

void TSocietySample::AverageLevelTables(const TIntegerArray& successes) {
  // With no successful draw the sums are left as they are rather than made infinite.
  TVariateArray factors(levelTable_.size(), 1.0);
  for (std::size_t s = 0; s < factors.size() && s < successes.size(); ++s)
    if (successes[s] > 0) factors[s] = 1.0 / successes[s];
  if (CommonPriceCost) {
    for (std::size_t s = 0; s < levelTable_.size(); ++s)
      for (double& entry : levelTable_[s]) entry *= factors[s];
    // Net return at relative effort 1 and catch rate 1 on one gear and one species: 1·ratio − 1,
    // e.g. ratio 1.5 gives 0.5.
    referenceScore_ = priceCostRatio_ - 1.0;
    return;
  }
  referenceScore_ = 0;
  for (auto& fisher : fishers_) {
    if (!fisher->Included()) continue;
    // Each included fisher's averaged table is added onto the sample's, so the sample's table is
    // their sum; the reference score sums P0+P1+P2+P3+P4 of the included fishers.
    fisher->ScaleLevelTable(factors);
    const TVariateMatrix& own = fisher->LevelTable();
    for (std::size_t s = 0; s < std::min(own.size(), levelTable_.size()); ++s)
      for (int t = 0; t < LevelTablePeriods; ++t) levelTable_[s][t] += own[s][t];
    referenceScore_ += fisher->Utility(1.0, 1.0);
  }
}

TVariateMatrix TSocietySample::PreferenceTables() const {
  TVariateMatrix tables(1);
  // Row 0 is the sample's table end to end; without CommonPriceCost one row per fisher follows,
  // empty for excluded fishers.
  for (const auto& row : levelTable_) tables[0].insert(tables[0].end(), row.begin(), row.end());
  if (!CommonPriceCost)
    for (const auto& fisher : fishers_) tables.push_back(fisher->LevelTableFlat());
  return tables;
}

TVariateArray TSocietySample::ReferenceScores() const {
  TVariateArray scores{referenceScore_};
  // Entry 0 is the sample's reference score and entry j + 1 fisher j's, excluded fishers included.
  for (const auto& fisher : fishers_) scores.push_back(fisher->Utility(1.0, 1.0));
  return scores;
}

// ---------------------------------------------------------------------------------------
// Scoring

void TSocietySample::ScoreLevel(TVariateArray& scores, const TSeriesViews& relativeEffort,
                                int level, const std::vector<TSeriesViews>& relativeCPUE) {
  const TVector& firstEffort = *relativeEffort.at(0);
  // The horizon is the highest index of the first effort series; at throws when there is none.
  const int horizon = firstEffort.High();
  const bool tabled = level >= 0 && level < static_cast<int>(levelTable_.size());
  // Every series reaches the horizon of the first (the error the checked read raised
  // otherwise), so the plain indexed read serves.
  for (const TVector* series : relativeEffort)
    if (series->High() < horizon) throw EVector(kVectorIndexOutOfBounds);
  for (const TSeriesViews& ofSpecies : relativeCPUE)
    for (const TVector* series : ofSpecies)
      if (series->High() < horizon) throw EVector(kVectorIndexOutOfBounds);
  // Without a projected period there is nothing to read or value.
  if (horizon < 1) return;

  // The series of each gear and of each species and gear, checked once here rather than
  // at every period: too few of them raise std::out_of_range before anything is scored.
  const int gears = CommonPriceCost ? static_cast<int>(relativeEffort.size()) : NumberOfGears();
  const std::size_t species = relativeCPUE.size();
  const auto gearCount = static_cast<std::size_t>(std::max(gears, 0));
  if (relativeEffort.size() < gearCount) throw std::out_of_range("too few effort series");
  effortSeries_.resize(gearCount);
  catchRateSeries_.resize(species * gearCount);
  for (std::size_t g = 0; g < gearCount; ++g) {
    effortSeries_[g] = relativeEffort[g]->Data();
    for (std::size_t i = 0; i < species; ++i) {
      if (relativeCPUE[i].size() < gearCount) throw std::out_of_range("too few catch rate series");
      catchRateSeries_[i * gearCount + g] = relativeCPUE[i][g]->Data();
    }
  }

  if (CommonPriceCost) {
    double& total = scores.at(0);
    double net = 0;
    for (int t = 1; t <= horizon; ++t) {
      double cost = 0;
      double revenue = 0;
      for (std::size_t g = 0; g < gearCount; ++g) {
        const double effort = effortSeries_[g][t];
        cost += effort;
        for (std::size_t i = 0; i < species; ++i)
          revenue += catchRateSeries_[i * gearCount + g][t] * effort;
      }
      net = revenue * priceCostRatio_ - cost;
      // Period t is discounted by t − 1 periods, so period 1 counts in full; the level table takes
      // the undiscounted net.
      total += commonDiscounts_.At(defaultDiscountRate_, t - 1) * net;
      if (tabled && t <= LevelTablePeriods) levelTable_[level][t - 1] += net;
    }
    // A positive last net is valued on as a perpetuity after the horizon: the sum of e^{-r(t-1)}
    // for t > H is e^{-rH}/(1 − e^{-r}); with r 0.1, H 10 and net 2 this adds about 7.73.
    if (defaultDiscountRate_ > 0 && net > 0)
      total +=
          std::exp(-defaultDiscountRate_ * horizon) * net / (1.0 - std::exp(-defaultDiscountRate_));
    return;
  }

  const int categories = NumberOfCategories();
  // A species whose category lies outside the categories has no place in the outcome.
  speciesCategory_.resize(species);
  for (std::size_t i = 0; i < species; ++i) {
    // Species with no category entry or a category outside 0..K−1 map to −1 and add no catch.
    const int category = SpeciesCategory.empty()
                             ? static_cast<int>(i)
                             : (i < SpeciesCategory.size() ? SpeciesCategory[i] : -1);
    speciesCategory_[i] = category >= 0 && category < categories ? category : -1;
  }
  // The included fishers, their constants taken once for the whole projection.
  const std::size_t outcomeSize = gearCount * static_cast<std::size_t>(categories) + gearCount + 1;
  scoring_.clear();
  for (std::size_t j = 0; j < fishers_.size(); ++j) {
    TFisher& fisher = *fishers_[j];
    if (!fisher.Included()) continue;
    const auto needed = static_cast<std::size_t>(
        1 + fisher.NumberOfGears() + fisher.NumberOfGears() * fisher.NumberOfCategories());
    if (outcomeSize < needed) throw std::out_of_range("outcome vector too short");
    fisher.PrepareScoring();
    // The row span is empty when the level lies outside the fisher's table, and ScorePeriods then
    // adds to no table.
    scoring_.push_back({&fisher, j, fisher.LevelTableEntries(level)});
  }
  // The outcome of every period, one row each, up to the first settled period, which is
  // not scored itself but values the tail.
  outcomes_.assign(static_cast<std::size_t>(horizon) * outcomeSize, 0.0);
  int scored = 0;
  const double* last = nullptr;
  // The shortcut holds only when the single species maps to the single category, where catch
  // equals rate times effort.
  const bool oneCatch = species == 1 && categories == 1 && speciesCategory_[0] == 0;
  for (int t = 1; t <= horizon; ++t) {
    double* x = outcomes_.data() + static_cast<std::size_t>(t - 1) * outcomeSize;
    x[0] = t - 1;
    bool settled = true;
    if (oneCatch) {
      // One species in the one category: the general loop without its inner loops.
      for (std::size_t g = 0; g < gearCount; ++g) {
        const double effort = effortSeries_[g][t];
        const double* rate = catchRateSeries_[g];
        x[1 + g] = effort;
        if (std::abs(rate[t] - rate[t - 1]) >= SettledChange) settled = false;
        // Adding to 0.0 gives the same value as the general loop, which starts its block at 0 and
        // adds, down to the sign of a zero.
        x[gearCount + 1 + g] = (0.0 + rate[t]) * effort;
      }
    } else {
      for (std::size_t g = 0; g < gearCount; ++g) {
        x[1 + g] = effortSeries_[g][t];
        double* block = x + gearCount + 1 + g * static_cast<std::size_t>(categories);
        for (std::size_t i = 0; i < species; ++i) {
          const double* rate = catchRateSeries_[i * gearCount + g];
          const double cpue = rate[t];
          // Any species on any gear changing its catch rate by 1e-8 or more keeps the stock
          // unsettled.
          if (std::abs(cpue - rate[t - 1]) >= SettledChange) settled = false;
          if (speciesCategory_[i] >= 0) block[speciesCategory_[i]] += cpue;
        }
        for (int k = 0; k < categories; ++k) block[k] *= x[1 + g];
      }
    }
    last = x;
    // The settled row is built but not counted in scored; e.g. settling at t = 2 scores one row
    // and values the tail from the row of period 2. With no settled period every row is scored and
    // the tail is valued from the last one.
    if (settled) break;
    ++scored;
  }
  for (const TFisherScoring& scoring : scoring_) {
    const double sum = scoring.fisher->ScorePeriods(outcomes_.data(), outcomeSize, scored,
                                                    scoring.levelRow);
    // Scores are indexed by fisher position j; excluded fishers' entries are untouched.
    scores.at(scoring.index) += scoring.fisher->TailScorePrepared(last, sum);
  }
}

double TSocietySample::SocietyObjective(const TVariateArray& x) {
  double total = 0;
  for (auto& fisher : fishers_) {
    if (!fisher->Included()) continue;
    const double score = fisher->EquilibriumScore(x);
    // Uses the coefficients each fisher took last, weighted by importance only when importance
    // weighting is on.
    total += importanceWeighting_ ? score * fisher->Importance : score;
  }
  return total;
}

int TSocietySample::HorizonFor(double x) const {
  if (defaultDiscountForAll_) {
    const double rate = x + defaultDiscountRate_;
    if (rate <= 0) return MaxHorizon;
    // The number of periods after which e^{-rate·T} falls to 1/1000; the default 10 percent with x
    // = 0 gives 6.908/0.10536, about 65.6, rounded to 66.
    const double periods = std::log(1000.0) / rate;
    return periods >= MaxHorizon ? MaxHorizon : static_cast<int>(std::nearbyint(periods));
  }

  auto weightOf = [&](const TFisher& fisher) {
    return importanceWeighting_ ? fisher.Importance : 1.0;
  };
  // Discounted weight of the included fishers at time T.
  auto weightAt = [&](int time) {
    double w = 0;
    for (const auto& fisher : fishers_)
      if (fisher->Included())
        w += weightOf(*fisher) * std::exp(-(fisher->DiscountRate() + x) * time);
    return w;
  };
  double total = 0;
  for (const auto& fisher : fishers_)
    if (fisher->Included()) total += weightOf(*fisher);
  // No positive weight gives a horizon of 1.
  if (total <= 0) return 1;

  int low = 1;
  int high = MaxHorizon;
  // Accumulated starts at the undiscounted total and grows by a rectangle of the weight at middle;
  // the search assumes the weight does not rise with time, as when every rate plus x is
  // non-negative.
  double accumulated = total;
  while (low + 1 < high) {
    const int middle = (low + high) / 2;  // both positive: rounds toward minus infinity
    const double w = weightAt(middle);
    const double extended = accumulated + w * (middle - low);
    if (w >= NegligibleWeight * extended) {
      low = middle;
      accumulated = extended;
    } else {
      high = middle;
    }
  }
  // The loop ends with high = low + 1, so any answer here lies between 2 and MaxHorizon.
  return high;
}

// ---------------------------------------------------------------------------------------
// Sheet import

int TSocietySample::ExpectedColumns() const {
  const int categories = NumberOfCategories();
  // The 40 fixed columns are name, importance and discount (3), four limits, 17 card letters and
  // 16 score steps; e.g. 2 gears and 3 categories need 47.
  return 2 * NumberOfGears() + 40 + (categories >= 2 ? categories : 0);
}

void TSocietySample::ImportFromRange(const TSheetRange& range) {
  if (range.ColumnCount() != ExpectedColumns()) throw EUtility(kColumnsNotCorrect);
  // Row 1 is not read; each later row becomes one new fisher.
  for (int row = 2; row <= range.RowCount(); ++row) {
    const int index = AddFisher();
    try {
      Fisher(index).LoadFromRow(range, row);
    } catch (const std::exception&) {
      // Only the failing row's fisher is removed; fishers of earlier rows stay and the options
      // below are not changed.
      DeleteFisher(index);
      throw EUtility(kErrorReadingRow + IntToStr(row));
    }
  }
  // Imported fishers are scored by their own rankings, weighted by importance and each with its
  // own discount; each setter re-chooses the score rules only on change.
  CommonPriceCost = false;
  SetImportanceWeighting(true);
  SetDefaultDiscountForAll(false);
}

}  // namespace sarvenna
