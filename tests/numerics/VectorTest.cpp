/*
 * Unit tests, written with GoogleTest, for the numeric vector TVector. Small helpers build
 * vectors, matrices and column lists from literal lists. ExpectValues compares results, matching
 * NaN with NaN and requiring infinities to be exact, and ExpectVectorError requires an EVector
 * with a given message. Two local subclasses reach protected members: one shares another vector's
 * storage, the other records the lengths its SetLength override receives. Each test builds its own
 * vectors, so a test does not depend on the order in which tests run.
 */
#include "numerics/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <utility>
#include <vector>

#include "numerics/SqMatrix.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

// Sizes the vector through the int constructor, copies the values in, and sets the kind last. A
// vector made with no kind argument is therefore a column.
TVector MakeVector(const std::vector<double>& values, VectorKind kind = vkColumn) {
  TVector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.Count(); ++i) v[i] = values[i];
  v.SetKind(kind);
  return v;
}

// Compares element by element, treating two NaNs as equal.
void ExpectValues(const TVector& v, const std::vector<double>& want, double tolerance = 0.0) {
  // ASSERT_EQ returns from this helper on a length mismatch, so the loop never indexes past either
  // container. The calling test still carries on afterwards.
  ASSERT_EQ(v.Count(), static_cast<int>(want.size()));
  for (int i = 0; i < v.Count(); ++i) {
    // Any NaN matches here, so Missing satisfies an expected kNaN. Infinities are compared exactly
    // because EXPECT_NEAR with two equal infinities sees a NaN difference and fails. With the
    // default tolerance of 0 the last branch requires exact equality.
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(v[i])) << "element " << i << " is " << v[i];
    else if (std::isinf(want[i]))
      EXPECT_EQ(v[i], want[i]) << "element " << i;
    else
      EXPECT_NEAR(v[i], want[i], tolerance) << "element " << i;
  }
}

// Passes only if the callable throws EVector and what() has the same text as message. EXPECT_STREQ
// compares contents, not pointers. A normal return is recorded as a failure, and any other
// exception type leaves this function and fails the test.
template <typename Operation>
void ExpectVectorError(Operation operation, const char* message) {
  try {
    operation();
    ADD_FAILURE() << "expected EVector \"" << message << "\"";
  } catch (const EVector& error) {
    EXPECT_STREQ(error.what(), message);
  }
}

// Simulates a subclass that views another vector's storage, as a data column does.
class TViewVector : public TVector {
 public:
  // Makes this vector use the block of source; the view test below shows that writes through
  // either vector are seen by the other.
  void View(const TVector& source) { ShareStorageOf(source); }
  bool Shares(const TVector& other) const { return SharesStorageWith(other); }
};

// A subclass that records the lengths its SetLength override sees.
class TRecordingVector : public TVector {
 public:
  // Records n before delegating, so the list also captures the calls TVector makes internally
  // through the virtual SetLength (in TransferTo and ReadFrom).
  void SetLength(int n) override {
    lengths.push_back(n);
    TVector::SetLength(n);
  }
  std::vector<int> lengths;
};

TEST(VectorTest, MissingIsNegativeQuietNaN) {
  std::uint64_t bits;
  // memcpy reads the bit pattern of the double without type punning, so the exact encoding of
  // Missing is pinned down.
  std::memcpy(&bits, &Missing, sizeof bits);
  EXPECT_EQ(bits, 0xFFF8000000000000ULL);
  EXPECT_TRUE(IsMissing(Missing));
  // IsMissing also accepts the library's quiet NaN, so it cannot be used to tell Missing apart
  // from that NaN.
  EXPECT_TRUE(IsMissing(std::numeric_limits<double>::quiet_NaN()));
}

TEST(VectorTest, CreateGivesZerosOrAnEmptyVector) {
  struct Case {
    int n;
    int count;
  };
  // Zero, negative and over-limit lengths all give an empty vector rather than throwing; SetLength
  // behaves differently and refuses them. Because 100000 is accepted here while MaxVectorLength +
  // 1 is not, 100000 lies within the limit.
  for (const Case& c : std::vector<Case>{
           {0, 0}, {-5, 0}, {MaxVectorLength + 1, 0}, {1, 1}, {7, 7}, {100000, 100000}}) {
    const TVector v(c.n);
    EXPECT_EQ(v.Count(), c.count) << "Create(" << c.n << ")";
    EXPECT_EQ(v.High(), c.count - 1);
    EXPECT_EQ(v.Kind(), vkColumn);
    // Storage is null exactly when the vector is empty, and High is Count - 1, so an empty vector
    // has High -1.
    EXPECT_EQ(v.Data() == nullptr, c.count == 0);
    for (int i = 0; i < v.Count(); ++i) ASSERT_EQ(v[i], 0.0) << "Create(" << c.n << ") at " << i;
  }
}

TEST(VectorTest, SetLengthKeepsValuesAndZeroFills) {
  TVector v = MakeVector({1, 2, 3});
  // Growing keeps the existing prefix and zero-fills the new tail; shrinking then keeps only the
  // first n values.
  v.SetLength(5);
  ExpectValues(v, {1, 2, 3, 0, 0});
  v.SetLength(2);
  ExpectValues(v, {1, 2});
  v.SetLength(100000);  // far beyond the length the model files have held
  EXPECT_EQ(v.Count(), 100000);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[99999], 0);
  // Shrinking to zero releases the block, so Data becomes null.
  v.SetLength(0);
  EXPECT_EQ(v.High(), -1);
  EXPECT_EQ(v.Data(), nullptr);

  struct Refused {
    int n;
    const char* message;
  };
  // A refused length throws before anything changes, so the vector still holds {4, 5}. Over-limit
  // lengths report kVectorTooLong, and a negative length reports kVectorLengthsIncompatible.
  for (const Refused& c : std::vector<Refused>{{MaxVectorLength + 1, kVectorTooLong},
                                               {std::numeric_limits<int>::max(), kVectorTooLong},
                                               {-1, kVectorLengthsIncompatible}}) {
    TVector w = MakeVector({4, 5});
    ExpectVectorError([&] { w.SetLength(c.n); }, c.message);
    ExpectValues(w, {4, 5});
  }
}

TEST(VectorTest, CheckedElementAccess) {
  TVector v = MakeVector({1.5, 2.5});
  v.SetValue(1, 7);
  EXPECT_EQ(v.GetValue(1), 7);
  EXPECT_EQ(v.GetValue(0), 1.5);
  // The valid range is 0..High, and both the checked getter and the checked setter throw outside
  // it; an empty vector rejects index 0.
  for (int i : {-1, 2, 22500}) {
    ExpectVectorError([&] { v.GetValue(i); }, kVectorIndexOutOfBounds);
    ExpectVectorError([&] { v.SetValue(i, 0); }, kVectorIndexOutOfBounds);
  }
  TVector empty;
  ExpectVectorError([&] { empty.GetValue(0); }, kVectorIndexOutOfBounds);
}

TEST(VectorTest, CopiesAreDeepAndCarryKind) {
  TVector source = MakeVector({1, 2, 3}, vkRow);
  // Copy construction, CreateCopy and assignment each give storage of their own. The later write
  // to source[0] is therefore seen by none of them, and each one takes source's kind. The
  // assignment also resizes the target from length 1 to length 3.
  TVector copy(source);
  auto created = TVector::CreateCopy(source);
  TVector assigned = MakeVector({9});
  assigned = source;
  source[0] = 100;
  for (const TVector* v : {&copy, created.get(), &assigned}) {
    ExpectValues(*v, {1, 2, 3});
    EXPECT_EQ(v->Kind(), vkRow);
  }
}

TEST(VectorTest, AssignAndCopyIntoCopyKindAndCheckLengths) {
  TVector longer = MakeVector({1, 2, 3}, vkDiagonal);
  TVector shorter = MakeVector({0, 0});
  // Assign fills the target's own length from the front of a source that may be longer, and takes
  // the source's kind. Here the target takes 1, 2 and becomes diagonal.
  shorter.Assign(longer);
  ExpectValues(shorter, {1, 2});
  EXPECT_EQ(shorter.Kind(), vkDiagonal);

  TVector target = MakeVector({0, 0, 0, 9});
  shorter.SetKind(vkRow);
  // CopyInto writes this vector's values into the front of a target that may be longer. The
  // target's tail (9 here) is kept, and the target takes this vector's kind.
  shorter.CopyInto(target);
  ExpectValues(target, {1, 2, 0, 9});
  EXPECT_EQ(target.Kind(), vkRow);

  // Both directions refuse an operand that is shorter than the values to be copied.
  ExpectVectorError([&] { longer.Assign(shorter); }, kVectorLengthsIncompatible);
  ExpectVectorError([&] { longer.CopyInto(shorter); }, kVectorLengthsIncompatible);
  EXPECT_EQ(longer.Kind(), vkDiagonal) << "a refused Assign leaves Kind alone";

  TVariateArray values(2);
  ExpectVectorError([&] { longer.ToArray(values); }, kVectorLengthsIncompatible);
  // resize keeps the two zeros and appends -1s, giving {0, 0, -1, -1}. ToArray then overwrites
  // only the first Count (3) entries, giving {1, 2, 3, -1}.
  values.resize(4, -1);
  longer.ToArray(values);
  EXPECT_EQ(values, (TVariateArray{1, 2, 3, -1}));
}

TEST(VectorTest, TransferToMovesStorageAndEmptiesSource) {
  TRecordingVector dest;
  dest.SetLength(4);
  // Clears the lengths recorded by the setup so that only the calls made by TransferTo remain.
  dest.lengths.clear();
  TVector source = MakeVector({5, 6}, vkRow);
  const double* block = source.Data();
  // The destination receives the source's block itself (the same address), together with its kind.
  // Its old storage is emptied through one virtual SetLength(0), and the source is left empty with
  // null data.
  source.TransferTo(dest);
  EXPECT_EQ(dest.lengths, std::vector<int>{0}) << "dest is emptied through SetLength";
  EXPECT_EQ(dest.Data(), block);
  ExpectValues(dest, {5, 6});
  EXPECT_EQ(dest.Kind(), vkRow);
  EXPECT_EQ(source.Count(), 0);
  EXPECT_EQ(source.Data(), nullptr);
}

TEST(VectorTest, ViewSharesStorageAndSurvivesSourceResizeAndDestruction) {
  auto source = std::make_unique<TVector>(MakeVector({1, 2, 3}));
  TViewVector view;
  view.View(*source);
  EXPECT_TRUE(view.Shares(*source));
  (*source)[1] = 20;
  EXPECT_EQ(view[1], 20) << "a write through the source is seen by the view";
  view[2] = 30;
  EXPECT_EQ((*source)[2], 30);

  // After the source reallocates, the view keeps its hold on the old block, and that block stays
  // readable even after the source is destroyed at reset. A block therefore lives as long as any
  // vector that holds it.
  source->SetLength(10);  // the source moves to a new block; the view keeps the old one
  EXPECT_FALSE(view.Shares(*source));
  ExpectValues(view, {1, 20, 30});
  source.reset();
  ExpectValues(view, {1, 20, 30});

  TVector copy = MakeVector({7});
  view.View(copy);
  TVector assigned;
  assigned = view;
  assigned[0] = 8;
  EXPECT_EQ(copy[0], 7) << "assignment from a view makes its own block";
}

TEST(VectorTest, RecordRoundTripKeepsEveryField) {
  const std::vector<TVector> cases = {
      MakeVector({}), MakeVector({1.5, -2.25, Missing, 1e-300, 12345.678}, vkRow),
      MakeVector({std::numeric_limits<double>::infinity(), 0.1}, vkDiagonal)};
  for (const TVector& original : cases) {
    // The writer lives in an inner block, so it is destroyed before a reader is built on the same
    // stream.
    std::stringstream stream;
    {
      TWriter writer(stream);
      original.WriteTo(writer);
    }
    TReader reader(stream);
    const auto copy = TVector::CreateFromReader(reader);
    EXPECT_EQ(copy->Count(), original.Count());
    EXPECT_EQ(copy->Kind(), original.Kind());
    for (int i = 0; i < original.Count(); ++i) {
      // Compares raw bit patterns rather than values, so Missing's exact encoding, the infinity
      // and the tiny 1e-300 must all come back bit for bit. ExpectValues would accept any NaN.
      std::uint64_t want, got;
      std::memcpy(&want, original.Data() + i, sizeof want);
      std::memcpy(&got, copy->Data() + i, sizeof got);
      EXPECT_EQ(got, want) << "element " << i;
    }
  }
}

TEST(VectorTest, RecordReaderResizesThroughSetLength) {
  std::stringstream stream;
  {
    TWriter writer(stream);
    MakeVector({1, 2, 3}).WriteTo(writer);
  }
  TRecordingVector v;
  TReader reader(stream);
  // ReadFrom resizes through the virtual SetLength once, with the count taken from the record.
  v.ReadFrom(reader);
  EXPECT_EQ(v.lengths, std::vector<int>{3});
  ExpectValues(v, {1, 2, 3});
}

// A record is refused with its own message and leaves the vector it was read into as it
// was; a count that the stream does not back (a corrupt file) ends at the stream's end.
TEST(VectorTest, RecordWithBadCountOrKindIsRefused) {
  // Each case writes a raw record of the layout WriteTo produces: an integer count, valuesWritten
  // floats, then an integer kind. vectorError says whether an EVector or an EValueStream is
  // expected.
  struct Case {
    std::int32_t count;
    int valuesWritten;
    std::int32_t kind;
    const char* message;
    bool vectorError;
  };
  // Negative counts, down to the int32 minimum, and over-limit counts are refused by the vector
  // before any values are read. A count within the limit but backed by fewer values runs out of
  // stream. Kind 7 is rejected as an invalid property value.
  for (const Case& c : std::vector<Case>{
           {-2, 0, 0, kVectorLengthsIncompatible, true},
           {std::numeric_limits<std::int32_t>::min(), 0, 0, kVectorLengthsIncompatible, true},
           {MaxVectorLength + 1, 0, 0, kVectorTooLong, true},
           {MaxVectorLength, 3, 0, kStreamReadError, false},
           {22502, 1, 0, kStreamReadError, false},
           {30000, 29999, 0, kStreamReadError, false},
           {1, 1, 7, kInvalidPropertyValue, false}}) {
    std::stringstream stream;
    {
      TWriter writer(stream);
      writer.WriteInteger(c.count);
      for (int i = 0; i < c.valuesWritten; ++i) writer.WriteFloat(1.0);
      writer.WriteInteger(c.kind);
    }
    TReader reader(stream);
    TVector target = MakeVector({4, 5}, vkRow);
    try {
      target.ReadFrom(reader);
      ADD_FAILURE() << "count " << c.count << " was accepted";
    } catch (const EVector& error) {
      EXPECT_TRUE(c.vectorError) << "count " << c.count;
      EXPECT_STREQ(error.what(), c.message) << "count " << c.count;
    } catch (const EValueStream& error) {
      EXPECT_FALSE(c.vectorError) << "count " << c.count;
      EXPECT_STREQ(error.what(), c.message) << "count " << c.count;
    }
    // Every failure leaves the target's values and kind as they were, so ReadFrom must finish
    // reading before it changes the vector.
    ExpectValues(target, {4, 5});
    EXPECT_EQ(target.Kind(), vkRow);
  }
}

TEST(VectorTest, SetLengthRefusesEveryNegativeLength) {
  // The most negative int is included along with small negative lengths; every one throws and
  // keeps the count at 3.
  for (const int n : {-1, -2, std::numeric_limits<int>::min()}) {
    TVector v(3);
    EXPECT_THROW(v.SetLength(n), EVector) << n;
    EXPECT_EQ(v.Count(), 3) << n;
  }
}

// Records longer than the series the model files have held read back whole.
TEST(VectorTest, LongRecordRoundTrips) {
  TVector original(100000);
  // Fills element i with -3.5 + 0.25 * i, the rule that the Sequence case in ElementOperations
  // confirms.
  original.Sequence(-3.5, 0.25);
  std::stringstream stream;
  {
    TWriter writer(stream);
    original.WriteTo(writer);
  }
  TReader reader(stream);
  const auto copy = TVector::CreateFromReader(reader);
  ASSERT_EQ(copy->Count(), 100000);
  // ASSERT_EQ stops at the first mismatch rather than reporting up to 100000 failures; exact
  // equality is expected because records keep every bit.
  for (int i = 0; i < copy->Count(); ++i) ASSERT_EQ((*copy)[i], original[i]) << "element " << i;
}

TEST(VectorTest, FreeVectorMatrixEmptiesEveryRow) {
  VectorMatrix rows(2);
  // The rows differ in length and include a null entry, and FreeVectorMatrix must accept both and
  // leave the outer container empty.
  rows[0].push_back(std::make_unique<TVector>(3));
  rows[1].push_back(nullptr);
  rows[1].push_back(std::make_unique<TVector>(1));
  FreeVectorMatrix(rows);
  EXPECT_TRUE(rows.empty());
}

// Expected values for IEEE results; through ExpectValues, kNaN also matches Missing.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(VectorTest, ElementOperations) {
  struct Case {
    const char* name;
    std::vector<double> input;
    std::function<void(TVector&)> operation;
    std::vector<double> want;
  };
  const TVector other = MakeVector({2, 0, -4});
  // Each case runs on a fresh vector built from input, with tolerance 1e-15.
  const std::vector<Case> cases = {
      {"AddVector", {1, 2, 3}, [&](TVector& v) { v.AddVector(other); }, {3, 2, -1}},
      {"AddVectorUnchecked into longer",
       {1, 2, 3, 4},
       [&](TVector& v) { v.AddVectorUnchecked(other); },
       {3, 2, -1, 4}},
      {"AddScaled", {1, 2, 3}, [&](TVector& v) { v.AddScaled(other, 0.5); }, {2, 2, 1}},
      {"Subtract", {1, 2, 3}, [&](TVector& v) { v.Subtract(other); }, {-1, 2, 7}},
      {"MultiplyBy", {1, 2, 3}, [&](TVector& v) { v.MultiplyBy(other); }, {2, 0, -12}},
      {"DivideBy gives IEEE results",
       {1, 2, 0},
       [&](TVector& v) {
         v.DivideBy(MakeVector({2, 0, 0}));
       },
       {0.5, kInf, kNaN}},
      {"DivideValid",
       {1, 2, 3, 4},
       [&](TVector& v) {
         // Unlike DivideBy, a divisor as small as 1e-13 or a Missing divisor gives a missing
         // result instead of an IEEE quotient.
         v.DivideValid(MakeVector({2, 1e-13, Missing, -1}));
       },
       {0.5, kNaN, kNaN, -4}},
      {"CumulativeSum", {9, 9, 9}, [&](TVector& v) { v.CumulativeSum(other); }, {2, 2, -2}},
      {"OneMinusRatio skips missing b",
       {7, 7, 7},
       [&](TVector& v) {
         // Each element becomes 1 - b/a. For example, 1 - 1/2 = 0.5 and 1 - 5/5 = 0, and an
         // element whose b is missing keeps its old value 7.
         v.OneMinusRatio(MakeVector({2, 4, 5}), MakeVector({1, Missing, 5}));
       },
       {0.5, 7, 0}},
      {"AddScalar", {1, -1}, [](TVector& v) { v.AddScalar(2); }, {3, 1}},
      {"Scale", {1, -1}, [](TVector& v) { v.Scale(3); }, {3, -3}},
      {"ScaleInverse", {1, -1}, [](TVector& v) { v.ScaleInverse(4); }, {0.25, -0.25}},
      {"Negate", {1, -2}, [](TVector& v) { v.Negate(); }, {-1, 2}},
      {"Square", {3, -2}, [](TVector& v) { v.Square(); }, {9, 4}},
      {"SqrtInPlace", {9, 0}, [](TVector& v) { v.SqrtInPlace(); }, {3, 0}},
      {"ExpInPlace", {0, 1}, [](TVector& v) { v.ExpInPlace(); }, {1, std::exp(1.0)}},
      {"LnInPlace gives IEEE results",
       {1, 0, -1},
       [](TVector& v) { v.LnInPlace(); },
       {0, -kInf, kNaN}},
      {"LnValid", {1, 0, -1, Missing}, [](TVector& v) { v.LnValid(); }, {0, kNaN, kNaN, kNaN}},
      {"Reciprocal", {4, 0}, [](TVector& v) { v.Reciprocal(); }, {0.25, kInf}},
      {"PseudoReciprocal",
       {2, 0, 1e-13, -4},
       [](TVector& v) { v.PseudoReciprocal(); },
       {0.5, 0, 0, -0.25}},
      {"AssignReciprocal", {0, 0}, [&](TVector& v) { v.AssignReciprocal(other); }, {0.5, kInf}},
      {"AssignExp", {5, 5}, [&](TVector& v) { v.AssignExp(other); }, {std::exp(2.0), 1}},
      {"AssignExpArray",
       {5},
       [](TVector& v) {
         // The array is longer than the vector, and only its first element is used: exp(0) = 1.
         v.AssignExpArray({0, 3});
       },
       {1}},
      {"Sequence", {0, 0, 0}, [](TVector& v) { v.Sequence(1, 0.5); }, {1, 1.5, 2}},
      {"NormaliseToFirst", {4, 2, -8}, [](TVector& v) { v.NormaliseToFirst(); }, {1, 0.5, -2}},
      {"StandardiseSquared", {1, 5}, [](TVector& v) { v.StandardiseSquared(2, 3); }, {1, 1}},
      {"StandardiseValid", {1, Missing}, [](TVector& v) { v.StandardiseValid(2, 3); }, {-1, kNaN}},
      {"AffineValid", {1, Missing}, [](TVector& v) { v.AffineValid(2, 3); }, {5, kNaN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVector v = MakeVector(c.input);
    c.operation(v);
    ExpectValues(v, c.want, 1e-15);
  }
}

TEST(VectorTest, OperandsOfWrongLengthAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> operation;
    const char* message;
  };
  TVector three = MakeVector({1, 2, 3});
  TVector two = MakeVector({1, 2});
  TVariateArray array2(2);
  TIntegerArray indices3 = {0, 1, 2};
  // Mismatched lengths report kVectorLengthsIncompatible, and index lists that point outside a
  // vector report kRowIndexOutOfBounds. The unchecked add still refuses an operand longer than
  // this vector.
  const std::vector<Case> cases = {
      {"AddVector", [&] { three.AddVector(two); }, kVectorLengthsIncompatible},
      {"AddVector longer", [&] { two.AddVector(three); }, kVectorLengthsIncompatible},
      {"AddVectorUnchecked beyond self", [&] { two.AddVectorUnchecked(three); },
       kVectorLengthsIncompatible},
      {"AddScaled", [&] { three.AddScaled(two, 1); }, kVectorLengthsIncompatible},
      {"AddToArray", [&] { three.AddToArray(array2); }, kVectorLengthsIncompatible},
      {"Subtract", [&] { two.Subtract(three); }, kVectorLengthsIncompatible},
      {"MultiplyBy", [&] { three.MultiplyBy(two); }, kVectorLengthsIncompatible},
      {"DivideBy", [&] { three.DivideBy(two); }, kVectorLengthsIncompatible},
      {"DivideValid", [&] { three.DivideValid(two); }, kVectorLengthsIncompatible},
      {"CumulativeSum", [&] { three.CumulativeSum(two); }, kVectorLengthsIncompatible},
      {"AssignExp", [&] { three.AssignExp(two); }, kVectorLengthsIncompatible},
      {"AssignExpArray", [&] { three.AssignExpArray(array2); }, kVectorLengthsIncompatible},
      {"MeanSquaredDifference", [&] { three.MeanSquaredDifference(two); },
       kVectorLengthsIncompatible},
      {"Gather count", [&] { two.Gather(three, indices3); }, kVectorLengthsIncompatible},
      {"Gather index", [&] { three.Gather(two, indices3); }, kRowIndexOutOfBounds},
      {"ScatterAssign index",
       [&] {
         three.ScatterAssign(three, {0, 1, 3});
       },
       kRowIndexOutOfBounds},
      {"ScatterAdd", [&] { two.ScatterAdd(three, indices3); }, kVectorLengthsIncompatible},
      {"Select last index",
       [&] {
         two.Select({0, 2});
       },
       kRowIndexOutOfBounds},
      {"Select negative index",
       [&] {
         two.Select({-1, 1});
       },
       kRowIndexOutOfBounds},
      {"Expand negative index",
       [&] {
         two.Expand({-1, 1}, 3);
       },
       kRowIndexOutOfBounds},
      {"SqrtInPlace", [&] { MakeVector({-1}).SqrtInPlace(); }, kValueInvalidForOperation},
      {"SqrtInPlace missing", [&] { MakeVector({Missing}).SqrtInPlace(); },
       kValueInvalidForOperation},
      {"NormaliseToFirst",
       [&] {
         MakeVector({0, 1}).NormaliseToFirst();
       },
       kValueInvalidForOperation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectVectorError(c.operation, c.message);
  }
  // None of the refused calls changed three or two, so these checks run before any element is
  // written.
  ExpectValues(three, {1, 2, 3});
  ExpectValues(two, {1, 2});
}

TEST(VectorTest, SqrtInPlaceLeavesEarlierElementsReplaced) {
  TVector v = MakeVector({4, 9, -1, 16});
  // Square roots are taken element by element and the check happens as the loop reaches each
  // element. 4 and 9 are already replaced when -1 throws, and 16 is never reached, so a caller
  // that needs all-or-nothing behaviour must check the values first.
  ExpectVectorError([&] { v.SqrtInPlace(); }, kValueInvalidForOperation);
  ExpectValues(v, {2, 3, -1, 16});
}

TEST(VectorTest, ClampToRange) {
  struct Case {
    double upper, lower;
    std::vector<double> want;
    bool unchanged;
  };
  const std::vector<double> input = {-5, 0, 5, Missing};
  const double margin = 1e-8 * 4;  // (upper - lower) * 1e-8 for bounds -1, 3
  // Arguments are upper then lower, and the result is true when nothing changed. Values past a
  // finite bound are moved just inside it. With bounds -1 and 3, -5 becomes -1 + 4e-8 and 5
  // becomes 3 - 4e-8. A missing element stays missing except when only a lower bound is set.
  const std::vector<Case> cases = {
      {kInf, -kInf, input, true},
      {1, -kInf, {-5, 0, 1, kNaN}, false},
      {kInf, -1, {-1, 0, 5, -1}, false},  // a missing element is not >= lower
      {3, -1, {-1 + margin, 0, 3 - margin, kNaN}, false},
      {10, -10, input, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bounds " << c.lower << ", " << c.upper);
    TVector v = MakeVector(input);
    EXPECT_EQ(v.ClampToRange(c.upper, c.lower), c.unchanged);
    ExpectValues(v, c.want, 1e-15);
  }
}

TEST(VectorTest, Summaries) {
  // FindMissing(start) returns the first missing index at or after start, or -1 if there is none.
  const TVector v = MakeVector({3, Missing, -2, 3, 1});
  EXPECT_EQ(v.CountValid(), 4);
  EXPECT_EQ(v.CountBelow(2), 3) << "-2, 1 and the missing element";
  EXPECT_EQ(v.CountAbove(2), 2) << "the missing element does not count";
  EXPECT_EQ(v.FindMissing(0), 1);
  EXPECT_EQ(v.FindMissing(2), -1);

  const TVector w = MakeVector({1, 4, -2, 4});
  EXPECT_EQ(w.Sum(), 7);
  // Squared deviations from 1 are 0, 9, 9 and 9.
  EXPECT_EQ(w.SumSquaresAbout(1), 0 + 9 + 9 + 9);
  // The differences are 0, 2, 0 and 4, so the mean of their squares is (4 + 16) / 4 = 5.
  EXPECT_EQ(w.MeanSquaredDifference(MakeVector({1, 2, -2, 0})), (4.0 + 16.0) / 4);
  EXPECT_EQ(w.MaxValue(), 4);
  EXPECT_EQ(w.MaxIndex(), 1) << "the first of equal largest values";
  EXPECT_EQ(w.MinValue(), -2);
  double lo, hi;
  w.MinMax(lo, hi);
  EXPECT_EQ(lo, -2);
  EXPECT_EQ(hi, 4);

  // An empty vector sums to 0, reports Missing for its extremes, and gives -1 from MaxIndex.
  const TVector empty;
  EXPECT_EQ(empty.Sum(), 0);
  EXPECT_TRUE(IsMissing(empty.MaxValue()));
  EXPECT_TRUE(IsMissing(empty.MinValue()));
  EXPECT_EQ(empty.MaxIndex(), -1);
  empty.MinMax(lo, hi);
  EXPECT_TRUE(IsMissing(lo) && IsMissing(hi));
}

TEST(VectorTest, GaussSums) {
  const TVector v = MakeVector({0.5, -1, 2});
  const TVector u = MakeVector({0.1, 0.2, 0.3});
  const TVector w = MakeVector({1, -1, 0.5});
  const double s = 1.5, c = 0.25;
  double plain = 0, shifted = 0, linear = 0;
  // Reference sums: each term is exp(-z^2) with z = (v - c) / s. The shifted form also subtracts
  // u_i in the exponent, and the linear form additionally subtracts w_i * (v_i - c).
  for (int i = 0; i < 3; ++i) {
    const double z = (v[i] - c) / s;
    plain += std::exp(-z * z);
    shifted += std::exp(-u[i] - z * z);
    linear += std::exp(-u[i] - w[i] * (v[i] - c) - z * z);
  }
  EXPECT_NEAR(v.GaussSum(s, c), plain, 1e-15);
  EXPECT_NEAR(v.GaussSumShifted(u, s, c), shifted, 1e-15);
  EXPECT_NEAR(v.GaussSumLinear(u, w, s, c), linear, 1e-15);
}

TEST(VectorTest, DescendingOrder) {
  TIntegerArray order;
  // order is filled with indices by decreasing value: 4 is at 2, 3 at 0 and 1 at 1. The second
  // call shows that order is replaced, not appended to.
  MakeVector({3, 1, 4}).DescendingOrder(order);
  EXPECT_EQ(order, (TIntegerArray{2, 0, 1}));
  MakeVector({7}).DescendingOrder(order);
  EXPECT_EQ(order, (TIntegerArray{0}));

  // A longer vector from a fixed sequence: the positions are a permutation and the values
  // they point at do not increase.
  TVector v(200);
  // 37 * i mod 101 repeats every 101 steps, so most values occur twice. The test therefore checks
  // only that the order is non-increasing, not how ties are ordered.
  for (int i = 0; i < v.Count(); ++i) v[i] = std::fmod(i * 37.0, 101.0);
  v.DescendingOrder(order);
  ASSERT_EQ(order.size(), 200u);
  std::vector<bool> seen(200, false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    ASSERT_FALSE(seen[order[k]]);
    seen[order[k]] = true;
    if (k > 0) {
      EXPECT_GE(v[order[k - 1]], v[order[k]]) << "position " << k;
    }
  }
}

TEST(VectorTest, Reshaping) {
  TVector v = MakeVector({10, 11, 12, 13});
  // Keeps the listed positions in list order; an empty list leaves the vector as it was.
  v.Select({0, 2, 3});
  ExpectValues(v, {10, 12, 13});
  v.Select({});
  ExpectValues(v, {10, 12, 13});

  // Old element k moves to index list[k], and unlisted indices become missing. The count becomes
  // the larger of the last index + 1 and the given count, which gives 5 here and 4 for w.
  v.Expand({1, 3, 4}, 2);  // count grows to the last index + 1
  ExpectValues(v, {kNaN, 10, kNaN, 12, 13});
  TVector w = MakeVector({1, 2});
  w.Expand({0, 1}, 4);
  ExpectValues(w, {1, 2, kNaN, kNaN});

  TVector gathered(2);
  gathered.Gather(MakeVector({5, 6, 7}), {2, 0});
  ExpectValues(gathered, {7, 5});

  TVector self = MakeVector({1, 2, 3});
  // Element k becomes source[list[k]]. Gathering from the vector itself still reads the old
  // values: {1, 2, 3} with {2, 0, 1} gives {3, 1, 2}.
  self.Gather(self, {2, 0, 1});  // the source is the vector itself
  ExpectValues(self, {3, 1, 2});

  TVector scattered = MakeVector({0, 0, 0});
  // Element list[k] receives source[k]: index 2 gets 8, index 0 gets 9 and index 1 gets 7.
  scattered.ScatterAssign(MakeVector({8, 9, 7}), {2, 0, 1});
  ExpectValues(scattered, {9, 7, 8});
  // Only as many indices are used as the source has values (2). The repeated index 2 therefore
  // accumulates 8 + 1 + 1 = 10, and index 0 keeps 9.
  scattered.ScatterAdd(MakeVector({1, 1}), {2, 2, 0});
  ExpectValues(scattered, {9, 7, 10});
}

TEST(VectorTest, DropMissingRows) {
  struct Case {
    std::vector<double> values;
    TIntegerArray rowmap;
    TIntegerArray want;
  };
  // With an empty map, the map becomes the indices of non-missing elements, but only if some
  // element is missing. With a map given, each entry is a row looked up in the vector, and entries
  // whose row is missing are removed; 1e-13 counts as a value.
  const std::vector<Case> cases = {
      {{1, Missing, 2, 0}, {}, {0, 2}},
      {{1, 2, 3}, {}, {}},  // nothing missing: no map is made
      {{1, Missing, 1e-13, 4}, {0, 1, 3, 5}, {0, 3, 5}},
      {{Missing, 1}, {1, 4}, {1, 4}},  // row 0 is not in the map
  };
  for (const Case& c : cases) {
    TIntegerArray rowmap = c.rowmap;
    MakeVector(c.values).DropMissingRows(rowmap);
    EXPECT_EQ(rowmap, c.want);
  }
}

TEST(VectorTest, LinearRegressionOfAnExactLine) {
  const TVector x = MakeVector({0, 1, 2, 3});
  const TVector y = MakeVector({1, 3.5, 6, 8.5});
  TVariateArray coef;
  // coef is filled with the intercept then the slope of y against x: y = 1 + 2.5 x.
  y.LinearRegression(x, coef);
  ASSERT_EQ(coef.size(), 2u);
  EXPECT_NEAR(coef[0], 1, 1e-14);
  EXPECT_NEAR(coef[1], 2.5, 1e-14);
}

TEST(VectorTest, ReadsNumbersFromStrings) {
  TVector v(5);
  // Element i is parsed from strings[start + i] with surrounding whitespace ignored. Unparseable
  // and empty strings give Missing, and exponent notation is accepted.
  v.ReadFromStrings({"header", " 2.5 ", "abc", "", "-1E3", "\t7"}, 1);
  ExpectValues(v, {2.5, kNaN, kNaN, -1000, 7});
  // The two strings from index 0 are fewer than the five elements, so the call is refused.
  ExpectVectorError([&] { v.ReadFromStrings({"1", "2"}, 0); }, kVectorIndexOutOfBounds);
}

TEST(VectorTest, WritesNumbersAndMissingToStrings) {
  TStringArray target = {"name"};
  // Appends after the existing entries, writing Missing as an empty string. The sum 0.1 + 0.2
  // comes out as "0.3", so fewer digits than a bit-exact round trip are written, and exponents use
  // an upper-case E.
  MakeVector({1.5, Missing, 0.1 + 0.2, -1e20}).WriteToStrings(target);
  EXPECT_EQ(target, (TStringArray{"name", "1.5", "", "0.3", "-1E20"}));
}

TEST(VectorTest, FactorCodesAndLabels) {
  const TStringArray levels = {"Beach", "Reef", "lagoon"};
  TVector codes(4);
  // Matching ignores case and surrounding whitespace, and each code is the position of the
  // matching level; reading starts at string index 1.
  codes.ReadFactorCodes({"x", " reef", "Beach", "LAGOON ", "Reef"}, levels, 1);
  ExpectValues(codes, {1, 0, 2, 1});
  ExpectVectorError(
      [&] {
        // A string matching no level ("Shelf") is refused.
        codes.ReadFactorCodes({"Reef", "Shelf", "Beach", "Reef"}, levels, 0);
      },
      kFactorStringNotFound);

  TStringArray labels;
  // Codes are rounded to the nearest level (0.6 and 1.4 both give Reef), and a missing code gives
  // an empty label. Labels are written with the level's own spelling.
  MakeVector({2, Missing, 0.6, 1.4}).WriteFactorLabels(labels, levels);
  EXPECT_EQ(labels, (TStringArray{"lagoon", "", "Reef", "Reef"}));
}

// Discrete Fourier transform sum_k x_k exp(i*isign*2*pi*j*k/n) of n complex values.
std::vector<std::complex<double>> DirectDFT(const std::vector<std::complex<double>>& x, int isign) {
  // Direct O(n^2) reference with no normalisation; isign sets the sign of the exponent.
  const std::size_t n = x.size();
  std::vector<std::complex<double>> result(n);
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t k = 0; k < n; ++k)
      result[j] += x[k] * std::polar(1.0, isign * 2 * std::numbers::pi * double(j * k) / n);
  return result;
}

TEST(VectorTest, ComplexFFTMatchesTheDirectTransform) {
  for (int isign : {1, -1}) {
    std::vector<std::complex<double>> x;
    for (int k = 0; k < 8; ++k) x.emplace_back(std::sin(k + 1.0), 0.5 * k - 1);
    TVector v(16);
    // Packs the 8 complex values as real, imaginary pairs in 16 doubles, the layout ComplexFFT
    // transforms in place.
    for (int k = 0; k < 8; ++k) {
      v[2 * k] = x[k].real();
      v[2 * k + 1] = x[k].imag();
    }
    v.ComplexFFT(isign);
    const auto want = DirectDFT(x, isign);
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(v[2 * k], want[k].real(), 1e-12) << "isign " << isign << " k " << k;
      EXPECT_NEAR(v[2 * k + 1], want[k].imag(), 1e-12) << "isign " << isign << " k " << k;
    }
  }
}

TEST(VectorTest, RealFFTPacksTheHalfSpectrum) {
  // Forward transform with the sign convention of the complex routine: element 2k, 2k+1
  // hold frequency k, element 0 frequency 0 and element 1 the real part at n/2.
  const int n = 16;
  std::vector<std::complex<double>> x;
  TVector v(n);
  for (int k = 0; k < n; ++k) {
    v[k] = std::cos(0.7 * k) + 0.1 * k;
    x.emplace_back(v[k], 0);
  }
  // The forward transform is unnormalised, so it is compared with DirectDFT with no scaling.
  v.RealFFT(1);
  const auto want = DirectDFT(x, 1);
  EXPECT_NEAR(v[0], want[0].real(), 1e-12);
  EXPECT_NEAR(v[1], want[n / 2].real(), 1e-12);
  for (int k = 1; k < n / 2; ++k) {
    EXPECT_NEAR(v[2 * k], want[k].real(), 1e-12) << "k " << k;
    EXPECT_NEAR(v[2 * k + 1], want[k].imag(), 1e-12) << "k " << k;
  }
}

TEST(VectorTest, RealFFTRoundTripRestoresTheInput) {
  for (int n = 2; n <= 4096; n *= 2) {
    TVector v(n);
    for (int k = 0; k < n; ++k) v[k] = std::sin(0.37 * k * k + 1.0) + 0.01 * k;
    const TVector original(v);
    // A forward and then an inverse real transform return the input multiplied by n/2, hence the
    // scale by 2/n. This is checked for every power of two from 2 to 4096.
    v.RealFFT(1);
    v.RealFFT(-1);
    v.Scale(2.0 / n);
    for (int k = 0; k < n; ++k) ASSERT_NEAR(v[k], original[k], 1e-12) << "n " << n << " k " << k;
  }
}

TEST(VectorTest, FFTRefusesLengthsThatAreNotPowersOfTwo) {
  // Lengths 0 and 1 are refused as well as non-powers of two, and both report
  // kVectorLengthsIncompatible.
  for (int n : {0, 1, 3, 12}) {
    TVector v(n);
    ExpectVectorError([&] { v.RealFFT(1); }, kVectorLengthsIncompatible);
    ExpectVectorError([&] { v.ComplexFFT(1); }, kVectorLengthsIncompatible);
  }
}

TEST(VectorTest, PowerSpectrum) {
  // Count 8, High div 2 = 3: pairs 1 and 2, then the old element 1 squared at 3.
  TVector v = MakeVector({2, 3, 1, 1, 2, -1, 5, 5});
  v.PowerSpectrum();
  // Element 0 is 2^2 = 4; pair (1, 1) gives 2; pair (2, -1) gives 5; the old element 1 gives 3^2 =
  // 9; the rest become 0.
  ExpectValues(v, {4, 2, 5, 9, 0, 0, 0, 0});
}

TEST(VectorTest, LinearBin) {
  const TVector data = MakeVector({0.0, 1.25, 2.5, -0.5, 3.0, 9.0, 1.0});
  TVector grid(4);  // nodes at 0, 1, 2, 3 (width 1, origin 0)
  // Filling with 7 first shows that LinearBin replaces the grid's earlier contents rather than
  // adding to them.
  grid.Fill(7);
  grid.LinearBin(data, 5, 1.0, 0.0);  // the points 0..5; n = 6
  const double w = 1.0 / 6.0;
  // 0 goes to node 0; 1.25 splits 0.75/0.25 over nodes 1, 2; 2.5 splits evenly over 2, 3;
  // -0.5 (below the origin), 3 (the last node) and 9 are ignored.
  ExpectValues(grid, {w, 0.75 * w, 0.75 * w, 0.5 * w}, 1e-15);

  TVector wide(256);
  TVector sample(100);
  for (int i = 0; i < 100; ++i) sample[i] = 0.5 + 0.04 * i;
  // All 100 sample points fall inside the 256 nodes of width 0.02, so the binned mass times the
  // width sums to 1.
  wide.LinearBin(sample, 1000, 0.02, 0.0);
  EXPECT_NEAR(wide.Sum() * 0.02, 1.0, 1e-12) << "every point carries 1/(width n)";
}

TEST(VectorTest, SmoothGaussianSpectrum) {
  const double period = 8, h = 0.3;
  TVector v = MakeVector({1, 1, 1, 1, 1, 1, 1, 1});
  v.SmoothGaussianSpectrum(period, h);
  const auto factor = [&](int k) {
    const double w = 2 * std::numbers::pi * k / period;
    return std::exp(-0.5 * h * h * w * w);
  };
  // Uses the packed layout of RealFFT: element 0 is frequency 0 (factor 1), element 1 is frequency
  // n/2 = 4, and elements 2k and 2k + 1 are frequency k.
  ExpectValues(v, {1, factor(4), factor(1), factor(1), factor(2), factor(2), factor(3), factor(3)},
               1e-15);
}

TEST(VectorTest, CrossValidationScoreIsAnObjective) {
  const TVector data = MakeVector({0.1, 0.4, 1.3});
  // Wraps the score as a TMathMethod of a parameter array whose first entry is the bandwidth h.
  const TMathMethod objective = [&data](const TVariateArray& p) {
    return data.CrossValidationScore(p);
  };
  // A bandwidth of zero or below returns the fixed value 9 * 99999 instead of evaluating the
  // formula.
  EXPECT_EQ(objective({0.0}), 9 * 99999.0);
  EXPECT_EQ(objective({-1.0}), 9 * 99999.0);

  // By hand for h = 0.5 and n = 3 from the pairwise formula.
  const double h = 0.5, n = 3;
  double s1 = 0, s2 = 0;
  for (auto [a, b] : {std::pair{0.1, 0.4}, {0.1, 1.3}, {0.4, 1.3}}) {
    const double d = (a - b) / h;
    s1 += std::exp(-d * d / 4);
    s2 += std::exp(-d * d / 2);
  }
  const double g = (2 * s1 + n) / (std::sqrt(2.0) * n * n * h);
  const double want = (g - 2 * (2 * s2) / (h * n * (n - 1))) / std::sqrt(2 * std::numbers::pi);
  EXPECT_NEAR(objective({h}), want, 1e-14);
}

TEST(VectorTest, CrossValidationScoreFFTSumsUntilTermsAreNegligible) {
  TVector spectrum(64);
  for (int k = 0; k < 64; ++k) spectrum[k] = 1.0 / (1 + k);
  const TMathMethod objective = [&spectrum](const TVariateArray& p) {
    return spectrum.CrossValidationScoreFFT(p);
  };
  // Parameters are h, period and constant; h = 0 returns the fixed value 1000.
  EXPECT_EQ(objective({0.0, 10, 1}), 1000);

  const double h = 0.8, period = 10, constant = 0.25;
  const double omega = 2 * std::numbers::pi / period;
  double sum = 0, term = 0;
  // The series runs over frequencies k from 1 and stops once a term falls below 1e-5 of the
  // running sum, or at half the length. The result is period * sum + constant / h.
  for (int k = 1; k < 32; ++k) {
    const double a = h * h * (k * omega) * (k * omega);
    term = (std::exp(-a) - 2 * std::exp(-a / 2)) * spectrum[k];
    sum += term;
    if (term / sum < 1e-5) break;
  }
  // Shows that the relative-size rule, not the length limit, ended the series.
  EXPECT_LT(std::abs(term / sum), 1e-5) << "the series stopped before the last pair";
  EXPECT_NEAR(objective({h, period, constant}), period * sum + constant / h, 1e-14);
}

TSqMatrix MakeMatrix(const std::vector<std::vector<double>>& rows) {
  // Builds an n by n matrix from a list of rows through SetValue(row, column).
  TSqMatrix m(static_cast<int>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows.size(); ++c)
      m.SetValue(static_cast<int>(r), static_cast<int>(c), rows[r][c]);
  return m;
}

TEST(VectorTest, ProductsWithASquareMatrix) {
  const TSqMatrix m = MakeMatrix({{1, 2}, {3, 4}});  // not symmetric
  TVector column = MakeVector({1, 10});
  // A column is replaced by M v: 1 + 20 = 21 and 3 + 40 = 43. A row is replaced by v^T M: 1 + 30 =
  // 31 and 2 + 40 = 42. Each vector keeps its kind.
  column.MultiplyByMatrix(m);
  ExpectValues(column, {21, 43});  // M v
  EXPECT_EQ(column.Kind(), vkColumn);
  TVector row = MakeVector({1, 10}, vkRow);
  row.MultiplyByMatrix(m);
  ExpectValues(row, {31, 42});  // v^T M
  EXPECT_EQ(row.Kind(), vkRow);

  TVector product(2);
  product.Fill(99);
  // The vector is overwritten with M x, skipping x's missing entry: {1 * 1, 3 * 1} = {1, 3}.
  product.AssignMatrixProduct(m, {1, Missing});
  ExpectValues(product, {1, 3});  // the missing column is left out

  const TSqMatrix big = MakeMatrix({{2, 1, 9}, {0, 3, 9}, {9, 9, 9}});
  // With a length-2 vector only the top-left 2 by 2 block is used: 1*2*1 + 1*1*2 + 2*0*1 + 2*3*2 =
  // 16.
  EXPECT_EQ(MakeVector({1, 2}).QuadraticForm(big), 2 + 2 + 12) << "top-left block only";

  TVector three = MakeVector({1, 2, 3});
  // The vector, or the operand x, must match the matrix order (2), so lengths of 3 are refused.
  ExpectVectorError([&] { three.MultiplyByMatrix(m); }, kVectorLengthsIncompatible);
  ExpectVectorError([&] { three.AssignMatrixProduct(m, {1, 2, 3}); }, kVectorLengthsIncompatible);
  ExpectVectorError([&] { product.AssignMatrixProduct(m, {1, 2, 3}); }, kVectorLengthsIncompatible);
  ExpectVectorError([&] { three.QuadraticForm(m); }, kVectorLengthsIncompatible);
}

VectorArray MakeColumns(const std::vector<std::vector<double>>& columns) {
  // Wraps each column in its own separately owned TVector.
  VectorArray result;
  for (const auto& values : columns)
    result.push_back(std::make_unique<TVector>(MakeVector(values)));
  return result;
}

TEST(VectorTest, LeastSquares) {
  struct Case {
    const char* name;
    std::vector<double> y;
    std::vector<std::vector<double>> columns;
    std::vector<double> weights;  // empty: unweighted
    TVariateArray want;
    int rank = 2;
  };
  const std::vector<Case> cases = {
      {"exact line", {1, 3, 5}, {{1, 1, 1}, {0, 1, 2}}, {}, {1, 2}},
      {"zero weight drops the third row", {1, 3, 50}, {{1, 1, 1}, {0, 1, 2}}, {1, 1, 0}, {1, 2}},
      {"unit weights", {1, 3, 5}, {{1, 1, 1}, {0, 1, 2}}, {1, 1, 1}, {1, 2}},
      // y = 2 + x with noise; least squares by hand: intercept 1.9, slope 1.1 (rounded data
      // chosen so the normal equations are exact in decimal).
      {"overdetermined", {1.8, 3.2, 4.0, 5.2}, {{1, 1, 1, 1}, {0, 1, 2, 3}}, {}, {1.9, 1.1}},
      // Two identical columns: the minimum-norm solution splits the coefficient.
      {"rank deficient", {2, 4, 6}, {{1, 2, 3}, {1, 2, 3}}, {}, {1, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TVector y = MakeVector(c.y);
    const VectorArray columns = MakeColumns(c.columns);
    // coef starts with four 7s, so the checks show it is replaced with one coefficient per column.
    // The return value is the rank found.
    TVariateArray coef = {7, 7, 7, 7};
    int rank = 0;
    if (c.weights.empty()) {
      rank = y.LeastSquares(columns, coef);
    } else {
      const TVector weights = MakeVector(c.weights);
      // Weights are passed by pointer; a zero weight removes its row, so the outlier 50 has no
      // effect.
      rank = y.WeightedLeastSquares(columns, &weights, coef);
    }
    EXPECT_EQ(rank, c.rank);
    ASSERT_EQ(coef.size(), c.want.size());
    for (std::size_t k = 0; k < coef.size(); ++k) EXPECT_NEAR(coef[k], c.want[k], 1e-12) << k;
  }
}

}  // namespace
}  // namespace sarvenna
