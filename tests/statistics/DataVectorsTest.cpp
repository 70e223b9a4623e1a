/*
 * Exercises TDataVector, a column of doubles that either owns its values or views a source column,
 * optionally through a transform and a row map into base rows. A view with the source's transform
 * and without a map of its own shares the source's storage. Changing its transform or giving it a
 * map makes it hold its own copy, and Refresh or Attach rebuild it from the source. The tests also
 * cover text, sheet and binary-record exchange, factor levels and the column statistics. Errors
 * are EVector or EDataVector carrying fixed message constants, which are compared exactly.
 */
#include "statistics/DataVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/MemorySheet.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// Builds an independent column of the given values. Indexing from 0 with operator[] shows that
// values sit at positions 0 to Count() - 1.
std::unique_ptr<TDataVector> Column(const std::vector<double>& values,
                                    const std::string& name = "") {
  auto column = std::make_unique<TDataVector>(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) (*column)[i] = values[i];
  column->SetName(name);
  return column;
}

// Copies the visible values, Count() of them, starting at Data().
std::vector<double> Values(const TVector& v) {
  return std::vector<double>(v.Data(), v.Data() + v.Count());
}

// Compares element by element; Missing matches Missing only.
void ExpectValues(const TVector& got, const std::vector<double>& want, const std::string& what) {
  // ASSERT leaves the helper on a length mismatch, so the loop never indexes past got.
  ASSERT_EQ(got.Count(), static_cast<int>(want.size())) << what;
  for (int i = 0; i < got.Count(); ++i) {
    // Missing is tested with IsMissing rather than by value, and a Missing result where a number
    // is wanted fails the EXPECT_NEAR below.
    if (IsMissing(want[i])) {
      EXPECT_TRUE(IsMissing(got[i])) << what << " element " << i << " is " << got[i];
    } else {
      // The tolerance is relative for magnitudes above 1 and absolute below. For example, want =
      // 1000 allows an error of 1e-9.
      EXPECT_NEAR(got[i], want[i], 1e-12 * std::max(1.0, std::abs(want[i])))
          << what << " element " << i;
    }
  }
}

// Fails when the action throws nothing or throws a different message. Exceptions that are not
// EVector propagate and fail the test.
template <typename Action>
void ExpectVectorError(Action action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected EVector \"" << message << "\"";
  } catch (const EVector& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// Wraps the rows in one shared const array, so several columns can hold the very same map object,
// which is what storage sharing depends on.
TRowMap Map(TIntegerArray rows) {
  return std::make_shared<const TIntegerArray>(std::move(rows));
}

// ---- Variable kinds -------------------------------------------------------------------

TEST(VariableKinds, NamesMatchExactlyAndCaseSensitively) {
  // Matching is exact: case, spacing and a trailing space all matter, and any unknown name gives
  // kind 0.
  const struct {
    std::string name;
    int kind;
  } cases[] = {{"X Factor", 7},  {"x factor", 0}, {"Y Variable", 1}, {"Binomial Trials", 3},
               {"Frequency", 9}, {"", 0},         {"Time Index ", 0}};
  for (const auto& c : cases) EXPECT_EQ(VariableKindFromName(c.name), c.kind) << c.name;
  // Every kind from 1 up to kVariableKindCount - 1 must survive a round trip through its name, and
  // codes outside the table name nothing.
  for (int k = 1; k < kVariableKindCount; ++k)
    EXPECT_EQ(VariableKindFromName(VariableKindName(k)), k);
  EXPECT_EQ(VariableKindName(10), "");
  EXPECT_EQ(VariableKindName(-1), "");
}

TEST(FactorLevels, SortedIgnoringCaseWithoutDuplicates) {
  TStringArray levels;
  // POT and " net" add nothing, because an equal level is already present; the first spelling
  // stays. The empty text is a level of its own and sorts first.
  for (const char* text : {"pot", "Net", " net", "Line", "POT", ""}) AddFactorLevel(levels, text);
  EXPECT_EQ(levels, (TStringArray{"", "Line", "Net", "pot"}));
  TStringArray read;
  SetFactorLevelsText(read, FactorLevelsText(levels));
  EXPECT_EQ(read, levels);
  // Lines ending in LF, CRLF or a trailing CR are split alike, then sorted: b, a, c becomes a, b,
  // c.
  SetFactorLevelsText(read, "b\na\r\nc\r");
  EXPECT_EQ(read, (TStringArray{"a", "b", "c"}));
}

// ---- Construction and views ------------------------------------------------------------

TEST(DataVector, CreateGivesOwnedZerosOrAnEmptyColumn) {
  // A zero, negative or over-long length gives an empty column instead of an error, and that
  // column still owns its (empty) storage.
  for (int n : {0, -3, MaxVectorLength + 1}) {
    TDataVector column(n);
    EXPECT_EQ(column.Count(), 0) << n;
    EXPECT_TRUE(column.OwnsValues());
  }
  TDataVector column(3);
  ExpectValues(column, {0, 0, 0}, "new column");
  EXPECT_EQ(column.GetTransform(), trNone);
  EXPECT_EQ(column.VariableKind(), 0);
  EXPECT_EQ(column.Source(), nullptr);
}

TEST(DataVector, ViewWithSameTransformSharesTheSourceStorage) {
  auto source = Column({1, 2, 3});
  source->SetFlags(2);
  // The view takes the source's flags as well as its storage.
  auto view = TDataVector::CreateView(*source);
  EXPECT_EQ(view->Source(), source.get());
  EXPECT_FALSE(view->OwnsValues());
  EXPECT_EQ(view->Flags(), 2);
  (*source)[1] = 9;
  ExpectValues(*view, {1, 9, 3}, "view after a change of the source, without Refresh");
}

TEST(DataVector, LogViewHoldsItsOwnTransformedCopy) {
  // The transform is set before Attach, so attaching computes the log values at once: ln 1 = 0, ln
  // e = 1, and ln(-1) has no value, so it becomes Missing.
  auto source = Column({1, std::exp(1.0), -1});
  auto view = std::make_unique<TDataVector>();
  view->SetTransform(trLog);
  view->Attach(source.get());
  EXPECT_TRUE(view->OwnsValues());
  EXPECT_EQ(view->GetTransform(), trLog);
  ExpectValues(*view, {0, 1, Missing}, "log view");
  ExpectValues(*source, {1, std::exp(1.0), -1}, "source");
}

TEST(DataVector, ChangingTheTransformOfASharingViewLeavesTheSourceAlone) {
  auto source = Column({4, 9, 16});
  auto view = TDataVector::CreateView(*source);
  ASSERT_FALSE(view->OwnsValues());
  // The view leaves the shared block to hold square roots of its own, so 4, 9, 16 become 2, 3, 4
  // while the source keeps its values.
  view->ChangeTransform(trSquareRoot);
  ExpectValues(*view, {2, 3, 4}, "view");
  ExpectValues(*source, {4, 9, 16}, "source");
  EXPECT_TRUE(view->OwnsValues());
  // Going back to no transform recomputes the values but keeps the private copy; only Refresh
  // returns to sharing.
  view->ChangeTransform(trNone);
  ExpectValues(*view, {4, 9, 16}, "view back in the source's transform");
  view->Refresh();
  EXPECT_FALSE(view->OwnsValues());
}

TEST(DataVector, ViewSurvivesResizeAndDestructionOfItsSource) {
  auto source = Column({1, 2, 3});
  auto view = TDataVector::CreateView(*source);
  // The source gets a new block of 5 values, while the view still holds the old 3-value block, so
  // that block lives as long as one of them holds it.
  source->SetLength(5);
  ExpectValues(*view, {1, 2, 3}, "view before Refresh keeps the old block");
  view->Refresh();
  ExpectValues(*view, {1, 2, 3, 0, 0}, "view after Refresh");
  source.reset();
  // The block the view holds outlives the source, so its values stay readable.
  ExpectValues(*view, {1, 2, 3, 0, 0}, "view of a destroyed source");
}

#ifndef NDEBUG
// Relinking views before a source is destroyed is the owner's duty; a debug build stops at
// the first use of a view whose source is gone instead of reading freed memory.
TEST(DataVectorDeathTest, UsingTheSourceOfADestroyedSourceIsCaught) {
  // A log view holds its own copy, so Refresh has to go back to the source, which is gone by then.
  auto source = Column({1, 2});
  auto view = TDataVector::CreateView(*source);
  view->SetTransform(trLog);
  source.reset();
  EXPECT_DEATH(view->Refresh(), "outlived its source");
}
#endif

TEST(DataVector, ResizeOfAViewResizesItsSourceChain) {
  auto base = Column({1, 2});
  auto middle = TDataVector::CreateView(*base);
  auto view = TDataVector::CreateView(*middle);
  view->SetTransform(trExponent);
  // Resize goes down the chain to base, which grows to 3 with a 0. The view shows it as exp(0) =
  // 1, and middle keeps sharing base's new block.
  view->Resize(3);
  EXPECT_EQ(base->Count(), 3);
  EXPECT_FALSE(middle->OwnsValues());
  EXPECT_EQ(view->GetTransform(), trExponent);
  ExpectValues(*view, {std::exp(1.0), std::exp(2.0), 1}, "resized exponent view");
  view->SetLength(10);  // ignored for a view
  EXPECT_EQ(view->Count(), 3);
}

TEST(DataVector, CreateCopyFollowsTheOriginalsLink) {
  auto source = Column({1, 4});
  auto sharing = TDataVector::CreateView(*source);
  sharing->SetName("a");
  // A copy of a sharing view links to that view's source, not to the view itself, and gets the
  // name but not a column id.
  auto copyOfView = TDataVector::CreateCopy(*sharing);
  EXPECT_EQ(copyOfView->Source(), source.get());
  EXPECT_FALSE(copyOfView->OwnsValues());
  EXPECT_EQ(copyOfView->Name(), "a");
  EXPECT_EQ(copyOfView->ColumnId(), 0);

  // With map {1}, source now shows only 4. The copy holds the same map object but its own values,
  // so writing 7 into the copy leaves the source at 4.
  source->SetRowMap(TIntegerArray{1});
  auto copy = TDataVector::CreateCopy(*source);
  EXPECT_EQ(copy->Source(), nullptr);
  EXPECT_EQ(copy->RowMap(), source->RowMap());
  (*copy)[0] = 7;
  EXPECT_EQ((*source)[0], 4);
}

TEST(DataVector, DetachKeepsTheValuesAsAnIndependentCopy) {
  auto source = Column({1, 2, 3});
  source->SetVariableKind(varFactor);
  AddFactorLevel(*source->Levels(), "a");
  auto view = TDataVector::CreateView(*source);
  view->SetVariableKind(varFactor);
  ASSERT_TRUE(view->LevelsAreSources());
  // Attach(nullptr) detaches: the view keeps its current values and gets its own level list, equal
  // to the source's but a separate object.
  view->Attach(nullptr);
  EXPECT_EQ(view->Source(), nullptr);
  EXPECT_TRUE(view->OwnsValues());
  ASSERT_TRUE(view->Levels());
  EXPECT_NE(view->Levels(), source->Levels());
  EXPECT_EQ(*view->Levels(), *source->Levels());
  (*source)[0] = 5;
  ExpectValues(*view, {1, 2, 3}, "detached view");
}

TEST(DataVector, VariableKindTakesOrDropsFactorLevels) {
  auto source = Column({0, 1});
  source->SetVariableKind(varFactor);
  AddFactorLevel(*source->Levels(), "x");
  auto view = TDataVector::CreateView(*source);
  // A factor view uses its source's level list itself, so HighestLevel is 0 with the single level
  // x.
  view->SetVariableKind(varFactor);
  EXPECT_EQ(view->Levels(), source->Levels());
  EXPECT_EQ(view->HighestLevel(), 0);
  // Leaving the factor kind drops the view's levels but not the source's.
  view->SetVariableKindFromName("X Covariate");
  EXPECT_EQ(view->VariableKind(), varCovariate);
  EXPECT_FALSE(view->Levels());
  EXPECT_EQ(view->HighestLevel(), 0);
  ASSERT_TRUE(source->Levels());
  EXPECT_EQ(source->Levels()->size(), 1u);
}

// ---- Row maps -------------------------------------------------------------------------

TEST(DataVector, RowMapOfAnIndependentColumnStartsFromTheFullRows) {
  auto column = Column({10, 11, 12, 13});
  // Map {0, 2} on 10, 11, 12, 13 keeps 10 and 12 at base rows 0 and 2.
  column->SetRowMap(TIntegerArray{0, 2});
  ExpectValues(*column, {10, 12}, "after [0, 2]");
  // A new map first spreads the current values back over base rows, and rows that no map covered
  // read as Missing. Base row 0 is 10 and rows 1 and 3 are Missing, so the result is 10, Missing,
  // Missing.
  column->SetRowMap(TIntegerArray{0, 1, 3});
  ExpectValues(*column, {10, Missing, Missing}, "after [0, 1, 3]");
  EXPECT_EQ(*column->RowMap(), (TIntegerArray{0, 1, 3}));
  // An empty map removes the map. The values spread over rows 0 to 3: 10 at row 0, Missing at 1
  // and 3, and row 2 Missing as well, since the previous map left it out.
  column->SetRowMap(TIntegerArray{});
  EXPECT_FALSE(column->RowMap());
  ExpectValues(*column, {10, Missing, Missing, Missing}, "after removing the map");
}

TEST(DataVector, RowMapOutOfBoundsChangesNothing) {
  // Both a negative row and row 4 in a 4-row column are refused before anything changes.
  const TIntegerArray bad[] = {{-1, 2}, {0, 4}};
  for (const TIntegerArray& rows : bad) {
    auto column = Column({10, 11, 12, 13});
    ExpectVectorError([&] { column->SetRowMap(rows); }, kRowIndexOutOfBounds);
    ExpectValues(*column, {10, 11, 12, 13}, "column after a refused map");
    EXPECT_FALSE(column->RowMap());

    auto source = Column({10, 11, 12, 13});
    auto view = TDataVector::CreateView(*source);
    ExpectVectorError([&] { view->SetRowMap(rows); }, kRowIndexOutOfBounds);
    EXPECT_FALSE(view->RowMap());
  }
}

// A view selecting from a view with its own row map: base rows are looked up in the
// source's map.
TEST(DataVector, ViewRowMapsAreLookedUpInTheSourcesMap) {
  const struct {
    TIntegerArray rows;
    std::vector<double> want;  // empty: mismatch expected
  } cases[] = {
      {{1, 4}, {11, 14}},
      {{0, 3, 4}, {10, 13, 14}},
      {{3, 0}, {13, 10}},  // a row before the current position restarts the scan
      {{2}, {}},           // base row 2 is not in the source's map
  };
  auto base = Column({10, 11, 12, 13, 14});
  auto middle = TDataVector::CreateView(*base);
  // middle shows base rows 0, 1, 3 and 4. A view's map names base rows, and each is looked up
  // among middle's mapped rows.
  middle->SetRowMap(TIntegerArray{0, 1, 3, 4});
  ExpectValues(*middle, {10, 11, 13, 14}, "middle");
  for (const auto& c : cases) {
    auto view = TDataVector::CreateView(*middle);
    if (c.want.empty()) {
      // Base row 2 is not among middle's rows, so the map cannot be resolved and is refused.
      ExpectVectorError([&] { view->SetRowMap(c.rows); }, kRowMapMismatch);
    } else {
      view->SetRowMap(c.rows);
      ExpectValues(*view, c.want, "view of a mapped view");
      // A view with its own map no longer matches its source row for row, so it holds its own
      // values.
      EXPECT_TRUE(view->OwnsValues());
    }
  }
}

TEST(DataVector, ViewsSharingOneRowMapShareStorage) {
  auto base = Column({10, 11, 12, 13});
  auto middle = TDataVector::CreateView(*base);
  const TRowMap rows = Map({1, 2});
  middle->SetRowMap(rows);
  auto same = TDataVector::CreateView(*middle);
  // Holding the same map object as middle lets same share middle's storage.
  same->SetRowMap(rows);
  EXPECT_FALSE(same->OwnsValues());
  auto equal = TDataVector::CreateView(*middle);
  // Equal contents in a different array do not count as the same map, so equal gets its own copy
  // with the same values.
  equal->SetRowMap(TIntegerArray{1, 2});  // equal entries, another array
  EXPECT_TRUE(equal->OwnsValues());
  ExpectValues(*equal, {11, 12}, "view with an equal map");
}

TEST(DataVector, RowMapUncheckedRefusesAMapLongerThanTheColumn) {
  auto column = Column({1, 2});
  try {
    // Even the unchecked setter refuses a 3-entry map on a 2-row column, and this error type is
    // EDataVector, not EVector.
    column->SetRowMapUnchecked(Map({0, 1, 2}));
    ADD_FAILURE() << "expected EDataVector";
  } catch (const EDataVector& e) {
    EXPECT_EQ(std::string(e.what()), kRowMapMismatch);
  }
  // Column id -1 marks a record reference that still has to be linked, and such a column takes the
  // map without the length check.
  column->SetColumnId(-1);  // a reference still to be linked: not checked
  column->SetRowMapUnchecked(Map({0, 1, 2}));
  EXPECT_EQ(column->RowMap()->size(), 3u);
}

// ---- Transforms -----------------------------------------------------------------------

// Every conversion of the table, checked against converting the raw data directly.
TEST(DataVector, EveryTransformConversionAgreesWithTheDirectOne) {
  const std::vector<double> raw = {0.5, 1.5, 2.0};
  // Going from one transform to another must match applying the target directly to the raw values,
  // for every pair in the table.
  for (int from = 0; from < kTransformCount; ++from) {
    for (int to = 0; to < kTransformCount; ++to) {
      auto converted = Column(raw);
      converted->SetTransform(from);
      converted->SetTransform(to);
      auto direct = Column(raw);
      direct->SetTransform(to);
      EXPECT_EQ(converted->GetTransform(), to);
      ExpectValues(*converted, Values(*direct),
                   std::string(TransformNames[from]) + " to " + TransformNames[to]);
    }
  }
}

TEST(DataVector, TransformConversionsUseTheTableOperations) {
  auto log = Column({0, 2});
  // Setting exponent and then none gets back to 0 and 2, so the log then sees a 0 and leaves it
  // Missing.
  log->SetTransform(trExponent);  // from None: exp
  log->SetTransform(trNone);
  log->SetTransform(trLog);
  ExpectValues(*log, {Missing, std::log(2.0)}, "log of 0 is missing");

  // Values already in the log scale converted to the square-root scale: exp(x/2).
  TDataVector column(2);
  column[0] = 1;
  column[1] = -2;
  Transform t = trLog;
  // ConvertTransform works on the values in place and writes the new transform into t. Log values
  // 1 and -2 become exp(0.5) and exp(-1).
  ConvertTransform(column, t, trSquareRoot);
  EXPECT_EQ(t, trSquareRoot);
  ExpectValues(column, {std::exp(0.5), std::exp(-1.0)}, "log to square root");

  // Reciprocal scale to log scale: -ln(x).
  column[0] = 4;
  column[1] = 0.5;
  t = trReciprocal;
  // 4 and 0.5 in the reciprocal scale become -ln 4 and -ln 0.5, which is ln 2.
  ConvertTransform(column, t, trLog);
  ExpectValues(column, {-std::log(4.0), -std::log(0.5)}, "reciprocal to log");

  // Missing values pass through every conversion that does not take a square root.
  auto gaps = Column({Missing, 2});
  // Missing stays Missing through each of these steps, and 2 returns to 2 once the transform is
  // none again.
  for (int t : {trLog, trExponent, trReciprocal, trLog, trNone}) gaps->SetTransform(t);
  ExpectValues(*gaps, {Missing, 2}, "column with a gap");
}

TEST(DataVector, FailedTransformsReportAndKeepTheLastRecordedTransform) {
  const struct {
    std::vector<double> raw;
    int first;  // reached without error
    int target;
    std::string message;
    int transformAfter;
  } cases[] = {
      {{4, -1}, trNone, trSquareRoot, kTransformInappropriate, trNone},
      {{2, 0}, trNone, trReciprocal, kTransformInappropriate, trNone},
      {{1000}, trNone, trExponent, kTransformInappropriate, trNone},
      // Exponent to log is ln then ln; exp(0) = 1 gives ln 1 = 0 and ln 0 fails in the
      // second step, after None was recorded.
      {{0}, trExponent, trLog, kTransformInappropriate, trNone},
      {{1}, trNone, 5, kTransformNotSupported, trNone},
      {{1}, trLog, -1, kTransformNotSupported, trLog},
  };
  for (const auto& c : cases) {
    auto column = Column(c.raw);
    column->SetTransform(c.first);
    ExpectVectorError([&] { column->SetTransform(c.target); }, c.message);
    EXPECT_EQ(column->GetTransform(), c.transformAfter) << "target " << c.target;
  }
}

// ---- Text exchange --------------------------------------------------------------------

TEST(DataVector, WriteColumnSpreadsUntransformedValuesOverTheBaseRows) {
  auto source = Column({1, 2, 3, 4}, "Catch");
  auto view = TDataVector::CreateView(*source);
  view->SetName("Ln catch");
  view->SetVariableKind(varResponse);
  view->SetTransform(trLog);
  view->SetRowMap(TIntegerArray{1, 3});
  TStringArray lines{"existing"};
  // The lines added are the name, a blank, Log, and then one line per base row: blank where the
  // map selects nothing, otherwise the raw value. Here that gives 2 and 4, not their logs.
  view->WriteColumn(lines, 1, 0, -1);
  EXPECT_EQ(lines, (TStringArray{"existing", "Ln catch", "", "Log", "", "2", "", "4"}));
  // Writing out the raw values leaves the view in its log transform with its log values.
  EXPECT_EQ(view->GetTransform(), trLog);
  ExpectValues(*view, {std::log(2.0), std::log(4.0)}, "view after WriteColumn");

  lines.clear();
  // With these arguments a single header line holds the kind's name, followed by the four base
  // rows.
  view->WriteColumn(lines, -1, -1, 0);
  EXPECT_EQ(lines[0], "Y Variable");
  EXPECT_EQ(lines.size(), 5u);
}

TEST(DataVector, ReadColumnReadsHeadersAndTransformsTheRawValues) {
  const TStringArray items = {"Catch", "X Covariate", "Log", "1", "abc", "2.718281828459045", ""};
  TDataVector column;
  // The values are read raw and then transformed: 1 gives ln 1 = 0, abc and the empty item give
  // Missing, and e gives 1.
  EXPECT_TRUE(column.ReadColumn(items, 0, 6, 2, 2, 1));
  EXPECT_EQ(column.Name(), "Catch");
  EXPECT_EQ(column.VariableKind(), varCovariate);
  EXPECT_EQ(column.GetTransform(), trLog);
  ExpectValues(column, {0, Missing, 1, Missing}, "read column");

  TDataVector plain;
  // This read produces the single value 1, with default name, kind and transform.
  plain.ReadColumn(items, -1, 3, 2, -1, -1);
  EXPECT_EQ(plain.Name(), "");
  EXPECT_EQ(plain.VariableKind(), 0);
  EXPECT_EQ(plain.GetTransform(), trNone);
  ExpectValues(plain, {1}, "headerless column");
}

TEST(DataVector, FactorColumnReadsLevelsAndWritesThemBack) {
  const TStringArray items = {"Gear", "X Factor", "net", "Pot", " NET", "pot "};
  TDataVector column;
  // Labels match levels ignoring case and surrounding spaces, so " NET" gets code 0 (net) and "pot
  // " gets code 1 (Pot). Each level keeps its first spelling.
  column.ReadColumn(items, 0, 5, 1, -1, 1);
  ASSERT_TRUE(column.Levels());
  EXPECT_EQ(*column.Levels(), (TStringArray{"net", "Pot"}));
  ExpectValues(column, {0, 1, 0, 1}, "level codes");
  TStringArray lines;
  column.WriteColumn(lines, 0, -1, -1);
  // Factor codes are written back as their level texts.
  EXPECT_EQ(lines, (TStringArray{"Gear", "net", "Pot", "net", "Pot"}));
}

TEST(DataVector, ViewsReadTheirValuesIntoTheSource) {
  // Through a row map: the source keeps its log transform around the raw values.
  auto source = Column({1, 2, 3, 4});
  source->SetTransform(trLog);
  auto view = TDataVector::CreateView(*source);
  view->SetRowMap(TIntegerArray{1, 3});
  // The view's two values land in the source's base rows 1 and 3 and are stored there as ln 10 and
  // ln 20. Rows 0 and 2 keep ln 1 = 0 and ln 3.
  view->ReadColumn({"10", "20"}, -1, 1, -1, -1, -1);
  EXPECT_EQ(source->GetTransform(), trLog);
  ExpectValues(*source, {0, std::log(10.0), std::log(3.0), std::log(20.0)}, "source");
  EXPECT_EQ(view->GetTransform(), trNone);
  ExpectValues(*view, {10, 20}, "view");

  // Without a row map the source is resized and read whole.
  auto other = Column({1, 2});
  auto whole = TDataVector::CreateView(*other);
  // Without a map, the source becomes exactly the three values read, and the view keeps sharing
  // its block.
  whole->ReadColumn({"5", "", "7"}, -1, 2, -1, -1, -1);
  ExpectValues(*other, {5, Missing, 7}, "resized source");
  ExpectValues(*whole, {5, Missing, 7}, "view");
  EXPECT_FALSE(whole->OwnsValues());
}

// Reading part of a factor source through a view must keep the labels of the rows the view
// does not hold.
TEST(DataVector, FactorViewWithRowMapKeepsTheSourcesOtherLabels) {
  auto source = std::make_unique<TDataVector>();
  // The source's levels are net, pot and trap, with codes 0, 1 and 2 for its three rows.
  source->ReadColumn({"Gear", "X Factor", "net", "pot", "trap"}, 0, 4, 1, -1, 1);
  auto view = TDataVector::CreateView(*source);
  view->SetRowMap(TIntegerArray{1});
  // Reading line into base row 1 adds a level to the shared list, and line sorts first. The other
  // rows' codes must then change so that they still name net and trap.
  view->ReadColumn({"X Factor", "line"}, -1, 1, 0, -1, 0);
  EXPECT_EQ(view->Levels(), source->Levels());
  EXPECT_EQ(*source->Levels(), (TStringArray{"line", "net", "pot", "trap"}));
  TStringArray lines;
  source->WriteColumn(lines, -1, -1, -1);
  EXPECT_EQ(lines, (TStringArray{"net", "line", "trap"}));
  lines.clear();
  view->WriteColumn(lines, -1, -1, -1);
  // Rows the view's map leaves out are written as empty lines.
  EXPECT_EQ(lines, (TStringArray{"", "line", ""}));
}

TEST(DataVector, TimeIndexColumnGivesTheRowMapOfTheColumnsAfterIt) {
  const TStringArray time = {"Year", "Time Index", "0", "2", "3"};
  const TStringArray response = {"Catch", "Y Variable", "5", "6", "7"};
  TRowMap rows;
  TDataVector timeColumn, responseColumn;
  // The Time Index column holds no values of its own. Its entries 0, 2 and 3 become the row map,
  // and the call returns false for it.
  EXPECT_FALSE(timeColumn.ReadColumnWithTime(time, 0, rows, 4, 1, -1, 1));
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (TIntegerArray{0, 2, 3}));
  EXPECT_EQ(timeColumn.Count(), 0);
  // The next column reads its values onto those base rows and holds the same map object.
  EXPECT_TRUE(responseColumn.ReadColumnWithTime(response, 0, rows, 4, 1, -1, 1));
  EXPECT_EQ(responseColumn.RowMap(), rows);
  ExpectValues(responseColumn, {5, 6, 7}, "response");

  TRowMap bad;
  ExpectVectorError(
      [&] {
        // x is not a usable row index, so this time column is refused.
        timeColumn.ReadColumnWithTime({"T", "Time Index", "1", "x"}, 0, bad, 3, 1, -1, 1);
      },
      kRowIndexOutOfBounds);
}

TEST(DataVector, SheetRangeExchange) {
  TMemorySheet sheet;
  sheet.SetText(1, 2, "Effort");
  sheet.SetNumber(2, 2, 1.5);
  sheet.SetText(3, 2, "n/a");
  sheet.SetCell(5, 2, TCellValue::FromInteger(4));
  TDataVector column(2);
  // The range is rows 1 to 5 of column 2. Row 1 gives the name, n/a and the unset row 4 give
  // Missing, and the integer cell gives 4. The column grows from 2 values to 4.
  column.ReadFromRange(TMemoryRange(sheet, 1, 2, 5, 1));
  EXPECT_EQ(column.Name(), "Effort");
  ExpectValues(column, {1.5, Missing, Missing, 4}, "read from range");

  TMemorySheet numericHeader;
  numericHeader.SetNumber(1, 1, 3);
  // A number where the header should be gives an empty column with no name.
  column.ReadFromRange(numericHeader);
  EXPECT_EQ(column.Name(), "");
  EXPECT_EQ(column.Count(), 0);

  column.SetName("Catch");
  column.Resize(3);
  column[0] = 2;
  column[1] = Missing;
  column[2] = -1;
  TMemorySheet target;
  // The name is written in bold in row 1 of column 3, and the values follow from row 2. A Missing
  // value leaves its cell empty.
  column.WriteToRange(target, 3);
  EXPECT_EQ(target.Cell(1, 3).Text, "Catch");
  EXPECT_TRUE(target.IsBold(1, 3));
  EXPECT_EQ(target.Cell(2, 3).Number, 2);
  EXPECT_TRUE(target.Cell(3, 3).IsEmpty());
  EXPECT_EQ(target.Cell(4, 3).Number, -1);
}

// ---- Clearing, flags and ids ----------------------------------------------------------

TEST(DataVector, ClearColumnLeavesAnEmptyUnmappedColumn) {
  auto source = Column({1, 2, 3});
  auto independent = Column({1, 2, 3});
  independent->SetRowMap(TIntegerArray{0, 2});
  auto sharing = TDataVector::CreateView(*source);
  auto logView = TDataVector::CreateView(*source);
  logView->SetTransform(trLog);
  logView->SetRowMap(TIntegerArray{1});
  // An independent mapped column, a sharing view and a mapped log view all end the same way: no
  // values, no map, no flags, and their own storage.
  for (TDataVector* column : {independent.get(), sharing.get(), logView.get()}) {
    column->SetFlags(3);
    column->ClearColumn();
    EXPECT_EQ(column->Count(), 0);
    EXPECT_FALSE(column->RowMap());
    EXPECT_EQ(column->Flags(), 0);
    EXPECT_TRUE(column->OwnsValues());
  }
  // Clearing detaches a sharing view without touching its source's values.
  EXPECT_EQ(sharing->Source(), nullptr);
  ExpectValues(*source, {1, 2, 3}, "source after clearing its views");
}

TEST(DataVector, FlagsAndColumnIds) {
  TDataVector column;
  column.SetFlags(1 | 2);
  // Only bit 1 is cleared, so bit 2 is still set and AnyFlag(3) finds it.
  column.ClearFlags(1);
  EXPECT_FALSE(column.AnyFlag(1));
  EXPECT_TRUE(column.AnyFlag(3));
  EXPECT_TRUE(column.NoFlag(1));
  int counter = 4;
  // The counter's value becomes the id, and the counter then moves on by one.
  column.AssignColumnId(counter);
  EXPECT_EQ(column.ColumnId(), 4);
  EXPECT_EQ(counter, 5);
  column.ResetColumnId();
  EXPECT_EQ(column.ColumnId(), 0);
}

// ---- Records --------------------------------------------------------------------------

TEST(DataVectorRecord, IndependentColumnRoundTrips) {
  auto column = Column({1, 0, Missing}, "Gear");
  column->SetVariableKind(varFactor);
  AddFactorLevel(*column->Levels(), "pot");
  AddFactorLevel(*column->Levels(), "net");
  column->SetFlags(2);
  column->SetColumnId(3);
  column->SetKind(vkRow);
  std::stringstream stream;
  {
    // The writer lives in its own block, so it is gone before the reader starts on the same
    // stream.
    TWriter writer(stream);
    column->WriteTo(writer);
  }
  TReader reader(stream);
  auto read = TDataVector::CreateFromReader(reader);
  EXPECT_EQ(read->Name(), "Gear");
  EXPECT_EQ(read->VariableKind(), varFactor);
  // The levels are read back sorted, and the codes 1 and 0 still refer to them in that order.
  EXPECT_EQ(*read->Levels(), (TStringArray{"net", "pot"}));
  EXPECT_EQ(read->Flags(), 2);
  EXPECT_EQ(read->ColumnId(), 3);
  EXPECT_EQ(read->Kind(), vkRow);
  ExpectValues(*read, {1, 0, Missing}, "values read");
}

TEST(DataVectorRecord, ViewIsWrittenAsASourceReferenceAndRelinked) {
  auto source = Column({1, 4, 9}, "Catch");
  int counter = 1;
  source->AssignColumnId(counter);
  // The first call uses id 1 and the second id 2, leaving the counter at 3.
  source->AssignColumnId(counter);  // id 2
  auto view = TDataVector::CreateView(*source);
  view->SetTransform(trSquareRoot);
  view->SetName("Root");
  std::stringstream stream;
  {
    TWriter writer(stream);
    view->WriteTo(writer);
    writer.WriteInteger(77);  // nothing of the values may sit in between
  }
  TReader reader(stream);
  auto read = TDataVector::CreateFromReader(reader);
  EXPECT_EQ(reader.ReadInteger(), 77);
  // A view's record holds its source's id negated, as a reference to link later, plus its own
  // settings, but no values.
  EXPECT_EQ(read->ColumnId(), -2);
  EXPECT_EQ(read->Count(), 0);
  EXPECT_EQ(read->GetTransform(), trSquareRoot);
  // Linking to the source computes the square roots again: 1, 4, 9 give 1, 2, 3.
  read->Attach(source.get());
  ExpectValues(*read, {1, 2, 3}, "relinked view");
}

TEST(DataVectorRecord, ArrayReusesColumnsAndFreesSurplusOnes) {
  DataVectorArray written;
  written.push_back(Column({1, 2}, "a"));
  written.push_back(nullptr);
  written.push_back(Column({3}, "c"));
  std::stringstream stream;
  {
    TWriter writer(stream);
    WriteDataVectorArray(writer, written);
  }
  DataVectorArray read;
  read.push_back(Column({7, 7, 7}, "old"));
  read.push_back(Column({8}, "freed slot"));
  read.push_back(nullptr);
  read.push_back(Column({9}, "surplus"));
  const TDataVector* reused = read[0].get();
  TReader reader(stream);
  // The read array takes the written length of 3. Slot 0 reuses its existing column, slot 1's
  // column is freed because the written slot was empty, slot 2 gets a new column, and the surplus
  // fourth slot is freed.
  ReadDataVectorArray(reader, read);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].get(), reused);
  ExpectValues(*read[0], {1, 2}, "slot 0");
  EXPECT_EQ(read[0]->Name(), "a");
  EXPECT_FALSE(read[1]);
  ASSERT_TRUE(read[2]);
  EXPECT_EQ(read[2]->Name(), "c");
  // Frees every column and leaves the array empty.
  FreeDataVectorArray(read);
  EXPECT_TRUE(read.empty());
}

// A column re-read in place while it shares its source's block must not write the values
// into the source.
TEST(DataVectorRecord, ReadingIntoASharingViewLeavesTheSourceAlone) {
  auto written = Column({5, 6}, "new");
  std::stringstream stream;
  {
    TWriter writer(stream);
    written->WriteTo(writer);
  }
  auto source = Column({1, 2});
  auto view = TDataVector::CreateView(*source);
  TReader reader(stream);
  // Reading a record into a sharing view detaches it first, so the values from the record go into
  // the view's own storage.
  view->ReadFrom(reader);
  EXPECT_EQ(view->Source(), nullptr);
  ExpectValues(*view, {5, 6}, "re-read view");
  ExpectValues(*source, {1, 2}, "source");
}

// ---- Column statistics ----------------------------------------------------------------

TEST(ColumnStatistics, SkipMissingValues) {
  const TVector empty;
  auto x = Column({1, Missing, 3, 5});
  auto y = Column({2, 4, Missing, 6});
  auto none = Column({Missing, Missing});
  // Missing values are skipped: (1 + 3 + 5) / 3 = 3. A column with no valid value, and an empty
  // one, give 0.
  EXPECT_DOUBLE_EQ(MeanValid(*x), 3);
  EXPECT_EQ(MeanValid(*none), 0);
  EXPECT_EQ(MeanValid(empty), 0);
  const struct {
    int n;
    double want;
  } firsts[] = {{0, 1}, {1, 1}, {2, 2}, {10, 3}, {-1, 0}};
  for (const auto& c : firsts) EXPECT_DOUBLE_EQ(MeanValidFirst(*x, c.n), c.want) << c.n;
  // Rows 0 and 3 are valid in both: ((1-1)(2-2) + (5-1)(6-2)) / 2.
  EXPECT_DOUBLE_EQ(MeanCrossProduct(*x, *y, 1, 2), 8);
  // No row is valid in both columns, so the result is 0.
  EXPECT_EQ(MeanCrossProduct(*x, *none, 1, 2), 0);
  // ((1-2)^2 + (3-2)^2 + (5-2)^2) / 3.
  EXPECT_DOUBLE_EQ(MeanSquaredDeviation(*x, 2), 11.0 / 3);
}

}  // namespace
}  // namespace sarvenna
