#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assessment/Analysis.h"
#include "assessment/OrvelCommon.h"
#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "numerics/MathFunctions.h"
#include "stock/Gear.h"

namespace sarvenna {

class TDataVector;
class TKernelPDFList;
class TModel;
class TPopulation;
class TReader;
class TScenario;
class TSocietySample;
class TVector;
class TWriter;

// Every failure of the assessment document.
SARVENNA_EXCEPTION(EOrvel);

inline constexpr const char* kModelFixed = "Model fixed";
inline constexpr const char* kOrvelUnknownType = "Orvel unknown type";
inline constexpr const char* kOrvelModelNotSupported = "Orvel model not supported";
inline constexpr const char* kIndexMismatch = "Index mis-match";
inline constexpr const char* kQuotasMustBeSet =
    "Quotas must be set: Current Quota must be greater than zero";
// Followed by the gear's name.
inline constexpr const char* kTooManyInterviews = "Too many interviews for gear ";
// A model file of an unknown layout version, or one whose content does not fit together.
inline constexpr const char* kDataFileCorrupt = "Data file is corrupt or incorrect";

// Titles the probability model list takes from the model type.
inline constexpr const char* kLogisticModelTitle = "Logistic Biomass Model";
inline constexpr const char* kYieldPerRecruitTitle = "Yield-Per-Recruit Model";

// One item of a check list shown by the main window and the analysis screen: its text and
// its check mark. The screens copy these into their check-list boxes.
struct TCheckItem {
  std::string Text;
  bool Checked = false;
};
using TCheckList = std::vector<TCheckItem>;

// The assessment document: the one root object behind everything the user edits, saves
// and analyses.
//
// It owns one population model per species (all TLogistic for model type 1, all TNegExp
// for type 2), one TGear per gear, the probability model list over all parameters, the
// preference sample and the scenario records (at least one). Most control and analysis
// settings live in the current scenario; the document forwards them so that the screens
// never address a scenario directly.
//
// The parameter list holds one entry "name=description" per parameter of the probability
// model list, in the same order. Parameters are laid out in species blocks of P entries
// (P = parameters of one population): the population's own parameters, then one
// catchability per gear in gear order. Species 0 owns the per-gear effort series; every
// further species is a linked copy of it that shares the effort and keeps its own catch
// series. The series accessors return views into the populations (not owned).
//
// Out-of-range indices into the document's own arrays raise std::out_of_range. Not
// copyable; Reset gives the document its construction defaults again.
class TOrvelCatchEffort {
 public:
  // FileVersion 4, title "Sarvenna", model type 0, no species and no gears, empty
  // parameter list and reserved list, a new probability model list and preference sample,
  // one scenario with 15 increments (the sample sized for 16 levels), target control 0.75,
  // limit control 0.5, limit state 50 and limit probability 10.
  TOrvelCatchEffort();
  ~TOrvelCatchEffort();
  TOrvelCatchEffort(const TOrvelCatchEffort&) = delete;
  TOrvelCatchEffort& operator=(const TOrvelCatchEffort&) = delete;

  // Runs the construction steps again (after a failed load).
  void Reset();

  static constexpr std::int32_t kFileVersion = 4;
  std::int32_t FileVersion() const { return fileVersion_; }

  // -- Model file (ModelFile.cpp) ------------------------------------------------------------
  // Writes the whole assessment as one value sequence in layout version 4: the version, the
  // basic information, model type, the numbers of species, gears and categories, the
  // parameter and reserved lists, the gears, the populations, the probability model list,
  // the preference sample, the scenarios, the current scenario's index and ModelFixed.
  // Every data column is numbered first (populations in species order, then the list) so
  // that views are stored as references to the columns they show.
  void SaveToStream(TWriter& writer);
  // Reads a sequence written in layout version 2, 3 or 4 into this document (ModelFixed is
  // cleared first). Another version raises EOrvel kDataFileCorrupt with the document
  // unchanged. The value reader's EValueStream failures pass on as they are; any other
  // failure, including a content that does not fit together (counts out of range,
  // parameters that disagree with the parameter list, columns of the wrong number), raises
  // EOrvel kDataFileCorrupt. After a failure past the version the document has its
  // construction defaults again.
  void LoadFromStream(TReader& reader);

  // -- Basic information ------------------------------------------------------------------
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& value) { title_ = value; }
  const std::string& FisheryName() const { return fisheryName_; }
  void SetFisheryName(const std::string& value) { fisheryName_ = value; }
  const std::string& FisheryArea() const { return fisheryArea_; }
  void SetFisheryArea(const std::string& value) { fisheryArea_ = value; }
  const std::string& SpeciesGroup() const { return speciesGroup_; }
  // With exactly one species, that species is first renamed to text (SetSpeciesName).
  void SetSpeciesGroup(const std::string& text);
  const std::string& CatchUnit() const { return catchUnit_; }
  void SetCatchUnit(const std::string& value) { catchUnit_ = value; }
  const std::string& EffortUnit() const { return effortUnit_; }
  void SetEffortUnit(const std::string& value) { effortUnit_ = value; }
  const std::string& TimeUnit() const { return timeUnit_; }
  void SetTimeUnit(const std::string& value) { timeUnit_ = value; }

  // Appends eight lines: the title, then "Fishery Name : ...", ..., "Model Type : ...".
  void BasicInformation(std::vector<std::string>& lines) const;

  // Warnings collected during an analysis; the main window clears them when it takes over
  // the basic information.
  const std::string& StatusMessage() const { return statusMessage_; }
  void AppendStatusMessage(const std::string& text) { statusMessage_ += text; }
  void ClearStatusMessage() { statusMessage_.clear(); }

  // -- Model type and structure ------------------------------------------------------------
  std::uint8_t ModelType() const { return modelType_; }
  bool ModelFixed() const { return modelFixed_; }
  void SetModelFixed(bool fixed) { modelFixed_ = fixed; }
  // Rebuilds the species under the new type: every population and the whole parameter
  // list are recreated and the probability models are deleted. Type 1 keeps one species,
  // type 2 as many as before (at least one); both get at least one gear. Afterwards the
  // control type falls back to effort when the new type does not allow it and the
  // projection time is re-estimated. Raises EOrvel kModelFixed when the model is fixed and
  // kOrvelUnknownType for a type other than 0, 1, 2 (both before anything changes).
  void SetModelType(int type);

  int NumberOfSpecies() const { return speciesHigh_ + 1; }
  // Adds or frees species at the end (new ones are linked copies of species 0) and their
  // parameter blocks; the drawn sample is emptied. The preference sample and every scenario
  // follow. Creating species under model type 0 raises EOrvel kOrvelModelNotSupported.
  void SetNumberOfSpecies(int n);
  // One species more; without a reserved list the number of catch categories becomes the
  // number of species.
  void AddSpecies();

  int NumberOfGears() const { return gearHigh_ + 1; }
  // Adds or frees gears at the end. Every population follows; each species block gains or
  // loses the catchabilities of those gears (new ones bounded below by 0, their entries
  // named after the gear with a suffix that does not collide with an existing name); the
  // drawn sample is emptied. The preference sample and every scenario follow.
  void SetNumberOfGears(int n);
  void AddGear() { SetNumberOfGears(NumberOfGears() + 1); }
  // Removes gear i: the gears after it move up one place with their names, the
  // descriptions of their catchabilities, the scenarios' efforts and the fishers' current
  // effort and catches, and the last place is freed (SetNumberOfGears). Parameter names
  // stay with their places, as do the populations' series. i out of range raises
  // std::out_of_range.
  void DeleteGear(int i);
  // The number of gears becomes the list's length, then gear i is renamed to entry i.
  void SetGearNames(const TStringArray& names);
  // Gear i's name. Renaming changes only the descriptions of the gear's own catchabilities
  // (one per species), where whole-word occurrences of the old name (case-sensitive) take
  // the new one; parameter names never change. Nothing happens when the name is unchanged.
  const std::string& GearName(int i) const;
  void SetGearName(int i, const std::string& name);
  // The gear names in gear order. Interview models view this list (SetGearNames); it lives
  // as long as the document.
  const TStringArray& GearNames() const { return gearNames_; }
  TGear& Gear(int i) const { return *gears_.at(static_cast<std::size_t>(i)); }

  // The species' names are their populations' names; renaming works as for gears, on the
  // descriptions of the species' own block of parameters.
  std::string SpeciesName(int i) const;
  void SetSpeciesName(int i, const std::string& name);
  TStringArray SpeciesNames() const;

  int NumberOfCategories() const { return categoryHigh_ + 1; }
  // Sets the preference sample's number of catch categories and stores it.
  void SetNumberOfCategories(int n);

  TPopulation& Population(int i) const { return *populations_.at(static_cast<std::size_t>(i)); }
  // The per-gear effort series of gear i that all species share (species 0's); null when
  // i is not a gear or there is no species.
  TDataVector* SpeciesSeries(int i) const;
  // Species s's own catch series of gear g, and its catch-by-time series.
  TDataVector& SpeciesIndexSeries(int s, int g) const;
  TDataVector& SpeciesCatchSeries(int s) const;

  // Parameters of one population (own parameters plus one catchability per gear); 0
  // without species.
  int ParametersPerSpecies() const;
  // Position of species' catchability for gear in the parameter vector; -1 when either
  // index is out of range.
  int CatchabilityIndex(int species, int gear) const;

  // The first population's projection length (0 without species); setting it sets every
  // population's.
  int ProjectionTime() const;
  void SetProjectionTime(int t);
  // The projection length proposed for the model: from the drawn sample's smallest value of
  // each species' first parameter for model type 2, from 0 otherwise, converted into
  // periods by the preference sample (HorizonFor).
  int EstimateProjectionTime() const;

  // -- Parameters ------------------------------------------------------------------------------
  // An index i outside the parameter list raises EOrvel kIndexMismatch.
  const TStringArray& ParameterList() const { return parameterList_; }
  // Replaces the entries as they are (the model file; the caller keeps them matching the
  // probability model list).
  void SetParameterList(const TStringArray& entries) { parameterList_ = entries; }
  // Saved and loaded after the parameter list; no screen fills it. Null when absent.
  const TStringArray* ReservedList() const;
  void SetReservedList(std::optional<TStringArray> entries) { reservedList_ = std::move(entries); }
  std::string ParameterName(int i) const;
  // The text after "=" of entry i; setting rewrites the entry as name "=" text.
  std::string ParameterDescription(int i) const;
  void SetParameterDescription(int i, const std::string& text);
  // The drawn sample's mean of parameter i, or " " while nothing is drawn.
  std::string ParameterMean(int i) const;
  // Appends entry ("name=description") and one parameter named name to the probability
  // model list.
  void AddParameter(const std::string& entry);
  int ParameterCount() const;
  // The distinct names of the species (gears) that the parameters of model belong to, in
  // first-seen order; model's parameters are named after document parameters, and names
  // that are not are skipped. list is emptied first.
  void ModelSpecies(const TModel& model, TStringArray& list) const;
  void ModelGears(const TModel& model, TStringArray& list) const;

  // -- Owned models ------------------------------------------------------------------------------
  TKernelPDFList& ProbabilityModels() const { return *probabilityModels_; }
  TSocietySample& Preferences() const { return *preferences_; }

  // -- Scenario list -----------------------------------------------------------------------------
  int NumberOfScenarios() const { return static_cast<int>(scenarios_.size()); }
  int CurrentScenario() const { return currentScenario_; }
  TScenario& Scenario(int i) const { return *scenarios_.at(static_cast<std::size_t>(i)); }
  // Empty when i is out of range.
  std::string ScenarioName(int i) const;
  std::string CurrentScenarioName() const;
  // The current record; null when the index is negative.
  TScenario* CurrentScenarioRecord() const;
  // Appends a copy of the current record's settings and results named "New Scenario k"
  // (k its index), selects it and moves it to its place in name order.
  void AddScenario();
  // Nothing when only one record exists. Otherwise frees record i; the current index keeps
  // pointing at the same record, or, when that was i, at min(i, last), which is restored.
  void DeleteScenario(int i);
  // Names the current record and moves it to its place in name order.
  void RenameCurrentScenario(const std::string& name);
  // i clamped to the records: the outgoing record is packed, the incoming one unpacked, its
  // model selection sized to the probability models and applied to them.
  void SelectScenario(int i);
  // Surplus records freed, missing ones created with defaults sized to the document's
  // species, gears and increments (n below 1 counts as 1); the current index is clamped.
  void SetNumberOfScenarios(int n);

  // -- Forwarded to the current scenario
  // -----------------------------------------------------------
  int ControlType() const;
  std::string ControlTypeName() const;
  // Only the effort control under model type 2; every type otherwise.
  bool ControlTypeAllowed(int type) const;
  // Nothing for a type that is not allowed; the quota type while QuotasSet is false raises
  // EOrvel kQuotasMustBeSet. Otherwise the scenario's control type is set and the closed
  // proportions go to the populations.
  void SetControlType(int type);

  double EffortCurrent(int g) const;
  double EffortMaximum(int g) const;
  double EffortMinimum(int g) const;
  double EffortNew(int g) const;
  void SetEffortCurrent(int g, double value);
  void SetEffortMaximum(int g, double value);
  void SetEffortMinimum(int g, double value);
  void SetEffortNew(int g, double value);
  double QuotaCurrent(int s) const;
  double QuotaMaximum(int s) const;
  double QuotaMinimum(int s) const;
  double QuotaNew(int s) const;
  void SetQuotaCurrent(int s, double value);
  void SetQuotaMaximum(int s, double value);
  void SetQuotaMinimum(int s, double value);
  void SetQuotaNew(int s, double value);
  double RefugeCurrent() const;
  double RefugeMaximum() const;
  double RefugeMinimum() const;
  double RefugeNew() const;
  void SetRefugeCurrent(double value);
  void SetRefugeMaximum(double value);
  void SetRefugeMinimum(double value);
  void SetRefugeNew(double value);
  // The current, maximum and minimum arrays of the selected control type.
  TVariateArray CurrentOfType() const;
  TVariateArray MaximumOfType() const;
  TVariateArray MinimumOfType() const;

  int NumberOfIncrements() const;
  // Also sizes the preference sample for n + 1 control levels.
  void SetNumberOfIncrements(int n);
  int NumberOfSimulations() const;
  void SetNumberOfSimulations(int n);
  // Percentages; setting either recomputes the scenario's results that depend on it.
  int LimitState() const;
  void SetLimitState(int p);
  int LimitProbability() const;
  void SetLimitProbability(int p);
  // Results of the analysis.
  double TargetControl() const;
  void SetTargetControl(double x);
  double LimitControl() const;
  void SetLimitControl(double x);

  bool QuotaApplied() const;
  // Clearing the flag first clears every population's quota.
  void SetQuotaApplied(bool applied);
  bool UseFisherPreferences() const;
  void SetUseFisherPreferences(bool value);
  bool UseFisherDiscount() const;
  void SetUseFisherDiscount(bool value);
  bool UseImportance() const;
  void SetUseImportance(bool value);

  const TVariateArray& ControlLevels() const;
  const TVariateArray& OverfishingProbability() const;

  // -- Tests
  // ---------------------------------------------------------------------------------------- Every
  // species has a current and a new quota above 0 in the current scenario.
  bool QuotasSet() const;
  // Every gear has a current and a new effort above 0, and every entry of the selected
  // control type has minimum < maximum. Any failure while testing gives false.
  bool ControlsSet() const;

  // -- Check lists
  // --------------------------------------------------------------------------------- "All
  // parameters covered" (every parameter covered and the scenario's number of simulations drawn),
  // then each probability model's name, checked when complete; a model whose source's fit
  // has a status (a parameter on a bound, no convergence) shows it in brackets after it.
  TCheckList FillProbabilityChecklist() const;
  // One item per probability model, "name : sample points", checked from the current
  // scenario's selection (sized to the models first); each model's inclusion follows.
  TCheckList FillScenarioProbabilityChecklist();
  // Copies the marks that differ from the selection into it and into the models' inclusion;
  // when any changed, the models are recombined and the drawn sample is cleared.
  void ApplyProbabilityChecklist(const TCheckList& box);
  // "Preference set", "Price-cost ratio", "Fisher preference data", "Default discount",
  // "Fisher discount", "Fisher importance", checked by the preference sample's tests.
  TCheckList FillPreferenceChecklist() const;
  // "Controls set", "Effort", "Catch Quota", "Refuge/Closed Area".
  TCheckList FillControlChecklist() const;

  // -- Synchronisation
  // ----------------------------------------------------------------------------- Preference
  // options from the sample into the current scenario, and back.
  void StorePreferenceOptions();
  void LoadPreferenceOptions();
  // Preference options to the sample, closed proportions to the populations, model
  // selection to the probability models.
  void ApplyCurrentScenario();
  // The current scenario's selection becomes the models' inclusion flags, in list order.
  void StoreModelSelection();
  // Deletes every probability model with its frequency data; the drawn sample goes and
  // the current scenario's selection follows (empty).
  void DeleteProbabilityModels();
  // Interview catchabilities, the list's combination, the first population's bounds (the
  // catchabilities bounded below by 0) in every species block, the members' parameter
  // names; then StoreModelSelection and StorePreferenceOptions.
  void ResetProbabilityModel();
  // With at least two gears: collects per gear the interview models' mean catch rate and
  // catchability estimate and, when every gear has both, passes each interview model the
  // standardised efforts w_i = sum_j q_j * mean_j / mean_i. Two interview models for one
  // gear raise EOrvel kTooManyInterviews + the gear's name.
  void InterviewCatchability();

  // -- Analysis (Analysis.cpp) -------------------------------------------------------------------
  // The control-level run of the current scenario: applies the scenario, steps its control
  // from minimum to maximum in Increments steps and projects every species under every
  // drawn parameter set (the sample is drawn first when it does not hold the scenario's
  // number of simulations), each draw starting from the level's controls. Per level the
  // scenario receives the control value, the resource-state density (percent per grid
  // cell), the mean preference score per successful draw (series 0: the common price-cost
  // score, or the mean over the fishers) and each fisher's (series j); then the
  // probabilities of overfishing, the limit and target controls, the reference-point
  // distributions, the short projections and the preference sample's level tables (sized
  // to the scenario's levels at the start). A draw whose projection is not valid or whose
  // relative series cannot be formed counts as failed and is skipped. A smoothing failure
  // of a level appends kSmoothingFailedFor and the level to StatusMessage, which tells of
  // this run alone. progress is called once per 1 percent of the projections.
  // Raises EOrvel, with the scenario's earlier results untouched: kWrongNumberOfVariables
  // for several gears together with several species (or none of either); a message naming
  // the gear or species for a control value that is not finite, negative, a closed area
  // above 1, or a tested maximum below its minimum (before anything is drawn); and
  // kNoUsableProjection with the reason when no draw of any level succeeds. Failures of the
  // drawing propagate. The projection controls stay on the populations.
  void RunAnalysis(const TProgressCallback& progress = {});
  // Draws the current scenario's number of simulations afresh.
  void RedrawSample(const TProgressCallback& progress = {});
  // Limit and target controls of the stored results, the level titles that mark them, and
  // the ten reference-point distributions.
  void RecalculateReferencePoints();
  // Fills reference kernel `kind` of the current scenario from the drawn sample (drawn
  // first, without progress, when it does not hold the scenario's number of simulations)
  // under the scenario's current controls; with fewer than 51 sets, or when no set gives a
  // value, the kernel is emptied (not available). For the logistic model the current status
  // is the marginal of the first parameter and its summary becomes StatusMessage. A
  // failure of the computation empties the kernel and appends kSmoothingFailedFor and the
  // kind's name to StatusMessage; a kind outside 0..9 raises EOrvel
  // kReferencePointNotSupported.
  void ReferencePointDistribution(int kind);
  // The relative catch per unit effort of periods 1 to 5 under the target control, split
  // among the gears or species as the run splits it (an effort or quota of 0 stands in as
  // a vanishing one, whose catch rate is the unfished stock's), regridded onto one common
  // range, into the scenario's five projection series; no series points when the target is
  // not available. Every control is set for each draw; unusable controls are refused as by
  // RunAnalysis. The populations' projection length is restored afterwards.
  void ProjectAtTarget(const TProgressCallback& progress = {});
  // Adds to chart one line per species and valid projection of the first 500 drawn sets,
  // under the current and new controls (quotas when QuotasSet; unusable controls are
  // refused as by RunAnalysis); hides the legend and titles the axes.
  void DrawTrajectories(TTrajectoryChart& chart, const TProgressCallback& progress = {});
  // The current scenario's settings report followed by its results report.
  void ScenarioReport(TStringArray& lines) const;

 private:
  // Species 0 (index 0) or a linked copy of it, named, with its parameter block appended.
  void CreateSpecies(int index);
  // Appends the entries and bounds of population's parameters with the given entry suffix.
  void AppendParameterBlock(TPopulation& population, const std::string& suffix);
  // Lower and upper bounds of a population's parameters, catchabilities bounded below by 0.
  void SpeciesBounds(TPopulation& population, TVariateArray& lower, TVariateArray& upper) const;
  // The list's bounds of parameter to become those of parameter from.
  void MoveBounds(int from, int to);
  // The catchability entry of gear i for species s, with the first suffix from s on that
  // names no existing entry.
  std::string NewCatchabilityEntry(int s, int i) const;
  // Every parameter of the list takes the name part of its entry.
  void NameParametersFromList();
  // In the descriptions of the entries at positions, whole-word occurrences of before
  // become after.
  void RenameInDescriptions(const std::vector<int>& positions, const std::string& before,
                            const std::string& after);
  // Positions of gear i's catchabilities, one per species.
  std::vector<int> GearParameterPositions(int i) const;
  void CheckParameterIndex(int i) const;
  // Position of the parameter named name; -1 when none.
  int IndexOfParameter(const std::string& name) const;
  // The closed proportions of the current scenario to every population (effort or quota
  // control only).
  void ApplyRefuges();
  // The current scenario's selection to the models' inclusion; recombines when any changed.
  void ApplyModelSelection();
  void RecombineModels();
  // Moves record k to its place in name order; the current index follows its record.
  void PlaceScenarioInOrder(int k);
  TScenario& Current() const;
  // A new record sized to the document.
  std::unique_ptr<TScenario> NewScenario() const;
  // The steps of LoadFromStream after the version (ModelFile.cpp).
  void LoadContent(TReader& reader, int version);
  void ReadPopulations(TReader& reader);
  void ReadScenarios(TReader& reader, int version);
  // Resolves the column references read from a file across the populations and the
  // probability model list, then species 1 and up share species 0's effort again.
  void RelinkLoadedColumns();
  // Raises EOrvel kDataFileCorrupt when the loaded parts disagree with each other.
  void CheckLoadedContent() const;

  std::int32_t fileVersion_ = kFileVersion;
  std::string title_;
  std::string fisheryName_;
  std::string fisheryArea_;
  std::string speciesGroup_;
  std::string catchUnit_;
  std::string effortUnit_;
  std::string timeUnit_;
  std::uint8_t modelType_ = mtUndefined;
  bool modelFixed_ = false;

  std::optional<TStringArray> reservedList_;
  TStringArray parameterList_;
  std::int32_t gearHigh_ = -1;
  std::int32_t speciesHigh_ = -1;
  std::int32_t categoryHigh_ = -1;
  std::vector<std::unique_ptr<TPopulation>> populations_;
  GearArray gears_;
  TStringArray gearNames_;
  std::unique_ptr<TKernelPDFList> probabilityModels_;
  std::unique_ptr<TSocietySample> preferences_;
  std::string statusMessage_;
  std::int32_t currentScenario_ = 0;
  std::vector<std::unique_ptr<TScenario>> scenarios_;
};

}  // namespace sarvenna
