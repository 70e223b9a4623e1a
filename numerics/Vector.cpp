/*
 * Keeps a vector of doubles in one shared block, with an orientation tag, and runs the
 * element-wise, summary, reshaping, matrix, text and Fourier operations declared for it. Every
 * resize goes through SetLength, whose work is done by Reallocate; copies take their own block,
 * while ShareStorageOf lets a view hold the same block. Operations loop over 0..high_ in place and
 * check other operands with RequireAtLeast or an equal-length test before touching elements.
 * Reshaping operations copy the old values before resizing, because the resize replaces or
 * zero-extends the block. The spectral tools expect RealFFT's packed layout: RealFFT comes first,
 * then PowerSpectrum or SmoothGaussianSpectrum, and CrossValidationScoreFFT reads a power
 * spectrum.
 */
#include "numerics/Vector.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <numbers>
#include <string_view>
#include <utility>

#include "numerics/MathFunctions.h"
#include "numerics/NumberFormat.h"
#include "numerics/SqMatrix.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

// Trims characters up to and including the blank from both ends, as the text readers do.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  // Any character with code up to 32, control characters and the blank included, is stripped; an
  // all-blank item becomes empty.
  return text;
}

// The sizes are compared first, so std::equal never runs past b. Each char is cast to unsigned
// char before tolower, because a negative char value is not a valid argument. For example, "Male"
// and "MALE" match, but "Male" and "Males" fail on size alone.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// These helpers are marked noreturn, so a check written as "if (bad) ThrowLengths();" needs no
// code after it to keep the compiler content.
[[noreturn]] void ThrowLengths() {
  throw EVector(kVectorLengthsIncompatible);
}
[[noreturn]] void ThrowTooLong() {
  throw EVector(kVectorTooLong);
}
[[noreturn]] void ThrowRowIndex() {
  throw EVector(kRowIndexOutOfBounds);
}

// Items start .. start+count-1 of a string list, else the index error.
void RequireItems(const TStringArray& source, int start, int count) {
  // The sum is taken in long long so that start + count cannot overflow int. A count of 0 accepts
  // any start, even a negative one. For example, with 5 items, start 3 with count 2 passes (3 + 2
  // = 5), while count 3 raises.
  if (count > 0 &&
      (start < 0 || static_cast<long long>(start) + count > static_cast<long long>(source.size())))
    throw EVector(kVectorIndexOutOfBounds);
}

// Every index in 0..high, else the row error.
void RequireIndicesWithin(const TIntegerArray& indices, int high) {
  // When high is -1, as for an empty vector, every index fails, so any non-empty index array
  // raises.
  for (int index : indices)
    if (index < 0 || index > high) ThrowRowIndex();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, storage and the record

TVector::TVector(int n) {
  // If allocation fails, Reallocate leaves the vector empty and no exception reaches the caller.
  if (n >= 1 && n <= MaxVectorLength) Reallocate(n);
}

// Reallocate starts from the default empty state, so it keeps nothing and gives Count zeros before
// the copy. With an empty source, or after a failed allocation, Count is 0 and copy_n copies
// nothing.
TVector::TVector(const TVector& source) : kind_(source.kind_) {
  Reallocate(source.Count());
  std::copy_n(source.Data(), Count(), Data());
}

// Moving the shared_ptr leaves source's pointer null, and setting high_ to -1 keeps its invariant:
// null storage with Count 0.
TVector::TVector(TVector&& source) noexcept
    : values_(std::move(source.values_)), high_(source.high_), kind_(source.kind_) {
  source.high_ = -1;
}

TVector& TVector::operator=(const TVector& source) {
  if (this == &source) return *this;
  // A view that shares source's block is detached into a fresh block, so later writes to one no
  // longer reach the other. Resetting values_ first makes Reallocate keep no old values and drops
  // only this vector's hold on the old block. With equal lengths and separate blocks, the existing
  // block is overwritten in place.
  if (SharesStorageWith(source) || Count() != source.Count()) {
    values_.reset();
    high_ = -1;
    Reallocate(source.Count());
  }
  std::copy_n(source.Data(), Count(), Data());
  kind_ = source.kind_;
  return *this;
}

// Overwriting values_ releases only this vector's reference to its old block; other views keep it
// alive.
TVector& TVector::operator=(TVector&& source) noexcept {
  if (this == &source) return *this;
  values_ = std::move(source.values_);
  high_ = source.high_;
  kind_ = source.kind_;
  source.high_ = -1;
  return *this;
}

// During construction, virtual calls resolve to TVector's own functions, so the record is read and
// sized by TVector::ReadFrom and TVector::SetLength, whatever the subclass.
TVector::TVector(TReader& reader) {
  TVector::ReadFrom(reader);
}

// The factories return owned pointers of the kind VectorArray holds.
std::unique_ptr<TVector> TVector::CreateCopy(const TVector& source) {
  return std::make_unique<TVector>(source);
}

std::unique_ptr<TVector> TVector::CreateFromReader(TReader& reader) {
  return std::make_unique<TVector>(reader);
}

void TVector::ReadFrom(TReader& reader) {
  const std::int32_t count = reader.ReadInteger();
  if (count < 0) ThrowLengths();
  if (count > MaxVectorLength) ThrowTooLong();
  // The count is checked against what the stream can still hold before any memory is reserved for
  // it.
  reader.RequireRoomFor(count);
  // Staged, so that a record that breaks off leaves the vector as it was.
  std::vector<double> values;
  // Reserving the exact count means push_back never reallocates while the values are read.
  values.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) values.push_back(reader.ReadFloat());
  const std::int32_t kind = reader.ReadInteger();
  // Any value in 0..3 is accepted, so a stored 2 is read even though VectorKind names no such
  // value.
  if (kind < 0 || kind > 3) throw EValueStream(kInvalidPropertyValue);
  // Resizing happens only after the whole record is read, through the virtual SetLength. A
  // subclass therefore sees one resize, and any earlier throw leaves the length and values
  // untouched.
  SetLength(count);
  std::copy(values.begin(), values.end(), Data());
  kind_ = static_cast<VectorKind>(kind);
}

// Writes the same three parts in the order ReadFrom expects: count, values, kind. The kind byte
// goes out as an Integer.
void TVector::WriteTo(TWriter& writer) const {
  writer.WriteInteger(Count());
  for (int i = 0; i <= high_; ++i) writer.WriteFloat(values_[i]);
  writer.WriteInteger(kind_);
}

void TVector::SetLength(int n) {
  if (n < 0) ThrowLengths();
  if (n > MaxVectorLength) ThrowTooLong();
  // When the length is unchanged, nothing is done, so a vector that shares its block keeps sharing
  // it.
  if (n - 1 == high_) return;
  // old is a copy of the pointer, not a move, because Reallocate moves values_ away. This second
  // reference is what lets a failed allocation restore the former block and length.
  std::shared_ptr<double[]> old = values_;
  const int oldHigh = high_;
  if (!Reallocate(n)) {
    values_ = std::move(old);
    high_ = oldHigh;
    throw EVector(kVectorOutOfMemory);
  }
}

bool TVector::Reallocate(int n) {
  std::shared_ptr<double[]> old = std::move(values_);
  // kept is the number of old values that survive. For example, going from Count 5 to n = 3 keeps
  // 3; going to n = 8 keeps 5, and elements 5..7 are the zeros that make_shared gives.
  const int kept = std::min(high_ + 1, n);
  // high_ is set to -1 before allocating, so a failed allocation leaves a consistent empty vector:
  // values_ was moved out and is null.
  high_ = -1;
  if (n == 0) return true;
  try {
    values_ = std::make_shared<double[]>(static_cast<std::size_t>(n));  // zeros
  } catch (const std::bad_alloc&) {
    return false;  // the vector stays empty
  }
  // The old block is released when old goes out of scope. Only this vector's reference is dropped,
  // so a view sharing it keeps its values.
  if (kept > 0) std::copy_n(old.get(), kept, values_.get());
  high_ = n - 1;
  return true;
}

// Copying the shared_ptr adds one more holder of the block. kind_ is left as it was.
void TVector::ShareStorageOf(const TVector& source) noexcept {
  values_ = source.values_;
  high_ = source.high_;
}

bool TVector::SharesStorageWith(const TVector& other) const noexcept {
  // The null test keeps two empty vectors from counting as sharing.
  return values_ != nullptr && values_ == other.values_;
}

void TVector::RequireAtLeast(const TVector& other) const {
  // Only the high indices are compared, so other may be longer. Callers loop over this vector's
  // range and read other only within it.
  if (other.high_ < high_) ThrowLengths();
}

// ---------------------------------------------------------------------------------------
// Element access and copying

double TVector::GetValue(int i) const {
  // Checked access: an empty vector (high_ -1) rejects every index.
  if (i < 0 || i > high_) throw EVector(kVectorIndexOutOfBounds);
  return values_[i];
}

void TVector::SetValue(int i, double x) {
  if (i < 0 || i > high_) throw EVector(kVectorIndexOutOfBounds);
  values_[i] = x;
}

void TVector::Fill(double x) {
  // On an empty vector, Count is 0 and nothing is written through the null pointer.
  std::fill_n(Data(), Count(), x);
}

void TVector::Clear() {
  Fill(0.0);
}

void TVector::Assign(const TVector& source) {
  // source may be longer: only this vector's Count values are copied, and the rest of source is
  // ignored. For example, a length-3 self takes source[0..2] from a length-5 source.
  RequireAtLeast(source);
  kind_ = source.kind_;
  std::copy_n(source.Data(), Count(), Data());
}

void TVector::CopyInto(TVector& dest) const {
  // The check is the reverse of Assign's: dest must be at least as long as self. Elements of dest
  // beyond Count keep their values.
  RequireAtLeast(dest);
  dest.kind_ = kind_;
  std::copy_n(Data(), Count(), dest.Data());
}

void TVector::ToArray(TVariateArray& values) const {
  // values may be longer than Count; its extra entries are left untouched.
  if (values.size() < static_cast<std::size_t>(Count())) ThrowLengths();
  std::copy_n(Data(), Count(), values.data());
}

void TVector::TransferTo(TVector& dest) {
  // dest is emptied through the virtual SetLength so that a subclass can react. It then takes the
  // pointer, and this vector is left with a null block and high_ -1.
  if (&dest == this) return;
  dest.SetLength(0);
  dest.values_ = std::move(values_);
  dest.high_ = high_;
  dest.kind_ = kind_;
  high_ = -1;
}

// ---------------------------------------------------------------------------------------
// Arithmetic with another vector

void TVector::AddVector(const TVector& other) {
  if (high_ != other.high_) ThrowLengths();
  // With the lengths proven equal, the unchecked loop covers every element.
  AddVectorUnchecked(other);
}

void TVector::AddVectorUnchecked(const TVector& other) {
  // Only other's elements are added, so elements of a longer self beyond other's High keep their
  // values. For example, with self of length 5 and other of length 3, only elements 0..2 change.
  if (high_ < other.high_) ThrowLengths();
  for (int i = 0; i <= other.high_; ++i) values_[i] += other.values_[i];
}

void TVector::AddScaled(const TVector& other, double x) {
  if (high_ != other.high_) ThrowLengths();
  for (int i = 0; i <= high_; ++i) values_[i] += other.values_[i] * x;
}

void TVector::AddToArray(TVariateArray& values) const {
  if (values.size() != static_cast<std::size_t>(Count())) ThrowLengths();
  for (int i = 0; i <= high_; ++i) values[i] += values_[i];
}

void TVector::Subtract(const TVector& other) {
  if (high_ != other.high_) ThrowLengths();
  for (int i = 0; i <= high_; ++i) values_[i] -= other.values_[i];
}

void TVector::MultiplyBy(const TVector& other) {
  // other may be longer; only its first Count values are used.
  RequireAtLeast(other);
  for (int i = 0; i <= high_; ++i) values_[i] *= other.values_[i];
}

void TVector::DivideBy(const TVector& other) {
  RequireAtLeast(other);
  for (int i = 0; i <= high_; ++i) values_[i] /= other.values_[i];
}

void TVector::DivideValid(const TVector& other) {
  RequireAtLeast(other);
  for (int i = 0; i <= high_; ++i) {
    const double divisor = other.values_[i];
    // For example, divisor 2 halves the value, divisor 1e-13 or NaN gives Missing, and a Missing
    // dividend stays NaN through the division.
    values_[i] = IsMissing(divisor) || IsNearZero(divisor) ? Missing : values_[i] / divisor;
  }
}

void TVector::CumulativeSum(const TVector& other) {
  // This also works when other is this vector, because element i is read before it is written. For
  // example, [1,2,3] becomes [1,3,6].
  RequireAtLeast(other);
  if (high_ < 0) return;
  values_[0] = other.values_[0];
  for (int i = 1; i <= high_; ++i) values_[i] = values_[i - 1] + other.values_[i];
}

void TVector::OneMinusRatio(const TVector& a, const TVector& b) {
  RequireAtLeast(a);
  RequireAtLeast(b);
  for (int i = 0; i <= high_; ++i)
    if (!IsMissing(b.values_[i])) values_[i] = 1.0 - b.values_[i] / a.values_[i];
}

// ---------------------------------------------------------------------------------------
// Scalars and element functions. Operations the design describes as building new storage
// compute in place instead: the result is the same and views sharing the block see it.

void TVector::AddScalar(double x) {
  for (int i = 0; i <= high_; ++i) values_[i] += x;
}

void TVector::Scale(double x) {
  for (int i = 0; i <= high_; ++i) values_[i] *= x;
}

void TVector::ScaleInverse(double x) {
  // With x = 0 the factor is infinite. For example, x = 4 multiplies by 0.25, which can differ in
  // the last bit from dividing by 4.
  Scale(1.0 / x);
}

void TVector::Negate() {
  for (int i = 0; i <= high_; ++i) values_[i] = -values_[i];
}

void TVector::Square() {
  for (int i = 0; i <= high_; ++i) values_[i] *= values_[i];
}

void TVector::SqrtInPlace() {
  for (int i = 0; i <= high_; ++i) {
    // The negated test also catches NaN, so a missing element raises. Zero passes and gives 0.
    if (!(values_[i] >= 0.0)) throw EVector(kValueInvalidForOperation);
    values_[i] = std::sqrt(values_[i]);
  }
}

void TVector::ExpInPlace() {
  for (int i = 0; i <= high_; ++i) values_[i] = std::exp(values_[i]);
}

void TVector::LnInPlace() {
  for (int i = 0; i <= high_; ++i) values_[i] = std::log(values_[i]);
}

void TVector::LnValid() {
  for (int i = 0; i <= high_; ++i) {
    const double x = values_[i];
    // For example, e becomes 1, while 0 and -1 become Missing; elements already missing are left
    // as they are.
    if (!IsMissing(x)) values_[i] = x > 0.0 ? std::log(x) : Missing;
  }
}

void TVector::Reciprocal() {
  for (int i = 0; i <= high_; ++i) values_[i] = 1.0 / values_[i];
}

void TVector::PseudoReciprocal() {
  // For example, 4 becomes 0.25 and 1e-13 becomes 0, so a singular value does not turn into a huge
  // reciprocal.
  for (int i = 0; i <= high_; ++i) values_[i] = IsNearZero(values_[i]) ? 0.0 : 1.0 / values_[i];
}

void TVector::AssignReciprocal(const TVector& other) {
  RequireAtLeast(other);
  for (int i = 0; i <= high_; ++i) values_[i] = 1.0 / other.values_[i];
}

void TVector::AssignExp(const TVector& other) {
  RequireAtLeast(other);
  for (int i = 0; i <= high_; ++i) values_[i] = std::exp(other.values_[i]);
}

void TVector::AssignExpArray(const TVariateArray& values) {
  // values may be longer than Count; only the first Count entries are read.
  if (values.size() < static_cast<std::size_t>(Count())) ThrowLengths();
  for (int i = 0; i <= high_; ++i) values_[i] = std::exp(values[i]);
}

void TVector::Sequence(double start, double step) {
  if (high_ < 0) return;
  values_[0] = start;
  // Each element is built by adding step to the one before it, so rounding builds up along the
  // vector. For example, start 1 with step 0.5 over 4 elements gives 1, 1.5, 2, 2.5.
  for (int i = 1; i <= high_; ++i) values_[i] = values_[i - 1] + step;
}

void TVector::NormaliseToFirst() {
  if (high_ < 0) return;
  const double first = values_[0];
  if (first == 0.0) throw EVector(kValueInvalidForOperation);
  // Element 0 is set to exactly 1 rather than first * factor, which could round. For example,
  // [2,4,6] becomes [1,2,3]. A NaN first element passes the zero test.
  values_[0] = 1.0;
  const double factor = 1.0 / first;
  for (int i = 1; i <= high_; ++i) values_[i] *= factor;
}

void TVector::StandardiseSquared(double s, double c) {
  // The inverse is computed once, so s = 0 gives infinite results instead of raising. Note there
  // is no factor of one half here.
  const double inverse = 1.0 / s;
  for (int i = 0; i <= high_; ++i) {
    const double z = (values_[i] - c) * inverse;
    values_[i] = z * z;
  }
}

void TVector::StandardiseValid(double s, double c) {
  const double inverse = 1.0 / s;
  for (int i = 0; i <= high_; ++i)
    if (!IsMissing(values_[i])) values_[i] = (values_[i] - c) * inverse;
}

void TVector::AffineValid(double a, double b) {
  for (int i = 0; i <= high_; ++i)
    if (!IsMissing(values_[i])) values_[i] = values_[i] * a + b;
}

// The upper bound comes first in the argument list.
bool TVector::ClampToRange(double upper, double lower) {
  const bool lowerInfinite = std::isinf(lower);
  const bool upperInfinite = std::isinf(upper);
  // With both bounds infinite, nothing can lie outside them, so the scan is skipped and the result
  // is true.
  if (lowerInfinite && upperInfinite) return true;
  bool unchanged = true;
  const auto replace = [&](int i, double x) {
    values_[i] = x;
    unchanged = false;
  };
  if (lowerInfinite) {
    // Only upper is finite: elements above it become exactly upper, with no margin. NaN elements
    // fail the comparison and stay as they are.
    for (int i = 0; i <= high_; ++i)
      if (values_[i] > upper) replace(i, upper);
  } else if (upperInfinite) {
    // Only lower is finite: the negated test also replaces NaN elements with lower.
    for (int i = 0; i <= high_; ++i)
      if (!(values_[i] >= lower)) replace(i, lower);
  } else {
    // For example, with lower 0 and upper 10 the margin is 1e-7: -1 becomes 1e-7 and 12 becomes
    // 9.9999999, strictly inside the range. NaN elements are not changed in this branch.
    const double margin = (upper - lower) * 1e-8;
    for (int i = 0; i <= high_; ++i) {
      if (values_[i] < lower)
        replace(i, lower + margin);
      else if (values_[i] > upper)
        replace(i, upper - margin);
    }
  }
  return unchanged;
}

// ---------------------------------------------------------------------------------------
// Summaries

double TVector::Sum() const {
  double sum = 0.0;
  // Any Missing element makes the sum NaN.
  for (int i = 0; i <= high_; ++i) sum += values_[i];
  return sum;
}

double TVector::SumSquaresAbout(double x) const {
  double sum = 0.0;
  for (int i = 0; i <= high_; ++i) sum += (values_[i] - x) * (values_[i] - x);
  return sum;
}

double TVector::MeanSquaredDifference(const TVector& other) const {
  // For example, [1,2] against [2,4] gives (1 + 4) / 2 = 2.5. Two empty vectors give 0/0, which is
  // NaN.
  if (high_ != other.high_) ThrowLengths();
  double sum = 0.0;
  for (int i = 0; i <= high_; ++i) {
    const double d = other.values_[i] - values_[i];
    sum += d * d;
  }
  return sum / Count();
}

double TVector::MaxValue() const {
  const int index = MaxIndex();
  // The maximum comes from MaxIndex, so MaxValue follows the same rules for ties and NaN.
  return index < 0 ? Missing : values_[index];
}

double TVector::MinValue() const {
  if (high_ < 0) return Missing;
  double lo = values_[0];
  // A NaN at element 0 is kept, because every comparison with it is false. A NaN elsewhere is
  // never chosen.
  for (int i = 1; i <= high_; ++i)
    if (values_[i] < lo) lo = values_[i];
  return lo;
}

int TVector::MaxIndex() const {
  if (high_ < 0) return -1;
  int index = 0;
  // The strict > keeps the first of equal maxima. For example, [3,7,7] gives 1.
  for (int i = 1; i <= high_; ++i)
    if (values_[i] > values_[index]) index = i;
  return index;
}

void TVector::MinMax(double& lo, double& hi) const {
  // Two separate passes over the data, with the same NaN behaviour as MinValue and MaxValue.
  lo = MinValue();
  hi = MaxValue();
}

int TVector::CountValid() const {
  int count = 0;
  for (int i = 0; i <= high_; ++i)
    if (!IsMissing(values_[i])) ++count;
  return count;
}

int TVector::CountBelow(double x) const {
  int count = 0;
  // For example, with [1,NaN,5] and x = 2 the count is 2, because the NaN is counted.
  for (int i = 0; i <= high_; ++i)
    if (!(values_[i] >= x)) ++count;
  return count;
}

int TVector::CountAbove(double x) const {
  int count = 0;
  for (int i = 0; i <= high_; ++i)
    if (values_[i] > x) ++count;
  return count;
}

int TVector::FindMissing(int start) const {
  // A negative start is treated as 0. The result is -1 when no missing element is found from start
  // onward.
  for (int i = std::max(start, 0); i <= high_; ++i)
    if (IsMissing(values_[i])) return i;
  return -1;
}

void TVector::DescendingOrder(TIntegerArray& indices) const {
  // Heap sort of positions (Numerical Recipes' indexx) with the comparison reversed, so a
  // min-heap leaves the positions ordered from the largest value to the smallest.
  const int n = Count();
  assert(n >= 1);
  indices.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) indices[i] = i;
  // With one element, the result is just [0].
  if (n < 2) return;
  const auto before = [&](int a, int b) { return values_[a] > values_[b]; };
  // The first loop turns the positions into a heap, starting from the last parent, n/2 - 1 after
  // the decrement. After that, each turn moves the smallest remaining position to indices[ir] and
  // sifts the new top down. For example, [2,9,5] gives [1,2,0]. The order among equal values is
  // not fixed.
  int l = n / 2;
  int ir = n - 1;
  for (;;) {
    int top;
    if (l > 0) {
      top = indices[--l];
    } else {
      top = indices[ir];
      indices[ir] = indices[0];
      // When ir reaches 0, the last remaining position belongs at the front.
      if (--ir == 0) {
        indices[0] = top;
        return;
      }
    }
    int i = l;
    int j = 2 * l + 1;
    while (j <= ir) {
      if (j < ir && before(indices[j], indices[j + 1])) ++j;
      if (before(top, indices[j])) {
        indices[i] = indices[j];
        i = j;
        j = 2 * j + 1;
      } else {
        break;
      }
    }
    indices[i] = top;
  }
}

double TVector::GaussSum(double s, double c) const {
  const double inverse = 1.0 / s;
  double sum = 0.0;
  for (int i = 0; i <= high_; ++i) {
    const double z = (values_[i] - c) * inverse;
    // Each element adds exp(-z^2), with no one half in the exponent. An element equal to c adds
    // exactly 1.
    sum += std::exp(-z * z);
  }
  return sum;
}

double TVector::GaussSumShifted(const TVector& u, double s, double c) const {
  RequireAtLeast(u);
  const double inverse = 1.0 / s;
  double sum = 0.0;
  for (int i = 0; i <= high_; ++i) {
    const double z = (values_[i] - c) * inverse;
    // Each term is the GaussSum term multiplied by exp(-u[i]).
    sum += std::exp(-u.values_[i] - z * z);
  }
  return sum;
}

double TVector::GaussSumLinear(const TVector& u, const TVector& w, double s, double c) const {
  RequireAtLeast(u);
  RequireAtLeast(w);
  const double inverse = 1.0 / s;
  double sum = 0.0;
  for (int i = 0; i <= high_; ++i) {
    const double d = values_[i] - c;
    const double z = d * inverse;
    // The exponent adds a linear term in the distance to c: exp(-u[i] - w[i]*(x - c) - z^2).
    sum += std::exp(-u.values_[i] - w.values_[i] * d - z * z);
  }
  return sum;
}

// ---------------------------------------------------------------------------------------
// Index-based reshaping

void TVector::Select(const TIntegerArray& indices) {
  // An empty index array leaves the vector unchanged. Duplicate indices are allowed, and the
  // result can be longer than before. For example, [10,20,30] with indices [2,0,2] becomes
  // [30,10,30].
  if (indices.empty()) return;
  RequireIndicesWithin(indices, high_);
  if (indices.size() > static_cast<std::size_t>(MaxVectorLength)) ThrowTooLong();
  // The old values are copied before SetLength, which replaces the block.
  const TVector old(*this);
  SetLength(static_cast<int>(indices.size()));
  for (int k = 0; k <= high_; ++k) values_[k] = old.values_[indices[k]];
}

void TVector::Expand(const TIntegerArray& indices, int count) {
  if (indices.empty()) return;
  // Only the first min(indices.size(), Count) indices are used. For example, [a,b] with indices
  // [0,3] and count 2 grows to 4: [a,Missing,Missing,b].
  const int last = std::min(static_cast<int>(indices.size()) - 1, high_);
  // The vector grows to cover the last index (and any other, should the indices not be
  // ascending); an index that no vector can hold is the row error.
  for (int k = 0; k <= last; ++k) {
    // The range check comes before the + 1, so it cannot overflow.
    if (indices[k] < 0 || indices[k] >= MaxVectorLength) ThrowRowIndex();
    count = std::max(count, indices[k] + 1);
  }
  if (count > MaxVectorLength) ThrowRowIndex();
  const TVector old(*this);
  SetLength(count);
  // SetLength keeps the old values at the front, so every element is overwritten with Missing
  // before the kept ones are placed.
  Fill(Missing);
  for (int k = 0; k <= last; ++k) values_[indices[k]] = old.values_[k];
}

void TVector::Gather(const TVector& source, const TIntegerArray& indices) {
  // The length is unchanged, and every index refers to source. For example, source [5,6,7] with
  // indices [2,2] gives [7,7].
  if (indices.size() != static_cast<std::size_t>(Count())) ThrowLengths();
  RequireIndicesWithin(indices, source.high_);
  const TVector gathered(source);  // source may share this vector's block
  for (int k = 0; k <= high_; ++k) values_[k] = gathered.values_[indices[k]];
}

void TVector::ScatterAssign(const TVector& source, const TIntegerArray& indices) {
  // self[indices[k]] receives source[k] for each k in 0..High. If an index is repeated, the later
  // k wins. Copying source keeps the reads correct when source shares this block or is this
  // vector.
  if (indices.size() != static_cast<std::size_t>(Count())) ThrowLengths();
  RequireIndicesWithin(indices, high_);
  RequireAtLeast(source);
  const TVector scattered(source);
  for (int k = 0; k <= high_; ++k) values_[indices[k]] = scattered.values_[k];
}

void TVector::ScatterAdd(const TVector& source, const TIntegerArray& indices) {
  // Only the first source.Count indices are used, and every one is checked before any write, so a
  // bad index leaves self unchanged. Repeated indices add up. For example, source [1,2] with
  // indices [0,0] adds 3 to self[0].
  if (high_ < source.high_) ThrowLengths();
  if (indices.size() < static_cast<std::size_t>(source.Count())) ThrowLengths();
  for (int k = 0; k <= source.high_; ++k)
    if (indices[k] < 0 || indices[k] > high_) ThrowRowIndex();
  const TVector added(source);
  for (int k = 0; k <= added.high_; ++k) values_[indices[k]] += added.values_[k];
}

void TVector::DropMissingRows(TIntegerArray& rowmap) const {
  // The map is ascending, so each row number appears once: mark the rows to drop, then
  // compact the map in one pass, keeping its order.
  std::vector<bool> drop(static_cast<std::size_t>(Count()), false);
  bool any = false;
  for (int i = 0; i <= high_; ++i)
    if (IsMissing(values_[i]) || IsNearZero(values_[i])) drop[i] = any = true;
  // When nothing is dropped, rowmap is left as it came, even if it is empty.
  if (!any) return;
  if (rowmap.empty()) {
    rowmap.resize(static_cast<std::size_t>(Count()));
    for (int r = 0; r <= high_; ++r) rowmap[r] = r;
  }
  // Map entries outside 0..High are kept. For example, values [1,0,NaN,4] with an empty map give
  // [0,3].
  std::erase_if(rowmap, [&](int row) { return row >= 0 && row <= high_ && drop[row]; });
}

// ---------------------------------------------------------------------------------------
// Regression

void TVector::LinearRegression(const TVector& x, TVariateArray& coef) const {
  // Only self's Count elements of x are used. For example, x = [1,2,3] and self = [2,4,6] give sx
  // 6, sy 12, sxx 14, sxy 28, slope (28 - 24) / (14 - 12) = 2 and intercept 0. coef grows to 2
  // only if it is shorter; extra entries are untouched.
  RequireAtLeast(x);
  const int n = Count();
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (int i = 0; i < n; ++i) {
    sx += x.values_[i];
    sy += values_[i];
    sxx += x.values_[i] * x.values_[i];
    sxy += x.values_[i] * values_[i];
  }
  const double meanX = sx / n;
  const double slope = (sxy - meanX * sy) / (sxx - sx * meanX);
  if (coef.size() < 2) coef.resize(2);
  coef[1] = slope;
  coef[0] = (sy - sx * slope) / n;
}

int TVector::LeastSquares(const VectorArray& columns, TVariateArray& coef) const {
  return WeightedLeastSquares(columns, nullptr, coef);
}

int TVector::WeightedLeastSquares(const VectorArray& columns, const TVector* weights,
                                  TVariateArray& coef) const {
  const int p = static_cast<int>(columns.size());
  // coef is reset to one zero per column first, so with no columns it ends empty and the rank is
  // 0.
  coef.assign(columns.size(), 0.0);
  if (p == 0) return 0;
  TSqMatrix crossProducts(p);
  TVector rightHandSide(p);
  // Builds the cross-product matrix and right-hand side of the normal equations, with self as the
  // response and the optional weights.
  crossProducts.AccumulateNormalEquations(rightHandSide, columns, {}, {}, weights, *this);
  TVector singularValues;
  TSqMatrix v(p);
  // The solver writes the coefficients into coef and returns the rank. singularValues and v are
  // work outputs that are not kept.
  return crossProducts.SolveNormalEquations(singularValues, v, coef, {}, rightHandSide);
}

// ---------------------------------------------------------------------------------------
// Products with a square matrix (row-major elements)

void TVector::MultiplyByMatrix(const TSqMatrix& m) {
  const int n = m.Dimension();
  if (high_ != n - 1) ThrowLengths();
  // Element (i,j) of M is a[i*n + j]. A vkRow vector uses column i of M, giving self^T * M; every
  // other kind gives M * self. For example, with M = [[1,2],[3,4]] and self = [1,1], a column
  // gives [3,7] and a row gives [4,6].
  const double* a = m.Data();
  // Each output reads every input, so the results are gathered in a separate buffer before being
  // copied back.
  std::vector<double> result(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    if (kind_ == vkRow)
      for (int j = 0; j < n; ++j) sum += a[j * n + i] * values_[j];
    else
      for (int j = 0; j < n; ++j) sum += a[i * n + j] * values_[j];
    result[i] = sum;
  }
  std::copy(result.begin(), result.end(), Data());
}

void TVector::AssignMatrixProduct(const TSqMatrix& m, const TVariateArray& x) {
  const int n = m.Dimension();
  if (high_ != n - 1 || x.size() != static_cast<std::size_t>(Count())) ThrowLengths();
  const double* a = m.Data();
  // Clear is needed because the loop adds into the elements. A missing x[j] is skipped, as if it
  // were 0. For example, with M = [[1,2],[3,4]], x = [1,Missing] gives [1,3].
  Clear();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (!IsMissing(x[j])) values_[i] += a[i * n + j] * x[j];
}

double TVector::QuadraticForm(const TSqMatrix& m) const {
  const int n = m.Dimension();
  // M may be larger than the vector: only its leading Count-by-Count block is used, with row
  // stride n. For example, [1,1] with [[1,2],[3,4]] gives 10. An empty vector gives 0.
  if (n - 1 < high_) ThrowLengths();
  const double* a = m.Data();
  double total = 0.0;
  for (int i = 0; i <= high_; ++i) {
    double row = 0.0;
    for (int j = 0; j <= high_; ++j) row += a[i * n + j] * values_[j];
    total += values_[i] * row;
  }
  return total;
}

// ---------------------------------------------------------------------------------------
// Text exchange

void TVector::ReadFromStrings(const TStringArray& source, int start) {
  // Reads exactly Count items from start, without changing the length. For example, "  3.5 " reads
  // as 3.5 and an empty item as Missing.
  RequireItems(source, start, Count());
  for (int i = 0; i <= high_; ++i) {
    const std::string_view text = Trim(source[start + i]);
    values_[i] = text.empty() ? Missing : TryStrToFloat(text).value_or(Missing);
  }
}

void TVector::ReadFactorCodes(const TStringArray& source, const TStringArray& levels, int start) {
  RequireItems(source, start, Count());
  // The first matching level wins, and codes are 0-based positions. For example, levels
  // ["low","high"] read " HIGH " as 1. If a text is not found, the elements before it are already
  // replaced.
  for (int i = 0; i <= high_; ++i) {
    const std::string_view text = Trim(source[start + i]);
    const auto found = std::find_if(levels.begin(), levels.end(), [&](const std::string& level) {
      return SameTextIgnoringCase(level, text);
    });
    if (found == levels.end()) throw EVector(kFactorStringNotFound);
    values_[i] = static_cast<double>(found - levels.begin());
  }
}

void TVector::WriteToStrings(TStringArray& target) const {
  // Items are appended; target is not cleared first.
  for (int i = 0; i <= high_; ++i)
    target.push_back(IsMissing(values_[i]) ? std::string() : FloatToStr(values_[i]));
}

void TVector::WriteFactorLabels(TStringArray& target, const TStringArray& levels) const {
  for (int i = 0; i <= high_; ++i) {
    if (IsMissing(values_[i])) {
      target.emplace_back();
      continue;
    }
    // nearbyint rounds in the current rounding mode, half to even by default, so 2.5 gives 2. The
    // check comes after rounding, so -0.4 rounds to -0, passes, and takes level 0.
    const double code = std::nearbyint(values_[i]);
    if (code < 0 || code >= static_cast<double>(levels.size()))
      throw EVector(kVectorIndexOutOfBounds);
    target.push_back(levels[static_cast<std::size_t>(code)]);
  }
}

// ---------------------------------------------------------------------------------------
// Fourier and kernel-density tools

namespace {

// Whether n is a power of two, at least 2.
bool IsFFTLength(int n) {
  // n & (n - 1) clears the lowest set bit, so it is zero only for powers of two. For example, 8 &
  // 7 = 0 is accepted, while 12 & 11 = 8 is refused.
  return n >= 2 && (n & (n - 1)) == 0;
}

// four1 of Numerical Recipes on count reals = count/2 interleaved complex values. The
// routine's 1-based index k is element k - 1 of values.
void FourierTransform(double* values, int count, int isign) {
  double* data = values;
  const auto at = [data](int k) -> double& { return data[k - 1]; };
  const int n = count;
  // First pass: complex pairs are swapped into bit-reversed order, with j tracking the reversed
  // position of i.
  int j = 1;
  for (int i = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(at(j), at(i));
      std::swap(at(j + 1), at(i + 1));
    }
    int m = n >> 1;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  int mmax = 2;
  while (n > mmax) {
    const int istep = mmax << 1;
    // Then the passes combine blocks that double in size. isign gives the sign of the exponent.
    const double theta = 2.0 * std::numbers::pi / (isign * mmax);
    double wtemp = std::sin(0.5 * theta);
    // wpr is cos(theta) - 1, written as -2 sin^2(theta/2). The update at the end of each m step
    // turns (wr, wi) by theta without calling sin or cos per step.
    const double wpr = -2.0 * wtemp * wtemp;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int m = 1; m < mmax; m += 2) {
      for (int i = m; i <= n; i += istep) {
        j = i + mmax;
        const double tempr = wr * at(j) - wi * at(j + 1);
        const double tempi = wr * at(j + 1) + wi * at(j);
        at(j) = at(i) - tempr;
        at(j + 1) = at(i + 1) - tempi;
        at(i) += tempr;
        at(i + 1) += tempi;
      }
      wtemp = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
}

}  // namespace

void TVector::ComplexFFT(int isign) {
  // Count 2 holds a single complex value, and the transform leaves it unchanged.
  if (!IsFFTLength(Count())) ThrowLengths();
  FourierTransform(Data(), Count(), isign);
}

void TVector::RealFFT(int isign) {
  // realft of Numerical Recipes; 1-based index k is element k - 1.
  const int n = Count();
  if (!IsFFTLength(n)) ThrowLengths();
  double* data = Data();
  const auto at = [data](int k) -> double& { return data[k - 1]; };
  const double c1 = 0.5;
  double c2;
  double theta = std::numbers::pi / static_cast<double>(n >> 1);
  // The forward transform runs the complex transform on Count/2 pairs and then separates the
  // halves. The inverse separates first and runs the inverse complex transform last.
  if (isign == 1) {
    c2 = -0.5;
    FourierTransform(data, n, 1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  double wtemp = std::sin(0.5 * theta);
  const double wpr = -2.0 * wtemp * wtemp;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  const int np3 = n + 3;
  // For n up to 4 this loop does nothing, and only the real pair in elements 0 and 1 is combined.
  for (int i = 2; i <= (n >> 2); ++i) {
    const int i1 = i + i - 1;
    const int i2 = 1 + i1;
    const int i3 = np3 - i2;
    const int i4 = 1 + i3;
    const double h1r = c1 * (at(i1) + at(i3));
    const double h1i = c1 * (at(i2) - at(i4));
    const double h2r = -c2 * (at(i2) + at(i4));
    const double h2i = c2 * (at(i1) - at(i3));
    at(i1) = h1r + wr * h2r - wi * h2i;
    at(i2) = h1i + wr * h2i + wi * h2r;
    at(i3) = h1r - wr * h2r + wi * h2i;
    at(i4) = -h1i + wr * h2i + wi * h2r;
    wtemp = wr;
    wr = wr * wpr - wi * wpi + wr;
    wi = wi * wpr + wtemp * wpi + wi;
  }
  // Elements 0 and 1 hold the zero-frequency value and the highest-frequency real part, both of
  // them real.
  const double h1r = at(1);
  if (isign == 1) {
    at(1) = h1r + at(2);
    at(2) = h1r - at(2);
  } else {
    at(1) = c1 * (h1r + at(2));
    at(2) = c1 * (h1r - at(2));
    FourierTransform(data, n, -1);
  }
}

void TVector::PowerSpectrum() {
  // An empty vector returns unchanged; a single element is just squared.
  if (high_ < 1) {
    if (high_ == 0) values_[0] *= values_[0];
    return;
  }
  const int b = high_ / 2;
  // The value in element 1 is saved first because the loop overwrites it at k = 1. Each k writes
  // to k, below 2k, so no pair is overwritten before it is read. For example, Count 8 gives b = 3:
  // pairs (2,3) and (4,5) fill elements 1 and 2, element 3 gets the saved value squared, and 4..7
  // become 0.
  const double nyquist = values_[1];
  values_[0] *= values_[0];
  for (int k = 1; k < b; ++k) {
    const double re = values_[2 * k];
    const double im = values_[2 * k + 1];
    values_[k] = re * re + im * im;
  }
  values_[b] = nyquist * nyquist;
  for (int k = b + 1; k <= high_; ++k) values_[k] = 0.0;
}

void TVector::LinearBin(const TVector& data, int last, double width, double origin) {
  Clear();
  // A last index beyond data is cut to data's High. n counts every point scanned, including
  // ignored ones.
  const int used = std::min(last, data.high_);
  if (used < 0) return;
  const double n = used + 1;
  const double scale = 1.0 / (width * width * n);
  for (int i = 0; i <= used; ++i) {
    const double x = data.values_[i];
    const double position = (x - origin) / width;
    // Points below the origin, beyond the last interval or not numbers are ignored.
    if (!(position >= 0.0) || !(position < high_)) continue;
    const int j = static_cast<int>(position);
    const double node = origin + j * width;
    // The weight is split between nodes j and j + 1 by distance. For example, with width 1, origin
    // 0, n = 4 and x = 2.25, the scale is 0.25, node 2 gets 0.1875 and node 3 gets 0.0625.
    values_[j] += (node + width - x) * scale;
    values_[j + 1] += (x - node) * scale;
  }
}

void TVector::SmoothGaussianSpectrum(double period, double h) {
  const int n = Count();
  if (n < 2) return;
  const double omega = 2.0 * std::numbers::pi / period;
  const auto factor = [&](int k) {
    const double w = k * omega;
    return std::exp(-0.5 * h * h * w * w);
  };
  // Uses the packed RealFFT layout: pairs (2k, 2k+1) for k in 1..n/2 - 1, and element 1 for
  // frequency n/2. Element 0, at frequency 0, has factor 1 and is left unchanged; h = 0 changes
  // nothing.
  for (int k = 1; k < n / 2; ++k) {
    const double f = factor(k);
    values_[2 * k] *= f;
    values_[2 * k + 1] *= f;
  }
  values_[1] *= factor(n / 2);
}

double TVector::CrossValidationScore(const TVariateArray& params) const {
  // params.at raises std::out_of_range if params is empty.
  const double h = params.at(0);
  const double n = Count();
  // A bandwidth of zero or below returns a large penalty, so a minimiser moves away from it.
  if (h <= 0.0) return n * n * 99999.0;
  const double inverse = 1.0 / h;
  double s1 = 0.0;
  double s2 = 0.0;
  // Each unordered pair i < j is visited once. 2*s1 + n counts both orders of a pair plus the n
  // terms with i = j. The work grows with the square of Count.
  for (int i = 0; i <= high_; ++i) {
    for (int j = i + 1; j <= high_; ++j) {
      const double d = (values_[i] - values_[j]) * inverse;
      const double d2 = d * d;
      s1 += std::exp(-d2 / 4.0);
      s2 += std::exp(-d2 / 2.0);
    }
  }
  const double g = (2.0 * s1 + n) / (std::numbers::sqrt2 * n * n * h);
  return (g - 2.0 * (2.0 * s2) / (h * n * (n - 1.0))) / std::sqrt(2.0 * std::numbers::pi);
}

double TVector::CrossValidationScoreFFT(const TVariateArray& params) const {
  const double h = params.at(0);
  const double period = params.at(1);
  const double constant = params.at(2);
  // A bandwidth of zero or below returns the fixed penalty 1000. Fewer than three params raises
  // std::out_of_range.
  if (h <= 0.0) return 1000.0;
  const double omega = 2.0 * std::numbers::pi / period;
  const int last = high_ / 2;
  const auto term = [&](int k) {
    const double a = h * h * (k * omega) * (k * omega);
    // Element k of self is read as the power at frequency k.
    return (std::exp(-a) - 2.0 * std::exp(-a / 2.0)) * values_[k];
  };
  if (high_ < 1) return constant / h;
  int k = 1;
  double latest = term(1);
  double sum = latest;
  // Stops once a term adds less than the minimiser's tolerance relative to the sum.
  while (latest / sum >= DefaultTolerance && k < last) {
    ++k;
    latest = term(k);
    sum += latest;
  }
  return period * sum + constant / h;
}

// ---------------------------------------------------------------------------------------
// Vector arrays

void FreeVectorArray(VectorArray& vectors) {
  // The vectors are owned by unique_ptr, so resetting each one frees it before the array is
  // emptied.
  for (auto& vector : vectors) vector.reset();
  vectors.clear();
}

void FreeVectorMatrix(VectorMatrix& rows) {
  // Each row is freed through FreeVectorArray, then the outer array is emptied.
  for (auto& row : rows) FreeVectorArray(row);
  rows.clear();
}

}  // namespace sarvenna
