#include "numerics/Vector.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <numbers>
#include <string_view>
#include <utility>

#include "assessment/ValueStream.h"
#include "numerics/NumberFormat.h"

namespace sarvenna {

namespace {

// Trims characters up to and including the blank from both ends, as the text readers do.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

[[noreturn]] void ThrowLengths() {
  throw EVector(kVectorLengthsIncompatible);
}
[[noreturn]] void ThrowRowIndex() {
  throw EVector(kRowIndexOutOfBounds);
}

// Every index in 0..high, else the row error.
void RequireIndicesWithin(const TIntegerArray& indices, int high) {
  for (int index : indices)
    if (index < 0 || index > high) ThrowRowIndex();
}

// The tolerance the minimiser stops at; the spectral sum stops adding terms below it.
constexpr double kSeriesTolerance = 1e-5;

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, storage and the record

TVector::TVector(int n) {
  if (n >= 1 && n <= MaxVectorLength) Reallocate(n);
}

TVector::TVector(const TVector& source) : kind_(source.kind_) {
  Reallocate(source.Count());
  std::copy_n(source.Data(), Count(), Data());
}

TVector::TVector(TVector&& source) noexcept
    : values_(std::move(source.values_)), high_(source.high_), kind_(source.kind_) {
  source.high_ = -1;
}

TVector& TVector::operator=(const TVector& source) {
  if (this == &source) return *this;
  if (SharesStorageWith(source) || Count() != source.Count()) {
    values_.reset();
    high_ = -1;
    Reallocate(source.Count());
  }
  std::copy_n(source.Data(), Count(), Data());
  kind_ = source.kind_;
  return *this;
}

TVector& TVector::operator=(TVector&& source) noexcept {
  if (this == &source) return *this;
  values_ = std::move(source.values_);
  high_ = source.high_;
  kind_ = source.kind_;
  source.high_ = -1;
  return *this;
}

TVector::TVector(TReader& reader) {
  TVector::ReadFrom(reader);
}

std::unique_ptr<TVector> TVector::CreateCopy(const TVector& source) {
  return std::make_unique<TVector>(source);
}

std::unique_ptr<TVector> TVector::CreateFromReader(TReader& reader) {
  return std::make_unique<TVector>(reader);
}

void TVector::ReadFrom(TReader& reader) {
  SetLength(reader.ReadInteger());
  for (int i = 0; i <= high_; ++i) values_[i] = reader.ReadFloat();
  const std::int32_t kind = reader.ReadInteger();
  if (kind < 0 || kind > 3) throw EValueStream(kInvalidPropertyValue);
  kind_ = static_cast<VectorKind>(kind);
}

void TVector::WriteTo(TWriter& writer) const {
  writer.WriteInteger(Count());
  for (int i = 0; i <= high_; ++i) writer.WriteFloat(values_[i]);
  writer.WriteInteger(kind_);
}

void TVector::SetLength(int n) {
  if (n - 1 == high_) return;
  if (n < 0 || n > MaxVectorLength) ThrowLengths();
  Reallocate(n);
}

void TVector::Reallocate(int n) {
  std::shared_ptr<double[]> old = std::move(values_);
  const int kept = std::min(high_ + 1, n);
  high_ = -1;
  if (n == 0) return;
  try {
    values_ = std::make_shared<double[]>(static_cast<std::size_t>(n));  // zeros
  } catch (const std::bad_alloc&) {
    return;  // the vector stays empty
  }
  if (kept > 0) std::copy_n(old.get(), kept, values_.get());
  high_ = n - 1;
}

void TVector::ShareStorageOf(const TVector& source) noexcept {
  values_ = source.values_;
  high_ = source.high_;
}

bool TVector::SharesStorageWith(const TVector& other) const noexcept {
  return values_ != nullptr && values_ == other.values_;
}

void TVector::RequireAtLeast(const TVector& other) const {
  if (other.high_ < high_) ThrowLengths();
}

// ---------------------------------------------------------------------------------------
// Element access and copying

double TVector::GetValue(int i) const {
  if (i < 0 || i > high_) throw EVector(kVectorIndexOutOfBounds);
  return values_[i];
}

void TVector::SetValue(int i, double x) {
  if (i < 0 || i > high_) throw EVector(kVectorIndexOutOfBounds);
  values_[i] = x;
}

void TVector::Fill(double x) {
  std::fill_n(Data(), Count(), x);
}

void TVector::Clear() {
  Fill(0.0);
}

void TVector::Assign(const TVector& source) {
  RequireAtLeast(source);
  kind_ = source.kind_;
  std::copy_n(source.Data(), Count(), Data());
}

void TVector::CopyInto(TVector& dest) const {
  RequireAtLeast(dest);
  dest.kind_ = kind_;
  std::copy_n(Data(), Count(), dest.Data());
}

void TVector::ToArray(TVariateArray& values) const {
  if (values.size() < static_cast<std::size_t>(Count())) ThrowLengths();
  std::copy_n(Data(), Count(), values.data());
}

void TVector::TransferTo(TVector& dest) {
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
  AddVectorUnchecked(other);
}

void TVector::AddVectorUnchecked(const TVector& other) {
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
    values_[i] = IsMissing(divisor) || IsNearZero(divisor) ? Missing : values_[i] / divisor;
  }
}

void TVector::CumulativeSum(const TVector& other) {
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
    if (!IsMissing(x)) values_[i] = x > 0.0 ? std::log(x) : Missing;
  }
}

void TVector::Reciprocal() {
  for (int i = 0; i <= high_; ++i) values_[i] = 1.0 / values_[i];
}

void TVector::PseudoReciprocal() {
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
  if (values.size() < static_cast<std::size_t>(Count())) ThrowLengths();
  for (int i = 0; i <= high_; ++i) values_[i] = std::exp(values[i]);
}

void TVector::Sequence(double start, double step) {
  if (high_ < 0) return;
  values_[0] = start;
  for (int i = 1; i <= high_; ++i) values_[i] = values_[i - 1] + step;
}

void TVector::NormaliseToFirst() {
  if (high_ < 0) return;
  const double first = values_[0];
  if (first == 0.0) throw EVector(kValueInvalidForOperation);
  values_[0] = 1.0;
  const double factor = 1.0 / first;
  for (int i = 1; i <= high_; ++i) values_[i] *= factor;
}

void TVector::StandardiseSquared(double s, double c) {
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

bool TVector::ClampToRange(double upper, double lower) {
  const bool lowerInfinite = std::isinf(lower);
  const bool upperInfinite = std::isinf(upper);
  if (lowerInfinite && upperInfinite) return true;
  bool unchanged = true;
  const auto replace = [&](int i, double x) {
    values_[i] = x;
    unchanged = false;
  };
  if (lowerInfinite) {
    for (int i = 0; i <= high_; ++i)
      if (values_[i] > upper) replace(i, upper);
  } else if (upperInfinite) {
    for (int i = 0; i <= high_; ++i)
      if (!(values_[i] >= lower)) replace(i, lower);
  } else {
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
  for (int i = 0; i <= high_; ++i) sum += values_[i];
  return sum;
}

double TVector::SumSquaresAbout(double x) const {
  double sum = 0.0;
  for (int i = 0; i <= high_; ++i) sum += (values_[i] - x) * (values_[i] - x);
  return sum;
}

double TVector::MeanSquaredDifference(const TVector& other) const {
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
  return index < 0 ? Missing : values_[index];
}

double TVector::MinValue() const {
  if (high_ < 0) return Missing;
  double lo = values_[0];
  for (int i = 1; i <= high_; ++i)
    if (values_[i] < lo) lo = values_[i];
  return lo;
}

int TVector::MaxIndex() const {
  if (high_ < 0) return -1;
  int index = 0;
  for (int i = 1; i <= high_; ++i)
    if (values_[i] > values_[index]) index = i;
  return index;
}

void TVector::MinMax(double& lo, double& hi) const {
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
  if (n < 2) return;
  const auto before = [&](int a, int b) { return values_[a] > values_[b]; };
  int l = n / 2;
  int ir = n - 1;
  for (;;) {
    int top;
    if (l > 0) {
      top = indices[--l];
    } else {
      top = indices[ir];
      indices[ir] = indices[0];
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
    sum += std::exp(-u.values_[i] - w.values_[i] * d - z * z);
  }
  return sum;
}

// ---------------------------------------------------------------------------------------
// Index-based reshaping

void TVector::Select(const TIntegerArray& indices) {
  if (indices.empty()) return;
  RequireIndicesWithin(indices, high_);
  if (indices.size() > static_cast<std::size_t>(MaxVectorLength)) ThrowLengths();
  const TVector old(*this);
  SetLength(static_cast<int>(indices.size()));
  for (int k = 0; k <= high_; ++k) values_[k] = old.values_[indices[k]];
}

void TVector::Expand(const TIntegerArray& indices, int count) {
  if (indices.empty()) return;
  const int last = std::min(static_cast<int>(indices.size()) - 1, high_);
  for (int k = 0; k <= last; ++k)
    if (indices[k] < 0) ThrowRowIndex();
  int needed = 0;
  for (int k = 0; k <= last; ++k) needed = std::max(needed, indices[k] + 1);
  if (last >= 0 && count < indices[last] + 1) count = indices[last] + 1;
  count = std::max(count, needed);  // an index beyond `count` still gets its element
  if (count > MaxVectorLength) ThrowRowIndex();
  const TVector old(*this);
  SetLength(count);
  Fill(Missing);
  for (int k = 0; k <= last; ++k) values_[indices[k]] = old.values_[k];
}

void TVector::Gather(const TVector& source, const TIntegerArray& indices) {
  if (indices.size() != static_cast<std::size_t>(Count())) ThrowLengths();
  RequireIndicesWithin(indices, source.high_);
  const TVector gathered(source);  // source may share this vector's block
  for (int k = 0; k <= high_; ++k) values_[k] = gathered.values_[indices[k]];
}

void TVector::ScatterAssign(const TVector& source, const TIntegerArray& indices) {
  if (indices.size() != static_cast<std::size_t>(Count())) ThrowLengths();
  RequireIndicesWithin(indices, high_);
  RequireAtLeast(source);
  const TVector scattered(source);
  for (int k = 0; k <= high_; ++k) values_[indices[k]] = scattered.values_[k];
}

void TVector::ScatterAdd(const TVector& source, const TIntegerArray& indices) {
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
  if (!any) return;
  if (rowmap.empty()) {
    rowmap.resize(static_cast<std::size_t>(Count()));
    for (int r = 0; r <= high_; ++r) rowmap[r] = r;
  }
  std::erase_if(rowmap, [&](int row) { return row >= 0 && row <= high_ && drop[row]; });
}

// ---------------------------------------------------------------------------------------
// Regression

void TVector::LinearRegression(const TVector& x, TVariateArray& coef) const {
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

// ---------------------------------------------------------------------------------------
// Text exchange

void TVector::ReadFromStrings(const TStringArray& source, int start) {
  if (high_ >= 0 && (start < 0 || static_cast<std::size_t>(start + high_) >= source.size()))
    throw EVector(kVectorIndexOutOfBounds);
  for (int i = 0; i <= high_; ++i) {
    const std::string_view text = Trim(source[start + i]);
    values_[i] = text.empty() ? Missing : TryStrToFloat(text).value_or(Missing);
  }
}

void TVector::ReadFactorCodes(const TStringArray& source, const TStringArray& levels, int start) {
  if (high_ >= 0 && (start < 0 || static_cast<std::size_t>(start + high_) >= source.size()))
    throw EVector(kVectorIndexOutOfBounds);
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
  for (int i = 0; i <= high_; ++i)
    target.push_back(IsMissing(values_[i]) ? std::string() : FloatToStr(values_[i]));
}

void TVector::WriteFactorLabels(TStringArray& target, const TStringArray& levels) const {
  for (int i = 0; i <= high_; ++i) {
    if (IsMissing(values_[i])) {
      target.emplace_back();
      continue;
    }
    const double code = std::nearbyint(values_[i]);
    if (code < 0 || code >= static_cast<double>(levels.size()))
      throw EVector(kVectorIndexOutOfBounds);
    target.push_back(levels[static_cast<std::size_t>(code)]);
  }
}

// ---------------------------------------------------------------------------------------
// Vector arrays

void FreeVectorArray(VectorArray& vectors) {
  for (auto& vector : vectors) vector.reset();
  vectors.clear();
}

void FreeVectorMatrix(VectorMatrix& rows) {
  for (auto& row : rows) FreeVectorArray(row);
  rows.clear();
}

}  // namespace sarvenna
