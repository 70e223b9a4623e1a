#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Combinations.h"
#include "numerics/Exceptions.h"
#include "numerics/Probab.h"
#include "statistics/Model.h"
#include "stock/MSStock.h"

namespace sarvenna {

class TReader;
class TWriter;
class TSheetRange;

// Failures of the species-abundance community model.
SARVENNA_EXCEPTION(ECommunity);
SARVENNA_EXCEPTION(ESpAbModel);

inline constexpr const char* kAbundanceModelUnknown = "Requested species abundance model unknown";
inline constexpr const char* kSpeciesNotFound = "Species not found in this community";
inline constexpr const char* kDuplicateSpeciesName =
    "Error: Trying to set two species with the same name";
inline constexpr const char* kDuplicateGearName =
    "Error: Trying to set two gears with the same name";
inline constexpr const char* kCommunityIndexMismatch = "Index mis-match";
inline constexpr const char* kMustDefineSpecies = "Must define species first";
inline constexpr const char* kLogNormalNotSupported = "Log normal not supported yet";
// Follows the abundance type's name ("Broken-Stick with this number of ...").
inline constexpr const char* kCommunityNotFitted =
    " with this number of species could not be fitted to these data";

// The species-abundance types, their names (AbundanceTypeName) and the model names set
// when a type is selected.
enum TAbundanceType : int {
  atIndependent = 0,
  atGeometric = 1,
  atLogSeries = 2,
  atLogNormal = 3,
  atBrokenStick = 4
};
inline constexpr int kAbundanceTypeCount = 5;
extern const std::array<const char*, kAbundanceTypeCount> AbundanceTypeNames;
extern const std::array<const char*, kAbundanceTypeCount> AbundanceModelNames;

// One stock per species, owned, in species order.
using TSpecies = std::vector<std::unique_ptr<TMSStock>>;

// Several fished species assessed together through the shape of their relative abundance.
// Every species is a multispecies stock holding one population per abundance rank:
// population k of a species is its trajectory on the assumption that it holds rank k and
// starts from Expected[k], the expected abundance of rank k under the species-abundance
// distribution given by the model's own parameters (geometric series, log series,
// log-normal, broken stick). Which species holds which rank is unknown, so the community
// likelihood sums over every one-to-one assignment of species to ranks the product of the
// species' likelihoods (the log permanent of TCombinations). The "Independent Species"
// type has no parameters and fits every species alone.
//
// Chained parameter vector: the community's own parameters first (Offset 0), then per
// species its stock's parameters followed by the coefficients of its GLMs
// (LayoutParameters). RankParameters keeps one such vector per rank, so that every mixture
// refit of a species' GLMs starts from that rank's last fitted point.
//
// Ownership. The model owns its species' stocks, the gear effort columns (which every
// stock's populations view), the assignment table and the normal distribution of the
// log-normal type. Not copyable.
class TSpAbModel : public TModel {
 public:
  // Type 2 ("Log Series"), no species, no gear, one period, Tolerance 1e-6.
  TSpAbModel();
  // Reads the record written by WriteTo.
  explicit TSpAbModel(TReader& reader);
  ~TSpAbModel() override;

  static std::unique_ptr<TSpAbModel> CreateFromReader(TReader& reader);

  // Record: the TModel record, the number of gears and each gear's effort column, the
  // abundance type, SpeciesTags, TotalSpecies, the number of species and each species'
  // stock. Columns must be numbered (AssignColumnIds, or the update) before writing.
  void WriteTo(TWriter& writer) const override;

  // -- Model protocol -----------------------------------------------------------------------
  // These pass on to every species' stock after the base step.
  void SetSampleCount(int n) override;
  void ImportValues(const TVariateArray& values) override;
  void ExportValues(TVariateArray& values) const override;
  void StoreSample(int row) override;
  void EndSimulation() override;
  void BeginSimulation() override;
  void Perturb() override;
  // The gear effort columns' names (the community's table in the data grid).
  void ListColumnNames(TStringArray& names) const override;
  // One ftFloat per gear (in place of one per parameter).
  int AppendFormats(FormatArray& formats, int start) const override;
  // These cover the gear effort columns and then every species' stock.
  void ReplaceSource(const TDataVector* oldSource, TDataVector* replacement) override;
  void DetachDependents(TModel& other) override;
  void AssignColumnIds(int& counter) override;
  TDataVector* FindColumnById(int id) override;
  TDataVector* FindUnresolved() override;
  // The update: columns renumbered from 1, parameters laid out, the gear effort columns
  // detached from any source, every stock updated with the community's Tolerance, and
  // CatchLimits = every species' total catch, sorted from largest to smallest.
  void RefreshColumns() override;
  // Fits the community parameters (see Community.cpp): type 0 fits every species alone
  // and returns the sum of their fit values; types 2 and 4 bracket the smallest feasible
  // total population and run Brent's method; type 1 regresses the species' log sizes on
  // rank for a start and runs the simplex. Leaves Values at the best point and Expected
  // computed from them. Raises ECommunity "Log normal not supported yet" for type 3 and
  // type name + " with this number of species could not be fitted to these data" when no
  // feasible start or bracket is found. May raise TotalSpecies (unobserved species).
  double Fit() override;

  // -- Species ------------------------------------------------------------------------------
  int NumberOfSpecies() const { return static_cast<int>(species_.size()); }
  // Nothing when n is the current count. Surplus stocks are freed; new species get a new
  // stock sharing the gear effort columns; every stock gets n populations (one per rank)
  // and TotalSpecies becomes at least n.
  void SetNumberOfSpecies(int n);
  // The stock of a new last species.
  TMSStock& NewSpecies();
  // The stock of species i; null out of range.
  TMSStock* SpeciesStock(int i) const;
  // Takes the species holding stock out of the community and hands its stock back; the
  // later species move down one place and the others keep one population per remaining
  // rank. ECommunity "Species not found in this community" when no species holds it.
  std::unique_ptr<TMSStock> RemoveSpecies(const TMSStock& stock);
  // The stock's name; "" out of range.
  std::string SpeciesName(int i) const;
  // Nothing out of range; ECommunity "Error: Trying to set two species with the same name"
  // when another species has that name (nothing changed).
  void SetSpeciesName(int i, const std::string& name);
  // Species i's stock gets the name suffix i (in decimal).
  void SetNameSuffixes();
  int UnobservedSpecies() const { return totalSpecies_ - NumberOfSpecies(); }
  // Nothing for u < 0; otherwise TotalSpecies = NumberOfSpecies + u.
  void SetUnobservedSpecies(int u);
  int TotalSpecies() const { return totalSpecies_; }
  // The population kind of species 0's stock; 0 without species.
  int SpeciesKind() const;
  // Every stock takes the kind. ESpAbModel "Must define species first" without species.
  void SetSpeciesKind(int kind);
  TIntegerArray SpeciesTags;  // one per species; carried in the record only

  // -- Periods and gears ------------------------------------------------------------------
  int NumberOfSteps() const { return stepHigh_ + 1; }
  // Every gear effort column gets n values and every population of every species Now = n.
  void SetNumberOfSteps(int n);
  int NumberOfGears() const { return static_cast<int>(gearEffort_.size()); }
  // Nothing when unchanged. A surplus gear's column is unlinked from everything in the
  // community before it is freed; new gears get a column of NumberOfSteps values named
  // "Gear i Effort"; every stock adopts the resized columns.
  void SetNumberOfGears(int n);
  // Names gear i's effort column name + " Effort" and every stock's gear i; nothing beyond
  // the gears. ECommunity "Error: Trying to set two gears with the same name" when another
  // gear has that name (nothing changed).
  void SetGearName(int i, const std::string& name);
  // The effort column's name without " Effort"; "" beyond the gears.
  std::string GearName(int i) const;
  // Gear i's effort column (owned by the community); null out of range.
  TDataVector* GearEffortColumn(int i) const;

  // -- Abundance types ----------------------------------------------------------------------
  int AbundanceType() const { return abundanceType_; }
  // Sets the parameter count, names and model name of the type (table in Community.cpp);
  // type 3 also creates the normal distribution. Any other type raises ECommunity
  // "Requested species abundance model unknown" and changes nothing.
  void SelectAbundanceType(int type);
  std::string AbundanceTypeName() const;
  // The index of the type name equal to name; 0 when none is.
  static int AbundanceTypeFromName(const std::string& name);

  // -- Data ---------------------------------------------------------------------------------
  // Every stock adds its gears' catch-effort GLMs; columns[s·G + g] receives species s's
  // GLM response column for gear g (null for a gear left out).
  void AddCatchEffortGLMs(std::vector<TDataVector*>& columns);
  // Every stock gets a survey index model of a new empty column.
  void AddEmptyIndices();
  // Column s + 1 of the range becomes species s's survey index. ECommunity "Index
  // mis-match" unless the range has one column per species.
  void ImportIndices(const TSheetRange& range);
  // Reads, in order, the gear effort columns (withEffort), the species' total-catch
  // columns (when the column count says they are present) and the species' gear catch
  // columns (withCatch), species by species; without total-catch columns every stock sums
  // its gear catches. A community without gears reading effort alone takes one gear per
  // column. Any other column count raises ECommunity "Index mis-match". StepHigh follows
  // the first effort column (or species 0's total catch without gears). The update runs
  // at the end, so that the populations see the columns read.
  void ImportFromRange(const TSheetRange& range, bool withEffort, bool withCatch);
  // One list per gear: leading empty lines, the effort column's name, kind and transform,
  // then its values from line firstValue. firstValue - leading < 3 raises EModel "String
  // list format error".
  void WriteEffortStrings(std::vector<TStringArray>& lists, int leading, int firstValue) const;
  // Reads one list per gear back (the layout of WriteEffortStrings, found from the first
  // list); the number of gears becomes the number of lists. No list raises EModel "Data
  // vectors have different lengths". StepHigh is not changed; the update runs at the end.
  void ReadEffortStrings(const std::vector<TStringArray>& lists);

  // -- Computation ------------------------------------------------------------------------
  const TVariateArray& Expected() const { return expected_; }
  const TVariateArray& CatchLimits() const { return catchLimits_; }
  const TVariateMatrix& RankParameters() const { return rankParameters_; }
  int ParameterTotal() const { return parameterTotal_; }
  // Fills Expected from the parameter values by the type's rule (nothing for type 0, and
  // for type 3 while the log scale is not above 0). A log series whose total does not
  // exceed the number of species has no solution: Expected is then Missing.
  void ComputeExpected();
  // The function the fit minimises: the parameters from p (its first Count entries),
  // Expected, +inf when some Expected[i] is not at least CatchLimits[i]; otherwise every
  // population k starts from Expected[k] and the value is CommunityValue (+inf on an
  // ECombinations failure). A species kind with more than one own parameter raises the
  // fit failure message.
  double CommunityObjective(const TVariateArray& p);
  // Minus the log of the community likelihood for the current trajectories: the table of
  // species-by-rank log-likelihoods, then passes of leave-one-out mixture refits of every
  // species' GLMs until they all converge on their first pass (at most 101 later passes).
  // Sets and returns FunctionValue. ECombinations and ECommunity failures propagate; any
  // other failure becomes ECommunity type name + " with this number of species could not
  // be fitted to these data".
  double CommunityValue();
  // Offsets of the chained parameter vector; RankParameters gets one row per species of
  // ParameterTotal values.
  void LayoutParameters();

 protected:
  // The sample columns, then the gear effort columns.
  bool ForEachColumn(const std::function<bool(TDataVector&)>& visit) override;

 private:
  // Gives a new stock (species i) the community's periods and effort columns.
  void AdoptSpecies(std::unique_ptr<TMSStock> stock);
  // Every stock gets one population per species.
  void MatchPopulationsToSpecies();
  // Every stock's populations take Now = NumberOfSteps.
  void SetStocksNow();
  // Every Expected[i] is at least CatchLimits[i] (false for Missing).
  bool ExpectedMeetsCatchLimits() const;
  // ECommunity with the current type's name and the fit failure text.
  [[noreturn]] void FailFit() const;
  // Raises the fit failure unless every species' populations take one own parameter.
  void CheckSingleParameterKind() const;
  void ComputeLogSeries(double total);
  void ComputeBrokenStick(double total);
  void ComputeLogNormal(double mu, double sigma);
  // Species s's log-likelihood at rank k, its GLMs refitted to population k.
  double RankLogLikelihood(TMSStock& stock, int k);
  // The visits of the first and the later passes of CommunityValue.
  void FirstPassVisit(int row, const TVariateArray& logWeights);
  void LaterPassVisit(int row, const TVariateArray& logWeights);
  // Sets parameter 0 to x and evaluates the objective.
  double ObjectiveAt(TVariateArray& p, double x);
  // The searches of Fit (see Community.cpp).
  void BracketTotal(double& lo, double& hi, TVariateArray& p);
  void FitGeometric();
  double FitOneParameterType(bool requireFinite);
  // The species' fitted size at the start of its history.
  static double InitialSize(const TMSStock& stock);
  // Repeated simplex runs from p until the value settles (at most 51 runs).
  static void MinimiseRepeatedly(TMathFunction& function, TVariateArray& p,
                                 const TVariateArray& step);
  // Fits species j's stock alone from a fresh start; false when the fit fails.
  bool FitSpeciesAlone(int j);

  TVariateArray expected_;
  int abundanceType_ = atLogSeries;
  TSpecies species_;
  int totalSpecies_ = 0;
  int stepHigh_ = 0;
  int parameterTotal_ = 0;
  int columnCounter_ = 0;
  std::unique_ptr<TCombinations> assignmentTable_;
  DataVectorArray gearEffort_;  // owned; every stock's populations view them
  TVariateArray rowWork_;
  TVariateArray catchLimits_;
  TVariateMatrix rankParameters_;
  std::unique_ptr<TNormal> logNormalPDF_;
};

}  // namespace sarvenna
