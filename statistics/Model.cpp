/*
 * Implements the base model: each parameter has a value and a sample column that holds one row per
 * simulated replicate, and models form a chain through Next whose offsets place each model's
 * values in one shared array. Simulate drives the replicates by calling Fit, then BeginSimulation,
 * then Perturb, Fit and StoreSample for each row, then EndSimulation; subclasses fill in those
 * steps. The record read by the reading constructor follows the order that WriteTo writes. Column
 * visits go through ForEachColumn, so a subclass that overrides it extends linking, id assignment
 * and lookup to its own columns.
 */
#include "statistics/Model.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "numerics/NumberFormat.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

// Strings of different length never match; used by IndexOfName.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Rotates the elements first..last of array so that element first becomes last (left)
// or element last becomes first (right). Nothing when the array is shorter.
template <typename Array>
void RotateLeft(Array& array, std::size_t first, std::size_t last) {
  // Example: [a,b,c,d] with first 1 and last 3 becomes [a,c,d,b]; a last past the end or first >=
  // last leaves the array unchanged.
  if (last < array.size() && first < last) {
    std::rotate(array.begin() + first, array.begin() + first + 1, array.begin() + last + 1);
  }
}
template <typename Array>
void RotateRight(Array& array, std::size_t last) {
  // Always rotates from element 0: [a,b,c] with last 2 becomes [c,a,b].
  if (last < array.size() && last > 0) {
    std::rotate(array.begin(), array.begin() + last, array.begin() + last + 1);
  }
}

// A sample column of rows entries, kind varFrequency, whose ColumnId is the parameter index.
std::unique_ptr<TDataVector> NewSampleColumn(int rows, int index) {
  auto column = std::make_unique<TDataVector>(rows);
  column->SetVariableKind(varFrequency);
  column->SetColumnId(index);
  return column;
}

}  // namespace

TModel::TModel() : TMathFunction(0) {}

TModel::TModel(TReader& reader) : TMathFunction(reader) {
  offset_ = reader.ReadInteger();
  const int sampleHigh = reader.ReadInteger();
  // A sample high at or above MaxVectorLength is rejected; anything below -1 is clamped to -1.
  if (sampleHigh >= MaxVectorLength) throw EValueStream(kInvalidPropertyValue);
  sampleHigh_ = std::max(-1, sampleHigh);
  name_ = reader.ReadString();
  ReadRealArray(reader, values_);
  ReadDataVectorArray(reader, columns_);
  // A record whose arrays disagree with its count is brought to the count.
  values_.resize(static_cast<std::size_t>(Count()), 0.0);
  columns_.resize(static_cast<std::size_t>(Count()));
  // Column entries the record left null get fresh sample columns, each charged to the reader with
  // SampleCount before it is created.
  for (int i = 0; i < Count(); ++i) {
    if (columns_[i]) continue;
    reader.ChargeCreated(SampleCount());
    columns_[i] = NewSampleColumn(SampleCount(), i);
  }
}

TModel::~TModel() {
  // Unlink the chain one model at a time: each model's destructor then meets an empty
  // Next, so the depth of destruction does not grow with the chain.
  std::unique_ptr<TModel> rest = std::move(next_);
  while (rest) rest = std::move(rest->next_);
}

std::unique_ptr<TModel> TModel::CreateFromReader(TReader& reader) {
  return std::make_unique<TModel>(reader);
}

void TModel::WriteTo(TWriter& writer) const {
  TMathFunction::WriteTo(writer);
  writer.WriteInteger(offset_);
  writer.WriteInteger(sampleHigh_);
  writer.WriteString(name_);
  WriteRealArray(writer, values_);
  WriteDataVectorArray(writer, columns_);
}

// Negative n counts as 0; columns past n are freed by the resize, new ones get SampleCount rows
// and their index as id, and new values start at 0.
void TModel::SetCount(int n) {
  n = std::max(n, 0);
  TMathFunction::SetCount(n);
  const int old = static_cast<int>(columns_.size());
  columns_.resize(static_cast<std::size_t>(n));
  for (int i = old; i < n; ++i) columns_[i] = NewSampleColumn(SampleCount(), i);
  values_.resize(static_cast<std::size_t>(n), 0.0);
}

// ---- Virtual protocol -------------------------------------------------------------------

std::string TModel::ParameterText(int i) const {
  return Column(i).Name() + ": " + FloatToStr(GetValue(i));
}

std::string TModel::ValueText(int i) const {
  return FloatToStr(GetValue(i));
}

void TModel::SetParameterName(int i, const std::string& name) {
  Column(i).SetName(name);
}

void TModel::AttachParameterColumn(int i, TDataVector* column) {
  Column(i).Attach(column);
}

bool TModel::SetColumnTransform(int i, int t) {
  TDataVector& column = Column(i);
  // An out-of-range transform goes straight to ChangeTransform so that it raises before anything
  // is counted.
  if (t < 0 || t >= kTransformCount) column.ChangeTransform(t);  // raises, changing nothing
  const auto present = [&column] {
    int count = 0;
    for (int k = 0; k < column.Count(); ++k) count += IsMissing(column[k]) ? 0 : 1;
    return count;
  };
  column.Refresh();
  const int before = present();
  // The transform counts as applied only if no EVector is raised and no present value turns
  // missing. Example: {1, 0, 4} under the log loses the 0, so the count drops from 3 to 2 and the
  // column reverts. Either way the parameter takes the mean of the valid values.
  bool applied = true;
  try {
    column.ChangeTransform(t);
    // The log makes a non-positive value missing: a parameter would lose draws silently.
    applied = present() == before;
  } catch (const EVector&) {
    applied = false;
  }
  // The values may be partly converted: back to the untransformed data.
  if (!applied) column.ChangeTransform(trNone);
  SetValue(i, MeanValid(column));
  return applied;
}

void TModel::SetSampleCount(int n) {
  n = std::max(n, 0);
  sampleHigh_ = n - 1;
  // Only the first column's length is checked, so all columns are taken to have the same length;
  // sampleHigh is updated even when there are no columns.
  if (columns_.empty() || columns_[0]->Count() == n) return;
  for (auto& column : columns_) column->Resize(n);
}

void TModel::ImportValues(const TVariateArray& values) {
  // This model's slice begins at offset_; at() throws std::out_of_range when the array is too
  // short.
  for (int i = 0; i < Count(); ++i) values_[i] = values.at(static_cast<std::size_t>(offset_ + i));
}

void TModel::ExportValues(TVariateArray& values) const {
  for (int i = 0; i < Count(); ++i) values.at(static_cast<std::size_t>(offset_ + i)) = values_[i];
}

void TModel::DeleteParameter(int i) {
  // Indices outside 0..High are ignored. The parameter is rotated to the end so that the virtual
  // SetCount, which subclasses extend with their own per-parameter data, drops it.
  if (i < 0 || i >= Count()) return;
  MoveParameterLast(i);
  SetCount(Count() - 1);
  RefreshColumns();
}

void TModel::ListColumnNames(TStringArray& /*names*/) const {}

int TModel::AppendFormats(FormatArray& formats, int start) const {
  // Grows formats to start + Count and returns the next start, so models in a chain can append one
  // after another.
  const int end = start + Count();
  if (static_cast<int>(formats.size()) < end) formats.resize(static_cast<std::size_t>(end));
  std::fill(formats.begin() + start, formats.begin() + end, ftFloat);
  return end;
}

void TModel::AppendLevelLists(std::vector<TLevelList>& /*lists*/, int /*start*/) const {}

void TModel::ReplaceSource(const TDataVector* oldSource, TDataVector* replacement) {
  // Every column viewing oldSource is re-attached to replacement, and a null replacement detaches
  // it; returning false visits all columns.
  ForEachColumn([&](TDataVector& column) {
    if (column.Source() == oldSource) column.Attach(replacement);
    return false;
  });
}

void TModel::DetachDependents(TModel& other) {
  // Detaches every view that other holds of this model's columns.
  ForEachColumn([&](TDataVector& column) {
    other.ReplaceSource(&column, nullptr);
    return false;
  });
}

void TModel::DetachAll() {
  for (auto& column : columns_) column->Attach(nullptr);
}

void TModel::AssignColumnIds(int& counter) {
  ForEachColumn([&](TDataVector& column) {
    column.AssignColumnId(counter);
    return false;
  });
}

TDataVector* TModel::FindColumnById(int id) {
  TDataVector* found = nullptr;
  // Returning true stops the visit at the first match.
  ForEachColumn([&](TDataVector& column) {
    if (column.ColumnId() == id) found = &column;
    return found != nullptr;
  });
  return found;
}

TDataVector* TModel::FindUnresolved() {
  TDataVector* found = nullptr;
  ForEachColumn([&](TDataVector& column) {
    // A negative ColumnId marks a column whose reference has not been resolved yet.
    if (column.ColumnId() < 0) found = &column;
    return found != nullptr;
  });
  return found;
}

void TModel::RefreshColumns() {
  ForEachColumn([](TDataVector& column) {
    column.RefreshAll();
    return false;
  });
}

double TModel::Fit() {
  // The base model has no data: its values become 0 and the objective is 0.
  std::fill(values_.begin(), values_.end(), 0.0);
  return 0;
}

void TModel::StoreSample(int row) {
  for (int i = 0; i < Count(); ++i) columns_[i]->SetValue(row, values_[i]);
}

void TModel::LoadSample(int row) {
  for (int i = 0; i < Count(); ++i) values_[i] = columns_[i]->GetValue(row);
}

void TModel::EndSimulation() {}

void TModel::BeginSimulation() {}

void TModel::Perturb() {}

void TModel::PerturbWith(const TIntegerArray& /*rows*/) {}

void TModel::Simulate(const TProgressCallback& progress) {
  Fit();
  const std::string status = FitStatus();
  // The status of the initial fit is restored by this guard on every exit, including when an
  // exception is raised.
  struct TKeepStatus {
    TModel& model;
    const std::string& status;
    ~TKeepStatus() { model.SetFitStatus(status); }
  } keep{*this, status};
  BeginSimulation();
  try {
    // Progress is reported every SampleCount/100 rows, for example every 2 rows with 250 samples.
    // With fewer than 100 samples step is 0, and the incremented counter never equals it, so no
    // progress is reported.
    const int step = SampleCount() / 100;
    int counter = 0;
    for (int row = 0; row <= sampleHigh_; ++row) {
      Perturb();
      bool fitted = true;
      try {
        Fit();
      } catch (const std::exception&) {
        fitted = false;  // this replicate keeps its previous sample values
      }
      if (fitted) StoreSample(row);
      if (++counter == step) {
        if (progress) progress();
        if (ProcessEvents) ProcessEvents();
        counter = 0;
      }
    }
  } catch (...) {
    // EndSimulation runs exactly once, whether the loop finishes or raises.
    EndSimulation();
    throw;
  }
  EndSimulation();
}

double TModel::Predict(const TVariateArray& /*x*/) const {
  return 0;
}

// ---- Names and links --------------------------------------------------------------------

int TModel::IndexOfName(const std::string& name) const {
  // The first parameter whose column name matches ignoring case; -1 when none matches.
  for (int i = 0; i < Count(); ++i) {
    if (EqualIgnoringCase(columns_[i]->Name(), name)) return i;
  }
  return -1;
}

int TModel::IndexOfSource(const TDataVector* column) const {
  for (int i = 0; i < Count(); ++i) {
    if (columns_[i]->Source() == column) return i;
  }
  return -1;
}

std::string TModel::GoFText() const {
  return "GoF: " + FloatToStr(FunctionValue);
}

std::string TModel::SourceLabel(int i) const {
  const TDataVector& column = Column(i);
  const TDataVector* source = column.Source();
  // Empty when the column is not a view. The prefix is looked up by transform, and the closing
  // parenthesis is added only when a transform is set.
  if (!source) return "";
  const Transform t = column.GetTransform();
  return TransformLabelPrefixes[t] + source->Name() + (t == trNone ? "" : ")");
}

void TModel::LinkByName(TModel& other) {
  // Each column of other whose name matches a parameter replaces that parameter's column (freeing
  // it) with a view that keeps the old name, kind and id. When other has several columns of that
  // name, the last one wins.
  for (const auto& theirs : other.columns_) {
    const int i = IndexOfName(theirs->Name());
    if (i < 0) continue;
    auto view = TDataVector::CreateView(*theirs);
    view->SetName(columns_[i]->Name());
    view->SetVariableKind(columns_[i]->VariableKind());
    view->SetColumnId(columns_[i]->ColumnId());
    columns_[i] = std::move(view);
  }
}

void TModel::DeleteUnlinked() {
  // The loop runs backwards so that deleting a parameter does not shift the indices still to be
  // visited.
  for (int i = Count() - 1; i >= 0; --i) {
    if (!columns_[i]->Source()) DeleteParameter(i);
  }
}

// ---- Chains -------------------------------------------------------------------------------

void TModel::Append(std::unique_ptr<TModel> model) {
  TModel* last = this;
  while (last->next_) last = last->next_.get();
  last->next_ = std::move(model);
}

std::unique_ptr<TModel> TModel::Remove(TModel& head, TModel& model) {
  // The head cannot be unlinked. A model not in the chain gives null; a removed model comes back
  // with its Next empty.
  if (&model == &head) throw EModel(kIncorrectUseOfModelList);
  for (TModel* previous = &head; previous->next_; previous = previous->next_.get()) {
    if (previous->next_.get() != &model) continue;
    std::unique_ptr<TModel> removed = std::move(previous->next_);
    previous->next_ = std::move(removed->next_);
    return removed;
  }
  return nullptr;
}

int TModel::AssignOffsets(TModel* model, int k) {
  // Offsets are consecutive: with counts 2 and 3 and k 0, the offsets are 0 and 2 and the result
  // is 5.
  for (; model; model = model->Next()) {
    model->offset_ = k;
    k += model->Count();
  }
  return k;
}

// ---- Helpers for subclasses ---------------------------------------------------------------

bool TModel::ForEachColumn(const std::function<bool(TDataVector&)>& visit) {
  for (auto& column : columns_) {
    // Null entries are skipped; the first visit that returns true stops the loop and makes the
    // result true.
    if (column && visit(*column)) return true;
  }
  return false;
}

void TModel::MoveParameterLast(int i) {
  const auto first = static_cast<std::size_t>(i);
  const auto last = static_cast<std::size_t>(High());
  // Columns, values, Params and both bounds are rotated alike, so entry i of each keeps describing
  // the same parameter.
  RotateLeft(columns_, first, last);
  RotateLeft(values_, first, last);
  RotateLeft(Params, first, last);
  if (LowerBounds()) RotateLeft(*LowerBounds(), first, last);
  if (UpperBounds()) RotateLeft(*UpperBounds(), first, last);
}

void TModel::MoveLastParameterFirst() {
  const auto last = static_cast<std::size_t>(High());
  // The inverse of MoveParameterLast with i 0: the last parameter becomes parameter 0 in every
  // parallel array.
  RotateRight(columns_, last);
  RotateRight(values_, last);
  RotateRight(Params, last);
  if (LowerBounds()) RotateRight(*LowerBounds(), last);
  if (UpperBounds()) RotateRight(*UpperBounds(), last);
}

}  // namespace sarvenna
