#pragma once

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"

namespace sarvenna {

class TReader;
class TSqMatrix;
class TWriter;
class TVector;

// Owned vectors, one per column, parameter or variable.
using VectorArray = std::vector<std::unique_ptr<TVector>>;
using VectorMatrix = std::vector<VectorArray>;

// Failures of vector operations. The messages are the texts shown to the user.
SARVENNA_EXCEPTION(EVector);

inline constexpr const char* kVectorLengthsIncompatible = "Error: Vector lengths incompatible";
inline constexpr const char* kVectorIndexOutOfBounds = "Error: Vector index out of bounds";
inline constexpr const char* kValueInvalidForOperation =
    "Value invalid (negative or zero) for operation";
inline constexpr const char* kRowIndexOutOfBounds = "Row or time index reference out of bounds";
inline constexpr const char* kFactorStringNotFound = "Error: factor string not found in list";

// Largest number of elements a vector may hold (800 MB of values). A longer length is
// refused with kVectorTooLong, which names the limit.
inline constexpr int MaxVectorLength = 100'000'000;
inline constexpr const char* kVectorTooLong = "Error: a vector holds at most 100000000 values";
inline constexpr const char* kVectorOutOfMemory = "Error: not enough memory for the vector";

// The longest series the model files have held (time horizons, scenario families). Their
// readers keep refusing longer counts, so a corrupt count cannot ask for gigabytes.
inline constexpr int MaxStoredSeriesLength = 22501;

// The missing value: a quiet NaN with the sign bit set. Operations called "valid" skip
// every NaN, so any NaN counts as missing.
inline constexpr double Missing = std::bit_cast<double>(0xFFF8000000000000ULL);
inline bool IsMissing(double x) {
  return std::isnan(x);
}

// The near-zero test of the numerical code: |x| <= 1e-12.
inline constexpr double NearZero = 1e-12;
inline bool IsNearZero(double x) {
  return std::abs(x) <= NearZero;
}

// Orientation tag. It decides how MultiplyByMatrix multiplies and whether a matrix accepts
// the vector as a diagonal; the value 2 is never produced.
enum VectorKind : std::uint8_t { vkColumn = 0, vkRow = 1, vkDiagonal = 3 };

// A vector of doubles (at most MaxVectorLength) with an orientation tag.
//
// Storage: the values live in one block held by a std::shared_ptr. A vector normally is the
// only holder of its block; a subclass that is a view of another vector (a data column
// viewing its source) may hold the same block through ShareStorageOf, so that writes
// through either are seen by both. Resizing or emptying a vector replaces or drops only
// its own pointer, so a block lives as long as any vector still holds it and a view is
// never left pointing at freed memory (it keeps the old values until it is refreshed).
// Invariant: values_ holds exactly Count() doubles, or is null when High() = -1.
//
// Element access through operator[] is a plain indexed read, checked by assert only;
// GetValue and SetValue check the index and raise. Operations that the table of the
// design lists without checks still refuse an operand too short for the elements they
// touch (EVector "Error: Vector lengths incompatible", or the row error for index
// arrays) instead of reading or writing past its end. Floating-point faults (the log of a
// negative number, a division by zero) give the IEEE result (NaN, +-inf) without raising.
class TVector {
 public:
  // n in 1..MaxVectorLength gives n zeros; any other n an empty vector, without error.
  explicit TVector(int n = 0);
  // A deep copy: same length, values and Kind.
  TVector(const TVector& source);
  TVector(TVector&& source) noexcept;
  // Deep copy of length, values and Kind (own storage afterwards).
  TVector& operator=(const TVector& source);
  TVector& operator=(TVector&& source) noexcept;
  // Reads the record written by WriteTo.
  explicit TVector(TReader& reader);
  virtual ~TVector() = default;

  static std::unique_ptr<TVector> CreateCopy(const TVector& source);
  static std::unique_ptr<TVector> CreateFromReader(TReader& reader);

  // Record: Integer Count, Count Floats, Integer Kind. ReadFrom reads the values, then
  // resizes through the virtual SetLength; a negative count raises EVector (lengths), one
  // above MaxVectorLength kVectorTooLong, a kind outside 0..3 EValueStream "Invalid
  // property value", a count the rest of the stream cannot hold "Stream read error" before
  // anything is allocated. The vector is unchanged after any failure.
  virtual void ReadFrom(TReader& reader);
  virtual void WriteTo(TWriter& writer) const;

  // Resizes to n elements keeping the first min(Count, n) values; new elements are 0.
  // n = Count does nothing; n = 0 frees the storage. Negative n: EVector (lengths); n above
  // MaxVectorLength: kVectorTooLong; no memory for n values: kVectorOutOfMemory (the
  // vector is unchanged). Other holders of the old block keep it.
  virtual void SetLength(int n);

  int High() const noexcept { return high_; }
  int Count() const noexcept { return high_ + 1; }
  VectorKind Kind() const noexcept { return kind_; }
  void SetKind(VectorKind kind) noexcept { kind_ = kind; }

  double operator[](int i) const {
    assert(i >= 0 && i <= high_);
    return values_[i];
  }
  double& operator[](int i) {
    assert(i >= 0 && i <= high_);
    return values_[i];
  }
  // The contiguous values (null when empty); valid until the next resize.
  const double* Data() const noexcept { return values_.get(); }
  double* Data() noexcept { return values_.get(); }

  // Checked element access: i outside 0..High raises EVector "Error: Vector index out of
  // bounds".
  double GetValue(int i) const;
  void SetValue(int i, double x);

  void Fill(double x);
  void Clear();
  // Kind := source.Kind, then the first Count values copied; source shorter: lengths.
  void Assign(const TVector& source);
  // dest.Kind := Kind, dest[i] := self[i]; dest shorter: lengths.
  void CopyInto(TVector& dest) const;
  // values[i] := self[i]; values shorter than Count: lengths.
  void ToArray(TVariateArray& values) const;
  // dest is emptied with SetLength(0), then takes over the storage, length and Kind;
  // self becomes empty.
  void TransferTo(TVector& dest);

  // Element-wise arithmetic with another vector; self changes in place.
  void AddVector(const TVector& other);           // High <> other.High: lengths
  void AddVectorUnchecked(const TVector& other);  // over other's elements
  void AddScaled(const TVector& other, double x);
  void AddToArray(TVariateArray& values) const;  // values[i] += self[i]; sizes must match
  void Subtract(const TVector& other);
  void MultiplyBy(const TVector& other);
  void DivideBy(const TVector& other);
  // Missing or near-zero other[i] gives Missing, else self[i] /= other[i].
  void DivideValid(const TVector& other);
  // self[0] := other[0]; self[i] := self[i-1] + other[i].
  void CumulativeSum(const TVector& other);
  // self[i] := 1 - b[i]/a[i] where b[i] is not missing; other elements untouched.
  void OneMinusRatio(const TVector& a, const TVector& b);

  // Scalars and element functions.
  void AddScalar(double x);
  void Scale(double x);
  void ScaleInverse(double x);  // multiplies by 1/x computed once
  void Negate();
  void Square();
  // Square roots; the first element that is not >= 0 raises EVector "Value invalid
  // (negative or zero) for operation", leaving the elements before it replaced.
  void SqrtInPlace();
  virtual void ExpInPlace();
  void LnInPlace();
  // Non-missing elements: > 0 becomes its logarithm, anything else Missing.
  void LnValid();
  void Reciprocal();
  // 1/x, or 0 where |x| <= 1e-12 (inverts singular values and axis variances).
  void PseudoReciprocal();
  void AssignReciprocal(const TVector& other);
  virtual void AssignExp(const TVector& other);
  virtual void AssignExpArray(const TVariateArray& values);
  void Sequence(double start, double step);
  // Divides by element 0 (which becomes exactly 1); element 0 = 0 raises EVector "Value
  // invalid (negative or zero) for operation".
  void NormaliseToFirst();
  void StandardiseSquared(double s, double c);  // ((x - c)/s)^2
  void StandardiseValid(double s, double c);    // (x - c)/s where not missing
  void AffineValid(double a, double b);         // x*a + b where not missing
  // Moves elements into [lower, upper]; with both bounds finite an element outside goes to
  // the bound moved inwards by 1e-8*(upper - lower). True when nothing changed.
  bool ClampToRange(double upper, double lower);

  // Summaries.
  double Sum() const;
  double SumSquaresAbout(double x) const;
  double MeanSquaredDifference(const TVector& other) const;
  double MaxValue() const;  // Missing when empty
  double MinValue() const;  // Missing when empty
  int MaxIndex() const;     // first largest element; -1 when empty
  void MinMax(double& lo, double& hi) const;
  int CountValid() const;
  int CountBelow(double x) const;  // elements not >= x, so missing ones count
  int CountAbove(double x) const;  // elements > x
  int FindMissing(int start) const;
  // Positions from the largest value to the smallest, by heap sort. The vector must not
  // be empty.
  void DescendingOrder(TIntegerArray& indices) const;
  double GaussSum(double s, double c) const;
  double GaussSumShifted(const TVector& u, double s, double c) const;
  double GaussSumLinear(const TVector& u, const TVector& w, double s, double c) const;

  // Index-based reshaping. An empty index array stands for "no index array".
  // Keeps old[indices[k]]; an index outside 0..High raises the row error.
  void Select(const TIntegerArray& indices);
  // Spreads old[k] to position indices[k] of a vector at least `count` long, Missing
  // elsewhere; a negative index raises the row error.
  void Expand(const TIntegerArray& indices, int count);
  void Gather(const TVector& source, const TIntegerArray& indices);
  void ScatterAssign(const TVector& source, const TIntegerArray& indices);
  void ScatterAdd(const TVector& source, const TIntegerArray& indices);
  // Removes from rowmap the positions whose element is missing or near zero; an empty
  // rowmap is first filled with 0..High.
  void DropMissingRows(TIntegerArray& rowmap) const;

  // Products with a square matrix of dimension n. MultiplyByMatrix: self := M*self, or
  // self := self^T*M for a vkRow vector (High <> n-1: lengths). AssignMatrixProduct:
  // self := M*x leaving out the columns j whose x[j] is missing (High <> n-1 or
  // x.size() <> Count: lengths). QuadraticForm: v^T*M*v over the first Count rows and
  // columns of M (n-1 < High: lengths).
  void MultiplyByMatrix(const TSqMatrix& m);
  void AssignMatrixProduct(const TSqMatrix& m, const TVariateArray& x);
  double QuadraticForm(const TSqMatrix& m) const;

  // Least-squares line of self on x: coef[0] intercept, coef[1] slope.
  void LinearRegression(const TVector& x, TVariateArray& coef) const;
  // Coefficients of self on the columns (one per column, no implicit intercept), through
  // the equilibrated normal equations (TSqMatrix::SolveNormalEquations), so that they do
  // not depend on the units of a column; directions the data do not determine get the
  // minimum-norm solution of the equilibrated system. coef receives one value per column;
  // returns the rank (less than the number of columns for a rank-deficient design).
  // Columns shorter than self raise EMatrix.
  int LeastSquares(const VectorArray& columns, TVariateArray& coef) const;
  // The same with a weight per row (weights null: every weight 1).
  int WeightedLeastSquares(const VectorArray& columns, const TVector* weights,
                           TVariateArray& coef) const;

  // Text exchange. Items are trimmed; empty or unparsable text reads as Missing.
  void ReadFromStrings(const TStringArray& source, int start);
  // Each trimmed item becomes the position of its level in levels (compared without regard
  // to case); a text not found raises EVector "Error: factor string not found in list".
  void ReadFactorCodes(const TStringArray& source, const TStringArray& levels, int start);
  // Appends one item per element: "" for Missing, else FloatToStr.
  void WriteToStrings(TStringArray& target) const;
  // Appends "" for Missing, else the level at the element rounded to the nearest integer.
  void WriteFactorLabels(TStringArray& target, const TStringArray& levels) const;

  // Fourier tools (Numerical Recipes four1 and realft). Count must be a power of two,
  // at least 2 (else lengths). ComplexFFT transforms Count/2 interleaved complex values;
  // RealFFT transforms Count reals, packing the highest-frequency real part into element 1.
  // Both are unscaled: after an inverse RealFFT multiply by 2/Count.
  void ComplexFFT(int isign);
  void RealFFT(int isign);
  // Turns a RealFFT result into its power spectrum in elements 0..High div 2.
  void PowerSpectrum();
  // Linear binning of data[0..last] onto the nodes origin + j*width, each point carrying
  // total weight 1/(width*n); points outside the grid are ignored.
  void LinearBin(const TVector& data, int last, double width, double origin);
  // Multiplies the coefficients of a RealFFT result by exp(-h^2*w^2/2), w = 2*pi*k/period.
  void SmoothGaussianSpectrum(double period, double h);
  // Least-squares cross-validation score of a normal kernel of bandwidth params[0] over the
  // data in self (direct sum over pairs).
  double CrossValidationScore(const TVariateArray& params) const;
  // The same through a power spectrum in self: params = [h, period, constant].
  double CrossValidationScoreFFT(const TVariateArray& params) const;

 protected:
  // Makes this vector hold source's block and length (a view). Not owning in the sense
  // of the design: the block stays alive while either holds it.
  void ShareStorageOf(const TVector& source) noexcept;
  bool SharesStorageWith(const TVector& other) const noexcept;

 private:
  // SetLength's work, not virtual; false (and the vector empty) when memory runs out.
  bool Reallocate(int n);
  void RequireAtLeast(const TVector& other) const;  // other.High < High: lengths

  std::shared_ptr<double[]> values_;
  int high_ = -1;
  VectorKind kind_ = vkColumn;
};

// Frees every vector and empties the array.
void FreeVectorArray(VectorArray& vectors);
void FreeVectorMatrix(VectorMatrix& rows);

}  // namespace sarvenna
