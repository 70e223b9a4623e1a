#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "statistics/GLM.h"
#include "statistics/Model.h"
#include "stock/Population.h"

namespace sarvenna {

class TReader;
class TWriter;
class TSheetRange;

// Failures of the multispecies stock model.
SARVENNA_EXCEPTION(EMSStock);

inline constexpr const char* kMSStockVariableType = "Population variable type not supported";
inline constexpr const char* kMSStockGLMNotFound = "Generalised linear model not found";
inline constexpr const char* kMSStockIndexMismatch = "Index mis-match";
inline constexpr const char* kMSStockRanksMismatch = "Number of ranks mismatch";

// Roles of a population column in a GLM and the link codes that record them.
inline constexpr int StockRoleResponse = 2;   // link code -3
inline constexpr int StockRoleTrials = 3;     // link code -1 (or -2)
inline constexpr int StockRoleCovariate = 6;  // link code = the X column's index

// Creates a new population of kind k (index into PopulationKindNames): 0 TLeslie, 1
// TLeslieExperiment, 2 TDelury, 3 TLogistic; any other value a TLeslie.
std::unique_ptr<TPopulation> CreatePopulationOfKind(int kind);

// One species' stock fitted to catch-and-effort data: a model whose parameters are the own
// parameters of the current population, with the evidence coming from generalised linear
// models in which the population's trajectory is a data column (response, trials or an
// explanatory column). Fitting minimises the sum of the GLMs' objectives over the
// population parameters, every GLM refitted for each trial trajectory.
//
// Ownership. The stock owns TotalCatch, the quota series, the per-gear catch columns and,
// unless they were handed in (ShareEffortColumns), the per-gear effort columns; population
// 0 holds views of them. It owns the populations (the further ones are linked copies of
// population 0) and the GLMs: the first GLM heads a model chain (TModel::Next) that owns
// the others. Each GLM's population column is a view of the current population.
class TMSStock : public TModel {
 public:
  // Species `number`: named "Species " + number, kind 0 with one TLeslie population, no
  // gear, no GLM, TotalCatch empty ("Total Catch"), NeedsStart set.
  explicit TMSStock(int number);
  // Reads the record written by WriteTo (see there).
  explicit TMSStock(TReader& reader);
  ~TMSStock() override;

  // Record: the TModel record, Number, TotalCatch, the number of gears, whether the stock
  // owns its effort columns (then the effort columns), the catch columns, Kind, GLMHigh
  // and per GLM its link code, 1 for a TP1GLM (0 for a TGLM) and its record. Reading
  // links every GLM's population column to population 0 and every column of a GLM that
  // refers to a column of the stock to that column; a reference to a handed-in effort
  // column waits for ShareEffortColumns. Columns must be numbered
  // (AssignColumnIds) before writing.
  void WriteTo(TWriter& writer) const override;

  // -- Model protocol -----------------------------------------------------------------------
  // These pass on to every GLM after the base step; Perturb also sets NeedsStart.
  void SetSampleCount(int n) override;
  void ImportValues(const TVariateArray& values) override;
  void ExportValues(TVariateArray& values) const override;
  void StoreSample(int row) override;
  void EndSimulation() override;
  void BeginSimulation() override;
  void Perturb() override;
  // The stock's data columns (effort when owned, TotalCatch, catch), then every GLM's.
  void ListColumnNames(TStringArray& names) const override;
  int AppendFormats(FormatArray& formats, int start) const override;
  // These cover the stock's columns, every population's and every GLM's.
  void ReplaceSource(const TDataVector* oldSource, TDataVector* replacement) override;
  void DetachDependents(TModel& other) override;
  void AssignColumnIds(int& counter) override;
  TDataVector* FindColumnById(int id) override;
  TDataVector* FindUnresolved() override;
  // The update: parameter count from population 0; TotalCatch summed from the gear
  // catches when empty; populations relinked with Now = the number of catch records;
  // every GLM takes the stock's tolerance and is updated.
  void RefreshColumns() override;
  // Minimises the sum of the GLMs' objectives over population 0's own parameters from
  // StartValues (when NeedsStart) or from the back-calculated stored parameters, clamped
  // into the bounds, by repeated bounded Nelder-Mead runs (at most 21) while each improves
  // on the last; the result is never worse than the start. FitStatus tells of parameters
  // left on a bound and of a search that did not converge. Afterwards the
  // parameters hold population 0's current state in place of the first parameter, the
  // GLMs are fitted at the best point, FunctionValue is minus the best objective, and the
  // best objective is returned. A population that collapses at every starting vertex gives
  // +inf with the starting point kept.
  double Fit() override;

  // -- Populations ----------------------------------------------------------------------------
  int Number() const { return number_; }
  int Kind() const { return kind_; }
  // Replaces population 0 by a new one of kind k, keeping Now, the data columns (also the
  // handed-in effort) and the number of populations; the parameter count and names follow
  // the new kind. The GLMs' views of the old population's columns move to the new one.
  void SetKind(int k);
  int NumberOfPopulations() const { return static_cast<int>(populations_.size()); }
  // n below 1 counts as 1. New populations are of the current kind, linked copies of
  // population 0 (with ConstantColumnFlag set, as data columns of no model table).
  void SetNumberOfPopulations(int n);
  TPopulation& Population(int j) const { return *populations_.at(static_cast<std::size_t>(j)); }
  int Current() const { return current_; }
  // Current := j; the parameters become population j's own parameters and every GLM's
  // population column a view of population j.
  void SelectPopulation(int j);
  bool CurrentValid() const;
  // Population 0's StockScale.
  double StockScale() const;
  bool NeedsStart = true;

  // -- Data ---------------------------------------------------------------------------------
  TDataVector& TotalCatch() { return *totalCatch_; }
  // Null when there is no quota series.
  TDataVector* QuotaData() { return quotaData_.get(); }
  // Takes a quota series over and links population 0's quota to it.
  void SetQuotaData(std::unique_ptr<TDataVector> quota);
  int NumberOfGears() const { return static_cast<int>(catchColumns_.size()); }
  TDataVector& CatchColumn(int g) const;
  // The stock's own effort column, or the handed-in one (ShareEffortColumns).
  TDataVector& EffortColumn(int g) const;
  // True while the stock owns its effort columns (none were handed in).
  bool OwnsEffort() const { return ownsEffort_; }
  // Nothing when unchanged; new gears get columns named "Gear g Catch" and (when the
  // stock owns effort columns) "Gear g Effort". The columns of removed gears are freed:
  // a GLM (or any other column of the stock) that viewed one keeps the values it showed
  // as a column of its own; views of the kept gears' columns stay linked.
  void SetNumberOfGears(int n);
  // Population 0 takes outside effort columns (not owned; they must outlive the stock),
  // the number of gears follows their count. The stock's own effort columns and the
  // catch columns of removed gears are freed, their views detached as in
  // SetNumberOfGears. GLM columns read from a file that refer to one of the outside
  // columns (by its ColumnId) become views of it.
  void ShareEffortColumns(const DataVectorArray& columns);
  // The catch column's name without " Catch"; "" beyond the gears.
  std::string GearName(int g) const;
  // Names gear g's catch column name + " Catch" and, when owned, its effort column
  // name + " Effort"; nothing beyond the gears.
  void SetGearName(int g, const std::string& name);
  // TotalCatch := the element-by-element sum of the catch columns, named "Total Catch".
  void SumGearCatches();
  // Reads effort columns (withEffort), a total-catch column (when the column count is
  // odd) and catch columns (withCatch), in that order, each keeping its heading as name.
  // With both kinds the number of gears is half the columns; a stock with gears must have
  // that many, else EMSStock "Index mis-match". Without a total-catch column the gear
  // catches are summed. Then the update.
  void ImportColumns(const TSheetRange& range, bool withEffort, bool withCatch);

  // -- GLMs ----------------------------------------------------------------------------------
  int NumberOfGLMs() const { return static_cast<int>(glms_.size()); }
  TGLM& GLM(int i) const;
  // Appends model (owned from now on) and gives it a new column that is a view of
  // population 0: its response (role 2, link code -3), binomial trials (role 3, link code
  // -1) or a new explanatory column (role 6, link code = its index). Another role raises
  // EMSStock "Population variable type not supported".
  void AddGLM(std::unique_ptr<TGLM> model, int role);
  // A new survey index model of column, which the model takes over (so that the index is
  // saved with the stock), the population as trials. Returns the model.
  TGLM& AddIndex(std::unique_ptr<TDataVector> column);
  // For every gear a catch-and-effort model of its catch and effort columns with the
  // population as trials; a gear whose model cannot be set up is skipped. columns[g]
  // receives the model's response column (null for a skipped gear).
  void AddGearGLMs(std::vector<TDataVector*>& columns);
  // The same for gear g; failures propagate.
  TGLM& AddGearGLM(int g);
  // Removes and frees model; the later GLMs move down one place. EMSStock "Generalised
  // linear model not found" when it is not one of the stock's.
  void RemoveGLM(const TGLM& model);
  // Role (2, 3 or 6) and link code of GLM i; SetGLMRole moves the population column to
  // another role; LinkTransform / SetLinkTransform read and change the transform of the
  // population column. i out of range raises EMSStock "Generalised linear model not
  // found".
  int GLMRole(int i) const;
  int LinkCode(int i) const;
  void SetGLMRole(int i, int role);
  int LinkTransform(int i) const;
  void SetLinkTransform(int i, int code);

  // -- Likelihoods ---------------------------------------------------------------------------
  // -inf when the current population is not Valid; otherwise minus the sum of the GLMs'
  // objective values.
  double LogLikelihood() const;
  // True when every GLM's mixture fit converged on its first pass.
  bool AllConverged() const;
  // Parameter names become the population's short names followed by text; GLM i names its
  // parameters with the suffix text + "," + i.
  void SetNameSuffix(const std::string& text);
  // Per population k: row[k] = the species' log-likelihood with population k linked,
  // summed over the GLMs, each refitted by its mixture fit over the populations with
  // log priors L. A population that is not Valid gets L[k] = row[k] = -inf. L must have
  // one entry per population, else EMSStock "Number of ranks mismatch".
  void RankWeights(TVariateArray& logWeights, TVariateArray& row);

  // -- Objective ------------------------------------------------------------------------------
  // The function the fit minimises: population 0's history from params; +inf when it is
  // not Valid; otherwise the sum of the GLMs' objectives, each refitted with population 0
  // linked. Numerical and model failures give +inf.
  double Objective(const TVariateArray& params);

  // -- Data grid -------------------------------------------------------------------------------
  // One list per column (the effort columns when owned, TotalCatch, the catch columns):
  // leading empty lines, name, kind and transform lines, then the values from line
  // firstValue. firstValue - leading < 3 raises EModel "String list format error".
  void WriteStrings(std::vector<TStringArray>& lists, int leading, int firstValue) const;
  // Reads such lists back (EPopulation "Data vectors have different lengths" when their
  // number is not the number of columns), sets Now of every population and runs the
  // update.
  void ReadStrings(const std::vector<TStringArray>& lists);

 private:
  // Every GLM column still holding a reference read from a file whose id lookup resolves
  // (lookup(id) not null) becomes a view of that column; the others keep their reference.
  void ResolveGLMReferences(const std::function<TDataVector*(int)>& lookup);
  // The outside columns that population's effort columns view (null for an own one).
  static std::vector<TDataVector*> HandedEffortColumns(const TPopulation& population);
  // Every view the stock holds of a column of from (the population itself, its total
  // catch, quota, effort and catch columns) becomes a view of the same column of to
  // (detached where to has none), so that from can be destroyed.
  void MoveViews(TPopulation& from, TPopulation& to);
  // The column of GLM i that carries the population (by its link code).
  TDataVector* LinkedColumn(int i) const;
  // Makes every GLM's population column a view of population j, respectively detaches
  // them (before the populations are replaced).
  void LinkGLMs(int j);
  void UnlinkGLMs();
  // Gives the stock the parameter count and names of population 0 (or of a new
  // population of the current kind when there is none).
  void TakeParameterNames(const TPopulation& population);
  // Population 0 takes the stock's total catch, quota, catch and effort columns.
  void ConnectFirstPopulation();
  // The stock's data columns in table order (effort when owned, TotalCatch, catch).
  std::vector<TDataVector*> DataColumns() const;
  // Names of the columns of gear g.
  void NameGearColumns(int g);
  // Detaches every view the stock holds (its populations' and GLMs' columns) of a column
  // about to be freed: the catch columns and population 0's gear columns of gears kept
  // and beyond, and the own effort columns of those gears (all of them with
  // allOwnEffort). The detached columns keep the values they showed.
  void DetachGearColumns(int kept, bool allOwnEffort);
  // The fit status: the varied parameters that ended on one of their bounds, whether the
  // search converged, or that no start was usable (found false).
  std::string FitStatusText(const TMathFunction& function, const TVariateArray& best,
                            const TVariateArray& step, bool found, bool converged) const;
  // Keeps GLM rows to the history periods 0..periods-1: a model over all rows follows the
  // history's length, one over selected rows loses those beyond it.
  static void FitRowsToHistory(TGLM& glm, int periods);
  // Rebuilds the model chain in the order of glms_ (after a removal).
  void Rechain(std::vector<std::unique_ptr<TModel>> models);
  // Populations' columns and the stock's own data columns (not the GLMs').
  void VisitOwnColumns(const std::function<bool(TDataVector&)>& visit) const;

  int number_ = 0;
  int current_ = 0;
  int kind_ = 0;
  bool ownsEffort_ = true;
  std::unique_ptr<TDataVector> totalCatch_;
  std::unique_ptr<TDataVector> quotaData_;
  DataVectorArray effortColumns_;  // owned while ownsEffort_
  DataVectorArray catchColumns_;
  std::vector<std::unique_ptr<TPopulation>> populations_;
  std::unique_ptr<TModel> chain_;  // the first GLM; owns the others through Next
  std::vector<TGLM*> glms_;        // the GLMs in order, not owned (chain_ owns them)
  TIntegerArray linkCodes_;
  TVariateArray rankWork_;
};

}  // namespace sarvenna
