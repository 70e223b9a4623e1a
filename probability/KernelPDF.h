#pragma once

#include <memory>
#include <string>

#include "numerics/ArrayTypes.h"
#include "numerics/SqMatrix.h"
#include "numerics/Vector.h"
#include "probability/WeightedNormalKernel.h"
#include "statistics/MultiNormal.h"

namespace sarvenna {

class TReader;
class TWriter;
class TSheet;
class TSheetRange;
struct TChartSeries;
struct TSurfaceSeries;

// Grid points of the density charts.
inline constexpr int kDensityPlotPoints = 64;
// The rows a kernel holds, data and reflected rows together: the length its saved columns
// have always had, which keeps the reflection (and every density evaluation over all rows)
// what it was.
inline constexpr int MaxKernelRows = MaxStoredSeriesLength;

inline constexpr const char* kDataArraysInvalid = "Kernel Error: Data arrays invalid";
// "Error: Parameter name " + the name in double quotes + " not found".
inline constexpr const char* kParameterName = "Error: Parameter name ";
inline constexpr const char* kParameterNotFound = " not found";
inline constexpr const char* kFrequencyDataOutsideLimits =
    "Frequency data for some parameters are outside required limits. Data has been reset to "
    "the minimum or maximum";
inline constexpr const char* kSelectionNotSquare = "The workbook selection must be a square";
inline constexpr const char* kSelectionNotPositiveSymmetric =
    "The workbook selection must be positive symmetric matrix";
inline constexpr const char* kSmoothingIncorrectlyDefined =
    "Error: Data sources may be incompatible or smoothing incorrectly defined. Check any "
    "scaling variables.";
inline constexpr const char* kNotEnoughDataToFit =
    "Smoothing parameters cannot be fitted as there is not enough data.";
inline constexpr const char* kExportFailed =
    "Error: Make sure the workbook is running and do not give commands until exporting is "
    "complete";

// A joint density over the n parameters of a stock model: a mixture of normal kernels, one
// centred on each row of the data table (the model's n sample columns), all sharing the
// smoothing matrix H (Covariance; Precision is its pseudo-inverse, CholeskyFactor a factor
// F with FᵀF = H).
//
// H is built along the principal axes of the data: the covariance of the rows is
// decomposed (SVD), and along each axis the kernel width is chosen by least-squares
// cross-validation of the data projected on it (a direct sum over pairs, or Silverman's
// FFT method above 256 rows). Rows within four kernel widths of a finite bound are copied
// after the data rows, reflected across the bound, so that the density does not leak past
// it (as many as the columns hold, the rows nearest their bound first); Draw picks only data
// rows.
//
// Units: the columns, bounds and (when fixed) H are either in the parameters' own units or
// standardised by Centre and Scale (Standardised). Density and Draw work in the current
// units of the data; RowCache and the texts give own units.
//
// Owns its axes, vectors and its Source model. The data columns may be views of columns
// owned elsewhere (typically Source's), and standardising writes through them.
class TKernelPDF : public TBayesMultiNormal {
 public:
  // The probability model list combines its members' kernels: it installs the combined
  // smoothing in itself and restores the sources of members read from a file.
  friend class TKernelPDFList;

  // n parameters (n < 0 counts as 0), no rows, name "New Parameter Frequency".
  explicit TKernelPDF(int n);
  // Reads the record written by WriteTo; Source stays empty. A row count beyond a vector's
  // length raises EValueStream("Invalid property value").
  explicit TKernelPDF(TReader& reader);
  // True when the parts a file gave this density fit one another once its columns are
  // linked: every parameter's column holds RowCount rows, the used rows lie within them,
  // stored rows and row factors have one value per parameter, and the parameter map, when
  // there is one, gives each parameter -1 or an index below listCount.
  bool LoadedPartsFit(int listCount) const;
  ~TKernelPDF() override;

  static std::unique_ptr<TKernelPDF> CreateFromReader(TReader& reader);

  // Record: the multivariate normal record (with the data columns), the flags
  // Standardised, Included, SmoothingFixed, FitBandwidths, RowCount, UsedRowHigh, RowCache,
  // Centre, ParameterMap, SmoothingMultiplier, Axes, AxisVariances, AxisPrecisions and
  // RowFactors.
  void WriteTo(TWriter& writer) const override;

  // -- Overrides of the model protocol ----------------------------------------------------
  // Also resizes Centre (new entries 0) and a non-empty ParameterMap (new entries -1).
  void SetCount(int n) override;
  // Empties RowCache, sizes the columns and Projection to n rows, then passes n to Source.
  void SetSampleCount(int n) override;
  // Unstandardises first, then attaches and sets Values[i] to the column's mean.
  void AttachParameterColumn(int i, TDataVector* column) override;
  // Unstandardises first, as AttachParameterColumn, and drops the row cache.
  bool SetColumnTransform(int i, int t) override;
  // Moves ParameterMap and Centre in step with the columns.
  void DeleteParameter(int i) override;
  // These four visit the own columns, then Source's.
  void AssignColumnIds(int& counter) override;
  TDataVector* FindColumnById(int id) override;
  TDataVector* FindUnresolved() override;
  void RefreshColumns() override;
  // name + ": " + ValueText(i); ValueText is the mean of the data rows of column i
  // (missing values skipped) in own units.
  std::string ParameterText(int i) const override;
  std::string ValueText(int i) const override;

  // Sum over every row (reflected rows included) of the kernel centred on it; 0 outside
  // the bounds.
  double Density(const TVariateArray& x) override;
  double LogDensity(const TVariateArray& x) override;
  // A uniformly chosen data row (never a reflected one) plus a kernel deviate. A row
  // with missing-value factors draws with its own kernel; any other row with the plain H.
  void Draw(TVariateArray& out) override;

  // -- Own virtual operations ------------------------------------------------------------
  // Unstandardise, then Centre 0 and Scale 1.
  virtual void ResetStandardisation();
  // Builds axes, bandwidths, H, Precision and the factor from the data, then reflects
  // rows at the bounds. With at most five rows bandwidths cannot be fitted: the model
  // switches to fixed smoothing and shows kNotEnoughDataToFit once. Any failure is raised
  // as EKernel kSmoothingIncorrectlyDefined (H and the axes may be partly updated). The
  // objective is left as it was.
  virtual void BuildSmoothing();
  virtual void Standardise();
  virtual void Unstandardise();
  // Lower and upper bound of parameter i from lower[g], upper[g] with g its mapped index
  // (i itself without a map); an unmapped parameter keeps its bounds. The model gets
  // arrays of its own.
  virtual void SetBoundsFrom(const TVariateArray& lower, const TVariateArray& upper);

  // -- Operations ------------------------------------------------------------------------
  // Bounds of parameter i given in own units, stored in the current units of the columns
  // (through Centre and Scale when Standardised), so that draws and reflections compare
  // like with like. Infinite bounds stay infinite; i outside the parameters is ignored.
  void SetOwnUnitBounds(int i, double lower, double upper);
  // ResetRows; when Standardised, bounds and a fixed H go back to own units while the
  // columns stay as they are; then Centre 0 and Scale 1.
  void DropStandardisation();
  // ParameterMap[i] := g (g = -1: unmapped); an identity map is emptied. i outside the
  // parameters or g < -1 is ignored.
  void MapParameter(int i, int g);
  void SetIncluded(bool included);
  bool IsSmoothed(int i) const;
  // False when some diagonal entry of H is within 1e-12 of zero.
  bool IsComplete() const;
  // Sets Source (owned) and returns the previous one to the caller. A new source drops
  // the standardisation, an empty one unstandardises; a kernel source takes this model's
  // bounds.
  std::unique_ptr<TModel> SetSource(std::unique_ptr<TModel> model);
  TModel* Source() const { return source_.get(); }

  int UsedRows() const { return usedRowHigh_ + 1; }
  int UsedRowHigh() const { return usedRowHigh_; }
  int RowHigh() const { return SampleHigh(); }
  int RowCount() const { return SampleCount(); }
  // k rows, all of them data rows; passed on to a kernel Source.
  void SetUsedRows(int k);
  // Drops reflected rows and the row cache.
  void ResetRows();
  // Fills RowCache (own units) when it is empty.
  void PrepareRows();
  const TVariateMatrix& RowCache() const { return rowCache_; }
  // Smallest value of column i over the data rows, in own units (Missing without values).
  double MinimumValue(int i) const;
  // The values of column i on the data rows (never reflected ones), in own units; missing
  // values stay Missing.
  TVariateArray OwnValues(int i) const;

  // Copies axes, axis variances and precisions, H, Precision and the factor into other.
  void CopySmoothingTo(TKernelPDF& other) const;
  // Both standardised; target takes donor's smoothing as fixed.
  static void ShareSmoothing(TKernelPDF& target, TKernelPDF& donor);
  // Multiplies the axis variances by PendingMultiplier and rebuilds the kernel matrices.
  void ApplySmoothingMultiplier();
  // Clamps every column into its parameter's bounds; raises EKernel
  // kFrequencyDataOutsideLimits when a value moved (the data stay clamped).
  void CheckLimits();
  // Kernel matrices for a row with missing values: row k of Axes multiplied by f[k]
  // (none for an empty f). Nothing when f is the array applied already.
  void ApplyRowFactors(const TVariateArray& factors);
  // The same for Precision alone.
  void ApplyRowPrecision(const TVariateArray& factors);
  // Fills each missing value with its normal conditional mean given the row's present
  // values under the data's covariance, and gives the row factors f (1 for present
  // values) that widen its kernel along each filled parameter j from H_jj to H_jj plus
  // the conditional variance (H as it stands, standardised); no missing values: no factors.
  void MissingValueFactors();

  // ys[k] := the marginal density of parameter i at lower + k·step (own units) for the
  // length of ys: the normal kernels of variance H[i,i]·PendingMultiplier on every row
  // (reflected rows too, which keeps the mass inside the bounds), normalised so that the values
  // times step sum to 1; all zero without smoothing along i. Standardises the model first, the
  // units of its smoothing. Fills a weighted kernel's density on its accepted range for its
  // summary.
  void MarginalOnGrid(int i, double lower, double step, TVector& ys);
  // The marginal of parameter i on the weighted kernel's accepted range, into its Smoothed
  // density, ready for Summarise and SummaryText.
  void MarginalIntoKernel(int i, TWeightedNormalKernel& kernel);

  // -- Plot densities ----------------------------------------------------------------------
  // A plot variable i is parameter i for i < n, or principal axis a = i - n (the data
  // projected on column a of Axes) for i >= n. Every plot operation standardises the model
  // first, the units of a fitted smoothing, so grids and positions passed between them are
  // standardised (an axis has no other units); MarginalDensity and GridToOwnUnits give a
  // parameter's grid in own units. The kernels have the variance of the smoothing along
  // the variable (H[i,i], or AxisVariances[a]) times PendingMultiplier, the multiplier the
  // plot previews before ApplySmoothingMultiplier makes it part of H.

  // xs := the arithmetic sequence over the span of the variable's values on every row
  // (reflected rows included, missing values skipped) widened by two kernel standard
  // deviations on each side; a parameter's span is then clipped to its bounds. Zeros
  // without data rows; a single element holds the lower end.
  void PlotGrid(int i, TVector& xs);
  // ys := the marginal density of variable i at the grid points, as probabilities that sum
  // to 1: the normal kernels on every row (reflected rows too). For a parameter xs is
  // recomputed by PlotGrid with the length of ys and returned in own units; for an axis xs
  // is kept unless its length differs from ys or its first two values are equal. All zero
  // without smoothing along the variable.
  void MarginalDensity(int i, TVector& xs, TVector& ys);
  // ys := the density along variable j at the positions xs (standardised) with variable i
  // held at x0, over every row, as probabilities that sum to 1: the two-variable normal
  // kernel of the 2x2 block of H on (i, j) for two parameters, independent kernels along
  // two axes. A pair of an axis and a parameter, or an axis without variance, gives zeros.
  // A singular block raises as TSqMatrix::Invert, and xs shorter than ys raises EVector
  // (lengths), with ys zeroed.
  void SliceDensity(int i, int j, const TVector& xs, TVector& ys, double x0);
  // ys := the share of the data rows (never reflected ones) at each grid point, by linear
  // binning onto xs (recomputed by PlotGrid when its length differs from ys or its first two
  // values are equal); the shares of the rows on the grid sum to 1. An axis without
  // variance, or a grid without span, gives zeros.
  void FrequencyHistogram(int i, TVector& xs, TVector& ys);
  // Maps a standardised grid of parameter i to own units (nothing for an axis or an
  // unstandardised model).
  void GridToOwnUnits(int i, TVector& xs) const;
  // "PCA " + a for an axis, else the parameter's name.
  std::string PlotVariableName(int i) const;
  // The one-variable chart of variable i on a grid of `points` nodes (at least 2): the
  // frequency series (title name + " frequency") and the density series (name + " PDF"),
  // x in own units for a parameter, in colour kInsideColour. Both series are emptied first.
  void DensityChart(int i, int points, TChartSeries& frequency, TChartSeries& density);
  // The two-variable chart of variables i and j on grids of `points` nodes each (at least
  // 2): for each grid point x of i, the slice along j at x, one node (x, ln(1 + density), y)
  // per grid point y of j, both grids in own units for a parameter. The surface is emptied
  // first. Raises as SliceDensity.
  void SliceSurface(int i, int j, int points, TSurfaceSeries& surface);

  // -- Matching with a probability model list ------------------------------------------------
  // ParameterMap := the index of each parameter's name among model's parameter names, then
  // the parameters are put in ascending order of that index (selection order), each
  // carrying its column, value, bounds, centre, scale, map entry, row factors and its rows
  // and columns of the smoothing matrices. A name model lacks raises EKernel
  // kParameterName... before anything changes.
  void MatchParameters(const TModel& model);

  // -- Sheet exchange ----------------------------------------------------------------------
  // The range's columns become the parameters (headers in row 1 as names), each further
  // row one data row.
  void LoadFromSheet(const TSheetRange& range);
  // Reads the columns of the range into the parameters named by their headers, then
  // CheckLimits. More columns than parameters raise kDataArraysInvalid, an unknown header
  // kParameterName...; both before any data change.
  void AddDataFromSheet(const TSheetRange& range);
  // Column i + 1 := data column i with its name. A failure of the sheet is shown as
  // kExportFailed and not raised.
  void ExportData(TSheet& sheet);
  // Names in row 1 from column 2, H below them. Failures as ExportData.
  void ExportSmoothing(TSheet& sheet);
  // H := the n×n range as fixed smoothing, then BuildSmoothing. A range of another shape
  // raises kSelectionNotSquare; an empty or non-numeric entry, a negative diagonal or a
  // pair differing by more than 1e-6 relative raises kSelectionNotPositiveSymmetric.
  // Nearly equal pairs are made equal.
  void ImportSmoothing(const TSheetRange& range);

  // -- Fields ------------------------------------------------------------------------------
  bool Standardised() const { return standardised_; }
  bool SmoothingFixed() const { return smoothingFixed_; }
  void SetSmoothingFixed(bool fixed) { smoothingFixed_ = fixed; }
  bool FitBandwidths() const { return fitBandwidths_; }
  void SetFitBandwidths(bool fit) { fitBandwidths_ = fit; }
  bool Included() const { return included_; }
  const TVariateArray& Centre() const { return centre_; }
  TVariateArray& Centre() { return centre_; }
  const TSqMatrix& Axes() const { return *axes_; }
  const TVector& AxisVariances() const { return axisVariances_; }
  const TVector& AxisPrecisions() const { return axisPrecisions_; }
  const TIntegerArray& ParameterMap() const { return parameterMap_; }
  double SmoothingMultiplier() const { return smoothingMultiplier_; }
  double PendingMultiplier() const { return pendingMultiplier_; }
  void SetPendingMultiplier(double multiplier) { pendingMultiplier_ = multiplier; }
  const TVariateMatrix& RowFactors() const { return rowFactors_; }
  const TVariateArray& CurrentRowFactors() const { return currentRowFactors_; }

 protected:
  // True for the probability model list, whose smoothing a kernel with it as Source
  // updates and which is unstandardised before its member kernels are.
  virtual bool IsModelList() const { return false; }
  // Data row r in the current units of the columns.
  void ReadRow(int r, TVariateArray& row) const;
  // ComputeCovariance: Values := column means, H := the covariance of the columns over
  // the rows where the values are present (divisors the numbers of values used).
  void ComputeCovariance(TSqMatrix& h);

 private:
  // H, Precision and the factor from axes (rows scaled by factors when given) and the
  // axis variances and precisions.
  void BuildKernelMatrices(const TVariateArray& factors, bool precisionOnly);
  // The squared size of each parameter against which a smoothing variance counts as
  // negligible: 1 when standardised, else the mean square of its data values (1 without).
  TVariateArray ParameterUnits() const;
  // Each axis's bandwidth by least-squares cross-validation of the rows projected on it:
  // pair by pair from the bracket around the normal reference bandwidth when direct, else
  // the least binned score over the bracket of TCrossValidation.
  void FitAxisBandwidths(bool direct);
  // Appends, after the data rows, rows reflected across a finite bound for every data row
  // within four kernel widths of it. The columns cannot grow past MaxKernelRows: when
  // there are more candidates than room, the rows nearest their bound (in kernel widths)
  // are reflected and the farthest, whose kernels put the least mass past the bound, are
  // left out.
  void ReflectAtBounds();
  // Maps the bounds, a fixed H and (when columns) the data columns to standardised units
  // or back to own units, parameter by parameter with Centre and Scale.
  void MapUnits(bool toStandard, bool columns);
  // The list Source, when Source is one.
  TKernelPDF* ListSource() const;
  // Kernel variance of plot variable i times PendingMultiplier (0 outside the variables).
  double PlotVariance(int i) const;
  // The values of plot variable i on every row: column i, or the projection on axis i - n
  // (then held in Projection).
  const TVector& PlotValues(int i);
  // Swaps parameters a and b with everything that belongs to them (MatchParameters).
  void SwapParameters(int a, int b);
  // Reads range column c (header and values) into data column i.
  void ReadColumnFromSheet(const TSheetRange& range, int c, int i);

  TVariateMatrix rowCache_;
  bool standardised_ = false;
  bool smoothingFixed_ = false;
  bool fitBandwidths_ = true;
  bool included_ = false;
  int usedRowHigh_ = -1;
  TVariateArray centre_;
  std::unique_ptr<TSqMatrix> axes_;
  TVector axisVariances_;
  TVector axisPrecisions_;
  TVector projection_;
  int projectedAxis_ = -1;
  TIntegerArray parameterMap_;
  double smoothingMultiplier_ = 1.0;
  double pendingMultiplier_ = 1.0;
  TVariateArray currentRowFactors_;
  TVariateMatrix rowFactors_;
  std::unique_ptr<TModel> source_;
};

}  // namespace sarvenna
