/*
 * Implements typed data columns and their helpers. It provides names of variable kinds,
 * factor-level lists kept sorted without regard to case, a table of transform conversions applied
 * as checked element operations, and TDataVector views. A view links to a source (LinkSource),
 * re-derives its values from it (RefreshValues shares the block or copies, maps and gathers), then
 * re-applies its own transform through SetTransform, which takes its own copy before
 * ConvertTransform changes anything. Text reads through a view are written into the source and the
 * view is then refreshed. Records store a view as a negative source id for the owner to relink.
 */
#include "statistics/DataVectors.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <optional>

#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

// Indexed by kind value; entry 0 is empty, so kind 0 has the name "".
const std::array<const char*, kVariableKindCount> VariableKindNames = {
    "",           "Y Variable",  "Offset",   "Binomial Trials", "Variance",
    "Time Index", "X Covariate", "X Factor", "Constant",        "Frequency"};

std::string VariableKindName(int kind) {
  if (kind < 0 || kind >= kVariableKindCount) return "";
  return VariableKindNames[kind];
}

// Both "" and an unknown name give 0, the first match.
int VariableKindFromName(const std::string& name) {
  for (int k = 0; k < kVariableKindCount; ++k) {
    if (name == VariableKindNames[k]) return k;
  }
  return 0;
}

namespace {

std::string Trimmed(const std::string& text) {
  // Every character up to space counts as blank, control characters included.
  const auto isBlank = [](unsigned char c) { return c <= ' '; };
  auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
  // For all-blank text first lies past last, so the result is empty.
  return first < last ? std::string(first, last) : std::string();
}

// Three-way comparison ignoring the case of ASCII letters.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // The shorter text sorts first when it is a prefix: "ab" before "Abc".
  return a.size() < b.size() ? -1 : 1;
}

// Item i of a string list, "" outside it.
std::string Item(const TStringArray& list, int i) {
  return i >= 0 && i < static_cast<int>(list.size()) ? list[i] : std::string();
}

// Where level belongs in the sorted list levels.
TStringArray::const_iterator LevelPosition(const TStringArray& levels, const std::string& level) {
  // Valid only on a list sorted by the same comparison; the result is the first level not below
  // level, where an equal one would sit.
  return std::lower_bound(
      levels.begin(), levels.end(), level,
      [](const std::string& a, const std::string& b) { return CompareIgnoringCase(a, b) < 0; });
}

// Moves the level codes in `codes` from their positions in `previous` to the positions of
// the same levels in `current` (which holds every level of previous).
void RecodeFactor(TVector& codes, const TStringArray& previous, const TStringArray& current) {
  for (int i = 0; i < codes.Count(); ++i) {
    if (IsMissing(codes[i])) continue;
    // Codes are rounded; Missing codes and codes outside previous are left as they are. Example:
    // previous {"a","c"}, current {"a","b","c"}: code 1 ("c") becomes 2.
    const double code = std::nearbyint(codes[i]);
    if (code < 0 || code >= static_cast<double>(previous.size())) continue;
    const auto at = LevelPosition(current, previous[static_cast<std::size_t>(code)]);
    codes[i] = static_cast<double>(at - current.begin());
  }
}

TRowMap NormalisedRowMap(TRowMap rows) {
  // An empty map becomes null, so "all rows" has one form; maps are compared by identity
  // elsewhere.
  if (rows && rows->empty()) return nullptr;
  return rows;
}

int LargestEntry(const TIntegerArray& rows) {
  // -1 for an empty list.
  return rows.empty() ? -1 : *std::max_element(rows.begin(), rows.end());
}

void RequireValidTransform(int t) {
  if (t < 0 || t >= kTransformCount) throw EVector(kTransformNotSupported);
}

// The element operations of the transform conversions.
enum TConversionOp : std::uint8_t {
  // No operation: pads a step, and an empty first slot ends the conversion.
  opEnd,
  opSqrt,
  opLnValid,
  opExp,
  opReciprocal,
  opSquare,
  opLn,
  opScaleTwo,
  opScaleHalf,
  opNegate
};
// Up to two steps of up to two operations; the transform is recorded as "None" between
// the steps.
using TConversion = std::array<std::array<TConversionOp, 2>, 2>;
using TStep = std::array<TConversionOp, 2>;
constexpr TStep kNoStep = {opEnd, opEnd};
// A single step, with no transform recorded in between; for example Square root to Log is
// One(opLn, opScaleTwo): ln(sqrt x) * 2 = ln x.
constexpr TConversion One(TConversionOp a, TConversionOp b = opEnd) {
  return {{{a, b}, kNoStep}};
}
// Two one-operation steps; for example Square root to Exponent squares back to raw values
// (recorded as None), then takes exp.
constexpr TConversion Two(TConversionOp a, TConversionOp b) {
  return {{{a, opEnd}, {b, opEnd}}};
}
// The diagonal of the table; ConvertTransform returns before using it when from equals to.
constexpr TConversion kSame = {kNoStep, kNoStep};

// kConversions[from][to] in the order None, Square root, Log, Exponent, Reciprocal.
constexpr std::array<std::array<TConversion, kTransformCount>, kTransformCount> kConversions = {{
    {kSame, One(opSqrt), One(opLnValid), One(opExp), One(opReciprocal)},
    {One(opSquare), kSame, One(opLn, opScaleTwo), Two(opSquare, opExp),
     Two(opSquare, opReciprocal)},
    {One(opExp), One(opScaleHalf, opExp), kSame, Two(opExp, opExp), One(opNegate, opExp)},
    {One(opLn), Two(opLn, opSqrt), Two(opLn, opLn), kSame, Two(opLn, opReciprocal)},
    {One(opReciprocal), Two(opReciprocal, opSqrt), One(opLn, opNegate), Two(opReciprocal, opExp),
     kSame},
}};

void ApplyOperation(TVector& v, TConversionOp op) {
  switch (op) {
    case opSqrt:
      v.SqrtInPlace();
      break;
    case opLnValid:
      v.LnValid();
      break;
    case opExp:
      v.ExpInPlace();
      break;
    case opReciprocal:
      v.Reciprocal();
      break;
    case opSquare:
      v.Square();
      break;
    case opLn:
      v.LnInPlace();
      break;
    case opScaleTwo:
      v.Scale(2);
      break;
    case opScaleHalf:
      v.Scale(0.5);
      break;
    case opNegate:
      v.Negate();
      break;
    case opEnd:
      break;
  }
}

// Applies one operation and reports a fault of the arithmetic (a finite value that became
// infinite or NaN: log of a non-positive value, overflow, division by zero) as a failed
// conversion. LnValid maps non-positive values to Missing on purpose and is not checked.
void ApplyCheckedOperation(TVector& v, TConversionOp op) {
  if (op == opLnValid) {
    ApplyOperation(v, op);
    return;
  }
  // Only values finite before and non-finite after count, so values already infinite or NaN pass
  // through; on a throw the whole operation has already been applied.
  std::vector<bool> wasFinite(v.Count());
  for (int i = 0; i < v.Count(); ++i) wasFinite[i] = std::isfinite(v[i]);
  ApplyOperation(v, op);
  for (int i = 0; i < v.Count(); ++i) {
    if (wasFinite[i] && !std::isfinite(v[i])) throw EVector(kTransformInappropriate);
  }
}

}  // namespace

void AddFactorLevel(TStringArray& levels, const std::string& text) {
  // Blank text adds the level "" once; on a duplicate the spelling added first is kept.
  const std::string level = Trimmed(text);
  auto at = LevelPosition(levels, level);
  if (at != levels.end() && CompareIgnoringCase(*at, level) == 0) return;
  levels.insert(at, level);
}

std::string FactorLevelsText(const TStringArray& levels) {
  std::string text;
  // An empty list gives "".
  for (const std::string& level : levels) text += level + "\r\n";
  return text;
}

void SetFactorLevelsText(TStringArray& levels, const std::string& text) {
  levels.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    AddFactorLevel(levels, text.substr(start, end - start));
    // CR LF is one break, so the text FactorLevelsText wrote ends the loop without an extra empty
    // line and reads back to the same list.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
}

void ConvertTransform(TVector& v, Transform& from, int to) {
  // Only to is checked; from indexes the table and must already be a valid transform.
  RequireValidTransform(to);
  if (to == from) return;
  const TConversion& conversion = kConversions[from][to];
  try {
    // The loop stops at the first empty step; after the first of two steps from becomes None, so a
    // failure in the second leaves from matching the values.
    for (int step = 0; step < 2 && conversion[step][0] != opEnd; ++step) {
      for (TConversionOp op : conversion[step]) ApplyCheckedOperation(v, op);
      if (step == 0 && conversion[1][0] != opEnd) from = trNone;
    }
  } catch (const EVector&) {
    // Any EVector from the vector operations is reported as the same inappropriate-transform
    // failure.
    throw EVector(kTransformInappropriate);
  }
  // from takes the target only after every step succeeded.
  from = static_cast<Transform>(to);
}

// ---- TDataVector ----------------------------------------------------------------------

TDataVector::TDataVector(int n) : TVector(n) {}

TDataVector::TDataVector(TReader& reader) {
  ReadFrom(reader);
}

std::unique_ptr<TDataVector> TDataVector::CreateCopy(const TDataVector& other) {
  auto copy = std::make_unique<TDataVector>();
  // Owned values are copied. Shared ones share the block, with orientation set separately. The
  // variable kind, levels, Flags and ColumnId keep the defaults of a new column.
  if (other.ownsValues_) {
    copy->TVector::operator=(other);
  } else {
    copy->ShareStorageOf(other);
    copy->SetKind(other.Kind());
  }
  // Linked without a refresh, since the values are already in place.
  if (other.source_) copy->LinkSource(&other.SourceRef());
  copy->ownsValues_ = other.ownsValues_;
  copy->transform_ = other.transform_;
  copy->name_ = other.name_;
  copy->rowMap_ = other.rowMap_;
  return copy;
}

std::unique_ptr<TDataVector> TDataVector::CreateView(TDataVector& source) {
  auto view = std::make_unique<TDataVector>();
  // The new column has kind 0, so Attach skips the factor-level branch.
  view->Attach(&source);
  return view;
}

std::unique_ptr<TDataVector> TDataVector::CreateFromReader(TReader& reader) {
  return std::make_unique<TDataVector>(reader);
}

TDataVector* TDataVector::Source() const {
  assert(!source_ || !sourceAlive_.expired());
  return source_;
}

TDataVector& TDataVector::SourceRef() const {
  assert(source_ && "column is not a view");
  assert(!sourceAlive_.expired() && "a view outlived its source; the owner must detach it");
  return *source_;
}

bool TDataVector::LeadsBackFrom(const TDataVector* source) const {
  // Walks raw source_ pointers, so no liveness assertion fires on the way.
  for (const TDataVector* s = source; s; s = s->source_)
    if (s == this) return true;
  return false;
}

void TDataVector::LinkSource(TDataVector* source) {
  for (const TDataVector* s = source; s; s = s->source_) {
    assert(s != this && "a column cannot be a view of itself");
  }
  // source must be non-null. The source's alive_ is kept as a weak pointer, so the source's
  // destruction shows as expiry.
  source_ = source;
  sourceAlive_ = source->alive_;
}

void TDataVector::UnlinkSource() {
  source_ = nullptr;
  sourceAlive_.reset();
}

bool TDataVector::LevelsAreSources() const {
  // Compares the shared pointers, not the level texts.
  return levels_ && source_ && levels_ == SourceRef().levels_;
}

int TDataVector::HighestLevel() const {
  // An empty level list gives -1.
  return levels_ ? static_cast<int>(levels_->size()) - 1 : 0;
}

void TDataVector::SetLength(int n) {
  // Code that must size a view calls TVector::SetLength directly to get past this.
  if (source_) return;
  TVector::SetLength(n);
}

void TDataVector::TakeOwnCopy() {
  // Nothing when the values are already owned.
  if (ownsValues_) return;
  TVector own(static_cast<const TVector&>(*this));
  TVector::operator=(std::move(own));
  ownsValues_ = true;
}

TIntegerArray TDataVector::PositionsInSource(const TIntegerArray& rows, const TDataVector& source) {
  assert(source.rowMap_);
  const TIntegerArray& sourceRows = *source.rowMap_;
  // Capped by the source's length, so every position is a valid index of its values.
  const int available = std::min(static_cast<int>(sourceRows.size()), source.Count());
  TIntegerArray positions(rows.size());
  int j = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Example: source map {2,5,7} and rows {5,7,2}: j goes to 1, then 2; row 2 lies before 7, so j
    // restarts at 0. The positions are {1,2,0}. Ascending rows need one forward pass.
    if (j < available && rows[k] < sourceRows[j]) j = 0;
    while (j < available && sourceRows[j] != rows[k]) ++j;
    if (j >= available) throw EVector(kRowMapMismatch);
    positions[k] = j;
  }
  return positions;
}

void TDataVector::RefreshValues(bool allowSharing) {
  if (!source_) return;
  const TDataVector& source = SourceRef();
  // Sharing needs the same transform and the identical map object; equal but separate maps are
  // copied.
  if (allowSharing && source.transform_ == transform_ && rowMap_ == source.rowMap_) {
    ShareStorageOf(source);
    ownsValues_ = false;
    return;
  }
  transform_ = source.transform_;
  // A view that shared the block first drops to an empty vector; what is written next is its own.
  if (!ownsValues_) {
    TVector::SetLength(0);
    ownsValues_ = true;
  }
  // Without an own map, or with the source's map, the values match one to one.
  if (!rowMap_ || rowMap_ == source.rowMap_) {
    TVector::SetLength(source.Count());
    std::copy(source.Data(), source.Data() + source.Count(), Data());
  } else if (source.rowMap_) {
    const TIntegerArray positions = PositionsInSource(*rowMap_, source);
    TVector::SetLength(static_cast<int>(positions.size()));
    for (std::size_t k = 0; k < positions.size(); ++k) (*this)[k] = source[positions[k]];
  } else {
    TVector::SetLength(static_cast<int>(rowMap_->size()));
    Gather(source, *rowMap_);
  }
}

void TDataVector::Refresh() {
  RefreshValues(true);
}

void TDataVector::RefreshAll() {
  if (!source_) return;
  const TDataVector& source = SourceRef();
  // Levels are re-taken only for a factor column.
  if (variableKind_ == varFactor) {
    if (source.variableKind_ == varFactor && source.levels_) {
      levels_ = source.levels_;
    } else {
      levels_ = std::make_shared<TStringArray>();
    }
  }
  flags_ = source.flags_;
  // Refresh may set transform_ to the source's; the saved one is converted back. Example: source
  // Log, view Square root: the copy arrives as Log and SetTransform converts it.
  const Transform t = transform_;
  Refresh();
  SetTransform(t);
}

void TDataVector::Attach(TDataVector* source) {
  if (source && source == source_) {
    RefreshAll();
    return;
  }
  if (source) {
    // The levels are set before LinkSource, and the link comes before Refresh, which reads the
    // source.
    if (variableKind_ == varFactor) {
      levels_ = source->variableKind_ == varFactor && source->levels_
                    ? source->levels_
                    : std::make_shared<TStringArray>();
    }
    LinkSource(source);
    SetKind(source->Kind());
    flags_ = source->flags_;
    const Transform t = transform_;
    Refresh();
    SetTransform(t);
    return;
  }
  if (!source_) return;  // already independent
  const Transform t = transform_;
  // Sharing is refused, so the column leaves with values of its own.
  RefreshValues(false);
  // The level list is copied, so later edits do not reach the former source.
  if (levels_) levels_ = std::make_shared<TStringArray>(*levels_);
  UnlinkSource();
  SetTransform(t);
}

void TDataVector::Resize(int n) {
  if (!source_) {
    SetLength(n);
    return;
  }
  // The source may itself be a view, so the resize goes down the chain to the independent column.
  SourceRef().Resize(n);
  const Transform t = transform_;
  Refresh();
  SetTransform(t);
}

void TDataVector::SetRowMap(const TIntegerArray& rows) {
  // A fresh array is never identical to another column's map, so a view given one does not share
  // its source's block.
  SetRowMap(std::make_shared<const TIntegerArray>(rows));
}

void TDataVector::SetRowMap(TRowMap rows) {
  rows = NormalisedRowMap(std::move(rows));
  // rows is non-empty here (normalised), so min_element has an element.
  if (rows && *std::min_element(rows->begin(), rows->end()) < 0) {
    throw EVector(kRowIndexOutOfBounds);
  }
  if (source_) {
    const TDataVector& source = SourceRef();
    int available = source.High();
    // A view may address base rows its source's map holds beyond its length.
    if (source.rowMap_) available = std::max(available, LargestEntry(*source.rowMap_));
    if (rows && LargestEntry(*rows) > available) throw EVector(kRowIndexOutOfBounds);
    rowMap_ = std::move(rows);
    RefreshAll();
    return;
  }
  // Example: old map {1,3}, values {a,b}, new rows {0,3}: wanted is 4, Expand gives
  // {Missing,a,Missing,b}, Select leaves {Missing,b}.
  const int wanted = rows ? LargestEntry(*rows) + 1 : 0;
  if (!rowMap_ && wanted > Count()) throw EVector(kRowIndexOutOfBounds);
  if (rowMap_) Expand(*rowMap_, wanted);
  rowMap_.reset();
  if (rows) Select(*rows);
  rowMap_ = std::move(rows);
}

void TDataVector::SetRowMapUnchecked(TRowMap rows) {
  rows = NormalisedRowMap(std::move(rows));
  // Only the length is checked, and only for ColumnId >= 0; a column read as a reference (negative
  // id) skips even that.
  if (columnId_ >= 0 && rows && static_cast<int>(rows->size()) > Count()) {
    throw EDataVector(kRowMapMismatch);
  }
  rowMap_ = std::move(rows);
}

void TDataVector::SetTransform(int t) {
  RequireValidTransform(t);
  // An unchanged transform takes no copy, so a sharing view keeps sharing.
  if (t == transform_) return;
  TakeOwnCopy();
  // transform_ is passed by reference and follows each completed step.
  ConvertTransform(*this, transform_, t);
}

void TDataVector::ChangeTransform(int t) {
  // Checked before Refresh, so an invalid t leaves the values as they were.
  RequireValidTransform(t);
  Refresh();
  SetTransform(t);
}

void TDataVector::SetVariableKind(int kind) {
  // The kind is not range-checked here; ReadFrom checks the kinds it reads.
  variableKind_ = kind;
  if (kind == varFactor) {
    // A view takes the source's list only when the source has one; otherwise an own list is kept
    // or made.
    if (source_ && SourceRef().levels_) {
      levels_ = SourceRef().levels_;
    } else if (!levels_) {
      levels_ = std::make_shared<TStringArray>();
    }
  } else {
    levels_.reset();
  }
}

void TDataVector::SetVariableKindFromName(const std::string& name) {
  SetVariableKind(VariableKindFromName(name));
}

void TDataVector::ClearColumn() {
  if (source_ && transform_ == SourceRef().transform_) UnlinkSource();
  // TVector::SetLength empties even a view that stays linked.
  TVector::SetLength(0);
  ownsValues_ = true;
  rowMap_.reset();
  flags_ = 0;
}

// ---- Text and spreadsheet exchange ------------------------------------------------------

const TRowMap& TDataVector::EffectiveRowMap() const {
  if (rowMap_ || !source_) return rowMap_;
  // Follows the chain until a column with a map or an independent one.
  return SourceRef().EffectiveRowMap();
}

int TDataVector::BaseRowCount() const {
  if (source_) return SourceRef().BaseRowCount();
  // An independent column with a map spans up to its largest base row.
  return rowMap_ ? LargestEntry(*rowMap_) + 1 : Count();
}

void TDataVector::WriteColumn(TStringArray& target, int nameGap, int transformGap,
                              int kindGap) const {
  // A negative gap writes nothing; otherwise the text and gap empty lines. The lines come in the
  // order name, kind, transform, which differs from the parameter order.
  const auto header = [&target](const std::string& text, int gap) {
    if (gap < 0) return;
    target.push_back(text);
    target.insert(target.end(), gap, std::string());
  };
  header(name_, nameGap);
  header(VariableKindName(variableKind_), kindGap);
  header(TransformNames[transform_], transformGap);

  // The raw copy is converted, so the column itself keeps its transform.
  TVector raw(static_cast<const TVector&>(*this));
  Transform t = transform_;
  ConvertTransform(raw, t, trNone);
  if (const TRowMap& rows = EffectiveRowMap()) raw.Expand(*rows, BaseRowCount());
  if (variableKind_ == varFactor && levels_) {
    raw.WriteFactorLabels(target, *levels_);
  } else {
    raw.WriteToStrings(target);
  }
}

void TDataVector::ReadRawValues(TVector& target, const TStringArray& source, int first, int n) {
  target.SetLength(n);
  if (variableKind_ == varFactor) {
    assert(levels_);
    // A view with a row map replaces only some rows of its source, whose other rows keep
    // their levels: the shared list then grows and the source's codes follow their levels.
    const bool partial = rowMap_ && LevelsAreSources();
    // The old list is copied before it grows, since RecodeFactor needs the old positions.
    const TStringArray previous = partial ? *levels_ : TStringArray();
    if (!partial) levels_->clear();
    for (int i = first; i < first + n; ++i) AddFactorLevel(*levels_, Item(source, i));
    if (partial && levels_->size() != previous.size()) {
      // The source's codes move only when new levels shifted the positions.
      RecodeFactor(SourceRef(), previous, *levels_);
    }
    // Codes are read against the final list, so they match the recoded source.
    target.ReadFactorCodes(source, *levels_, first);
  } else {
    target.ReadFromStrings(source, first);
  }
}

bool TDataVector::ReadColumn(const TStringArray& source, int nameRow, int lastRow, int headerEnd,
                             int transformRow, int kindRow) {
  if (nameRow >= 0) name_ = Item(source, nameRow);
  SetVariableKind(kindRow >= 0 ? VariableKindFromName(Item(source, kindRow)) : varNone);
  const int t = transformRow >= 0 ? TransformFromName(Item(source, transformRow)) : trNone;
  // Items headerEnd+1..lastRow; for example headerEnd 3 and lastRow 10 give n = 7, items 4..10.
  const int n = std::max(0, lastRow - headerEnd);
  const int first = headerEnd + 1;

  if (!source_) {
    ReadRawValues(*this, source, first, n);
    // The values just read are raw, so the transform is applied from None.
    transform_ = trNone;
    SetTransform(t);
    return true;
  }

  TVector raw;
  ReadRawValues(raw, source, first, n);
  TDataVector& target = SourceRef();
  const Transform targetTransform = target.transform_;
  if (rowMap_) {
    // A map is never empty (NormalisedRowMap), so n > 0 below and min_element has an element.
    if (n != static_cast<int>(rowMap_->size())) throw EVector(kVectorLengthsIncompatible);
    // Without a map in the target, the base rows are its indices.
    const TIntegerArray positions = target.rowMap_ ? PositionsInSource(*rowMap_, target) : *rowMap_;
    if (*std::min_element(positions.begin(), positions.end()) < 0 ||
        LargestEntry(positions) > target.High()) {
      throw EVector(kRowIndexOutOfBounds);
    }
    // The raw values go in untransformed; the target's transform is re-applied afterwards.
    target.SetTransform(trNone);
    for (int k = 0; k < n; ++k) target[positions[k]] = raw[k];
  } else {
    target.Resize(n);
    // The target may itself share a block with its own source; it takes its own copy before the
    // copy overwrites it.
    target.TakeOwnCopy();
    std::copy(raw.Data(), raw.Data() + n, target.Data());
    target.transform_ = trNone;
  }
  target.SetTransform(targetTransform);
  // The view re-derives from the updated source and then takes the transform named in the text.
  Refresh();
  SetTransform(t);
  return true;
}

bool TDataVector::ReadColumnWithTime(const TStringArray& source, int nameRow, TRowMap& rows,
                                     int lastRow, int firstRow, int transformRow, int kindRow) {
  const int kind = kindRow >= 0 ? VariableKindFromName(Item(source, kindRow)) : varNone;
  if (kind != varTimeIndex) {
    // The map is set without bounds checks; firstRow serves as ReadColumn's headerEnd.
    rowMap_ = NormalisedRowMap(rows);
    return ReadColumn(source, nameRow, lastRow, firstRow, transformRow, kindRow);
  }
  if (nameRow >= 0) name_ = Item(source, nameRow);
  SetVariableKind(kind);
  auto times = std::make_shared<TIntegerArray>();
  for (int i = firstRow + 1; i <= lastRow; ++i) {
    const std::optional<long long> time = TryStrToInt(Trimmed(Item(source, i)));
    // Each item is trimmed and must be a whole number in 0..MaxVectorLength-1.
    if (!time || *time < 0 || *time >= MaxVectorLength) throw EVector(kRowIndexOutOfBounds);
    times->push_back(static_cast<int>(*time));
  }
  // No items give a null map; false tells the caller no values were read.
  rows = NormalisedRowMap(std::move(times));
  return false;
}

void TDataVector::ReadFromRange(const TSheetRange& range) {
  // Cells are numbered from 1; row 1 is the name, so a range of one row or none gives 0 values.
  const int n = std::max(0, range.RowCount() - 1);
  const TCellValue top = range.Cell(1, 1);
  name_ = top.IsText() ? top.Text : std::string();
  // For a view Resize resizes the source down the chain.
  if (Count() != n) Resize(n);
  for (int i = 0; i < n; ++i) {
    const TCellValue cell = range.Cell(i + 2, 1);
    SetValue(i, cell.IsNumber() ? cell.Number : Missing);
  }
}

void TDataVector::WriteToRange(TSheet& sheet, int column) const {
  sheet.SetText(1, column, name_);
  sheet.SetBold(1, column);
  // The held values are written, still transformed and without spreading over the row map.
  for (int i = 0; i < Count(); ++i) {
    const double value = (*this)[i];
    if (IsMissing(value)) {
      sheet.SetText(i + 2, column, "");
    } else {
      sheet.SetNumber(i + 2, column, value);
    }
  }
}

// ---- Records ----------------------------------------------------------------------------

void TDataVector::WriteTo(TWriter& writer) const {
  // Order: transform, kind, levels, Flags, name, id, values; ReadFrom reads in the same order.
  writer.WriteInteger(transform_);
  writer.WriteInteger(variableKind_);
  // A list shared with the source is written as 0; the source's own record carries it.
  if (!levels_ || levels_->empty() || LevelsAreSources()) {
    writer.WriteInteger(0);
  } else {
    writer.WriteInteger(static_cast<std::int32_t>(levels_->size()));
    writer.WriteString(FactorLevelsText(*levels_));
  }
  writer.WriteInteger(flags_);
  writer.WriteString(name_);
  if (source_) {
    assert(SourceRef().columnId_ > 0 && "number the columns from 1 before saving");
    writer.WriteInteger(-SourceRef().columnId_);
  } else {
    assert(columnId_ >= 0);
    writer.WriteInteger(columnId_);
    TVector::WriteTo(writer);
  }
}

void TDataVector::ReadFrom(TReader& reader) {
  const std::int32_t t = reader.ReadInteger();
  if (t < 0 || t >= kTransformCount) throw EValueStream(kInvalidPropertyValue);
  const std::int32_t kind = reader.ReadInteger();
  if (kind < 0 || kind >= kVariableKindCount) throw EValueStream(kInvalidPropertyValue);
  // Taken before the list is touched, so a shared list is never cleared or overwritten in place: a
  // new own list replaces it.
  const bool sharedLevels = LevelsAreSources();
  const std::int32_t levelCount = reader.ReadInteger();
  if (levelCount <= 0) {
    // A shared list is kept for now: a reference (negative id) stays linked to it and is relinked
    // by the owner.
    if (levels_ && !sharedLevels) levels_.reset();
  } else {
    const std::string text = reader.ReadString();
    if (!levels_ || sharedLevels) levels_ = std::make_shared<TStringArray>();
    SetFactorLevelsText(*levels_, text);
  }
  flags_ = reader.ReadInteger();
  name_ = reader.ReadString();
  const std::int32_t id = reader.ReadInteger();
  // Members are assigned only after every field was read and checked.
  transform_ = static_cast<Transform>(t);
  variableKind_ = kind;
  columnId_ = id;
  if (id < 0) return;  // a reference: the owner links the column to its source
  // An independent column read without levels drops a list it only shared.
  if (sharedLevels && levelCount <= 0) levels_.reset();
  UnlinkSource();
  // A shared block is dropped before reading, so the read never writes into the source's values.
  if (!ownsValues_) {
    TVector::SetLength(0);
    ownsValues_ = true;
  }
  TVector::ReadFrom(reader);
}

void FreeDataVectorArray(DataVectorArray& columns) {
  // Each column is destroyed in index order before the array is emptied.
  for (auto& column : columns) column.reset();
  columns.clear();
}

void WriteDataVectorArray(TWriter& writer, const DataVectorArray& columns) {
  writer.WriteInteger(static_cast<std::int32_t>(columns.size()));
  for (const auto& column : columns) {
    // Slot flag: 1 for a column, 0 for an empty slot.
    writer.WriteInteger(column ? 1 : 0);
    if (column) column->WriteTo(writer);
  }
}

void ReadDataVectorArray(TReader& reader, DataVectorArray& columns) {
  // A negative count is read as 0.
  const int count = std::max(0, static_cast<int>(reader.ReadInteger()));
  for (int i = 0; i < count; ++i) {
    if (i == static_cast<int>(columns.size())) columns.emplace_back();
    // Any flag other than 1 empties the slot.
    if (reader.ReadInteger() != 1) {
      columns[i].reset();
    } else if (columns[i]) {
      // An existing column is re-read in place and stays the same object.
      columns[i]->ReadFrom(reader);
    } else {
      columns[i] = TDataVector::CreateFromReader(reader);
    }
  }
  while (static_cast<int>(columns.size()) > count) columns.pop_back();
}

// ---- Column statistics ------------------------------------------------------------------

double MeanValidFirst(const TVector& v, int n) {
  // n is the last index, not a count. Example: v {1, Missing, 5, 7} and n = 2 give (1 + 5) / 2 =
  // 3.
  const int last = std::min(n, v.High());
  double sum = 0;
  int valid = 0;
  for (int i = 0; i <= last; ++i) {
    if (IsMissing(v[i])) continue;
    sum += v[i];
    ++valid;
  }
  return valid > 0 ? sum / valid : 0;
}

double MeanValid(const TVector& v) {
  // High as the last index covers the whole vector.
  return MeanValidFirst(v, v.High());
}

double MeanCrossProduct(const TVector& x, const TVector& y, double mx, double my) {
  // Only the indices both vectors share count.
  const int last = std::min(x.High(), y.High());
  double sum = 0;
  int valid = 0;
  for (int i = 0; i <= last; ++i) {
    if (IsMissing(x[i]) || IsMissing(y[i])) continue;
    sum += (x[i] - mx) * (y[i] - my);
    ++valid;
  }
  // Divides by k, not k - 1. Example: x {1,3}, y {2,6}, mx 2, my 4: (-1)(-2) + (1)(2) = 4, and 4 /
  // 2 = 2.
  return valid > 0 ? sum / valid : 0;
}

double MeanSquaredDeviation(const TVector& v, double x) {
  // x serves as the mean of both sides.
  return MeanCrossProduct(v, v, x, x);
}

TGridListLayout FindGridListLayout(const TStringArray& first) {
  const auto filled = [&](int i) {
    // An item counts as filled when it holds anything but spaces and tabs.
    return i < static_cast<int>(first.size()) &&
           first[i].find_first_not_of(" \t") != std::string::npos;
  };
  TGridListLayout layout;
  layout.last = static_cast<int>(first.size()) - 1;
  while (layout.last >= 0 && !filled(layout.last)) --layout.last;
  int nameRow = 0;
  while (nameRow <= layout.last && !filled(nameRow)) ++nameRow;
  layout.kindRow = nameRow + 1;
  layout.transformRow = nameRow + 2;
  layout.headerEnd = layout.transformRow;
  // Example: {"Age", "X Covariate", "None", "12", "15"}: last is 4, kindRow 1, transformRow 2;
  // "None" makes headerEnd 2 and "12" stops the scan at 2. With no number, headerEnd ends at last.
  for (int i = layout.transformRow; i <= layout.last; ++i) {
    if (TryStrToFloat(first[i])) {
      layout.headerEnd = i - 1;
      break;
    }
    layout.headerEnd = i;
  }
  return layout;
}

}  // namespace sarvenna
