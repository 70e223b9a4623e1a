/*
 * Combines several kernel densities, each over some of a shared list of parameters, into one joint
 * density: its log is the sum of the members' logs, and its draws come from a product of their
 * kernels. Members hang on the list's Next chain and map their own parameters to list indices.
 * Changing the member set resets standardisation, so RebuildCombination pools centres and spreads
 * over the included members, PrepareMembers hands them down, and CombineSmoothing sums the
 * members' precisions before draws are taken. Optional per-parameter data with GLM dependence
 * models lets Simulate bootstrap-refit dependent parameters and predict them from the independent
 * ones. WriteTo writes a record that the reader constructor reads back in the same order, and
 * RelinkData reattaches shared columns by id after loading.
 */
#include "probability/KernelPDFList.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "numerics/MathFunctions.h"
#include "numerics/Messages.h"
#include "numerics/Parallel.h"
#include "numerics/Probab.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"
#include "statistics/GLM.h"
#include "stock/Community.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {

namespace {

// Name given to a list built by the default constructor.
constexpr const char* kModelListName = "New Probability Model";
// Singular values of the combined precision at or below this are axes without information.
constexpr double kUncoveredPrecision = 1e-9;
// A pooled spread at or below this fraction of the parameter's size counts as none.
constexpr double kNegligibleSpread = 1e-9;

// The list index of member parameter i: its map entry, or i without a map; -1 unmapped.
int MappedIndex(const TKernelPDF& member, int i) {
  const TIntegerArray& map = member.ParameterMap();
  // With an empty map, member parameter i is list parameter i. A mapped entry may be -1 or at
  // least the list's count, so every caller range-checks the result.
  return map.empty() ? i : map[i];
}

// Gives the kind code written before each source in the record. A null source is skNone, and a
// source of any other type throws.
int SourceKindOf(const TModel* source) {
  if (!source) return skNone;
  if (dynamic_cast<const TKernelPDFList*>(source)) return skModelList;
  if (dynamic_cast<const TGLM*>(source)) return skGLM;
  if (dynamic_cast<const TMSStock*>(source)) return skStock;
  if (dynamic_cast<const TSpAbModel*>(source)) return skCommunity;
  if (dynamic_cast<const TStockAssessmentInterview*>(source)) return skInterview;
  throw EKernel(kGeneralKernelError);
}

// Inverse of SourceKindOf. skNone and unknown codes read nothing from the reader and give a null
// source.
std::unique_ptr<TModel> ReadSource(int kind, TReader& reader) {
  switch (kind) {
    case skGLM:
      return TGLM::CreateFromReader(reader);
    case skModelList:
      return TKernelPDFList::CreateFromReader(reader);
    case skStock:
      return std::make_unique<TMSStock>(reader);
    case skInterview:
      return std::make_unique<TStockAssessmentInterview>(reader);
    case skCommunity:
      return TSpAbModel::CreateFromReader(reader);
    default:
      return nullptr;
  }
}

}  // namespace

// ---- Construction and record ------------------------------------------------------------------

TKernelPDFList::TKernelPDFList() : TKernelPDF(0) {
  SetName(kModelListName);
}

// Reads fields in the order WriteTo writes them: base part, recombination flag, optional parameter
// data with one presence flag per dependence slot, members, the list's source, then one source per
// member.
TKernelPDFList::TKernelPDFList(TReader& reader) : TKernelPDF(reader) {
  needsRecombination_ = reader.ReadBoolean();
  if (reader.ReadBoolean()) {
    ReadDataVectorArray(reader, parameterData_);
    // One dependence slot per data column; SetParameterData, LoadParameterData and FreeDependence
    // keep the two arrays the same length, matching the one flag per slot that WriteTo writes.
    dependenceModels_.resize(parameterData_.size());
    for (auto& model : dependenceModels_) {
      if (reader.ReadBoolean()) model = TGLM::CreateFromReader(reader);
    }
  }
  const int members = reader.ReadInteger();
  // Members are read with the base reader, matching the base writer WriteTo uses for them.
  for (int k = 0; k < members; ++k) Append(TKernelPDF::CreateFromReader(reader));
  source_ = ReadSource(reader.ReadInteger(), reader);
  // A member's source is restored as it was saved; SetSource would reset the member's
  // standardisation and rows.
  for (TKernelPDF* member : Members()) member->source_ = ReadSource(reader.ReadInteger(), reader);
}

TKernelPDFList::~TKernelPDFList() = default;

std::unique_ptr<TKernelPDFList> TKernelPDFList::CreateFromReader(TReader& reader) {
  return std::make_unique<TKernelPDFList>(reader);
}

void TKernelPDFList::WriteTo(TWriter& writer) const {
  const std::vector<TKernelPDF*> members = Members();
  // Kinds are worked out before anything is written, so a source of unsupported type throws before
  // the writer holds any partial record.
  std::vector<int> kinds{SourceKindOf(Source())};
  for (const TKernelPDF* member : members) kinds.push_back(SourceKindOf(member->Source()));
  // The file holds the parameters' own units; the state is the same density in them.
  const_cast<TKernelPDFList*>(this)->Unstandardise();

  // Base part first, matching TKernelPDF(reader) in the reader constructor.
  TKernelPDF::WriteTo(writer);
  writer.WriteBoolean(needsRecombination_);
  writer.WriteBoolean(!parameterData_.empty());
  if (!parameterData_.empty()) {
    WriteDataVectorArray(writer, parameterData_);
    for (const auto& model : dependenceModels_) {
      writer.WriteBoolean(model != nullptr);
      if (model) model->WriteTo(writer);
    }
  }
  writer.WriteInteger(static_cast<int>(members.size()));
  // Only each member's base part is written here; member sources follow after the list's own
  // source.
  for (const TKernelPDF* member : members) member->TKernelPDF::WriteTo(writer);
  writer.WriteInteger(kinds[0]);
  if (Source()) Source()->WriteTo(writer);
  for (std::size_t k = 0; k < members.size(); ++k) {
    writer.WriteInteger(kinds[k + 1]);
    if (members[k]->Source()) members[k]->Source()->WriteTo(writer);
  }
}

// ---- Members ------------------------------------------------------------------------------

std::vector<TKernelPDF*> TKernelPDFList::Members() const {
  // Walks the Next chain starting after the list, so a list without members gives an empty vector.
  // The vector is rebuilt on each call, so indices taken from one call are valid only until the
  // chain changes.
  std::vector<TKernelPDF*> members;
  for (TModel* model = Next(); model; model = model->Next()) {
    auto* member = dynamic_cast<TKernelPDF*>(model);
    assert(member && "every member of a probability model list is a kernel density");
    members.push_back(member);
  }
  return members;
}

std::vector<TKernelPDF*> TKernelPDFList::IncludedMembers() const {
  std::vector<TKernelPDF*> members = Members();
  // Excluded members stay on the chain but take no part in standardisation, combination, density
  // or draws.
  std::erase_if(members, [](const TKernelPDF* member) { return !member->Included(); });
  return members;
}

// Counts excluded members as well.
int TKernelPDFList::ModelCount() const {
  return static_cast<int>(Members().size());
}

TKernelPDF* TKernelPDFList::Member(int k) const {
  const std::vector<TKernelPDF*> members = Members();
  // An out-of-range k gives nullptr, which ends the loop in DeleteAllModels.
  return k >= 0 && k < static_cast<int>(members.size()) ? members[k] : nullptr;
}

// Grows the list to cover the member's map and gives new list parameters the member's names and
// bounds. It then overwrites the member's names and bounds with the list's, so shared parameters
// end with the list's. Example: a list of 2 parameters and a member map {1, 3} give needed 4; list
// parameter 3 takes member parameter 1's name and bounds, and list parameter 1 passes its own to
// member parameter 0.
TKernelPDF& TKernelPDFList::AddModel(std::unique_ptr<TKernelPDF> member) {
  assert(member);
  // Pooled centres and scales stop holding once the member set changes.
  ResetStandardisation();
  const int count = member->Count();
  int needed = count;
  if (!member->ParameterMap().empty()) {
    needed = 0;
    // The highest mapped index plus one; a map of only -1 entries gives 0, and the list does not
    // grow.
    for (int g : member->ParameterMap()) needed = std::max(needed, g + 1);
  }
  const int oldCount = Count();
  if (needed > oldCount) SetCount(needed);
  // Parameters the list gains take the member's names and bounds, so that the member
  // keeps them below.
  for (int i = 0; i < count; ++i) {
    const int g = MappedIndex(*member, i);
    // Existing list parameters keep their own names and bounds.
    if (g < oldCount) continue;
    SetParameterName(g, member->ParameterName(i));
    SetLowerBound(g, member->LowerBound(i));
    SetUpperBound(g, member->UpperBound(i));
  }
  for (int i = 0; i < count; ++i) {
    const int g = MappedIndex(*member, i);
    // Unmapped member parameters keep their own names and bounds.
    if (g < 0) continue;
    member->SetParameterName(i, ParameterName(g));
    member->SetLowerBound(i, LowerBound(g));
    member->SetUpperBound(i, UpperBound(g));
  }
  // The reference is taken before Append takes ownership of the member.
  TKernelPDF& added = *member;
  Append(std::move(member));
  added.SetIncluded(true);
  return added;
}

TKernelPDF& TKernelPDFList::NewFrequencyModel() {
  // One member parameter per current list parameter, named alike; no map is set here.
  auto member = std::make_unique<TKernelPDF>(Count());
  for (int i = 0; i < Count(); ++i) member->SetParameterName(i, ParameterName(i));
  TKernelPDF& added = AddModel(std::move(member));
  // The list's drawn rows were taken without the new member, so they are dropped.
  SetUsedRows(0);
  return added;
}

void TKernelPDFList::RemoveMember(TKernelPDF* member) {
  // Ownership comes back from the chain into a local, so the member is destroyed on return, and
  // the caller's pointer is no longer valid.
  std::unique_ptr<TModel> removed = TBayesMultiNormal::Unlink(*this, member);
}

void TKernelPDFList::DeleteModel(TKernelPDF* member) {
  // Reset runs while the member is still on the chain, so it too is reset before removal.
  ResetStandardisation();
  RemoveMember(member);
  SetUsedRows(0);
}

void TKernelPDFList::DeleteAllModels() {
  while (TKernelPDF* first = Member(0)) DeleteModel(first);
  ResetStandardisation();
}

// Maps each header in the range's first row, left to right, to the list parameter of that name.
// More columns than list parameters, or an unknown name, throws EKernel. Example: headers b, a on
// a list a, b, c give {1, 0}.
TIntegerArray TKernelPDFList::MatchHeaders(const TSheetRange& range) const {
  if (range.ColumnCount() > Count()) throw EKernel(kTooManyKernelVariables);
  TIntegerArray indices;
  for (int c = 1; c <= range.ColumnCount(); ++c) {
    const std::string header = range.Cell(1, c).AsText();
    const int j = IndexOfName(header);
    if (j < 0)
      throw EKernel(std::string(kParameterName) + "\"" + header + "\"" + kParameterNotFound);
    indices.push_back(j);
  }
  return indices;
}

// Fills a new or given member from a sheet range, maps its columns to list parameters by header,
// and gives it the list's bounds in own units. On EKernel, a member created here is unlinked
// again, while a given member only loses its rows; the exception is then rethrown.
TKernelPDF& TKernelPDFList::NewFrequencyFromSheet(const TSheetRange& range, TKernelPDF* member) {
  // Headers are matched before anything changes, so a bad header leaves the list and the member
  // untouched.
  const TIntegerArray indices = MatchHeaders(range);
  const bool created = member == nullptr;
  try {
    if (created) {
      member = &AddModel(std::make_unique<TKernelPDF>(range.ColumnCount()));
    } else {
      member->SetCount(range.ColumnCount());
    }
    member->LoadFromSheet(range);
    // Member parameter i is the list parameter its header names.
    for (int i = 0; i < member->Count(); ++i) member->MapParameter(i, indices[i]);
    TVariateArray lower;
    TVariateArray upper;
    // Bounds in own units, the units of the data just loaded.
    OwnUnitBounds(lower, upper);
    member->SetBoundsFrom(lower, upper);
    member->CheckLimits();
  } catch (const EKernel&) {
    // member is still null if AddModel itself threw, in which case there is nothing to unlink.
    if (created && member) {
      ResetStandardisation();
      RemoveMember(member);
    } else if (member) {
      member->SetUsedRows(0);
    }
    throw;
  }
  return *member;
}

// ---- Standardisation fanned out to the members ------------------------------------------------

void TKernelPDFList::Standardise() {
  // The list first, then each included member in chain order.
  TKernelPDF::Standardise();
  for (TKernelPDF* member : IncludedMembers()) {
    // Rows mapped back and forth may differ in their last bits from those the draws'
    // weights were computed on.
    if (!member->Standardised()) productStale_ = true;
    member->Standardise();
  }
}

void TKernelPDFList::Unstandardise() {
  // Set before the members change, so the next Draw or DrawSample rebuilds the product through
  // CombineSmoothing.
  productStale_ = true;
  TKernelPDF::Unstandardise();
  for (TKernelPDF* member : IncludedMembers()) member->Unstandardise();
}

// Drops the standardisation of the list and its included members and clears the list's combined
// covariance. It gives those members the list's bounds in own units and flags the combination for
// rebuilding.
void TKernelPDFList::ResetStandardisation() {
  TKernelPDF::ResetStandardisation();
  Covariance().Clear();
  TVariateArray lower;
  TVariateArray upper;
  // Read after the base reset; OwnUnitBounds maps bounds through Scale and Centre only while the
  // list still reports itself standardised.
  OwnUnitBounds(lower, upper);
  for (TKernelPDF* member : IncludedMembers()) {
    member->ResetStandardisation();
    member->SetBoundsFrom(lower, upper);
  }
  needsRecombination_ = true;
}

void TKernelPDFList::SetBoundsFrom(const TVariateArray& lower, const TVariateArray& upper) {
  TKernelPDF::SetBoundsFrom(lower, upper);
  // Unlike ResetStandardisation, this reaches excluded members too.
  for (TKernelPDF* member : Members()) member->SetBoundsFrom(lower, upper);
}

void TKernelPDFList::BuildSmoothing() {
  TKernelPDF::BuildSmoothing();
  // The list's own kernel changed, so members must be recombined before the next draw.
  needsRecombination_ = true;
}

void TKernelPDFList::RefreshColumns() {
  // Columns are refreshed in own units, for the list and for every member, included or not.
  Unstandardise();
  TKernelPDF::RefreshColumns();
  for (TKernelPDF* member : Members()) member->RefreshColumns();
  needsRecombination_ = true;
}

// In the standardised state a finite bound b becomes b·Scale+Centre; infinite bounds stay as they
// are. Example: lower bound -2, scale 0.5 and centre 10 give 9.
void TKernelPDFList::OwnUnitBounds(TVariateArray& lower, TVariateArray& upper) const {
  const int n = Count();
  lower.assign(static_cast<std::size_t>(n), 0.0);
  upper.assign(static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    lower[j] = LowerBound(j);
    upper[j] = UpperBound(j);
    if (!Standardised()) continue;
    if (std::isfinite(lower[j])) lower[j] = lower[j] * Scale()[j] + Centre()[j];
    if (std::isfinite(upper[j])) upper[j] = upper[j] * Scale()[j] + Centre()[j];
  }
}

// ---- Combination ----------------------------------------------------------------------------

void TKernelPDFList::RebuildCombination() {
  // Pools each list parameter's data over all included members, standardises the list with the
  // pooled centre and scale, passes them down, and combines the kernels. It returns at once when
  // the list and every included member are already standardised.
  const std::vector<TKernelPDF*> included = IncludedMembers();
  if (Standardised() && std::all_of(included.begin(), included.end(),
                                    [](const TKernelPDF* m) { return m->Standardised(); })) {
    return;
  }
  // Reset first, so the member columns read below are in own units, and needsRecombination_ stays
  // set if any later step fails.
  ResetStandardisation();
  try {
    const int n = Count();
    TVariateArray centre(static_cast<std::size_t>(n), 0.0);
    TVariateArray spread(static_cast<std::size_t>(n), 0.0);
    TIntegerArray counts(static_cast<std::size_t>(n), 0);
    for (const TKernelPDF* member : included) {
      for (int i = 0; i < member->Count(); ++i) {
        const int j = MappedIndex(*member, i);
        // Unmapped or out-of-range parameters add nothing to the pool.
        if (j < 0 || j >= n) continue;
        const TDataVector& column = member->Column(i);
        // Only used rows count; missing values are skipped, so counts[j] is the number of valid
        // values pooled for j.
        for (int r = 0; r < member->UsedRows(); ++r) {
          if (IsMissing(column[r])) continue;
          centre[j] += column[r];
          ++counts[j];
        }
      }
    }
    for (int j = 0; j < n; ++j) {
      // A parameter no member covers keeps count 0 and centre 0.
      if (counts[j] > 0) centre[j] /= counts[j];
    }
    // A column contributes the spread of its values (missing ones skipped); a column
    // without spread contributes its kernel width when that is given in own units.
    for (const TKernelPDF* member : included) {
      for (int i = 0; i < member->Count(); ++i) {
        const int j = MappedIndex(*member, i);
        if (j < 0 || j >= n) continue;
        const TDataVector& column = member->Column(i);
        double squares = 0;
        int valid = 0;
        for (int r = 0; r < member->UsedRows(); ++r) {
          if (IsMissing(column[r])) continue;
          squares += (column[r] - centre[j]) * (column[r] - centre[j]);
          ++valid;
        }
        if (squares > 0) {
          spread[j] += squares;
        } else if (member->SmoothingFixed()) {
          // The variance is multiplied by the column's valid rows, so it enters the pooled sum of
          // squares on the same footing as a column with data.
          spread[j] += valid * member->Covariance().GetValue(i, i);
        }
      }
    }
    for (int j = 0; j < n; ++j) {
      // Negligible is relative to the parameter's size, so that a parameter of 1e-4 keeps
      // its spread; a parameter without spread is measured by its size.
      const double rms = counts[j] > 0 ? std::sqrt(spread[j] / counts[j]) : 0.0;
      const double size = counts[j] > 0 ? std::abs(centre[j]) : 0.0;
      // Example: one column 1, 2, 3 gives centre 2, squares 2 and rms √(2/3)≈0.816, above 1e-9·2,
      // so the scale is 0.816. A column all at 5 gives rms 0 and scale 5, and an uncovered
      // parameter gets scale 1 and centre 0.
      if (rms > kNegligibleSpread * size) {
        Scale()[j] = rms;
      } else {
        Scale()[j] = size > 0 ? size : 1.0;
      }
      Centre()[j] = counts[j] > 0 ? centre[j] : 0.0;
    }
    // The base Standardise uses the Centre and Scale just set.
    TKernelPDF::Standardise();
    PrepareMembers();
    CombineSmoothing();
  } catch (const std::exception&) {
    // The failure is not rethrown. The list is left unstandardised, members keep whatever
    // PrepareMembers reached, and needsRecombination_ stays set.
    TKernelPDF::ResetStandardisation();
  }
}

// Gives each included member the list's centre and scale for every mapped parameter, so all
// members standardise into one common coordinate system. Each member's kernel is then rebuilt
// there. A member is unstandardised first so that its rows return to own units under its old
// centre and scale.
void TKernelPDFList::PrepareMembers() {
  TVariateArray lower;
  TVariateArray upper;
  OwnUnitBounds(lower, upper);
  for (TKernelPDF* member : IncludedMembers()) {
    member->Unstandardise();
    for (int i = 0; i < member->Count(); ++i) {
      const int g = MappedIndex(*member, i);
      // Unmapped member parameters keep their own centre and scale.
      if (g < 0 || g >= Count()) continue;
      member->Centre()[i] = Centre()[g];
      member->Scale()[i] = Scale()[g];
    }
    member->SetBoundsFrom(lower, upper);
    member->Standardise();
    member->BuildSmoothing();
  }
}

void TKernelPDFList::CombineSmoothing() {
  // List and members must share the standardised coordinates before their precisions can be
  // summed.
  Standardise();
  const int n = Count();
  TSqMatrix combined(n);
  combined.Clear();
  for (const TKernelPDF* member : IncludedMembers()) {
    const TSqMatrix& precision = member->Precision();
    for (int r = 0; r < member->Count(); ++r) {
      const int gr = MappedIndex(*member, r);
      if (gr < 0 || gr >= n) continue;
      for (int c = 0; c < member->Count(); ++c) {
        const int gc = MappedIndex(*member, c);
        if (gc < 0 || gc >= n) continue;
        // A list parameter shared by two members gets the sum of both members' precisions.
        combined.SetValue(gr, gc, combined.GetValue(gr, gc) + precision.GetValue(r, c));
      }
    }
  }
  TSqMatrix u(combined);
  auto axes = std::make_unique<TSqMatrix>();
  TVector singular;
  u.SingularValueDecompose(singular, *axes);
  bool covered = true;
  for (int i = 0; i < singular.Count(); ++i) {
    // Near-zero singular values are zeroed. A list parameter that no member maps leaves a zero row
    // and column, which gives at least one such value and makes covered false.
    if (std::abs(singular[i]) <= kUncoveredPrecision) {
      singular[i] = 0;
      covered = false;
    }
  }
  axes_ = std::move(axes);
  axisPrecisions_ = singular;
  axisVariances_ = singular;
  axisVariances_.PseudoReciprocal();
  // Cleared so that the kernel matrices below are the plain ones.
  currentRowFactors_.clear();
  // Precision = Axes·diag(w)·Axesᵀ (the summed precision), H its pseudo-inverse, and a
  // factor of H that also serves when some axis carries no information.
  BuildKernelMatrices({}, false);
  // Records whether every axis of the combined precision carries information.
  included_ = covered;
  // The draws' weights depend on the members alone: they are kept while the members
  // give the same rows and kernels.
  std::vector<TKernelProduct::TFactor> factors = ProductFactors();
  // A product with the same count and factors is kept, so its weights are not recomputed.
  if (!product_ || product_->Count() != n || product_->Factors() != factors) {
    product_ = std::make_unique<TKernelProduct>(n, std::move(factors));
  }
  productStale_ = false;
  needsRecombination_ = false;
}

// ---- Density and draws ----------------------------------------------------------------------

double TKernelPDFList::LogDensity(const TVariateArray& x) {
  double sum = 0;
  TVariateArray own;
  for (TKernelPDF* member : IncludedMembers()) {
    // Reset for each member, since members differ in count.
    own.assign(static_cast<std::size_t>(member->Count()), Missing);
    for (int i = 0; i < member->Count(); ++i) {
      const int g = MappedIndex(*member, i);
      if (g >= 0 && g < static_cast<int>(x.size())) own[i] = x[g];
    }
    sum += member->LogDensity(own);
  }
  return sum;
}

double TKernelPDFList::Density(const TVariateArray& x) {
  return std::exp(LogDensity(x));
}

void TKernelPDFList::Draw(TVariateArray& out) {
  const int n = Count();
  // A list without members gives a zero vector of Count() entries.
  out.assign(static_cast<std::size_t>(n), 0.0);
  if (!Next()) return;
  // Standardising first may set productStale_, which the check below then sees.
  Standardise();
  if (needsRecombination_ || productStale_ || !product_) CombineSmoothing();
  product_->Draw(out);
  try {
    // A failed reflection shows a message before the exception reaches the caller.
    ReflectIntoBounds(out);
  } catch (const EMathFunction&) {
    ShowMessage(kSmoothingIncorrectlyDefined);
    throw;
  }
}

// Builds one factor per included member with rows. Each factor holds the member's map to list
// parameters and its rows grouped by row factors, and each group carries its own precision matrix
// and log normaliser for weighting its centres.
std::vector<TKernelProduct::TFactor> TKernelPDFList::ProductFactors() const {
  static const TVariateArray kNoFactors;
  std::vector<TKernelProduct::TFactor> factors;
  for (TKernelPDF* member : IncludedMembers()) {
    if (member->UsedRows() == 0) continue;
    // The plain kernel, whatever row the member's own draws left applied.
    member->ApplyRowFactors(kNoFactors);
    const int k = member->Count();
    TKernelProduct::TFactor factor;
    factor.map.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) {
      const int g = MappedIndex(*member, i);
      // Out-of-range list indices become -1, like unmapped ones.
      factor.map[i] = g >= 0 && g < Count() ? g : -1;
    }
    // ½ ln pdet P and the rank of the plain kernel.
    double logDeterminant = 0;
    int rank = 0;
    const TVector& precisions = member->AxisPrecisions();
    for (int a = 0; a < precisions.Count(); ++a) {
      // Non-positive and NaN precisions are skipped, so this is a pseudo-determinant over the
      // rank.
      if (!(precisions[a] > 0)) continue;
      logDeterminant += std::log(precisions[a]);
      ++rank;
    }
    // Example: a single axis of precision 4 gives ½·ln 4 − ½·ln 2π ≈ 0.693 − 0.919 = −0.226.
    const double plainLogNormaliser =
        0.5 * logDeterminant - 0.5 * rank * std::log(2 * std::numbers::pi);
    const TSqMatrix& precision = member->Precision();
    const TVariateMatrix& rowFactors = member->RowFactors();
    std::vector<TVariateArray> keys;
    TVariateArray row;
    for (int r = 0; r < member->UsedRows(); ++r) {
      // Rows beyond the row factors, or with empty factors, share the plain group.
      const bool hasFactors = r < static_cast<int>(rowFactors.size()) && !rowFactors[r].empty();
      const TVariateArray& key = hasFactors ? rowFactors[r] : kNoFactors;
      // Groups are keyed by exact equality of the factor arrays.
      auto found = std::find(keys.begin(), keys.end(), key);
      if (found == keys.end()) {
        // A row whose kernel is widened by f along its parameters has the precision
        // diag(1/f)·P·diag(1/f) and its normalising constant divided by the product of f.
        TKernelProduct::TKernelGroup group;
        group.precision.resize(static_cast<std::size_t>(k) * k);
        group.logNormaliser = plainLogNormaliser;
        for (int i = 0; i < k; ++i) {
          const double fi = key.empty() ? 1.0 : key[i];
          if (!key.empty()) group.logNormaliser -= std::log(fi);
          for (int j = 0; j < k; ++j) {
            const double fj = key.empty() ? 1.0 : key[j];
            // Example: k = 2 and factors (2, 1) give entries P00/4, P01/2 and P11/1, and the log
            // normaliser drops by ln 2.
            group.precision[i * k + j] = precision.GetValue(i, j) / (fi * fj);
          }
        }
        keys.push_back(key);
        factor.groups.push_back(std::move(group));
        // Re-pointed because push_back may invalidate the earlier iterator.
        found = keys.end() - 1;
      }
      // The member's current row, in the standardised coordinates the precision is given in.
      member->ReadRow(r, row);
      factor.groups[found - keys.begin()].centres.push_back(row);
    }
    factors.push_back(std::move(factor));
  }
  return factors;
}

void TKernelPDFList::ReportProgress(const TProgressCallback& progress) {
  // Callback first, then the event hook, each only when set.
  if (progress) progress();
  if (ProcessEvents) ProcessEvents();
}

// Fills count rows of the list's own columns with draws from the member product, in blocks of 64
// spread over worker threads. It then rebuilds the list's own kernel from the new sample.
void TKernelPDFList::DrawSample(int count, const TProgressCallback& progress) {
  // A negative count draws nothing.
  count = std::max(count, 0);
  SetUsedRows(count);
  // One report per 1% of count; below 100 draws step is 0 and nothing is reported.
  const int step = count / 100;
  Standardise();
  // Set k takes its random numbers from stream k of a family drawn from GlobalRan, so a
  // seeded sample is the same on any number of threads. Sets are drawn in blocks, each
  // thread with its own workspace and generator; progress is told by the calling thread.
  const std::uint64_t family = GlobalRan().Word();
  // Without members, or for count 0, the rows are filled with zeros.
  const bool drawn = count > 0 && Next() != nullptr;
  if (drawn && (needsRecombination_ || productStale_ || !product_)) CombineSmoothing();
  constexpr int kBlock = 64;
  // Example: count 130 gives 3 blocks, covering rows 0–63, 64–127 and 128–129.
  const int blocks = (count + kBlock - 1) / kBlock;
  // At least one worker, and never more workers than blocks.
  const int workers = std::min(ThreadCount(), std::max(blocks, 1));
  std::atomic<int> done{0};
  std::atomic<bool> reflectionFailed{false};
  int told = 0;
  const auto tell = [&](int reached) {
    for (; step > 0 && told < reached / step; ++told) ReportProgress(progress);
  };
  std::vector<TKernelProduct::TWorkspace> workspaces;
  // One workspace per worker, indexed by the w each task receives.
  for (int w = 0; w < workers && drawn; ++w) workspaces.push_back(product_->NewWorkspace());
  try {
    RunTasks(blocks, workers, [&](int w, int block) {
      TRan generator;
      const TRanScope scope(generator);
      TVariateArray x;
      const int end = std::min(count, (block + 1) * kBlock);
      for (int k = block * kBlock; k < end; ++k) {
        // The seed depends only on family and k, so row k does not depend on which block or thread
        // draws it.
        generator.SetSeed(StreamSeed(family, static_cast<std::uint64_t>(k)));
        x.assign(static_cast<std::size_t>(Count()), 0.0);
        if (drawn) {
          product_->Draw(x, workspaces[static_cast<std::size_t>(w)]);
          try {
            ReflectIntoBounds(x);
          } catch (const EMathFunction&) {
            reflectionFailed = true;
            throw;
          }
        }
        // Each row belongs to one block, so tasks write disjoint rows.
        for (int j = 0; j < Count(); ++j) Column(j)[k] = x[j];
      }
      // done sums the finished draws over all workers.
      done += end - block * kBlock;
      if (w == 0) tell(done);
    });
  } catch (const EMathFunction&) {
    // The message is shown only when reflection failed; other EMathFunction errors are rethrown
    // without one.
    if (reflectionFailed) ShowMessage(kSmoothingIncorrectlyDefined);
    throw;
  }
  // Makes up the ticks worker 0 did not report, so the total reaches count/step; for example,
  // count 250 gives 125.
  tell(count);
  // Rebuilding the kernel also sets needsRecombination_.
  BuildSmoothing();
}

void TKernelPDFList::GetDraw(int k, TVariateArray& out) const {
  if (!RowCache().empty()) {
    // at() throws std::out_of_range for k outside the cache.
    out = RowCache().at(static_cast<std::size_t>(k));
  } else {
    ReadRow(k, out);
  }
}

// ---- Columns and links ----------------------------------------------------------------------

void TKernelPDFList::SetCount(int n) {
  // Parameter data and dependence models are indexed by parameter, so shrinking discards all of
  // them.
  if (n < Count()) FreeDependence();
  TKernelPDF::SetCount(n);
}

void TKernelPDFList::SetSampleCount(int n) {
  // Dependence models store one sample per drawn row, so they follow the list's count.
  TKernelPDF::SetSampleCount(n);
  for (const auto& model : dependenceModels_) {
    if (model) model->SetSampleCount(n);
  }
}

// Numbers columns in the order base, parameter data, members, dependence models. FindColumnById
// and FindUnresolved search in the same order.
void TKernelPDFList::AssignColumnIds(int& counter) {
  TKernelPDF::AssignColumnIds(counter);
  for (const auto& column : parameterData_) {
    if (column) column->AssignColumnId(counter);
  }
  for (TKernelPDF* member : Members()) member->AssignColumnIds(counter);
  for (const auto& model : dependenceModels_) {
    if (model) model->AssignColumnIds(counter);
  }
}

TDataVector* TKernelPDFList::FindColumnById(int id) {
  // The first match in search order wins.
  if (TDataVector* found = TKernelPDF::FindColumnById(id)) return found;
  for (const auto& column : parameterData_) {
    if (column && column->ColumnId() == id) return column.get();
  }
  for (TKernelPDF* member : Members()) {
    if (TDataVector* found = member->FindColumnById(id)) return found;
  }
  for (const auto& model : dependenceModels_) {
    if (!model) continue;
    if (TDataVector* found = model->FindColumnById(id)) return found;
  }
  return nullptr;
}

// A negative id marks a column still waiting to be linked to the column whose id is its negation.
TDataVector* TKernelPDFList::FindUnresolved() {
  if (TDataVector* found = TKernelPDF::FindUnresolved()) return found;
  for (const auto& column : parameterData_) {
    if (column && column->ColumnId() < 0) return column.get();
  }
  for (TKernelPDF* member : Members()) {
    if (TDataVector* found = member->FindUnresolved()) return found;
  }
  for (const auto& model : dependenceModels_) {
    if (!model) continue;
    if (TDataVector* found = model->FindUnresolved()) return found;
  }
  return nullptr;
}

// Repeatedly takes an unresolved column, attaches it to the column whose id is the negated one,
// and zeroes its id so it counts as resolved. Afterwards every column is renumbered from 1.
void TKernelPDFList::RelinkData() {
  while (TDataVector* column = FindUnresolved()) {
    const int id = column->ColumnId();
    // The lowest int has no positive negation.
    if (id == std::numeric_limits<int>::min()) throw EValueStream(kInvalidPropertyValue);
    TDataVector* source = FindColumnById(-id);
    // The id is cleared before the lookup result is used, so a column with no target is not found
    // again and the loop ends.
    column->SetColumnId(0);
    if (!source) continue;
    // A link that would lead back to the column itself throws.
    if (column->LeadsBackFrom(source)) throw EValueStream(kInvalidPropertyValue);
    column->Attach(source);
  }
  int counter = 1;
  AssignColumnIds(counter);
}

bool TKernelPDFList::LoadedModelsFit() const {
  // The list and every member, included or not, must fit the list's count.
  if (!LoadedPartsFit(Count())) return false;
  const std::vector<TKernelPDF*> members = Members();
  return std::all_of(members.begin(), members.end(),
                     [this](const TKernelPDF* member) { return member->LoadedPartsFit(Count()); });
}

// ---- Parameter data and dependence --------------------------------------------------------

bool TKernelPDFList::HasParameterData(int i) const {
  return ParameterData(i) != nullptr;
}

TDataVector* TKernelPDFList::ParameterData(int i) const {
  return i >= 0 && i < static_cast<int>(parameterData_.size()) ? parameterData_[i].get() : nullptr;
}

int TKernelPDFList::ParameterDataCount() const {
  return static_cast<int>(std::count_if(parameterData_.begin(), parameterData_.end(),
                                        [](const auto& column) { return column != nullptr; }));
}

// The first present column's row count, or 0 with none; new columns are sized to it.
int TKernelPDFList::ParameterDataRows() const {
  for (const auto& column : parameterData_) {
    if (column) return column->Count();
  }
  return 0;
}

// Ignores out-of-range i. The first column created sizes both arrays to Count(); an existing
// column is kept as it is.
void TKernelPDFList::SetParameterData(int i, bool present) {
  if (i < 0 || i >= Count()) return;
  if (present) {
    if (parameterData_.empty()) {
      parameterData_.resize(static_cast<std::size_t>(Count()));
      dependenceModels_.resize(static_cast<std::size_t>(Count()));
    }
    if (parameterData_[i]) return;
    auto column = std::make_unique<TDataVector>(ParameterDataRows());
    column->SetName(ParameterName(i));
    column->SetVariableKind(varCovariate);
    // The id is the parameter's index.
    column->SetColumnId(i);
    parameterData_[i] = std::move(column);
  } else if (HasParameterData(i)) {
    // Made independent first, so no dependence model remains built on this parameter as its
    // response.
    MakeIndependent(i);
    ReplaceParameterData(i, nullptr);
  }
}

// Models are redirected from the old column to the replacement before the old one is destroyed. i
// must lie within parameterData_.
void TKernelPDFList::ReplaceParameterData(int i, std::unique_ptr<TDataVector> replacement) {
  std::unique_ptr<TDataVector>& slot = parameterData_[i];
  if (slot) {
    for (const auto& model : dependenceModels_) {
      if (model) model->ReplaceSource(slot.get(), replacement.get());
    }
  }
  slot = std::move(replacement);
}

void TKernelPDFList::LoadParameterData(const TSheetRange& range) {
  rowCache_.clear();
  // Headers are matched before anything is read or replaced, so a bad header leaves the data as it
  // was.
  const TIntegerArray indices = MatchHeaders(range);
  DataVectorArray read;
  for (int c = 1; c <= range.ColumnCount(); ++c) {
    auto column = std::make_unique<TDataVector>();
    column->ReadFromRange(TRangeColumn(range, c));
    read.push_back(std::move(column));
  }
  // Resizing keeps columns of parameters the range does not name.
  parameterData_.resize(static_cast<std::size_t>(Count()));
  dependenceModels_.resize(static_cast<std::size_t>(Count()));
  for (std::size_t c = 0; c < read.size(); ++c) {
    const int j = indices[c];
    MakeIndependent(j);
    read[c]->SetVariableKind(varCovariate);
    read[c]->SetColumnId(j);
    ReplaceParameterData(j, std::move(read[c]));
  }
}

bool TKernelPDFList::IsDependent(int i) const {
  return DependenceModel(i) != nullptr;
}

TGLM* TKernelPDFList::DependenceModel(int i) const {
  if (i < 0 || i >= Count() || i >= static_cast<int>(dependenceModels_.size())) return nullptr;
  return dependenceModels_[i].get();
}

// Requires data for parameter i. Marks that column as the response and gives the model only a view
// of it; explanatory columns come later.
std::unique_ptr<TGLM> TKernelPDFList::NewDependenceModel(int i) {
  TDataVector& response = *parameterData_[i];
  response.SetVariableKind(varResponse);
  auto model = std::make_unique<TGLM>();
  model->SetYColumn(TDataVector::CreateView(response));
  model->SetName(response.Name());
  model->SetRowCount(response.Count());
  model->SetSampleCount(UsedRows());
  return model;
}

void TKernelPDFList::SetDependent(int i, bool dependent) {
  if (i < 0 || i >= Count()) throw EKernel(kParameterNotFound);
  if (!HasParameterData(i)) throw EKernel(ParameterName(i) + kParameterHasNoInformation);
  if (!dependent) {
    MakeIndependent(i);
    return;
  }
  // Replaces any existing model with one holding only the response; PrepareDependence adds the
  // explanatory columns.
  dependenceModels_[i] = NewDependenceModel(i);
}

void TKernelPDFList::MakeIndependent(int i) {
  if (!IsDependent(i)) return;
  // The model holds views of the parameter data only; freeing it frees no shared column.
  dependenceModels_[i].reset();
  parameterData_[i]->SetVariableKind(varCovariate);
}

// With names, the explanatory columns are views of those parameters' data in index order. Without
// names, the explanatory columns of the last parameter's model are copied.
void TKernelPDFList::DefineDependence(int i, const TStringArray& names) {
  if (i < 0 || i >= Count()) throw EKernel(kParameterNotFound);
  if (!HasParameterData(i)) throw EKernel(ParameterName(i) + kParameterHasNoInformation);
  dependenceModels_[i].reset();
  if (!names.empty()) {
    TIntegerArray indices;
    for (const std::string& name : names) {
      const int j = IndexOfName(name);
      // An unknown name gives an index without data and throws here.
      if (!HasParameterData(j)) throw EKernel(name + kParameterNotFound);
      indices.push_back(j);
    }
    // Sorted, so the column order follows parameter index whatever the order of the names.
    std::sort(indices.begin(), indices.end());
    std::unique_ptr<TGLM> model = NewDependenceModel(i);
    for (int j : indices) {
      const int k = model->AddXColumn(TDataVector::CreateView(*parameterData_[j]));
      model->SetParameterName(k, parameterData_[j]->Name());
    }
    dependenceModels_[i] = std::move(model);
    return;
  }
  // For i == Count()-1 that slot was just reset above, so this throws.
  const TGLM* pattern = DependenceModel(Count() - 1);
  if (!pattern) throw EKernel(kXVariablesMustBeDefined);
  std::unique_ptr<TGLM> model = NewDependenceModel(i);
  if (pattern->HasConstant()) model->AddConstant();
  for (int k = pattern->HasConstant() ? 1 : 0; k < pattern->Count(); ++k) {
    const int added = model->AddXColumn(TDataVector::CreateCopy(pattern->GetXColumn(k)));
    model->SetParameterName(added, pattern->ParameterName(k));
  }
  dependenceModels_[i] = std::move(model);
}

// Rebuilds every dependent model as a constant plus views of each independent parameter that has
// data, in index order.
void TKernelPDFList::PrepareDependence() {
  if (parameterData_.empty()) return;
  const int withData = ParameterDataCount();
  const int dependent =
      static_cast<int>(std::count_if(dependenceModels_.begin(), dependenceModels_.end(),
                                     [](const auto& m) { return m != nullptr; }));
  if (withData == 0 || dependent == 0) return;
  // Example: 3 data columns with 2 dependent pass; with all 3 dependent this throws, as nothing
  // remains to explain them.
  if (dependent >= withData) throw EKernel(kSomeXVariablesMustBeDefined);
  for (int d = 0; d < Count(); ++d) {
    TGLM* model = DependenceModel(d);
    if (!model) continue;
    model->RemoveConstant();
    model->SetCount(0);
    model->SetRowCount(parameterData_[d]->Count());
    // The constant comes first; Simulate relies on this order, with x[0] = 1 and x[k+1] the k-th
    // independent parameter.
    model->AddConstant();
    for (int j = 0; j < Count(); ++j) {
      if (!HasParameterData(j) || IsDependent(j)) continue;
      const int k = model->AddXColumn(TDataVector::CreateView(*parameterData_[j]));
      model->SetParameterName(k, parameterData_[j]->Name());
    }
    model->SetSampleCount(UsedRows());
  }
}

void TKernelPDFList::FreeDependence() {
  dependenceModels_.clear();
  parameterData_.clear();
}

// Fills the list's columns in three stages: draws for parameters the combined kernel covers, a
// bootstrap refit of the dependence models, and then predictions of the dependent parameters from
// each row's independent values.
void TKernelPDFList::Simulate(const TProgressCallback& progress) {
  RefreshColumns();
  // The source is simulated before the list's own draws.
  if (Source()) Source()->Simulate(progress);
  // Reports once per 1% of rows in each of the two row loops below.
  const int step = UsedRows() / 100;
  int counter = 0;
  const auto tick = [&] {
    if (step > 0 && ++counter == step) {
      ReportProgress(progress);
      counter = 0;
    }
  };
  if (Next()) {
    RebuildCombination();
    ResetRows();
    TBooleanArray filled(static_cast<std::size_t>(Count()));
    // Parameters whose combined kernel variance is near zero keep whatever ResetRows left in their
    // columns.
    for (int i = 0; i < Count(); ++i) filled[i] = !IsNearZero(Covariance().GetValue(i, i));
    TVariateArray x;
    for (int r = 0; r <= RowHigh(); ++r) {
      Draw(x);
      for (int i = 0; i < Count(); ++i) {
        if (filled[i]) Column(i)[r] = x[i];
      }
    }
    // Back to own units before the data-driven stage reads these columns.
    Unstandardise();
  }
  if (dependenceModels_.empty()) return;
  PrepareDependence();
  std::vector<int> dependent;
  std::vector<int> independent;
  for (int i = 0; i < Count(); ++i) {
    if (IsDependent(i)) {
      dependent.push_back(i);
    } else if (HasParameterData(i)) {
      independent.push_back(i);
    }
  }
  // Parameter data without a dependent parameter leaves nothing to predict.
  if (dependent.empty()) return;
  // Each model starts from its fit to the data, whose residuals the bootstrap resamples.
  for (int d : dependent) {
    dependenceModels_[d]->Fit();
    dependenceModels_[d]->BeginSimulation();
  }
  try {
    // Every dependent model has the same row count, that of its response column.
    const int observations = dependenceModels_[dependent.front()]->RowCount();
    TIntegerArray rows(static_cast<std::size_t>(observations));
    for (int r = 0; r <= UsedRowHigh(); ++r) {
      // Resampling with replacement: each replicate draws observations row indices from GlobalRan.
      for (int& row : rows) row = GlobalRan().UniformInt(observations);
      // Every model of the chain refits to the same resampled rows.
      for (int d : dependent) {
        TGLM& model = *dependenceModels_[d];
        model.PerturbWith(rows);
        try {
          model.Fit();
        } catch (const std::exception&) {
          // This replicate keeps the estimates the failed fit left.
        }
        model.StoreSample(r);
      }
      tick();
    }
  } catch (...) {
    // Every model leaves simulation mode before the error propagates.
    for (int d : dependent) dependenceModels_[d]->EndSimulation();
    throw;
  }
  for (int d : dependent) dependenceModels_[d]->EndSimulation();
  // PrepareDependence gives every dependent model the same columns, so the first model's count
  // sizes x for all of them.
  TVariateArray x(static_cast<std::size_t>(dependenceModels_[dependent.front()]->Count()), 0.0);
  // The constant's coefficient.
  x[0] = 1;
  counter = 0;
  for (int r = 0; r <= UsedRowHigh(); ++r) {
    // The second bound keeps x within the model's column count.
    for (std::size_t k = 0; k < independent.size() && k + 1 < x.size(); ++k) {
      x[k + 1] = Column(independent[k])[r];
    }
    for (int d : dependent) {
      TGLM& model = *dependenceModels_[d];
      model.LoadSample(r);
      // The prediction overwrites whatever the kernel stage drew for this parameter.
      Column(d)[r] = model.Predict(x);
    }
    tick();
  }
}

}  // namespace sarvenna
