/*
 * Estimates a probability density by kernel smoothing: each stored row is the centre of a
 * multivariate normal kernel whose covariance H (Covariance()) is shared by all rows.
 * BuildSmoothing derives H from the data's covariance through a singular value decomposition into
 * axes and axis variances, optionally fits each axis bandwidth by cross-validation, then appends
 * mirrored copies of rows near finite bounds. Columns can be held in standardised units (centre_,
 * Scale()); MapUnits moves the bounds and a fixed H with them, and the row cache, plots and value
 * texts map back to own units. A draw picks a row and samples its kernel, widened by per-row
 * factors where missing values were estimated. A source model, when it is a kernel list, is kept
 * in step for units, smoothing, rows and bounds.
 */
#include "probability/KernelPDF.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <span>

#include "numerics/CrossValidation.h"
#include "numerics/MathFunctions.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"
#include "probability/ChartSeries.h"

namespace sarvenna {

namespace {

constexpr const char* kKernelPDFName = "New Parameter Frequency";
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Up to this row index the axis bandwidths are cross-validated pair by pair; above it
// through the binned score of TCrossValidation.
constexpr int kDirectScoreRowHigh = 256;
// Smallest bandwidth the cross-validation may return.
constexpr double kSmallestBandwidth = 0.001;
// Tolerance of the symmetry test of an imported smoothing matrix.
constexpr double kSymmetryTolerance = 1e-6;

// out := m·diag(d)·mᵀ.
void SandwichInto(const TSqMatrix& m, const TVector& d, TSqMatrix& out) {
  const int n = m.Dimension();
  out.SetSize(n);
  // Only the upper triangle is summed and each sum is mirrored, so out is symmetric by
  // construction; e.g. n = 2, m the identity and d = (4, 9) give diag(4, 9).
  for (int r = 0; r < n; ++r) {
    for (int c = r; c < n; ++c) {
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += m.GetValue(r, k) * d[k] * m.GetValue(c, k);
      out.SetValue(r, c, sum);
      out.SetValue(c, r, sum);
    }
  }
}

// A factor F with FᵀF = H: the upper Cholesky factor of H, or, when H is only positive
// semi-definite (an axis without information), diag(√d)·mᵀ for H = m·diag(d)·mᵀ.
void FactorInto(const TSqMatrix& h, const TSqMatrix& m, const TVector& d, TSqMatrix& out) {
  const int n = h.Dimension();
  out.SetSize(n);
  // The decomposition runs on a copy of h; when it fails, the copy is discarded and the factor is
  // rebuilt from m and d instead.
  h.CopyTo(&out);
  out.Cholesky();
  if (!out.Failed()) return;
  out.Clear();
  for (int k = 0; k < n; ++k) {
    // Row k of out is √d[k] times column k of m, so FᵀF = Σ d[k]·m[·,k]·m[·,k]ᵀ = m·diag(d)·mᵀ; a
    // negative d[k] from rounding counts as 0 rather than giving a NaN root.
    const double root = std::sqrt(std::max(d[k], 0.0));
    for (int c = 0; c < n; ++c) out.SetValue(k, c, root * m.GetValue(c, k));
  }
}

// x in own units to standardised units (centre c, scale s), or back.
double MapValue(double x, double s, double c, bool toStandard) {
  // With s = 2 and c = 10, the value 14 maps to 2 in standardised units, and 2 maps back to 14.
  return toStandard ? (x - c) / s : x * s + c;
}

std::string QuotedNotFound(const std::string& name) {
  return std::string(kParameterName) + "\"" + name + "\"" + kParameterNotFound;
}

// ys[k] := the sum over the values of the normal kernels of the given variance centred on
// them, at positions[k]; then ys is divided by its sum when that is positive, which is
// returned. GaussSum sums exp(-((x - c)/s)²): s = √(2·variance) gives kernels of that
// variance.
double NormalMixture(const TVector& values, double variance, const TVector& positions,
                     TVector& ys) {
  // Cleared first, so a variance that is zero, negative or NaN leaves ys all zero and returns 0.
  ys.Clear();
  if (!(variance > 0)) return 0;
  // exp(-((x - c)/s)²) with s² = 2·variance is exp(-(x - c)²/(2·variance)); a variance of 0.5
  // gives s = 1.
  const double s = std::sqrt(2 * variance);
  for (int k = 0; k < ys.Count(); ++k) ys[k] = values.GaussSum(s, positions[k]);
  const double sum = ys.Sum();
  // After this ys sums to 1: masses per grid point, not densities; MarginalOnGrid divides by the
  // step to get densities.
  if (sum > 0) ys.ScaleInverse(sum);
  return sum;
}

// The smallest and largest non-missing values; false when there are none.
bool ValidSpan(const TVector& values, double& lowest, double& highest) {
  // Starting at +∞ and −∞ lets the first valid value set both ends; with no valid value (or no
  // values) lowest stays above highest and the result is false.
  lowest = kInfinity;
  highest = -kInfinity;
  for (int k = 0; k < values.Count(); ++k) {
    if (IsMissing(values[k])) continue;
    lowest = std::min(lowest, values[k]);
    highest = std::max(highest, values[k]);
  }
  return lowest <= highest;
}

// A grid to be recomputed: another length than wanted, or no span between its first two
// points.
bool GridNeedsRebuild(const TVector& xs, int length) {
  // A grid still all zero from a Clear has xs[0] == xs[1] and is rebuilt even at the right length.
  return xs.Count() != length || (length > 1 && xs[0] == xs[1]);
}

// Swaps rows a and b (rows) and columns a and b (columns) of m.
void SwapInMatrix(TSqMatrix& m, int a, int b, bool rows, bool columns) {
  const int n = m.Dimension();
  // Indices beyond the dimension leave m unchanged; symmetric matrices need both rows and columns
  // swapped, a matrix with one row or one column per parameter only one of them.
  if (a >= n || b >= n) return;
  for (int k = 0; k < n && rows; ++k) {
    const double x = m.GetValue(a, k);
    m.SetValue(a, k, m.GetValue(b, k));
    m.SetValue(b, k, x);
  }
  for (int k = 0; k < n && columns; ++k) {
    const double x = m.GetValue(k, a);
    m.SetValue(k, a, m.GetValue(k, b));
    m.SetValue(k, b, x);
  }
}

template <typename Array>
void SwapEntries(Array& array, int a, int b) {
  const auto size = static_cast<int>(array.size());
  // An index past the end leaves the array unchanged, so arrays that are empty (no map, no
  // factors) pass through.
  if (a < size && b < size) std::swap(array[a], array[b]);
}

template <typename Array>
void RotateOut(Array& array, int i) {
  if (i >= 0 && i < static_cast<int>(array.size())) {
    // Removes entry i by moving the later ones forward and it to the end, the size kept; {a, b, c,
    // d} with i = 1 becomes {a, c, d, b}.
    std::rotate(array.begin() + i, array.begin() + i + 1, array.end());
  }
}

}  // namespace

// ---- Construction and record ------------------------------------------------------------------

TKernelPDF::TKernelPDF(int n) : TBayesMultiNormal(n), axes_(std::make_unique<TSqMatrix>()) {
  SetName(kKernelPDFName);
  // One zero centre per parameter: until standardisation sets them, the units are not shifted.
  centre_.assign(static_cast<std::size_t>(Count()), 0.0);
}

TKernelPDF::TKernelPDF(TReader& reader)
    : TBayesMultiNormal(reader), axes_(std::make_unique<TSqMatrix>()) {
  // The reads must follow the exact order that WriteTo writes.
  standardised_ = reader.ReadBoolean();
  included_ = reader.ReadBoolean();
  smoothingFixed_ = reader.ReadBoolean();
  fitBandwidths_ = reader.ReadBoolean();
  // A negative count reads as no rows; a count beyond MaxKernelRows is rejected before anything is
  // sized by it.
  const int rowCount = std::max(0, static_cast<int>(reader.ReadInteger()));
  if (rowCount > MaxKernelRows) throw EValueStream(kInvalidPropertyValue);
  // -1 means no used rows.
  usedRowHigh_ = std::max(-1, static_cast<int>(reader.ReadInteger()));
  ReadRealMatrix(reader, rowCache_);
  ReadRealArray(reader, centre_);
  ReadIntegerArray(reader, parameterMap_);
  smoothingMultiplier_ = reader.ReadFloat();
  axes_ = std::make_unique<TSqMatrix>(reader);
  axisVariances_.ReadFrom(reader);
  axisPrecisions_.ReadFrom(reader);
  ReadRealMatrix(reader, rowFactors_);
  // Resized to the parameter count read by the base, so centre_ has one entry per parameter
  // whatever length was saved.
  centre_.resize(static_cast<std::size_t>(Count()), 0.0);
  // Columns shorter than the row count are filled out with values the file does not hold.
  for (int i = 0; i < Count(); ++i) reader.ChargeCreated(rowCount - Column(i).Count());
  // Calls TModel's version directly: this class's SetSampleCount would clear the row cache just
  // read and reach a source model.
  TModel::SetSampleCount(rowCount);
  projection_.SetLength(rowCount);
}

// Checks that the parts read from a record agree before they are used: used rows within the rows,
// columns long enough, a row cache either empty or one full row per row, each non-empty row factor
// one per parameter, and a map covering every parameter with entries from -1 (no list parameter)
// to listCount - 1.
bool TKernelPDF::LoadedPartsFit(int listCount) const {
  if (UsedRows() > RowCount()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Column(i).Count() < RowCount()) return false;
  const auto holdsParameters = [this](const TVariateArray& row) {
    return static_cast<int>(row.size()) == Count();
  };
  if (!rowCache_.empty() && (static_cast<int>(rowCache_.size()) != RowCount() ||
                             !std::all_of(rowCache_.begin(), rowCache_.end(), holdsParameters)))
    return false;
  for (const TVariateArray& factors : rowFactors_)
    if (!factors.empty() && !holdsParameters(factors)) return false;
  if (parameterMap_.empty()) return true;
  return static_cast<int>(parameterMap_.size()) >= Count() &&
         std::all_of(parameterMap_.begin(), parameterMap_.end(),
                     [listCount](int g) { return g >= -1 && g < listCount; });
}

TKernelPDF::~TKernelPDF() = default;

std::unique_ptr<TKernelPDF> TKernelPDF::CreateFromReader(TReader& reader) {
  return std::make_unique<TKernelPDF>(reader);
}

void TKernelPDF::WriteTo(TWriter& writer) const {
  // RowCount is written after the flags so that the reader can check and size the rows before the
  // arrays that depend on them.
  TBayesMultiNormal::WriteTo(writer);
  writer.WriteBoolean(standardised_);
  writer.WriteBoolean(included_);
  writer.WriteBoolean(smoothingFixed_);
  writer.WriteBoolean(fitBandwidths_);
  writer.WriteInteger(RowCount());
  writer.WriteInteger(usedRowHigh_);
  WriteRealMatrix(writer, rowCache_);
  WriteRealArray(writer, centre_);
  WriteIntegerArray(writer, parameterMap_);
  writer.WriteFloat(smoothingMultiplier_);
  axes_->WriteTo(writer);
  axisVariances_.WriteTo(writer);
  axisPrecisions_.WriteTo(writer);
  WriteRealMatrix(writer, rowFactors_);
}

// ---- Model protocol -------------------------------------------------------------------------

void TKernelPDF::SetCount(int n) {
  TBayesMultiNormal::SetCount(n);
  // New parameters get centre 0; a map, when present, gives them -1 (no list parameter), while an
  // empty map stays the identity.
  centre_.resize(static_cast<std::size_t>(Count()), 0.0);
  if (!parameterMap_.empty()) parameterMap_.resize(static_cast<std::size_t>(Count()), -1);
}

void TKernelPDF::SetSampleCount(int n) {
  // Rows change, so the cached rows go; projectedAxis_ = -1 marks the projection as no axis, and a
  // source model is kept at the same row count.
  rowCache_.clear();
  TBayesMultiNormal::SetSampleCount(n);
  projection_.SetLength(RowCount());
  projectedAxis_ = -1;
  if (source_) source_->SetSampleCount(n);
}

void TKernelPDF::AttachParameterColumn(int i, TDataVector* column) {
  // Put back in own units first so that the new column, supplied in own units, matches the others;
  // values_[i] takes its mean of valid values.
  Unstandardise();
  TBayesMultiNormal::AttachParameterColumn(i, column);
  values_.at(static_cast<std::size_t>(i)) = MeanValid(Column(i));
  rowCache_.clear();
}

bool TKernelPDF::SetColumnTransform(int i, int t) {
  Unstandardise();
  const bool applied = TBayesMultiNormal::SetColumnTransform(i, t);
  rowCache_.clear();
  return applied;
}

void TKernelPDF::DeleteParameter(int i) {
  if (i < 0 || i >= Count()) return;
  // An empty map means parameter k is list parameter k; once a parameter goes, the later
  // ones keep their list parameters only through an explicit map.
  if (parameterMap_.empty() && i < Count() - 1) {
    parameterMap_.resize(static_cast<std::size_t>(Count()));
    std::iota(parameterMap_.begin(), parameterMap_.end(), 0);
  }
  RotateOut(parameterMap_, i);
  RotateOut(centre_, i);
  TBayesMultiNormal::DeleteParameter(i);
}

void TKernelPDF::AssignColumnIds(int& counter) {
  // Numbering continues over the source's columns, so one counter covers both models.
  TBayesMultiNormal::AssignColumnIds(counter);
  if (source_) source_->AssignColumnIds(counter);
}

TDataVector* TKernelPDF::FindColumnById(int id) {
  // A column not found here is looked up in the source model.
  if (TDataVector* found = TBayesMultiNormal::FindColumnById(id)) return found;
  return source_ ? source_->FindColumnById(id) : nullptr;
}

TDataVector* TKernelPDF::FindUnresolved() {
  if (TDataVector* found = TBayesMultiNormal::FindUnresolved()) return found;
  return source_ ? source_->FindUnresolved() : nullptr;
}

void TKernelPDF::RefreshColumns() {
  TBayesMultiNormal::RefreshColumns();
  if (source_) source_->RefreshColumns();
  rowCache_.clear();
}

std::string TKernelPDF::ParameterText(int i) const {
  return ParameterName(i) + ": " + ValueText(i);
}

std::string TKernelPDF::ValueText(int i) const {
  // The mean covers the used rows up to usedRowHigh_ only, so rows appended by ReflectAtBounds do
  // not move it; it is mapped back to own units when standardised.
  double mean = MeanValidFirst(Column(i), usedRowHigh_);
  if (standardised_) mean = mean * Scale()[i] + centre_[i];
  return FloatToStr(mean);
}

// ---- Density and draws ----------------------------------------------------------------------

void TKernelPDF::ReadRow(int r, TVariateArray& row) const {
  row.resize(static_cast<std::size_t>(Count()));
  // Values in the columns' current units: standardised while standardised_ is set.
  for (int i = 0; i < Count(); ++i) row[i] = Column(i)[r];
}

double TKernelPDF::Density(const TVariateArray& x) {
  // Outside the bounds the density is 0 and LogDensity gives log 0 = −∞.
  if (!InBounds(x)) return 0;
  double sum = 0;
  for (int r = 0; r <= RowHigh(); ++r) {
    // Mean() is overwritten by each row in turn, so it serves as the kernel centre; the loop runs
    // over every row, reflected ones included.
    ReadRow(r, Mean());
    sum += DensityUnbounded(x);
  }
  return sum;
}

double TKernelPDF::LogDensity(const TVariateArray& x) {
  return std::log(Density(x));
}

void TKernelPDF::Draw(TVariateArray& out) {
  static const TVariateArray kNoFactors;
  // UsedRows() bounds the row index drawn.
  const int r = GlobalRan().UniformInt(UsedRows());
  ReadRow(r, Mean());
  // rowFactors_ may be empty, shorter than the rows, or hold an empty entry for a row without
  // missing values.
  const bool hasFactors = r < static_cast<int>(rowFactors_.size()) && !rowFactors_[r].empty();
  // A complete row draws with the plain kernel even after a row with factors.
  ApplyRowFactors(hasFactors ? rowFactors_[r] : kNoFactors);
  // Qualified so that the plain multinormal draw around Mean() is taken with the matrices just
  // built.
  TMultiNormal::Draw(out);
}

// ---- Standardisation ------------------------------------------------------------------------

void TKernelPDF::ResetStandardisation() {
  Unstandardise();
  std::fill(centre_.begin(), centre_.end(), 0.0);
  // After this, standardising maps nothing until centres and scales are set again.
  std::fill(Scale().begin(), Scale().end(), 1.0);
}

void TKernelPDF::MapUnits(bool toStandard, bool columns) {
  for (int i = 0; i < Count(); ++i) {
    const double s = Scale()[i];
    const double c = centre_[i];
    // A parameter with a non-positive or NaN scale is left entirely in place; infinite bounds stay
    // infinite.
    if (!(s > 0)) continue;
    const auto map = [&](double x) { return MapValue(x, s, c, toStandard); };
    if (columns) {
      if (toStandard) {
        Column(i).StandardiseValid(s, c);
      } else {
        Column(i).AffineValid(s, c);
      }
    }
    if (std::isfinite(LowerBound(i))) SetLowerBound(i, map(LowerBound(i)));
    if (std::isfinite(UpperBound(i))) SetUpperBound(i, map(UpperBound(i)));
  }
  // A smoothing built from data is held in standardised units and not mapped; only a fixed H moves
  // with the units.
  if (!smoothingFixed_) return;
  TSqMatrix& h = Covariance();
  for (int r = 0; r < Count(); ++r) {
    for (int c = 0; c < Count(); ++c) {
      const double sr = Scale()[r] > 0 ? Scale()[r] : 1.0;
      const double sc = Scale()[c] > 0 ? Scale()[c] : 1.0;
      // H[r][c] scales by s_r·s_c: with scales (2, 3) an own-unit entry of 12 becomes 2 in
      // standardised units; a non-positive scale counts as 1, like its column.
      const double factor = sr * sc;
      h.SetValue(r, c, toStandard ? h.GetValue(r, c) / factor : h.GetValue(r, c) * factor);
    }
  }
}

void TKernelPDF::Standardise() {
  if (standardised_) return;
  // A list source is first put back in its own units.
  if (TKernelPDF* list = ListSource()) list->Unstandardise();
  rowCache_.clear();
  MapUnits(true, true);
  standardised_ = true;
}

void TKernelPDF::Unstandardise() {
  if (!standardised_) return;
  rowCache_.clear();
  MapUnits(false, true);
  standardised_ = false;
}

void TKernelPDF::SetOwnUnitBounds(int i, double lower, double upper) {
  if (i < 0 || i >= Count()) return;
  // Bounds given in own units are stored in the current units: with s = 2 and c = 10 a lower bound
  // of 6 becomes -2 while standardised; infinite bounds pass through.
  const double s = Scale()[i];
  const bool mapped = standardised_ && s > 0;
  const auto current = [&](double x) {
    return mapped && std::isfinite(x) ? MapValue(x, s, centre_[i], true) : x;
  };
  SetLowerBound(i, current(lower));
  SetUpperBound(i, current(upper));
}

void TKernelPDF::DropStandardisation() {
  // Reflected rows go first; the columns are then not mapped back, so their values are taken as
  // own units from here on, while bounds and a fixed H return to own units.
  ResetRows();
  if (standardised_) {
    if (TKernelPDF* list = ListSource()) list->Unstandardise();
    MapUnits(false, false);
    standardised_ = false;
  }
  std::fill(centre_.begin(), centre_.end(), 0.0);
  std::fill(Scale().begin(), Scale().end(), 1.0);
}

void TKernelPDF::SetBoundsFrom(const TVariateArray& lower, const TVariateArray& upper) {
  auto lows = std::make_shared<TVariateArray>(static_cast<std::size_t>(Count()));
  auto highs = std::make_shared<TVariateArray>(static_cast<std::size_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    // Bounds are read through the parameter map; a parameter mapped to -1, or past the shorter of
    // the two arrays, keeps its present bounds.
    const int g = parameterMap_.empty() ? i : parameterMap_[i];
    const bool mapped = g >= 0 && g < static_cast<int>(std::min(lower.size(), upper.size()));
    (*lows)[i] = mapped ? lower[g] : LowerBound(i);
    (*highs)[i] = mapped ? upper[g] : UpperBound(i);
  }
  // New arrays are installed rather than the current ones written, so arrays shared with other
  // models are not altered.
  SetLowerBounds(std::move(lows));
  SetUpperBounds(std::move(highs));
}

// ---- Smoothing ------------------------------------------------------------------------------

void TKernelPDF::ComputeCovariance(TSqMatrix& h) {
  const int n = Count();
  h.SetSize(n);
  h.Clear();
  // The means land in values_, where MissingValueFactors takes them as the centre of its
  // estimates.
  for (int i = 0; i < n; ++i) values_[i] = MeanValid(Column(i));
  for (int i = 0; i < n; ++i) {
    h.SetValue(i, i, MeanSquaredDeviation(Column(i), values_[i]));
    for (int j = 0; j < i; ++j) {
      const double c = MeanCrossProduct(Column(i), Column(j), values_[i], values_[j]);
      h.SetValue(i, j, c);
      h.SetValue(j, i, c);
    }
  }
}

TVariateArray TKernelPDF::ParameterUnits() const {
  TVariateArray units(static_cast<std::size_t>(Count()), 1.0);
  // Standardised parameters have unit scale; otherwise each unit is the mean square of the valid
  // used values, e.g. 1 and 3 give 5, and stays 1 when all are missing or zero.
  if (standardised_) return units;
  for (int i = 0; i < Count(); ++i) {
    double squares = 0;
    int valid = 0;
    for (int r = 0; r < UsedRows(); ++r) {
      const double x = Column(i)[r];
      if (IsMissing(x)) continue;
      squares += x * x;
      ++valid;
    }
    if (valid > 0 && squares > 0) units[i] = squares / valid;
  }
  return units;
}

void TKernelPDF::BuildKernelMatrices(const TVariateArray& factors, bool precisionOnly) {
  // Widening parameter k by f[k] scales row k of the axes by f[k] for H and by 1/f[k] for
  // its inverse.
  TSqMatrix m(*axes_);
  // Precision uses rows scaled by 1/f: a factor of 2 on parameter k multiplies H's row and column
  // k by 2, H[k][k] by 4, and divides the precision's by the same.
  if (!factors.empty()) {
    TVariateArray inverse(factors.size());
    for (std::size_t k = 0; k < factors.size(); ++k) inverse[k] = 1 / factors[k];
    m.ScaleRows(inverse);
  }
  SandwichInto(m, axisPrecisions_, Precision());
  // ApplyRowPrecision needs only the precision, so H and its factor are left as they were.
  if (precisionOnly) return;
  TSqMatrix widened(*axes_);
  if (!factors.empty()) widened.ScaleRows(factors);
  SandwichInto(widened, axisVariances_, Covariance());
  FactorInto(Covariance(), widened, axisVariances_, CholeskyFactor());
}

void TKernelPDF::FitAxisBandwidths(bool direct) {
  const int n = Count();
  const int rows = RowCount();
  TVariateArray p(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    // An axis whose variance was zeroed carries no information and is not fitted.
    if (axisVariances_[i] == 0) continue;
    projection_.SetLength(rows);
    projection_.Clear();
    // projection_ becomes the rows projected onto axis i; the objective installed by
    // BuildSmoothing scores this projection, so this method relies on being called from there.
    for (int k = 0; k < n; ++k) projection_.AddScaled(Column(k), axes_->GetValue(k, i));
    projectedAxis_ = i;
    if (!direct) {
      // Many rows: the complete score on a grid fine against the bandwidth, searched for
      // its least value over the whole bracket.
      const TCrossValidation score(std::span<const double>(projection_.Data(), rows));
      const double bandwidth = score.Bandwidth();
      if (bandwidth > 0) axisVariances_[i] = bandwidth * bandwidth;
      continue;
    }
    // Rule-of-thumb start: with σ = 1 and 100 rows, h0 = 1.06·100^(-0.2) ≈ 0.42, bracketed
    // initially from about 0.11 to 0.63; p[0] carries the bandwidth through the searches.
    const double h0 = 1.06 * std::sqrt(axisVariances_[i]) * std::pow(rows, -0.2);
    p[0] = h0;
    double a = h0 / 4;
    double b = 1.5 * h0;
    try {
      double fa = 0;
      double fb = 0;
      BracketMinimum(a, b, p, 0, fb, fa);
      // The bracket may come back reversed; it is ordered and its lower end kept at or above the
      // smallest bandwidth.
      if (b < a) std::swap(a, b);
      a = std::max(a, kSmallestBandwidth);
      LineMinimiseChecked(0, p, a, b);
    } catch (const EIterations&) {
      // When the search runs out of iterations, the bandwidth reached so far is kept, raised to at
      // least 0.001.
      p[0] = std::max(p[0], kSmallestBandwidth);
    }
    // An axis variance is the bandwidth squared.
    axisVariances_[i] = p[0] * p[0];
  }
}

void TKernelPDF::BuildSmoothing() {
  ResetRows();
  // With fewer than six rows (RowHigh < 5) nothing is estimated: the present H is used as fixed
  // and no bandwidth is fitted.
  if (RowHigh() < 5 && (!smoothingFixed_ || fitBandwidths_)) {
    smoothingFixed_ = true;
    fitBandwidths_ = false;
    ShowMessage(kNotEnoughDataToFit);
  }
  // The cross-validation score becomes the objective of the line searches; the model's
  // own objective is put back afterwards.
  const TMathMethod ownObjective = Objective;
  // Row indices up to 256 use the pair-by-pair line searches; larger samples use
  // TCrossValidation's binned score.
  const bool direct = RowHigh() < kDirectScoreRowHigh;
  try {
    Objective = [this](const TVariateArray& p) { return projection_.CrossValidationScore(p); };
    if (!smoothingFixed_) ComputeCovariance(Covariance());
    TSqMatrix u(Covariance());
    auto v = std::make_unique<TSqMatrix>();
    // Works on a copy of H; the columns of the new axes are its principal directions and
    // axisVariances_ the variances along them.
    u.SingularValueDecompose(axisVariances_, *v);
    axes_ = std::move(v);
    const TVariateArray units = ParameterUnits();
    for (int i = 0; i < axisVariances_.Count(); ++i) {
      double unit = 0;
      for (int k = 0; k < Count(); ++k) unit += axes_->GetValue(k, i) * axes_->GetValue(k, i) * units[k];
      // A variance within Tolerance of the axis's squared size (the units weighted by the squared
      // loadings of the axis) is set to 0, marking an axis without information.
      if (std::abs(axisVariances_[i]) <= Tolerance * unit) axisVariances_[i] = 0;
    }
    if (fitBandwidths_) FitAxisBandwidths(direct);
    axisPrecisions_ = axisVariances_;
    // The pseudo-reciprocal keeps a zero variance as zero precision instead of dividing by it.
    axisPrecisions_.PseudoReciprocal();
    // Cleared so that the next ApplyRowFactors call rebuilds from the new axes even for the same
    // factors.
    currentRowFactors_.clear();
    BuildKernelMatrices({}, false);
    // Reflection uses the widths of the H just built, so it must come after it.
    ReflectAtBounds();
    if (TKernelPDF* list = ListSource()) CopySmoothingTo(*list);
  } catch (const std::exception&) {
    Objective = ownObjective;
    throw EKernel(kSmoothingIncorrectlyDefined);
  }
  Objective = ownObjective;
}

void TKernelPDF::ReflectAtBounds() {
  const int used = UsedRows();
  const int n = Count();
  // Which rows lie near which bound, in the order the reflected rows are appended, and how
  // far (in kernel widths) each lies from its bound.
  struct TReflection {
    int row;
    int parameter;
    double bound;
    double distance;
  };
  std::vector<TReflection> reflections;
  // A row within four kernel widths (the standard deviation of H along j) of a finite bound is
  // mirrored: with lower bound 0, width 1 and x = 0.5 the copy gets -0.5 and distance 0.5. A row
  // near several bounds gives one copy per bound, each mirrored in that parameter only.
  for (int j = 0; j < n; ++j) {
    const double width = std::sqrt(Covariance().GetValue(j, j));
    const double d = 4 * width;
    const auto inWidths = [width](double gap) { return width > 0 ? gap / width : gap; };
    const double lower = LowerBound(j);
    const double upper = UpperBound(j);
    for (int k = 0; k < used; ++k) {
      const double x = Column(j)[k];
      if (std::isfinite(lower) && x < lower + d) {
        reflections.push_back({k, j, lower, inWidths(x - lower)});
      }
      if (std::isfinite(upper) && x > upper - d) {
        reflections.push_back({k, j, upper, inWidths(upper - x)});
      }
    }
  }
  // Room left below MaxKernelRows; beyond it only the rows closest to their bounds are reflected.
  const auto room = static_cast<std::size_t>(std::max(0, MaxKernelRows - used));
  if (reflections.size() > room) {
    // Keep the rows whose kernels leak the most mass past their bound; the order of the
    // kept rows stays that of the full list.
    std::vector<std::size_t> order(reflections.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps ties in list order; sorting the kept indices afterwards restores the
    // append order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return reflections[a].distance < reflections[b].distance;
    });
    order.resize(room);
    std::sort(order.begin(), order.end());
    std::vector<TReflection> kept;
    kept.reserve(room);
    for (const std::size_t index : order) kept.push_back(reflections[index]);
    reflections = std::move(kept);
  }
  if (reflections.empty()) return;
  // Source rows all lie below `used` while copies are written from `used` upward, so no source row
  // is overwritten before it is read.
  SetSampleCount(used + static_cast<int>(reflections.size()));
  TVariateArray row;
  int next = used;
  for (const TReflection& reflection : reflections) {
    ReadRow(reflection.row, row);
    row[reflection.parameter] = 2 * reflection.bound - row[reflection.parameter];
    for (int i = 0; i < n; ++i) Column(i)[next] = row[i];
    ++next;
  }
}

void TKernelPDF::CopySmoothingTo(TKernelPDF& other) const {
  other.axes_ = std::make_unique<TSqMatrix>(*axes_);
  other.axisVariances_ = axisVariances_;
  other.axisPrecisions_ = axisPrecisions_;
  for (auto [mine, theirs] :
       {std::pair{&Covariance(), &other.Covariance()}, std::pair{&Precision(), &other.Precision()},
        std::pair{&CholeskyFactor(), &other.CholeskyFactor()}}) {
    // Each target matrix is sized to the donor's before the copy.
    theirs->SetSize(mine->Dimension());
    mine->CopyTo(theirs);
  }
  other.currentRowFactors_.clear();
}

void TKernelPDF::ShareSmoothing(TKernelPDF& target, TKernelPDF& donor) {
  // Both are standardised so that the copied smoothing is in the units of the target's columns;
  // fixed and unfitted, the target keeps it through later BuildSmoothing calls.
  target.Standardise();
  donor.Standardise();
  target.smoothingFixed_ = true;
  target.fitBandwidths_ = false;
  donor.CopySmoothingTo(target);
}

void TKernelPDF::ApplySmoothingMultiplier() {
  // A pending multiplier of 2 doubles every axis variance and halves the precisions, widening
  // kernels by √2; smoothingMultiplier_ accumulates the product and the pending value returns to
  // 1.
  axisVariances_.Scale(pendingMultiplier_);
  axisPrecisions_.Scale(1.0 / pendingMultiplier_);
  currentRowFactors_.clear();
  BuildKernelMatrices({}, false);
  smoothingMultiplier_ *= pendingMultiplier_;
  pendingMultiplier_ = 1.0;
  rowCache_.clear();
}

void TKernelPDF::ApplyRowFactors(const TVariateArray& factors) {
  // Same factors as the matrices already built: nothing is recomputed; an empty array stands for
  // the plain kernel.
  if (factors == currentRowFactors_) return;
  currentRowFactors_ = factors;
  BuildKernelMatrices(factors, false);
}

void TKernelPDF::ApplyRowPrecision(const TVariateArray& factors) {
  if (factors == currentRowFactors_) return;
  currentRowFactors_ = factors;
  BuildKernelMatrices(factors, true);
}

void TKernelPDF::MissingValueFactors() {
  const int n = Count();
  bool anyMissing = false;
  // FindMissing returns an index of at least 0 when the column holds a missing value.
  for (int i = 0; i < n && !anyMissing; ++i) anyMissing = Column(i).FindMissing(0) >= 0;
  if (!anyMissing) {
    rowFactors_.clear();
    return;
  }
  Standardise();
  rowFactors_.assign(static_cast<std::size_t>(RowCount()), TVariateArray{});
  // The data's covariance describes how far a missing value may lie from its estimate,
  // whatever the smoothing.
  TSqMatrix c(n);
  ComputeCovariance(c);
  // Only used rows are scanned; rows without missing values keep an empty entry and draw with the
  // plain kernel.
  for (int a = 0; a < UsedRows(); ++a) {
    std::vector<int> present;
    std::vector<int> missing;
    for (int i = 0; i < n; ++i) (IsMissing(Column(i)[a]) ? missing : present).push_back(i);
    if (missing.empty()) continue;
    // The normal conditional on the present values: mean m_j + C_jp·C_pp⁻¹·(x_p − m_p),
    // variance C_jj − C_jp·C_pp⁻¹·C_pj (pseudo-inverse, so that a constant present
    // parameter tells nothing).
    const int p = static_cast<int>(present.size());
    // At least 1×1 so that a row with every value missing still has a matrix; with p = 0 it stays
    // zero and the estimate is the mean.
    TSqMatrix inverse(std::max(p, 1));
    inverse.Clear();
    if (p > 0) {
      TSqMatrix block(p);
      for (int r = 0; r < p; ++r) {
        for (int q = 0; q < p; ++q) block.SetValue(r, q, c.GetValue(present[r], present[q]));
      }
      TSqMatrix v;
      TVector w;
      block.SingularValueDecompose(w, v);
      for (int k = 0; k < p; ++k) {
        // Singular values at or below NearZero are skipped, which makes this the pseudo-inverse of
        // the present block.
        if (!(w[k] > NearZero)) continue;
        for (int r = 0; r < p; ++r) {
          for (int q = 0; q < p; ++q) {
            inverse.SetValue(r, q, inverse.GetValue(r, q) + v.GetValue(r, k) * v.GetValue(q, k) / w[k]);
          }
        }
      }
    }
    TVariateArray factors(static_cast<std::size_t>(n), 1.0);
    for (int j : missing) {
      double estimate = values_[j];
      double variance = c.GetValue(j, j);
      for (int r = 0; r < p; ++r) {
        double weight = 0;
        for (int q = 0; q < p; ++q) weight += c.GetValue(j, present[q]) * inverse.GetValue(q, r);
        estimate += weight * (Column(present[r])[a] - values_[present[r]]);
        variance -= weight * c.GetValue(present[r], j);
      }
      // The estimate replaces the missing value in the column itself.
      Column(j)[a] = estimate;
      // The row's kernel along j widens from H_jj to H_jj + the conditional variance.
      const double h = Covariance().GetValue(j, j);
      // With H[j][j] = 1 and a conditional variance of 3, the factor is √(1 + 3) = 2, doubling the
      // kernel width along j.
      if (h > 0 && variance > 0) factors[j] = std::sqrt(1 + variance / h);
    }
    rowFactors_[a] = std::move(factors);
  }
  rowCache_.clear();
}

// ---- Operations -----------------------------------------------------------------------------

void TKernelPDF::MapParameter(int i, int g) {
  // g = -1 means no list parameter; other negative values are ignored.
  if (i < 0 || i >= Count() || g < -1) return;
  // A first mapping starts every parameter at -1, so with Count 2, MapParameter(0, 0) gives {0,
  // -1}, which is kept; only a map equal to the identity is dropped.
  if (parameterMap_.empty()) parameterMap_.assign(static_cast<std::size_t>(Count()), -1);
  parameterMap_[i] = g;
  bool identity = true;
  for (int k = 0; k < Count() && identity; ++k) identity = parameterMap_[k] == k;
  if (identity) parameterMap_.clear();
}

void TKernelPDF::SetIncluded(bool included) {
  // Leaving the included state puts the columns back in own units; becoming included changes
  // nothing.
  if (included_ && included != included_) Unstandardise();
  included_ = included;
}

bool TKernelPDF::IsSmoothed(int i) const {
  return included_ && Covariance().GetValue(i, i) > 0;
}

bool TKernelPDF::IsComplete() const {
  for (int i = 0; i < Count(); ++i) {
    // True for a model without parameters.
    if (IsNearZero(Covariance().GetValue(i, i))) return false;
  }
  return true;
}

std::unique_ptr<TModel> TKernelPDF::SetSource(std::unique_ptr<TModel> model) {
  if (model) {
    // A new source drops the standardisation, so the columns are read as own units; removing the
    // source unstandardises them.
    DropStandardisation();
  } else {
    Unstandardise();
  }
  std::swap(source_, model);
  if (auto* kernel = dynamic_cast<TKernelPDF*>(source_.get())) {
    TVariateArray lower(static_cast<std::size_t>(Count()));
    TVariateArray upper(static_cast<std::size_t>(Count()));
    for (int i = 0; i < Count(); ++i) {
      lower[i] = LowerBound(i);
      upper[i] = UpperBound(i);
    }
    // A kernel source takes this model's bounds through its own parameter map.
    kernel->SetBoundsFrom(lower, upper);
  }
  // The previous source goes back to the caller.
  return model;
}

TKernelPDF* TKernelPDF::ListSource() const {
  auto* kernel = dynamic_cast<TKernelPDF*>(source_.get());
  return kernel && kernel->IsModelList() ? kernel : nullptr;
}

void TKernelPDF::SetUsedRows(int k) {
  // A negative count means no used rows; the same count goes to a kernel source.
  k = std::max(k, 0);
  SetSampleCount(k);
  usedRowHigh_ = k - 1;
  if (auto* kernel = dynamic_cast<TKernelPDF*>(source_.get())) kernel->SetUsedRows(k);
}

void TKernelPDF::ResetRows() {
  rowCache_.clear();
  // Drops rows appended by ReflectAtBounds, leaving only the used rows.
  SetSampleCount(UsedRows());
}

void TKernelPDF::PrepareRows() {
  // The cache is filled once and kept until an operation on the columns clears it; it covers every
  // row, reflected ones included, in own units.
  if (!rowCache_.empty()) return;
  rowCache_.resize(static_cast<std::size_t>(RowCount()));
  for (int r = 0; r < RowCount(); ++r) {
    ReadRow(r, rowCache_[r]);
    if (!standardised_) continue;
    for (int i = 0; i < Count(); ++i) rowCache_[r][i] = rowCache_[r][i] * Scale()[i] + centre_[i];
  }
}

double TKernelPDF::MinimumValue(int i) const {
  double lowest = kInfinity;
  for (const double x : OwnValues(i))
    if (!IsMissing(x)) lowest = std::min(lowest, x);
  // Missing when no used value is valid.
  return lowest == kInfinity ? Missing : lowest;
}

TVariateArray TKernelPDF::OwnValues(int i) const {
  TVariateArray values;
  for (int k = 0; k <= usedRowHigh_; ++k) {
    const double x = Column(i)[k];
    // Missing values are passed through unmapped.
    values.push_back(standardised_ && !IsMissing(x) ? x * Scale()[i] + centre_[i] : x);
  }
  return values;
}

void TKernelPDF::CheckLimits() {
  bool moved = false;
  for (int i = 0; i < Count(); ++i) {
    // ClampToRange reports a moved value by false; every column is clamped before the single
    // error, so the data stay clamped.
    if (!Column(i).ClampToRange(UpperBound(i), LowerBound(i))) moved = true;
  }
  rowCache_.clear();
  if (moved) throw EKernel(kFrequencyDataOutsideLimits);
}

void TKernelPDF::MarginalOnGrid(int i, double lower, double step, TVector& ys) {
  // A smoothing built from the data is held in standardised units whatever the state of
  // the columns (a saved model comes back in its own units): the marginal is taken there.
  Standardise();
  TVector positions(ys.Count());
  for (int k = 0; k < positions.Count(); ++k) {
    double x = lower + k * step;
    // Grid positions come in own units and are mapped to standardised units where the scale is
    // positive.
    if (standardised_ && Scale()[i] > 0) x = (x - centre_[i]) / Scale()[i];
    positions[k] = x;
  }
  const double sum = NormalMixture(Column(i), PlotVariance(i), positions, ys);
  // The masses become densities per own unit: a mass of 0.02 on a step of 0.1 gives 0.2.
  if (sum * step > 0) ys.ScaleInverse(step);
}

void TKernelPDF::MarginalIntoKernel(int i, TWeightedNormalKernel& kernel) {
  MarginalOnGrid(i, kernel.EffectiveLower(), kernel.EffectiveStep(), kernel.Smoothed());
}

// ---- Plot densities ---------------------------------------------------------------------------

double TKernelPDF::PlotVariance(int i) const {
  const int n = Count();
  // Indices below Count are parameters; Count + a is axis a, so with three parameters index 4 is
  // axis 1. The pending multiplier is included so plots preview it before it is applied.
  if (i >= 0 && i < n) return Covariance().GetValue(i, i) * pendingMultiplier_;
  const int a = i - n;
  if (a >= 0 && a < axisVariances_.Count()) return axisVariances_[a] * pendingMultiplier_;
  return 0;
}

const TVector& TKernelPDF::PlotValues(int i) {
  const int n = Count();
  if (i < n) return Column(i);
  const int a = i - n;
  // Recomputed on every call: the columns may have changed units or values since the
  // projection was last taken.
  projection_.SetLength(RowCount());
  projection_.Clear();
  // When the axes do not match the parameter count, the projection stays all zero.
  if (axes_->Dimension() == n && a < n) {
    for (int k = 0; k < n; ++k) projection_.AddScaled(Column(k), axes_->GetValue(k, a));
  }
  projectedAxis_ = a;
  return projection_;
}

void TKernelPDF::PlotGrid(int i, TVector& xs) {
  Standardise();
  xs.Clear();
  double lowest = 0;
  double highest = 0;
  if (UsedRows() == 0 || !ValidSpan(PlotValues(i), lowest, highest)) return;
  // The span of the valid values is widened by two kernel standard deviations on each side and,
  // for parameters, clipped to the bounds: values 1 to 5 with variance 0.25 give 0 to 6, so seven
  // points step by 1.
  const double margin = 2 * std::sqrt(std::max(PlotVariance(i), 0.0));
  lowest -= margin;
  highest += margin;
  if (i < Count()) {
    lowest = std::max(lowest, LowerBound(i));
    highest = std::min(highest, UpperBound(i));
  }
  // The grid keeps its length; a one-point grid gets step 0.
  xs.Sequence(lowest, xs.High() > 0 ? (highest - lowest) / xs.High() : 0.0);
}

void TKernelPDF::GridToOwnUnits(int i, TVector& xs) const {
  // Axes, parameters with a non-positive scale and unstandardised data keep the grid as it is.
  if (!standardised_ || i < 0 || i >= Count() || !(Scale()[i] > 0)) return;
  xs.AffineValid(Scale()[i], centre_[i]);
}

void TKernelPDF::MarginalDensity(int i, TVector& xs, TVector& ys) {
  Standardise();
  const bool parameter = i < Count();
  // A parameter's grid is rebuilt on every call; an axis grid only when unusable.
  if (parameter || GridNeedsRebuild(xs, ys.Count())) {
    xs.SetLength(ys.Count());
    PlotGrid(i, xs);
  }
  NormalMixture(PlotValues(i), PlotVariance(i), xs, ys);
  // The grid is returned in own units while ys stays masses summing to 1.
  GridToOwnUnits(i, xs);
}

void TKernelPDF::SliceDensity(int i, int j, const TVector& xs, TVector& ys, double x0) {
  Standardise();
  ys.Clear();
  const int n = Count();
  // xs must be at least as long as ys.
  if (xs.Count() < ys.Count()) throw EVector(kVectorLengthsIncompatible);
  if (i < n && j < n) {
    // The density of the normal kernel on (i, j) is exp(-q/2) with q the quadratic form of
    // the inverse of the 2x2 block of H; along j, with i held at x0, it is
    // exp(-g·d² - 2l·d·(e - x) - h·(e - x)²) for d = x_i - x0, e = x_j and [g l; l h] the
    // inverse halved.
    TSqMatrix block(2);
    const int pair[2] = {i, j};
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) {
        block.SetValue(r, c, Covariance().GetValue(pair[r], pair[c]) * pendingMultiplier_);
      }
    }
    block.Invert();
    const double g = block.GetValue(0, 0) / 2;
    const double l = block.GetValue(0, 1) / 2;
    const double h = block.GetValue(1, 1) / 2;
    // Without a positive h there is no slice and ys stays zero.
    if (!(h > 0)) return;
    TVector u(RowCount());
    TVector w(RowCount());
    for (int r = 0; r < RowCount(); ++r) {
      const double d = Column(i)[r] - x0;
      u[r] = g * d * d;
      w[r] = 2 * l * d;
    }
    // exp(-h·(e - x)²) equals exp(-((e - x)/s)²) for s = 1/√h.
    const double s = 1 / std::sqrt(h);
    for (int k = 0; k < ys.Count(); ++k) ys[k] = Column(j).GaussSumLinear(u, w, s, xs[k]);
  } else if (i >= n && j >= n) {
    const double varianceI = PlotVariance(i);
    const double varianceJ = PlotVariance(j);
    if (!(varianceI > 0) || !(varianceJ > 0)) return;
    // Between axes the kernel is separable: u = (a_i - x0)²/(2·var_i) shifts each row's Gaussian
    // along j.
    TVector u(PlotValues(i));
    u.AddScalar(-x0);
    u.Square();
    u.Scale(1 / (2 * varianceI));
    const TVector& along = PlotValues(j);
    const double s = std::sqrt(2 * varianceJ);
    for (int k = 0; k < ys.Count(); ++k) ys[k] = along.GaussSumShifted(u, s, xs[k]);
  } else {
    // A parameter paired with an axis gives an all-zero slice.
    return;
  }
  const double sum = ys.Sum();
  if (sum > 0) ys.ScaleInverse(sum);
}

void TKernelPDF::FrequencyHistogram(int i, TVector& xs, TVector& ys) {
  Standardise();
  if (GridNeedsRebuild(xs, ys.Count())) {
    xs.SetLength(ys.Count());
    PlotGrid(i, xs);
  }
  ys.Clear();
  // Fewer than two points, or an axis without variance, leave the histogram zero.
  if (ys.High() < 1 || (i >= Count() && !(PlotVariance(i) > 0))) return;
  // A grid from 0 to 6 with seven points gives step 1.
  const double step = (xs[xs.High()] - xs[0]) / xs.High();
  if (!(step > 0)) return;
  // Bins the used rows only, up to usedRowHigh_.
  ys.LinearBin(PlotValues(i), usedRowHigh_, step, xs[0]);
  ys.Scale(step);
}

std::string TKernelPDF::PlotVariableName(int i) const {
  return i < Count() ? ParameterName(i) : "PCA " + IntToStr(i - Count());
}

void TKernelPDF::DensityChart(int i, int points, TChartSeries& frequency, TChartSeries& density) {
  // At least two points, so the grid has a step.
  points = std::max(points, 2);
  TVector xs(points);
  TVector frequencies(points);
  TVector densities(points);
  PlotGrid(i, xs);
  // The histogram bins on the standardised grid; the density then gives the grid in own
  // units.
  FrequencyHistogram(i, xs, frequencies);
  MarginalDensity(i, xs, densities);
  const std::string name = PlotVariableName(i);
  frequency.Clear();
  density.Clear();
  frequency.Title = name + " frequency";
  density.Title = name + " PDF";
  for (int k = 0; k < points; ++k) {
    frequency.AddPoint(xs[k], frequencies[k], kInsideColour);
    density.AddPoint(xs[k], densities[k], kInsideColour);
  }
}

void TKernelPDF::SliceSurface(int i, int j, int points, TSurfaceSeries& surface) {
  points = std::max(points, 2);
  TVector xs(points);
  TVector ys(points);
  TVector densities(points);
  PlotGrid(i, xs);
  PlotGrid(j, ys);
  surface.Clear();
  // Densities are computed on the standardised grids, while the surface is placed on copies in own
  // units.
  TVector ownXs(xs);
  TVector ownYs(ys);
  GridToOwnUnits(i, ownXs);
  GridToOwnUnits(j, ownYs);
  for (int k = 0; k < points; ++k) {
    SliceDensity(i, j, ys, densities, xs[k]);
    for (int l = 0; l < points; ++l) {
      // Height is log(1 + density), with each slice normalised to sum 1; depth runs along j.
      surface.AddPoint(ownXs[k], std::log1p(densities[l]), ownYs[l]);
    }
  }
}

// ---- Matching with a probability model list ---------------------------------------------------

void TKernelPDF::SwapParameters(int a, int b) {
  if (a == b) return;
  // Every per-parameter array and matrix is swapped together so that parameter a and b exchange
  // all they hold.
  std::swap(columns_[a], columns_[b]);
  SwapEntries(values_, a, b);
  SwapEntries(Params, a, b);
  SwapEntries(Mean(), a, b);
  SwapEntries(Scale(), a, b);
  SwapEntries(centre_, a, b);
  SwapEntries(parameterMap_, a, b);
  SwapEntries(currentRowFactors_, a, b);
  for (TVariateArray& factors : rowFactors_) SwapEntries(factors, a, b);
  // The bound arrays may be shared with other models: the model takes copies of its own.
  if (LowerBounds()) {
    auto lower = std::make_shared<TVariateArray>(*LowerBounds());
    SwapEntries(*lower, a, b);
    SetLowerBounds(lower);
  }
  if (UpperBounds()) {
    auto upper = std::make_shared<TVariateArray>(*UpperBounds());
    SwapEntries(*upper, a, b);
    SetUpperBounds(upper);
  }
  // H and Precision are symmetric in the parameters; the factor F (FᵀF = H) has one
  // column and Axes one row per parameter.
  SwapInMatrix(Covariance(), a, b, true, true);
  SwapInMatrix(Precision(), a, b, true, true);
  SwapInMatrix(CholeskyFactor(), a, b, false, true);
  SwapInMatrix(*axes_, a, b, true, false);
  rowCache_.clear();
  projectedAxis_ = -1;
}

void TKernelPDF::MatchParameters(const TModel& model) {
  TIntegerArray matched;
  for (int i = 0; i < Count(); ++i) {
    const int g = model.IndexOfName(ParameterName(i));
    // Every parameter must be found by name in the model, or nothing is changed.
    if (g < 0) throw EKernel(QuotedNotFound(ParameterName(i)));
    matched.push_back(g);
  }
  parameterMap_ = matched;
  // Selection sort by list index, moving parameters with SwapParameters (which also swaps the
  // map): {2, 0, 1} becomes {0, 2, 1}, then {0, 1, 2}, which is then cleared as the identity.
  for (int position = 0; position < Count(); ++position) {
    int smallest = position;
    for (int k = position + 1; k < Count(); ++k) {
      if (parameterMap_[k] < parameterMap_[smallest]) smallest = k;
    }
    SwapParameters(position, smallest);
  }
  // An identity map is kept as no map.
  bool identity = true;
  for (int i = 0; i < Count(); ++i) identity = identity && parameterMap_[i] == i;
  if (identity) parameterMap_.clear();
}

// ---- Sheet exchange -------------------------------------------------------------------------

void TKernelPDF::ReadColumnFromSheet(const TSheetRange& range, int c, int i) {
  Column(i).ReadFromRange(TRangeColumn(range, c));
}

void TKernelPDF::LoadFromSheet(const TSheetRange& range) {
  SetCount(range.ColumnCount());
  // The first row is the header, so a range of 11 rows gives 10 used rows.
  SetUsedRows(range.RowCount() - 1);
  DropStandardisation();
  // Sheet columns count from 1, parameters from 0.
  for (int c = 1; c <= range.ColumnCount(); ++c) ReadColumnFromSheet(range, c, c - 1);
}

void TKernelPDF::AddDataFromSheet(const TSheetRange& range) {
  if (range.ColumnCount() > Count()) throw EKernel(kDataArraysInvalid);
  TIntegerArray targets;
  for (int c = 1; c <= range.ColumnCount(); ++c) {
    const std::string header = range.Cell(1, c).AsText();
    // Headers must name existing parameters, in any order; more columns than parameters are
    // rejected before any header is checked.
    const int i = IndexOfName(header);
    if (i < 0) throw EKernel(QuotedNotFound(header));
    targets.push_back(i);
  }
  ResetStandardisation();
  // Centres and scales go back to 0 and 1, so the new values are taken in own units.
  SetUsedRows(range.RowCount() - 1);
  for (int c = 1; c <= range.ColumnCount(); ++c) ReadColumnFromSheet(range, c, targets[c - 1]);
  // Values beyond the bounds are clamped and then reported as an error.
  CheckLimits();
}

void TKernelPDF::ExportData(TSheet& sheet) {
  // Exported in own units; a failure shows a message instead of raising.
  Unstandardise();
  try {
    for (int i = 0; i < Count(); ++i) Column(i).WriteToRange(sheet, i + 1);
  } catch (const std::exception&) {
    ShowMessage(kExportFailed);
  }
}

void TKernelPDF::ExportSmoothing(TSheet& sheet) {
  Unstandardise();
  try {
    // Names go in row 1 from column 2, so they head the matrix's columns.
    for (int i = 0; i < Count(); ++i) sheet.SetText(1, i + 2, ParameterName(i));
    Covariance().WriteToSheet(sheet);
  } catch (const std::exception&) {
    ShowMessage(kExportFailed);
  }
}

void TKernelPDF::ImportSmoothing(const TSheetRange& range) {
  const int n = Count();
  if (range.RowCount() != n || range.ColumnCount() != n) throw EKernel(kSelectionNotSquare);
  TSqMatrix m(n);
  m.ReadFromSheet(range);
  for (int i = 0; i < n; ++i) {
    // Written so that an empty cell (NaN) fails every test.
    if (!(m.GetValue(i, i) >= 0)) throw EKernel(kSelectionNotPositiveSymmetric);
    for (int j = i + 1; j < n; ++j) {
      const double upper = m.GetValue(i, j);
      const double lower = m.GetValue(j, i);
      if (!(std::abs(upper - lower) <= kSymmetryTolerance * std::abs(lower))) {
        throw EKernel(kSelectionNotPositiveSymmetric);
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    // The lower triangle is copied over the upper so the stored matrix is exactly symmetric.
    for (int j = i + 1; j < n; ++j) m.SetValue(i, j, m.GetValue(j, i));
  }
  // The matrix is taken in own units, so the columns are first put back in them.
  Unstandardise();
  m.CopyTo(&Covariance());
  // Fixed and unfitted, BuildSmoothing decomposes this matrix as it stands instead of the data's
  // covariance.
  smoothingFixed_ = true;
  fitBandwidths_ = false;
  BuildSmoothing();
}

}  // namespace sarvenna
