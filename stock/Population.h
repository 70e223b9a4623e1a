#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "statistics/DataVectors.h"

namespace sarvenna {

class TReader;
class TWriter;

// Failures of population models. Trajectory computations never raise: they report an
// unusable trajectory by clearing the Valid flag.
SARVENNA_EXCEPTION(EPopulation);

inline constexpr const char* kPopulationIndexError = "Population index error";
inline constexpr const char* kPopulationGeneralError = "General error";
inline constexpr const char* kPopulationParameterValueError = "Parameter value error";

// Bit of the column flag word that marks a usable trajectory.
inline constexpr int PopulationValidFlag = 2;
// Largest closed proportion of the stock area.
inline constexpr double MaxRefuge = 0.9999999;

// The ten reference-point kinds computed for every drawn parameter set, in table order.
enum TReferencePointKind : int {
  rpCurrentStatus = 0,
  rpMSY = 1,
  rpCatchToMSY = 2,
  rpFAtMSY = 3,
  rpFToFMSY = 4,
  rpEffortAtMSY = 5,
  rpOptimumF = 6,
  rpOptimumFRatio = 7,
  rpTimeToUnexploited = 8,
  rpUnexploitedCPUE = 9
};
inline constexpr int kReferencePointCount = 10;
extern const std::array<const char*, kReferencePointCount> ReferencePointNames;

// The population model kinds that the model screens and the multispecies stock select by
// index.
inline constexpr int kPopulationKindCount = 6;
extern const std::array<const char*, kPopulationKindCount> PopulationKindNames;

// Receives one observation (a relative stock size); the caller binds it to a kernel's
// add-one-observation operation.
using TObservationSink = std::function<void(double)>;
// A preference score of the two-element vector (relative equilibrium catch, relative
// effort); larger is better. The caller binds the scoring object (the preference sample).
using TPreferenceObjective = std::function<double(const TVariateArray&)>;

// The base of every stock model: a data column whose values are the stock size at the
// start of each period (Stock[t], t = 0..Horizon), together with the fishery around it:
// per gear an effort column and a catch column (Horizon entries), the observed total catch
// (periods 0..Now-1), an optional quota (Horizon entries), a catchability per gear and the
// closed proportions of the stock area. The base class is a constant-stock model with the
// single own parameter N0; derived classes replace the virtual protocol.
//
// Parameter vectors hold the own parameters first, then one catchability per gear.
//
// Ownership. The population owns its TotalCatch, Quota and, unless shared, its effort and
// catch columns. A linked copy (Clone, ShareAll, ShareEffortOnly) holds views of its
// source's columns: view columns that share the source's storage block, so a value set
// through either population is seen by both, and a resize or free of the source's columns
// never leaves the copy reading freed memory. Source is a non-owning back-pointer whose
// lifetime is checked: a copy whose source was destroyed keeps the values it showed as its
// own columns. Columns handed in from outside (ShareEffortColumns, ShareCatchColumns) are
// held the same way, as views.
//
// Not copyable: use Clone for a linked copy.
class TPopulation : public TDataVector {
 public:
  // One stock entry, named "Population", no gears, Now = Horizon = 0, Valid clear.
  TPopulation();
  // Reads the record written by WriteTo.
  explicit TPopulation(TReader& reader);
  ~TPopulation() override;

  static std::unique_ptr<TPopulation> CreateFromReader(TReader& reader);

  // Record: the own column, TotalCatch, 1 + Quota or 0, the effort and catch arrays,
  // Now, Horizon, ParamHigh, GearHigh, the catchabilities. Reading makes the population
  // unshared (source and sharing are not stored); existing columns are read in place.
  void ReadFrom(TReader& reader) override;
  void WriteTo(TWriter& writer) const override;

  // -- Virtual protocol -------------------------------------------------------------------
  // Moves the current period to t (negative counts as 0) keeping Horizon - Now; resizes
  // the columns (own column Horizon+1, per-period columns Horizon, TotalCatch t entries,
  // except that a column linked to a data column keeps its link's length).
  virtual void SetNow(int t);
  // Horizon = Now + n + 1 (negative n counts as 0); columns resized as in SetNow.
  virtual void SetProjectionLength(int n);
  // Stock[Now] / SampleFraction.
  virtual double StockScale() const;
  // Makes target (created as this population's own kind when null) a linked copy: same
  // Now and projection length, Source = this, sharing effort and catch columns,
  // SampleFraction copied. The copy is synchronised at once.
  virtual void Clone(std::unique_ptr<TPopulation>& target);
  // Trajectory of periods 0..Now from params; sets or clears Valid.
  virtual void ComputeHistory(const TVariateArray& params);
  // Trajectory of periods 0..Now worked back from the current state; may rewrite
  // params[0] with the implied starting value. Sets or clears Valid.
  virtual void BackCalculate(TVariateArray& params);
  // The trajectory's parameters (ComputeHistory's form) from a fit's estimates, which
  // hold the current state (CurrentState's value) in place of the first parameter: the
  // first parameter becomes the implied starting value and the history is worked back.
  // Sets or clears Valid. Base: BackCalculate.
  virtual void ParametersFromEstimates(TVariateArray& params);
  // Projection from Now to Horizon under the effort, quota and closed-area controls; may
  // cut the effort columns to meet a quota and writes the gear catches. Sets or clears
  // Valid; never raises.
  virtual void Project(const TVariateArray& params);
  // Bound and start arrays; they must hold NumberOfParameters entries. FillLowerBounds
  // and StartValues may compute trial histories (the last one stays in the column).
  virtual void FillLowerBounds(TVariateArray& params);
  virtual void StartValues(TVariateArray& params);
  virtual void FillUpperBounds(TVariateArray& params) const;
  // Lengthens params to NumberOfParameters when shorter, then FillLowerBounds.
  virtual void GetLowerBounds(TVariateArray& params);
  // Base: empties params (no upper bounds).
  virtual void GetUpperBounds(TVariateArray& params);
  // out becomes the own parameters (GetOwnParameters) followed by the catchabilities.
  virtual void GetParameters(TVariateArray& out) const;
  // Applies values[first..] to the model's fields and catchabilities; no recomputation.
  virtual void SetParameters(int first, const TVariateArray& values);
  // out becomes the NumberOfOwnParameters own parameters.
  virtual void GetOwnParameters(TVariateArray& out) const;
  // Writes the current state into out[0] (out is lengthened to one entry when empty).
  virtual void CurrentState(TVariateArray& out) const;
  // Sum over gears of q_g * Effort[g][t]; a gear whose effort column does not reach t
  // adds nothing.
  virtual double FishingMortality(int t) const;
  // Adds the relative stock sizes of the trajectory to collector.
  virtual void AddRelativeSizes(const TObservationSink& collector);
  virtual double CurrentStatus();
  virtual double MSY();
  virtual double FAtMSY();
  // Scale of the drawn sample of this population's first parameter, whose column is
  // columns[first] (columns of one drawn parameter set per row).
  virtual double SampleScale(int first, const DataVectorArray& columns) const;
  // Periods for the unfished stock to reach the proportion x of its unexploited state;
  // +inf when no time can be given.
  virtual double TimeToLevel(double x);
  virtual std::string ParameterDescription(int i, const std::string& text) const;
  virtual std::string ParameterName(int i) const;
  // "q" + g + text + "Catchability"; "" when g > GearHigh.
  virtual std::string CatchabilityDescription(int g, const std::string& text) const;
  // "q" + g + "0" (q00, q10, ...); "" when g > GearHigh.
  virtual std::string CatchabilityName(int g) const;
  // Equilibrium catch at m times the current fishing mortality relative to that at the
  // current one. Base: 0.
  virtual double RelativeEquilibriumCatch(double m) const;

  // -- Fields -----------------------------------------------------------------------------
  bool Valid() const { return AnyFlag(PopulationValidFlag); }
  int Now() const { return now_; }
  int Horizon() const { return horizon_; }
  int ProjectionLength() const { return horizon_ - now_ - 1; }
  int NumberOfParameters() const { return paramHigh_ + 1; }
  int NumberOfOwnParameters() const { return paramHigh_ - gearHigh_; }
  int NumberOfGears() const { return gearHigh_ + 1; }
  int GearHigh() const { return gearHigh_; }
  TDataVector& TotalCatch() { return *totalCatch_; }
  const TDataVector& TotalCatch() const { return *totalCatch_; }
  // Null when there is no quota.
  TDataVector* Quota() { return quota_.get(); }
  const TDataVector* Quota() const { return quota_.get(); }
  TDataVector& Effort(int g) { return *effort_.at(g); }
  const TDataVector& Effort(int g) const { return *effort_.at(g); }
  TDataVector& GearCatch(int g) { return *gearCatch_.at(g); }
  const TDataVector& GearCatch(int g) const { return *gearCatch_.at(g); }
  const TVariateArray& Catchability() const { return catchability_; }
  double SampleFraction() const { return sampleFraction_; }
  double CurrentRefuge() const { return currentRefuge_; }
  double NewRefuge() const { return newRefuge_; }
  // The population whose columns this one shares; null when none (or destroyed). Named
  // apart from TDataVector::Source, the column this one is a view of.
  TPopulation* SourcePopulation() const;
  bool SharesEffort() const { return sharesEffort_; }
  bool SharesCatch() const { return sharesCatch_; }

  // -- Controls ---------------------------------------------------------------------------
  // Resizes the gear arrays and the catchabilities (a linked copy follows its source).
  void SetNumberOfGears(int n);
  // Effort[g][t] = value; g outside 0..GearHigh or t outside 0..Horizon-1 raises
  // EPopulation "Population index error". GetCatch reads GearCatch likewise.
  void SetEffort(int g, int t, double value);
  double GetCatch(int g, int t) const;
  // Creates the quota column (Horizon entries) when absent; t outside 0..Horizon-1
  // raises EPopulation "Population index error".
  void SetQuota(int t, double value);
  // Effort[g][t] = value for t = Now+1..Horizon-1 (g checked as in SetEffort).
  void SetFutureEffort(int g, double value);
  // Quota[t] = value for t = Now+1..Horizon-1, creating the quota when absent.
  void SetFutureQuota(double value);
  void ClearQuota();
  // Stored clamped to [0, MaxRefuge]; a value that is not >= 0 (or NaN) becomes 0.
  void SetCurrentRefuge(double x);
  void SetNewRefuge(double x);
  // 0 < x <= 1, else EPopulation "Parameter value error".
  void SetSampleFraction(double x);

  // -- Linking ----------------------------------------------------------------------------
  // Shares effort, catch and total catch with source (not owned) and synchronises.
  void ShareAll(TPopulation& source);
  // Shares only the effort columns; catch columns and total catch become own.
  void ShareEffortOnly(TPopulation& source);
  // Drops every shared column and the source; own zero columns replace them.
  void Unshare();
  // Takes the source's columns again (nothing without a source).
  void Synchronise();
  // The two switches: with a source, SetSharesCatch(true) is ShareAll, (false)
  // ShareEffortOnly, SetSharesEffort(false) Unshare; without one they store the value.
  void SetSharesCatch(bool value);
  void SetSharesEffort(bool value);
  // Adopts outside columns (not owned; held as views) as the catch or effort columns and
  // sets the number of gears to their count. EPopulation "General error" when the
  // population has a source.
  void ShareCatchColumns(const DataVectorArray& columns);
  void ShareEffortColumns(const DataVectorArray& columns);
  // The same with the columns given by pointer (a null entry gives an own zero column).
  void ShareEffortColumns(const std::vector<TDataVector*>& columns);
  // Links TotalCatch to column (a view of it) and sets Now to its count.
  void SetTotalCatchData(TDataVector& column);
  // Links the quota (created when absent) to column.
  void SetQuotaData(TDataVector& column);
  // Refreshes every linked column from its link: TotalCatch (then SetNow to its count),
  // Quota, then per gear the catch and the effort column.
  void RelinkColumns();
  // Consecutive column ids from next: own column, TotalCatch, Quota, then per gear effort
  // and catch; next is advanced past the last id given.
  void NumberColumns(int& next);
  // The column (TotalCatch, own catch columns, own effort columns, Quota) whose ColumnId
  // is id; null when none.
  TDataVector* FindColumn(int id);
  // The first of those columns that waits to be linked (negative ColumnId); null when none.
  TDataVector* FindUnlinkedColumn();
  // Every column linked to oldSource is relinked to newSource.
  void ReplaceLinks(TDataVector* oldSource, TDataVector* newSource);
  // Passes every owned column (not the shared ones) to visitor.
  void VisitColumns(const std::function<void(TDataVector&)>& visitor);

  // Every per-period column reaches Horizon entries and the total catch reaches Now:
  // checked once a file's columns are linked, as their lengths come from the file.
  bool LoadedColumnsFit() const;

 protected:
  // Sets the number of own parameters (ParamHigh follows, keeping the gears).
  void SetOwnParameterCount(int n);
  // Writes the stock of periods from..to (clamped to the column) as 0.
  void ZeroStock(int from, int to);
  void SetValid(bool valid);
  // Catch of period t from the biomass `available` open to fishing under the fishing
  // mortality F > 0: available * (1 - e^-F). When a quota column exists and the catch
  // exceeds Quota[t], the effort columns of period t are cut by s = -ln(1 - Q/available)/F,
  // F becomes F*s and the catch Q. False (nothing cut) when the quota is not below the
  // available biomass or s is not finite.
  bool LimitCatchByQuota(int t, double available, double& F, double& c);
  // GearCatch[g][t] = (c / F) * q_g * Effort[g][t] for every gear.
  void ShareCatchAmongGears(int t, double c, double F);
  // GearCatch[g][t] = 0 for every gear.
  void ClearGearCatches(int t);
  // Reads q_g = params[first + g] into Catchability for every gear.
  void TakeCatchabilities(const TVariateArray& params, int first);
  // True when every per-period column reaches Horizon entries, so a projection can run.
  bool ProjectionColumnsFit() const;
  // Sum of the recorded total catch (Missing entries skipped).
  double SumOfCatch() const;
  // Recorded total catch of period t; 0 when the catch column does not reach t.
  double CatchAt(int t) const;
  // Lengthens params to NumberOfParameters when shorter.
  void LengthenToParameterCount(TVariateArray& params) const;
  // 100 * largest recorded catch, or +inf when there is none or the product is at most 1.
  double CatchUpperBound() const;
  // Description of parameter i from the own parameters' short names and descriptions:
  // shortName + text + Name + " " + description; beyond them the catchability's.
  std::string DescribeParameter(int i, const std::string& text, const char* const* shortNames,
                                const char* const* descriptions, int ownCount) const;
  // The own short name of parameter i, or the catchability name beyond them.
  std::string NameParameter(int i, const char* const* shortNames, int ownCount) const;

  TVariateArray catchability_;

 private:
  enum class TGearColumn { Effort, Catch };
  void Resize();
  // Resizes per-period column g of one kind to n entries by the rule of SetNow.
  void ResizeGearColumn(TGearColumn kind, int g, int n);
  static void FitColumn(TDataVector& column, int n);
  DataVectorArray& Columns(TGearColumn kind) {
    return kind == TGearColumn::Effort ? effort_ : gearCatch_;
  }
  bool Shares(TGearColumn kind) const {
    return kind == TGearColumn::Effort ? sharesEffort_ : sharesCatch_;
  }
  // Resizes the gear arrays and catchabilities to n gears (the source-free step).
  void ResizeGears(int n);
  // Replaces columns with views of sources (one per entry; a null entry gives an own zero
  // column).
  static void MakeViews(DataVectorArray& columns, const std::vector<TDataVector*>& sources);
  // Turns the views of a destroyed source into own columns holding the values they showed.
  void DetachFromDeadSource();
  // A fresh empty own TotalCatch with `count` entries.
  void MakeOwnTotalCatch(int count);
  void CheckGearIndex(int g, int t) const;
  void EnsureQuota();

  TPopulation* source_ = nullptr;  // not owned; lifetime tracked by sourceAlive_
  std::weak_ptr<const bool> sourceAlive_;
  bool sharesEffort_ = false;
  bool sharesCatch_ = false;
  std::unique_ptr<TDataVector> totalCatch_;
  std::unique_ptr<TDataVector> quota_;
  DataVectorArray effort_;
  DataVectorArray gearCatch_;
  double sampleFraction_ = 1;
  // The last F given to LimitCatchByQuota and its e^-F.
  double survivalMortality_ = 0;
  double survival_ = 1;
  double currentRefuge_ = 0;
  double newRefuge_ = 0;
  int now_ = 0;
  int horizon_ = 0;
  int paramHigh_ = 0;
  int gearHigh_ = -1;
  // Expires when this population is destroyed, so that linked copies can tell.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// -- Reference points (kinds 2, 4, 5, 6, 7, 9; the others are virtual operations) ----------
// Sum over gears of GearCatch[g][Now] / MSY; 0 when MSY is not positive, Missing when the
// population does not define it.
double CatchToMSY(TPopulation& population);
// F_now / FAtMSY; +inf when FAtMSY is infinite, Missing when it is.
double FToFMSY(TPopulation& population);
// Sum over gears of Effort[g][Now] * FAtMSY / F_now; +inf when FAtMSY is infinite or
// F_now is not positive, Missing when FAtMSY is.
double EffortAtMSY(TPopulation& population);
// The current fishing mortality relative to the one the preferences favour. With
// f(x) = objective([RelativeEquilibriumCatch(x), x]) for the multiplier x of the current
// fishing mortality: a golden-ratio expansion from 1 (at most OptimumExpansionLimit steps)
// finds a c with f(c) <= f(1) and decides whether f is flat (result Missing: preferences
// that score every level alike, as without fishers' data, favour none); otherwise Brent's
// method in its maximising form (Numerical Recipes' brent, at most 150 iterations) searches
// [0, c] from x = 1, and the result is 1/x (+inf when x is 0). Missing (NaN) when the
// relative equilibrium catch is not defined at the current mortality (a stock fished past
// collapse).
double OptimumFRatio(TPopulation& population, const TPreferenceObjective& objective);
// The fishing mortality the preferences favour: F_now / OptimumFRatio (0 when the ratio is
// infinite, Missing when it is).
double OptimumF(TPopulation& population, const TPreferenceObjective& objective);
// 1 / CurrentStatus; a status of 0 (within 1e-12) gives that 0.
double UnexploitedCPUERatio(TPopulation& population);
// Bound on the golden-ratio expansions of OptimumFRatio's first step.
inline constexpr int OptimumExpansionLimit = 100;
// Reference point of the given kind (0..9); the objective serves kinds 6 and 7.
double ReferencePoint(TPopulation& population, int kind, const TPreferenceObjective& objective);

}  // namespace sarvenna
