#pragma once

#include <memory>
#include <string>
#include <vector>

#include "numerics/SqMatrix.h"
#include "numerics/Vector.h"
#include "statistics/Model.h"

namespace sarvenna {

class TSheetRange;

// A regression model: a response column, optional offset, binomial trials and variance
// columns, one explanatory column per parameter (parameter 0 may be a constant whose
// column is all ones and carries ConstantColumnFlag) and one row map shared by every data
// column. Fit solves the weighted normal equations through the singular value
// decomposition; Simulate (TModel) runs a residual bootstrap. The generalised linear
// models derive from it and replace Fit.
//
// Ownership: every data column is owned by the model; a column may be a view of the
// assessment's data (not owned), and the owner of that data detaches or relinks the views
// before freeing it. The data setters free the column they replace.
class TLinearModel : public TModel {
 public:
  // No parameters and no data; Name "GLM", ResidualVariance 1.
  TLinearModel();
  // Reads the record written by WriteTo. Every data column gets the row map; explanatory
  // column 0 of a model with a constant is refilled with ones. A column written as a
  // reference stays unresolved (FindUnresolved) until its owner attaches it.
  explicit TLinearModel(TReader& reader);

  static std::unique_ptr<TLinearModel> CreateFromReader(TReader& reader);

  // Record: the TModel record, DataHigh, ResidualVariance, FactorInfo, RowMap,
  // HasConstant, then for the response, offset, trials and variance columns Integer 1
  // and the column's record (Integer 0 when absent), then the Count explanatory columns.
  void WriteTo(TWriter& writer) const override;

  // As TModel; the explanatory columns follow the count: those from n on are freed, new
  // ones are empty "X Covariate" columns of RowCount rows named "X Var " + index.
  void SetCount(int n) override;
  // As TModel, and the parameter's explanatory column (and Starts and FactorInfo entry)
  // go with it.
  void DeleteParameter(int i) override;
  // The names of the data columns in table order (constant excluded).
  void ListColumnNames(TStringArray& names) const override;
  // One entry per table column (as WriteDataTable): ftFactors for a factor column,
  // ftFloat otherwise.
  int AppendFormats(FormatArray& formats, int start) const override;
  void AppendLevelLists(std::vector<TLevelList>& lists, int start) const override;
  // Weighted least squares: z := y (minus the offset column), weights 1/variance with a
  // variance column, X'WX and X'Wz accumulated, equilibrated, decomposed and solved into
  // Values (TSqMatrix::SolveNormalEquations: the coefficients do not depend on the units
  // of a covariate, and a rank-deficient design gets the minimum-norm solution, its rank
  // left in Rank). Then Fitted := the linear predictor and the result is NormalNegLogLik
  // (also left in FunctionValue). Without a response column raises EModel "Data vector not
  // found"; a factor covariate raises as RequireNoFactors before anything changes.
  double Fit() override;
  // Residual bootstrap. BeginSimulation (after EndSimulation) detaches a response that is
  // a view (remembering its source), keeps a copy of the response, fits when Fitted does
  // not match the rows, computes Residuals and saves copies of Weights and Fitted.
  // Perturb: y_i := Fitted_i + Residuals_U (* Weights_i with weights), U uniform in
  // 0..n-1 from GlobalRan, drawn anew per row; PerturbWith takes U := rows[i] and passes
  // rows on to Next. EndSimulation (only while a simulation is under way) restores
  // Fitted and the response exactly: a remembered source is re-attached, otherwise the
  // saved values are put back. Without a response these do nothing.
  void EndSimulation() override;
  void BeginSimulation() override;
  void Perturb() override;
  // A row index outside 0..RowCount-1, or fewer indices than rows, raises EVector "Row or
  // time index reference out of bounds".
  void PerturbWith(const TIntegerArray& rows) override;
  // Sum of Values[j] * x[j]; x must hold Count values. A model with factor columns raises
  // EModel "Factors not implemented yet".
  double Predict(const TVariateArray& x) const override;

  // -- Operations added by the linear model ---------------------------------------------
  // DataHigh := n - 1; every independent data column is resized to n (views follow their
  // source); the row map is cut or extended (by the rows after its last) to n entries;
  // Fitted is resized; the constant column is refilled with ones. n <= 0 empties every
  // column and DataHigh := -1.
  virtual void SetRowCount(int n);
  // Replaces (and frees) the variance column; column gets kind "Variance" and the row map
  // and, unnamed, the name "Variance". Null removes it.
  virtual void SetVarianceColumn(std::unique_ptr<TDataVector> column);
  // Residuals := y - Fitted, or with a variance column Weights := the variance and
  // Residuals := (y - Fitted)/Weights (the same weights rescale a residual in Perturb).
  virtual const TVector& Residuals();
  // The model's data as a table of string lists, one per table column, as the data grid
  // shows it. lists receives k + 1 lists (existing ones cleared, surplus ones freed):
  // list 0 holds headerRows empty lines, "Name", "Type", "Transform", empty lines up to
  // line lastRow, then the row numbers 1..RowCount; list c holds headerRows empty lines,
  // the column's name, kind and transform and, from line lastRow, its values over the
  // base rows (WriteColumn). The k table columns are the response (a placeholder "Y
  // Variable" when absent), the offset, trials and variance columns present and the
  // non-constant explanatory columns (a placeholder "X Variable" when there are none).
  // The data columns are numbered 1..k (ColumnId) and ids receives those numbers (0 for
  // a placeholder) so that ReadDataTable can reuse them. lastRow - headerRows < 3 raises
  // EModel "String list format error".
  virtual void WriteDataTable(std::vector<TStringArray>& lists, TIntegerArray& ids, int lastRow,
                              int headerRows);
  // Appends the response, offset, trials and variance columns present and every
  // explanatory column, each refreshed first. The pointers are not owning.
  virtual void CollectColumns(std::vector<TDataVector*>& columns);
  // Reads a table of data columns (one list per column, without the row-label list)
  // back. The header is found by layout: the first line holding a variable kind name is
  // the type line, the line before it the name, the line after it the transform; values
  // run from the first line after that holding a number to the last non-empty line. A
  // list whose id (ids[i] > 0) names a data column of the model re-reads that column
  // (a view writes into its source); other lists make new columns. A "Time Index"
  // column supplies the row map of the columns after it and of the model; without one, a
  // model with a row map reads the lines of its mapped base rows (and of rows added after
  // the last) through that map. Raises EModel
  // "Data vectors have different lengths" for lists of different lengths and "Attempted
  // processing of variable of incorrect type " + the kind's name for a kind other than
  // response, offset, trials, variance, covariate and factor or a second response,
  // offset, trials or variance column; both before anything changes. Data columns not
  // read are freed; the explanatory columns read (after the constant) become the
  // parameters.
  virtual void ReadDataTable(const std::vector<TStringArray>& lists, const TIntegerArray& ids);

  // -- Data columns ---------------------------------------------------------------------
  // Each setter frees the column it replaces; the new column gets its kind and the row
  // map and, when unnamed, a default name ("Y Var", "Y Var", "Trials"). Null removes.
  void SetYColumn(std::unique_ptr<TDataVector> column);
  void SetOffsetColumn(std::unique_ptr<TDataVector> column);
  void SetTrialsColumn(std::unique_ptr<TDataVector> column);
  // Adds a parameter whose explanatory column is column (kind "X Covariate" unless it is
  // a factor column; unnamed: "X Var " + index) and returns its index.
  int AddXColumn(std::unique_ptr<TDataVector> column);
  // Gives every data column the row map rows (null: all rows) when it differs from the
  // current one, then SetRowCount to its length (without a map: the base row count).
  // Raises as TDataVector::SetRowMap.
  void SetRowMap(TRowMap rows);
  // Adds parameter 0 "Constant" (value 0) with a column of ones named "Constant"
  // (ConstantColumnFlag set); the other parameters move up by one. Nothing when the
  // model has a constant.
  void AddConstant();
  // Removes and frees the constant parameter and its column.
  void RemoveConstant();
  void SetHasConstant(bool hasConstant);
  // Unlinks column from the model and hands it back: a special column's place is
  // cleared; an explanatory column's parameter is removed. A column that is none of the
  // model's raises EModel "Data vector not found".
  std::unique_ptr<TDataVector> RemoveColumn(const TDataVector* column);
  // Moves a data column to another role: index >= 0 names an explanatory column, -3 the
  // offset column, any other negative index the trials column; kind 2 makes it the
  // offset column (index := -3), 3 the trials column (index := -1), 6 an explanatory
  // column (index := its position). Any other kind raises EModel "Attempted processing
  // of variable of incorrect type " + the kind's name; a missing column "Data vector not
  // found".
  void ChangeColumnKind(int& index, int kind);
  // Keeps only the rows in which the response, offset, trials and variance columns
  // present and every explanatory column hold a value (SetRowMap with the base rows
  // kept); nothing changes when every row is complete.
  void DropIncompleteRows();
  // Reads the selected sheet columns into the model's data columns named by their
  // header cells, then DropIncompleteRows. A row map is first removed, and the other
  // data columns follow the number of rows read. Raises EModel "Too many variables
  // selected" when the selection has more columns than DataColumnCount, "Data variable
  // \"name\" not found" for an unknown header and "Data variable \"Constant\" cannot be
  // edited or changed" for the constant; every header is checked before anything is
  // read.
  void ImportFromSheet(const TSheetRange& selection);
  // Among the non-constant explanatory columns, then the response, offset, trials and
  // variance columns, the first whose Name equals name exactly; null when none.
  TDataVector* FindColumnByName(const std::string& name) const;
  // Number of non-constant data columns.
  int DataColumnCount() const;
  int RowCount() const { return dataHigh_ + 1; }
  int DataHigh() const { return dataHigh_; }
  // The size of the cross-product matrix: the last entry of Starts when present, else
  // Count.
  int ParameterSlots() const;
  // One parameter: "q" + suffix; otherwise "A" + suffix, "B" + suffix, ...
  void NameParameters(const std::string& suffix);
  // The normal negative log-likelihood. With a variance column v (known variances): sum
  // of (y - Fitted)^2/(2v) + ln(v)/2, plus n ln sqrt(2 pi); a non-positive or invalid
  // variance gives +inf. Without one ResidualVariance := mean squared difference of Fitted
  // and y (the maximum-likelihood variance) and the value is sum (y - Fitted)^2/(2
  // ResidualVariance) + n ln(sqrt(ResidualVariance) sqrt(2 pi)), or 0 when it is 0.
  double NormalNegLogLik();
  // Sum over the rows of Fitted_i - y_i ln Fitted_i (Fitted_i alone where y_i is near
  // zero; missing y skipped); +inf when a term is not finite. This is the Poisson negative
  // log-likelihood less its term sum ln y_i!, which does not depend on the parameters.
  double PoissonNegLogLik() const;
  // The number of coefficient directions the last fit determined: ParameterSlots for a
  // design of full rank, fewer when covariates are linearly dependent (or constant zero).
  int Rank() const { return rank_; }
  // Factor covariates (an explanatory column of kind "X Factor", or a factor layout) are
  // not fitted: raises EModel kFactorCovariate + "\"name\"" + kFactorCovariateAdvice for
  // the first one.
  void RequireNoFactors() const;
  // Explanatory column i; outside 0..High raises EModel "Covariate index out of range".
  TDataVector& GetXColumn(int i) const;

  // -- Fields -----------------------------------------------------------------------------
  bool HasConstant() const { return hasConstant_; }
  const TRowMap& RowMap() const { return rowMap_; }
  TDataVector* YColumn() const { return yColumn_.get(); }
  TDataVector* OffsetColumn() const { return offsetColumn_.get(); }
  TDataVector* TrialsColumn() const { return trialsColumn_.get(); }
  TDataVector* VarianceColumn() const { return varianceColumn_.get(); }
  const DataVectorArray& XColumns() const { return xColumns_; }
  const TVector& Fitted() const { return fitted_; }
  const TVector* Weights() const { return weights_.get(); }
  const TIntegerArray& Starts() const { return starts_; }
  const TIntegerArray& FactorInfo() const { return factorInfo_; }
  // Parameter position of each explanatory column followed by the total number of
  // positions (empty: one position per column), and per column > 0 for a factor column.
  void SetFactorLayout(TIntegerArray starts, TIntegerArray factorInfo);

  double PreviousValue = 0;     // objective before the last iteration (iterative fits)
  double ResidualVariance = 1;  // of the last normal fit

 protected:
  bool ForEachColumn(const std::function<bool(TDataVector&)>& visit) override;
  // The special columns in table order: response, offset, trials, variance (null where
  // absent).
  std::vector<TDataVector*> SpecialColumns() const;
  // The table columns of WriteDataTable, null for a placeholder.
  std::vector<TDataVector*> TableColumns() const;
  // Clears CrossProducts and RightHandSide (sized ParameterSlots), accumulates the
  // normal equations of the explanatory columns with weights and WorkingResponse,
  // decomposes them and solves into Values through Starts: the three steps below.
  void SolveNormalEquations(const TVector* weights);
  // The steps of SolveNormalEquations, apart so that a fit can add several weighted sets
  // of rows to one system: clear; add the cross products of the explanatory columns with
  // weights (null: all 1) and WorkingResponse; decompose and solve into Values. A model
  // with another solution (a closed form) overrides all three.
  virtual void BeginNormalEquations();
  virtual void AddToNormalEquations(const TVector* weights);
  virtual void SolveCoefficients();
  // target := sum_j Values[j] * XColumns[j] (+ the offset column). Factor columns raise
  // EModel "Factors not implemented yet".
  void ComputeLinearPredictor(TVector& target) const;
  // Gives column the model's kind, row map and default name and stores it in slot.
  void InstallColumn(std::unique_ptr<TDataVector>& slot, std::unique_ptr<TDataVector> column,
                     int kind, const std::string& defaultName);
  // Removes parameter i with its explanatory column and hands the column back.
  std::unique_ptr<TDataVector> RemoveParameter(int i);
  bool HasFactors() const;

  TVector workingResponse_;  // the response the normal equations are solved for
  TVector singularValues_;
  TVector rightHandSide_;  // X'Wz of the last fit
  TVector residuals_;
  TVector fitted_;
  TSqMatrix vMatrix_;
  TSqMatrix crossProducts_;  // X'WX, replaced by U after the decomposition
  std::unique_ptr<TVector> weights_;
  std::unique_ptr<TDataVector> yColumn_;
  std::unique_ptr<TDataVector> offsetColumn_;
  std::unique_ptr<TDataVector> trialsColumn_;
  std::unique_ptr<TDataVector> varianceColumn_;
  DataVectorArray xColumns_;  // Count explanatory columns, owned

 private:
  // The response's perturbation with row indices drawn by index(i).
  void PerturbRows(const std::function<int(int)>& index);
  // The base rows the data columns hold: the row map, or 0..DataHigh.
  TIntegerArray BaseRows() const;

  bool hasConstant_ = false;
  int dataHigh_ = -1;
  int rank_ = 0;
  TRowMap rowMap_;
  TIntegerArray starts_;
  TIntegerArray factorInfo_;
  // State of a simulation (BeginSimulation .. EndSimulation).
  TDataVector* savedSource_ = nullptr;  // the response's source, not owned
  std::unique_ptr<TVector> savedResponse_;
  std::unique_ptr<TVector> savedWeights_;
  std::unique_ptr<TVector> savedFitted_;
};

}  // namespace sarvenna
