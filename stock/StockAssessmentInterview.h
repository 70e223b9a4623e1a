#pragma once

#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"
#include "statistics/Model.h"

namespace sarvenna {

class TReader;
class TWriter;
class TSheetRange;

// Failures of the interview model: bad answers and bad spreadsheet selections.
SARVENNA_EXCEPTION(EStockAssessmentInterview);

inline constexpr const char* kInterviewNoData = "You must load data into interview model";
// Followed by the CPUE column index.
inline constexpr const char* kInterviewNoTotalEffort =
    "You must define the total effort in the fishery for gear ";
inline constexpr const char* kInterviewNoCPUE = "You must define at least one CPUE for gear ";
// Followed by the fisher's name.
inline constexpr const char* kInterviewDataInvalid = "Data invalid: please check ";
inline constexpr const char* kInterviewColumnCount = "Error: incorrect number of columns";

// One fisher's answers.
struct TFisherRec {
  std::string Name;
  double TimeFishing = 0;  // kept and saved, not used in the estimate
  double LastYearCPUE = 0;
  double VirginCPUELow = 0;
  double VirginCPUEHigh = 0;
  double RecoveryPeriod = 0;
  TVariateArray CPUE;  // current catch per unit effort, one per CPUE column; Missing if not given
};

// Fishers' interview answers turned into points in the parameter space of the logistic
// stock model: one data row per fisher with the current proportion "Bnow", the rate of
// increase "r", the unexploited biomass "Binf" and the gear's catchability (plus one
// relative catchability per further CPUE column). The rows are the model's sample columns
// (one column per parameter); the probability models build a kernel density over them.
//
// GearNames is a view of the assessment's gear names (not owned); the document sets it
// and must keep the list alive while it is set.
class TStockAssessmentInterview : public TModel {
 public:
  // Named "Interviews"; no fishers, no CPUE column, no gear; parameters "Bnow", "r", "Binf".
  TStockAssessmentInterview();
  // Reads the record written by WriteTo; Current = 0, no gear names.
  explicit TStockAssessmentInterview(TReader& reader);

  // Record: the TModel record, then the number of CPUE columns, the number of fishers,
  // Gear, TotalEffort (count and reals), a reserved real 0, Equilibrium, and per fisher
  // the name, the five answers and one real per CPUE column.
  void WriteTo(TWriter& writer) const override;

  // The table layout: "Name" as text, every other column real.
  int AppendFormats(FormatArray& formats, int start) const override;
  // No column has factor levels (null entries).
  void AppendLevelLists(std::vector<TLevelList>& lists, int start) const override;
  // With at least one fisher, Estimate (a failure is ignored: the rows stay as they were);
  // then the base refresh.
  void RefreshColumns() override;

  // -- Records ----------------------------------------------------------------------------
  int NumberOfCPUEColumns() const { return cpueHigh_ + 1; }
  int NumberOfFishers() const { return static_cast<int>(fishers_.size()); }
  // Table columns: name, five answers, the CPUE columns.
  int NumberOfColumns() const { return NumberOfCPUEColumns() + 6; }
  int Current() const { return current_; }
  // Negative n counts as 0; new records get zero CPUE for every column.
  void SetNumberOfFishers(int n);
  // Negative n counts as 0. Parameter count n + 3; TotalEffort and every record's CPUE
  // resized to n; with gear names set, the catchability parameters are named (see
  // SetGear).
  void SetNumberOfCPUEColumns(int n);
  // Current := i clamped to 0..NumberOfFishers-1; First is SetCurrent(0); Next advances
  // unless on the last record.
  void SetCurrent(int i);
  void First() { SetCurrent(0); }
  void Next();
  // The current record; none (Current outside the records) raises std::out_of_range.
  TFisherRec& Record();
  const TFisherRec& Record() const;
  const TFisherRec& Fisher(int i) const { return fishers_.at(static_cast<std::size_t>(i)); }
  // Setters of the current record.
  void SetFisherName(const std::string& name) { Record().Name = name; }
  void SetTimeFishing(double x) { Record().TimeFishing = x; }
  void SetLastYearCPUE(double x) { Record().LastYearCPUE = x; }
  void SetVirginCPUELow(double x) { Record().VirginCPUELow = x; }
  void SetVirginCPUEHigh(double x) { Record().VirginCPUEHigh = x; }
  void SetRecoveryPeriod(double x) { Record().RecoveryPeriod = x; }
  // The current record's CPUE array (writing into it changes the record).
  TVariateArray& CPUE() { return Record().CPUE; }

  // -- Gear and effort ----------------------------------------------------------------------
  // Stores the list (not owned) and sets one CPUE column.
  void SetGearNames(const TStringArray* names);
  const TStringArray* GearNames() const { return gearNames_; }
  // Stores g; with gear names and g >= 0 the catchability parameters are named after the
  // gears from g on: parameter 3 + i as a logistic model names gear g + i's catchability
  // (q00, q10, ... from gear 0). Without a chosen gear parameter 3 is "q" and the further
  // ones count from gear 0 (q10, q20, ...).
  void SetGear(int g);
  int Gear() const { return gear_; }
  TVariateArray& TotalEffort() { return totalEffort_; }
  double StandardEffort() const { return standardEffort_; }
  // gear := Gear; adds every fisher's first CPUE to sum and 1 to count.
  void CPUESummary(double& sum, int& count, int& gear) const;
  // TotalEffort[0], or 0 without CPUE columns.
  double GearTotalEffort() const;
  // With Gear >= 0, StandardEffort := efforts[Gear].
  void SetStandardEffort(const TVariateArray& efforts);
  bool Equilibrium = false;

  // -- Text exchange (data grid) --------------------------------------------------------------
  // Appends the current record: name, the five answers, each CPUE ("" for Missing).
  void WriteRecord(TStringArray& strings) const;
  // Reads the current record from strings[start] (name), start+1..start+5 (answers) and
  // start+6.. (CPUE; an empty text gives Missing). Unreadable answers read as Missing.
  void ReadRecord(const TStringArray& strings, int start);
  void WriteTotalEffort(TStringArray& strings) const;
  void ReadTotalEffort(const TStringArray& strings, int start);
  // "", the six column names, then per CPUE column "CPUE" (no gear chosen) or the gear's
  // name + " " + "CPUE".
  void Headings(TStringArray& strings) const;

  // -- Estimate -----------------------------------------------------------------------------
  // The rate r with which the unfished logistic stock grows from the proportion start to
  // target in period periods (whole logistic steps and a fractional last step), found by
  // bisection on [0, 1.9999999] to within Tolerance (at most 100 steps); 0 when target is
  // not in (0, 1].
  double RecoveryRate(double target, double period, double start) const;
  // Replaces the data rows, one per fisher (see the unit's source for the formulas).
  // Raises EStockAssessmentInterview for no fishers, a missing total effort or CPUE
  // column, and "Data invalid: please check " + name for the first fisher whose answers
  // give no estimate; earlier rows have then been replaced.
  void Estimate();
  // Reads the answers from a selection with NumberOfColumns columns and a heading row;
  // one fisher per following row. Raises EStockAssessmentInterview at the first bad cell
  // (the records read so far stay): "Error: incorrect number of columns", "Error: invalid
  // fisher name", "Error: invalid time fishing", ..., "Error: invalid recovery period".
  void ImportFromSpreadsheet(const TSheetRange& range);

 private:
  // Names the catchability parameters (3 and beyond) from the gear, as SetGear says.
  void NameCatchability();
  // Mean of the present values of CPUE column i over the fishers.
  double MeanCPUE(int i) const;

  int cpueHigh_ = -1;
  int current_ = -1;
  std::vector<TFisherRec> fishers_;
  const TStringArray* gearNames_ = nullptr;  // not owned
  int gear_ = -1;
  TVariateArray totalEffort_;
  double standardEffort_ = 0;
};

}  // namespace sarvenna
