/*
 * Holds a linear model's data: a response column, optional offset, trials and variance columns,
 * and explanatory columns, with the constant (when present) kept at explanatory index 0. All
 * columns share one row map, which picks base rows for a view; rowMap_, starts_ (slot layout) and
 * factorInfo_ must stay in step with the parameter count when columns are added, removed or
 * reordered. Fit builds weighted normal equations from the response less the offset, solves them,
 * and scores the fit by a normal negative log-likelihood. BeginSimulation, Perturb or PerturbWith,
 * then EndSimulation form a residual bootstrap that rewrites the response and later restores it.
 * Models are stored to and loaded from a stream, and exchanged with sheets and string tables.
 */
#include "statistics/LinearModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

// Returned by the likelihoods when a term is not finite or a variance is not positive, so a search
// treats that point as impossible.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::string Trimmed(const std::string& text) {
  // Every byte up to and including the space counts as blank, so control characters are trimmed as
  // well.
  const auto isBlank = [](unsigned char c) { return c <= ' '; };
  auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
  // An all-blank or empty text leaves last at or before first, which gives an empty string.
  return first < last ? std::string(first, last) : std::string();
}

bool SameRowMap(const TRowMap& a, const TRowMap& b) {
  // Two absent maps match; an absent map never matches a present one, even an empty one.
  if (!a || !b) return !a && !b;
  // Separate map objects with equal rows count as the same, so a column is not remapped
  // needlessly.
  return a == b || *a == *b;
}

bool IsConstant(const TDataVector& column) {
  // The constant column is recognised only by this flag, which AddConstant sets, not by its name
  // or kind.
  return column.AnyFlag(ConstantColumnFlag);
}

}  // namespace

TLinearModel::TLinearModel() {
  SetName("GLM");
}

TLinearModel::TLinearModel(TReader& reader) : TModel(reader) {
  // Values below -1 are raised to -1, the marker for no rows.
  dataHigh_ = std::max(-1, static_cast<int>(reader.ReadInteger()));
  ResidualVariance = reader.ReadFloat();
  ReadIntegerArray(reader, factorInfo_);
  TIntegerArray rows;
  ReadIntegerArray(reader, rows);
  // An empty stored array means no row map, matching WriteTo, which writes an empty array when
  // there is none.
  if (!rows.empty()) rowMap_ = std::make_shared<const TIntegerArray>(std::move(rows));
  hasConstant_ = reader.ReadBoolean();
  // Each special column is preceded by a 1 when present; the order here must match SpecialColumns,
  // which WriteTo follows.
  for (std::unique_ptr<TDataVector>* slot :
       {&yColumn_, &offsetColumn_, &trialsColumn_, &varianceColumn_}) {
    if (reader.ReadInteger() == 1) *slot = TDataVector::CreateFromReader(reader);
  }
  // Count() was already set by the TModel part read in the base constructor, so one column is read
  // per parameter.
  xColumns_.resize(static_cast<std::size_t>(Count()));
  for (auto& column : xColumns_) column = TDataVector::CreateFromReader(reader);
  for (TDataVector* column : SpecialColumns()) {
    if (column) column->SetRowMapUnchecked(rowMap_);
  }
  for (auto& column : xColumns_) column->SetRowMapUnchecked(rowMap_);
  // The constant flag is dropped when there are no explanatory columns; otherwise column 0 is
  // refilled with ones rather than trusting its stored values.
  hasConstant_ = hasConstant_ && !xColumns_.empty();
  if (hasConstant_) xColumns_[0]->Fill(1.0);
  fitted_.SetLength(RowCount());
}

std::unique_ptr<TLinearModel> TLinearModel::CreateFromReader(TReader& reader) {
  return std::make_unique<TLinearModel>(reader);
}

// The write order is the exact sequence the reading constructor expects; changing one side
// requires changing the other.
void TLinearModel::WriteTo(TWriter& writer) const {
  TModel::WriteTo(writer);
  writer.WriteInteger(dataHigh_);
  writer.WriteFloat(ResidualVariance);
  WriteIntegerArray(writer, factorInfo_);
  WriteIntegerArray(writer, rowMap_ ? *rowMap_ : TIntegerArray{});
  writer.WriteBoolean(hasConstant_);
  for (const TDataVector* column : SpecialColumns()) {
    writer.WriteInteger(column ? 1 : 0);
    if (column) column->WriteTo(writer);
  }
  for (const auto& column : xColumns_) column->WriteTo(writer);
}

// ---- Parameters and columns -------------------------------------------------------------

void TLinearModel::SetCount(int n) {
  // A negative count is treated as zero; new columns are covariates named by index, sized to
  // RowCount and sharing the model's row map.
  n = std::max(n, 0);
  const int old = Count();
  TModel::SetCount(n);
  xColumns_.resize(static_cast<std::size_t>(n));
  for (int i = old; i < n; ++i) {
    auto column = std::make_unique<TDataVector>(RowCount());
    column->SetVariableKind(varCovariate);
    column->SetName("X Var " + IntToStr(i));
    column->SetRowMapUnchecked(rowMap_);
    xColumns_[i] = std::move(column);
  }
  // starts_ holds one start per parameter plus a final total of slots. Growing {0,1,3} to four
  // parameters pops 3, appends 3 and 4, then the total 5: {0,1,3,4,5}. Shrinking that to two takes
  // the total from starts_[2]=3, giving {0,1,3}.
  if (!starts_.empty()) {
    int total = starts_.back();
    starts_.pop_back();
    if (n < static_cast<int>(starts_.size())) {
      total = starts_[n];
      starts_.resize(static_cast<std::size_t>(n));
    }
    while (static_cast<int>(starts_.size()) < n) starts_.push_back(total++);
    starts_.push_back(total);
  }
  // Added parameters get 0 in factorInfo_, which HasFactors treats as not a factor.
  if (!factorInfo_.empty()) factorInfo_.resize(static_cast<std::size_t>(n), 0);
}

// Expects 0 <= i < Count(). Removing index 0 while a constant is present also clears the constant
// flag. Ownership of the removed column passes to the caller.
std::unique_ptr<TDataVector> TLinearModel::RemoveParameter(int i) {
  if (hasConstant_ && i == 0) hasConstant_ = false;
  MoveParameterLast(i);
  const auto index = static_cast<std::size_t>(i);
  // Rotating the columns the same way as MoveParameterLast keeps each column at its parameter's
  // index.
  std::rotate(xColumns_.begin() + i, xColumns_.begin() + i + 1, xColumns_.end());
  std::unique_ptr<TDataVector> removed = std::move(xColumns_.back());
  if (!starts_.empty()) {
    // Later starts shift down by the removed slot width: removing 1 from {0,1,3,4} gives width 2
    // and {0,1,2}.
    const int width = starts_[index + 1] - starts_[index];
    starts_.erase(starts_.begin() + i);
    for (std::size_t k = index; k < starts_.size(); ++k) starts_[k] -= width;
  }
  if (!factorInfo_.empty()) factorInfo_.erase(factorInfo_.begin() + i);
  // The count is cut only after the layout is rebuilt; SetCount then drops the emptied last slot
  // and reuses starts_' last entry as the total.
  SetCount(Count() - 1);
  return removed;
}

void TLinearModel::DeleteParameter(int i) {
  // Out-of-range indices are ignored, and the removed column is discarded.
  if (i < 0 || i >= Count()) return;
  RemoveParameter(i);
  RefreshColumns();
}

// The layout is stored as given, with no check of its lengths against Count().
void TLinearModel::SetFactorLayout(TIntegerArray starts, TIntegerArray factorInfo) {
  starts_ = std::move(starts);
  factorInfo_ = std::move(factorInfo);
}

bool TLinearModel::HasFactors() const {
  return std::any_of(factorInfo_.begin(), factorInfo_.end(), [](int f) { return f > 0; });
}

int TLinearModel::ParameterSlots() const {
  // Without a layout each parameter takes one slot.
  return starts_.empty() ? Count() : starts_.back();
}

std::vector<TDataVector*> TLinearModel::SpecialColumns() const {
  // Always four entries, nulls included, in the order used by the stream format and RemoveColumn.
  return {yColumn_.get(), offsetColumn_.get(), trialsColumn_.get(), varianceColumn_.get()};
}

std::vector<TDataVector*> TLinearModel::TableColumns() const {
  // The response always comes first, even when absent, so WriteDataTable can write default headers
  // for it.
  std::vector<TDataVector*> table{yColumn_.get()};
  for (TDataVector* column : {offsetColumn_.get(), trialsColumn_.get(), varianceColumn_.get()}) {
    if (column) table.push_back(column);
  }
  const std::size_t specials = table.size();
  for (const auto& column : xColumns_) {
    if (!IsConstant(*column)) table.push_back(column.get());
  }
  // When every explanatory column is the constant or there are none, a null stands in for an empty
  // X column.
  if (table.size() == specials) table.push_back(nullptr);
  return table;
}

bool TLinearModel::ForEachColumn(const std::function<bool(TDataVector&)>& visit) {
  // The first visitor returning true stops the walk; base-class columns are visited first.
  if (TModel::ForEachColumn(visit)) return true;
  for (TDataVector* column : SpecialColumns()) {
    if (column && visit(*column)) return true;
  }
  for (auto& column : xColumns_) {
    if (visit(*column)) return true;
  }
  return false;
}

void TLinearModel::ListColumnNames(TStringArray& names) const {
  for (const TDataVector* column : TableColumns()) {
    if (column) names.push_back(column->Name());
  }
}

// One format per TableColumns entry, placeholders included (as floats); the array is grown as
// needed and the index just past the last entry is returned.
int TLinearModel::AppendFormats(FormatArray& formats, int start) const {
  const std::vector<TDataVector*> table = TableColumns();
  const int end = start + static_cast<int>(table.size());
  if (static_cast<int>(formats.size()) < end) formats.resize(static_cast<std::size_t>(end));
  for (std::size_t c = 0; c < table.size(); ++c) {
    const bool factor = table[c] && table[c]->VariableKind() == varFactor;
    formats[start + c] = factor ? ftFactors : ftFloat;
  }
  return end;
}

// Placeholders and non-factor columns get a null level list.
void TLinearModel::AppendLevelLists(std::vector<TLevelList>& lists, int start) const {
  const std::vector<TDataVector*> table = TableColumns();
  const std::size_t end = static_cast<std::size_t>(start) + table.size();
  if (lists.size() < end) lists.resize(end);
  for (std::size_t c = 0; c < table.size(); ++c) {
    const bool factor = table[c] && table[c]->VariableKind() == varFactor;
    lists[start + c] = factor ? table[c]->Levels() : nullptr;
  }
}

// Unlike TableColumns, this includes the constant column, and each column is refreshed before it
// is added.
void TLinearModel::CollectColumns(std::vector<TDataVector*>& columns) {
  for (TDataVector* column : SpecialColumns()) {
    if (!column) continue;
    column->RefreshAll();
    columns.push_back(column);
  }
  for (auto& column : xColumns_) {
    column->RefreshAll();
    columns.push_back(column.get());
  }
}

TDataVector& TLinearModel::GetXColumn(int i) const {
  if (i < 0 || i >= static_cast<int>(xColumns_.size())) throw EModel(kCovariateIndexOutOfRange);
  return *xColumns_[i];
}

// The constant column is never matched by name; explanatory columns are searched before the
// special ones, and the first match wins.
TDataVector* TLinearModel::FindColumnByName(const std::string& name) const {
  for (const auto& column : xColumns_) {
    if (!IsConstant(*column) && column->Name() == name) return column.get();
  }
  for (TDataVector* column : SpecialColumns()) {
    if (column && column->Name() == name) return column;
  }
  return nullptr;
}

// Counts present special columns and non-constant explanatory ones, the same as TableColumns
// without placeholders.
int TLinearModel::DataColumnCount() const {
  const std::vector<TDataVector*> specials = SpecialColumns();
  int count = static_cast<int>(std::count_if(specials.begin(), specials.end(),
                                             [](const TDataVector* c) { return c != nullptr; }));
  for (const auto& column : xColumns_) count += IsConstant(*column) ? 0 : 1;
  return count;
}

void TLinearModel::NameParameters(const std::string& suffix) {
  // A single parameter is named q; otherwise parameters take letters from A in order.
  if (Count() == 1) {
    SetParameterName(0, "q" + suffix);
    return;
  }
  for (int i = 0; i < Count(); ++i) SetParameterName(i, std::string(1, char('A' + i)) + suffix);
}

// ---- Data setters -----------------------------------------------------------------------

void TLinearModel::InstallColumn(std::unique_ptr<TDataVector>& slot,
                                 std::unique_ptr<TDataVector> column, int kind,
                                 const std::string& defaultName) {
  if (column) {
    // A factor keeps its factor kind when installed as a covariate; every other column takes the
    // slot's kind.
    if (!(kind == varCovariate && column->VariableKind() == varFactor)) {
      column->SetVariableKind(kind);
    }
    // The column is remapped only when its row map differs from the model's.
    if (!SameRowMap(column->RowMap(), rowMap_)) column->SetRowMap(rowMap_);
    if (column->Name().empty()) column->SetName(defaultName);
  }
  // Passing a null column empties the slot; any column previously in it is freed.
  slot = std::move(column);
}

void TLinearModel::SetYColumn(std::unique_ptr<TDataVector> column) {
  InstallColumn(yColumn_, std::move(column), varResponse, "Y Var");
}

void TLinearModel::SetOffsetColumn(std::unique_ptr<TDataVector> column) {
  InstallColumn(offsetColumn_, std::move(column), varOffset, "Y Var");
}

void TLinearModel::SetTrialsColumn(std::unique_ptr<TDataVector> column) {
  InstallColumn(trialsColumn_, std::move(column), varTrials, "Trials");
}

void TLinearModel::SetVarianceColumn(std::unique_ptr<TDataVector> column) {
  InstallColumn(varianceColumn_, std::move(column), varVariance, "Variance");
}

int TLinearModel::AddXColumn(std::unique_ptr<TDataVector> column) {
  // SetCount first makes a default column at the new index, which InstallColumn then replaces.
  SetCount(Count() + 1);
  const int index = High();
  InstallColumn(xColumns_[index], std::move(column), varCovariate, "X Var " + IntToStr(index));
  return index;
}

void TLinearModel::SetRowCount(int n) {
  // A non-positive count empties every column and the fitted values, and marks the data as empty
  // with dataHigh_ = -1.
  if (n <= 0) {
    for (TDataVector* column : SpecialColumns()) {
      if (column) column->SetLength(0);
    }
    for (auto& column : xColumns_) column->SetLength(0);
    dataHigh_ = -1;
    fitted_.SetLength(0);
    return;
  }
  dataHigh_ = n - 1;
  bool mapChanged = false;
  // The shared map is copied rather than changed in place. A short map is extended with
  // consecutive base rows after its last: {2,5,7} for n = 5 becomes {2,5,7,8,9}; a long one is
  // truncated.
  if (rowMap_ && static_cast<int>(rowMap_->size()) != n) {
    auto rows = std::make_shared<TIntegerArray>(*rowMap_);
    if (static_cast<int>(rows->size()) > n) rows->resize(static_cast<std::size_t>(n));
    while (static_cast<int>(rows->size()) < n) rows->push_back(rows->back() + 1);
    rowMap_ = std::move(rows);
    mapChanged = true;
  }
  const auto resize = [&](TDataVector& column) {
    if (column.Source()) return;  // a view follows its source
    column.SetLength(n);
    if (mapChanged) column.SetRowMapUnchecked(rowMap_);
  };
  for (TDataVector* column : SpecialColumns()) {
    if (column) resize(*column);
  }
  for (auto& column : xColumns_) resize(*column);
  fitted_.SetLength(n);
  // The constant is rebuilt unmapped at full length and filled with ones before the map is
  // reattached, so every mapped row reads 1.
  if (hasConstant_) {
    TDataVector& constant = *xColumns_[0];
    constant.SetRowMapUnchecked(nullptr);
    constant.SetLength(n);
    constant.Fill(1.0);
    constant.SetRowMapUnchecked(rowMap_);
  }
}

void TLinearModel::SetRowMap(TRowMap rows) {
  // An empty map is treated as no map, matching the stream format.
  if (rows && rows->empty()) rows.reset();
  if (SameRowMap(rows, rowMap_)) return;
  // The constant column is rebuilt by SetRowCount rather than mapped.
  for (TDataVector* column : SpecialColumns()) {
    if (column) column->SetRowMap(rows);
  }
  for (auto& column : xColumns_) {
    // The constant column is skipped because SetRowCount rebuilds it.
    if (!IsConstant(*column)) column->SetRowMap(rows);
  }
  int n = 0;
  // With a map the row count is the map's length, e.g. 3 for {0,4,9}.
  if (rows) {
    n = static_cast<int>(rows->size());
  } else {
    // Without a map the columns hold every base row: take their length.
    for (TDataVector* column : TableColumns()) {
      if (column) n = std::max(n, column->Count());
    }
  }
  rowMap_ = std::move(rows);
  // SetRowCount brings every column, including the constant and the fitted values, to the new
  // length.
  SetRowCount(n);
}

void TLinearModel::AddConstant() {
  if (hasConstant_) return;
  // The layout is saved because SetCount below changes starts_ and factorInfo_.
  const TIntegerArray oldStarts = starts_;
  const TIntegerArray oldFactors = factorInfo_;
  SetCount(Count() + 1);
  auto constant = std::make_unique<TDataVector>(RowCount());
  constant->SetName("Constant");
  constant->SetVariableKind(varConstant);
  constant->Fill(1.0);
  constant->SetFlags(ConstantColumnFlag);
  constant->SetRowMapUnchecked(rowMap_);
  xColumns_.back() = std::move(constant);
  // The new last parameter is moved to the front, and the columns are rotated the same way so
  // index 0 is the constant.
  MoveLastParameterFirst();
  std::rotate(xColumns_.begin(), xColumns_.end() - 1, xColumns_.end());
  SetParameterName(0, "Constant");
  // The constant's coefficient starts at zero.
  values_[0] = 0;
  hasConstant_ = true;
  if (!oldStarts.empty()) {
    // The constant takes slot 0 and the other starts shift up by one: {0,1,3} becomes {0,1,2,4}.
    starts_ = {0};
    for (int start : oldStarts) starts_.push_back(start + 1);
  }
  if (!oldFactors.empty()) {
    factorInfo_ = {0};
    factorInfo_.insert(factorInfo_.end(), oldFactors.begin(), oldFactors.end());
  }
}

void TLinearModel::RemoveConstant() {
  if (!hasConstant_) return;
  RemoveParameter(0);
}

void TLinearModel::SetHasConstant(bool hasConstant) {
  if (hasConstant) {
    AddConstant();
  } else {
    RemoveConstant();
  }
}

std::unique_ptr<TDataVector> TLinearModel::RemoveColumn(const TDataVector* column) {
  for (std::unique_ptr<TDataVector>* slot :
       {&yColumn_, &offsetColumn_, &trialsColumn_, &varianceColumn_}) {
    // A special column's slot is left empty; the parameter count does not change.
    if (column && slot->get() == column) return std::move(*slot);
  }
  for (int i = 0; i < Count(); ++i) {
    // An explanatory column is removed together with its parameter.
    if (column && xColumns_[i].get() == column) return RemoveParameter(i);
  }
  // A null or unknown column throws, and nothing is changed.
  throw EModel(kDataVectorNotFound);
}

// index names the column: non-negative for an explanatory column, -3 for the offset, any other
// negative value for trials. On return it names the column's new place: -3, -1 or the new
// explanatory index.
void TLinearModel::ChangeColumnKind(int& index, int kind) {
  if (kind != varOffset && kind != varTrials && kind != varCovariate) {
    throw EModel(kIncorrectVariableType + VariableKindName(kind));
  }
  const TDataVector* column = index >= 0    ? &GetXColumn(index)
                              : index == -3 ? offsetColumn_.get()
                                            : trialsColumn_.get();
  std::unique_ptr<TDataVector> moved = RemoveColumn(column);
  switch (kind) {
    case varOffset:
      SetOffsetColumn(std::move(moved));
      index = -3;
      break;
    case varTrials:
      SetTrialsColumn(std::move(moved));
      index = -1;
      break;
    default:
      index = AddXColumn(std::move(moved));
      break;
  }
}

TIntegerArray TLinearModel::BaseRows() const {
  // Without a map the base rows are 0 to RowCount()-1.
  if (rowMap_) return *rowMap_;
  TIntegerArray rows(static_cast<std::size_t>(RowCount()));
  std::iota(rows.begin(), rows.end(), 0);
  return rows;
}

void TLinearModel::DropIncompleteRows() {
  const TIntegerArray base = BaseRows();
  std::vector<const TDataVector*> checked;
  for (const TDataVector* column : SpecialColumns()) {
    if (column) checked.push_back(column);
  }
  // The constant column is checked too, so it must have a value at every row.
  for (const auto& column : xColumns_) checked.push_back(column.get());
  auto kept = std::make_shared<TIntegerArray>();
  for (std::size_t k = 0; k < base.size(); ++k) {
    // row is the position in the mapped view; base[k] is the base row it stands for.
    const int row = static_cast<int>(k);
    const bool complete = std::all_of(checked.begin(), checked.end(), [row](const TDataVector* c) {
      return row < c->Count() && !IsMissing((*c)[row]);
    });
    // With base {0,1,2} and a missing value only at row 1, the kept map is {0,2}.
    if (complete) kept->push_back(base[k]);
  }
  // With no complete row at all the data are left as they are: an empty map would mean
  // every row.
  if (kept->size() == base.size() || kept->empty()) return;
  SetRowMap(std::move(kept));
}

void TLinearModel::ImportFromSheet(const TSheetRange& selection) {
  // Every name is resolved before any column changes, so an unknown name leaves the data as they
  // were.
  if (selection.ColumnCount() > DataColumnCount()) throw EModel(kTooManyVariables);
  std::vector<TDataVector*> targets;
  for (int c = 1; c <= selection.ColumnCount(); ++c) {
    // The selection's first row holds the variable names; the values follow.
    const std::string name = selection.Cell(1, c).AsText();
    TDataVector* target = FindColumnByName(name);
    if (!target) {
      const std::string quoted = "\"" + name + "\"";
      // A name that only the constant has gets its own message, since FindColumnByName never
      // returns the constant.
      if (hasConstant_ && xColumns_[0]->Name() == name) {
        throw EModel(kDataVariable + quoted + kCannotBeEdited);
      }
      throw EModel(kDataVariable + quoted + kVariableNotFound);
    }
    targets.push_back(target);
  }
  // The map is cleared first so the imported values fill base rows, not a view.
  SetRowMap(nullptr);
  for (int c = 1; c <= selection.ColumnCount(); ++c) {
    targets[c - 1]->ReadFromRange(TRangeColumn(selection, c));
  }
  // The row count excludes the header row; an empty selection is read as zero rows.
  const int rows = std::max(0, selection.RowCount() - 1);
  if (selection.ColumnCount() > 0 && rows != RowCount()) SetRowCount(rows);
  DropIncompleteRows();
}

// ---- Fitting ------------------------------------------------------------------------------

void TLinearModel::SolveNormalEquations(const TVector* weights) {
  // The three steps must run in this order: sizing and clearing, accumulating, then solving.
  BeginNormalEquations();
  AddToNormalEquations(weights);
  SolveCoefficients();
}

void TLinearModel::BeginNormalEquations() {
  // The system is sized by slots, not parameters, so factor layouts with wider blocks fit.
  const int slots = ParameterSlots();
  crossProducts_.SetSize(slots);
  crossProducts_.Clear();
  rightHandSide_ = TVector(slots);
}

void TLinearModel::AddToNormalEquations(const TVector* weights) {
  std::vector<const TVector*> columns;
  for (const auto& column : xColumns_) columns.push_back(column.get());
  // The right-hand side comes from workingResponse_, which Fit sets before this call.
  crossProducts_.AccumulateNormalEquations(rightHandSide_, columns, starts_, factorInfo_, weights,
                                           workingResponse_);
}

void TLinearModel::SolveCoefficients() {
  // The rank from the solver is kept in rank_.
  rank_ = crossProducts_.SolveNormalEquations(singularValues_, vMatrix_, values_, starts_,
                                              rightHandSide_);
}

void TLinearModel::RequireNoFactors() const {
  for (int j = 0; j < Count(); ++j) {
    // A column is rejected if its own kind is factor or factorInfo_ marks it.
    const bool factor = xColumns_[j]->VariableKind() == varFactor ||
                        (j < static_cast<int>(factorInfo_.size()) && factorInfo_[j] > 0);
    if (factor) {
      throw EModel(kFactorCovariate + ("\"" + xColumns_[j]->Name() + "\"") +
                   kFactorCovariateAdvice);
    }
  }
}

void TLinearModel::ComputeLinearPredictor(TVector& target) const {
  if (HasFactors()) throw EModel(kFactorsNotImplemented);
  // The predictor is the sum of each explanatory column times its coefficient, plus the offset
  // with coefficient 1.
  target.SetLength(RowCount());
  target.Clear();
  for (int j = 0; j < Count(); ++j) target.AddScaled(*xColumns_[j], values_[j]);
  if (offsetColumn_) target.AddScaled(*offsetColumn_, 1.0);
}

double TLinearModel::Fit() {
  if (!yColumn_) throw EModel(kDataVectorNotFound);
  RequireNoFactors();
  // The least-squares target is the response less the offset, so the offset keeps a fixed
  // coefficient of 1.
  workingResponse_ = static_cast<const TVector&>(*yColumn_);
  if (offsetColumn_) workingResponse_.Subtract(*offsetColumn_);
  if (varianceColumn_) {
    weights_ = std::make_unique<TVector>(varianceColumn_->Count());
    // Each weight is the reciprocal of its row's variance, so rows with variance 4 count a quarter
    // as much as rows with variance 1.
    weights_->AssignReciprocal(*varianceColumn_);
  } else {
    weights_.reset();
  }
  SolveNormalEquations(weights_.get());
  ComputeLinearPredictor(fitted_);
  FunctionValue = NormalNegLogLik();
  return FunctionValue;
}

double TLinearModel::Predict(const TVariateArray& x) const {
  if (HasFactors()) throw EModel(kFactorsNotImplemented);
  double sum = 0;
  // x must hold at least Count() values (at throws otherwise); no offset is added.
  for (int j = 0; j < Count(); ++j) sum += values_[j] * x.at(static_cast<std::size_t>(j));
  return sum;
}

const TVector& TLinearModel::Residuals() {
  if (!yColumn_) throw EModel(kDataVectorNotFound);
  residuals_ = static_cast<const TVector&>(*yColumn_);
  residuals_.Subtract(fitted_);
  // Each residual is divided by its row's variance, and weights_ then holds the variances
  // themselves, not the reciprocals Fit set. PerturbRows multiplies by these saved values.
  if (varianceColumn_) {
    weights_ = std::make_unique<TVector>(static_cast<const TVector&>(*varianceColumn_));
    residuals_.DivideBy(*weights_);
  }
  return residuals_;
}

double TLinearModel::NormalNegLogLik() {
  if (!yColumn_) throw EModel(kDataVectorNotFound);
  const TVector& y = *yColumn_;
  const int n = y.Count();
  // The negative log-likelihood itself, with its constants, so that it adds to another
  // family's in a joint fit on the same footing.
  const double lnRootTwoPi = std::log(std::sqrt(2 * std::numbers::pi));
  if (varianceColumn_) {
    const TVector& v = *varianceColumn_;
    // The variance and fitted vectors must cover every response row.
    if (v.Count() < n || fitted_.Count() < n) throw EVector(kVectorLengthsIncompatible);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      // A non-positive, not-a-number or infinite variance makes the likelihood infinite.
      if (!(v[i] > 0) || !std::isfinite(v[i])) return kInfinity;
      const double d = y[i] - fitted_[i];
      sum += d * d / (2 * v[i]) + 0.5 * std::log(v[i]);
    }
    return sum + n * lnRootTwoPi;
  }
  // Without known variances the fitted residual variance is estimated from the data and kept in
  // ResidualVariance.
  ResidualVariance = fitted_.MeanSquaredDifference(y);
  // A perfect fit returns zero instead of taking the log of a zero variance.
  if (ResidualVariance == 0) return 0;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const double d = y[i] - fitted_[i];
    sum += d * d;
  }
  return sum / (2 * ResidualVariance) + n * (0.5 * std::log(ResidualVariance) + lnRootTwoPi);
}

double TLinearModel::PoissonNegLogLik() const {
  if (!yColumn_) throw EModel(kDataVectorNotFound);
  const TVector& y = *yColumn_;
  if (fitted_.Count() < y.Count()) throw EVector(kVectorLengthsIncompatible);
  double sum = 0;
  for (int i = 0; i < y.Count(); ++i) {
    // Missing responses add nothing.
    if (IsMissing(y[i])) continue;
    // A zero count contributes just the mean, since y ln mu is then zero; the ln y! term is left
    // out as it does not depend on the fit.
    const double term = IsNearZero(y[i]) ? fitted_[i] : fitted_[i] - y[i] * std::log(fitted_[i]);
    // A non-positive fitted mean makes the log term non-finite, and the result is then infinite.
    if (!std::isfinite(term)) return kInfinity;
    sum += term;
  }
  return sum;
}

// ---- Residual bootstrap -------------------------------------------------------------------

void TLinearModel::BeginSimulation() {
  // Any earlier simulation is ended first so its saved state is restored, not overwritten.
  EndSimulation();
  if (!yColumn_) return;
  // A refit runs only when the fitted values do not match the response's length.
  if (fitted_.Count() != yColumn_->Count()) Fit();
  Residuals();
  auto savedFitted = std::make_unique<TVector>(fitted_);
  if (weights_) savedWeights_ = std::make_unique<TVector>(*weights_);
  // A response viewing a source is detached so perturbed values never reach the source; otherwise
  // its values are copied for restoring.
  if (TDataVector* source = yColumn_->Source()) {
    savedSource_ = source;
    yColumn_->Attach(nullptr);
  } else {
    savedResponse_ = std::make_unique<TVector>(static_cast<const TVector&>(*yColumn_));
  }
  // savedFitted_ is set last; PerturbRows and EndSimulation act only while it is set.
  savedFitted_ = std::move(savedFitted);  // marks the simulation as under way
}

void TLinearModel::PerturbRows(const std::function<int(int)>& index) {
  if (!savedFitted_ || !yColumn_) return;
  TDataVector& y = *yColumn_;
  const TVector& fitted = *savedFitted_;
  for (int i = 0; i < y.Count(); ++i) {
    const double scale = savedWeights_ ? (*savedWeights_)[i] : 1.0;
    // Each row gets the saved fit plus a residual from the row index(i) picks, rescaled by this
    // row's saved variance when present.
    y[i] = fitted[i] + residuals_[index(i)] * scale;
  }
}

void TLinearModel::Perturb() {
  const int n = yColumn_ ? yColumn_->Count() : 0;
  // Each row's residual index is drawn by GlobalRan().UniformInt(n).
  PerturbRows([n](int) { return GlobalRan().UniformInt(n); });
}

void TLinearModel::PerturbWith(const TIntegerArray& rows) {
  const int n = yColumn_ ? yColumn_->Count() : 0;
  if (savedFitted_ && yColumn_) {
    // The first n indices must lie in [0, n); entries past n are ignored.
    if (static_cast<int>(rows.size()) < n ||
        std::any_of(rows.begin(), rows.begin() + n, [n](int r) { return r < 0 || r >= n; })) {
      throw EVector(kRowIndexOutOfBounds);
    }
    PerturbRows([&rows](int i) { return rows[static_cast<std::size_t>(i)]; });
  }
  // The same rows are passed to the next model in the chain, even when this one is not simulating.
  if (Next()) Next()->PerturbWith(rows);
}

void TLinearModel::EndSimulation() {
  if (!savedFitted_) return;
  // The fitted values are restored, then the response is reattached to its source or given back
  // its saved values.
  fitted_ = *savedFitted_;
  if (yColumn_) {
    if (savedSource_) {
      yColumn_->Attach(savedSource_);
    } else if (savedResponse_) {
      yColumn_->Assign(*savedResponse_);
    }
  }
  savedSource_ = nullptr;
  savedResponse_.reset();
  savedWeights_.reset();
  savedFitted_.reset();
}

// ---- Data tables --------------------------------------------------------------------------

void TLinearModel::WriteDataTable(std::vector<TStringArray>& lists, TIntegerArray& ids, int lastRow,
                                  int headerRows) {
  // gap is the number of blank lines between the three header lines and the values; lastRow 10
  // with headerRows 2 gives gap 5.
  const int gap = lastRow - headerRows - 3;
  if (gap < 0) throw EModel(kStringListFormatError);
  const std::vector<TDataVector*> table = TableColumns();
  const std::size_t k = table.size();
  // List 0 holds row labels; list c+1 holds table column c.
  lists.resize(k + 1);
  for (TStringArray& list : lists) list.clear();
  ids.assign(k, 0);

  TStringArray& labels = lists[0];
  labels.insert(labels.end(), static_cast<std::size_t>(headerRows), std::string());
  labels.insert(labels.end(), {"Name", "Type", "Transform"});
  labels.insert(labels.end(), static_cast<std::size_t>(gap), std::string());
  for (int row = 1; row <= RowCount(); ++row) labels.push_back(IntToStr(row));

  for (std::size_t c = 0; c < k; ++c) {
    TStringArray& list = lists[c + 1];
    list.insert(list.end(), static_cast<std::size_t>(headerRows), std::string());
    if (TDataVector* column = table[c]) {
      // Each column's id is its table position plus one, and ReadDataTable uses these ids to match
      // lists back to columns.
      column->SetColumnId(static_cast<int>(c) + 1);
      ids[c] = column->ColumnId();
      column->WriteColumn(list, 0, gap, 0);
    } else if (c == 0) {
      list.insert(list.end(),
                  {"Y Variable", VariableKindName(varResponse), TransformNames[trNone]});
      list.insert(list.end(), static_cast<std::size_t>(gap), std::string());
    } else {
      list.insert(list.end(),
                  {"X Variable", VariableKindName(varCovariate), TransformNames[trNone]});
      list.insert(list.end(), static_cast<std::size_t>(gap), std::string());
    }
  }
}

void TLinearModel::ReadDataTable(const std::vector<TStringArray>& lists, const TIntegerArray& ids) {
  if (lists.empty()) return;
  const std::size_t length = lists[0].size();
  for (const TStringArray& list : lists) {
    // All lists must have the same length so a line means the same row in every list.
    if (list.size() != length) throw EModel(kDifferentLengths);
  }
  const int rows = static_cast<int>(length);
  const auto anyItem = [&lists](int row, const auto& test) {
    return std::any_of(lists.begin(), lists.end(),
                       [&](const TStringArray& l) { return test(l[row]); });
  };

  // Layout: the type line is the first naming a variable kind; the name line is above it
  // and the transform line below; the values start at the first line holding a number.
  int lastRow = -1;
  for (int r = 0; r < rows; ++r) {
    // lastRow is the last line holding anything in any list.
    if (anyItem(r, [](const std::string& s) { return !Trimmed(s).empty(); })) lastRow = r;
  }
  int kindRow = -1;
  for (int r = 0; r <= lastRow && kindRow < 0; ++r) {
    // The type line is the first with a kind name in any list; when there is none, kindRow stays
    // -1 and every list is rejected below.
    if (anyItem(r, [](const std::string& s) { return VariableKindFromName(s) != varNone; })) {
      kindRow = r;
    }
  }
  const int nameRow = kindRow - 1;
  const int transformRow = kindRow < 0 ? -1 : kindRow + 1;
  int headerEnd = transformRow;
  for (int r = transformRow + 1; r <= lastRow; ++r) {
    // headerEnd is the line before the first numeric line after the transform line; with no such
    // line it stays at the transform line.
    if (anyItem(r, [](const std::string& s) { return TryStrToFloat(Trimmed(s)).has_value(); })) {
      headerEnd = r - 1;
      break;
    }
  }

  // Every kind is checked before anything changes.
  std::vector<int> kinds;
  int specialCounts[varVariance + 1] = {};
  for (const TStringArray& list : lists) {
    const int kind = kindRow >= 0 ? VariableKindFromName(list[kindRow]) : varNone;
    // The special kinds run from varResponse to varVariance and are used as indices; each may
    // appear at most once.
    const bool special = kind >= varResponse && kind <= varVariance;
    const bool accepted =
        special || kind == varTimeIndex || kind == varCovariate || kind == varFactor;
    if (!accepted || (special && ++specialCounts[kind] > 1)) {
      throw EModel(kIncorrectVariableType + VariableKindName(kind));
    }
    kinds.push_back(kind);
  }

  // The values of a table written from a model with a row map are spread over the base
  // rows, blank where the model holds none. Without a time index the lines of the mapped
  // rows (and any rows added after the last one) are read through the map, so that a
  // view never overwrites its source's other rows with blanks.
  std::vector<TStringArray> compacted;
  TRowMap timeRows;
  const bool hasTimeIndex = std::find(kinds.begin(), kinds.end(), varTimeIndex) != kinds.end();
  if (rowMap_ && !hasTimeIndex) {
    // The first line holding a number is that of the first mapped row.
    headerEnd = std::max(transformRow, headerEnd - rowMap_->front());
    const int lines = std::max(0, lastRow - headerEnd);
    auto mapped = std::make_shared<TIntegerArray>();
    for (int row : *rowMap_)
      if (row < lines) mapped->push_back(row);
    for (int row = rowMap_->back() + 1; row < lines; ++row) mapped->push_back(row);
    for (const TStringArray& list : lists) {
      // Each compacted list keeps the header lines, then only the lines of the mapped rows.
      TStringArray& kept = compacted.emplace_back(list.begin(), list.begin() + headerEnd + 1);
      for (int row : *mapped) kept.push_back(list[static_cast<std::size_t>(headerEnd + 1 + row)]);
    }
    lastRow = headerEnd + static_cast<int>(mapped->size());
    // An empty result leaves timeRows null, so the model ends with no map.
    if (!mapped->empty()) timeRows = std::move(mapped);
  }
  const std::vector<TStringArray>& source = compacted.empty() ? lists : compacted;

  // Read each list into the column its id names, or into a new column.
  std::vector<TDataVector*> existing;
  for (TDataVector* column : SpecialColumns()) {
    if (column) existing.push_back(column);
  }
  for (const auto& column : xColumns_) {
    if (!IsConstant(*column)) existing.push_back(column.get());
  }
  struct TReadColumn {
    TDataVector* column;
    std::unique_ptr<TDataVector> created;
    int kind;
  };
  std::vector<TReadColumn> read;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    TDataVector* target = nullptr;
    std::unique_ptr<TDataVector> created;
    const int id = i < ids.size() ? ids[i] : 0;
    // A list with a positive id is read into the column carrying that id; time-index lists always
    // get a new column.
    if (id > 0 && kinds[i] != varTimeIndex) {
      auto found = std::find_if(existing.begin(), existing.end(),
                                [id](const TDataVector* c) { return c && c->ColumnId() == id; });
      if (found != existing.end()) {
        target = *found;
        *found = nullptr;  // each column is read once
      }
    }
    if (!target) {
      created = std::make_unique<TDataVector>();
      target = created.get();
    }
    // Only lists that read successfully are kept; a column created for a failed read is freed
    // here.
    if (target->ReadColumnWithTime(source[i], nameRow, timeRows, lastRow, headerEnd, transformRow,
                                   kindRow)) {
      read.push_back({target, std::move(created), kinds[i]});
    }
  }

  // Take the columns read out of their old places; what is left of the old ones is freed.
  const auto take = [this](TReadColumn& entry) -> std::unique_ptr<TDataVector> {
    if (entry.created) return std::move(entry.created);
    for (std::unique_ptr<TDataVector>* slot :
         {&yColumn_, &offsetColumn_, &trialsColumn_, &varianceColumn_}) {
      if (slot->get() == entry.column) return std::move(*slot);
    }
    for (auto& column : xColumns_) {
      if (column.get() == entry.column) return std::move(column);
    }
    return nullptr;  // not reached: every reused column came from the model
  };
  std::unique_ptr<TDataVector> specials[varVariance + 1];
  DataVectorArray explanatory;
  // The constant is kept first in the new explanatory columns; it is never read from the table.
  if (hasConstant_) explanatory.push_back(std::move(xColumns_[0]));
  for (TReadColumn& entry : read) {
    std::unique_ptr<TDataVector> column = take(entry);
    // Special kinds go to their slots; time-index, covariate and factor columns become
    // explanatory.
    if (entry.kind <= varVariance) {
      specials[entry.kind] = std::move(column);
    } else {
      explanatory.push_back(std::move(column));
    }
  }
  // Old columns not taken by any list are freed as their slots are overwritten.
  yColumn_ = std::move(specials[varResponse]);
  offsetColumn_ = std::move(specials[varOffset]);
  trialsColumn_ = std::move(specials[varTrials]);
  varianceColumn_ = std::move(specials[varVariance]);
  xColumns_.clear();
  // The base SetCount is used so no default columns are created for the new count.
  TModel::SetCount(static_cast<int>(explanatory.size()));
  xColumns_ = std::move(explanatory);
  if (!factorInfo_.empty()) factorInfo_.assign(xColumns_.size(), 0);
  // Factor flags are reset to zero and the slot layout is cleared, so every parameter takes one
  // slot.
  starts_.clear();

  rowMap_ = timeRows;
  int n = 0;
  for (const TReadColumn& entry : read) n = std::max(n, entry.column->Count());
  // The row count becomes that of the longest column read, which also resizes the fitted values
  // and rebuilds the constant.
  SetRowCount(n);
}

}  // namespace sarvenna
