#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "numerics/MathFunctions.h"
#include "numerics/Vector.h"

namespace sarvenna {

class TReader;
class TWriter;
class TSheetRange;
class TSheet;

// Failures of data columns. Transform and row-map failures of the column's values raise
// EVector (see the operations); EDataVector is raised by SetRowMapUnchecked.
SARVENNA_EXCEPTION(EDataVector);

inline constexpr const char* kRowMapMismatch = "Row map between vector and its source mismatched";
inline constexpr const char* kTransformNotSupported = "Requested transform not supported";
inline constexpr const char* kTransformInappropriate =
    "Transform requested inappropriate for these data";

// The role of a column in a model. The values are stored in model files.
enum TVariableKind : int {
  varNone = 0,
  varResponse = 1,
  varOffset = 2,
  varTrials = 3,
  varVariance = 4,
  varTimeIndex = 5,
  varCovariate = 6,
  varFactor = 7,
  varConstant = 8,
  varFrequency = 9
};
inline constexpr int kVariableKindCount = 10;
// "" (kind 0), "Y Variable", "Offset", ..., "Frequency".
extern const std::array<const char*, kVariableKindCount> VariableKindNames;
// The name of kind k; "" outside 0..9.
std::string VariableKindName(int kind);
// The kind whose name equals name exactly (case matters); 0 when none does.
int VariableKindFromName(const std::string& name);

// A row map: the base row numbers a column holds, ascending. Shared between columns (a
// model gives all its columns one map), compared by identity; null means all rows.
using TRowMap = std::shared_ptr<const TIntegerArray>;
// Factor levels: kept sorted without regard to case, duplicates (ignoring case) dropped.
// A view of a factor column shares its source's list.
using TLevelList = std::shared_ptr<TStringArray>;

// Inserts the trimmed text into the sorted level list unless a level equal to it ignoring
// case is already there.
void AddFactorLevel(TStringArray& levels, const std::string& text);
// The levels as one text, each followed by CR LF (the form stored in model files).
std::string FactorLevelsText(const TStringArray& levels);
// Empties levels and adds every line of text (lines end at CR, LF or CR LF).
void SetFactorLevelsText(TStringArray& levels, const std::string& text);

// A typed data column: a vector of observations with a name, a variable kind, a transform
// currently applied to the values, factor levels, a row map and optionally a source
// column of which it is a view.
//
// Views. A view shares its source's storage block (OwnsValues false) while its transform
// and row map coincide with the source's, and holds its own transformed or selected copy
// otherwise. The block is held by shared ownership, so resizing or destroying the source
// never leaves the view's values dangling; but a view does not follow a later change of
// its source's length or storage by itself: whoever changes the source's data refreshes
// its views (Refresh, RefreshAll). Source is a non-owning back-pointer: the owner of the
// columns (a model, the assessment) detaches or relinks views before it destroys a
// source; a debug build asserts when a view reaches a destroyed source.
//
// Not copyable or movable: views point at their source. Use CreateCopy.
class TDataVector : public TVector {
 public:
  // n zeros (empty outside 1..MaxVectorLength), kind 0, transform "None".
  explicit TDataVector(int n = 0);
  // Reads the record written by WriteTo.
  explicit TDataVector(TReader& reader);
  ~TDataVector() override = default;
  TDataVector(const TDataVector&) = delete;
  TDataVector& operator=(const TDataVector&) = delete;

  // A column like other: attached to other's source when it has one (sharing the block
  // when other does), else with a copy of other's values; Transform, Name, RowMap (the
  // same shared map) and orientation are copied; ColumnId 0.
  static std::unique_ptr<TDataVector> CreateCopy(const TDataVector& other);
  // An empty column attached to source (Attach). source is not owned.
  static std::unique_ptr<TDataVector> CreateView(TDataVector& source);
  static std::unique_ptr<TDataVector> CreateFromReader(TReader& reader);

  // Record: Transform, VariableKind, levels (0, or count and text), Flags, Name, then
  // -(source's ColumnId) for a view, or ColumnId followed by the vector's record.
  // Writing a view requires the source to hold a ColumnId > 0 (the owner numbers its
  // columns from 1 before saving). Reading a non-negative id detaches the column and
  // reads its values; a negative id leaves the column for its owner to link (Attach).
  // A transform outside 0..4 or a kind outside 0..9 raises EValueStream.
  void ReadFrom(TReader& reader) override;
  void WriteTo(TWriter& writer) const override;

  // Ignored for a view (its length follows the source and the row map); otherwise as for
  // any vector.
  void SetLength(int n) override;

  // -- Fields ---------------------------------------------------------------------------
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int ColumnId() const { return columnId_; }
  void SetColumnId(int id) { columnId_ = id; }
  // ColumnId := counter, then counter is incremented.
  void AssignColumnId(int& counter) { columnId_ = counter++; }
  void ResetColumnId() { columnId_ = 0; }
  const TRowMap& RowMap() const { return rowMap_; }
  Transform GetTransform() const { return transform_; }
  bool OwnsValues() const { return ownsValues_; }
  // The column this one is a view of; null for an independent column. Not owned.
  TDataVector* Source() const;
  const TLevelList& Levels() const { return levels_; }
  // True when the level list is the source's (shared, not this column's own).
  bool LevelsAreSources() const;
  // Number of levels - 1; 0 without a level list.
  int HighestLevel() const;
  int VariableKind() const { return variableKind_; }
  int Flags() const { return flags_; }
  void SetFlags(int mask) { flags_ |= mask; }
  void ClearFlags(int mask) { flags_ &= ~mask; }
  bool AnyFlag(int mask) const { return (flags_ & mask) > 0; }
  bool NoFlag(int mask) const { return (flags_ & mask) == 0; }

  // -- Linking --------------------------------------------------------------------------
  // Makes this column a view of source (not owned): levels of a factor column become the
  // source's (or an own empty list when the source is no factor), Flags and orientation
  // are taken from the source, the values are re-derived and the column's transform is
  // re-applied. Attaching the current source is RefreshAll. A null source detaches: the
  // column keeps its values (its own copy) and a copy of the levels it showed.
  void Attach(TDataVector* source);
  // True when source is this column or a view that leads back to it: attaching it would
  // make a column a view of itself. Readers check links from a file with this first.
  bool LeadsBackFrom(const TDataVector* source) const;
  // Re-derives a view's values from its source: shares the source's block when transform
  // and row map (the same array) coincide; otherwise copies or selects them (Transform
  // becomes the source's). The base rows of a row map are looked up in the source's row
  // map; one not found raises EVector "Row map between vector and its source
  // mismatched". Nothing for an independent column.
  void Refresh();
  // Refresh that also re-takes Flags and the factor levels and keeps this column's
  // transform.
  void RefreshAll();
  // A view resizes its source (down the chain of sources) and refreshes, keeping its
  // transform; an independent column is resized with SetLength.
  void Resize(int n);
  // Selects the base rows `rows` (ascending; an empty map means all rows).
  // Independent column: the values are first spread back over the base rows of the old
  // map (Missing where never held), then the listed rows are kept. A view takes the map
  // and refreshes. An entry below 0 or beyond the rows available (beyond the source's
  // High and its map's largest entry for a view) raises EVector "Row or time index
  // reference out of bounds" and changes nothing.
  void SetRowMap(TRowMap rows);
  void SetRowMap(const TIntegerArray& rows);
  // Replaces the row map without refreshing. With ColumnId >= 0 a map longer than the
  // column raises EDataVector "Row map between vector and its source mismatched".
  void SetRowMapUnchecked(TRowMap rows);

  // -- Transforms -----------------------------------------------------------------------
  // Converts the values from the current transform to t by the element operations of
  // the conversion table. t outside 0..4 raises EVector "Requested transform not
  // supported". A failing conversion (the square root of a negative value, the log of a
  // non-positive one, an overflow or a division by zero that turns a finite value
  // infinite or NaN) raises EVector "Transform requested inappropriate for these data";
  // the values may then be partly converted and Transform holds the last completed step.
  // A view sharing its source's block first takes its own copy, so the source is never
  // converted through a view.
  void SetTransform(int t);
  // A view first re-derives its values from the source; then SetTransform(t).
  void ChangeTransform(int t);

  // Sets the kind. "X Factor" takes the source's level list when it has one, else keeps
  // or creates an own list; any other kind drops the level list.
  void SetVariableKind(int kind);
  void SetVariableKindFromName(const std::string& name);

  // Empties the column: a view with its source's transform drops the shared block and
  // the source; any other column is emptied; then it owns its (empty) values, has no row
  // map and Flags 0.
  void ClearColumn();

  // -- Text and spreadsheet exchange ------------------------------------------------------
  // Appends, for each gap >= 0, a header line and `gap` empty lines: Name (nameGap), the
  // kind's name (kindGap), the transform's name (transformGap). Then one line per base
  // row: the untransformed value spread over the base rows of the row map ("" for rows
  // not held and for Missing), factor codes as their level texts. The column is unchanged.
  void WriteColumn(TStringArray& target, int nameGap, int transformGap, int kindGap) const;
  // Reads Name (item nameRow, if >= 0), the kind (item kindRow; 0 when < 0), the
  // transform (item transformRow; "None" when < 0) and the raw values of items
  // headerEnd+1..lastRow (unparsable text is Missing), then applies the transform. A
  // factor column first rebuilds its levels from those items and reads level codes; a
  // view with a row map sharing its source's levels adds the items' levels to the list
  // instead and moves the source's codes to the levels' new positions.
  // A view writes the raw values into its source: through its row map (the source's
  // transform is removed and re-applied around it), or without a map by resizing the
  // source and reading it whole; the view is then refreshed. Items beyond the list raise
  // EVector "Error: Vector index out of bounds". Returns true.
  bool ReadColumn(const TStringArray& source, int nameRow, int lastRow, int headerEnd,
                  int transformRow, int kindRow);
  // As ReadColumn, except for a "Time Index" column: it reads Name and kind, fills rows
  // with the whole numbers of items firstRow+1..lastRow (the row map of the columns that
  // follow) and returns false without reading values; a negative or non-integer item
  // raises EVector "Row or time index reference out of bounds". Any other column takes
  // rows as its row map (without checks) and reads its values (true).
  bool ReadColumnWithTime(const TStringArray& source, int nameRow, TRowMap& rows, int lastRow,
                          int firstRow, int transformRow, int kindRow);
  // The range's first column: cell (1, 1) is Name when it holds text (else Name is ""),
  // cells (2..RowCount, 1) the values (Missing unless the cell holds a number). The column
  // is resized (Resize) to RowCount - 1 values first when its length differs.
  void ReadFromRange(const TSheetRange& range);
  // Cell (1, column) := Name in bold; cell (i + 2, column) := value i ("" for Missing).
  void WriteToRange(TSheet& sheet, int column) const;

 private:
  // The source, asserting that it still exists.
  TDataVector& SourceRef() const;
  void LinkSource(TDataVector* source);
  void UnlinkSource();
  // Refresh; with allowSharing false the values are always copied.
  void RefreshValues(bool allowSharing);
  // Gives a view that shares its source's block its own copy of the values.
  void TakeOwnCopy();
  // The positions in source of the base rows `rows`, looked up in source's row map
  // (scanning forward and restarting at 0 when a row lies before the current position).
  static TIntegerArray PositionsInSource(const TIntegerArray& rows, const TDataVector& source);
  // The row map that places this column's values over the base rows (its own, else its
  // source's), and the number of base rows.
  const TRowMap& EffectiveRowMap() const;
  int BaseRowCount() const;
  // Reads n raw values from items first.. into target (level codes for a factor column).
  void ReadRawValues(TVector& target, const TStringArray& source, int first, int n);

  std::string name_;
  int columnId_ = 0;
  TRowMap rowMap_;
  Transform transform_ = trNone;
  bool ownsValues_ = true;
  TDataVector* source_ = nullptr;  // not owned
  std::weak_ptr<const bool> sourceAlive_;
  TLevelList levels_;
  int variableKind_ = varNone;
  int flags_ = 0;
  // Expires when this column is destroyed, so that views can tell.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

// Converts the values of v from transform `from` to `to` by the conversion table; `from`
// is updated after every completed step (to "None" between the two steps of a two-step
// conversion). Raises as TDataVector::SetTransform.
void ConvertTransform(TVector& v, Transform& from, int to);

// A model's columns, owned.
using DataVectorArray = std::vector<std::unique_ptr<TDataVector>>;
// The rows of a data-grid table (one string list per column, as written by WriteColumn):
// the last value line, the kind and transform lines after the first non-empty (name) line,
// and the last heading line before the first number, all found from the first list.
struct TGridListLayout {
  int last = -1;
  int kindRow = 0;
  int transformRow = 0;
  int headerEnd = 0;
};
TGridListLayout FindGridListLayout(const TStringArray& first);

// Frees every column and empties the array.
void FreeDataVectorArray(DataVectorArray& columns);
// Record: Integer length, then per slot Integer 1 and the column's record, or Integer 0
// for an empty slot. Reading re-reads existing columns in place, creates new ones for
// empty slots and frees surplus columns.
void WriteDataVectorArray(TWriter& writer, const DataVectorArray& columns);
void ReadDataVectorArray(TReader& reader, DataVectorArray& columns);

// Column statistics; each skips Missing values.
// Mean of the valid values; 0 when there are none.
double MeanValid(const TVector& v);
// Mean of the valid values among elements 0..min(n, High); 0 when there are none.
double MeanValidFirst(const TVector& v, int n);
// Sum of (x_i - mx)(y_i - my) / k over the k common rows where both are valid; 0 when
// k = 0.
double MeanCrossProduct(const TVector& x, const TVector& y, double mx, double my);
// Sum of (v_i - x)^2 / k over the k valid values (callers pass a column with at least one;
// 0 when there is none).
double MeanSquaredDeviation(const TVector& v, double x);

}  // namespace sarvenna
