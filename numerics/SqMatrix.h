#pragma once

#include <cstdint>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "numerics/Vector.h"

namespace sarvenna {

class TReader;
class TWriter;
class TSheet;
class TSheetRange;

SARVENNA_EXCEPTION(EMatrix);

inline constexpr const char* kMatrixSingular = "Error: Matrix singular";
inline constexpr const char* kIncompatibleMatrices = "Error: Incompatible matrices in multiply";
inline constexpr const char* kMatrixVectorSizes = "Error: Matrix / vector sizes incompatible";
// Raised as the root class ESarvenna, not as EMatrix.
inline constexpr const char* kNoSvdConvergence = "Error: no SVD convergence";

// Dense square matrix of doubles, n×n with n <= 150, stored row-major (element (r, c) at
// r·n + c). Owns its elements. Failed is an error flag that size and numerical failures
// set without (or before) raising; it stays set until Clear or SetIdentity. Determinant
// holds ±1 after LUDecompose and det(A) after Invert. Kind is a tag carried along and
// stored, never interpreted. Rows and columns are counted from 0.
class TSqMatrix {
 public:
  static constexpr int MaxDimension = 150;

  // An empty matrix (dimension 0).
  TSqMatrix() = default;
  // n×n zeros; n <= 0 or n > 150 gives an empty matrix without error.
  explicit TSqMatrix(int n);
  // Same dimension, Kind and elements as source; Failed false, Determinant 0.
  TSqMatrix(const TSqMatrix& source);
  TSqMatrix& operator=(const TSqMatrix&) = delete;
  // Reads the record written by WriteTo: n, Failed, Determinant, Kind and the n·n elements
  // in row-major order. The matrix is sized by this class's SetSize; a derived class that
  // overrides SetSize resizes its own state in its reading constructor. A dimension
  // outside 0..150 raises EValueStream "Invalid property value".
  explicit TSqMatrix(TReader& reader);
  virtual ~TSqMatrix() = default;

  // Resizes keeping the top-left block of the old elements; new elements are 0. n <= 0 or
  // n > 150 empties the matrix without error.
  virtual void SetSize(int n);
  virtual void WriteTo(TWriter& writer) const;

  int Dimension() const { return size_; }
  int High() const { return size_ - 1; }
  int LastIndex() const { return size_ * size_ - 1; }
  bool Failed() const { return failed_; }
  double Determinant() const { return determinant_; }
  std::uint8_t Kind() const { return kind_; }
  void SetKind(std::uint8_t kind) { kind_ = kind; }

  // The element, or 0 when row or column lies outside 0..n−1.
  double GetValue(int row, int column) const;
  // Sets the element; an address outside 0..n−1 sets Failed and changes nothing.
  void SetValue(int row, int column, double value);
  // The row-major elements (null when empty), for code that walks them in bulk.
  const double* Data() const { return values_.data(); }
  double* Data() { return values_.data(); }

  // Failed := false and every element 0.
  void Clear();
  // Clear, then ones on the diagonal.
  void SetIdentity();
  bool HasMissing() const;
  // Row `row` := values; a length other than n (or a row outside the matrix) sets Failed
  // and changes nothing.
  void SetRow(const TVariateArray& values, int row);
  // Row r multiplied by values[r]. Fewer than n values raise "Error: Matrix / vector sizes
  // incompatible".
  void ScaleRows(const TVariateArray& values);
  // Element (r, c) multiplied by values[r]·values[c]; fewer than n values raise as ScaleRows.
  void ScaleSymmetric(const TVariateArray& values);
  // Column c multiplied by d[c]. d must hold n values and be tagged vkDiagonal, else
  // Failed is set and "Error: Incompatible matrices in multiply" raised.
  void ScaleColumns(const TVector& d);
  void DivideAll(double divisor);

  // Copies into dest (same dimension: everything; larger: its top-left block) and gives it
  // this matrix's Failed flag. A null or smaller dest raises "Error: Matrix / vector sizes
  // incompatible".
  void CopyTo(TSqMatrix* dest) const;
  // Adds other element-wise (a smaller other into the top-left block). A larger other sets
  // Failed and adds nothing.
  void AddMatrix(const TSqMatrix& other);
  // Element (indices[r], indices[c]) += other(r, c). Empty indices: AddMatrix. An index list
  // whose length is not other's dimension, an other larger than this matrix, or an index
  // outside 0..n−1 sets Failed and raises "Error: Matrix / vector sizes incompatible".
  void AddMatrixAt(const TSqMatrix& other, const TIntegerArray& indices);
  // self := self·otherᵀ (so self·other for a symmetric other). An element that overflows
  // becomes +∞. A different dimension sets Failed and raises "Error: Incompatible matrices
  // in multiply".
  void MultiplyBy(const TSqMatrix& other);

  // In-place LU decomposition by Crout's method with implicit partial pivoting (ludcmp of
  // Numerical Recipes; among equally good pivots the last row wins). indx receives the
  // pivot rows, Determinant ±1 by the parity of the interchanges. Singularity is judged
  // against each row's own scale, so the units of the matrix do not matter: a row of zeros
  // (or without a number) sets Failed and raises "Error: Matrix singular" before anything
  // changes, and a zero pivot is replaced by 1e-20 times its row's largest magnitude.
  void LUDecompose(TIntegerArray& indx);
  // Solves A·x = b in place in b for a matrix left by LUDecompose (lubksb of Numerical
  // Recipes). b must hold n values, else "Error: Matrix / vector sizes incompatible".
  void LUBackSubstitute(const TIntegerArray& indx, TVariateArray& b) const;
  void LUBackSubstitute(const TIntegerArray& indx, TVector& b) const;
  // Replaces the matrix by its inverse through LUDecompose and leaves det(A) in
  // Determinant. A singular matrix raises as LUDecompose. A Failed flag left over from an
  // earlier operation stays set but does not stop the inversion.
  void Invert();
  // Replaces the matrix by the upper triangular U with A = Uᵀ·U, reading only the upper
  // triangle of A. A matrix that is not positive definite sets Failed, keeps the partly
  // computed factor and raises nothing.
  void Cholesky();

  // A = U·diag(w)·Vᵀ by the Golub–Reinsch algorithm (svdcmp of Numerical Recipes, square
  // case): the matrix is replaced by U, w is resized to n, receives the singular values
  // (non-negative, not sorted) and is tagged vkDiagonal; v is resized to n, cleared and
  // receives V. Raises ESarvenna "Error: no SVD convergence" after 30 sweeps without
  // convergence for one singular value.
  void SingularValueDecompose(TVector& w, TSqMatrix& v);
  // Least-squares solution of A·x = b from the decomposition above, this matrix holding
  // U: t_j = (U column j · b)/w_j, or 0 where |w_j| <= 1e-12 (so a rank-deficient system
  // gets the minimum-norm solution), z = V·t. With an empty map x receives the n values
  // of z; otherwise x keeps its length and x[k] := z[map[k]]. Operands too short for n,
  // or a map entry outside 0..n−1, raise "Error: Matrix / vector sizes incompatible".
  void SingularValueSolve(const TVector& w, const TSqMatrix& v, TVariateArray& x,
                          const TIntegerArray& map, const TVector& b) const;
  // Least-squares coefficients from the normal equations XᵀWX·x = XᵀWy held in this
  // matrix and b. The system is first equilibrated (row and column i divided by the square
  // root of the diagonal element i, so every covariate is measured in its own scale), then
  // decomposed as above into this matrix (U of the scaled system), w and v. Singular values
  // at or below RelativeRankTolerance times the largest are directions the data do not
  // determine: they get the minimum-norm solution of the scaled system. x is filled as by
  // SingularValueSolve (map: the first x.size() entries are read). Returns the rank, the
  // number of directions kept. Operands too short for n raise "Error: Matrix / vector
  // sizes incompatible"; "Error: no SVD convergence" propagates.
  int SolveNormalEquations(TVector& w, TSqMatrix& v, TVariateArray& x, const TIntegerArray& map,
                           const TVector& b);
  static constexpr double RelativeRankTolerance = 1e-12;
  // Adds the weighted cross products of the data columns to this matrix and
  // Σ w_i·x_i·y_i to xty; neither is cleared first. Column j sits at parameter position j,
  // or starts[j] when starts is given (a negative start leaves the column out). A column
  // with a non-zero factors[j] holds level codes: a row with code L (|L| > 1e-12, rounded
  // to the nearest integer) is the indicator of position starts[j] + L − 1, and code 0,
  // the reference level, contributes nothing. weights null means every weight 1. The
  // upper triangle is accumulated and then copied to the lower. A position outside the
  // matrix or xty, or a column, weight or y shorter than y, raises "Error: Matrix / vector
  // sizes incompatible".
  void AccumulateNormalEquations(TVector& xty, const VectorArray& columns,
                                 const TIntegerArray& starts, const TIntegerArray& factors,
                                 const TVector* weights, const TVector& y);
  // The same over columns held elsewhere (a model's data columns); the columns are not
  // owned and must not be null.
  void AccumulateNormalEquations(TVector& xty, const std::vector<const TVector*>& columns,
                                 const TIntegerArray& starts, const TIntegerArray& factors,
                                 const TVector* weights, const TVector& y);

  // ReadFromStrings: row r comes from lists[r], items start .. start+n−1; each text is
  // trimmed, and an empty, unparsable or absent item gives NaN.
  void ReadFromStrings(const std::vector<TStringArray>& lists, int start);
  // Appends the n elements of row r to lists[r] (lists grows to n lists when shorter);
  // NaN is written as "", any other value in the general float-to-text form.
  void WriteToStrings(std::vector<TStringArray>& lists) const;
  // Element (r, c) := the cell at (r+1, c+1) of the range: a number cell's value, otherwise
  // the cell's text trimmed and parsed, NaN when empty or unparsable.
  void ReadFromSheet(const TSheetRange& range);
  // Writes element (r, c) to the sheet cell at row c+2, column r+2, leaving the first row
  // and column free for labels. NaN leaves the cell empty.
  void WriteToSheet(TSheet& sheet) const;

 protected:
  double& At(int row, int column) { return values_[Offset(row, column)]; }
  double At(int row, int column) const { return values_[Offset(row, column)]; }
  bool Contains(int row, int column) const {
    return row >= 0 && column >= 0 && row < size_ && column < size_;
  }
  std::size_t Offset(int row, int column) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(size_) +
           static_cast<std::size_t>(column);
  }
  void SetFailed() { failed_ = true; }

 private:
  // lubksb on the n values at b; indx must hold n rows within the matrix.
  void SolveDecomposed(const TIntegerArray& indx, double* b) const;
  // AccumulateNormalEquations without factor columns and with one column per position:
  // column against column over blocks of rows, the same sums bit for bit. False, having
  // changed nothing, when it does not apply.
  bool AccumulateByColumns(TVector& xty, const std::vector<const TVector*>& columns,
                           const TIntegerArray& starts, const TIntegerArray& factors,
                           const TVector* weights, const TVector& y);

  std::vector<double> values_;
  int size_ = 0;
  bool failed_ = false;
  double determinant_ = 0;
  std::uint8_t kind_ = 0;
};

}  // namespace sarvenna
