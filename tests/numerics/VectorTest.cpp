#include "numerics/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "assessment/ValueStream.h"

namespace sarvenna {
namespace {

TVector MakeVector(const std::vector<double>& values, VectorKind kind = vkColumn) {
  TVector v(static_cast<int>(values.size()));
  for (int i = 0; i < v.Count(); ++i) v[i] = values[i];
  v.SetKind(kind);
  return v;
}

// Compares element by element, treating two NaNs as equal.
void ExpectValues(const TVector& v, const std::vector<double>& want, double tolerance = 0.0) {
  ASSERT_EQ(v.Count(), static_cast<int>(want.size()));
  for (int i = 0; i < v.Count(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(v[i])) << "element " << i << " is " << v[i];
    else
      EXPECT_NEAR(v[i], want[i], tolerance) << "element " << i;
  }
}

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
  void View(const TVector& source) { ShareStorageOf(source); }
  bool Shares(const TVector& other) const { return SharesStorageWith(other); }
};

// A subclass that records the lengths its SetLength override sees.
class TRecordingVector : public TVector {
 public:
  void SetLength(int n) override {
    lengths.push_back(n);
    TVector::SetLength(n);
  }
  std::vector<int> lengths;
};

TEST(VectorTest, MissingIsNegativeQuietNaN) {
  std::uint64_t bits;
  std::memcpy(&bits, &Missing, sizeof bits);
  EXPECT_EQ(bits, 0xFFF8000000000000ULL);
  EXPECT_TRUE(IsMissing(Missing));
  EXPECT_TRUE(IsMissing(std::numeric_limits<double>::quiet_NaN()));
}

TEST(VectorTest, CreateGivesZerosOrAnEmptyVector) {
  struct Case {
    int n;
    int count;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0}, {-5, 0}, {22502, 0}, {1, 1}, {7, 7}, {MaxVectorLength, MaxVectorLength}}) {
    const TVector v(c.n);
    EXPECT_EQ(v.Count(), c.count) << "Create(" << c.n << ")";
    EXPECT_EQ(v.High(), c.count - 1);
    EXPECT_EQ(v.Kind(), vkColumn);
    EXPECT_EQ(v.Data() == nullptr, c.count == 0);
    for (int i = 0; i < v.Count(); ++i) ASSERT_EQ(v[i], 0.0) << "Create(" << c.n << ") at " << i;
  }
}

TEST(VectorTest, SetLengthKeepsValuesAndZeroFills) {
  TVector v = MakeVector({1, 2, 3});
  v.SetLength(5);
  ExpectValues(v, {1, 2, 3, 0, 0});
  v.SetLength(2);
  ExpectValues(v, {1, 2});
  v.SetLength(MaxVectorLength);
  EXPECT_EQ(v.Count(), MaxVectorLength);
  v.SetLength(0);
  EXPECT_EQ(v.High(), -1);
  EXPECT_EQ(v.Data(), nullptr);

  for (int n : {22502, -1}) {
    TVector w = MakeVector({4, 5});
    ExpectVectorError([&] { w.SetLength(n); }, kVectorLengthsIncompatible);
    ExpectValues(w, {4, 5});
  }
}

TEST(VectorTest, CheckedElementAccess) {
  TVector v = MakeVector({1.5, 2.5});
  v.SetValue(1, 7);
  EXPECT_EQ(v.GetValue(1), 7);
  EXPECT_EQ(v.GetValue(0), 1.5);
  for (int i : {-1, 2, 22500}) {
    ExpectVectorError([&] { v.GetValue(i); }, kVectorIndexOutOfBounds);
    ExpectVectorError([&] { v.SetValue(i, 0); }, kVectorIndexOutOfBounds);
  }
  TVector empty;
  ExpectVectorError([&] { empty.GetValue(0); }, kVectorIndexOutOfBounds);
}

TEST(VectorTest, CopiesAreDeepAndCarryKind) {
  TVector source = MakeVector({1, 2, 3}, vkRow);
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
  shorter.Assign(longer);
  ExpectValues(shorter, {1, 2});
  EXPECT_EQ(shorter.Kind(), vkDiagonal);

  TVector target = MakeVector({0, 0, 0, 9});
  shorter.SetKind(vkRow);
  shorter.CopyInto(target);
  ExpectValues(target, {1, 2, 0, 9});
  EXPECT_EQ(target.Kind(), vkRow);

  ExpectVectorError([&] { longer.Assign(shorter); }, kVectorLengthsIncompatible);
  ExpectVectorError([&] { longer.CopyInto(shorter); }, kVectorLengthsIncompatible);
  EXPECT_EQ(longer.Kind(), vkDiagonal) << "a refused Assign leaves Kind alone";

  TVariateArray values(2);
  ExpectVectorError([&] { longer.ToArray(values); }, kVectorLengthsIncompatible);
  values.resize(4, -1);
  longer.ToArray(values);
  EXPECT_EQ(values, (TVariateArray{1, 2, 3, -1}));
}

TEST(VectorTest, TransferToMovesStorageAndEmptiesSource) {
  TRecordingVector dest;
  dest.SetLength(4);
  dest.lengths.clear();
  TVector source = MakeVector({5, 6}, vkRow);
  const double* block = source.Data();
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
  v.ReadFrom(reader);
  EXPECT_EQ(v.lengths, std::vector<int>{3});
  ExpectValues(v, {1, 2, 3});
}

TEST(VectorTest, RecordWithBadCountOrKindIsRefused) {
  struct Case {
    std::int32_t count;
    std::int32_t kind;
    bool vectorError;
  };
  for (const Case& c : std::vector<Case>{{-2, 0, true}, {22502, 0, true}, {1, 7, false}}) {
    std::stringstream stream;
    {
      TWriter writer(stream);
      writer.WriteInteger(c.count);
      if (c.count == 1) writer.WriteFloat(1.0);
      writer.WriteInteger(c.kind);
    }
    TReader reader(stream);
    if (c.vectorError)
      EXPECT_THROW(TVector::CreateFromReader(reader), EVector) << "count " << c.count;
    else
      EXPECT_THROW(TVector::CreateFromReader(reader), EValueStream) << "kind " << c.kind;
  }
}

TEST(VectorTest, FreeVectorMatrixEmptiesEveryRow) {
  VectorMatrix rows(2);
  rows[0].push_back(std::make_unique<TVector>(3));
  rows[1].push_back(nullptr);
  rows[1].push_back(std::make_unique<TVector>(1));
  FreeVectorMatrix(rows);
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace sarvenna
