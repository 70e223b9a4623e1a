#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "numerics/MathFunctions.h"
#include "statistics/DataVectors.h"

namespace sarvenna {

class TReader;
class TWriter;

// Failures of the statistical models. The messages are the texts shown to the user.
SARVENNA_EXCEPTION(EModel);

inline constexpr const char* kIncorrectUseOfModelList = "Incorrect use of model list";
inline constexpr const char* kDataVectorNotFound = "Data vector not found";
inline constexpr const char* kCovariateIndexOutOfRange = "Covariate index out of range";
// Followed by the variable kind's name.
inline constexpr const char* kIncorrectVariableType =
    "Attempted processing of variable of incorrect type ";
inline constexpr const char* kDifferentLengths = "Data vectors have different lengths";
inline constexpr const char* kStringListFormatError = "String list format error";
inline constexpr const char* kTooManyVariables = "Too many variables selected";
inline constexpr const char* kFactorsNotImplemented = "Factors not implemented yet";
// kFactorCovariate + the quoted column name + kFactorCovariateAdvice: a fit refuses a
// factor covariate before it starts.
inline constexpr const char* kFactorCovariate = "Factor covariates cannot be fitted: make column ";
inline constexpr const char* kFactorCovariateAdvice = " an X Covariate or remove it";
// "Data variable " + the quoted name + " not found" / " cannot be edited or changed".
inline constexpr const char* kDataVariable = "Data variable ";
inline constexpr const char* kVariableNotFound = " not found";
inline constexpr const char* kCannotBeEdited = " cannot be edited or changed";

// Flags bit of a data column that marks a model's constant (intercept) column.
inline constexpr int ConstantColumnFlag = 1;

// Base of every statistical model: the parameter values (Values), one sample column per
// parameter holding simulated or bootstrapped values of it (one row per simulation), the
// position of the first parameter in a combined parameter vector (Offset), a name, and
// the following model of a chain (Next).
//
// Ownership: the sample columns and the rest of the chain are owned; destroying a model
// destroys the models after it, iteratively, so a long chain cannot exhaust the stack. A
// sample column may be a view of a column owned elsewhere (AttachParameterColumn); the
// owner of the sources detaches dependants (DetachDependents) before freeing them.
//
// The virtual operations are the protocol that every model kind overrides in part: naming,
// data linking, fitting and simulation. Not copyable.
class TModel : public TMathFunction {
 public:
  // No parameters, Offset -1, no sample rows.
  TModel();
  // Reads the record written by WriteTo.
  explicit TModel(TReader& reader);
  ~TModel() override;

  static std::unique_ptr<TModel> CreateFromReader(TReader& reader);

  // Record: the parametrised-function record, then Offset, SampleHigh, Name, Values and
  // the sample columns. Next is not written: the owner of a chain writes each model.
  void WriteTo(TWriter& writer) const override;

  // Frees the sample columns from n on and resizes Values; every new column has
  // SampleCount rows, kind "Frequency" and ColumnId = its index.
  void SetCount(int n) override;

  // -- Virtual protocol -------------------------------------------------------------------
  // Column i's Name + ": " + Values[i].
  virtual std::string ParameterText(int i) const;
  virtual std::string ValueText(int i) const;
  virtual void SetParameterName(int i, const std::string& name);
  // Sample column i becomes a view of column (not owned; null detaches it).
  virtual void AttachParameterColumn(int i, TDataVector* column);
  // Sample column i takes transform t (TDataVector::ChangeTransform) and Values[i] becomes
  // the mean of its valid values. When the data do not allow t (the log or square root of
  // a negative value, an overflow, ...; a value the transform would make missing counts as
  // not allowed) the column goes back to no transform and false is returned. t outside the
  // transforms raises EVector with nothing changed.
  virtual bool SetColumnTransform(int i, int t);
  // SampleHigh := n - 1 (-1 for n <= 0); every sample column is resized to n (a view
  // resizes its source) unless there are no parameters or the first already has n rows.
  virtual void SetSampleCount(int n);
  // Values[i] := values[Offset + i], respectively values[Offset + i] := Values[i]. The
  // array must reach Offset + Count - 1 (std::out_of_range otherwise).
  virtual void ImportValues(const TVariateArray& values);
  virtual void ExportValues(TVariateArray& values) const;
  // Removes parameter i: its sample column (freed), value and bounds; the parameters after
  // it move down by one. Then RefreshColumns.
  virtual void DeleteParameter(int i);
  // Appends the names of the model's data columns; the base model has none.
  virtual void ListColumnNames(TStringArray& names) const;
  // Sets formats[start..] to the formats of the model's table columns (growing the array
  // as needed) and returns the position after the last entry written. The base model
  // writes one ftFloat per parameter.
  virtual int AppendFormats(FormatArray& formats, int start) const;
  // Sets lists[start..] to the level lists of the model's table columns (null for a
  // column that is not a factor). The base model writes nothing.
  virtual void AppendLevelLists(std::vector<TLevelList>& lists, int start) const;
  // Every column of the model whose source is oldSource becomes a view of replacement
  // (null: it is detached and keeps its values).
  virtual void ReplaceSource(const TDataVector* oldSource, TDataVector* replacement);
  // Detaches other's views of this model's columns (other.ReplaceSource(column, null)).
  virtual void DetachDependents(TModel& other);
  // Every sample column is detached from its source.
  virtual void DetachAll();
  // Numbers every column of the model from counter on (before saving).
  virtual void AssignColumnIds(int& counter);
  // The column whose ColumnId is id; null when none.
  virtual TDataVector* FindColumnById(int id);
  // The first column still holding a reference read from a file (negative ColumnId);
  // null when every column is resolved.
  virtual TDataVector* FindUnresolved();
  // RefreshAll on every column.
  virtual void RefreshColumns();
  // Fits the model to its data and returns the objective value. The base model sets
  // every value to 0 and returns 0.
  virtual double Fit();
  // Sample column i [row] := Values[i], respectively the reverse. row outside the
  // columns raises EVector.
  virtual void StoreSample(int row);
  virtual void LoadSample(int row);
  // Brackets a simulation: BeginSimulation saves what Perturb changes, EndSimulation
  // restores it. The base model has nothing to save.
  virtual void EndSimulation();
  virtual void BeginSimulation();
  // Replaces the model's data by a resampled set (random, respectively with the given
  // row indices). The base model has no data.
  virtual void Perturb();
  virtual void PerturbWith(const TIntegerArray& rows);
  // The bootstrap of the estimates: Fit, BeginSimulation, then for every sample row
  // Perturb, Fit and StoreSample. A fit that raises leaves that row's previous sample
  // values and the loop goes on. After every (SampleCount div 100) rows progress (when
  // given) and ProcessEvents (when set) are called, so with fewer than 100 rows nothing
  // is reported. EndSimulation runs in every case, also when an exception leaves. The
  // FitStatus afterwards is that of the first fit, the one to the recorded data.
  virtual void Simulate(const TProgressCallback& progress);
  // The model's prediction for the explanatory values x; the base model gives 0.
  virtual double Predict(const TVariateArray& x) const;

  // -- Fields -----------------------------------------------------------------------------
  const TVariateArray& Values() const { return values_; }
  // Checked: i outside 0..High raises std::out_of_range.
  double GetValue(int i) const { return values_.at(static_cast<std::size_t>(i)); }
  void SetValue(int i, double x) { values_.at(static_cast<std::size_t>(i)) = x; }
  int SampleHigh() const { return sampleHigh_; }
  int SampleCount() const { return sampleHigh_ + 1; }
  int Offset() const { return offset_; }
  void SetOffset(int offset) { offset_ = offset; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  // What the last fit says about itself: empty when it converged within the bounds,
  // otherwise why its estimates should be read with care (a parameter stopped on a bound,
  // the search ran out of its budget). Screens show it with the model; it is not stored.
  const std::string& FitStatus() const { return fitStatus_; }
  void SetFitStatus(const std::string& text) { fitStatus_ = text; }
  // Sample column i (owned by the model).
  TDataVector& Column(int i) const { return *columns_.at(static_cast<std::size_t>(i)); }
  const DataVectorArray& Columns() const { return columns_; }

  // -- Names and links --------------------------------------------------------------------
  const std::string& ParameterName(int i) const { return Column(i).Name(); }
  // Index of the first sample column whose Name equals name ignoring case; -1 if none.
  int IndexOfName(const std::string& name) const;
  // Index of the first sample column whose source is column; -1 if none.
  int IndexOfSource(const TDataVector* column) const;
  // "GoF: " + FunctionValue.
  std::string GoFText() const;
  // For a sample column that is a view: the transform's label prefix + the source's Name,
  // with ")" when transformed ("Ln(Catch)"); "" for an independent column.
  std::string SourceLabel(int i) const;
  // Every own sample column whose Name equals (ignoring case) the name of a sample column
  // of other is re-created as an empty view of it, keeping its name.
  void LinkByName(TModel& other);
  // Deletes every parameter whose sample column is not a view.
  void DeleteUnlinked();

  // -- Chains -----------------------------------------------------------------------------
  // The following model; not owned by the caller.
  TModel* Next() const { return next_.get(); }
  // Links model after the last model of the chain that starts here.
  void Append(std::unique_ptr<TModel> model);
  // Unlinks model from the chain that starts at head and hands it back (its own Next is
  // cleared; the models after it stay in the chain). Null when model is not in the
  // chain; model == head raises EModel "Incorrect use of model list".
  static std::unique_ptr<TModel> Remove(TModel& head, TModel& model);
  // model.Offset := k, k += model.Count, along the chain from model; returns the final k.
  static int AssignOffsets(TModel* model, int k);

 protected:
  // Calls visit on every column of the model (sample columns, then a subclass's data
  // columns) until it returns true; true when a visit stopped the walk. The column
  // operations of the protocol are built on it, so a subclass with more columns
  // overrides only this.
  virtual bool ForEachColumn(const std::function<bool(TDataVector&)>& visit);
  // Moves parameter i (sample column, value, bounds) to the last position.
  void MoveParameterLast(int i);
  // Moves the last parameter to position 0.
  void MoveLastParameterFirst();

  TVariateArray values_;     // Count entries
  DataVectorArray columns_;  // Count sample columns, owned

 private:
  int sampleHigh_ = -1;
  int offset_ = -1;
  std::string name_;
  std::string fitStatus_;
  std::unique_ptr<TModel> next_;
};

}  // namespace sarvenna
