/*
 * Turns fishers' interview answers into rows of logistic-model parameters, one row per fisher, and
 * keeps the answers, the per-gear total effort and the current-record cursor that the data grid,
 * text exchange and spreadsheet import all act on. The answers are edited through the current
 * record (Record, First, Next), while the CPUE column count drives the parameter count, every
 * record's CPUE length and the total-effort length together. Estimate reads the records and total
 * effort to fill the sample columns, and RefreshColumns runs it quietly. WriteTo and the reader
 * constructor share one field order, so a change to one must be made to both.
 */
#include "stock/StockAssessmentInterview.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"
#include "stock/Logistic.h"

namespace sarvenna {

namespace {

// Parameters 0 to 2 come from the logistic model's own names; catchability parameters start at
// this index, one per CPUE column.
constexpr int LogisticOwnParameters = 3;
constexpr const char* ColumnNames[] = {
    "Name",           "Time Fishing", "Last Year CPUE", "Virgin CPUE Low", "Virgin CPUE High",
    "Recovery period"};
// Import messages of the name cell and the five answer cells, in table order.
constexpr const char* ImportErrors[] = {
    "Error: invalid fisher name",           "Error: invalid time fishing",
    "Error: invalid last year CPUE",        "Error: invalid low unexploited CPUE",
    "Error: invalid high unexploited CPUE", "Error: invalid recovery period"};
constexpr double RecoveryRateHigh = 1.9999999;
constexpr int RecoveryBisectionLimit = 100;

constexpr int kAnswerCount = 5;

// The five answers of a record in table order.
template <typename Record>
auto Answers(Record& record) {
  // Works for const and non-const records alike: decltype yields double* or const double*, so the
  // same table order serves reading, writing, text exchange and import.
  return std::array<decltype(&record.TimeFishing), kAnswerCount>{
      &record.TimeFishing, &record.LastYearCPUE, &record.VirginCPUELow, &record.VirginCPUEHigh,
      &record.RecoveryPeriod};
}

std::string ValueToText(double x) {
  // Missing values become empty text, which TextToValue turns back into Missing.
  return IsMissing(x) ? std::string() : FloatToStr(x);
}

double TextToValue(const std::string& text) {
  // Any text that does not parse, not only empty text, reads as Missing.
  const std::optional<double> value = TryStrToFloat(text);
  return value ? *value : Missing;
}

// Level of the unfished logistic stock after `period` periods from `start` at rate r:
// whole steps x += r x (1 - x), then the fraction of one more step.
double RecoveryLevel(double r, double period, double start) {
  // Example: r = 1, period 1.5, start 0.5 gives one whole step to 0.75, then half a step adds 0.5
  // × 0.75 × 0.25 = 0.09375, so the level is 0.84375.
  const int steps = static_cast<int>(period);
  const double fraction = period - steps;
  double x = start;
  for (int i = 0; i < steps; ++i) x += r * x * (1 - x);
  return x + fraction * r * x * (1 - x);
}

}  // namespace

TStockAssessmentInterview::TStockAssessmentInterview() {
  TModel::SetName("Interviews");
  SetCount(LogisticOwnParameters);
  const TLogistic logistic;
  for (int i = 0; i < LogisticOwnParameters; ++i) SetParameterName(i, logistic.ParameterName(i));
}

TStockAssessmentInterview::TStockAssessmentInterview(TReader& reader) : TModel(reader) {
  // Negative counts from the stream are treated as zero; the column count is checked against
  // kMaxStoredCount before anything is sized from it.
  const int columns = std::max(0, static_cast<int>(reader.ReadInteger()));
  const int fishers = std::max(0, static_cast<int>(reader.ReadInteger()));
  if (columns > kMaxStoredCount) throw EValueStream(kInvalidPropertyValue);
  // Each fisher's record holds a name, the answers and a value per column, every one at
  // least two bytes long.
  reader.RequireRoomFor(fishers, 2 * (1 + static_cast<std::int64_t>(kAnswerCount) + columns));
  // NumberOfCPUEColumns is derived from cpueHigh_, so this sets the column count; with zero
  // columns it becomes -1.
  cpueHigh_ = columns - 1;
  gear_ = reader.ReadInteger();
  ReadRealArray(reader, totalEffort_);
  // Pads with zero effort, or truncates, so the total effort has exactly one entry per CPUE
  // column.
  totalEffort_.resize(static_cast<std::size_t>(columns), 0.0);
  reader.ReadFloat();  // reserved
  Equilibrium = reader.ReadBoolean();
  fishers_.resize(static_cast<std::size_t>(fishers));
  for (TFisherRec& record : fishers_) {
    record.Name = reader.ReadString();
    for (double* answer : Answers(record)) *answer = reader.ReadFloat();
    record.CPUE.resize(static_cast<std::size_t>(columns));
    for (double& cpue : record.CPUE) cpue = reader.ReadFloat();
  }
  // The cursor starts on the first record; Record() raises std::out_of_range here when there are
  // no fishers.
  current_ = 0;
}

void TStockAssessmentInterview::WriteTo(TWriter& writer) const {
  TModel::WriteTo(writer);
  writer.WriteInteger(NumberOfCPUEColumns());
  writer.WriteInteger(NumberOfFishers());
  writer.WriteInteger(gear_);
  WriteRealArray(writer, totalEffort_);
  // Reserved real; the reader constructor reads it and discards it.
  writer.WriteFloat(0);
  writer.WriteBoolean(Equilibrium);
  for (const TFisherRec& record : fishers_) {
    writer.WriteString(record.Name);
    for (const double* answer : Answers(record)) writer.WriteFloat(*answer);
    for (int i = 0; i < NumberOfCPUEColumns(); ++i) {
      // Records whose CPUE is shorter than the column count are padded with Missing, so each
      // record always carries exactly as many reals as the reader expects.
      writer.WriteFloat(i < static_cast<int>(record.CPUE.size()) ? record.CPUE[i] : Missing);
    }
  }
}

// Example: start 0 with one CPUE column gives seven columns: formats[0] is text, 1 to 6 are real,
// and 7 is returned as the next start.
int TStockAssessmentInterview::AppendFormats(FormatArray& formats, int start) const {
  const int end = start + NumberOfColumns();
  if (static_cast<int>(formats.size()) < end) formats.resize(static_cast<std::size_t>(end));
  formats[start] = ftString;
  std::fill(formats.begin() + start + 1, formats.begin() + end, ftFloat);
  return end;
}

void TStockAssessmentInterview::AppendLevelLists(std::vector<TLevelList>& lists, int start) const {
  const int end = start + NumberOfColumns();
  if (static_cast<int>(lists.size()) < end) lists.resize(static_cast<std::size_t>(end));
  std::fill(lists.begin() + start, lists.begin() + end, nullptr);
}

void TStockAssessmentInterview::RefreshColumns() {
  if (NumberOfFishers() > 0) {
    try {
      // A failed estimate leaves the sample columns as they were, so the base refresh then works
      // on the previous rows.
      Estimate();
    } catch (const std::exception&) {
      // Bad answers keep the previous rows; the screens report them when estimating.
    }
  }
  TModel::RefreshColumns();
}

// ---- Records ---------------------------------------------------------------------------------

void TStockAssessmentInterview::SetNumberOfFishers(int n) {
  n = std::max(n, 0);
  if (n == NumberOfFishers()) return;
  TFisherRec blank;
  blank.CPUE.assign(static_cast<std::size_t>(NumberOfCPUEColumns()), 0.0);
  // Existing records keep their answers; only the added ones take the blank with zero CPUE in
  // every column.
  fishers_.resize(static_cast<std::size_t>(n), blank);
  // Shrinking past the cursor moves it to the last record; with n = 0 it becomes -1, so Record()
  // then raises.
  if (current_ >= n) current_ = n - 1;
}

void TStockAssessmentInterview::SetNumberOfCPUEColumns(int n) {
  n = std::max(n, 0);
  if (n == NumberOfCPUEColumns()) return;
  // The parameter count is the three own parameters plus one catchability per CPUE column, for
  // example two columns give five parameters.
  SetCount(n + LogisticOwnParameters);
  totalEffort_.resize(static_cast<std::size_t>(n), 0.0);
  for (TFisherRec& record : fishers_) record.CPUE.resize(static_cast<std::size_t>(n), 0.0);
  cpueHigh_ = n - 1;
  // Without gear names, the catchability parameters keep whatever names they had before.
  if (gearNames_) NameCatchability();
}

void TStockAssessmentInterview::SetCurrent(int i) {
  // The upper limit is floored at 0, so with no fishers the cursor becomes 0 and still points at
  // no record.
  current_ = std::clamp(i, 0, std::max(NumberOfFishers() - 1, 0));
}

void TStockAssessmentInterview::Next() {
  if (current_ < NumberOfFishers() - 1) ++current_;
}

TFisherRec& TStockAssessmentInterview::Record() {
  return fishers_.at(static_cast<std::size_t>(current_));
}

const TFisherRec& TStockAssessmentInterview::Record() const {
  return fishers_.at(static_cast<std::size_t>(current_));
}

// ---- Gear and effort ---------------------------------------------------------------------------

void TStockAssessmentInterview::NameCatchability() {
  const int columns = Count() - LogisticOwnParameters;
  if (columns <= 0) return;
  // CPUE column i gives the catchability of the i-th gear from the interview's gear on
  // (from gear 0 when none is chosen), named as a logistic model with those gears names
  // it; the first column of a model without a gear is plain "q".
  const int first = std::max(gear_, 0);
  TLogistic logistic;
  // The model is given enough gears that CatchabilityName(first + i) exists for every column; for
  // example, gear 2 with two columns names gears 2 and 3.
  logistic.SetNumberOfGears(first + columns);
  for (int i = 0; i < columns; ++i) {
    const std::string name = i == 0 && gear_ < 0 ? "q" : logistic.CatchabilityName(first + i);
    SetParameterName(LogisticOwnParameters + i, name);
  }
}

void TStockAssessmentInterview::SetGearNames(const TStringArray* names) {
  gearNames_ = names;
  // SetNumberOfCPUEColumns names the parameters only when the count changes, so NameCatchability
  // is called again to cover a list that already had one column.
  SetNumberOfCPUEColumns(1);
  NameCatchability();
}

void TStockAssessmentInterview::SetGear(int g) {
  gear_ = g;
  // With g < 0 the parameter names stay as they were.
  if (gearNames_ && g >= 0) NameCatchability();
}

void TStockAssessmentInterview::CPUESummary(double& sum, int& count, int& gear) const {
  gear = gear_;
  for (const TFisherRec& record : fishers_) {
    if (record.CPUE.empty()) continue;
    sum += record.CPUE[0];
    ++count;
  }
}

double TStockAssessmentInterview::GearTotalEffort() const {
  return totalEffort_.empty() ? 0.0 : totalEffort_[0];
}

void TStockAssessmentInterview::SetStandardEffort(const TVariateArray& efforts) {
  // Without a chosen gear the standard effort is left unchanged; Estimate then computes it from
  // the total efforts.
  if (gear_ >= 0) standardEffort_ = efforts.at(static_cast<std::size_t>(gear_));
}

// ---- Text exchange -----------------------------------------------------------------------------

void TStockAssessmentInterview::WriteRecord(TStringArray& strings) const {
  const TFisherRec& record = Record();
  strings.push_back(record.Name);
  for (const double* answer : Answers(record)) strings.push_back(ValueToText(*answer));
  for (double cpue : record.CPUE) strings.push_back(ValueToText(cpue));
}

void TStockAssessmentInterview::ReadRecord(const TStringArray& strings, int start) {
  TFisherRec& record = Record();
  record.Name = strings.at(static_cast<std::size_t>(start));
  int item = start + 1;
  for (double* answer : Answers(record)) {
    *answer = TextToValue(strings.at(static_cast<std::size_t>(item++)));
  }
  for (double& cpue : record.CPUE) cpue = TextToValue(strings.at(static_cast<std::size_t>(item++)));
}

void TStockAssessmentInterview::WriteTotalEffort(TStringArray& strings) const {
  for (double effort : totalEffort_) strings.push_back(ValueToText(effort));
}

void TStockAssessmentInterview::ReadTotalEffort(const TStringArray& strings, int start) {
  // Reads exactly one string per CPUE column starting at start; a short array raises
  // std::out_of_range through at().
  for (std::size_t i = 0; i < totalEffort_.size(); ++i) {
    totalEffort_[i] = TextToValue(strings.at(static_cast<std::size_t>(start) + i));
  }
}

void TStockAssessmentInterview::Headings(TStringArray& strings) const {
  strings.push_back("");
  for (const char* name : ColumnNames) strings.push_back(name);
  const bool named = gearNames_ && gear_ >= 0 && gear_ < static_cast<int>(gearNames_->size());
  // The gear index is range-checked against the list before use; otherwise every CPUE column is
  // headed plainly "CPUE".
  const std::string heading = named ? (*gearNames_)[gear_] + " " + "CPUE" : "CPUE";
  for (int i = 0; i < NumberOfCPUEColumns(); ++i) strings.push_back(heading);
}

// ---- Estimate ---------------------------------------------------------------------------------

double TStockAssessmentInterview::RecoveryRate(double target, double period, double start) const {
  // The negated test also sends a NaN target to 0.
  if (!(target > 0 && target <= 1)) return 0;
  // The bracket is [0, RecoveryRateHigh] with the first trial at r = 1; a level above the target
  // lowers the upper end, otherwise the lower end rises.
  double low = 0, high = RecoveryRateHigh;
  double r = 1;
  double level = RecoveryLevel(r, period, start);
  for (int step = 0; step < RecoveryBisectionLimit; ++step) {
    if (target < level) {
      high = r;
    } else {
      low = r;
    }
    r = (low + high) / 2;
    level = RecoveryLevel(r, period, start);
    // Stops once the level is within Tolerance; otherwise the midpoint after
    // RecoveryBisectionLimit halvings is returned.
    if (std::abs(level - target) < Tolerance) break;
  }
  return r;
}

double TStockAssessmentInterview::MeanCPUE(int i) const {
  double sum = 0;
  int count = 0;
  for (const TFisherRec& record : fishers_) {
    // at() raises std::out_of_range when a record holds fewer than i + 1 CPUE values.
    const double cpue = record.CPUE.at(static_cast<std::size_t>(i));
    if (IsMissing(cpue)) continue;
    sum += cpue;
    ++count;
  }
  // Returns Missing when no fisher gave column i, which Estimate reports as a missing CPUE for
  // that column.
  return count > 0 ? sum / count : Missing;
}

// For each fisher, with m the middle of his unexploited catch rates and N fishers:
//   d = CPUE/m (current proportion), t = VirginCPUELow/m (proportion counted as recovered),
//   L' and U' his last-year and current CPUE shrunk toward the means by 1/sqrt(N),
//   r = RecoveryRate(t, RecoveryPeriod, d),
//   h = (L' - U' + r L' (1 - LastYearCPUE/m)) / (W L')  (exploitation per unit effort;
//       (1 - d) r / W under the equilibrium assumption), W the total effort base,
//   q = -ln(1 - h W) / W (h W the proportion caught over the effort W), Binf = U' / (q d).
void TStockAssessmentInterview::Estimate() {
  const int fishers = NumberOfFishers();
  if (fishers == 0) throw EStockAssessmentInterview(kInterviewNoData);
  // One row per fisher is set before Column(k)[f] is written below.
  SetSampleCount(fishers);

  // A fisher without a current catch rate would spoil the means of everyone's rows.
  double lastYearSum = 0, currentSum = 0;
  for (const TFisherRec& record : fishers_) {
    // This check also guarantees at least one CPUE column, so totalEffort_[0], columnMeans[0] and
    // record.CPUE[0] exist further on.
    if (record.CPUE.empty() || IsMissing(record.CPUE[0])) {
      throw EStockAssessmentInterview(kInterviewDataInvalid + record.Name);
    }
    lastYearSum += record.LastYearCPUE;
    currentSum += record.CPUE[0];
  }
  const double lastYearMean = lastYearSum / fishers;
  const double currentMean = currentSum / fishers;
  // Each fisher's catch rate is pulled toward the mean by 1/s. Example: N = 4 gives s = 2, so with
  // a mean of 6 an own value of 8 becomes 7. With one fisher, s = 1 and the own value is kept.
  const double s = std::sqrt(static_cast<double>(fishers));

  TVariateArray columnMeans(static_cast<std::size_t>(NumberOfCPUEColumns()));
  for (int i = 0; i < NumberOfCPUEColumns(); ++i) {
    // A total effort of zero or less fails only when gear names are set.
    if (!(totalEffort_[i] > 0) && gearNames_) {
      throw EStockAssessmentInterview(kInterviewNoTotalEffort + std::to_string(i));
    }
    columnMeans[i] = MeanCPUE(i);
    if (IsMissing(columnMeans[i])) {
      throw EStockAssessmentInterview(kInterviewNoCPUE + std::to_string(i));
    }
  }

  for (int f = 0; f < fishers; ++f) {
    const TFisherRec& record = fishers_[f];
    const double m = (record.VirginCPUELow + record.VirginCPUEHigh) / 2;
    // With m > 0 and Low < High, t = Low/m is below 1. A Low of zero or less makes RecoveryRate
    // return r = 0.
    if (!(m > 0) || record.VirginCPUELow >= record.VirginCPUEHigh) {
      throw EStockAssessmentInterview(kInterviewDataInvalid + record.Name);
    }
    // Example: Low 8 and High 12 give m = 10, so a current CPUE of 5 gives d = 0.5 and t = 0.8.
    const double d = record.CPUE[0] / m;
    const double t = record.VirginCPUELow / m;
    const double lastYear = lastYearMean + (record.LastYearCPUE - lastYearMean) / s;
    const double current = currentMean + (record.CPUE[0] - currentMean) / s;
    const double r = RecoveryRate(t, record.RecoveryPeriod, d);

    double effortBase;
    // A gear-specific standard effort is used only if it is at least this column's total effort;
    // otherwise the effort is standardized across the columns.
    if (gear_ >= 0 && standardEffort_ >= totalEffort_[0]) {
      effortBase = standardEffort_;
    } else {
      standardEffort_ = 0;
      for (int i = 0; i < NumberOfCPUEColumns(); ++i) {
        // Each gear's effort is converted to column-0 units by its relative mean catch rate.
        // Example: totals 100 and 50 with means 4 and 2 give 100 + 50 × 2/4 = 125.
        standardEffort_ += totalEffort_[i] * columnMeans[i] / columnMeans[0];
      }
      effortBase = standardEffort_;
    }

    const double h = Equilibrium
                         ? (1 - d) * r / effortBase
                         : (lastYear - current + r * lastYear * (1 - record.LastYearCPUE / m)) /
                               (effortBase * lastYear);
    // h W is the proportion of the stock caught over the effort W: q W = -ln(1 - h W).
    const double caught = h * effortBase;
    // The log below needs 0 < caught < 1; a NaN also fails this test.
    if (!(caught > 0 && caught < 1)) {
      throw EStockAssessmentInterview(kInterviewDataInvalid + record.Name);
    }
    // Example under equilibrium: d = 0.5, r = 0.4 and W = 100 give h = 0.002, so caught = 0.2 and
    // q = -ln 0.8 / 100 ≈ 0.00223.
    const double q = -std::log(1 - caught) / effortBase;

    Column(0)[f] = d;
    Column(1)[f] = r;
    // Continuing the example with a shrunk current CPUE of 7: Binf = 7 / (0.00223 × 0.5) ≈ 6274.
    Column(2)[f] = current / (q * d);
    Column(3)[f] = q;
    for (int i = 1; i < NumberOfCPUEColumns(); ++i) {
      const double cpue = record.CPUE[i];
      // Each further column's catchability is q scaled by that gear's catch rate relative to
      // column 0; an unanswered column gives Missing in that row.
      Column(LogisticOwnParameters + i)[f] = IsMissing(cpue) ? Missing : q * cpue / record.CPUE[0];
    }
  }
}

void TStockAssessmentInterview::ImportFromSpreadsheet(const TSheetRange& range) {
  if (range.ColumnCount() != NumberOfColumns()) {
    throw EStockAssessmentInterview(kInterviewColumnCount);
  }
  // The first row holds headings; one row or none leaves no fishers, since a negative count is
  // treated as zero.
  SetNumberOfFishers(range.RowCount() - 1);
  First();
  // Next() runs after each row, so row k fills record k - 2 in order.
  for (int row = 2; row <= range.RowCount(); ++row, Next()) {
    TFisherRec& record = Record();
    const TCellValue name = range.Cell(row, 1);
    if (!name.IsText()) throw EStockAssessmentInterview(ImportErrors[0]);
    record.Name = name.Text;
    int column = 2;
    for (double* answer : Answers(record)) {
      const TCellValue cell = range.Cell(row, column);
      // Column c's message is ImportErrors[c - 1]; for example, column 2 reports "invalid time
      // fishing".
      if (!cell.IsNumber()) throw EStockAssessmentInterview(ImportErrors[column - 1]);
      *answer = cell.Number;
      ++column;
    }
    for (double& cpue : record.CPUE) {
      const TCellValue cell = range.Cell(row, column++);
      // Non-numeric CPUE cells are not errors; they become Missing.
      cpue = cell.IsNumber() ? cell.Number : Missing;
    }
  }
}

}  // namespace sarvenna
