/*
 * Keeps one management scenario: its control settings per gear, species and closed area, the
 * tested control levels, and the results an analysis stores against them as chart series
 * (preference scores, projected densities per period and one density per control level). Results
 * exist either as live chart series or as a packed form of plain vectors. ReadFrom produces the
 * packed form and WriteTo saves it, while Pack and Unpack convert between the two. A spline
 * through the control levels turns the per-level overfishing probabilities and mean preferences
 * into limit and target controls, which then title and colour the level series and feed the text
 * reports.
 */
#include "assessment/Scenarios.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "assessment/OrvelCommon.h"
#include "numerics/NumberFormat.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"

namespace sarvenna {

// Level number level out of increments equal steps from minimum to maximum. For example, minimum
// 10, maximum 50 and 4 increments give a step of 10, so level 2 is 30. With zero or negative
// increments the step is 0 and every level equals minimum.
double ControlLevelValue(double minimum, double maximum, int increments, int level) {
  const double step = increments > 0 ? (maximum - minimum) / increments : 0.0;
  return level * step + minimum;
}

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr const char* kSeparator = " : ";
constexpr const char* kLimitSuffix = " Limit";
constexpr const char* kTargetSuffix = " Target";
constexpr const char* kNotAvailable = "not available";

// A result in the shortest general format, or "not available" when it is Missing.
std::string ValueOrNotAvailable(double value) {
  return std::isfinite(value) ? FloatToStr(value) : std::string(kNotAvailable);
}

// The title of a level series: its control value with five significant digits.
std::string LevelTitle(double x) {
  return FormatGeneral(x, 5, std::abs(x) > 1 ? 0 : 2);
}

// Default series titles are the series index in decimal, such as "0" or "3".
std::string IndexTitle(std::size_t i) {
  return IntToStr(static_cast<long long>(i));
}

// Copies element by element, with the count passed through int because TVector is sized by int.
TVector VectorOf(const TVariateArray& values) {
  TVector vector(static_cast<int>(values.size()));
  for (int i = 0; i < vector.Count(); ++i) vector[i] = values[static_cast<std::size_t>(i)];
  return vector;
}

TVector XValues(const TChartSeries& series) {
  TVariateArray x;
  for (const TChartPoint& point : series.Points) x.push_back(point.X);
  return VectorOf(x);
}

TVariateArray YArray(const TChartSeries& series) {
  TVariateArray y;
  for (const TChartPoint& point : series.Points) y.push_back(point.Y);
  return y;
}

// Packed form of a family of series sharing their x values: entry 0 the x values of the
// first series, entry 1 + j the y values of series j.
std::vector<TVector> PackSharedX(const std::vector<TChartSeries>& family) {
  std::vector<TVector> packed;
  // An empty family packs to no entries at all, not even an x entry, and Unpack reads that as
  // nothing to rebuild.
  if (family.empty()) return packed;
  // Only the first series' x values are kept. Unpack reuses them for every series, pairing each x
  // with a y by position up to the shorter count.
  packed.push_back(XValues(family.front()));
  for (const TChartSeries& series : family) packed.push_back(VectorOf(YArray(series)));
  return packed;
}

// Packed form of the projections, whose x values are evenly spaced: entry 0 the first x
// and the spacing, entry 1 + j the y values of series j.
std::vector<TVector> PackProjections(const std::vector<TChartSeries>& family) {
  std::vector<TVector> packed;
  if (family.empty()) return packed;
  const std::vector<TChartPoint>& points = family.front().Points;
  TVector start(2);
  // For points at x = 2, 2.5, 3 and 3.5 the spacing is (3.5 - 2) / 3 = 0.5, so the entry becomes
  // [2, 0.5]. With a single point only the start is set.
  if (!points.empty()) {
    start[0] = points.front().X;
    // The spacing between neighbours, so that unpacking puts the points back where they
    // were.
    if (points.size() > 1)
      start[1] = (points.back().X - points.front().X) / static_cast<double>(points.size() - 1);
  }
  packed.push_back(start);
  for (const TChartSeries& series : family) packed.push_back(VectorOf(YArray(series)));
  return packed;
}

// Projection points below x = 1 take the outside colour and the rest the inside colour.
// StoreProjection and Unpack both use this, so rebuilt points are coloured like stored ones.
int ProjectionColour(double x) {
  return x < 1 ? kOutsideColour : kInsideColour;
}

// The count is written as the last index, size minus one, so an empty family writes -1. ReadFamily
// reads it back in the same form.
void WriteFamily(TWriter& writer, const std::vector<TVector>& family) {
  writer.WriteInteger(static_cast<std::int32_t>(family.size()) - 1);
  for (const TVector& vector : family) vector.WriteTo(writer);
}

void ReadFamily(TReader& reader, std::vector<TVector>& family) {
  const std::int32_t last = reader.ReadInteger();
  // Counts at or beyond MaxStoredSeriesLength are rejected before anything is allocated. A
  // negative value, including the -1 of an empty family, gives an empty family.
  if (last >= MaxStoredSeriesLength) throw EValueStream(kInvalidPropertyValue);
  family.resize(static_cast<std::size_t>(std::max(last + 1, 0)));
  for (TVector& vector : family) vector.ReadFrom(reader);
}

std::uint8_t ReadControlType(TReader& reader) {
  const std::int32_t type = reader.ReadInteger();
  // Only control types 0 to 2 are accepted; any other value fails the read with EValueStream.
  if (type < ctEffort || type > ctClosedArea) throw EValueStream(kInvalidPropertyValue);
  return static_cast<std::uint8_t>(type);
}

int ReadIncrements(TReader& reader) {
  const std::int32_t increments = reader.ReadInteger();
  // Increments from 0 to MaxStoredSeriesLength - 1 are accepted, and the scenario then keeps
  // increments + 1 levels.
  if (increments < 0 || increments >= MaxStoredSeriesLength) throw EValueStream(kInvalidPropertyValue);
  return increments;
}

int ClampPercent(std::int32_t p) {
  // Percentage settings are held in the range 0 to 100, so 150 is stored as 100 and -5 as 0.
  return std::clamp(p, 0, 100);
}

// A range is usable when no maximum lies below its minimum and at least one pair differs. Equal
// bounds throughout, or empty arrays, give false. Only the pairs up to the shorter length are
// compared.
bool RangeUsable(const TVariateArray& minimum, const TVariateArray& maximum) {
  bool widening = false;
  for (std::size_t i = 0; i < std::min(minimum.size(), maximum.size()); ++i) {
    if (maximum[i] < minimum[i]) return false;
    if (maximum[i] > minimum[i]) widening = true;
  }
  return widening;
}

// A missing name gives an empty string, so a values array longer than its names still prints every
// value.
std::string NameAt(const TStringArray& names, std::size_t i) {
  return i < names.size() ? names[i] : std::string();
}

// Appends "name : value" for each entry.
void AppendNamedValues(TStringArray& lines, const TStringArray& names,
                       const TVariateArray& values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    lines.push_back(NameAt(names, i) + kSeparator + FloatToStr(values[i]));
}

}  // namespace

// Starts with the kernel limits set for each reference kind and with one preference series titled
// "0".
TScenario::TScenario() {
  for (int k = 0; k < kReferenceKinds; ++k) ResetKernelRange(k);
  preferenceSeries_.resize(1);
  preferenceSeries_[0].Title = IndexTitle(0);
}

// Sizes are set through the setters first, which also resize and title the level series, since no
// later line copies them. The name, reference kernels, stored series and results are not copied,
// so the copy carries settings only.
void TScenario::AssignFrom(const TScenario& other) {
  SetIncrements(other.increments_);
  SetNumberOfSpecies(other.NumberOfSpecies());
  SetNumberOfGears(other.NumberOfGears());
  simulations_ = other.simulations_;
  ModelSelection = other.ModelSelection;
  overfishingProbability_ = other.overfishingProbability_;
  controlLevels_ = other.controlLevels_;
  const auto from = other.ControlArrays();
  const auto to = ControlArrays();
  // Relies on both ControlArrays overloads listing the arrays in the same order.
  for (std::size_t i = 0; i < to.size(); ++i) *to[i] = *from[i];
  DefaultDiscountRate = other.DefaultDiscountRate;
  PriceCostRatio = other.PriceCostRatio;
  TargetControl = other.TargetControl;
  LimitControl = other.LimitControl;
  projectionTime_ = other.projectionTime_;
  limitState_ = other.limitState_;
  limitProbability_ = other.limitProbability_;
  QuotaApplied = other.QuotaApplied;
  UseFisherPreferences = other.UseFisherPreferences;
  UseFisherDiscount = other.UseFisherDiscount;
  UseImportance = other.UseImportance;
  controlType_ = other.controlType_;
}

// This order is the stored order of the twelve arrays in WriteTo and ReadControlArrays and the
// pairing AssignFrom uses, so the const overload below must match it.
std::array<TVariateArray*, 12> TScenario::ControlArrays() {
  return {&EffortMinimum, &EffortCurrent, &EffortMaximum, &EffortNew,
          &QuotaMinimum,  &QuotaCurrent,  &QuotaMaximum,  &QuotaNew,
          &RefugeMinimum, &RefugeCurrent, &RefugeMaximum, &RefugeNew};
}

std::array<const TVariateArray*, 12> TScenario::ControlArrays() const {
  return {&EffortMinimum, &EffortCurrent, &EffortMaximum, &EffortNew,
          &QuotaMinimum,  &QuotaCurrent,  &QuotaMaximum,  &QuotaNew,
          &RefugeMinimum, &RefugeCurrent, &RefugeMaximum, &RefugeNew};
}

// ---- Record ------------------------------------------------------------------------------

void TScenario::WriteTo(TWriter& writer) const {
  writer.WriteString(Name);
  // Writes the last kernel index rather than the count; ReadFrom also copes with other stored
  // counts.
  writer.WriteInteger(kReferenceKinds - 1);
  for (const TWeightedNormalKernel& kernel : referenceKernels_) kernel.WriteTo(writer);
  writer.WriteInteger(controlType_);
  for (bool flag : {QuotaApplied, UseFisherPreferences, UseFisherDiscount, UseImportance})
    writer.WriteBoolean(flag);
  WriteBooleanArray(writer, ModelSelection);
  for (const TVariateArray* values : ControlArrays()) WriteRealArray(writer, *values);
  writer.WriteInteger(increments_);
  WriteRealArray(writer, controlLevels_);
  WriteRealArray(writer, overfishingProbability_);
  for (double value : {DefaultDiscountRate, PriceCostRatio, TargetControl, LimitControl})
    writer.WriteFloat(value);
  for (int value : {limitState_, limitProbability_, simulations_}) writer.WriteInteger(value);
  // An absent preference projection is written as an empty matrix, which ReadFrom turns back into
  // absent.
  WriteRealMatrix(writer, PreferenceProjection.value_or(TVariateMatrix()));
  WriteRealArray(writer, CurrentPreference);
  // Live series are packed on the fly without changing this object, so the stream holds the packed
  // form either way.
  if (packed_) {
    WriteFamily(writer, packedPreference_);
    WriteFamily(writer, packedProjection_);
    WriteFamily(writer, packedDensities_);
  } else {
    WriteFamily(writer, PackSharedX(preferenceSeries_));
    WriteFamily(writer, PackProjections(projectionSeries_));
    WriteFamily(writer, PackSharedX(levelSeries_));
  }
}

void TScenario::ReadControlArrays(TReader& reader) {
  for (TVariateArray* values : ControlArrays()) ReadRealArray(reader, *values);
  // The closed area is one value; an empty stored array would leave nothing to read.
  for (TVariateArray* refuge : {&RefugeMinimum, &RefugeCurrent, &RefugeMaximum, &RefugeNew})
    if (refuge->empty()) refuge->push_back(0.0);
}

// The level arrays hold one entry per level, which is increments + 1; for example, 4 increments
// give 5 entries.
void TScenario::SizeLevelArrays() {
  const auto levels = static_cast<std::size_t>(increments_) + 1;
  controlLevels_.resize(levels);
  overfishingProbability_.resize(levels);
}

// Reads the fields in exactly the order WriteTo writes them. The results stay packed afterwards,
// and the live series stay empty until Unpack runs.
void TScenario::ReadFrom(TReader& reader) {
  Name = reader.ReadString();
  const std::int32_t lastKernel = reader.ReadInteger();
  // Stored kernels beyond kReferenceKinds are all read into the last slot, so the stream stays
  // aligned and the last one read wins. Kinds that were not stored are reset by the next loop.
  for (std::int32_t i = 0; i <= lastKernel; ++i)
    referenceKernels_[static_cast<std::size_t>(std::min(i, kReferenceKinds - 1))].ReadFrom(reader);
  for (int k = std::max(lastKernel + 1, 0); k < kReferenceKinds; ++k) ResetKernel(k);
  controlType_ = ReadControlType(reader);
  for (bool* flag : {&QuotaApplied, &UseFisherPreferences, &UseFisherDiscount, &UseImportance})
    *flag = reader.ReadBoolean();
  ReadBooleanArray(reader, ModelSelection);
  ReadControlArrays(reader);
  increments_ = ReadIncrements(reader);
  ReadRealArray(reader, controlLevels_);
  ReadRealArray(reader, overfishingProbability_);
  for (double* value : {&DefaultDiscountRate, &PriceCostRatio, &TargetControl, &LimitControl})
    *value = reader.ReadFloat();
  limitState_ = ClampPercent(reader.ReadInteger());
  limitProbability_ = ClampPercent(reader.ReadInteger());
  SetSimulations(reader.ReadInteger());
  TVariateMatrix tables;
  ReadRealMatrix(reader, tables);
  PreferenceProjection.reset();
  // An empty stored matrix means there is no projection.
  if (!tables.empty()) PreferenceProjection = std::move(tables);
  ReadRealArray(reader, CurrentPreference);
  DropLiveSeries();
  packed_ = true;
  ReadFamily(reader, packedPreference_);
  ReadFamily(reader, packedProjection_);
  ReadFamily(reader, packedDensities_);
  // Runs after the reads, so the level arrays end up with increments + 1 entries whatever lengths
  // were stored.
  SizeLevelArrays();
  // Unpack recomputes this count once the level series have points.
  levelsBelowLimit_ = 0;
}

// Reads the shorter earlier layout, which has no name, kernels, preference flags, model selection,
// discount or price-cost values, and no stored series. Results are cleared first, so the scenario
// comes back with empty level series titled by index, ready for a new analysis.
void TScenario::ReadEarlierFrom(TReader& reader) {
  ClearResults();
  controlType_ = ReadControlType(reader);
  QuotaApplied = reader.ReadBoolean();
  ReadControlArrays(reader);
  const int increments = ReadIncrements(reader);
  SetSimulations(reader.ReadInteger());
  ReadRealArray(reader, controlLevels_);
  ReadRealArray(reader, overfishingProbability_);
  TargetControl = reader.ReadFloat();
  LimitControl = reader.ReadFloat();
  limitState_ = ClampPercent(reader.ReadInteger());
  limitProbability_ = ClampPercent(reader.ReadInteger());
  DropLiveSeries();
  preferenceSeries_.resize(1);
  preferenceSeries_[0].Title = IndexTitle(0);
  // Set directly rather than through SetIncrements, because the level series were just dropped and
  // are rebuilt on the next lines.
  increments_ = increments;
  levelSeries_.resize(static_cast<std::size_t>(increments) + 1);
  for (std::size_t s = 0; s < levelSeries_.size(); ++s) levelSeries_[s].Title = IndexTitle(s);
  SizeLevelArrays();
}

// ---- Packed form -------------------------------------------------------------------------

void TScenario::DropLiveSeries() {
  preferenceSeries_.clear();
  projectionSeries_.clear();
  levelSeries_.clear();
}

// A second call does nothing. After packing, the live series stay empty until Unpack.
void TScenario::Pack() {
  if (packed_) return;
  packedPreference_ = PackSharedX(preferenceSeries_);
  packedProjection_ = PackProjections(projectionSeries_);
  packedDensities_ = PackSharedX(levelSeries_);
  DropLiveSeries();
  packed_ = true;
}

void TScenario::Unpack() {
  if (!packed_) return;
  DropLiveSeries();

  if (!packedPreference_.empty()) {
    const TVector& x = packedPreference_.front();
    preferenceSeries_.resize(packedPreference_.size() - 1);
    for (std::size_t j = 0; j < preferenceSeries_.size(); ++j) {
      TChartSeries& series = preferenceSeries_[j];
      series.Title = IndexTitle(j);
      const TVector& y = packedPreference_[j + 1];
      // Series 0 gets kSeriesOwnColour and the others kFisherScoreColour, as in
      // AddPreferencePoints.
      const int colour = j == 0 ? kSeriesOwnColour : kFisherScoreColour;
      for (int i = 0; i < std::min(x.Count(), y.Count()); ++i) series.AddPoint(x[i], y[i], colour);
    }
  }

  if (!packedProjection_.empty()) {
    const TVector& start = packedProjection_.front();
    const double first = start.Count() > 0 ? start[0] : 0;
    const double step = start.Count() > 1 ? start[1] : 0;
    projectionSeries_.resize(packedProjection_.size() - 1);
    for (std::size_t j = 0; j < projectionSeries_.size(); ++j) {
      TChartSeries& series = projectionSeries_[j];
      // Titles start at 1 because series j holds projection period j + 1, as in StoreProjection.
      series.Title = IndexTitle(j + 1);
      const TVector& y = packedProjection_[j + 1];
      for (int i = 0; i < y.Count(); ++i) {
        // With a start entry of [2, 0.5], the first three points get x = 2, 2.5 and 3.
        const double x = first + i * step;
        series.AddPoint(x, y[i], ProjectionColour(x));
      }
    }
  }

  if (!packedDensities_.empty()) {
    const TVector& x = packedDensities_.front();
    levelSeries_.resize(packedDensities_.size() - 1);
    for (std::size_t s = 0; s < levelSeries_.size(); ++s) {
      TChartSeries& series = levelSeries_[s];
      series.Title = IndexTitle(s);
      const TVector& y = packedDensities_[s + 1];
      for (int i = 0; i < std::min(x.Count(), y.Count()); ++i)
        series.AddPoint(x[i], y[i], kSeriesOwnColour);
    }
  }
  // Level series are Increments + 1 in number, whatever the stored families held.
  const std::size_t levels = controlLevels_.size();
  levelSeries_.resize(levels);
  for (std::size_t s = 0; s < levels; ++s)
    if (levelSeries_[s].Title.empty()) levelSeries_[s].Title = IndexTitle(s);

  packedPreference_.clear();
  packedProjection_.clear();
  packedDensities_.clear();
  packed_ = false;

  // Below-limit counts and colours are redone only when the first level series has points, because
  // PointsBelowLimit reads its x range.
  if (!levelSeries_.empty() && !levelSeries_.front().Points.empty()) {
    levelsBelowLimit_ = PointsBelowLimit();
    ColourLevelSeries();
  }
  int limitIndex = -1, targetIndex = -1;
  // The Limit and Target suffixes go on the levels nearest the stored controls. A Missing control
  // is not finite, so it gets no suffix.
  if (HasResults() && levels > 0) {
    approximation_.SetAbscissae(controlLevels_);
    if (std::isfinite(LimitControl)) limitIndex = approximation_.NearestIndex(LimitControl);
    if (std::isfinite(TargetControl)) targetIndex = approximation_.NearestIndex(TargetControl);
  }
  TitleLevelSeries(limitIndex, targetIndex);
}

// ---- Dimensions and settings ---------------------------------------------------------------

void TScenario::SetIncrements(int n) {
  // New level series get index titles and existing ones keep their points. With fewer levels, the
  // trailing series are dropped.
  assert(n >= 0);
  if (n == increments_) return;
  increments_ = n;
  const auto levels = static_cast<std::size_t>(n) + 1;
  const std::size_t old = levelSeries_.size();
  levelSeries_.resize(levels);
  for (std::size_t s = old; s < levels; ++s) levelSeries_[s].Title = IndexTitle(s);
  SizeLevelArrays();
}

// Quota arrays follow the species count, and new entries are 0; effort arrays follow the gear
// count in the same way below.
void TScenario::SetNumberOfSpecies(int n) {
  assert(n >= 0);
  for (TVariateArray* values : {&QuotaCurrent, &QuotaMinimum, &QuotaMaximum, &QuotaNew})
    values->resize(static_cast<std::size_t>(n), 0.0);
}

void TScenario::SetNumberOfGears(int n) {
  assert(n >= 0);
  for (TVariateArray* values : {&EffortCurrent, &EffortMaximum, &EffortMinimum, &EffortNew})
    values->resize(static_cast<std::size_t>(n), 0.0);
}

void TScenario::SetControlType(int type) {
  assert(type >= ctEffort && type <= ctClosedArea);
  controlType_ = static_cast<std::uint8_t>(type);
}

// Only a changed value is stored. When level densities exist, the limit control is recomputed at
// once.
void TScenario::SetLimitProbability(int p) {
  if (p == limitProbability_) return;
  limitProbability_ = ClampPercent(p);
  if (!levelSeries_.empty() && !levelSeries_.front().Points.empty()) ComputeLimitControl();
}

// Counts the leading grid points of the first level series that lie below the limit state. For
// example, 101 points from x = 0 to x = 1 with limitState_ 40 give nearbyint(100 * 40 / 100 / 1) +
// 1 = 41 points, which covers x up to 0.4. An empty series gives 0, and one point or a flat range
// counts every point.
int TScenario::PointsBelowLimit() const {
  const std::vector<TChartPoint>& points = levelSeries_.front().Points;
  const int n = static_cast<int>(points.size());
  if (n == 0) return 0;
  const double a = points.front().X;
  const double b = points.back().X;
  if (n < 2 || !(b > a)) return n;
  // nearbyint rounds half to even in the default rounding mode.
  const double k = std::nearbyint((n - 1) * static_cast<double>(limitState_) / 100 / (b - a)) + 1;
  return static_cast<int>(std::clamp(k, 0.0, static_cast<double>(n)));
}

// Cuts every level series at the count taken from the first series: the points before
// levelsBelowLimit_ get the outside colour.
void TScenario::ColourLevelSeries() {
  for (TChartSeries& series : levelSeries_)
    for (std::size_t i = 0; i < series.Points.size(); ++i)
      series.Points[i].Colour =
          static_cast<int>(i) < levelsBelowLimit_ ? kOutsideColour : kInsideColour;
}

// Values above 99 become 100 and values below 1 become 0. When level densities exist, each level's
// overfishing probability is redone as the sum of the y values of its first levelsBelowLimit_
// points. LimitControl is left as it was until ComputeLimitControl runs.
void TScenario::SetLimitState(int p) {
  limitState_ = p > 99 ? 100 : (p < 1 ? 0 : p);
  if (levelSeries_.empty() || levelSeries_.front().Points.empty()) return;
  levelsBelowLimit_ = PointsBelowLimit();
  const std::size_t levels = std::min(levelSeries_.size(), overfishingProbability_.size());
  for (std::size_t s = 0; s < levels; ++s) {
    const std::vector<TChartPoint>& points = levelSeries_[s].Points;
    const std::size_t below = std::min(points.size(), static_cast<std::size_t>(levelsBelowLimit_));
    double sum = 0;
    for (std::size_t i = 0; i < below; ++i) sum += points[i].Y;
    overfishingProbability_[s] = sum;
  }
  ColourLevelSeries();
}

bool TScenario::EffortRangeSet() const {
  return RangeUsable(EffortMinimum, EffortMaximum);
}

bool TScenario::QuotaRangeSet() const {
  return RangeUsable(QuotaMinimum, QuotaMaximum);
}

bool TScenario::RefugeRangeSet() const {
  return RangeUsable(RefugeMinimum, RefugeMaximum);
}

// Returns a copy of the current values for the main control. An unknown control type gives an
// empty array, which PreferenceCounts treats as nothing to count.
TVariateArray TScenario::CurrentOfType() const {
  switch (controlType_) {
    case ctEffort:
      return EffortCurrent;
    case ctCatchQuota:
      return QuotaCurrent;
    case ctClosedArea:
      return RefugeCurrent;
    default:
      return {};
  }
}

TVariateArray TScenario::MinimumOfType() const {
  switch (controlType_) {
    case ctEffort:
      return EffortMinimum;
    case ctCatchQuota:
      return QuotaMinimum;
    case ctClosedArea:
      return RefugeMinimum;
    default:
      return {};
  }
}

TVariateArray TScenario::MaximumOfType() const {
  switch (controlType_) {
    case ctEffort:
      return EffortMaximum;
    case ctCatchQuota:
      return QuotaMaximum;
    case ctClosedArea:
      return RefugeMaximum;
    default:
      return {};
  }
}

// Models added by growing the selection start selected.
void TScenario::ResizeSelection(int n) {
  assert(n >= 0);
  ModelSelection.resize(static_cast<std::size_t>(n), true);
}

// ---- Results ---------------------------------------------------------------------------------

void TScenario::ResetKernel(int k) {
  referenceKernels_.at(static_cast<std::size_t>(k)).Reset();
  ResetKernelRange(k);
}

// Kind 0 is bounded to [0, 1] on a linear scale, or to [-inf, 0] on a log scale. The other kinds
// start at 0, or at -inf on a log scale, and have no upper bound.
void TScenario::ResetKernelRange(int k) {
  TWeightedNormalKernel& kernel = referenceKernels_.at(static_cast<std::size_t>(k));
  if (kernel.LogScale())
    kernel.SetLimits(-kInfinity, k == 0 ? 0.0 : kInfinity);
  else
    kernel.SetLimits(0.0, k == 0 ? 1.0 : kInfinity);
}

// Unpacks first so that no packed copy survives to be written again by WriteTo. The series keep
// their count and only lose their points. Target and limit controls reset to 0, not to Missing.
void TScenario::ClearResults() {
  Unpack();
  for (int k = 0; k < kReferenceKinds; ++k) ResetKernel(k);
  CurrentPreference.clear();
  TargetControl = 0;
  LimitControl = 0;
  levelsBelowLimit_ = 0;
  PreferenceProjection.reset();
  for (auto* family : {&preferenceSeries_, &projectionSeries_, &levelSeries_})
    for (TChartSeries& series : *family) series.Clear();
}

// Points are cleared even when the count is unchanged, so a new run starts with empty series.
void TScenario::ResizePreferenceSeries(int n) {
  assert(n >= 0);
  for (TChartSeries& series : preferenceSeries_) series.Clear();
  const std::size_t old = preferenceSeries_.size();
  preferenceSeries_.resize(static_cast<std::size_t>(n));
  for (std::size_t j = old; j < preferenceSeries_.size(); ++j)
    preferenceSeries_[j].Title = IndexTitle(j);
}

// Adds one point per series at control x. Scores or series beyond the shorter of the two counts
// are skipped.
void TScenario::AddPreferencePoints(const TVariateArray& scores, double x) {
  const std::size_t count = std::min(scores.size(), preferenceSeries_.size());
  for (std::size_t j = 0; j < count; ++j)
    preferenceSeries_[j].AddPoint(x, scores[j], j == 0 ? kSeriesOwnColour : kFisherScoreColour);
}

void TScenario::SetControlLevel(int s, double x) {
  controlLevels_.at(static_cast<std::size_t>(s)) = x;
}

// Scales the kernel's smoothed density, then plots point i at EffectiveLower + i * EffectiveStep.
void TScenario::StoreLevelDensity(int s, const TWeightedNormalKernel& kernel, double x,
                                  double scale) {
  TVector density = kernel.Smoothed();
  density.Scale(scale);
  StoreLevelDensity(s, density, kernel.EffectiveLower(), kernel.EffectiveStep(), x);
}

// The title becomes the control value x, and TitleLevelSeries may later append Limit or Target.
void TScenario::StoreLevelDensity(int s, const TVector& density, double lower, double step,
                                  double x) {
  TChartSeries& series = levelSeries_.at(static_cast<std::size_t>(s));
  series.Clear();
  series.Title = LevelTitle(x);
  for (int i = 0; i < density.Count(); ++i)
    series.AddPoint(lower + i * step, density[i], kSeriesOwnColour);
}

void TScenario::ClearProjections() {
  for (TChartSeries& series : projectionSeries_) series.Clear();
}

// Periods count from 1. Missing earlier series are appended, so storing period 3 first creates
// empty series titled "1" and "2" before "3".
void TScenario::StoreProjection(int period, const TVector& density, double step, double start) {
  assert(period >= 1 && period <= kProjectionPeriods);
  const auto index = static_cast<std::size_t>(period - 1);
  for (std::size_t j = projectionSeries_.size(); j <= index; ++j) {
    projectionSeries_.emplace_back();
    projectionSeries_.back().Title = IndexTitle(j + 1);
  }
  TChartSeries& series = projectionSeries_[index];
  series.Clear();
  for (int i = 0; i < density.Count(); ++i) {
    const double x = start + i * step;
    series.AddPoint(x, density[i], ProjectionColour(x));
  }
}

void TScenario::CopySampleResults(const TSocietySample& sample) {
  PreferenceProjection = sample.PreferenceTables();
  CurrentPreference = sample.ReferenceScores();
}

// A spline needs at least two finite, strictly increasing levels, so equal neighbours or a NaN
// give false.
bool TScenario::LevelsIncrease() const {
  if (controlLevels_.size() < 2) return false;
  for (std::size_t i = 0; i < controlLevels_.size(); ++i) {
    if (!std::isfinite(controlLevels_[i])) return false;
    if (i > 0 && !(controlLevels_[i] > controlLevels_[i - 1])) return false;
  }
  return true;
}

// On true, approximation_ holds a spline through the pairs (level, y). On false it is left as it
// was.
bool TScenario::PrepareLevelSpline(const TVariateArray& y) {
  if (!LevelsIncrease() || y.size() != controlLevels_.size()) return false;
  if (!std::all_of(y.begin(), y.end(), [](double v) { return std::isfinite(v); })) return false;
  approximation_.SetAbscissae(controlLevels_);
  approximation_.SetOrdinates(y);
  approximation_.PrepareSpline();
  return true;
}

// For effort levels 0, 10, 20, 30 with probabilities 2, 8, 15, 30 and a limit of 10, the first
// level reaching the limit is index 2, so the segment is 1. For a closed area with probabilities
// 30, 15, 8, 2, the last level reaching 10 is index 1, so the segment is again 1.
TLimitReading TScenario::FindLimitSegment(int& segment) const {
  segment = -1;
  const TVariateArray& p = overfishingProbability_;
  if (!LevelsIncrease() || p.size() != controlLevels_.size() ||
      !std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); }))
    return TLimitReading::NotAvailable;
  const double limit = limitProbability_;
  const int last = static_cast<int>(p.size()) - 1;
  const auto reaches = [&](int i) { return p[static_cast<std::size_t>(i)] >= limit; };
  if (controlType_ != ctClosedArea) {
    // More effort or quota, more risk: the first level that reaches the limit probability.
    int i = 0;
    while (i <= last && !reaches(i)) ++i;
    if (i > last) return TLimitReading::WholeRangeAcceptable;
    if (i == 0) return TLimitReading::NoControlAcceptable;
    segment = i - 1;
    return TLimitReading::Crossing;
  }
  // A larger closed area, less risk: the last level that reaches it.
  int i = last;
  while (i >= 0 && !reaches(i)) --i;
  if (i < 0) return TLimitReading::WholeRangeAcceptable;
  if (i == last) return TLimitReading::NoControlAcceptable;
  segment = i;
  return TLimitReading::Crossing;
}

TLimitReading TScenario::LimitReading() const {
  int segment = -1;
  return FindLimitSegment(segment);
}

// Returns the index of the level nearest the limit control, or -1 when the reading is not
// available. When the whole range is acceptable, the limit is the most intensive level: the last
// for effort or quota and the first for a closed area. When no control is acceptable, it is the
// least intensive level. On a crossing, the spline is inverted within the segment; in the effort
// example, that gives the control between 10 and 20 where the spline equals 10.
int TScenario::ComputeLimitControl() {
  int segment = -1;
  const TLimitReading reading = FindLimitSegment(segment);
  const bool rising = controlType_ != ctClosedArea;
  const int last = static_cast<int>(controlLevels_.size()) - 1;
  int index = -1;
  switch (reading) {
    case TLimitReading::NotAvailable:
      LimitControl = Missing;
      return -1;
    case TLimitReading::WholeRangeAcceptable:
      index = rising ? last : 0;
      break;
    case TLimitReading::NoControlAcceptable:
      index = rising ? 0 : last;
      break;
    case TLimitReading::Crossing:
      PrepareLevelSpline(overfishingProbability_);
      LimitControl = approximation_.InverseValueInSegment(limitProbability_, segment);
      return approximation_.NearestIndex(LimitControl);
  }
  LimitControl = controlLevels_[static_cast<std::size_t>(index)];
  return index;
}

// The target is where the spline through series 0 peaks. With no usable series it becomes Missing
// and -1 is returned.
int TScenario::ComputeTargetControl() {
  if (preferenceSeries_.empty() || !PrepareLevelSpline(YArray(preferenceSeries_.front()))) {
    TargetControl = Missing;
    return -1;
  }
  TargetControl = approximation_.FindMaximum();
  return approximation_.NearestIndex(TargetControl);
}

// For effort and quota, controls at or above the limit are beyond it; for a closed area, controls
// at or below it are. When no control is acceptable every x is beyond, and when all are acceptable
// or no reading exists none is.
bool TScenario::BeyondLimit(double x) const {
  switch (LimitReading()) {
    case TLimitReading::Crossing:
      return controlType_ != ctClosedArea ? x >= LimitControl : x <= LimitControl;
    case TLimitReading::NoControlAcceptable:
      return true;
    default:
      return false;
  }
}

// Only level series with points are retitled with their control value. The suffixes are appended
// afterwards, so a level that is both limit and target ends in " Limit Target".
void TScenario::TitleLevelSeries(int limitIndex, int targetIndex) {
  for (std::size_t s = 0; s < levelSeries_.size() && s < controlLevels_.size(); ++s)
    if (!levelSeries_[s].Points.empty()) levelSeries_[s].Title = LevelTitle(controlLevels_[s]);
  const auto append = [this](int index, const char* suffix) {
    if (index >= 0 && static_cast<std::size_t>(index) < levelSeries_.size())
      levelSeries_[static_cast<std::size_t>(index)].Title += suffix;
  };
  append(limitIndex, kLimitSuffix);
  append(targetIndex, kTargetSuffix);
}

// Samples the spline at 101 evenly spaced points from the first to the last level and colours each
// point by BeyondLimit. Nothing is drawn when the spline cannot be prepared.
void TScenario::FillProbabilityCurve(TChartSeries& series) {
  series.Clear();
  if (!PrepareLevelSpline(overfishingProbability_)) return;
  const double step = (controlLevels_.back() - controlLevels_.front()) / 100;
  double x = controlLevels_.front();
  for (int i = 0; i <= 100; ++i) {
    // The spline may swing beyond the percentages it passes through.
    const double y = std::clamp(approximation_.ApproxValue(x), 0.0, 100.0);
    series.AddPoint(x, y, BeyondLimit(x) ? kOutsideColour : kInsideColour);
    x += step;
  }
}

void TScenario::RecolourProbabilityCurve(TChartSeries& series) {
  for (TChartPoint& point : series.Points)
    point.Colour = BeyondLimit(point.X) ? kOutsideColour : kInsideColour;
}

// For each level, counts the rows whose value there is within 1% of their spline's value at the
// first current control (indifferent) or more than 1% above it (prefer). For example, with r = 50,
// a value of 50.4 is indifferent, 52 is preferred and 49 is neither. With several series, series 0
// is skipped; a row whose r is exactly 0 then counts as indifferent at every level. Rows whose
// spline cannot be prepared add nothing.
void TScenario::PreferenceCounts(TIntegerArray& prefer, TIntegerArray& indifferent) {
  const std::size_t levels = controlLevels_.size();
  prefer.assign(levels, 0);
  indifferent.assign(levels, 0);
  const TVariateArray current = CurrentOfType();
  if (current.empty()) return;
  // Each row is compared with its own spline's value at the current control.
  const auto count = [&](const TChartSeries& series, bool zeroIsIndifferent) {
    const TVariateArray y = YArray(series);
    if (!PrepareLevelSpline(y)) return;
    const double r = approximation_.ApproxValue(current.front());
    for (std::size_t i = 0; i < levels; ++i) {
      if (zeroIsIndifferent && r == 0) {
        ++indifferent[i];
      } else if (y[i] >= 0.99 * r) {
        ++(y[i] <= 1.01 * r ? indifferent[i] : prefer[i]);
      }
    }
  };
  if (preferenceSeries_.size() > 1) {
    for (std::size_t j = 1; j < preferenceSeries_.size(); ++j) count(preferenceSeries_[j], true);
  } else if (!preferenceSeries_.empty()) {
    count(preferenceSeries_.front(), false);
  }
}

// ---- Reports ---------------------------------------------------------------------------------

void TScenario::SettingsReport(TStringArray& lines, const TStringArray& gearNames,
                               const TStringArray& speciesNames) const {
  // Each report line is one entry; a blank line separates this scenario from earlier output.
  lines.push_back("");
  lines.push_back(std::string("Scenario") + kSeparator + Name);
  lines.push_back("SETTINGS");
  lines.push_back(std::string("Main Control") + kSeparator + ControlTypeName(controlType_));

  lines.push_back("Current Effort");
  AppendNamedValues(lines, gearNames, EffortCurrent);
  if (controlType_ != ctEffort) {
    lines.push_back("New Effort");
    AppendNamedValues(lines, gearNames, EffortNew);
  } else {
    // With effort as the main control, each gear's tested levels are listed. For example, minimum
    // 10, maximum 50 and 4 increments list 10, 20, 30, 40 and 50.
    for (std::size_t g = 0; g < EffortMinimum.size() && g < EffortMaximum.size(); ++g) {
      lines.push_back(std::string("Control Increments") + kSeparator + NameAt(gearNames, g));
      std::string values;
      for (int s = 0; s <= increments_; ++s)
        values.append(" ").append(
            FloatToStr(ControlLevelValue(EffortMinimum[g], EffortMaximum[g], increments_, s)));
      lines.push_back(values);
    }
  }

  if (QuotaApplied) {
    lines.push_back("Current Quota");
    AppendNamedValues(lines, speciesNames, QuotaCurrent);
    if (controlType_ != ctCatchQuota) {
      lines.push_back("New Quota");
      AppendNamedValues(lines, speciesNames, QuotaNew);
    }
  } else {
    lines.push_back("Quota control is not applied");
  }

  // Only the first refuge entry is reported; ReadControlArrays keeps at least one entry in each
  // refuge array after a read.
  lines.push_back(std::string("Current Refuge") + kSeparator + FloatToStr(RefugeCurrent.at(0)));
  if (controlType_ != ctClosedArea)
    lines.push_back(std::string("New Refuge") + kSeparator + FloatToStr(RefugeNew.at(0)));

  lines.push_back(UseFisherPreferences ? std::string("Fisher preferences used")
                                       : std::string("Price-cost ratio used") + kSeparator +
                                             FloatToStr(PriceCostRatio));
  lines.push_back(UseFisherDiscount ? std::string("Fisher discount used")
                                    : std::string("Default discount used") + kSeparator +
                                          FloatToStr(DefaultDiscountRate));
  lines.push_back(UseImportance ? "Fisher importance" : "Fisher importance NOT used");

  lines.push_back(std::string("Limit state (overfishing point) for stock") + kSeparator +
                  IntToStr(limitState_));
  lines.push_back(std::string("Maximum acceptable probability for overfishing") + kSeparator +
                  IntToStr(limitProbability_));
  lines.push_back("Simulation Settings");
  lines.push_back(std::string("Number of simulations") + kSeparator + IntToStr(simulations_));
  lines.push_back(std::string("Population projection time") + kSeparator +
                  IntToStr(projectionTime_));
}

// Reads by position: the mean preference at level s is point s of series 0, or nothing when that
// point is absent.
std::optional<double> TScenario::MeanPreference(std::size_t s) const {
  if (preferenceSeries_.empty() || s >= preferenceSeries_.front().Points.size()) return std::nullopt;
  return preferenceSeries_.front().Points[s].Y;
}

// Writes a header and one row per level. A missing probability or preference leaves its cell
// empty, so the columns stay aligned.
void TScenario::LevelTable(TStringArray& lines, char separator) const {
  constexpr int kDigits = 6;
  const std::string sep(1, separator);
  lines.push_back("Control" + sep + "P(overfishing) %" + sep + "Mean preference per draw");
  for (std::size_t s = 0; s < controlLevels_.size(); ++s) {
    std::string row = FormatGeneral(controlLevels_[s], kDigits) + sep;
    if (s < overfishingProbability_.size()) row += FormatGeneral(overfishingProbability_[s], kDigits);
    row += sep;
    if (const auto mean = MeanPreference(s)) row += FormatGeneral(*mean, kDigits);
    lines.push_back(row);
  }
}

// Reference points are listed when simulations reach kFewestReferenceDraws or some kernel already
// has a positive smoothed sum; otherwise a note replaces them. Each kind without density prints
// "not available".
void TScenario::ResultsReport(TStringArray& lines) const {
  lines.push_back("");
  lines.push_back("RESULTS");
  if (!HasResults()) {
    lines.push_back("An analysis is required first");
    return;
  }
  lines.push_back(std::string("Target Control") + kSeparator + ValueOrNotAvailable(TargetControl));
  lines.push_back(std::string("Limit Control") + kSeparator + ValueOrNotAvailable(LimitControl));
  switch (LimitReading()) {
    case TLimitReading::WholeRangeAcceptable:
      lines.push_back(
          "The probability of overfishing stays below the maximum acceptable probability over "
          "the whole tested range: every tested control is acceptable, and the limit control "
          "is the end of the range.");
      break;
    case TLimitReading::NoControlAcceptable:
      lines.push_back(
          "The probability of overfishing reaches the maximum acceptable probability at the "
          "least intensive tested control: no tested control is acceptable.");
      break;
    default:
      break;
  }
  const auto hasDensity = [](const TWeightedNormalKernel& kernel) {
    return kernel.Smoothed().Sum() > 0;
  };
  if (simulations_ < kFewestReferenceDraws &&
      std::none_of(referenceKernels_.begin(), referenceKernels_.end(), hasDensity)) {
    lines.push_back("Reference points need at least " + IntToStr(kFewestReferenceDraws) +
                    " simulations");
    return;
  }
  for (int k = 0; k < kReferenceKinds; ++k) {
    const TWeightedNormalKernel& kernel = referenceKernels_[static_cast<std::size_t>(k)];
    lines.push_back(std::string(ReferencePointNames[static_cast<std::size_t>(k)]) + kSeparator +
                    (hasDensity(kernel) ? kernel.SummaryText() : std::string(kNotAvailable)));
  }
}

}  // namespace sarvenna
