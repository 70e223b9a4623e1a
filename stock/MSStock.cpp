/*
 * Holds one species' stock: its catch, effort and quota columns, one or more populations of a
 * single kind, and a chain of GLMs whose linked columns view a population's trajectory. Only
 * population 0 is wired to the stock's data; the others share it through ShareAll and Synchronise.
 * Fit varies population 0's own parameters and minimises the sum of the GLM fits, while
 * RankWeights scores every population through the GLMs' mixture fits. glms_ holds pointers into
 * the models that chain_ owns, with linkCodes_ recording in which role each GLM holds its
 * population column. Reading, writing, column ids and source replacement walk the data columns,
 * populations and GLMs in one fixed order.
 */
#include "stock/MSStock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"
#include "numerics/SqMatrix.h"
#include "numerics/ValueStream.h"
#include "statistics/P1GLM.h"
#include "stock/Depletion.h"
#include "stock/Logistic.h"

namespace sarvenna {

namespace {

// Kind 1 is the Leslie experiment (see CreatePopulationOfKind); Fit holds its second parameter
// fixed.
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr const char* TotalCatchName = "Total Catch";
constexpr const char* CatchSuffix = " Catch";
constexpr const char* EffortSuffix = " Effort";
constexpr int ExperimentKind = 1;
constexpr int FitRunLimit = 100;
constexpr int FitEvaluationLimit = 1000;
constexpr int FitCheckEvery = 50;

// An identity row map over 0 to n - 1; a negative n gives an empty map.
std::shared_ptr<const TIntegerArray> AllRows(int n) {
  auto rows = std::make_shared<TIntegerArray>(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) (*rows)[i] = i;
  return rows;
}

}  // namespace

// Kinds 1 to 3 choose their models; any other code, 0 included, gives a Leslie population.
std::unique_ptr<TPopulation> CreatePopulationOfKind(int kind) {
  switch (kind) {
    case 1:
      return std::make_unique<TLeslieExperiment>();
    case 2:
      return std::make_unique<TDelury>();
    case 3:
      return std::make_unique<TLogistic>();
    default:
      return std::make_unique<TLeslie>();
  }
}

// ---- Construction and records ---------------------------------------------------------------

TMSStock::TMSStock(int number) : number_(number), totalCatch_(std::make_unique<TDataVector>()) {
  SetName("Species " + std::to_string(number));
  totalCatch_->SetName(TotalCatchName);
  // Creates population 0 of the current kind and wires it to the empty total catch.
  SetNumberOfPopulations(1);
}

// Reads in the order WriteTo writes: base record, number, total catch, gear count, effort flag,
// owned effort columns, catch columns, kind, the last GLM index, then for each GLM its link code,
// its single-parameter flag and its record.
TMSStock::TMSStock(TReader& reader) : TModel(reader), totalCatch_(std::make_unique<TDataVector>()) {
  // The stored parameters and their names (perhaps with a suffix) outlive the rebuilding
  // of the populations below.
  const TVariateArray values = Values();
  TStringArray names;
  for (int i = 0; i < Count(); ++i) names.push_back(TModel::ParameterName(i));
  // So do the sample columns (the bootstrap replicates that kernel densities view): they
  // are kept aside while the parameter count follows the rebuilt populations.
  DataVectorArray samples = std::move(columns_);
  columns_.clear();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    columns_.push_back(std::make_unique<TDataVector>(SampleCount()));
  }
  number_ = reader.ReadInteger();
  totalCatch_->ReadFrom(reader);
  // A negative count reads as no gears; a count above the stored limit is rejected before any
  // column is built.
  const int gears = std::max(0, static_cast<int>(reader.ReadInteger()));
  if (gears > kMaxStoredCount) throw EValueStream(kInvalidPropertyValue);
  // Population 0 exists before the gear columns are read; ConnectFirstPopulation runs again once
  // they are in.
  SetNumberOfPopulations(1);
  ownsEffort_ = reader.ReadBoolean();
  DataVectorArray effort, catches;
  if (ownsEffort_) {
    for (int g = 0; g < gears; ++g) effort.push_back(TDataVector::CreateFromReader(reader));
  }
  for (int g = 0; g < gears; ++g) catches.push_back(TDataVector::CreateFromReader(reader));
  effortColumns_ = std::move(effort);
  catchColumns_ = std::move(catches);
  // From here on the stock owns effort columns, so WriteTo stores them, until ShareEffortColumns
  // hands columns in again.
  if (!ownsEffort_) {
    // The effort columns were handed in; they come back with the document. Until then
    // the stock keeps zero columns of its own.
    ownsEffort_ = true;
    for (int g = 0; g < gears; ++g) effortColumns_.push_back(std::make_unique<TDataVector>());
  }
  ConnectFirstPopulation();
  // SetKind only rebuilds population 0 when the stored kind differs from the current one.
  SetKind(reader.ReadInteger());

  const int glmHigh = reader.ReadInteger();
  // The stored value is the count minus 1, so -1 reads no GLMs.
  for (int i = 0; i <= glmHigh; ++i) {
    const int code = reader.ReadInteger();
    const bool single = reader.ReadInteger() == 1;
    std::unique_ptr<TGLM> model;
    if (single) {
      model = TP1GLM::CreateFromReader(reader);
    } else {
      model = TGLM::CreateFromReader(reader);
    }
    // The pointer is taken before ownership moves into the chain.
    glms_.push_back(model.get());
    linkCodes_.push_back(code);
    if (chain_) {
      chain_->Append(std::move(model));
    } else {
      chain_ = std::move(model);
    }
    // The population column was stored as a reference: it becomes a view of population 0.
    // It keeps the flags it was saved with: the rebuilt population has not yet computed a
    // trajectory, so its validity says nothing about the stored fit. It keeps its row map
    // too, which holds it to the model's rows (the population has one entry more).
    if (TDataVector* column = LinkedColumn(i)) {
      const int flags = column->Flags();
      const TRowMap rows = column->RowMap();
      column->ClearColumn();
      column->Attach(&Population(0));
      column->SetRowMap(rows);
      // All flags that Attach may have set are cleared before the saved ones are restored.
      column->ClearFlags(~0);
      column->SetFlags(flags);
      column->ResetColumnId();
    }
  }
  // References to the stock's own columns are resolved here; those to handed-in effort
  // columns when the effort is handed in again (ShareEffortColumns); others are the
  // document's.
  ResolveGLMReferences([this](int id) {
    TDataVector* source = nullptr;
    VisitOwnColumns([&](TDataVector& column) {
      if (column.ColumnId() == id) source = &column;
      return source != nullptr;
    });
    return source;
  });
  current_ = 0;
  // Sample columns are restored only when their number matches the rebuilt parameter count;
  // otherwise the empty columns built above stay.
  if (samples.size() == static_cast<std::size_t>(Count())) columns_ = std::move(samples);
  // Names and values are restored up to the shorter of the stored and rebuilt counts.
  for (int i = 0; i < Count() && i < static_cast<int>(names.size()); ++i) {
    SetParameterName(i, names[i]);
    SetValue(i, values[i]);
  }
}

TMSStock::~TMSStock() {
  // The GLMs' views of the populations go first.
  glms_.clear();
  // Resetting the chain here destroys the GLMs, and with them their views, while the populations
  // they view still exist; members are destroyed only after this body.
  chain_.reset();
}

void TMSStock::WriteTo(TWriter& writer) const {
  TModel::WriteTo(writer);
  writer.WriteInteger(number_);
  totalCatch_->WriteTo(writer);
  writer.WriteInteger(NumberOfGears());
  writer.WriteBoolean(ownsEffort_);
  // Effort columns are stored only when owned; handed-in ones come back with the document.
  if (ownsEffort_) {
    for (const auto& column : effortColumns_) column->WriteTo(writer);
  }
  for (const auto& column : catchColumns_) column->WriteTo(writer);
  writer.WriteInteger(kind_);
  writer.WriteInteger(NumberOfGLMs() - 1);
  for (int i = 0; i < NumberOfGLMs(); ++i) {
    writer.WriteInteger(linkCodes_[i]);
    // 1 marks a single-parameter GLM, so the reader recreates the same type.
    writer.WriteInteger(dynamic_cast<const TP1GLM*>(glms_[i]) ? 1 : 0);
    glms_[i]->WriteTo(writer);
  }
}

// ---- Populations --------------------------------------------------------------------------------

void TMSStock::TakeParameterNames(const TPopulation& population) {
  // Only the population's own parameters are named here; the GLMs name theirs.
  SetCount(population.NumberOfOwnParameters());
  for (int i = 0; i < Count(); ++i) SetParameterName(i, population.ParameterName(i));
}

void TMSStock::ConnectFirstPopulation() {
  TPopulation& first = Population(0);
  first.SetTotalCatchData(*totalCatch_);
  if (quotaData_) first.SetQuotaData(*quotaData_);
  first.ShareCatchColumns(catchColumns_);
  if (ownsEffort_) first.ShareEffortColumns(effortColumns_);
  // Now is the number of periods of total catch.
  first.SetNow(totalCatch_->Count());
}

void TMSStock::SetNumberOfPopulations(int n) {
  // At least one population always remains.
  n = std::max(n, 1);
  const int old = NumberOfPopulations();
  if (n < old) {
    // A selected population about to be removed gives way to population 0, and the GLMs are
    // relinked before their view's target is destroyed.
    if (current_ >= n) {
      current_ = 0;
      LinkGLMs(0);
    }
    populations_.resize(static_cast<std::size_t>(n));
  }
  for (int j = old; j < n; ++j) {
    std::unique_ptr<TPopulation> population = CreatePopulationOfKind(kind_);
    population->SetFlags(ConstantColumnFlag);
    // j is 0 only when there were no populations; later ones share population 0's data rather than
    // being wired to the stock.
    if (j == 0) {
      populations_.push_back(std::move(population));
      ConnectFirstPopulation();
      TakeParameterNames(Population(0));
    } else {
      population->SetNow(totalCatch_->Count());
      population->ShareAll(Population(0));
      populations_.push_back(std::move(population));
    }
  }
  // The rank work array has one entry per population.
  rankWork_.assign(static_cast<std::size_t>(n), 0.0);
}

void TMSStock::SetKind(int k) {
  // The same kind with populations already present is a no-op.
  if (k == kind_ && !populations_.empty()) return;
  kind_ = k;
  if (populations_.empty()) {
    // Without populations, a temporary of the new kind supplies the parameter names.
    TakeParameterNames(*CreatePopulationOfKind(k));
    return;
  }
  const int count = NumberOfPopulations();
  // The old population 0 lives until the views of its columns are moved to the new one.
  const std::unique_ptr<TPopulation> old = std::move(populations_[0]);
  const int projection = old->ProjectionLength();
  const double currentRefuge = old->CurrentRefuge(), newRefuge = old->NewRefuge();
  const std::string name = old->Name();
  const std::vector<TDataVector*> handedEffort = HandedEffortColumns(*old);
  std::unique_ptr<TPopulation> replacement = CreatePopulationOfKind(k);
  replacement->SetFlags(ConstantColumnFlag);
  // The GLM columns are detached before the populations they view are cleared; LinkGLMs(0)
  // attaches them to the new population 0 at the end.
  UnlinkGLMs();
  populations_.clear();
  populations_.push_back(std::move(replacement));
  TPopulation& first = Population(0);
  ConnectFirstPopulation();
  if (!ownsEffort_) first.ShareEffortColumns(handedEffort);
  MoveViews(*old, first);
  first.SetProjectionLength(projection);
  first.SetCurrentRefuge(currentRefuge);
  first.SetNewRefuge(newRefuge);
  // A default name is not carried over, so the new kind keeps its own.
  if (name != PopulationKindNames[0] && name != "Population") first.SetName(name);
  TakeParameterNames(first);
  // Recreates populations 1 to count - 1 in the new kind.
  SetNumberOfPopulations(count);
  current_ = 0;
  LinkGLMs(0);
}

void TMSStock::SelectPopulation(int j) {
  Population(j);  // range check
  current_ = j;
  TVariateArray own;
  Population(j).GetOwnParameters(own);
  // The model's values show the selected population's own parameters, as far as both counts reach.
  for (int i = 0; i < Count() && i < static_cast<int>(own.size()); ++i) SetValue(i, own[i]);
  LinkGLMs(j);
}

bool TMSStock::CurrentValid() const {
  return Population(current_).Valid();
}

double TMSStock::StockScale() const {
  return Population(0).StockScale();
}

// ---- Data ---------------------------------------------------------------------------------------

void TMSStock::SetQuotaData(std::unique_ptr<TDataVector> quota) {
  quotaData_ = std::move(quota);
  if (quotaData_) Population(0).SetQuotaData(*quotaData_);
}

TDataVector& TMSStock::CatchColumn(int g) const {
  // at throws for a gear index out of range.
  return *catchColumns_.at(static_cast<std::size_t>(g));
}

TDataVector& TMSStock::EffortColumn(int g) const {
  if (ownsEffort_) return *effortColumns_.at(static_cast<std::size_t>(g));
  // Without owned effort, the population's view leads to the handed-in column; a view with no
  // source is returned itself.
  TDataVector& view = Population(0).Effort(g);
  TDataVector* handed = view.Source();
  return handed ? *handed : view;
}

std::vector<TDataVector*> TMSStock::HandedEffortColumns(const TPopulation& population) {
  std::vector<TDataVector*> columns;
  for (int g = 0; g < population.NumberOfGears(); ++g) {
    // An entry is null for a view with no source.
    columns.push_back(population.Effort(g).Source());
  }
  return columns;
}

void TMSStock::MoveViews(TPopulation& from, TPopulation& to) {
  // Every column that views a column of from is sent to the matching column of to; gear columns
  // beyond to's gear count are detached.
  ReplaceSource(&from, &to);
  ReplaceSource(&from.TotalCatch(), &to.TotalCatch());
  if (from.Quota()) ReplaceSource(from.Quota(), to.Quota());
  for (int g = 0; g < from.NumberOfGears(); ++g) {
    const bool kept = g < to.NumberOfGears();
    ReplaceSource(&from.Effort(g), kept ? &to.Effort(g) : nullptr);
    ReplaceSource(&from.GearCatch(g), kept ? &to.GearCatch(g) : nullptr);
  }
}

void TMSStock::NameGearColumns(int g) {
  // Gears are numbered from 0, so the first columns are "Gear 0 Catch" and "Gear 0 Effort".
  const std::string gear = "Gear " + std::to_string(g);
  catchColumns_[g]->SetName(gear + CatchSuffix);
  if (ownsEffort_) effortColumns_[g]->SetName(gear + EffortSuffix);
}

// Views of catch columns from gear kept on are detached, and of effort columns from 0 when all of
// them go (allOwnEffort) or from kept otherwise. Population 0's gear views beyond kept are
// detached too.
void TMSStock::DetachGearColumns(int kept, bool allOwnEffort) {
  for (int g = kept; g < NumberOfGears(); ++g) ReplaceSource(catchColumns_[g].get(), nullptr);
  const int firstEffort = allOwnEffort ? 0 : kept;
  for (int g = firstEffort; g < static_cast<int>(effortColumns_.size()); ++g) {
    ReplaceSource(effortColumns_[g].get(), nullptr);
  }
  TPopulation& first = Population(0);
  for (int g = kept; g < first.NumberOfGears(); ++g) {
    ReplaceSource(&first.Effort(g), nullptr);
    ReplaceSource(&first.GearCatch(g), nullptr);
  }
}

void TMSStock::SetNumberOfGears(int n) {
  n = std::max(n, 0);
  if (n == NumberOfGears()) return;
  const int old = NumberOfGears();
  // New gear columns span population 0 up to its horizon.
  const int length = Population(0).Horizon();
  // Views are detached before the resize destroys the columns they view.
  DetachGearColumns(n, false);
  catchColumns_.resize(static_cast<std::size_t>(n));
  if (ownsEffort_) effortColumns_.resize(static_cast<std::size_t>(n));
  for (int g = old; g < n; ++g) {
    catchColumns_[g] = std::make_unique<TDataVector>(length);
    if (ownsEffort_) effortColumns_[g] = std::make_unique<TDataVector>(length);
    NameGearColumns(g);
  }
  ConnectFirstPopulation();
  for (int j = 1; j < NumberOfPopulations(); ++j) Population(j).Synchronise();
}

void TMSStock::ShareEffortColumns(const DataVectorArray& columns) {
  const int n = static_cast<int>(columns.size());
  // All owned effort goes, since effortColumns_ is cleared below; the catch columns follow the
  // handed count.
  DetachGearColumns(n, true);
  ownsEffort_ = false;
  Population(0).ShareEffortColumns(columns);
  effortColumns_.clear();
  if (n != NumberOfGears()) {
    const int old = NumberOfGears();
    catchColumns_.resize(static_cast<std::size_t>(n));
    for (int g = old; g < n; ++g) {
      catchColumns_[g] = std::make_unique<TDataVector>(Population(0).Horizon());
      NameGearColumns(g);
    }
    Population(0).ShareCatchColumns(catchColumns_);
  }
  for (int j = 1; j < NumberOfPopulations(); ++j) Population(j).Synchronise();
  // GLM references to handed-in effort columns, left unresolved when the stock was read, are
  // resolved against these columns.
  ResolveGLMReferences([&columns](int id) -> TDataVector* {
    for (const auto& column : columns) {
      if (column && column->ColumnId() == id) return column.get();
    }
    return nullptr;
  });
}

std::string TMSStock::GearName(int g) const {
  if (g < 0 || g >= NumberOfGears()) return {};
  const std::string& name = CatchColumn(g).Name();
  const std::size_t suffix = std::string(CatchSuffix).size();
  // As many characters as the suffix holds are removed from the end: "Trawl Catch" gives "Trawl";
  // a shorter name gives an empty string.
  return name.size() >= suffix ? name.substr(0, name.size() - suffix) : std::string();
}

void TMSStock::SetGearName(int g, const std::string& name) {
  if (g < 0 || g >= NumberOfGears()) return;
  CatchColumn(g).SetName(name + CatchSuffix);
  if (ownsEffort_) effortColumns_[g]->SetName(name + EffortSuffix);
}

void TMSStock::SumGearCatches() {
  int n = 0;
  // The total runs to the longest gear column. Example: gears of 10 and 12 periods give 12 totals,
  // the last two from the second gear alone.
  for (const auto& column : catchColumns_) n = std::max(n, column->Count());
  totalCatch_->SetLength(n);
  totalCatch_->Fill(0);
  for (const auto& column : catchColumns_) {
    for (int t = 0; t < column->Count(); ++t) (*totalCatch_)[t] += (*column)[t];
  }
  totalCatch_->SetName(TotalCatchName);
}

void TMSStock::ImportColumns(const TSheetRange& range, bool withEffort, bool withCatch) {
  const int columns = range.ColumnCount();
  // An odd number of range columns means one of them is the total catch.
  const bool hasTotal = columns % 2 == 1;
  // Example: with both effort and catch, 7 columns give 3 gears and a total; with catch only, 5
  // columns give 4 gears and a total.
  const int gears = withEffort && withCatch ? columns / 2 : columns - (hasTotal ? 1 : 0);
  if (NumberOfGears() == 0) {
    SetNumberOfGears(gears);
  } else if (gears != NumberOfGears()) {
    // An existing gear count must match the range; a stock without gears takes the range's count.
    throw EMSStock(kMSStockIndexMismatch);
  }
  // Reading starts at range column 1: the effort of every gear, then the total, then the catch of
  // every gear.
  int next = 1;
  if (withEffort) {
    for (int g = 0; g < gears; ++g) EffortColumn(g).ReadFromRange(TRangeColumn(range, next++));
  }
  if (hasTotal) totalCatch_->ReadFromRange(TRangeColumn(range, next++));
  if (withCatch) {
    for (int g = 0; g < gears; ++g) CatchColumn(g).ReadFromRange(TRangeColumn(range, next++));
  }
  if (!hasTotal) SumGearCatches();
  RefreshColumns();
}

// The order (owned effort, total, gear catches) is the one WriteStrings, ReadStrings,
// ListColumnNames and AppendFormats share.
std::vector<TDataVector*> TMSStock::DataColumns() const {
  std::vector<TDataVector*> columns;
  if (ownsEffort_) {
    for (const auto& column : effortColumns_) columns.push_back(column.get());
  }
  columns.push_back(totalCatch_.get());
  for (const auto& column : catchColumns_) columns.push_back(column.get());
  return columns;
}

// ---- GLMs ---------------------------------------------------------------------------------------

TGLM& TMSStock::GLM(int i) const {
  if (i < 0 || i >= NumberOfGLMs()) throw EMSStock(kMSStockGLMNotFound);
  return *glms_[i];
}

TDataVector* TMSStock::LinkedColumn(int i) const {
  const TGLM& glm = GLM(i);
  const int code = linkCodes_[i];
  // MixtureResponse marks the response column and a negative code the trials column; any other
  // code indexes the X columns, and one beyond them gives null.
  if (code == MixtureResponse) return glm.YColumn();
  if (code < 0) return glm.TrialsColumn();
  return code < static_cast<int>(glm.XColumns().size()) ? glm.XColumns()[code].get() : nullptr;
}

void TMSStock::ResolveGLMReferences(const std::function<TDataVector*(int)>& lookup) {
  // A reference that lookup cannot resolve is set aside (id 0) so that the search goes on
  // past it, and keeps its reference afterwards.
  std::vector<std::pair<TDataVector*, int>> kept;
  for (TGLM* glm : glms_) {
    while (TDataVector* column = glm->FindUnresolved()) {
      const int id = column->ColumnId();
      column->ResetColumnId();
      // Unresolved references hold negative ids, so the lookup receives the positive one.
      if (TDataVector* source = lookup(-id)) {
        column->Attach(source);
      } else {
        kept.emplace_back(column, id);
      }
    }
  }
  for (const auto& [column, id] : kept) column->SetColumnId(id);
}

void TMSStock::UnlinkGLMs() {
  for (int i = 0; i < NumberOfGLMs(); ++i) {
    if (TDataVector* column = LinkedColumn(i)) column->Attach(nullptr);
  }
}

void TMSStock::LinkGLMs(int j) {
  for (int i = 0; i < NumberOfGLMs(); ++i) {
    // Every linked column views population j, the one the GLMs then fit.
    if (TDataVector* column = LinkedColumn(i)) column->Attach(&Population(j));
  }
}

void TMSStock::AddGLM(std::unique_ptr<TGLM> model, int role) {
  // Each role maps to a link code: response to MixtureResponse, trials to -1, covariate to the X
  // column index AddXColumn returns.
  if (role != StockRoleResponse && role != StockRoleTrials && role != StockRoleCovariate) {
    throw EMSStock(kMSStockVariableType);
  }
  TGLM& glm = *model;
  // The GLM's column views population 0 and carries its name.
  auto column = TDataVector::CreateView(Population(0));
  column->SetName(Population(0).Name());
  int code;
  if (role == StockRoleResponse) {
    glm.SetYColumn(std::move(column));
    code = MixtureResponse;
  } else if (role == StockRoleTrials) {
    glm.SetTrialsColumn(std::move(column));
    code = -1;
  } else {
    code = glm.AddXColumn(std::move(column));
  }
  // The population holds one more entry than the periods of data (the stock at the end
  // of the history): a row map over the data rows keeps the column to the model's rows.
  if (!glm.RowMap()) glm.SetRowMap(AllRows(glm.RowCount()));
  glms_.push_back(&glm);
  linkCodes_.push_back(code);
  if (chain_) {
    chain_->Append(std::move(model));
  } else {
    chain_ = std::move(model);
  }
}

TGLM& TMSStock::AddIndex(std::unique_ptr<TDataVector> column) {
  auto model = std::make_unique<TP1GLM>();
  // A survey index enters as a trials-role GLM.
  model->SetupSurveyIndex(std::move(column));
  TGLM& glm = *model;
  AddGLM(std::move(model), StockRoleTrials);
  return glm;
}

TGLM& TMSStock::AddGearGLM(int g) {
  auto model = std::make_unique<TP1GLM>();
  // Builds a catch-and-effort GLM from gear g's columns.
  model->SetupCatchEffort(&CatchColumn(g), &EffortColumn(g));
  TGLM& glm = *model;
  AddGLM(std::move(model), StockRoleTrials);
  return glm;
}

void TMSStock::AddGearGLMs(std::vector<TDataVector*>& columns) {
  // Entries stay null for gears whose GLM could not be built.
  columns.assign(static_cast<std::size_t>(NumberOfGears()), nullptr);
  for (int g = 0; g < NumberOfGears(); ++g) {
    try {
      columns[g] = AddGearGLM(g).YColumn();
    } catch (const ESarvenna&) {
      // A gear whose data cannot make a catch-and-effort model is left out.
    }
  }
}

void TMSStock::Rechain(std::vector<std::unique_ptr<TModel>> models) {
  // The first model becomes the head and the rest are appended in order.
  chain_.reset();
  for (auto& model : models) {
    if (chain_) {
      chain_->Append(std::move(model));
    } else {
      chain_ = std::move(model);
    }
  }
}

void TMSStock::RemoveGLM(const TGLM& model) {
  const auto found = std::find(glms_.begin(), glms_.end(), &model);
  // A model that is not among the stock's GLMs throws.
  if (found == glms_.end()) throw EMSStock(kMSStockGLMNotFound);
  const std::size_t index = static_cast<std::size_t>(found - glms_.begin());
  // Take the chain apart from its end, drop the model, and chain the rest again.
  std::vector<std::unique_ptr<TModel>> models(glms_.size());
  // Detaches models from the chain's end back to index 1, taking ownership of each; what remains
  // of the chain is the first model. Example: removing the middle one of three rechains the first
  // and the third.
  for (std::size_t i = glms_.size() - 1; i >= 1; --i)
    models[i] = TModel::Remove(*chain_, *glms_[i]);
  models[0] = std::move(chain_);
  models.erase(models.begin() + static_cast<std::ptrdiff_t>(index));
  glms_.erase(found);
  linkCodes_.erase(linkCodes_.begin() + static_cast<std::ptrdiff_t>(index));
  Rechain(std::move(models));
}

int TMSStock::LinkCode(int i) const {
  // GLM(i) checks the range before the code is read.
  GLM(i);
  return linkCodes_[i];
}

int TMSStock::GLMRole(int i) const {
  const int code = LinkCode(i);
  if (code == MixtureResponse) return StockRoleResponse;
  return code < 0 ? StockRoleTrials : StockRoleCovariate;
}

void TMSStock::SetGLMRole(int i, int role) {
  // A role the GLM already has is a no-op.
  if (role == GLMRole(i)) return;
  if (role != StockRoleResponse && role != StockRoleTrials && role != StockRoleCovariate) {
    throw EMSStock(kMSStockVariableType);
  }
  TGLM& glm = GLM(i);
  // The linked column moves out of the GLM and back in under the new role, and the link code
  // follows it.
  std::unique_ptr<TDataVector> column = glm.RemoveColumn(LinkedColumn(i));
  if (role == StockRoleResponse) {
    glm.SetYColumn(std::move(column));
    linkCodes_[i] = MixtureResponse;
  } else if (role == StockRoleTrials) {
    glm.SetTrialsColumn(std::move(column));
    linkCodes_[i] = -1;
  } else {
    linkCodes_[i] = glm.AddXColumn(std::move(column));
  }
}

int TMSStock::LinkTransform(int i) const {
  const TDataVector* column = LinkedColumn(i);
  // No linked column means no transform.
  return column ? column->GetTransform() : trNone;
}

void TMSStock::SetLinkTransform(int i, int code) {
  if (TDataVector* column = LinkedColumn(i)) column->ChangeTransform(code);
}

// ---- Likelihoods --------------------------------------------------------------------------------

double TMSStock::LogLikelihood() const {
  // An invalid current population rules the stock out; otherwise the GLM objective values are
  // summed and negated.
  if (!CurrentValid()) return -Infinity;
  double sum = 0;
  for (const TGLM* glm : glms_) sum += glm->FunctionValue;
  return -sum;
}

bool TMSStock::AllConverged() const {
  // True when there are no GLMs.
  return std::all_of(glms_.begin(), glms_.end(),
                     [](const TGLM* glm) { return glm->FirstPassConverged; });
}

void TMSStock::SetNameSuffix(const std::string& text) {
  for (int i = 0; i < Count(); ++i) SetParameterName(i, Population(0).ParameterName(i) + text);
  // Each GLM's names get the text, a comma and its index: "A" gives "A,0", "A,1".
  for (int i = 0; i < NumberOfGLMs(); ++i) glms_[i]->NameParameters(text + "," + std::to_string(i));
}

void TMSStock::RankWeights(TVariateArray& logWeights, TVariateArray& row) {
  const int n = NumberOfPopulations();
  if (static_cast<int>(logWeights.size()) != n) throw EMSStock(kMSStockRanksMismatch);
  row.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<TDataVector*> alternatives;
  for (int k = 0; k < n; ++k) {
    TPopulation& population = Population(k);
    alternatives.push_back(&population);
    if (population.Valid()) {
      // A valid population starts from 0, or from -inf when its log weight is infinite; an invalid
      // one is ruled out in both arrays.
      row[k] = std::isinf(logWeights[k]) ? -Infinity : 0.0;
    } else {
      logWeights[k] = row[k] = -Infinity;
    }
  }
  rankWork_.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < NumberOfGLMs(); ++i) {
    // Each GLM adds its mixture-fit contribution for every alternative through the rank work
    // array.
    glms_[i]->MixtureFit(alternatives, linkCodes_[i], logWeights, rankWork_);
    for (int k = 0; k < n; ++k) row[k] += rankWork_[k];
  }
}

// ---- Fitting ------------------------------------------------------------------------------------

double TMSStock::Objective(const TVariateArray& params) {
  // Only population 0 is fitted; the linked columns are attached to it on each call, whichever
  // population was selected before.
  TPopulation& population = Population(0);
  population.ComputeHistory(params);
  if (!population.Valid()) return Infinity;
  double sum = 0;
  try {
    for (int i = 0; i < NumberOfGLMs(); ++i) {
      if (TDataVector* column = LinkedColumn(i)) column->Attach(&population);
      sum += glms_[i]->Fit();
    }
  } catch (const EModel&) {
    return Infinity;
  } catch (const EVector&) {
    return Infinity;
  } catch (const EMatrix&) {
    return Infinity;
  } catch (const EMathFunction&) {
    return Infinity;
  }
  // A NaN sum scores +inf as well.
  return std::isnan(sum) ? Infinity : sum;
}

void TMSStock::RefreshColumns() {
  TPopulation& first = Population(0);
  SetCount(first.NumberOfOwnParameters());
  TModel::RefreshColumns();
  int n = totalCatch_->Count();
  // Without a total catch, the gear columns are padded to the longest and the total is summed from
  // them.
  if (n == 0 && NumberOfGears() > 0) {
    for (const auto& column : catchColumns_) n = std::max(n, column->Count());
    for (auto& column : catchColumns_) column->SetLength(n);
    if (ownsEffort_) {
      for (auto& column : effortColumns_) column->SetLength(n);
    }
    SumGearCatches();
  }
  first.RelinkColumns();
  first.SetNow(totalCatch_->Count());
  for (int j = 1; j < NumberOfPopulations(); ++j) {
    Population(j).Synchronise();
    Population(j).SetNow(totalCatch_->Count());
  }
  // Each GLM takes the stock's tolerance and has its rows trimmed to the history before
  // refreshing.
  for (TGLM* glm : glms_) {
    glm->Tolerance = Tolerance;
    FitRowsToHistory(*glm, first.Now());
    glm->RefreshColumns();
  }
}

void TMSStock::FitRowsToHistory(TGLM& glm, int periods) {
  const TRowMap& map = glm.RowMap();
  if (!map) return;
  bool allRows = true;
  for (std::size_t i = 0; i < map->size() && allRows; ++i)
    allRows = (*map)[i] == static_cast<int>(i);
  // An identity map follows the history length: 10 rows with 12 periods become 0 to 11.
  if (allRows) {
    if (static_cast<int>(map->size()) != periods) glm.SetRowMap(AllRows(periods));
    return;
  }
  // A selective map is only trimmed when its last row reaches the history length: {0, 2, 5, 11}
  // with 10 periods becomes {0, 2, 5}.
  if (map->empty() || map->back() < periods) return;
  auto kept = std::make_shared<TIntegerArray>();
  for (int row : *map) {
    if (row < periods) kept->push_back(row);
  }
  glm.SetRowMap(kept);
}

std::string TMSStock::FitStatusText(const TMathFunction& function, const TVariateArray& best,
                                    const TVariateArray& step, bool found, bool converged) const {
  if (!found) return "fit failed: no starting point gives a surviving stock";
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  for (int i = 0; i < function.Count(); ++i) {
    // A parameter with a zero step is held fixed, so it is not reported.
    if (step[i] == 0) continue;
    const double x = best[i];
    const auto on = [x](double bound) {
      // Counts as on a bound within 1e-9 of the larger of 1 and the bound's size: 1e-6 for a bound
      // of 1000.
      return std::isfinite(bound) && std::abs(x - bound) <= 1e-9 * std::max(1.0, std::abs(bound));
    };
    const std::string name = Population(0).ParameterName(i);
    if (on(function.LowerBound(i))) {
      add("fit stopped on the lower bound of " + name + " (" + FloatToStr(function.LowerBound(i)) +
          ")");
    } else if (on(function.UpperBound(i))) {
      add("fit stopped on the upper bound of " + name + " (" + FloatToStr(function.UpperBound(i)) +
          ")");
    }
  }
  if (!converged) add("fit did not converge");
  return text;
}

// Works in this order: refresh the columns, set the bounds, choose a start, run repeated simplex
// searches, then recompute at the best point and store it.
double TMSStock::Fit() {
  RefreshColumns();
  TPopulation& first = Population(0);
  const int count = first.NumberOfOwnParameters();

  TMathFunction function(count);
  function.Objective = [this](const TVariateArray& p) { return Objective(p); };
  function.ProcessEvents = ProcessEvents;
  TVariateArray bounds;
  first.GetLowerBounds(bounds);
  bounds.resize(static_cast<std::size_t>(count));
  function.SetLowerBounds(std::make_shared<TVariateArray>(bounds));
  bounds.clear();
  first.GetUpperBounds(bounds);
  if (!bounds.empty()) {
    bounds.resize(static_cast<std::size_t>(count));
    function.SetUpperBounds(std::make_shared<TVariateArray>(bounds));
  }

  TVariateArray start(Values());
  start.resize(static_cast<std::size_t>(count));
  bool needsStart = NeedsStart;
  if (!needsStart) {
    // Stored values are worked back from the current state; an invalid result falls through to
    // StartValues.
    first.BackCalculate(start);
    needsStart = !first.Valid();
  }
  if (needsStart) {
    TVariateArray all;
    first.StartValues(all);
    // StartValues fills the whole vector; only the own parameters are kept.
    start.assign(all.begin(), all.begin() + count);
    NeedsStart = false;
  }

  // Start values (a regression's, or a stored state worked back) may lie beyond the bounds.
  function.ClampIntoBounds(start);
  // Simplex steps of a fraction of each parameter's value (of its range, or of 1, for a
  // value of 0): a tenth around the start, a hundredth around the best point for the later
  // runs, which polish the best point in valleys too narrow for wider steps.
  const auto stepsAround = [&](const TVariateArray& x, double fraction) {
    TVariateArray step(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double range = function.UpperBound(static_cast<int>(i)) -
                           function.LowerBound(static_cast<int>(i));
      step[i] = fraction * (x[i] != 0 ? x[i] : (std::isfinite(range) ? range : 1.0));
    }
    // Keeps the experiment kind's second parameter fixed.
    if (kind_ == ExperimentKind && step.size() > 1) step[1] = 0;
    return step;
  };
  TVariateArray step = stepsAround(start, 0.1);

  TVariateArray best = start;
  double bestValue = Objective(best);
  function.Tolerance = Tolerance * 10;
  function.FunctionValue = bestValue;
  bool converged = false;
  try {
    // Each later run starts a fresh simplex from the best point so far, its steps alternately
    // above and below it (a long narrow valley can stall a simplex of one orientation);
    // runs go on while they improve on the best by more than the tolerance, and end after
    // one run of each orientation has failed to.
    int stalled = 0;
    for (int run = 0; run < FitRunLimit && !converged; ++run) {
      const double previous = function.FunctionValue;
      function.Minimise(best, step, FitEvaluationLimit, FitCheckEvery, FitCheckEvery, nullptr);
      // stalled counts consecutive runs without an improvement beyond the tolerance; two in a row,
      // one of each orientation since they alternate, end the search.
      stalled = function.FunctionValue < previous - function.Tolerance ? 0 : stalled + 1;
      converged = stalled == 2;
      step = stepsAround(best, 0.01);
      // Run 0 uses the positive steps around the start; runs 1, 3 and later odd runs step below
      // the best point.
      if (run % 2 == 0) {
        for (double& s : step) s = -s;
      }
    }
    bestValue = function.FunctionValue;
  } catch (const EMathFunction&) {
    // No starting vertex gave a usable trajectory: keep the starting point.
    best = start;
    bestValue = Infinity;
  }
  SetFitStatus(FitStatusText(function, best, step, std::isfinite(bestValue), converged));

  // Leave the trajectory and the GLMs at the best point.
  if (std::isfinite(bestValue)) bestValue = Objective(best);
  for (int i = 0; i < count; ++i) SetValue(i, best[i]);
  if (std::isfinite(bestValue)) {
    TVariateArray state(best);
    first.CurrentState(state);
    // Value 0 then shows the current state worked from the best parameters.
    SetValue(0, state[0]);
  }
  // Stored negated, on the same sign as LogLikelihood.
  FunctionValue = -bestValue;
  return bestValue;
}

// ---- Model protocol
// ------------------------------------------------------------------------------

void TMSStock::SetSampleCount(int n) {
  // Each protocol step runs on the model's own record first and then on every GLM.
  TModel::SetSampleCount(n);
  for (TGLM* glm : glms_) glm->SetSampleCount(n);
}

void TMSStock::ImportValues(const TVariateArray& values) {
  TModel::ImportValues(values);
  for (TGLM* glm : glms_) glm->ImportValues(values);
}

void TMSStock::ExportValues(TVariateArray& values) const {
  TModel::ExportValues(values);
  for (const TGLM* glm : glms_) glm->ExportValues(values);
}

void TMSStock::StoreSample(int row) {
  TModel::StoreSample(row);
  for (TGLM* glm : glms_) glm->StoreSample(row);
}

void TMSStock::EndSimulation() {
  TModel::EndSimulation();
  for (TGLM* glm : glms_) glm->EndSimulation();
}

void TMSStock::BeginSimulation() {
  TModel::BeginSimulation();
  for (TGLM* glm : glms_) glm->BeginSimulation();
}

void TMSStock::Perturb() {
  TModel::Perturb();
  for (TGLM* glm : glms_) glm->Perturb();
  // The next Fit takes StartValues rather than working back the stored values.
  NeedsStart = true;
}

// Visits the data columns, the quota, then each population followed by its columns; the first
// visit that returns true stops the walk.
void TMSStock::VisitOwnColumns(const std::function<bool(TDataVector&)>& visit) const {
  for (TDataVector* column : DataColumns()) {
    if (visit(*column)) return;
  }
  if (quotaData_ && visit(*quotaData_)) return;
  for (const auto& population : populations_) {
    if (visit(*population)) return;
    bool stop = false;
    population->VisitColumns([&](TDataVector& column) {
      // The population's walk cannot stop early, so later columns are skipped by hand.
      if (!stop) stop = visit(column);
    });
    if (stop) return;
  }
}

void TMSStock::ListColumnNames(TStringArray& names) const {
  for (const TDataVector* column : DataColumns()) names.push_back(column->Name());
  for (const TGLM* glm : glms_) glm->ListColumnNames(names);
}

int TMSStock::AppendFormats(FormatArray& formats, int start) const {
  // Data columns are formatted as floats; the GLMs continue from the next index, and the first
  // index after all of them is returned.
  const int end = start + static_cast<int>(DataColumns().size());
  if (static_cast<int>(formats.size()) < end) formats.resize(static_cast<std::size_t>(end));
  std::fill(formats.begin() + start, formats.begin() + end, ftFloat);
  int next = end;
  for (const TGLM* glm : glms_) next = glm->AppendFormats(formats, next);
  return next;
}

void TMSStock::ReplaceSource(const TDataVector* oldSource, TDataVector* replacement) {
  TModel::ReplaceSource(oldSource, replacement);
  // Any own column that views the old source switches to the replacement.
  VisitOwnColumns([&](TDataVector& column) {
    if (column.Source() == oldSource) column.Attach(replacement);
    return false;
  });
  for (TGLM* glm : glms_) glm->ReplaceSource(oldSource, replacement);
}

void TMSStock::DetachDependents(TModel& other) {
  TModel::DetachDependents(other);
  VisitOwnColumns([&](TDataVector& column) {
    // Every column of other that views one of the stock's columns is detached.
    other.ReplaceSource(&column, nullptr);
    return false;
  });
  for (TGLM* glm : glms_) glm->DetachDependents(other);
}

void TMSStock::AssignColumnIds(int& counter) {
  // Ids are numbered in the same order: base record, data columns, quota, populations, GLMs.
  TModel::AssignColumnIds(counter);
  for (TDataVector* column : DataColumns()) column->AssignColumnId(counter);
  if (quotaData_) quotaData_->AssignColumnId(counter);
  for (auto& population : populations_) population->NumberColumns(counter);
  for (TGLM* glm : glms_) glm->AssignColumnIds(counter);
}

TDataVector* TMSStock::FindColumnById(int id) {
  // Searches the base record, then the stock's own columns, then the GLMs.
  if (TDataVector* found = TModel::FindColumnById(id)) return found;
  TDataVector* found = nullptr;
  VisitOwnColumns([&](TDataVector& column) {
    if (column.ColumnId() == id) found = &column;
    return found != nullptr;
  });
  for (std::size_t i = 0; !found && i < glms_.size(); ++i) found = glms_[i]->FindColumnById(id);
  return found;
}

TDataVector* TMSStock::FindUnresolved() {
  if (TDataVector* found = TModel::FindUnresolved()) return found;
  TDataVector* found = nullptr;
  VisitOwnColumns([&](TDataVector& column) {
    // Unresolved references carry negative ids.
    if (column.ColumnId() < 0) found = &column;
    return found != nullptr;
  });
  for (std::size_t i = 0; !found && i < glms_.size(); ++i) found = glms_[i]->FindUnresolved();
  return found;
}

// ---- Data grid
// ------------------------------------------------------------------------------------

void TMSStock::WriteStrings(std::vector<TStringArray>& lists, int leading, int firstValue) const {
  // At least three rows must lie between the leading rows and the first value; each list starts
  // with leading empty strings.
  if (firstValue - leading < 3) throw EModel(kStringListFormatError);
  const std::vector<TDataVector*> columns = DataColumns();
  lists.assign(columns.size(), {});
  for (std::size_t c = 0; c < columns.size(); ++c) {
    lists[c].assign(static_cast<std::size_t>(leading), std::string());
    columns[c]->WriteColumn(lists[c], 0, firstValue - leading - 3, 0);
  }
}

void TMSStock::ReadStrings(const std::vector<TStringArray>& lists) {
  const std::vector<TDataVector*> columns = DataColumns();
  // There must be one list per data column.
  if (lists.size() != columns.size() || lists.empty()) throw EPopulation(kDifferentLengths);
  const TGridListLayout layout = FindGridListLayout(lists[0]);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Each column keeps its own length: the total catch may end a period before the gear
    // columns, and reading it to their length would append a missing catch.
    const TStringArray& list = lists[c];
    // Trailing blank rows below the header are trimmed, so each column's length comes from its own
    // list.
    int last = std::min(layout.last, static_cast<int>(list.size()) - 1);
    while (last > layout.headerEnd && list[last].find_first_not_of(" \t") == std::string::npos) {
      --last;
    }
    columns[c]->ReadColumn(list, -1, last, layout.headerEnd, layout.transformRow,
                           layout.kindRow);
  }
  // Now follows the total catch read just now on every population.
  for (auto& population : populations_) population->SetNow(totalCatch_->Count());
  RefreshColumns();
}

}  // namespace sarvenna
