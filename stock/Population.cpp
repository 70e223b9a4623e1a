/*
 * Base population: a data column of stock sizes for periods 0..horizon_, with columns for total
 * catch, an optional quota, and per-gear effort and catch. Those columns are either owned or views
 * of a source population's columns, guarded by a weak liveness token. Every resize and relink
 * first detaches from a dead source by copying the views into own columns. The virtual methods
 * implement a constant-stock model with one own parameter, N0, followed by one catchability per
 * gear. The free functions compute reference points from any population, among them a Brent
 * maximisation over fishing mortality relative to the current one.
 */
#include "stock/Population.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// Golden-ratio step of the bracket expansion; GoldenSection is the matching interior fraction for
// Brent's golden steps.
constexpr double GoldenRatio = 1.618034;
constexpr double GoldenSection = 0.381966;
constexpr int OptimumIterationLimit = 150;

// The columns held by an array, not owned.
std::vector<TDataVector*> ColumnPointers(const DataVectorArray& columns) {
  std::vector<TDataVector*> pointers;
  for (const auto& column : columns) pointers.push_back(column.get());
  return pointers;
}

double ClampRefuge(double x) {
  // Negative values and NaN become 0.
  if (!(x >= 0)) return 0;
  return std::min(x, MaxRefuge);
}

}  // namespace

const std::array<const char*, kReferencePointCount> ReferencePointNames = {
    "Current Status",
    "MSY",
    "Current Expected Catch / MSY",
    "Fishing Mortality at MSY",
    "Current Fishing Mortality / Fishing Mortality at MSY",
    "Effort at MSY",
    "Optimum Fishing Mortality",
    "Current Fishing Mortality / Optimum Fishing Mortality",
    "Time to Unexploited",
    "CPUE for Unexploited Stock"};

const std::array<const char*, kPopulationKindCount> PopulationKindNames = {
    "Linear depletion",
    "Linear depletion experiment",
    "Linear depletion with natural mortality",
    "Logistic biomass growth",
    "Negative exponential",
    "Negative exponential with selectivity"};

// ---- Construction and records -------------------------------------------------------------

TPopulation::TPopulation() : TDataVector(1), totalCatch_(std::make_unique<TDataVector>()) {
  SetName("Population");
}

TPopulation::TPopulation(TReader& reader) : TPopulation() {
  ReadFrom(reader);
}

TPopulation::~TPopulation() = default;

std::unique_ptr<TPopulation> TPopulation::CreateFromReader(TReader& reader) {
  return std::make_unique<TPopulation>(reader);
}

void TPopulation::WriteTo(TWriter& writer) const {
  TDataVector::WriteTo(writer);
  totalCatch_->WriteTo(writer);
  // A 1 or 0 flag records whether a quota follows; ReadFrom reads the same fields in the same
  // order.
  if (quota_) {
    writer.WriteInteger(1);
    quota_->WriteTo(writer);
  } else {
    writer.WriteInteger(0);
  }
  WriteDataVectorArray(writer, effort_);
  WriteDataVectorArray(writer, gearCatch_);
  writer.WriteInteger(now_);
  writer.WriteInteger(horizon_);
  writer.WriteInteger(paramHigh_);
  writer.WriteInteger(gearHigh_);
  WriteRealArray(writer, catchability_);
}

void TPopulation::ReadFrom(TReader& reader) {
  // Sharing is not stored: a read population owns every column it reads.
  if (sharesEffort_) effort_.clear();
  // Shared catch columns are views, so they are dropped and replaced by a fresh own total catch
  // column.
  if (sharesCatch_) {
    gearCatch_.clear();
    totalCatch_ = std::make_unique<TDataVector>();
  }
  sharesEffort_ = sharesCatch_ = false;
  source_ = nullptr;
  sourceAlive_.reset();

  TDataVector::ReadFrom(reader);
  totalCatch_->ReadFrom(reader);
  if (reader.ReadInteger() != 0) {
    EnsureQuota();
    quota_->ReadFrom(reader);
  } else {
    quota_.reset();
  }
  ReadDataVectorArray(reader, effort_);
  ReadDataVectorArray(reader, gearCatch_);
  now_ = reader.ReadInteger();
  horizon_ = reader.ReadInteger();
  paramHigh_ = reader.ReadInteger();
  gearHigh_ = reader.ReadInteger();
  ReadRealArray(reader, catchability_);
}

// ---- Time axis -----------------------------------------------------------------------------

void TPopulation::SetNow(int t) {
  // Negative periods are clamped to 0.
  t = std::max(t, 0);
  if (t == now_) return;
  // Keeps the projection span horizon_ - now_; for example, now_ = 10, horizon_ = 16 and
  // SetNow(12) give horizon_ = 18.
  horizon_ = t + (horizon_ - now_);
  now_ = t;
  Resize();
}

void TPopulation::SetProjectionLength(int n) {
  n = std::max(n, 0);
  now_ = std::max(now_, 0);
  if (horizon_ - now_ == n + 1) return;
  // horizon_ - now_ is the projection length plus one; for example, n = 5 and now_ = 10 give
  // horizon_ = 16.
  horizon_ = now_ + n + 1;
  Resize();
}

void TPopulation::Resize() {
  // Detaches first, so that no view into a dead source's storage is resized.
  DetachFromDeadSource();
  // The stock column holds periods 0..horizon_, the total catch now_ history periods, and the
  // quota and gear columns horizon_ periods.
  SetLength(horizon_ + 1);
  FitColumn(*totalCatch_, now_);
  if (quota_) FitColumn(*quota_, horizon_);
  for (int g = 0; g < static_cast<int>(effort_.size()); ++g) {
    ResizeGearColumn(TGearColumn::Effort, g, horizon_);
  }
  for (int g = 0; g < static_cast<int>(gearCatch_.size()); ++g) {
    ResizeGearColumn(TGearColumn::Catch, g, horizon_);
  }
}

void TPopulation::FitColumn(TDataVector& column, int n) {
  column.SetLength(n);  // ignored for a column linked to another: it keeps its link's length
  column.Refresh();
}

void TPopulation::ResizeGearColumn(TGearColumn kind, int g, int n) {
  TDataVector* column = Columns(kind)[g].get();
  if (!column) return;
  // Only a shared column resizes its source; an own column is fitted directly.
  TDataVector* target = Shares(kind) ? column->Source() : nullptr;
  if (!target) {
    FitColumn(*column, n);
    return;
  }
  // A shared column stands for its source's column: resize that one by its owner's rule.
  TPopulation* source = SourcePopulation();
  // When the source is the source population's column g, that population resizes it, so its own
  // sharing rules apply along a chain of links.
  if (source && g < static_cast<int>(source->Columns(kind).size()) &&
      source->Columns(kind)[g].get() == target) {
    source->ResizeGearColumn(kind, g, n);
  } else {
    target->SetLength(n);
  }
  // Refreshed so the view picks up its source's new length.
  column->Refresh();
}

// ---- Gears and controls ----------------------------------------------------------------------

void TPopulation::SetOwnParameterCount(int n) {
  // The last parameter index: own parameters first, then one catchability per gear; for example, 5
  // own and 2 gears give 6.
  paramHigh_ = n - 1 + NumberOfGears();
}

void TPopulation::SetNumberOfGears(int n) {
  DetachFromDeadSource();
  // A linked population takes its gear count from the source, and n is ignored.
  if (SourcePopulation()) {
    Synchronise();
    return;
  }
  n = std::max(n, 0);
  if (n == NumberOfGears() && static_cast<int>(effort_.size()) == n &&
      static_cast<int>(gearCatch_.size()) == n) {
    return;
  }
  ResizeGears(n);
}

void TPopulation::ResizeGears(int n) {
  // Shared arrays are left to their source; existing own columns are kept and new gears get
  // columns of horizon_ entries.
  const auto resizeOwn = [this, n](DataVectorArray& columns, bool shared) {
    if (shared || static_cast<int>(columns.size()) == n) return;
    const int old = static_cast<int>(columns.size());
    columns.resize(n);
    for (int g = old; g < n; ++g) columns[g] = std::make_unique<TDataVector>(horizon_);
  };
  resizeOwn(effort_, sharesEffort_);
  resizeOwn(gearCatch_, sharesCatch_);
  if (n != NumberOfGears()) {
    // New gears start with catchability 0.
    catchability_.resize(n, 0.0);
    paramHigh_ += n - NumberOfGears();
    gearHigh_ = n - 1;
  }
}

void TPopulation::CheckGearIndex(int g, int t) const {
  // t must be below horizon_ because the gear columns hold horizon_ periods.
  if (g < 0 || g > gearHigh_ || t < 0 || t >= horizon_) throw EPopulation(kPopulationIndexError);
}

void TPopulation::SetEffort(int g, int t, double value) {
  CheckGearIndex(g, t);
  Effort(g).SetValue(t, value);
}

double TPopulation::GetCatch(int g, int t) const {
  CheckGearIndex(g, t);
  return GearCatch(g).GetValue(t);
}

void TPopulation::EnsureQuota() {
  if (!quota_) quota_ = std::make_unique<TDataVector>(horizon_);
}

void TPopulation::SetQuota(int t, double value) {
  if (t < 0 || t >= horizon_) throw EPopulation(kPopulationIndexError);
  EnsureQuota();
  quota_->SetValue(t, value);
}

void TPopulation::SetFutureEffort(int g, double value) {
  if (now_ + 1 >= horizon_) return;
  // The checks of SetEffort, made once: g and the periods, of which only the column's end
  // can fail, after the periods before it are written.
  CheckGearIndex(g, now_ + 1);
  TDataVector& column = Effort(g);
  // For example, horizon_ = 16 and a column whose High is 12 get periods now_+1..12 written before
  // the throw.
  const int last = std::min(horizon_ - 1, column.High());
  double* values = column.Data();
  for (int t = now_ + 1; t <= last; ++t) values[t] = value;
  if (last < horizon_ - 1) throw EVector(kVectorIndexOutOfBounds);
}

void TPopulation::SetFutureQuota(double value) {
  EnsureQuota();
  // Each period goes through SetQuota's index check.
  for (int t = now_ + 1; t < horizon_; ++t) SetQuota(t, value);
}

void TPopulation::ClearQuota() {
  quota_.reset();
}

void TPopulation::SetCurrentRefuge(double x) {
  currentRefuge_ = ClampRefuge(x);
}

void TPopulation::SetNewRefuge(double x) {
  newRefuge_ = ClampRefuge(x);
}

void TPopulation::SetSampleFraction(double x) {
  // The fraction must lie in (0, 1]; NaN is rejected.
  if (!(x > 0 && x <= 1)) throw EPopulation(kPopulationParameterValueError);
  sampleFraction_ = x;
}

// ---- Linking ---------------------------------------------------------------------------------

TPopulation* TPopulation::SourcePopulation() const {
  // The source counts only while its liveness token has not expired.
  return source_ && !sourceAlive_.expired() ? source_ : nullptr;
}

void TPopulation::MakeViews(DataVectorArray& columns, const std::vector<TDataVector*>& sources) {
  columns.clear();
  for (TDataVector* source : sources) {
    // A null entry gets an empty own column.
    columns.push_back(source ? TDataVector::CreateView(*source) : std::make_unique<TDataVector>());
  }
}

void TPopulation::DetachFromDeadSource() {
  if (!source_ || !sourceAlive_.expired()) return;
  // The views still hold the dead source's storage block: keep those values as own columns,
  // without touching the source.
  const auto ownCopy = [](std::unique_ptr<TDataVector>& column) {
    auto own = std::make_unique<TDataVector>();
    // Copies the values through the TVector base and keeps the column's name.
    static_cast<TVector&>(*own) = static_cast<const TVector&>(*column);
    own->SetName(column->Name());
    column = std::move(own);
  };
  if (sharesEffort_) {
    for (auto& column : effort_) ownCopy(column);
  }
  if (sharesCatch_) {
    for (auto& column : gearCatch_) ownCopy(column);
    // The total catch is shared together with the gear catches, so it is copied too.
    ownCopy(totalCatch_);
  }
  sharesEffort_ = sharesCatch_ = false;
  source_ = nullptr;
  sourceAlive_.reset();
}

void TPopulation::MakeOwnTotalCatch(int count) {
  totalCatch_ = std::make_unique<TDataVector>(count);
}

void TPopulation::Clone(std::unique_ptr<TPopulation>& target) {
  if (!target) target = std::make_unique<TPopulation>();
  // Clone links the target to this population's columns instead of copying their data.
  assert(target.get() != this);
  target->SetNow(now_);
  target->SetProjectionLength(ProjectionLength());
  target->ShareAll(*this);
  target->sampleFraction_ = sampleFraction_;
}

void TPopulation::ShareAll(TPopulation& source) {
  assert(&source != this);
  // Own columns are dropped; Synchronise rebuilds both arrays as views of the source.
  if (!sharesEffort_) effort_.clear();
  if (!sharesCatch_) gearCatch_.clear();
  sharesEffort_ = sharesCatch_ = true;
  source_ = &source;
  sourceAlive_ = source.alive_;
  Synchronise();
}

void TPopulation::ShareEffortOnly(TPopulation& source) {
  assert(&source != this);
  DetachFromDeadSource();
  if (!sharesEffort_) effort_.clear();
  sharesEffort_ = true;
  if (sharesCatch_) {
    gearCatch_.clear();
    // Ending catch sharing gives an own total catch of the same length.
    MakeOwnTotalCatch(totalCatch_->Count());
    sharesCatch_ = false;
  }
  source_ = &source;
  sourceAlive_ = source.alive_;
  Synchronise();
}

void TPopulation::Unshare() {
  DetachFromDeadSource();
  if (sharesEffort_) {
    effort_.clear();
    sharesEffort_ = false;
  }
  if (sharesCatch_) {
    gearCatch_.clear();
    MakeOwnTotalCatch(totalCatch_->Count());
    sharesCatch_ = false;
  }
  source_ = nullptr;
  sourceAlive_.reset();
  // The cleared own arrays are refilled with fresh columns for the current gear count.
  ResizeGears(NumberOfGears());
}

void TPopulation::Synchronise() {
  DetachFromDeadSource();
  TPopulation* source = SourcePopulation();
  if (!source) return;
  // Views are rebuilt from the source's current columns, so gears the source added or removed are
  // followed.
  if (sharesEffort_) MakeViews(effort_, ColumnPointers(source->effort_));
  if (sharesCatch_) {
    MakeViews(gearCatch_, ColumnPointers(source->gearCatch_));
    totalCatch_ = TDataVector::CreateView(*source->totalCatch_);
  }
  // History length follows the total catch, so now_ equals its count.
  SetNow(totalCatch_->Count());
  ResizeGears(static_cast<int>(effort_.size()));
  if (!sharesCatch_) {
    totalCatch_->Refresh();
    for (auto& column : gearCatch_) column->Refresh();
  }
  // Picks up the total catch length as it stands after the refreshes.
  SetNow(totalCatch_->Count());
}

void TPopulation::SetSharesCatch(bool value) {
  TPopulation* source = SourcePopulation();
  if (!source) {
    // Without a source only the flag is recorded, for use when sharing begins.
    sharesCatch_ = value;
  } else if (value) {
    ShareAll(*source);
  } else {
    ShareEffortOnly(*source);
  }
}

void TPopulation::SetSharesEffort(bool value) {
  if (!SourcePopulation()) {
    sharesEffort_ = value;
  } else if (!value) {
    Unshare();
  }
}

void TPopulation::ShareCatchColumns(const DataVectorArray& columns) {
  // Throws when already linked to a source population.
  if (SourcePopulation()) throw EPopulation(kPopulationGeneralError);
  MakeViews(gearCatch_, ColumnPointers(columns));
  sharesCatch_ = true;
  // The gear count follows the number of columns given.
  SetNumberOfGears(static_cast<int>(columns.size()));
}

void TPopulation::ShareEffortColumns(const DataVectorArray& columns) {
  ShareEffortColumns(ColumnPointers(columns));
}

void TPopulation::ShareEffortColumns(const std::vector<TDataVector*>& columns) {
  if (SourcePopulation()) throw EPopulation(kPopulationGeneralError);
  MakeViews(effort_, columns);
  sharesEffort_ = true;
  SetNumberOfGears(static_cast<int>(columns.size()));
}

void TPopulation::SetTotalCatchData(TDataVector& column) {
  totalCatch_->Attach(&column);
  // The history ends where the attached total catch ends.
  SetNow(totalCatch_->Count());
}

void TPopulation::SetQuotaData(TDataVector& column) {
  EnsureQuota();
  quota_->Attach(&column);
}

void TPopulation::RelinkColumns() {
  totalCatch_->Refresh();
  SetNow(totalCatch_->Count());
  if (quota_) quota_->Refresh();
  for (int g = 0; g < NumberOfGears(); ++g) {
    if (g < static_cast<int>(gearCatch_.size())) gearCatch_[g]->Refresh();
    if (g < static_cast<int>(effort_.size())) effort_[g]->Refresh();
  }
}

void TPopulation::NumberColumns(int& next) {
  // Ids are given in a fixed order: the stock, the total catch, the quota, then effort and catch
  // of each gear in turn.
  AssignColumnId(next);
  totalCatch_->AssignColumnId(next);
  if (quota_) quota_->AssignColumnId(next);
  for (std::size_t g = 0; g < std::max(effort_.size(), gearCatch_.size()); ++g) {
    if (g < effort_.size()) effort_[g]->AssignColumnId(next);
    if (g < gearCatch_.size()) gearCatch_[g]->AssignColumnId(next);
  }
}

void TPopulation::VisitColumns(const std::function<void(TDataVector&)>& visitor) {
  // Only owned columns are visited; shared ones belong to the source. The quota is always visited.
  if (!sharesCatch_) {
    visitor(*totalCatch_);
    for (auto& column : gearCatch_) visitor(*column);
  }
  if (!sharesEffort_) {
    for (auto& column : effort_) visitor(*column);
  }
  if (quota_) visitor(*quota_);
}

TDataVector* TPopulation::FindColumn(int id) {
  TDataVector* found = nullptr;
  VisitColumns([&found, id](TDataVector& column) {
    // Keeps the first match.
    if (!found && column.ColumnId() == id) found = &column;
  });
  return found;
}

TDataVector* TPopulation::FindUnlinkedColumn() {
  TDataVector* found = nullptr;
  VisitColumns([&found](TDataVector& column) {
    // A negative id marks a column not yet numbered.
    if (!found && column.ColumnId() < 0) found = &column;
  });
  return found;
}

void TPopulation::ReplaceLinks(TDataVector* oldSource, TDataVector* newSource) {
  VisitColumns([oldSource, newSource](TDataVector& column) {
    if (column.Source() == oldSource) column.Attach(newSource);
  });
}

// ---- Trajectory helpers ----------------------------------------------------------------------

void TPopulation::SetValid(bool valid) {
  if (valid) {
    SetFlags(PopulationValidFlag);
  } else {
    ClearFlags(PopulationValidFlag);
  }
}

void TPopulation::ZeroStock(int from, int to) {
  from = std::max(from, 0);
  // Clamped to the stock column; from > to writes nothing.
  to = std::min(to, High());
  for (int t = from; t <= to; ++t) (*this)[t] = 0;
}

double TPopulation::CatchAt(int t) const {
  // Periods past the recorded catches count as no catch.
  return t < totalCatch_->Count() ? (*totalCatch_)[t] : 0.0;
}

double TPopulation::SumOfCatch() const {
  double sum = 0;
  for (int t = 0; t < totalCatch_->Count(); ++t) {
    // Missing entries are skipped.
    if (!IsMissing((*totalCatch_)[t])) sum += (*totalCatch_)[t];
  }
  return sum;
}

double TPopulation::CatchUpperBound() const {
  if (totalCatch_->Count() == 0) return Infinity;
  const double bound = 100 * totalCatch_->MaxValue();
  // Bounds of magnitude 1 or less count as no bound; for example, a largest catch of 0.005 gives
  // 0.5, so the result is +inf.
  return std::abs(bound) <= 1 ? Infinity : bound;
}

void TPopulation::LengthenToParameterCount(TVariateArray& params) const {
  if (static_cast<int>(params.size()) < NumberOfParameters()) params.resize(NumberOfParameters());
}

void TPopulation::TakeCatchabilities(const TVariateArray& params, int first) {
  for (int g = 0; g < NumberOfGears(); ++g) {
    const std::size_t i = static_cast<std::size_t>(first + g);
    // A short params array leaves the remaining catchabilities unchanged.
    if (i < params.size()) catchability_[g] = params[i];
  }
}

bool TPopulation::ProjectionColumnsFit() const {
  // The stock needs horizon_ + 1 entries and the quota and gear columns horizon_ entries each.
  if (Count() < horizon_ + 1) return false;
  if (quota_ && quota_->Count() < horizon_) return false;
  if (static_cast<int>(effort_.size()) < NumberOfGears() ||
      static_cast<int>(gearCatch_.size()) < NumberOfGears()) {
    return false;
  }
  for (int g = 0; g < NumberOfGears(); ++g) {
    if (effort_[g]->Count() < horizon_ || gearCatch_[g]->Count() < horizon_) return false;
  }
  return true;
}

bool TPopulation::LoadedColumnsFit() const {
  // The total catch must also cover every history period.
  return ProjectionColumnsFit() && totalCatch_->Count() >= now_;
}

void TPopulation::ClearGearCatches(int t) {
  for (int g = 0; g < NumberOfGears(); ++g) GearCatch(g)[t] = 0;
}

bool TPopulation::LimitCatchByQuota(int t, double available, double& F, double& c) {
  // F stays the same from period to period of a projection unless a quota cuts it, so
  // the survival e^-F of the period before usually serves again.
  if (F != survivalMortality_) {
    survivalMortality_ = F;
    survival_ = std::exp(-F);
  }
  // Catch of the available stock under F: available * (1 - e^-F).
  c = available * (1 - survival_);
  if (quota_ && c > (*quota_)[t]) {
    // Finds the scale s with available * (1 - e^-(sF)) = quota. Example: available = 100, F = 0.5
    // gives c ≈ 39.3, and a quota of 20 gives remaining = 0.8 and s = -ln 0.8 / 0.5 ≈ 0.446.
    const double remaining = 1 - (*quota_)[t] / available;
    // A quota at or above the available stock cannot be met by any finite effort.
    if (!(remaining > 0)) return false;
    const double s = -std::log(remaining) / F + 0.0;  // + 0.0: no negative zero effort
    if (!std::isfinite(s)) return false;
    for (int g = 0; g < NumberOfGears(); ++g) Effort(g)[t] *= s;
    // The cache still holds the uncut F's survival; the next call with a different F recomputes
    // it.
    F *= s;
    c = (*quota_)[t];
  }
  return true;
}

void TPopulation::ShareCatchAmongGears(int t, double c, double F) {
  if (IsNearZero(F)) {  // a zero quota cut the effort to nothing
    ClearGearCatches(t);
    return;
  }
  const auto gears = static_cast<std::size_t>(NumberOfGears());
  // The columns' checked lookup, made once for all gears.
  if (gearCatch_.size() < gears || effort_.size() < gears) throw std::out_of_range("gear column");
  // When F is the sum of q_g*E_g[t], the gear shares add up to c.
  for (std::size_t g = 0; g < gears; ++g)
    (*gearCatch_[g])[t] = c * catchability_[g] * (*effort_[g])[t] / F;
}

std::string TPopulation::DescribeParameter(int i, const std::string& text,
                                           const char* const* shortNames,
                                           const char* const* descriptions, int ownCount) const {
  if (i < 0) return {};
  if (i < ownCount) {
    // Short name, text, population name, a space and the long description.
    std::string description = shortNames[i];
    description += text;
    description += Name();
    description += " ";
    description += descriptions[i];
    return description;
  }
  // Catchabilities are described by gear index, counted after the own parameters.
  return CatchabilityDescription(i - ownCount, text + Name() + " ");
}

std::string TPopulation::NameParameter(int i, const char* const* shortNames, int ownCount) const {
  if (i < 0) return {};
  if (i < ownCount) return shortNames[i];
  return CatchabilityName(i - ownCount);
}

// ---- The constant-stock model ------------------------------------------------------------------

double TPopulation::StockScale() const {
  return (*this)[now_] / sampleFraction_;
}

void TPopulation::ComputeHistory(const TVariateArray& params) {
  if (params.empty()) {
    SetValid(false);
    return;
  }
  const double n0 = params[0];
  for (int t = 0; t <= std::min(now_, High()); ++t) (*this)[t] = n0;
  SetValid(n0 > 0);
}

void TPopulation::BackCalculate(TVariateArray& params) {
  ComputeHistory(params);
}

void TPopulation::Project(const TVariateArray& params) {
  if (params.empty() || Count() < horizon_ + 1 || now_ > High()) {
    SetValid(false);
    return;
  }
  const double n0 = params[0];
  (*this)[now_] = n0;
  // A change of refuge rescales the future stock by the fished share; for example, current 0.2,
  // new 0.5 and n0 = 1000 give 625.
  const double d = newRefuge_ != currentRefuge_ ? (1 - newRefuge_) * n0 / (1 - currentRefuge_) : n0;
  for (int t = now_ + 1; t <= horizon_; ++t) (*this)[t] = d;
  SetValid(n0 > 0);
}

void TPopulation::FillLowerBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  // N0 must exceed everything caught so far.
  params[0] = SumOfCatch() + 1;
  std::fill(params.begin() + 1, params.begin() + NumberOfParameters(), -Infinity);
}

void TPopulation::StartValues(TVariateArray& params) {
  LengthenToParameterCount(params);
  params[0] = 1000;
}

void TPopulation::FillUpperBounds(TVariateArray& params) const {
  LengthenToParameterCount(params);
  params[0] = CatchUpperBound();
  std::fill(params.begin() + 1, params.begin() + NumberOfParameters(), Infinity);
}

void TPopulation::GetLowerBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  FillLowerBounds(params);
}

void TPopulation::GetUpperBounds(TVariateArray& params) {
  params.clear();
}

void TPopulation::GetParameters(TVariateArray& out) const {
  // GetOwnParameters may replace out with only the own values, so the array is resized back before
  // the catchabilities are copied after them.
  out.assign(NumberOfParameters(), 0.0);
  GetOwnParameters(out);
  out.resize(NumberOfParameters());
  std::copy(catchability_.begin(), catchability_.end(), out.begin() + NumberOfOwnParameters());
}

void TPopulation::SetParameters(int first, const TVariateArray& values) {
  // N0 is held in the stock column's first entry.
  if (Count() > 0) (*this)[0] = values.at(first);
  TakeCatchabilities(values, first + NumberOfOwnParameters());
}

void TPopulation::GetOwnParameters(TVariateArray& out) const {
  out.assign(1, Count() > 0 ? (*this)[0] : 0.0);
}

void TPopulation::CurrentState(TVariateArray& out) const {
  if (out.empty()) out.resize(1);
  // Yields 0 when now_ lies past the stock column.
  out[0] = now_ <= High() ? (*this)[now_] : 0.0;
}

void TPopulation::ParametersFromEstimates(TVariateArray& params) {
  BackCalculate(params);
}

double TPopulation::FishingMortality(int t) const {
  double F = 0;
  if (t < 0) return F;
  for (int g = 0; g < NumberOfGears() && g < static_cast<int>(effort_.size()); ++g) {
    // F = sum of q_g*E_g[t]; gears without a column and periods past a column's end add nothing.
    if (t <= effort_[g]->High()) F += catchability_[g] * (*effort_[g])[t];
  }
  return F;
}

void TPopulation::AddRelativeSizes(const TObservationSink& collector) {
  const double current = (*this)[now_];
  // Every size is relative to the size at now_.
  for (int t = 0; t <= High(); ++t) collector((*this)[t] / current);
}

double TPopulation::CurrentStatus() {
  return 1;
}

double TPopulation::MSY() {
  return Count() > 0 ? (*this)[0] : 0.0;
}

double TPopulation::FAtMSY() {
  return Infinity;
}

double TPopulation::SampleScale(int first, const DataVectorArray& columns) const {
  return columns.at(first)->MaxValue();
}

double TPopulation::TimeToLevel(double) {
  return Infinity;
}

std::string TPopulation::ParameterDescription(int i, const std::string& text) const {
  static constexpr const char* shortNames[] = {"N0"};
  static constexpr const char* descriptions[] = {"Initial Population"};
  return DescribeParameter(i, text, shortNames, descriptions, 1);
}

std::string TPopulation::ParameterName(int i) const {
  static constexpr const char* shortNames[] = {"N0"};
  return NameParameter(i, shortNames, 1);
}

std::string TPopulation::CatchabilityDescription(int g, const std::string& text) const {
  if (g < 0 || g > gearHigh_) return {};
  std::string description = "q";  // appended piecewise: g++ 12 misreports "q" + string
  description += std::to_string(g);
  description += text;
  description += "Catchability";
  return description;
}

std::string TPopulation::CatchabilityName(int g) const {
  if (g < 0 || g > gearHigh_) return {};
  std::string name = "q";
  name += std::to_string(g);
  name += "0";
  return name;
}

double TPopulation::RelativeEquilibriumCatch(double) const {
  return 0;
}

// ---- Reference points -------------------------------------------------------------------------

double CatchToMSY(TPopulation& population) {
  const double msy = population.MSY();
  // A missing MSY propagates, and a non-positive one gives 0.
  if (IsMissing(msy)) return Missing;
  if (!(msy > 0)) return 0;
  double sum = 0;
  for (int g = 0; g < population.NumberOfGears(); ++g) {
    sum += population.GearCatch(g)[population.Now()];
  }
  return sum / msy;
}

double FToFMSY(TPopulation& population) {
  const double fmsy = population.FAtMSY();
  // The constant-stock model's infinite F at MSY gives an infinite ratio.
  if (std::isinf(fmsy)) return Infinity;
  return population.FishingMortality(population.Now()) / fmsy;
}

double EffortAtMSY(TPopulation& population) {
  const double fmsy = population.FAtMSY();
  const double fnow = population.FishingMortality(population.Now());
  if (IsMissing(fmsy)) return Missing;
  if (std::isinf(fmsy) || !(fnow > 0)) return Infinity;
  double effort = 0;
  for (int g = 0; g < population.NumberOfGears(); ++g) {
    effort += population.Effort(g)[population.Now()];
  }
  // Scales the current total effort to F at MSY; for example, effort 10, Fnow = 0.4 and FMSY = 0.2
  // give 5.
  return effort * fmsy / fnow;
}

double OptimumFRatio(TPopulation& population, const TPreferenceObjective& objective) {
  // Without an equilibrium catch at the current fishing mortality there is nothing to
  // score the other mortalities against.
  if (!std::isfinite(population.RelativeEquilibriumCatch(1))) return Missing;
  // One point, refilled for every trial: the search calls the objective many times.
  TVariateArray point(2);
  const auto f = [&population, &objective, &point](double x) {
    point[0] = population.RelativeEquilibriumCatch(x);
    point[1] = x;
    return objective(point);
  };
  double x = 1;
  double fx = f(x);
  double c = GoldenRatio;
  double fc = f(c);
  // Widens the bracket by the golden ratio until f(c) is no better than f(1), up to
  // OptimumExpansionLimit steps.
  for (int expansion = 0; fx < fc && expansion < OptimumExpansionLimit; ++expansion) {
    c *= GoldenRatio;
    fc = f(c);
  }
  // Preferences that score every fishing level alike (no fishers' data: every score is 0)
  // favour none: the optimum is not defined, rather than today's mortality.
  if (fx == fc || f(0) == fx) return Missing;

  // Brent's method, maximising, from x = 1 on [0, c]: the expansion stopped at the first c
  // that scores no better than 1, so the maximum lies below c, possibly above 1.
  double a = 0, b = c;
  double w = x, v = x, fw = fx, fv = fx;
  double d = 0, e = 0;
  for (int iteration = 0; iteration < OptimumIterationLimit; ++iteration) {
    const double m = 0.5 * (a + b);
    const double tol1 = 0.001 * std::abs(x) + 1e-10;
    const double tol2 = 2 * tol1;
    // Stops when x lies within about 0.1% of itself from the middle of a small enough interval.
    if (std::abs(x - m) <= tol2 - 0.5 * (b - a)) break;
    bool golden = true;
    if (std::abs(e) > tol1) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) p = -p;
      q = std::abs(q);
      const double previous = e;
      e = d;
      // The parabola through x, w and v is used only if its step falls inside (a, b) and is
      // shorter than half the step before last; otherwise a golden step is taken into the larger
      // segment.
      if (std::abs(p) < std::abs(0.5 * q * previous) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = std::copysign(tol1, m - x);
        golden = false;
      }
    }
    if (golden) {
      e = x >= m ? a - x : b - x;
      d = GoldenSection * e;
    }
    // Every trial moves at least tol1 from x.
    const double u = std::abs(d) >= tol1 ? x + d : x + std::copysign(tol1, d);
    const double fu = f(u);
    // >= because this maximises: u becomes the best point and the interval shrinks on the side
    // away from it.
    if (fu >= fx) {
      if (u >= x) {
        a = x;
      } else {
        b = x;
      }
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      if (u < x) {
        a = u;
      } else {
        b = u;
      }
      // w and v keep the second and third best points for the next parabola.
      if (fu >= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu >= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }
  // x is the optimum as a multiple of the current F, so the ratio current over optimum is 1/x; for
  // example, x = 2 gives 0.5.
  return x > 0 ? 1 / x : Infinity;
}

double OptimumF(TPopulation& population, const TPreferenceObjective& objective) {
  // The ratio is current over optimum, so the optimum is F_now divided by it; an infinite
  // ratio means the preferences favour no fishing at all.
  const double ratio = OptimumFRatio(population, objective);
  if (std::isinf(ratio)) return 0;
  return population.FishingMortality(population.Now()) / ratio;
}

double UnexploitedCPUERatio(TPopulation& population) {
  const double status = population.CurrentStatus();
  // A near-zero status is returned as it is instead of being divided by.
  if (IsNearZero(status)) return status;
  return 1 / status;
}

double ReferencePoint(TPopulation& population, int kind, const TPreferenceObjective& objective) {
  switch (kind) {
    case rpCurrentStatus:
      return population.CurrentStatus();
    case rpMSY:
      return population.MSY();
    case rpCatchToMSY:
      return CatchToMSY(population);
    case rpFAtMSY:
      return population.FAtMSY();
    case rpFToFMSY:
      return FToFMSY(population);
    case rpEffortAtMSY:
      return EffortAtMSY(population);
    case rpOptimumF:
      return OptimumF(population, objective);
    case rpOptimumFRatio:
      return OptimumFRatio(population, objective);
    case rpTimeToUnexploited:
      // The time to reach 95% of the unexploited level.
      return population.TimeToLevel(0.95);
    case rpUnexploitedCPUE:
      return UnexploitedCPUERatio(population);
    default:
      return Missing;
  }
}

}  // namespace sarvenna
