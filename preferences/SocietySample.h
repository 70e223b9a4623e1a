#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "preferences/Fisher.h"

namespace sarvenna {

class TReader;
class TSheetRange;
class TVector;
class TWriter;

// Failures of the preference sample. The messages are the texts shown to the user.
SARVENNA_EXCEPTION(EUtility);

inline constexpr const char* kColumnsNotCorrect = "Selected number of columns are not correct";
// Followed by the sheet row number.
inline constexpr const char* kErrorReadingRow = "Error reading row ";
inline constexpr const char* kIndexIncorrect = "Index incorrect";

// Series views handed to ScoreLevel: one relative series per gear, indexed by period
// (period 0 the current one). Not owned.
using TSeriesViews = std::vector<const TVector*>;

// The interviewed fishers of an assessment and the options that decide how their
// preferences are combined: one common price-cost ratio or each fisher's own utility, one
// default discount rate or each fisher's own, weighting by importance or not. It scores the
// projected outcomes of the analysis (ScoreLevel), keeps the undiscounted scores of the
// first five projected periods per control level, gives the society's objective for the
// optimum fishing level and proposes a projection horizon.
//
// Owns its fishers; each fisher refers back to the sample. Not copyable. The record
// (WriteTo/ReadFrom) is also the whole content of a preference file.
class TSocietySample {
 public:
  TSocietySample();
  virtual ~TSocietySample();
  TSocietySample(const TSocietySample&) = delete;
  TSocietySample& operator=(const TSocietySample&) = delete;

  // Record: FileName, TextB, TextC, PriceCostRatio, DefaultDiscountRate, the three
  // options, the numbers of gears, species and categories, SpeciesCategory, CatchLevels,
  // EffortLevels, FisherHigh and the fisher records.
  void WriteTo(TWriter& writer) const;
  // Replaces the whole sample by the record read; each fisher is attached and recomputed
  // and the level tables are dropped. On failure the sample is left as it was.
  void ReadFrom(TReader& reader);
  // The preference file: the record alone on a stream.
  void SaveToStream(std::ostream& stream) const;
  void LoadFromStream(std::istream& stream);

  // -- Fishers -----------------------------------------------------------------------------
  // Appends a fisher attached to the sample, named "Fisher " + its index, with a level
  // table for LevelCount levels; returns its index.
  int AddFisher();
  // Frees fisher i; i outside 0..FisherHigh raises EUtility "Index incorrect".
  void DeleteFisher(int i);
  void DeleteAllFishers();
  // Fisher i (owned by the sample); std::out_of_range outside 0..FisherHigh.
  TFisher& Fisher(int i) const { return *fishers_.at(static_cast<std::size_t>(i)); }
  int NumberOfFishers() const { return static_cast<int>(fishers_.size()); }
  int FisherHigh() const { return NumberOfFishers() - 1; }
  int IncludedCount() const;
  TStringArray IncludedNames() const;

  // -- Dimensions ----------------------------------------------------------------------------
  // Sets every fisher's number of gears.
  int NumberOfGears() const { return gearHigh_ + 1; }
  void SetNumberOfGears(int n);
  // Nothing when equal; otherwise also sets n catch categories and empties SpeciesCategory.
  int NumberOfSpecies() const { return speciesHigh_ + 1; }
  void SetNumberOfSpecies(int n);
  // Nothing when equal; otherwise CategoryNames becomes "A", "B", ... (n letters), or
  // empty when n equals the number of species, and every fisher takes n categories.
  int NumberOfCategories() const { return categoryHigh_ + 1; }
  void SetNumberOfCategories(int n);
  // Empty while the categories are the species.
  const TStringArray& CategoryNames() const { return categoryNames_; }

  // -- Options -------------------------------------------------------------------------------
  double PriceCostRatio() const { return priceCostRatio_; }
  // Negative values are stored as 0.
  void SetPriceCostRatio(double ratio);
  double DefaultDiscountRate() const { return defaultDiscountRate_; }
  void SetDefaultDiscountRate(double rate) { defaultDiscountRate_ = rate; }
  double DefaultDiscountPercent() const { return DiscountPercentFromRate(defaultDiscountRate_); }
  void SetDefaultDiscountPercent(double percent);
  // Store the option and, when it changes, let every fisher choose its score rule again.
  bool DefaultDiscountForAll() const { return defaultDiscountForAll_; }
  void SetDefaultDiscountForAll(bool flag);
  bool ImportanceWeighting() const { return importanceWeighting_; }
  void SetImportanceWeighting(bool flag);

  // -- Completeness tests of the main window ---------------------------------------------------
  // An included fisher has preference data.
  bool HasFisherPreferences() const;
  // Every included fisher has a discount rate > 0; false when there are no fishers.
  bool AllDiscountsSet() const;
  // An included fisher has an importance > 0.
  bool AnyImportance() const;
  // The options can be used for an analysis: a positive common ratio or fisher
  // preferences, a positive default rate or every fisher's own, and (with importance
  // weighting) some importance.
  bool PreferenceSetComplete() const;

  // -- Level tables ------------------------------------------------------------------------
  int LevelCount() const { return levelCount_; }
  // Nothing when equal; sizes the sample's table and every included fisher's to n rows.
  void SetLevelCount(int n);
  const TVariateMatrix& LevelTable() const { return levelTable_; }
  // Row i; empty when out of range.
  TVariateArray LevelTableRow(int i) const;
  // Zeroes the sample's table and those of the included fishers.
  void ClearLevelTables();
  // An independent sample with the same fishers, options and level count and empty level
  // tables, for scoring on another thread.
  std::unique_ptr<TSocietySample> ScoringCopy() const;
  // Row `level` of the sample's table and of every included fisher's becomes that of
  // `other`, a scoring copy of this sample (the rows it scored).
  void TakeLevelRow(const TSocietySample& other, int level);
  // Turns the tables' sums over `successes` draws into means and sets ReferenceScore.
  // successes <= 0 leaves the tables unscaled.
  void AverageLevelTables(int successes);
  // The same with the number of successful draws of each control level: row s is divided
  // by successes[s] (a row without successes, or beyond the array, is left unscaled).
  void AverageLevelTables(const TIntegerArray& successes);
  double ReferenceScore() const { return referenceScore_; }
  // The tables the scenario keeps: row 0 the sample's table flattened level-major;
  // without a common ratio, row 1 + j fisher j's flattened table (empty when excluded).
  TVariateMatrix PreferenceTables() const;
  // ReferenceScore followed by every fisher's utility at C = 1, E = 1.
  TVariateArray ReferenceScores() const;

  // -- Scoring ---------------------------------------------------------------------------------
  // Adds one draw's scores at control level `level`. relativeEffort[g] is gear g's relative
  // effort series; relativeCPUE[i][g] the relative catch per unit effort of species i by
  // gear g; the last period index of relativeEffort[0] is the horizon. With a common ratio
  // scores[0] receives the discounted net revenue, otherwise scores[j] fisher j's score.
  // A series too short for a period raises EVector; too few scores, gears or species raise
  // std::out_of_range. A level outside the level tables is scored but not tabled.
  void ScoreLevel(TVariateArray& scores, const TSeriesViews& relativeEffort, int level,
                  const std::vector<TSeriesViews>& relativeCPUE);
  // Sum of the included fishers' equilibrium scores at x = [C, E], weighted by importance
  // when that option is on; 0 without fishers.
  double SocietyObjective(const TVariateArray& x);
  // Proposed number of projection periods for a stock whose own rate is x: the time after
  // which the discounted weight of further periods falls below 0.1 percent, at most 500.
  int HorizonFor(double x) const;

  // -- Sheet import --------------------------------------------------------------------------
  // 2 × gears + 40, plus the number of categories when it is at least 2.
  int ExpectedColumns() const;
  // Appends one fisher per row after the header row. A column count other than
  // ExpectedColumns raises EUtility "Selected number of columns are not correct"; a row
  // that fails raises "Error reading row " + the row number (the fisher of that row is
  // removed, those before it stay). Afterwards the fishers' own preferences, discounts
  // and importance are in use.
  void ImportFromRange(const TSheetRange& range);

  // Plain fields.
  std::string FileName;
  std::string TextB;
  std::string TextC;
  // One price-cost ratio for all; the fishers' preference data are not used.
  bool CommonPriceCost = true;
  // Catch category of each species; empty when the categories are the species.
  TIntegerArray SpeciesCategory;
  // Card levels shared by every fisher.
  TVariateArray CatchLevels;
  TVariateArray EffortLevels;

 private:
  void ChooseScoreRules();
  void MoveFrom(TSocietySample& other);

  std::vector<std::unique_ptr<TFisher>> fishers_;
  double priceCostRatio_ = 1.0;
  double defaultDiscountRate_;
  double referenceScore_ = 0;
  int levelCount_ = 0;
  bool defaultDiscountForAll_ = true;
  bool importanceWeighting_ = false;
  TStringArray categoryNames_;
  int gearHigh_ = -1;
  int speciesHigh_ = -1;
  int categoryHigh_ = -1;
  TVariateMatrix levelTable_;
  TDiscountFactors commonDiscounts_;

  // Scratch of ScoreLevel, kept from draw to draw rather than allocated for each.
  struct TFisherScoring {
    TFisher* fisher;
    std::size_t index;
    std::span<double> levelRow;
  };
  std::vector<const double*> effortSeries_;
  std::vector<const double*> catchRateSeries_;  // species-major: [species · gears + gear]
  std::vector<int> speciesCategory_;
  std::vector<TFisherScoring> scoring_;
  TVariateArray outcomes_;  // one row per period
};

}  // namespace sarvenna
