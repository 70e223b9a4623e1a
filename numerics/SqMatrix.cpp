/*
 * Implements the dense square matrix: sizing and element access, a fixed-order stream record,
 * element-wise arithmetic, LU decomposition with back substitution and inversion, Cholesky
 * factorisation, a Golub–Reinsch SVD, least-squares solving, normal-equation accumulation from
 * data columns, and transfer to string lists and sheets. Elements live row-major in values_ and
 * are reached through At and Offset, both of which use the current size_, so a resize must copy
 * before size_ changes. Size and numerical problems set failed_, raise EMatrix, or both.
 * SolveNormalEquations solves the system that AccumulateNormalEquations builds, XᵀWX in the matrix
 * and XᵀWy in the vector. LUBackSubstitute needs the matrix and the indx that LUDecompose left.
 */
#include "numerics/SqMatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

// Converts a row, column or count to a vector index; callers pass values already known to be
// non-negative.
std::size_t Index(int i) {
  return static_cast<std::size_t>(i);
}

// Accepted dimensions are 1..150; 0 and anything outside that range make SetSize empty the matrix.
bool ValidDimension(int n) {
  return n > 0 && n <= TSqMatrix::MaxDimension;
}

// Text that TryStrToFloat cannot turn into a number becomes Missing, so an unparsable cell reads
// as a missing element rather than an error.
double TextToElement(const std::string& text) {
  return TryStrToFloat(text).value_or(Missing);
}

// The hypotenuse √(a² + b²) with the larger magnitude factored out, so that neither
// square overflows (pythag of Numerical Recipes).
double Hypotenuse(double a, double b) {
  // Example: a = 3, b = 4 takes the second branch, 4·√(1 + 0.75²) = 4·1.25 = 5. Both zero gives 0
  // without a 0/0 division.
  const double absA = std::abs(a);
  const double absB = std::abs(b);
  if (absA > absB) return absA * std::sqrt(1.0 + (absB / absA) * (absB / absA));
  return absB == 0.0 ? 0.0 : absB * std::sqrt(1.0 + (absA / absB) * (absA / absB));
}

// A zero sign counts as positive, so WithSignOf(5, 0) is 5 and WithSignOf(5, −0.1) is −5.
double WithSignOf(double magnitude, double sign) {
  return sign >= 0.0 ? std::abs(magnitude) : -std::abs(magnitude);
}

// Golub–Reinsch singular value decomposition of the n×n row-major matrix a in the form of
// svdcmp of Numerical Recipes, square case: a is replaced by U, w receives the n singular
// values (unsorted, made non-negative) and v the n×n row-major V, so that
// A = U·diag(w)·Vᵀ. Raises ESarvenna "Error: no SVD convergence" after 30 sweeps without
// convergence for one singular value.
void DecomposeSingularValues(double* a, int n, double* w, double* v) {
  // Row-major element accessors over the raw buffers; a holds A on entry and U on return.
  const auto A = [a, n](int row, int column) -> double& { return a[row * n + column]; };
  const auto V = [v, n](int row, int column) -> double& { return v[row * n + column]; };
  // rv1 holds the superdiagonal of the bidiagonal form; anorm is the largest |w_i| + |rv1_i| and
  // sets the scale at which later values count as negligible.
  std::vector<double> rv1(Index(n), 0.0);
  double g = 0.0;
  double scale = 0.0;
  double anorm = 0.0;
  // l and g carry over from one loop to the next: the right-hand accumulation starts with l = n
  // and the last g of the reduction.
  int l = 0;

  // Householder reduction to bidiagonal form.
  for (int i = 0; i < n; ++i) {
    l = i + 1;
    rv1[Index(i)] = scale * g;
    g = 0.0;
    double s = 0.0;
    scale = 0.0;
    // The column is divided by the sum of its magnitudes before squaring, so the norm neither
    // overflows nor underflows; a zero column skips the reflection.
    for (int k = i; k < n; ++k) scale += std::abs(A(k, i));
    if (scale != 0.0) {
      for (int k = i; k < n; ++k) {
        A(k, i) /= scale;
        s += A(k, i) * A(k, i);
      }
      double f = A(i, i);
      // The reflection takes the sign opposite to the pivot f, so f − g adds magnitudes instead of
      // cancelling.
      g = -WithSignOf(std::sqrt(s), f);
      const double h = f * g - s;
      A(i, i) = f - g;
      for (int j = l; j < n; ++j) {
        s = 0.0;
        for (int k = i; k < n; ++k) s += A(k, i) * A(k, j);
        f = s / h;
        for (int k = i; k < n; ++k) A(k, j) += f * A(k, i);
      }
      for (int k = i; k < n; ++k) A(k, i) *= scale;
    }
    w[i] = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    // The last row has no element right of the diagonal, so it gets no row reflection.
    if (i != n - 1) {
      for (int k = l; k < n; ++k) scale += std::abs(A(i, k));
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          A(i, k) /= scale;
          s += A(i, k) * A(i, k);
        }
        const double f = A(i, l);
        g = -WithSignOf(std::sqrt(s), f);
        const double h = f * g - s;
        A(i, l) = f - g;
        for (int k = l; k < n; ++k) rv1[Index(k)] = A(i, k) / h;
        for (int j = l; j < n; ++j) {
          s = 0.0;
          for (int k = l; k < n; ++k) s += A(j, k) * A(i, k);
          for (int k = l; k < n; ++k) A(j, k) += s * rv1[Index(k)];
        }
        for (int k = l; k < n; ++k) A(i, k) *= scale;
      }
    }
    anorm = std::max(anorm, std::abs(w[i]) + std::abs(rv1[Index(i)]));
  }

  // Accumulation of the right-hand transformations.
  for (int i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Double division avoids a possible underflow.
        for (int j = l; j < n; ++j) V(j, i) = (A(i, j) / A(i, l)) / g;
        for (int j = l; j < n; ++j) {
          double s = 0.0;
          for (int k = l; k < n; ++k) s += A(i, k) * V(k, j);
          for (int k = l; k < n; ++k) V(k, j) += s * V(k, i);
        }
      }
      // Row and column i of V beyond the diagonal are zeroed after their values have been used,
      // keeping V orthogonal.
      for (int j = l; j < n; ++j) V(i, j) = V(j, i) = 0.0;
    }
    V(i, i) = 1.0;
    g = rv1[Index(i)];
    l = i;
  }

  // Accumulation of the left-hand transformations.
  for (int i = n - 1; i >= 0; --i) {
    l = i + 1;
    g = w[i];
    for (int j = l; j < n; ++j) A(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j < n; ++j) {
        double s = 0.0;
        for (int k = l; k < n; ++k) s += A(k, i) * A(k, j);
        const double f = (s / A(i, i)) * g;
        for (int k = i; k < n; ++k) A(k, j) += f * A(k, i);
      }
      for (int j = i; j < n; ++j) A(j, i) *= g;
    } else {
      for (int j = i; j < n; ++j) A(j, i) = 0.0;
    }
    A(i, i) += 1.0;
  }

  // Diagonalisation of the bidiagonal form by implicit-shift QR sweeps.
  for (int k = n - 1; k >= 0; --k) {
    // Each singular value k, from the bottom up, gets up to 30 QR sweeps before the decomposition
    // gives up.
    for (int iteration = 1; iteration <= 30; ++iteration) {
      // split stays true only when the scan stops at a negligible w[nm]; then rv1[l] must first be
      // rotated away. A negligible rv1[l] means the block from l to k already stands apart.
      bool split = true;
      int nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        // rv1[0] is always zero, so the scan stops at l = 0 before reading w[-1].
        if (std::abs(rv1[Index(l)]) + anorm == anorm) {
          split = false;
          break;
        }
        if (std::abs(w[nm]) + anorm == anorm) break;
      }
      if (split) {
        // Cancellation of rv1[l].
        double c = 0.0;
        double s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * rv1[Index(i)];
          rv1[Index(i)] = c * rv1[Index(i)];
          if (std::abs(f) + anorm == anorm) break;
          g = w[i];
          double h = Hypotenuse(f, g);
          w[i] = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 0; j < n; ++j) {
            const double y = A(j, nm);
            const double z = A(j, i);
            A(j, nm) = y * c + z * s;
            A(j, i) = z * c - y * s;
          }
        }
      }
      double z = w[k];
      // l == k means the bottom superdiagonal element is negligible, so w[k] is final.
      if (l == k) {
        // Converged: the singular value is made non-negative.
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 0; j < n; ++j) V(j, k) = -V(j, k);
        }
        break;
      }
      if (iteration == 30) throw ESarvenna(kNoSvdConvergence);
      // Shift from the bottom 2×2 minor.
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = rv1[Index(nm)];
      double h = rv1[Index(k)];
      // f and g build the Wilkinson-type shift from y = w[k−1], z = w[k] and the superdiagonal
      // entries g, h, so that the sweep converges on the bottom value.
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = Hypotenuse(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + WithSignOf(g, f))) - h)) / x;
      // Next QR transformation.
      double c = 1.0;
      double s = 1.0;
      // Givens rotations chase the bulge down the bidiagonal, updating V columns j and i with the
      // right-hand rotation and U columns with the left-hand one.
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1[Index(i)];
        y = w[i];
        h = s * g;
        g = c * g;
        z = Hypotenuse(f, h);
        rv1[Index(j)] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y *= c;
        for (int jj = 0; jj < n; ++jj) {
          x = V(jj, j);
          z = V(jj, i);
          V(jj, j) = x * c + z * s;
          V(jj, i) = z * c - x * s;
        }
        z = Hypotenuse(f, h);
        w[j] = z;
        // The rotation can be arbitrary when z is zero.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int jj = 0; jj < n; ++jj) {
          y = A(jj, j);
          z = A(jj, i);
          A(jj, j) = y * c + z * s;
          A(jj, i) = z * c - y * s;
        }
      }
      // After the sweep the top superdiagonal element of the block is zero and the bottom one
      // holds f; the next iteration tests them again.
      rv1[Index(l)] = 0.0;
      rv1[Index(k)] = f;
      w[k] = x;
    }
  }
}

}  // namespace

TSqMatrix::TSqMatrix(int n) {
  SetSize(n);
}

// Delegating to TSqMatrix(int) sizes the matrix with this class's SetSize; Kind and the elements
// are then copied, while Failed and Determinant keep their defaults.
TSqMatrix::TSqMatrix(const TSqMatrix& source) : TSqMatrix(source.size_) {
  kind_ = source.kind_;
  values_ = source.values_;
}

TSqMatrix::TSqMatrix(TReader& reader) {
  // The fields are read in the order WriteTo writes them: dimension, Failed, Determinant, Kind,
  // then n·n elements.
  const std::int32_t n = reader.ReadInteger();
  // Unlike SetSize, the reader rejects a bad dimension, since the element count that follows
  // depends on it; 0 is accepted and leaves no elements.
  if (n < 0 || n > MaxDimension) throw EValueStream(kInvalidPropertyValue);
  SetSize(n);
  failed_ = reader.ReadBoolean();
  determinant_ = reader.ReadFloat();
  // Kind is written as an integer, and the cast keeps only its low byte.
  kind_ = static_cast<std::uint8_t>(reader.ReadInteger());
  for (double& value : values_) value = reader.ReadFloat();
}

void TSqMatrix::WriteTo(TWriter& writer) const {
  writer.WriteInteger(size_);
  writer.WriteBoolean(failed_);
  writer.WriteFloat(determinant_);
  writer.WriteInteger(kind_);
  for (double value : values_) writer.WriteFloat(value);
}

void TSqMatrix::SetSize(int n) {
  // The same dimension returns at once, keeping every element; for an empty matrix High() is −1,
  // so n = 0 returns here too.
  if (n - 1 == High()) return;
  if (!ValidDimension(n)) {
    values_.clear();
    values_.shrink_to_fit();
    size_ = 0;
    return;
  }
  std::vector<double> resized(Index(n) * Index(n), 0.0);
  // Only the overlapping top-left block survives. Example: 3 → 2 copies old rows 0..1, columns
  // 0..1, and 2 → 3 copies the 2×2 block into a zero-filled 3×3.
  const int kept = std::min(n, size_);
  for (int row = 0; row < kept; ++row)
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(Offset(row, 0)), kept,
                resized.begin() + static_cast<std::ptrdiff_t>(Index(row) * Index(n)));
  values_ = std::move(resized);
  size_ = n;
}

double TSqMatrix::GetValue(int row, int column) const {
  // An address outside the matrix reads as 0 and leaves Failed alone, unlike SetValue.
  return Contains(row, column) ? At(row, column) : 0.0;
}

void TSqMatrix::SetValue(int row, int column, double value) {
  if (Contains(row, column))
    At(row, column) = value;
  else
    failed_ = true;
}

void TSqMatrix::Clear() {
  failed_ = false;
  std::fill(values_.begin(), values_.end(), 0.0);
}

void TSqMatrix::SetIdentity() {
  Clear();
  for (int i = 0; i < size_; ++i) At(i, i) = 1.0;
}

bool TSqMatrix::HasMissing() const {
  // Missing elements are held as NaN, so any NaN counts, whether it came from input or from
  // arithmetic.
  return std::any_of(values_.begin(), values_.end(), [](double x) { return std::isnan(x); });
}

void TSqMatrix::SetRow(const TVariateArray& values, int row) {
  // The row must be given whole: a shorter or longer array is rejected rather than padded or cut.
  if (values.size() != Index(size_) || row < 0 || row >= size_) {
    failed_ = true;
    return;
  }
  std::copy(values.begin(), values.end(),
            values_.begin() + static_cast<std::ptrdiff_t>(Offset(row, 0)));
}

void TSqMatrix::ScaleRows(const TVariateArray& values) {
  // Extra values beyond n are ignored; only a short array raises.
  if (values.size() < Index(size_)) throw EMatrix(kMatrixVectorSizes);
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column) At(row, column) *= values[Index(row)];
}

void TSqMatrix::ScaleSymmetric(const TVariateArray& values) {
  if (values.size() < Index(size_)) throw EMatrix(kMatrixVectorSizes);
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column)
      At(row, column) *= values[Index(row)] * values[Index(column)];
}

void TSqMatrix::ScaleColumns(const TVector& d) {
  // The vector must hold exactly n values, not at least n, and be tagged vkDiagonal.
  if (d.Count() != size_ || d.Kind() != vkDiagonal) {
    failed_ = true;
    throw EMatrix(kIncompatibleMatrices);
  }
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column) At(row, column) *= d[column];
}

void TSqMatrix::DivideAll(double divisor) {
  for (double& value : values_) value /= divisor;
}

void TSqMatrix::CopyTo(TSqMatrix* dest) const {
  if (dest == nullptr) throw EMatrix(kMatrixVectorSizes);
  dest->failed_ = failed_;
  // A larger dest keeps its elements outside the copied top-left block.
  if (dest->size_ < size_) throw EMatrix(kMatrixVectorSizes);
  if (dest->size_ == size_) {
    dest->values_ = values_;
    return;
  }
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column) dest->At(row, column) = At(row, column);
}

void TSqMatrix::AddMatrix(const TSqMatrix& other) {
  if (other.size_ > size_) {
    failed_ = true;
    return;
  }
  // A smaller other touches only the top-left block of its own size.
  for (int row = 0; row < other.size_; ++row)
    for (int column = 0; column < other.size_; ++column) At(row, column) += other.At(row, column);
}

void TSqMatrix::AddMatrixAt(const TSqMatrix& other, const TIntegerArray& indices) {
  if (indices.empty()) {
    AddMatrix(other);
    return;
  }
  // Duplicate indices pass the check and add into the same cell: indices {2, 2} add all four
  // elements of a 2×2 other to element (2, 2).
  const bool fits = indices.size() == Index(other.size_) && other.size_ <= size_ &&
                    std::all_of(indices.begin(), indices.end(),
                                [this](int index) { return index >= 0 && index < size_; });
  if (!fits) {
    failed_ = true;
    throw EMatrix(kMatrixVectorSizes);
  }
  for (int row = 0; row < other.size_; ++row)
    for (int column = 0; column < other.size_; ++column)
      At(indices[Index(row)], indices[Index(column)]) += other.At(row, column);
}

void TSqMatrix::MultiplyBy(const TSqMatrix& other) {
  if (other.size_ != size_) {
    failed_ = true;
    throw EMatrix(kIncompatibleMatrices);
  }
  const auto allFinite = [](const double* values, int count) {
    return std::all_of(values, values + count, [](double x) { return std::isfinite(x); });
  };
  // One row of the product is built apart from values_, because the left row is read for every
  // column and may be overwritten only when the row is complete.
  std::vector<double> product(Index(size_));
  for (int row = 0; row < size_; ++row) {
    const double* left = &values_[Offset(row, 0)];
    for (int column = 0; column < size_; ++column) {
      // Row `column` of other serves as the right operand, which makes the product self·otherᵀ.
      const double* right = &other.values_[other.Offset(column, 0)];
      double sum = 0;
      for (int i = 0; i < size_; ++i) sum += left[i] * right[i];
      // A sum of finite terms that leaves the range of doubles counts as +∞, whatever
      // its sign.
      if (std::isinf(sum) && allFinite(left, size_) && allFinite(right, size_))
        sum = std::numeric_limits<double>::infinity();
      product[Index(column)] = sum;
    }
    std::copy(product.begin(), product.end(),
              values_.begin() + static_cast<std::ptrdiff_t>(Offset(row, 0)));
  }
}

void TSqMatrix::LUDecompose(TIntegerArray& indx) {
  const int n = size_;
  // Starts at +1 and flips with every row interchange; Invert later multiplies in the diagonal of
  // U.
  determinant_ = 1.0;
  std::vector<double> scale(Index(n));
  for (int row = 0; row < n; ++row) {
    double big = 0.0;
    for (int column = 0; column < n; ++column) big = std::max(big, std::abs(At(row, column)));
    // Each row is measured against its own largest entry (the implicit pivoting below),
    // so a matrix in small units, or with rows in different units, is as regular as the
    // same matrix in units near 1; only a row of zeros makes it singular outright.
    if (!(big > 0)) {
      failed_ = true;
      throw EMatrix(kMatrixSingular);
    }
    scale[Index(row)] = 1.0 / big;
  }
  indx.assign(Index(n), 0);
  for (int j = 0; j < n; ++j) {
    // Crout's order: column j's entries above the diagonal are finished first, using rows already
    // fixed.
    for (int row = 0; row < j; ++row) {
      double sum = At(row, j);
      for (int k = 0; k < row; ++k) sum -= At(row, k) * At(k, j);
      At(row, j) = sum;
    }
    double big = 0.0;
    int pivot = j;
    for (int row = j; row < n; ++row) {
      double sum = At(row, j);
      for (int k = 0; k < j; ++k) sum -= At(row, k) * At(k, j);
      At(row, j) = sum;
      const double merit = scale[Index(row)] * std::abs(sum);
      // >= lets a later row with equal merit take the pivot, and a column of zeros (merit 0
      // everywhere) picks the last row.
      if (merit >= big) {
        big = merit;
        pivot = row;
      }
    }
    if (pivot != j) {
      std::swap_ranges(values_.begin() + static_cast<std::ptrdiff_t>(Offset(pivot, 0)),
                       values_.begin() + static_cast<std::ptrdiff_t>(Offset(pivot, 0) + Index(n)),
                       values_.begin() + static_cast<std::ptrdiff_t>(Offset(j, 0)));
      determinant_ = -determinant_;
      // The swap moved row j to position pivot, so its scale must follow; scale[j] is not read
      // again for pivot choice.
      scale[Index(pivot)] = scale[Index(j)];
    }
    indx[Index(j)] = pivot;
    // A zero pivot becomes tiny against its row's scale, so that the decomposition goes on.
    if (At(j, j) == 0.0) At(j, j) = 1e-20 / scale[Index(j)];
    // Entries below the diagonal become the multipliers of L; the last column has none.
    if (j < n - 1) {
      const double divisor = At(j, j);
      for (int row = j + 1; row < n; ++row) At(row, j) /= divisor;
    }
  }
}

void TSqMatrix::LUBackSubstitute(const TIntegerArray& indx, TVariateArray& b) const {
  if (b.size() != Index(size_)) throw EMatrix(kMatrixVectorSizes);
  // Both overloads check the length against n and then share SolveDecomposed.
  SolveDecomposed(indx, b.data());
}

void TSqMatrix::LUBackSubstitute(const TIntegerArray& indx, TVector& b) const {
  if (b.Count() != size_) throw EMatrix(kMatrixVectorSizes);
  SolveDecomposed(indx, b.Data());
}

void TSqMatrix::SolveDecomposed(const TIntegerArray& indx, double* b) const {
  const int n = size_;
  // indx is checked before any element of b is touched, so a bad indx leaves b unchanged.
  if (indx.size() != Index(n) ||
      std::any_of(indx.begin(), indx.end(), [n](int row) { return row < 0 || row >= n; }))
    throw EMatrix(kMatrixVectorSizes);
  int first = -1;  // the first row whose right-hand side is not zero
  for (int i = 0; i < n; ++i) {
    const int permuted = indx[Index(i)];
    // Each step undoes the recorded interchange, taking b[indx[i]] and moving b[i] into its place.
    double sum = b[permuted];
    b[permuted] = b[i];
    // Leading zeros of the permuted right-hand side contribute nothing, so the forward sum starts
    // at the first non-zero entry; for a unit vector e_j this skips most of the work.
    if (first >= 0) {
      for (int j = first; j < i; ++j) sum -= At(i, j) * b[j];
    } else if (sum != 0.0) {
      first = i;
    }
    b[i] = sum;
  }
  // Backward substitution with U; its diagonal was made non-zero by LUDecompose.
  for (int i = n - 1; i >= 0; --i) {
    double sum = b[i];
    for (int j = i + 1; j < n; ++j) sum -= At(i, j) * b[j];
    b[i] = sum / At(i, i);
  }
}

void TSqMatrix::Invert() {
  const int n = size_;
  TIntegerArray indx;
  // LUDecompose may throw before any element changes, so a singular matrix is left as it was.
  LUDecompose(indx);
  std::vector<double> inverse(values_.size());
  TVariateArray column(Index(n));
  for (int j = 0; j < n; ++j) {
    // Determinant starts as ±1 from the pivoting; multiplying in each pivot gives det(A). Example:
    // diag(2, 3) gives 1·2·3 = 6.
    determinant_ *= At(j, j);
    std::fill(column.begin(), column.end(), 0.0);
    column[Index(j)] = 1.0;
    // Solving A·x = e_j gives column j of the inverse; values_ still holds the LU factors
    // throughout, so the inverse is collected apart and moved in at the end.
    LUBackSubstitute(indx, column);
    for (int row = 0; row < n; ++row) inverse[Offset(row, j)] = column[Index(row)];
  }
  values_ = std::move(inverse);
}

void TSqMatrix::Cholesky() {
  const int n = size_;
  // The original is kept, because values_ is zeroed and then refilled with U while the upper
  // triangle of A is still read.
  const std::vector<double> a = values_;
  std::fill(values_.begin(), values_.end(), 0.0);
  // U fills row by row; a square root of a negative number or a division by a zero
  // diagonal stops the factorisation with Failed set and the rows so far kept.
  for (int i = 0; i < n; ++i) {
    double diagonal = a[Offset(i, i)];
    for (int k = 0; k < i; ++k) diagonal -= At(k, i) * At(k, i);
    if (!(diagonal >= 0.0)) {
      failed_ = true;
      return;
    }
    At(i, i) = std::sqrt(diagonal);
    // A zero diagonal is allowed only on the last row, where no division by it follows.
    if (i < n - 1 && At(i, i) == 0.0) {
      failed_ = true;
      return;
    }
    for (int column = i + 1; column < n; ++column) {
      double sum = a[Offset(i, column)];
      for (int k = 0; k < i; ++k) sum -= At(k, i) * At(k, column);
      At(i, column) = sum / At(i, i);
    }
  }
}

void TSqMatrix::SingularValueDecompose(TVector& w, TSqMatrix& v) {
  // w and v are sized and cleared before the empty-matrix check, so a 0×0 matrix yields an empty w
  // and v.
  w.SetLength(size_);
  w.Clear();
  w.SetKind(vkDiagonal);
  v.SetSize(size_);
  v.Clear();
  if (size_ == 0) return;
  // v.values_ is written directly as the n×n buffer of V, which SetSize has just sized to n·n.
  DecomposeSingularValues(values_.data(), size_, w.Data(), v.values_.data());
}

void TSqMatrix::SingularValueSolve(const TVector& w, const TSqMatrix& v, TVariateArray& x,
                                   const TIntegerArray& map, const TVector& b) const {
  const int n = size_;
  if (w.Count() < n || b.Count() < n || v.size_ != n) throw EMatrix(kMatrixVectorSizes);
  // With a map, each of the first x.size() map entries picks one element of z; entries beyond that
  // are checked but unused.
  if (!map.empty() && (map.size() < x.size() ||
                       std::any_of(map.begin(), map.end(), [n](int k) { return k < 0 || k >= n; })))
    throw EMatrix(kMatrixVectorSizes);
  std::vector<double> t(Index(n), 0.0);
  for (int j = 0; j < n; ++j) {
    if (IsNearZero(w[j])) continue;  // a dropped singular value
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += At(i, j) * b[i];
    // t = diag(1/w)·Uᵀb with near-zero singular values left at 0, and z = V·t.
    t[Index(j)] = sum / w[j];
  }
  std::vector<double> z(Index(n), 0.0);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += v.At(i, j) * t[Index(j)];
    z[Index(i)] = sum;
  }
  if (map.empty()) {
    // Without a map, x is replaced and takes length n whatever it held before.
    x = std::move(z);
    return;
  }
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = z[Index(map[k])];
}

int TSqMatrix::SolveNormalEquations(TVector& w, TSqMatrix& v, TVariateArray& x,
                                    const TIntegerArray& map, const TVector& b) {
  const int n = size_;
  if (b.Count() < n ||
      (!map.empty() && (map.size() < x.size() || std::any_of(map.begin(), map.begin() + x.size(),
                                                             [n](int k) { return k < 0 || k >= n; }))))
    throw EMatrix(kMatrixVectorSizes);
  // Equilibration: the coefficients must not depend on the units of a covariate, and an
  // absolute cut on the singular values of the raw cross products would.
  TVariateArray scale(Index(n), 1.0);
  for (int i = 0; i < n; ++i) {
    const double diagonal = At(i, i);
    // A non-positive or non-finite diagonal keeps scale 1, so that covariate is left unscaled.
    // Example: a_ii = 4 gives scale 0.5.
    if (diagonal > 0 && std::isfinite(diagonal)) scale[Index(i)] = 1 / std::sqrt(diagonal);
  }
  ScaleSymmetric(scale);
  SingularValueDecompose(w, v);
  double largest = 0;
  for (int j = 0; j < n; ++j) largest = std::max(largest, w[j]);
  // The cut is relative: with largest 2 it is 2e-12. If every singular value is 0 or NaN, nothing
  // passes, the rank is 0 and z is all zeros.
  const double cut = RelativeRankTolerance * largest;
  std::vector<double> t(Index(n), 0.0);
  int rank = 0;
  for (int j = 0; j < n; ++j) {
    if (!(w[j] > cut)) continue;  // a direction the data do not determine
    ++rank;
    double sum = 0.0;
    // The right-hand side is scaled like the matrix; solving (DAD)·y = D·b and taking x = D·y
    // solves A·x = b.
    for (int i = 0; i < n; ++i) sum += At(i, j) * b[i] * scale[Index(i)];
    t[Index(j)] = sum / w[j];
  }
  std::vector<double> z(Index(n), 0.0);
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int j = 0; j < n; ++j) sum += v.At(i, j) * t[Index(j)];
    // Multiplying by scale again maps the solution of the scaled system back to the original
    // units.
    z[Index(i)] = sum * scale[Index(i)];
  }
  if (map.empty()) {
    x = std::move(z);
  } else {
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = z[Index(map[k])];
  }
  return rank;
}

void TSqMatrix::AccumulateNormalEquations(TVector& xty, const VectorArray& columns,
                                          const TIntegerArray& starts, const TIntegerArray& factors,
                                          const TVector* weights, const TVector& y) {
  std::vector<const TVector*> pointers(columns.size());
  // The owned columns are exposed as plain pointers so both overloads share one implementation.
  std::transform(columns.begin(), columns.end(), pointers.begin(),
                 [](const auto& column) { return column.get(); });
  AccumulateNormalEquations(xty, pointers, starts, factors, weights, y);
}

bool TSqMatrix::AccumulateByColumns(TVector& xty, const std::vector<const TVector*>& columns,
                                    const TIntegerArray& starts, const TIntegerArray& factors,
                                    const TVector* weights, const TVector& y) {
  const int n = size_;
  const int rows = y.Count();
  // Factor columns expand into several positions per row, which the column-wise pass cannot do.
  if (std::any_of(factors.begin(), factors.end(), [](int factor) { return factor != 0; }))
    return false;
  std::vector<int> positions;  // the parameter position of each column taken
  std::vector<const double*> data;
  for (std::size_t j = 0; j < columns.size(); ++j) {
    const int start = starts.empty() ? static_cast<int>(j) : starts[j];
    if (start < 0) continue;
    // A start beyond the matrix raises only when there are rows; with no rows nothing would be
    // written there.
    if (rows > 0 && start >= n) throw EMatrix(kMatrixVectorSizes);
    positions.push_back(start);
    data.push_back(columns[j]->Data());
  }
  // Two columns at one position share cells, whose terms the row-wise pass interleaves.
  std::vector<int> sorted = positions;
  std::sort(sorted.begin(), sorted.end());
  // Duplicate positions fall back to the row-wise pass, which sums each cell's terms in a
  // different order.
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;

  // Blocks of rows small enough for the weighted columns to stay in cache. Every cell
  // still takes its terms in row order, each the same product as row by row.
  constexpr int kBlock = 512;
  const std::size_t m = positions.size();
  std::vector<double> weighted(m * kBlock);
  const double* w = weights ? weights->Data() : nullptr;
  const double* response = y.Data();
  for (int begin = 0; begin < rows; begin += kBlock) {
    const int count = std::min(kBlock, rows - begin);
    for (std::size_t j = 0; j < m; ++j) {
      const double* x = data[j] + begin;
      double* wx = &weighted[j * kBlock];
      // Each block holds w_i·x_i for every column taken, 512 rows at a time, reused for the xty
      // sum and for all cross products with that column.
      for (int i = 0; i < count; ++i) wx[i] = (w ? w[begin + i] : 1.0) * x[i];
    }
    for (std::size_t j = 0; j < m; ++j) {
      const double* wx = &weighted[j * kBlock];
      const int p = positions[j];
      double sum = xty[p];
      for (int i = 0; i < count; ++i) sum += wx[i] * response[begin + i];
      xty[p] = sum;
      // Starting at k = j covers the diagonal (p == q gives Σ w·x²) and each pair once; (min, max)
      // keeps the upper triangle.
      for (std::size_t k = j; k < m; ++k) {
        const double* x = data[k] + begin;
        const int q = positions[k];
        double& cell = At(std::min(p, q), std::max(p, q));
        double cross = cell;
        for (int i = 0; i < count; ++i) cross += wx[i] * x[i];
        cell = cross;
      }
    }
  }
  // The lower triangle is overwritten from the upper one, so whatever it held before is replaced.
  for (int row = 1; row < n; ++row)
    for (int column = 0; column < row; ++column) At(row, column) = At(column, row);
  return true;
}

void TSqMatrix::AccumulateNormalEquations(TVector& xty, const std::vector<const TVector*>& columns,
                                          const TIntegerArray& starts, const TIntegerArray& factors,
                                          const TVector* weights, const TVector& y) {
  const int n = size_;
  const int rows = y.Count();
  const std::size_t columnCount = columns.size();
  // All sizes are checked before any cell changes; a shorter starts or factors array, xty shorter
  // than n, or a short column, weight or y raises.
  if ((!starts.empty() && starts.size() < columnCount) ||
      (!factors.empty() && factors.size() < columnCount) || xty.Count() < n ||
      (weights != nullptr && weights->Count() < rows) ||
      std::any_of(columns.begin(), columns.end(),
                  [rows](const auto& column) { return !column || column->Count() < rows; }))
    throw EMatrix(kMatrixVectorSizes);
  // The column-wise pass returns true when it has done the whole job; otherwise, having changed
  // nothing, the row-wise pass runs.
  if (AccumulateByColumns(xty, columns, starts, factors, weights, y)) return;

  struct TTerm {
    int position;
    double value;
  };
  std::vector<TTerm> terms;
  terms.reserve(columnCount);
  for (int i = 0; i < rows; ++i) {
    // The (position, value) pairs that row i contributes, in column order.
    terms.clear();
    for (std::size_t j = 0; j < columnCount; ++j) {
      const int start = starts.empty() ? static_cast<int>(j) : starts[j];
      if (start < 0) continue;
      const double x = (*columns[j])[i];
      if (!factors.empty() && factors[j] != 0) {
        if (IsNearZero(x) || std::isnan(x)) continue;  // the reference level
        // Example: start 3 with code 2 gives position 3 + 2 − 1 = 4 and value 1; code 1 gives
        // position 3; code 0 or NaN adds no term.
        terms.push_back({start + static_cast<int>(std::nearbyint(x)) - 1, 1.0});
      } else {
        terms.push_back({start, x});
      }
      if (terms.back().position < 0 || terms.back().position >= n)
        throw EMatrix(kMatrixVectorSizes);
    }
    const double weight = weights ? (*weights)[i] : 1.0;
    for (std::size_t j = 0; j < terms.size(); ++j) {
      const double weighted = weight * terms[j].value;
      const int p = terms[j].position;
      xty[p] += weighted * y[i];
      // Diagonal and cross terms use weight·value·value in the same order as the column-wise pass,
      // so both give the same sums.
      At(p, p) += weighted * terms[j].value;
      for (std::size_t k = j + 1; k < terms.size(); ++k) {
        const int q = terms[k].position;
        At(std::min(p, q), std::max(p, q)) += weighted * terms[k].value;
      }
    }
  }
  for (int row = 1; row < n; ++row)
    for (int column = 0; column < row; ++column) At(row, column) = At(column, row);
}

void TSqMatrix::ReadFromStrings(const std::vector<TStringArray>& lists, int start) {
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column) {
      // The sum is taken in long, so a start near the int limit does not overflow, and a negative
      // item counts as absent.
      const long item = static_cast<long>(start) + column;
      const bool present = Index(row) < lists.size() && item >= 0 &&
                           static_cast<std::size_t>(item) < lists[Index(row)].size();
      At(row, column) =
          present ? TextToElement(lists[Index(row)][static_cast<std::size_t>(item)]) : Missing;
    }
}

void TSqMatrix::WriteToStrings(std::vector<TStringArray>& lists) const {
  // Lists are only grown, never shortened; existing items stay and the row's n elements are
  // appended after them.
  if (lists.size() < Index(size_)) lists.resize(Index(size_));
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column) {
      const double value = At(row, column);
      lists[Index(row)].push_back(std::isnan(value) ? std::string() : FloatToStr(value));
    }
}

void TSqMatrix::ReadFromSheet(const TSheetRange& range) {
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column) {
      const TCellValue cell = range.Cell(row + 1, column + 1);
      // Cells that are not numbers, such as dates or currency, go through their display text, so
      // they become numbers only if that text parses.
      At(row, column) = cell.IsNumber() ? cell.Number : TextToElement(cell.AsText());
    }
}

void TSqMatrix::WriteToSheet(TSheet& sheet) const {
  for (int row = 0; row < size_; ++row)
    for (int column = 0; column < size_; ++column) {
      const double value = At(row, column);
      // An empty text empties the sheet cell, so NaN leaves a blank; the 2 offsets keep sheet row
      // 1 and column 1 free.
      if (std::isnan(value))
        sheet.SetText(column + 2, row + 2, std::string());
      else
        sheet.SetNumber(column + 2, row + 2, value);
    }
}

}  // namespace sarvenna
