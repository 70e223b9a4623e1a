/*
 * Fits a species-abundance model to a community of stocks, with one stock per species. Every stock
 * has one population per rank. The model's own parameters fix each rank's expected abundance under
 * the chosen abundance type, and each total catch becomes a sorted catch limit that the expected
 * abundances must reach. A community evaluation gives every stock's population k rank k's
 * abundance, fills an assignment table of species-by-rank log-likelihoods, and refines it over
 * repeated marginal passes. The one-parameter types are fitted by bracketing and a line search
 * over the total; the geometric type is fitted by repeated simplex runs. The gear effort columns
 * are shared with every stock, and most protocol operations run the base version first and then
 * each stock's.
 */
#include "stock/Community.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"

namespace sarvenna {

// Both tables are indexed by abundance type. The first supplies the names shown and looked up in
// AbundanceTypeFromName; the second supplies the model's Name.
const std::array<const char*, kAbundanceTypeCount> AbundanceTypeNames = {
    "Independent Species", "Geometric", "Log Series", "Log-Normal", "Broken-Stick"};
const std::array<const char*, kAbundanceTypeCount> AbundanceModelNames = {
    "Independent Species", "Geometric", "Log Series", "Log Normal", "Broken Stick"};

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr const char* EffortSuffix = " Effort";
constexpr double CommunityTolerance = 1e-6;

// Parameter names of the abundance types (two at most).
const std::array<std::array<const char*, 2>, kAbundanceTypeCount> ParameterNames = {{
    {nullptr, nullptr},
    {"Largest population size", "Proportion rank decrease"},
    {"Total population", nullptr},
    {"Log mean", "Log scale"},
    {"Total population", nullptr},
}};
constexpr std::array<int, kAbundanceTypeCount> ParameterCounts = {0, 2, 1, 2, 1};

// Log-series Newton iteration: stop when the step is below this, give up after the limit.
constexpr double LogSeriesStepTolerance = 1e-4;
constexpr int LogSeriesNewtonLimit = 100;
// Bound on the terms of the log-series slicing (only reached by a total far beyond any
// catch, where the loop would otherwise run on for ever).
constexpr int LogSeriesTermLimit = 100000000;

// The expansion factor of the searches for a finite objective and of the bracket.
constexpr double Expansion = 1.278804;
constexpr int SearchLimit = 20;
constexpr int LaterPassLimit = 101;
constexpr int MinimiseRunLimit = 51;
constexpr int MinimiseEvaluations = 1000;
constexpr int MinimiseCheckEvery = 50;

// Sum of a catch column, missing entries skipped.
double TotalOf(const TDataVector& column) {
  // Missing entries count as nothing, so a column of (3, NaN, 4) sums to 7.
  double sum = 0;
  for (int t = 0; t < column.Count(); ++t) {
    if (!std::isnan(column[t])) sum += column[t];
  }
  return sum;
}

// Coefficients c0, c1 of the (weighted) least-squares line of y on x.
void FitLine(const TVariateArray& y, const TVariateArray& x, const TVariateArray* weights,
             double& c0, double& c1) {
  // The design has a column of ones and the x values. coef[0] is the intercept and coef[1] the
  // slope.
  const int n = static_cast<int>(y.size());
  TVector response(n);
  VectorArray columns;
  columns.push_back(std::make_unique<TVector>(n));
  columns.push_back(std::make_unique<TVector>(n));
  TVector w(n);
  for (int i = 0; i < n; ++i) {
    response[i] = y[i];
    (*columns[0])[i] = 1;
    (*columns[1])[i] = x[i];
    w[i] = weights ? (*weights)[i] : 1;
  }
  TVariateArray coef;
  // Weights are handed on only when the caller gave some. coef.at raises if the solve returned
  // fewer than two coefficients.
  response.WeightedLeastSquares(columns, weights ? &w : nullptr, coef);
  c0 = coef.at(0);
  c1 = coef.at(1);
}

// Rank of every entry in the order of values from largest to smallest (ties keep their
// order): 0 for the largest.
TVariateArray DescendingRanks(const TVariateArray& values) {
  std::vector<int> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  // Worked example: values (2, 5, 5, 1) sort to the order 1, 2, 0, 3, giving ranks (2, 0, 1, 3).
  // The tied fives keep their order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return values[a] > values[b]; });
  TVariateArray ranks(values.size());
  for (std::size_t r = 0; r < order.size(); ++r) ranks[order[r]] = static_cast<double>(r);
  return ranks;
}

}  // namespace

// ---- Construction and records ---------------------------------------------------------------

TSpAbModel::TSpAbModel() {
  Tolerance = CommunityTolerance;
  SelectAbundanceType(atLogSeries);
}

TSpAbModel::TSpAbModel(TReader& reader) : TModel(reader) {
  // The record is read in WriteTo's order: the model record, the gear count and gear columns, the
  // abundance type, the tags, the total number of species, then the stocks.
  const int gears = std::max(0, static_cast<int>(reader.ReadInteger()));
  for (int g = 0; g < gears; ++g) gearEffort_.push_back(TDataVector::CreateFromReader(reader));
  // The step count comes from the first gear column, and is -1 when there are no gears.
  stepHigh_ = gears > 0 ? gearEffort_[0]->Count() - 1 : -1;
  SelectAbundanceType(reader.ReadInteger());
  ReadIntegerArray(reader, SpeciesTags);
  totalSpecies_ = reader.ReadInteger();
  const int count = std::max(0, static_cast<int>(reader.ReadInteger()));
  // Adopting a stock can raise the step count or move its populations' Now, so each stock is
  // adopted in turn.
  for (int i = 0; i < count; ++i) AdoptSpecies(std::make_unique<TMSStock>(reader));
  // The per-species arrays are sized after reading, to the number of stocks actually read.
  expected_.resize(static_cast<std::size_t>(count), 0.0);
  catchLimits_.resize(static_cast<std::size_t>(count), 0.0);
  rowWork_.resize(static_cast<std::size_t>(count), 0.0);
  SpeciesTags.resize(static_cast<std::size_t>(count), 0);
  MatchPopulationsToSpecies();
  // The total number of species, observed plus unobserved, is never below the observed count.
  totalSpecies_ = std::max(totalSpecies_, count);
}

TSpAbModel::~TSpAbModel() = default;

std::unique_ptr<TSpAbModel> TSpAbModel::CreateFromReader(TReader& reader) {
  return std::make_unique<TSpAbModel>(reader);
}

void TSpAbModel::WriteTo(TWriter& writer) const {
  TModel::WriteTo(writer);
  writer.WriteInteger(NumberOfGears());
  for (const auto& column : gearEffort_) column->WriteTo(writer);
  writer.WriteInteger(abundanceType_);
  WriteIntegerArray(writer, SpeciesTags);
  writer.WriteInteger(totalSpecies_);
  writer.WriteInteger(NumberOfSpecies());
  for (const auto& stock : species_) stock->WriteTo(writer);
}

// ---- Model protocol -----------------------------------------------------------------------------

void TSpAbModel::SetSampleCount(int n) {
  // Here and in the overrides below, the base model's part runs first and then every species
  // stock's, in stock order.
  TModel::SetSampleCount(n);
  for (auto& stock : species_) stock->SetSampleCount(n);
}

void TSpAbModel::ImportValues(const TVariateArray& values) {
  TModel::ImportValues(values);
  for (auto& stock : species_) stock->ImportValues(values);
}

void TSpAbModel::ExportValues(TVariateArray& values) const {
  TModel::ExportValues(values);
  for (const auto& stock : species_) stock->ExportValues(values);
}

void TSpAbModel::StoreSample(int row) {
  TModel::StoreSample(row);
  for (auto& stock : species_) stock->StoreSample(row);
}

void TSpAbModel::EndSimulation() {
  TModel::EndSimulation();
  for (auto& stock : species_) stock->EndSimulation();
}

void TSpAbModel::BeginSimulation() {
  TModel::BeginSimulation();
  for (auto& stock : species_) stock->BeginSimulation();
}

void TSpAbModel::Perturb() {
  TModel::Perturb();
  for (auto& stock : species_) stock->Perturb();
}

// Only the gear effort columns are named; the model's sample columns are not.
void TSpAbModel::ListColumnNames(TStringArray& names) const {
  for (const auto& column : gearEffort_) names.push_back(column->Name());
}

// One ftFloat is written per gear in [start, end), and end is returned. With no gears nothing is
// written and start comes back.
int TSpAbModel::AppendFormats(FormatArray& formats, int start) const {
  const int end = start + NumberOfGears();
  if (static_cast<int>(formats.size()) < end) formats.resize(static_cast<std::size_t>(end));
  std::fill(formats.begin() + start, formats.begin() + end, ftFloat);
  return end;
}

bool TSpAbModel::ForEachColumn(const std::function<bool(TDataVector&)>& visit) {
  // The sample columns are visited first, then the gear effort columns. The walk stops at the
  // first visit that returns true.
  if (TModel::ForEachColumn(visit)) return true;
  for (auto& column : gearEffort_) {
    if (visit(*column)) return true;
  }
  return false;
}

void TSpAbModel::ReplaceSource(const TDataVector* oldSource, TDataVector* replacement) {
  TModel::ReplaceSource(oldSource, replacement);
  for (auto& stock : species_) stock->ReplaceSource(oldSource, replacement);
}

void TSpAbModel::DetachDependents(TModel& other) {
  TModel::DetachDependents(other);
  for (auto& stock : species_) stock->DetachDependents(other);
}

void TSpAbModel::AssignColumnIds(int& counter) {
  TModel::AssignColumnIds(counter);
  for (auto& stock : species_) stock->AssignColumnIds(counter);
}

TDataVector* TSpAbModel::FindColumnById(int id) {
  TDataVector* found = TModel::FindColumnById(id);
  for (std::size_t s = 0; !found && s < species_.size(); ++s)
    found = species_[s]->FindColumnById(id);
  return found;
}

TDataVector* TSpAbModel::FindUnresolved() {
  TDataVector* found = TModel::FindUnresolved();
  for (std::size_t s = 0; !found && s < species_.size(); ++s) found = species_[s]->FindUnresolved();
  return found;
}

void TSpAbModel::RefreshColumns() {
  TModel::RefreshColumns();
  // Column ids are renumbered from 1 on every refresh.
  columnCounter_ = 1;
  AssignColumnIds(columnCounter_);
  LayoutParameters();
  // Each gear effort column is detached from any source, so it keeps its own values.
  for (auto& column : gearEffort_) column->Attach(nullptr);
  catchLimits_.assign(species_.size(), 0.0);
  for (std::size_t s = 0; s < species_.size(); ++s) {
    TMSStock& stock = *species_[s];
    stock.Tolerance = Tolerance;
    stock.RefreshColumns();
    // Each limit is the stock's total catch with missing entries skipped. After sorting, limit i
    // is compared with rank i's expected abundance.
    catchLimits_[s] = TotalOf(stock.TotalCatch());
  }
  SortVariates(catchLimits_);
}

void TSpAbModel::LayoutParameters() {
  // This model's parameters start at 0. Each stock, and then the chain starting at its first GLM,
  // follows on from where the previous one ended.
  SetOffset(0);
  int total = Count();
  for (auto& stock : species_) {
    total = TModel::AssignOffsets(stock.get(), total);
    if (stock->NumberOfGLMs() > 0) total = TModel::AssignOffsets(&stock->GLM(0), total);
  }
  parameterTotal_ = total;
  rankParameters_.resize(species_.size());
  // Worked example: 1 model parameter and two stocks, each with 1 parameter and a GLM chain of 2,
  // give a total of 1 + 2·(1 + 2) = 7. Each rank's row holds that full combined vector.
  for (auto& row : rankParameters_) row.resize(static_cast<std::size_t>(total), 0.0);
}

// ---- Species ----------------------------------------------------------------------------------

void TSpAbModel::AdoptSpecies(std::unique_ptr<TMSStock> stock) {
  TMSStock& adopted = *stock;
  species_.push_back(std::move(stock));
  const int count = adopted.TotalCatch().Count();
  // A longer catch column raises the model's step count, which also moves every stock's
  // populations to the new Now. A shorter one only moves this stock's populations to the model's
  // step count.
  if (count > NumberOfSteps()) {
    SetNumberOfSteps(count);
  } else if (count < NumberOfSteps()) {
    for (int j = 0; j < adopted.NumberOfPopulations(); ++j) {
      adopted.Population(j).SetNow(NumberOfSteps());
    }
  }
  // The new stock receives the model's own effort columns.
  adopted.ShareEffortColumns(gearEffort_);
}

void TSpAbModel::MatchPopulationsToSpecies() {
  // Every stock gets one population per species, one for each rank a species could take.
  for (auto& stock : species_) stock->SetNumberOfPopulations(NumberOfSpecies());
}

void TSpAbModel::SetNumberOfSpecies(int n) {
  n = std::max(n, 0);
  const int old = NumberOfSpecies();
  if (n == old) return;
  // Shrinking destroys the trailing stocks. Growing adopts new stocks, each built from its index.
  if (n < old) species_.resize(static_cast<std::size_t>(n));
  const auto size = static_cast<std::size_t>(n);
  expected_.resize(size, 0.0);
  catchLimits_.resize(size, 0.0);
  rowWork_.resize(size, 0.0);
  SpeciesTags.resize(size, 0);
  for (int i = old; i < n; ++i) AdoptSpecies(std::make_unique<TMSStock>(i));
  MatchPopulationsToSpecies();
  totalSpecies_ = std::max(totalSpecies_, n);
}

TMSStock& TSpAbModel::NewSpecies() {
  SetNumberOfSpecies(NumberOfSpecies() + 1);
  return *species_.back();
}

TMSStock* TSpAbModel::SpeciesStock(int i) const {
  return i >= 0 && i < NumberOfSpecies() ? species_[i].get() : nullptr;
}

std::unique_ptr<TMSStock> TSpAbModel::RemoveSpecies(const TMSStock& stock) {
  const auto found = std::find_if(species_.begin(), species_.end(),
                                  [&](const auto& held) { return held.get() == &stock; });
  if (found == species_.end()) throw ECommunity(kSpeciesNotFound);
  const auto index = found - species_.begin();
  // The per-species arrays shrink to the new count. The removed species' tag is erased so the
  // later tags stay aligned with their stocks.
  std::unique_ptr<TMSStock> removed = std::move(*found);
  species_.erase(found);
  const auto size = species_.size();
  expected_.resize(size);
  catchLimits_.resize(size);
  rowWork_.resize(size);
  if (index < static_cast<std::ptrdiff_t>(SpeciesTags.size())) {
    SpeciesTags.erase(SpeciesTags.begin() + index);
  }
  SpeciesTags.resize(size, 0);
  if (assignmentTable_) assignmentTable_->SetSize(static_cast<int>(size));
  // The remaining stocks keep one population per rank, as RankWeights requires.
  MatchPopulationsToSpecies();
  // Views that this model and its stocks hold of the removed stock's columns are detached before
  // the stock is handed back; they keep their values.
  removed->DetachDependents(*this);
  return removed;
}

std::string TSpAbModel::SpeciesName(int i) const {
  const TMSStock* stock = SpeciesStock(i);
  return stock ? stock->Name() : std::string();
}

void TSpAbModel::SetSpeciesName(int i, const std::string& name) {
  TMSStock* stock = SpeciesStock(i);
  if (!stock) return;
  // Only another species may not share the name, so renaming a species to its current name is
  // accepted.
  for (int j = 0; j < NumberOfSpecies(); ++j) {
    if (j != i && species_[j]->Name() == name) throw ECommunity(kDuplicateSpeciesName);
  }
  stock->SetName(name);
}

void TSpAbModel::SetNameSuffixes() {
  for (int i = 0; i < NumberOfSpecies(); ++i) species_[i]->SetNameSuffix(std::to_string(i));
}

void TSpAbModel::SetUnobservedSpecies(int u) {
  // A negative count is ignored. Worked example: 5 observed species and u = 3 give a total of 8.
  if (u < 0) return;
  totalSpecies_ = NumberOfSpecies() + u;
}

int TSpAbModel::SpeciesKind() const {
  return species_.empty() ? 0 : species_[0]->Kind();
}

void TSpAbModel::SetSpeciesKind(int kind) {
  if (species_.empty()) throw ESpAbModel(kMustDefineSpecies);
  if (kind == SpeciesKind()) return;
  for (auto& stock : species_) stock->SetKind(kind);
}

// ---- Periods and gears ------------------------------------------------------------------------

void TSpAbModel::SetStocksNow() {
  for (auto& stock : species_) {
    for (int j = 0; j < stock->NumberOfPopulations(); ++j) {
      stock->Population(j).SetNow(NumberOfSteps());
    }
  }
}

void TSpAbModel::SetNumberOfSteps(int n) {
  stepHigh_ = n - 1;
  // A step count of zero or less leaves the effort columns empty.
  for (auto& column : gearEffort_) column->Resize(std::max(n, 0));
  SetStocksNow();
}

void TSpAbModel::SetNumberOfGears(int n) {
  n = std::max(n, 0);
  const int old = NumberOfGears();
  if (n == old) return;
  // Views of the gears being removed are detached, keeping their values, before those columns are
  // destroyed.
  for (int g = n; g < old; ++g) ReplaceSource(gearEffort_[g].get(), nullptr);
  gearEffort_.resize(static_cast<std::size_t>(n));
  for (int g = old; g < n; ++g) {
    gearEffort_[g] = std::make_unique<TDataVector>(std::max(NumberOfSteps(), 0));
  }
  for (auto& stock : species_) stock->ShareEffortColumns(gearEffort_);
  // New gears are named by index, so gear 2's column becomes "Gear 2 Effort".
  for (int g = old; g < n; ++g) SetGearName(g, "Gear " + std::to_string(g));
}

void TSpAbModel::SetGearName(int i, const std::string& name) {
  if (i < 0 || i >= NumberOfGears()) return;
  // Duplicates are checked on the full column names, which carry the suffix.
  const std::string columnName = name + EffortSuffix;
  for (int g = 0; g < NumberOfGears(); ++g) {
    if (g != i && gearEffort_[g]->Name() == columnName) throw ECommunity(kDuplicateGearName);
  }
  gearEffort_[i]->SetName(columnName);
  for (auto& stock : species_) stock->SetGearName(i, name);
}

std::string TSpAbModel::GearName(int i) const {
  const TDataVector* column = GearEffortColumn(i);
  if (!column) return {};
  const std::string& name = column->Name();
  const std::string suffix = EffortSuffix;
  // The suffix is stripped, so "Trawl Effort" gives "Trawl". A name without the suffix is returned
  // whole.
  if (name.size() >= suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

TDataVector* TSpAbModel::GearEffortColumn(int i) const {
  return i >= 0 && i < NumberOfGears() ? gearEffort_[i].get() : nullptr;
}

// ---- Abundance types ----------------------------------------------------------------------------

void TSpAbModel::SelectAbundanceType(int type) {
  if (type < 0 || type >= kAbundanceTypeCount) throw ECommunity(kAbundanceModelUnknown);
  // SetCount rebuilds the parameters to the type's count before they are named.
  SetCount(ParameterCounts[type]);
  SetName(AbundanceModelNames[type]);
  for (int i = 0; i < Count(); ++i) SetParameterName(i, ParameterNames[type][i]);
  abundanceType_ = type;
  // The normal distribution is created the first time log-normal is chosen, and kept afterwards.
  if (type == atLogNormal && !logNormalPDF_) logNormalPDF_ = std::make_unique<TNormal>();
}

std::string TSpAbModel::AbundanceTypeName() const {
  return AbundanceTypeNames[abundanceType_];
}

int TSpAbModel::AbundanceTypeFromName(const std::string& name) {
  for (int i = 0; i < kAbundanceTypeCount; ++i) {
    if (name == AbundanceTypeNames[i]) return i;
  }
  // An unknown name maps to type 0, the independent species.
  return 0;
}

// ---- Data ---------------------------------------------------------------------------------------

void TSpAbModel::AddCatchEffortGLMs(std::vector<TDataVector*>& columns) {
  const int gears = NumberOfGears();
  // Worked example: the flat array has one slot per species and gear, at s·gears + g, so species
  // 1, gear 2 of 3 gears is slot 5. Slots without a response stay null.
  columns.assign(static_cast<std::size_t>(NumberOfSpecies() * gears), nullptr);
  for (int s = 0; s < NumberOfSpecies(); ++s) {
    std::vector<TDataVector*> responses;
    species_[s]->AddGearGLMs(responses);
    for (int g = 0; g < gears && g < static_cast<int>(responses.size()); ++g) {
      columns[s * gears + g] = responses[g];
    }
  }
}

void TSpAbModel::AddEmptyIndices() {
  for (auto& stock : species_) stock->AddIndex(std::make_unique<TDataVector>());
}

void TSpAbModel::ImportIndices(const TSheetRange& range) {
  if (range.ColumnCount() != NumberOfSpecies()) throw ECommunity(kCommunityIndexMismatch);
  for (int s = 0; s < NumberOfSpecies(); ++s) {
    auto column = std::make_unique<TDataVector>();
    // Species s reads range column s + 1.
    column->ReadFromRange(TRangeColumn(range, s + 1));
    species_[s]->AddIndex(std::move(column));
  }
}

void TSpAbModel::ImportFromRange(const TSheetRange& range, bool withEffort, bool withCatch) {
  if (!withEffort && !withCatch) return;
  const int columns = range.ColumnCount();
  const int species = NumberOfSpecies();
  int gears = NumberOfGears();
  bool totals = false;
  // Column layouts. Worked example for 2 species and 3 gears with effort and catch: 11 columns
  // means totals are included (2·4 + 3), 9 columns means they are not (3·3). Catch alone needs 8
  // or 6 columns. Effort alone takes its gear count from the range when there are no gears yet.
  if (withEffort && !withCatch) {
    if (gears == 0) gears = columns;
    if (columns != gears) throw ECommunity(kCommunityIndexMismatch);
  } else if (withEffort) {
    if (columns == species * (gears + 1) + gears) {
      totals = true;
    } else if (columns != gears * (species + 1)) {
      throw ECommunity(kCommunityIndexMismatch);
    }
  } else if (columns == species * (gears + 1)) {
    totals = true;
  } else if (columns != species * gears) {
    throw ECommunity(kCommunityIndexMismatch);
  }
  SetNumberOfGears(gears);

  // Columns are read in order: the efforts, then every stock's total, then each stock's gear
  // catches.
  int next = 1;
  if (withEffort) {
    for (auto& column : gearEffort_) column->ReadFromRange(TRangeColumn(range, next++));
  }
  if (withCatch) {
    if (totals) {
      for (auto& stock : species_) stock->TotalCatch().ReadFromRange(TRangeColumn(range, next++));
    }
    for (auto& stock : species_) {
      for (int g = 0; g < gears; ++g)
        stock->CatchColumn(g).ReadFromRange(TRangeColumn(range, next++));
      // Without total columns, each stock's total is summed from its gear catches.
      if (!totals) stock->SumGearCatches();
    }
  }
  if (gears > 0) {
    stepHigh_ = gearEffort_[0]->Count() - 1;
  } else {
    // Without gears, the step count comes from the first stock's total catch.
    stepHigh_ = species > 0 ? species_[0]->TotalCatch().Count() - 1 : -1;
  }
  // The populations' views of the columns read follow them.
  RefreshColumns();
}

void TSpAbModel::WriteEffortStrings(std::vector<TStringArray>& lists, int leading,
                                    int firstValue) const {
  // At least three rows must lie between the leading rows and the first value. For example,
  // leading 2 and firstValue 6 hand 1 to WriteColumn.
  if (firstValue - leading < 3) throw EModel(kStringListFormatError);
  lists.resize(gearEffort_.size());
  for (std::size_t g = 0; g < gearEffort_.size(); ++g) {
    // Each gear's list starts with `leading` empty strings; a negative count gives none.
    lists[g].assign(static_cast<std::size_t>(std::max(leading, 0)), std::string());
    gearEffort_[g]->RefreshAll();
    gearEffort_[g]->WriteColumn(lists[g], 0, firstValue - leading - 3, 0);
  }
}

void TSpAbModel::ReadEffortStrings(const std::vector<TStringArray>& lists) {
  if (lists.empty()) throw EModel(kDifferentLengths);
  // The layout found in the first list is used for every gear.
  const TGridListLayout layout = FindGridListLayout(lists[0]);
  SetNumberOfGears(static_cast<int>(lists.size()));
  for (std::size_t g = 0; g < lists.size(); ++g) {
    gearEffort_[g]->ReadColumn(lists[g], -1, layout.last, layout.headerEnd, layout.transformRow,
                               layout.kindRow);
  }
  RefreshColumns();
}

// ---- Expected abundances ----------------------------------------------------------------------

void TSpAbModel::ComputeExpected() {
  if (expected_.empty()) return;
  switch (abundanceType_) {
    case atGeometric:
      // Worked example for the geometric type: N1 = 1000 and k = 0.5 give expected abundances
      // 1000, 500, 250, ...
      expected_[0] = GetValue(0);
      for (std::size_t i = 1; i < expected_.size(); ++i)
        expected_[i] = expected_[i - 1] * GetValue(1);
      break;
    case atLogSeries:
      ComputeLogSeries(GetValue(0));
      break;
    case atLogNormal:
      ComputeLogNormal(GetValue(0), GetValue(1));
      break;
    case atBrokenStick:
      ComputeBrokenStick(GetValue(0));
      break;
    default:
      break;
  }
}

// The log series with T species and N individuals in all: x solves
// T/N = -ln(1-x)(1-x)/x (Newton's method on y = ln(1-x)); the abundance classes m = 1, 2, ...
// with probabilities p_m = a x^m / m are cut, from the least abundant upwards, into T slices
// of equal probability 1/T, and rank r receives T times the abundance mass of its slice.
// Rank 0 takes the rest, the tail beyond the last class summed in closed form.
void TSpAbModel::ComputeLogSeries(double total) {
  const int species = static_cast<int>(expected_.size());
  const double t = totalSpecies_;
  // With fewer than two species in all, rank 0 takes the whole total.
  if (totalSpecies_ < 2) {
    expected_[0] = total;
    return;
  }
  // Newton starts from y = ln(0.01), that is x = 0.99. Here u = (1 - x)/x, and g is zero where the
  // log-series relation holds.
  double y = std::log(0.01);
  bool settled = false;
  for (int i = 0; i < LogSeriesNewtonLimit && !settled; ++i) {
    const double u = 1 / (std::exp(-y) - 1);
    const double g = y * u + t / total;
    const double slope = u * (y * u + y + 1);
    const double d = g / slope;
    y -= d;
    settled = std::abs(d) < LogSeriesStepTolerance;
  }
  const double x = 1 - std::exp(y);
  // A search that does not settle, or settles on an x outside (0, 1), leaves every rank Missing.
  if (!settled || !(x > 0 && x < 1)) {
    // No log series holds more species than individuals.
    std::fill(expected_.begin(), expected_.end(), Missing);
    return;
  }
  // p starts as p_1 = x/(-ln(1 - x)). pending holds the probability not yet cut into slices, and
  // abundance holds the mass m·p_m not yet assigned.
  double p = x / (-std::log(1 - x));
  const double slice = 1 / t;
  double pending = p, abundance = p;
  int n = 1;
  int rank = totalSpecies_ - 1;
  do {
    // Each full slice takes a share of the pending mass in proportion to its probability. For
    // example, pending 0.3 with a slice of 0.1 takes a third of the pending abundance.
    while (pending >= slice && rank > 0) {
      const double share = abundance * slice / pending;
      // Ranks beyond the observed species, which stand for unobserved ones, are computed but not
      // stored.
      if (rank < species) expected_[rank] = t * share;
      --rank;
      abundance -= share;
      pending -= slice;
    }
    ++n;
    // Each class follows from the one before: p_n = p_(n-1)·x·(n - 1)/n.
    p = p * x * (n - 1) / n;
    pending += p;
    abundance += n * p;
    if (n > LogSeriesTermLimit) {
      std::fill(expected_.begin(), expected_.end(), Missing);
      return;
    }
  } while (rank > 0);
  // The last class's mass n·p is replaced by the closed-form tail from class n on, n·p_n/(1 - x).
  expected_[0] = t * (abundance - n * p + n * p / (1 - x));
}

void TSpAbModel::ComputeBrokenStick(double total) {
  const int species = static_cast<int>(expected_.size());
  double harmonic = 0;
  // The broken-stick abundance of rank i is N/T·(1/(i+1) + ... + 1/T). Worked example: T = 3, N =
  // 11 gives 6.72, 3.06 and 1.22, which sum to 11.
  for (int j = species + 1; j <= totalSpecies_; ++j) harmonic += 1.0 / j;
  for (int i = species - 1; i >= 0; --i) {
    harmonic += 1.0 / (i + 1);
    expected_[i] = total / totalSpecies_ * harmonic;
  }
}

void TSpAbModel::ComputeLogNormal(double mu, double sigma) {
  // A sigma that is not positive leaves the previous expected values in place.
  if (!(sigma > 0)) return;
  const double species = static_cast<double>(expected_.size());
  for (std::size_t i = 0; i < expected_.size(); ++i) {
    // The quantiles are taken at (i + 0.5)/S, so for S = 2 the points are 0.25 and 0.75; rank 0
    // gets the smaller one.
    const double z = logNormalPDF_->NormalQuantile((static_cast<double>(i) + 0.5) / species);
    expected_[i] = std::exp(mu + sigma * z);
  }
}

bool TSpAbModel::ExpectedMeetsCatchLimits() const {
  for (std::size_t i = 0; i < expected_.size() && i < catchLimits_.size(); ++i) {
    // Any comparison that is not true fails the check, a NaN expected value included.
    if (!(expected_[i] >= catchLimits_[i])) return false;
  }
  return true;
}

// ---- Community likelihood ---------------------------------------------------------------------

void TSpAbModel::FailFit() const {
  throw ECommunity(AbundanceTypeName() + kCommunityNotFitted);
}

void TSpAbModel::CheckSingleParameterKind() const {
  // Every population takes its rank's expected abundance as its only own parameter.
  for (const auto& stock : species_) {
    // Only population 0 of each stock is checked.
    if (stock->Population(0).NumberOfOwnParameters() != 1) FailFit();
  }
}

double TSpAbModel::CommunityObjective(const TVariateArray& p) {
  // p.at raises when p holds fewer than Count values.
  for (int i = 0; i < Count(); ++i) SetValue(i, p.at(static_cast<std::size_t>(i)));
  CheckSingleParameterKind();
  ComputeExpected();
  // An infeasible point is given +inf before any history is computed.
  if (!ExpectedMeetsCatchLimits()) return Infinity;
  for (auto& stock : species_) {
    for (int k = 0; k < stock->NumberOfPopulations() && k < NumberOfSpecies(); ++k) {
      // Every stock's population k receives rank k's expected abundance.
      stock->Population(k).ComputeHistory({expected_[k]});
    }
  }
  try {
    return CommunityValue();
  } catch (const ECombinations&) {
    return Infinity;
  }
}

double TSpAbModel::RankLogLikelihood(TMSStock& stock, int k) {
  stock.SelectPopulation(k);
  if (!stock.CurrentValid()) return -Infinity;
  // The population must be selected first, because the GLM fits and the log likelihood read the
  // selected population. An invalid population gives -inf.
  for (int i = 0; i < stock.NumberOfGLMs(); ++i) stock.GLM(i).Fit();
  return stock.LogLikelihood();
}

double TSpAbModel::CommunityValue() {
  const int n = NumberOfSpecies();
  try {
    // Offsets are laid out on every evaluation, so that each rank's row has the length of the
    // combined vector.
    LayoutParameters();
    if (!assignmentTable_) {
      assignmentTable_ = std::make_unique<TCombinations>(n);
    } else if (assignmentTable_->Dimension() != n) {
      assignmentTable_->SetSize(n);
    }
    TCombinations& table = *assignmentTable_;
    for (int s = 0; s < n; ++s) {
      TMSStock& stock = *species_[s];
      for (int k = 0; k < n; ++k) {
        table.SetValue(s, k, RankLogLikelihood(stock, k));
        // Each stock exports into its own offsets, so rank k's row ends up holding every stock's
        // parameters fitted at rank k.
        stock.ExportValues(rankParameters_[k]);
      }
    }
    // With no finite assignment left, the evaluation is +inf.
    if (!std::isfinite(table.FullLogSum())) {
      FunctionValue = Infinity;
      return FunctionValue;
    }
    table.Marginals(
        [this](int row, const TVariateArray& logWeights) { FirstPassVisit(row, logWeights); });
    // Later passes repeat until every stock reports convergence, or until the pass limit is
    // reached. Each pass sets the objective to the negated marginal total.
    for (int pass = 0; pass < LaterPassLimit; ++pass) {
      FunctionValue = -table.Marginals(
          [this](int row, const TVariateArray& logWeights) { LaterPassVisit(row, logWeights); });
      if (std::all_of(species_.begin(), species_.end(),
                      [](const auto& stock) { return stock->AllConverged(); })) {
        break;
      }
    }
    return FunctionValue;
  } catch (const ECombinations&) {
    throw;
  } catch (const ECommunity&) {
    throw;
  } catch (const std::exception&) {
    FailFit();
  }
}

// A candidate rank k of species `row` is scored by the community log-likelihood with the
// species' new likelihood row (its GLMs refitted as a mixture over the ranks from rank k's
// parameters): log sum_c exp(L[c] + new row[c]). The best candidate's row and parameters
// are kept.
void TSpAbModel::FirstPassVisit(int row, const TVariateArray& logWeights) {
  TMSStock& stock = *species_[row];
  TCombinations& table = *assignmentTable_;
  const int n = NumberOfSpecies();
  TVariateArray kept(static_cast<std::size_t>(n));
  // kept holds the row currently in force. After every candidate the table row goes back to it,
  // and kept becomes the new row whenever a candidate improves on the best.
  for (int c = 0; c < n; ++c) kept[c] = table.GetValue(row, c);
  double best = -Infinity;
  int bestRank = -1;
  for (int k = 0; k < n; ++k) {
    // Ranks the table marks impossible for this species are skipped.
    if (!table.Possible(row, k)) continue;
    stock.ImportValues(rankParameters_[k]);
    TVariateArray weights = logWeights;
    stock.RankWeights(weights, rowWork_);
    table.SetRow(rowWork_, row);
    const double score = table.LogTotal(weights, row);
    if (score > best) {
      stock.ExportValues(rankParameters_[k]);
      best = score;
      bestRank = k;
      kept = rowWork_;
    }
    table.SetRow(kept, row);
  }
  // A species with no possible rank fails the fit.
  if (bestRank < 0) FailFit();
  stock.ImportValues(rankParameters_[bestRank]);
  table.ExcludeInfinite();
  // The stock's FunctionValue becomes its best community score.
  stock.FunctionValue = best;
}

void TSpAbModel::LaterPassVisit(int row, const TVariateArray& logWeights) {
  TVariateArray weights = logWeights;
  species_[row]->RankWeights(weights, rowWork_);
  // Later passes only refresh the species' row from its current parameters; no new rank choice is
  // made.
  assignmentTable_->SetRow(rowWork_, row);
  assignmentTable_->ExcludeInfinite();
}

// ---- Fitting
// ----------------------------------------------------------------------------------------

double TSpAbModel::Fit() {
  RefreshColumns();
  // With one species the stock's own objective is used directly; the community objective is used
  // otherwise.
  if (NumberOfSpecies() == 1) {
    TMSStock* stock = species_[0].get();
    Objective = [stock](const TVariateArray& p) { return stock->Objective(p); };
  } else {
    Objective = [this](const TVariateArray& p) { return CommunityObjective(p); };
  }
  switch (abundanceType_) {
    case atIndependent: {
      double sum = 0;
      // Independent species: each stock is fitted alone, and their objectives are summed.
      for (auto& stock : species_) sum += stock->Fit();
      FunctionValue = sum;
      return sum;
    }
    case atGeometric:
      FitGeometric();
      return FunctionValue;
    case atLogSeries:
      return FitOneParameterType(true);
    case atLogNormal:
      throw ECommunity(kLogNormalNotSupported);
    case atBrokenStick:
      return FitOneParameterType(false);
    default:
      throw ECommunity(kAbundanceModelUnknown);
  }
}

double TSpAbModel::ObjectiveAt(TVariateArray& p, double x) {
  p[0] = x;
  return Objective(p);
}

double TSpAbModel::FitOneParameterType(bool requireFinite) {
  if (species_.empty()) FailFit();
  CheckSingleParameterKind();
  TVariateArray p(Values());
  double lo = 0, hi = 0;
  BracketTotal(lo, hi, p);
  // The log series skips the line search when the bracket's value is not finite. The broken stick
  // always runs it, over [lo, hi] from p.
  if (!requireFinite || std::isfinite(FunctionValue)) LineMinimiseChecked(0, p, lo, hi);
  SetValue(0, p[0]);
  ComputeExpected();
  return FunctionValue;
}

// Brackets the minimum of the objective along the total population: first the smallest
// total whose expected abundances meet the catch limits (adding unobserved species while
// none exists below 40 (C + 1)), then a finite starting value, then a step down towards
// the smallest feasible total or upwards by the expansion factor until the middle point is
// the lowest. When the objective rises from the smallest feasible total itself, the
// bracket is [F, 1.278804 F] with the minimum searched from F.
void TSpAbModel::BracketTotal(double& lo, double& hi, TVariateArray& p) {
  const double catches = std::accumulate(catchLimits_.begin(), catchLimits_.end(), 0.0);
  // Worked example: catch limits summing to 99 give a start of a = 100 and a cap of 4000. The
  // totals 200, 400, ... are doubled until one is feasible or the total passes the cap.
  const double cap = 40 * (catches + 1);
  const auto feasible = [&](double total) {
    SetValue(0, total);
    ComputeExpected();
    return ExpectedMeetsCatchLimits();
  };

  // 1. A feasible total by doubling, with one more unobserved species per failed attempt.
  double a = catches + 1, h = a;
  bool found = false;
  for (int attempt = 0; attempt < SearchLimit && !found; ++attempt) {
    h = a;
    while (true) {
      h *= 2;
      if (feasible(h)) {
        found = true;
        break;
      }
      if (h > cap) break;
    }
    if (found) {
      a = h / 2;
    } else {
      // Each attempt that finds no feasible total adds one unobserved species and starts again
      // from the same a.
      ++totalSpecies_;
    }
  }
  if (!found) FailFit();

  // 2. Bisection for the smallest feasible total F.
  while (h - a >= 1) {
    const double m = (a + h) / 2;
    if (feasible(m)) {
      h = m;
    } else {
      a = m;
    }
  }
  const double smallest = h;

  // 3. A finite starting value at or above F.
  double low = smallest, previous = smallest;
  double fLow = ObjectiveAt(p, low);
  // The total is expanded by the factor until the objective is finite, at most SearchLimit times.
  // previous keeps the last infinite point, or F when there was none.
  for (int i = 0; std::isinf(fLow); ++i) {
    if (i == SearchLimit) FailFit();
    previous = low;
    low *= Expansion;
    fLow = ObjectiveAt(p, low);
  }

  // 4. The next point up.
  double middle = Expansion * low;
  double fMiddle = ObjectiveAt(p, middle);
  if (std::isinf(fMiddle)) FailFit();

  double high = middle, fHigh = fMiddle;
  if (fMiddle > fLow) {
    // low still equal to previous means F itself gave a finite value, so there is no lower point
    // to search towards.
    if (std::abs(previous - low) <= Tolerance) {
      // 5a. The objective rises from F: search [F, 1.278804 F] from F.
      lo = low;
      hi = middle;
      p[0] = low;
      FunctionValue = fLow;
      return;
    }
    // 5b. Halve towards the last infinite point until the middle point is the lowest.
    int steps = 0;
    do {
      high = middle;
      fHigh = fMiddle;
      middle = low;
      fMiddle = fLow;
      // The three points shift down, and low moves halfway to the last infinite point. An infinite
      // value there moves previous up and halves again towards middle.
      low = (previous + low) / 2;
      fLow = ObjectiveAt(p, low);
      ++steps;
      while (std::isinf(fLow) && steps < SearchLimit) {
        previous = low;
        low = (previous + middle) / 2;
        fLow = ObjectiveAt(p, low);
        ++steps;
      }
    } while (steps < SearchLimit && !(fMiddle < fLow));
  } else {
    // 5c. Expand upwards while the objective falls.
    for (int i = 0; i < SearchLimit; ++i) {
      high = Expansion * middle;
      // Passing the cap, or an infinite value, while the objective still falls fails the fit.
      if (high > cap) FailFit();
      fHigh = ObjectiveAt(p, high);
      if (std::isinf(fHigh)) FailFit();
      if (!(fMiddle > fHigh)) break;
      low = middle;
      fLow = fMiddle;
      middle = high;
      fMiddle = fHigh;
    }
  }

  // 6. The bracket.
  lo = low;
  hi = high;
  p[0] = middle;
  FunctionValue = fMiddle;
  // The bracket must have the middle value no higher than both ends.
  if (!(fMiddle <= fHigh && fMiddle <= fLow)) FailFit();
}

void TSpAbModel::MinimiseRepeatedly(TMathFunction& function, TVariateArray& p,
                                    const TVariateArray& step) {
  // Starting at +inf lets the first run always be followed by another. Runs repeat until a run
  // changes the value by no more than Tolerance; a value that stays infinite gives a NaN
  // difference, which also stops.
  function.FunctionValue = Infinity;
  for (int run = 0; run < MinimiseRunLimit; ++run) {
    const double previous = function.FunctionValue;
    function.Minimise(p, step, MinimiseEvaluations, MinimiseCheckEvery, MinimiseCheckEvery,
                      nullptr);
    if (!(std::abs(previous - function.FunctionValue) > function.Tolerance)) break;
  }
}

// The community's abundances are the species' sizes before any catch: the start takes
// the fitted initial size, not the current one that the catches have brought down.
double TSpAbModel::InitialSize(const TMSStock& stock) {
  const TPopulation& population = stock.Population(0);
  // An empty population gives 0.
  return population.Count() > 0 ? population[0] / population.SampleFraction() : 0.0;
}

bool TSpAbModel::FitSpeciesAlone(int j) {
  TMSStock& stock = *species_[j];
  // Any exception from the stock's own fit, or an infinite result, counts as a failure.
  stock.NeedsStart = true;
  try {
    return std::isfinite(stock.Fit());
  } catch (const std::exception&) {
    return false;
  }
}

// The geometric series: a start from the species fitted alone (the logarithms of their
// sizes regressed on their rank order from largest to smallest, weighted by their fits),
// or else from the catches (their logarithms regressed on rank, N1 from the species with
// the largest catch fitted alone, or the smallest total with a finite objective), then
// repeated simplex runs over (N1, k).
void TSpAbModel::FitGeometric() {
  const int species = NumberOfSpecies();
  if (species == 0) FailFit();
  CheckSingleParameterKind();
  // On any exit, exceptions included, the objective becomes the community objective, even when Fit
  // had bound the single stock's.
  struct TResetObjective {
    TSpAbModel& model;
    ~TResetObjective() {
      model.Objective = [&m = model](const TVariateArray& p) { return m.CommunityObjective(p); };
    }
  } reset{*this};

  const double largest = MaxOfArray(catchLimits_);
  const double catches = std::accumulate(catchLimits_.begin(), catchLimits_.end(), 0.0);
  TMathFunction function(2);
  function.Objective = Objective;
  function.ProcessEvents = ProcessEvents;
  // N1 is bounded to [largest catch + 1, 100·total catch] and k to [0, 1]. The simplex tolerance
  // is ten times the model's.
  function.SetLowerBounds(std::make_shared<TVariateArray>(TVariateArray{largest + 1, 0}));
  function.SetUpperBounds(std::make_shared<TVariateArray>(TVariateArray{100 * catches, 1}));
  function.Tolerance = 10 * Tolerance;

  // Species fitted alone, in order, up to the first failure.
  TVariateArray logSizes, fits;
  // Species are fitted in stock order. The loop stops at the first failure, or at an initial size
  // above 100 times catch limit j.
  for (int j = 0; j < species; ++j) {
    if (!FitSpeciesAlone(j)) break;
    const double scale = InitialSize(*species_[j]);
    if (!(scale <= 100 * catchLimits_[j])) break;
    logSizes.push_back(std::log(std::min(scale, 100 * catchLimits_[j])));
    // The negated objectives become the regression weights.
    fits.push_back(-species_[j]->FunctionValue);
  }

  TVariateArray p(2);
  bool started = false;
  if (logSizes.size() >= 3) {
    try {
      TVariateArray weights = fits;
      double most = *std::max_element(weights.begin(), weights.end());
      const double least = *std::min_element(weights.begin(), weights.end());
      double shift = 0;
      // Weights are shifted to be positive and scaled by the largest. Worked example: fits (-5,
      // -2, 3) give shift 6 and most 9, so weights (2/9, 5/9, 10/9).
      if (least < 0) {
        shift = 1 - least;
        most += shift;
      }
      if (std::abs(most) <= 1e-12) {
        shift += 1;
        most += 1;
      }
      for (double& w : weights) w = (w + shift + 1) / most;
      double c0 = 0, c1 = 0;
      // The log sizes are regressed on their descending ranks. A start is accepted only with c0 >
      // 0 and c1 < 0, which makes N1 = e^c0 and k = e^c1 < 1.
      FitLine(logSizes, DescendingRanks(logSizes), &weights, c0, c1);
      if (c0 > 0 && c1 < 0) {
        p = {std::exp(c0), std::exp(c1)};
        MinimiseRepeatedly(function, p, {0.1 * p[0], 0.1 * p[1]});
        started = std::isfinite(function.FunctionValue);
      }
    } catch (const std::exception&) {
      started = false;
    }
  }

  if (!started) {
    TVariateArray logCatches(static_cast<std::size_t>(species)), ranks(logCatches.size());
    for (int j = 0; j < species; ++j) {
      // Fallback start: the logs of the sorted catch limits are regressed on their index.
      logCatches[j] = std::log(catchLimits_[j]);
      ranks[j] = j;
    }
    double c0 = 0, c1 = 0;
    FitLine(logCatches, ranks, nullptr, c0, c1);
    if (!(c0 > 0) || !(c1 <= 0)) FailFit();
    const double k = std::exp(c1);
    bool feasible = false;
    for (int j = 0; j < species; ++j) {
      // Only the first species whose total catch lies within 1 of the largest limit is tried.
      if (std::abs(TotalOf(species_[j]->TotalCatch()) - catchLimits_[0]) > 1) continue;
      if (FitSpeciesAlone(j)) {
        p = {InitialSize(*species_[j]), k};
        SetValue(0, p[0]);
        SetValue(1, p[1]);
        ComputeExpected();
        feasible = ExpectedMeetsCatchLimits();
      }
      break;
    }
    if (!feasible) {
      p = {function.LowerBound(0), k};
      double value = Infinity;
      // The lower bound of N1 is expanded by the factor until the objective is finite, at most
      // SearchLimit times.
      for (int i = 0; i < SearchLimit && std::isinf(value); ++i) {
        p[0] *= Expansion;
        value = Objective(p);
      }
      feasible = std::isfinite(value);
    }
    if (!feasible) FailFit();
    MinimiseRepeatedly(function, p, {0.05 * p[0], 0.05 * p[1]});
  }

  SetValue(0, p[0]);
  SetValue(1, p[1]);
  // The model keeps the simplex's final value and point, and its expected abundances are
  // recomputed from them.
  FunctionValue = function.FunctionValue;
  ComputeExpected();
}

}  // namespace sarvenna
