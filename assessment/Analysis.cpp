// The analysis of the assessment document: the control-level run, the reference-point
// distributions, the short projections at the target control and the trajectory chart.

#include "assessment/Analysis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/NumberFormat.h"
#include "numerics/Parallel.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
#include "probability/WeightedNormalKernel.h"
#include "stock/Population.h"

namespace sarvenna {

std::pair<double, double> ReferenceGrid(int kind, bool logScale, double scale) {
  switch (kind) {
    case rpCurrentStatus:
    case rpFAtMSY:
    case rpOptimumF:
      return logScale ? std::pair{-1.25, 0.25} : std::pair{-0.25, 1.25};
    case rpMSY:
      // A scale of 1 or less (a stock counted in large units) has a logarithm at or below 0,
      // which would put the upper end of the log grid at or below its lower end: the unit
      // grid serves instead, widened by the observations as they come.
      if (logScale) return {0.0, scale > 1 ? 1.25 * std::log(scale) : 1.25};
      return {-0.25 * scale, 1.25 * scale};
    case rpCatchToMSY:
    case rpFToFMSY:
    case rpOptimumFRatio:
      return logScale ? std::pair{-1.25, 0.25} : std::pair{-0.25, 2.25};
    case rpEffortAtMSY: {
      // Efforts are in the fishery's own units (boat days, hauls): the grid spans up to
      // 12.5 times the current total effort, which is the plain [0, 12.5] for efforts
      // measured relative to today's.
      const double effort = scale > 0 ? scale : 1.0;
      if (logScale) return {std::log(effort) - 2.5, std::log(effort) + 2.5};
      return {0.0, 12.5 * effort};
    }
    case rpTimeToUnexploited:
    case rpUnexploitedCPUE:
      return logScale ? std::pair{-0.25, std::log(20.25)} : std::pair{-0.25, 10.25};
    default:
      throw EOrvel(kReferencePointNotSupported);
  }
}

namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// Calls progress once every `report` steps (never when report is 0). Steps may come from
// several threads; progress is called by one of them at a time.
class TProgressCounter {
 public:
  TProgressCounter(const TProgressCallback& progress, long long total)
      : progress_(progress), report_(total / 100) {}
  void Step() {
    if (report_ <= 0 || ++count_ % report_ != 0) return;
    const std::lock_guard<std::mutex> lock(calling_);
    if (progress_) progress_();
  }

 private:
  const TProgressCallback& progress_;
  long long report_;
  std::atomic<long long> count_{0};
  std::mutex calling_;
};

// The drawn sample of the probability models holds `count` parameter sets (drawn afresh,
// with progress, when it holds another number) and is ready for GetDraw.
void PrepareDrawnSample(TKernelPDFList& list, int count, const TProgressCallback& progress) {
  if (list.SampleSize() != count) list.DrawSample(count, progress);
  list.PrepareRows();
}

// out := column divided by its value at period 0; zeros when that value is 0.
void MakeRelativeEffort(const TVector& column, TVector& out) {
  if (out.Count() != column.Count()) out.SetLength(column.Count());
  const double first = column.Count() > 0 ? column[0] : 0.0;
  for (int t = 0; t < column.Count(); ++t) out[t] = first == 0 ? 0.0 : column[t] / first;
}

// out := the catch per unit effort of one gear (catch[t] / effort[t], `withoutEffort`
// where the effort is 0 or not a number) divided by its value at period 0. False when that
// value is 0 or not finite: the series cannot be formed.
bool MakeRelativeCatchRate(const TVector& catches, const TVector& effort, double withoutEffort,
                           TVector& out) {
  const int n = std::min(catches.Count(), effort.Count());
  if (out.Count() != n) out.SetLength(n);
  for (int t = 0; t < n; ++t) {
    const double e = effort[t];
    out[t] = e == 0 || std::isnan(e) ? withoutEffort : catches[t] / e;
  }
  if (n == 0 || out[0] == 0 || !std::isfinite(out[0])) return false;
  out.ScaleInverse(out[0]);
  return true;
}

// The controls a projection sets on every population: each gear's current effort at
// period 0 and FutureEffort after; with quotas, each species' current quota at period 0 and
// FutureQuota after, and no quota otherwise; the current and the new closed proportion.
struct TProjectionControls {
  TVariateArray FutureEffort;
  bool Quotas = false;
  TVariateArray FutureQuota;
  double CurrentRefuge = 0;
  double NewRefuge = 0;
};

// The scenario's new controls, with quotas when `quotas`.
TProjectionControls NewControls(const TScenario& scenario, bool quotas) {
  return {scenario.EffortNew, quotas, scenario.QuotaNew, scenario.RefugeCurrent.at(0),
          scenario.RefugeNew.at(0)};
}

// The scenario's new controls with the items of the tested control type (gears, species or
// the closed proportion) at `tested`. The tested quota is applied whatever `quotas` says.
TProjectionControls TestedControls(const TScenario& scenario, bool quotas,
                                   const TVariateArray& tested) {
  TProjectionControls controls = NewControls(scenario, quotas);
  switch (scenario.ControlType()) {
    case ctEffort:
      controls.FutureEffort = tested;
      break;
    case ctCatchQuota:
      controls.Quotas = true;
      controls.FutureQuota = tested;
      break;
    default:
      controls.NewRefuge = tested.at(0);
      break;
  }
  return controls;
}

// The items of the tested control type at control level s of the run.
TVariateArray LevelItems(const TScenario& scenario, int s) {
  const TVariateArray minimum = scenario.MinimumOfType();
  const TVariateArray maximum = scenario.MaximumOfType();
  TVariateArray items(minimum.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i] = ControlLevelValue(minimum[i], maximum[i], scenario.Increments(), s);
  return items;
}

// The items of the tested control type at the total control value `control`, split as the
// run splits it: every item moves the same fraction of the way from its minimum to its
// maximum, the fraction at which the items sum to `control`.
TVariateArray ItemsAtControl(const TScenario& scenario, double control) {
  const TVariateArray minimum = scenario.MinimumOfType();
  const TVariateArray maximum = scenario.MaximumOfType();
  double lowest = 0, highest = 0;
  for (std::size_t i = 0; i < minimum.size(); ++i) {
    lowest += minimum[i];
    highest += maximum.at(i);
  }
  const double fraction = highest > lowest ? (control - lowest) / (highest - lowest) : 0.0;
  TVariateArray items(minimum.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i] = minimum[i] + fraction * (maximum.at(i) - minimum[i]);
  return items;
}

// The populations of a document, or independent copies of them for another thread.
std::vector<TPopulation*> DocumentPopulations(const TOrvelCatchEffort& document) {
  std::vector<TPopulation*> populations;
  for (int i = 0; i < document.NumberOfSpecies(); ++i) populations.push_back(&document.Population(i));
  return populations;
}

// Copies of a document's populations that share nothing with them: each of its own kind
// with the same columns and parameters, every further species sharing the first copy's
// effort columns as the document's species share species 0's.
class TPopulationCopies {
 public:
  explicit TPopulationCopies(const TOrvelCatchEffort& document) {
    for (TPopulation* original : DocumentPopulations(document)) {
      std::stringstream record;
      {
        TWriter writer(record);
        original->WriteTo(writer);
        writer.FlushBuffer();
      }
      // Clone makes the right kind; reading the record then gives it columns of its own.
      std::unique_ptr<TPopulation> copy;
      original->Clone(copy);
      TReader reader(record);
      copy->ReadFrom(reader);
      copy->SetSampleFraction(original->SampleFraction());
      TVariateArray parameters;
      original->GetParameters(parameters);
      copy->SetParameters(0, parameters);
      if (!copies_.empty() && original->SharesEffort()) {
        if (original->SharesCatch())
          copy->ShareAll(*copies_.front());
        else
          copy->ShareEffortOnly(*copies_.front());
      }
      copies_.push_back(std::move(copy));
    }
  }
  std::vector<TPopulation*> Populations() const {
    std::vector<TPopulation*> populations;
    for (const auto& copy : copies_) populations.push_back(copy.get());
    return populations;
  }

 private:
  std::vector<std::unique_ptr<TPopulation>> copies_;
};

// Works a set of populations (the document's own or copies) under the drawn parameter
// sets: controls, the projection of one set, and the relative series the preference
// sample scores.
class TDrawProjector {
 public:
  explicit TDrawProjector(TOrvelCatchEffort& document)
      : TDrawProjector(document, DocumentPopulations(document)) {}
  TDrawProjector(const TOrvelCatchEffort& document, std::vector<TPopulation*> populations)
      : populations_(std::move(populations)),
        scenario_(*document.CurrentScenarioRecord()),
        species_(document.NumberOfSpecies()),
        gears_(document.NumberOfGears()),
        perSpecies_(document.ParametersPerSpecies()) {}

  int Species() const { return species_; }
  int Gears() const { return gears_; }
  TPopulation& Population(int i) const { return *populations_.at(static_cast<std::size_t>(i)); }
  // Species 0 holds the effort columns that every species shares.
  TPopulation& First() const { return Population(0); }

  // Period 0 of every gear gets its current effort.
  void SetCurrentEfforts() const {
    for (int g = 0; g < gears_; ++g) First().SetEffort(g, 0, scenario_.EffortCurrent.at(g));
  }
  // Sets every control a projection depends on, so that nothing an earlier projection
  // left behind (an effort cut by a quota, another scenario's quota) carries into the next.
  void Apply(const TProjectionControls& controls) const {
    SetCurrentEfforts();
    for (int g = 0; g < gears_; ++g) First().SetFutureEffort(g, controls.FutureEffort.at(g));
    for (int i = 0; i < species_; ++i) {
      TPopulation& population = Population(i);
      if (controls.Quotas) {
        population.SetQuota(0, scenario_.QuotaCurrent.at(i));
        population.SetFutureQuota(controls.FutureQuota.at(i));
      } else {
        population.ClearQuota();
      }
      population.SetCurrentRefuge(controls.CurrentRefuge);
      population.SetNewRefuge(controls.NewRefuge);
    }
  }

  // Projects every species with its block of drawn set k; false as soon as one
  // projection is not valid.
  bool Project(const TKernelPDFList& list, int k) {
    list.GetDraw(k, draw_);
    for (int i = 0; i < species_; ++i)
      if (!ProjectSpecies(i)) return false;
    return true;
  }
  // Projects species i with its block of the set read last; its Valid flag.
  bool ProjectSpecies(int i) {
    const auto first = draw_.begin() + static_cast<std::ptrdiff_t>(i) * perSpecies_;
    block_.assign(first, first + perSpecies_);
    Population(i).Project(block_);
    return Population(i).Valid();
  }
  // The set read last, species i's parameters given without a projection.
  void GiveParameters(int i) const { Population(i).SetParameters(i * perSpecies_, draw_); }
  void Read(const TKernelPDFList& list, int k) { list.GetDraw(k, draw_); }

 private:
  std::vector<TPopulation*> populations_;  // not owned
  const TScenario& scenario_;
  int species_;
  int gears_;
  int perSpecies_;
  TVariateArray draw_;
  TVariateArray block_;
};

// Relative effort per gear and relative catch per unit effort per species and gear, with
// the views the preference sample reads. Made once per run and refilled for every draw.
//
// A period without effort has no catch rate. The preference sample multiplies rates by
// efforts, so for scoring such a rate is 0 (no fishing, no catch) rather than not a number,
// which would make the whole score not a number; the short projections leave it out.
class TRelativeSeries {
 public:
  TRelativeSeries(int species, int gears, double withoutEffort)
      : withoutEffort_(withoutEffort),
        effort_(static_cast<std::size_t>(gears)),
        catchRates_(static_cast<std::size_t>(species), std::vector<TVector>(gears)) {
    for (const TVector& series : effort_) effortViews_.push_back(&series);
    for (const auto& ofSpecies : catchRates_) {
      TSeriesViews views;
      for (const TVector& series : ofSpecies) views.push_back(&series);
      catchRateViews_.push_back(views);
    }
  }

  // Relative effort of every gear from the shared effort columns.
  void MakeEffort(const TDrawProjector& projector) {
    for (int g = 0; g < projector.Gears(); ++g)
      MakeRelativeEffort(projector.First().Effort(g), effort_[static_cast<std::size_t>(g)]);
  }
  // Relative catch rates of every species and gear; the first gear whose rate cannot be
  // formed, or -1 when all can.
  int MakeCatchRates(const TDrawProjector& projector) {
    for (int i = 0; i < projector.Species(); ++i)
      for (int g = 0; g < projector.Gears(); ++g)
        if (!MakeCatchRate(projector, i, g)) return g;
    return -1;
  }
  // Species i's relative catch rate by gear g; false when it cannot be formed.
  bool MakeCatchRate(const TDrawProjector& projector, int i, int g) {
    const TPopulation& population = projector.Population(i);
    return MakeRelativeCatchRate(population.GearCatch(g), population.Effort(g), withoutEffort_,
                                 CatchRate(i, g));
  }
  TVector& CatchRate(int i, int g) {
    return catchRates_[static_cast<std::size_t>(i)][static_cast<std::size_t>(g)];
  }
  const TSeriesViews& EffortViews() const { return effortViews_; }
  const std::vector<TSeriesViews>& CatchRateViews() const { return catchRateViews_; }

 private:
  double withoutEffort_;
  std::vector<TVector> effort_;
  std::vector<std::vector<TVector>> catchRates_;
  TSeriesViews effortViews_;
  std::vector<TSeriesViews> catchRateViews_;
};

// Restores the projection time of every population when it goes out of scope.
class TProjectionTimeGuard {
 public:
  TProjectionTimeGuard(TOrvelCatchEffort& document, int time)
      : document_(document), remembered_(document.ProjectionTime()) {
    document_.SetProjectionTime(time);
  }
  ~TProjectionTimeGuard() { document_.SetProjectionTime(remembered_); }
  TProjectionTimeGuard(const TProjectionTimeGuard&) = delete;
  TProjectionTimeGuard& operator=(const TProjectionTimeGuard&) = delete;

 private:
  TOrvelCatchEffort& document_;
  int remembered_;
};

// Appends a warning to the document's status message, one warning per line.
void AddWarning(TOrvelCatchEffort& document, const std::string& text) {
  if (!document.StatusMessage().empty()) document.AppendStatusMessage("\n");
  document.AppendStatusMessage(text);
}

// The expected catch of the current period under this set's parameters, in the gear catch
// columns of species i: the current efforts are restored (a quota may have cut them) and
// the species projected. A stock that cannot be fished now keeps zero catches.
void ProjectCurrentCatch(TDrawProjector& projector, int i) {
  TPopulation& population = projector.Population(i);
  projector.SetCurrentEfforts();
  for (int g = 0; g < projector.Gears(); ++g) population.GearCatch(g)[population.Now()] = 0;
  projector.ProjectSpecies(i);
}

// Sum over species of the population's sample scale of its first parameter, from the
// drawn sets (prepared for reading) as columns in the parameters' own units.
double SampleScaleSum(const TOrvelCatchEffort& document, int draws) {
  const TKernelPDFList& list = document.ProbabilityModels();
  DataVectorArray columns;
  for (int j = 0; j < list.Count(); ++j) columns.push_back(std::make_unique<TDataVector>(draws));
  TVariateArray draw;
  for (int d = 0; d < draws; ++d) {
    list.GetDraw(d, draw);
    for (std::size_t j = 0; j < columns.size() && j < draw.size(); ++j) (*columns[j])[d] = draw[j];
  }
  double scale = 0;
  const int perSpecies = document.ParametersPerSpecies();
  for (int i = 0; i < document.NumberOfSpecies(); ++i)
    scale += document.Population(i).SampleScale(i * perSpecies, columns);
  return scale;
}

// Refuses, before anything is projected, control values a projection cannot use: a value
// that is not a finite number or is negative, a closed proportion above 1, and a maximum
// below its minimum in the tested control. The message names the gear or species.
void CheckControls(const TScenario& scenario, const TStringArray& gearNames,
                   const TStringArray& speciesNames) {
  struct TControl {
    const char* what;  // "effort", "quota", "closed area"
    const TStringArray* names;
    const TVariateArray *current, *minimum, *maximum, *next;
    int type;
  };
  const TControl controls[] = {
      {"effort", &gearNames, &scenario.EffortCurrent, &scenario.EffortMinimum,
       &scenario.EffortMaximum, &scenario.EffortNew, ctEffort},
      {"quota", &speciesNames, &scenario.QuotaCurrent, &scenario.QuotaMinimum,
       &scenario.QuotaMaximum, &scenario.QuotaNew, ctCatchQuota},
      {"closed area", nullptr, &scenario.RefugeCurrent, &scenario.RefugeMinimum,
       &scenario.RefugeMaximum, &scenario.RefugeNew, ctClosedArea},
  };
  for (const TControl& control : controls) {
    const bool tested = control.type == scenario.ControlType();
    const auto item = [&](std::size_t i) {
      if (!control.names) return std::string();
      const std::string kind = control.type == ctEffort ? " of gear " : " of species ";
      return kind + (i < control.names->size() ? (*control.names)[i] : IntToStr(i));
    };
    const auto check = [&](const TVariateArray& values, const char* which) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name = std::string("The ") + which + " " + control.what + item(i);
        if (!std::isfinite(values[i])) throw EOrvel(name + kControlNotFinite);
        if (values[i] < 0) throw EOrvel(name + kControlNegative);
        if (control.type == ctClosedArea && values[i] > 1) throw EOrvel(name + kRefugeAboveOne);
      }
    };
    check(*control.current, "current");
    check(*control.next, "new");
    if (!tested) continue;
    check(*control.minimum, "minimum");
    check(*control.maximum, "maximum");
    for (std::size_t i = 0; i < control.minimum->size() && i < control.maximum->size(); ++i)
      if ((*control.maximum)[i] < (*control.minimum)[i])
        throw EOrvel(std::string("The maximum ") + control.what + item(i) + kMaximumBelowMinimum);
  }
}

// Why the draws of a run failed, for the message of a run in which no draw succeeds: the
// first error and the first gear without a catch rate today; draws that failed otherwise
// had invalid projections.
class TDrawFailures {
 public:
  void NoCurrentCatchRate(const std::string& gear) {
    if (gear_.empty()) gear_ = gear;
  }
  void Error(const std::string& message) {
    if (error_.empty()) error_ = message;
  }
  // Adds the failures of later draws.
  void Merge(const TDrawFailures& later) {
    NoCurrentCatchRate(later.gear_);
    Error(later.error_);
  }
  // The reason most worth telling: an error's own message, then a gear without a catch
  // rate today (every draw fails alike there), then invalid projections.
  std::string Message() const {
    if (!error_.empty()) return kNoUsableProjection + error_;
    if (!gear_.empty())
      return kNoUsableProjection + std::string(kNothingCaughtNowBy) + gear_ + kNoCatchRateToCompare;
    return kNoUsableProjection + std::string(kEveryProjectionInvalid);
  }

 private:
  std::string gear_;
  std::string error_;
};

// What the run keeps of one control level until every level is done.
struct TLevelResult {
  double Control = 0;
  TVariateArray Scores;
  TVector Density;
  double DensityLower = 0;
  double DensityStep = 0;
  int Successes = 0;
  int Worker = 0;  // the thread that worked the level, whose sample holds its table rows
  TDrawFailures Failures;
  bool SmoothingFailed = false;
};

// What one thread of the run or of the reference points works with: populations and
// preference sample of its own. The first works with the document's own populations and
// sample; the others with independent copies, whose level table rows the run takes back
// level by level.
class TLevelWorker {
 public:
  TLevelWorker(TOrvelCatchEffort& document, bool own)
      : copies_(own ? nullptr : std::make_unique<TPopulationCopies>(document)),
        sampleCopy_(own ? nullptr : document.Preferences().ScoringCopy()),
        sample_(own ? document.Preferences() : *sampleCopy_),
        projector_(document, own ? DocumentPopulations(document) : copies_->Populations()),
        relative_(document.NumberOfSpecies(), document.NumberOfGears(), 0.0) {}

  TSocietySample& Sample() { return sample_; }
  TDrawProjector& Projector() { return projector_; }
  TRelativeSeries& Relative() { return relative_; }

 private:
  std::unique_ptr<TPopulationCopies> copies_;
  std::unique_ptr<TSocietySample> sampleCopy_;
  TSocietySample& sample_;
  TDrawProjector projector_;
  TRelativeSeries relative_;
};

// The value of reference point `kind` for species i of the set the worker read last, worked
// on the worker's populations with its preference sample.
double ReferencePointOfSet(TLevelWorker& worker, int kind, int i) {
  TDrawProjector& projector = worker.Projector();
  TSocietySample& sample = worker.Sample();
  const TPreferenceObjective objective = [&sample](const TVariateArray& x) {
    return sample.SocietyObjective(x);
  };
  projector.GiveParameters(i);
  if (kind == rpCatchToMSY) ProjectCurrentCatch(projector, i);
  return ReferencePoint(projector.Population(i), kind, objective);
}

// The values of reference point `kind` of every drawn set (prepared for reading), set by
// set and species by species within a set. A set's values depend on nothing but the set,
// so blocks of sets are worked on several threads, each with populations and preference
// sample of its own; the order of the values, and so the distribution, is the same on any
// number of threads. The calling thread works the last set after the others, on the
// document's own populations, so that these are left as one thread leaves them.
TVariateArray ReferencePointValues(TOrvelCatchEffort& document, int kind,
                                   const TProjectionControls& controls, int draws) {
  const TKernelPDFList& list = document.ProbabilityModels();
  const int species = document.NumberOfSpecies();
  TVariateArray values(static_cast<std::size_t>(draws) * species);
  const auto work = [&](TLevelWorker& worker, int d) {
    worker.Projector().Read(list, d);
    for (int i = 0; i < species; ++i)
      values[static_cast<std::size_t>(d) * species + i] =
          ReferencePointOfSet(worker, kind, i);
  };
  // Small blocks: a set's optimum searches take long enough that handing out blocks costs
  // little, and the threads finish close together.
  constexpr int kBlock = 16;
  const int before = std::max(draws - 1, 0);
  const int blocks = (before + kBlock - 1) / kBlock;
  const int threads = std::max(1, std::min(ThreadCount(), blocks));
  std::vector<std::unique_ptr<TLevelWorker>> workers;
  for (int w = 0; w < threads; ++w) {
    workers.push_back(std::make_unique<TLevelWorker>(document, w == 0));
    workers.back()->Projector().Apply(controls);
  }
  RunTasks(blocks, threads, [&](int w, int block) {
    TLevelWorker& worker = *workers[static_cast<std::size_t>(w)];
    const int end = std::min(before, (block + 1) * kBlock);
    for (int d = block * kBlock; d < end; ++d) work(worker, d);
  });
  if (draws > 0) work(*workers.front(), draws - 1);
  return values;
}

}  // namespace

// ---- The control-level run ---------------------------------------------------------------------

void TOrvelCatchEffort::RunAnalysis(const TProgressCallback& progress) {
  ApplyCurrentScenario();
  const int species = NumberOfSpecies();
  const int gears = NumberOfGears();
  // One species with several gears, or several species caught by one gear.
  if ((gears > 1 && species > 1) || gears < 1 || species < 1) throw EOrvel(kWrongNumberOfVariables);

  TScenario& scenario = *CurrentScenarioRecord();
  CheckControls(scenario, GearNames(), SpeciesNames());
  TSocietySample& sample = Preferences();
  const int fisherScores = sample.CommonPriceCost ? 0 : sample.NumberOfFishers();
  const auto scoreCount = static_cast<std::size_t>(fisherScores) + 1;
  // The level tables get one row per level of this scenario: a sample read from a file has
  // none, and another scenario may have had other increments.
  const int increments = scenario.Increments();
  sample.SetLevelCount(increments + 1);
  sample.ClearLevelTables();
  const bool quotas = QuotasSet();

  TKernelPDFList& list = ProbabilityModels();
  PrepareDrawnSample(list, scenario.Simulations(), progress);

  const int draws = list.SampleSize();
  TProgressCounter counter(progress, static_cast<long long>(draws) * (increments + 1));
  std::vector<TLevelResult> levels(static_cast<std::size_t>(increments) + 1);
  // Each control level is one task: its draws in order on one thread, its results kept
  // apart until all are done, so a run gives the same figures on any number of threads.
  const int threads = std::min(ThreadCount(), increments + 1);
  std::vector<std::unique_ptr<TLevelWorker>> workers;
  for (int w = 0; w < threads; ++w) workers.push_back(std::make_unique<TLevelWorker>(*this, w == 0));

  RunTasks(increments + 1, threads, [&](int w, int s) {
    TLevelWorker& worker = *workers[static_cast<std::size_t>(w)];
    TDrawProjector& projector = worker.Projector();
    TRelativeSeries& relative = worker.Relative();
    // A kernel of the level's own, so that nothing of another level's fit (a bandwidth
    // kept where the fit failed) carries into this one.
    TWeightedNormalKernel stateKernel;
    stateKernel.SetLimits(kStateLower, kStateUpper);
    const TObservationSink addState = [&stateKernel](double x) { stateKernel.AddObservation(x); };
    TVariateArray drawScores(scoreCount);
    TLevelResult& result = levels[static_cast<std::size_t>(s)];
    result.Worker = w;
    const TVariateArray items = LevelItems(scenario, s);
    result.Control = std::accumulate(items.begin(), items.end(), 0.0);
    const TProjectionControls controls = TestedControls(scenario, quotas, items);
    TVariateArray& scores = result.Scores;
    scores.assign(scoreCount, 0.0);
    stateKernel.SetRange(kStateGridLower, kStateGridUpper);
    for (int k = 0; k < draws; ++k) {
      // One guarded unit that starts from the level's controls: a draw that fails anywhere
      // is counted as failed and leaves neither scores nor states behind.
      try {
        projector.Apply(controls);
        if (projector.Project(list, k)) {
          // A quota may have cut the projected efforts.
          relative.MakeEffort(projector);
          const int gear = relative.MakeCatchRates(projector);
          if (gear >= 0) {
            result.Failures.NoCurrentCatchRate(GearName(gear));
          } else {
            std::fill(drawScores.begin(), drawScores.end(), 0.0);
            worker.Sample().ScoreLevel(drawScores, relative.EffortViews(), s,
                                       relative.CatchRateViews());
            // The states go straight to the kernel once the draw can no longer fail.
            for (int i = 0; i < species; ++i) projector.Population(i).AddRelativeSizes(addState);
            for (std::size_t j = 0; j < scoreCount; ++j) scores[j] += drawScores[j];
            ++result.Successes;
          }
        }
      } catch (const std::exception& error) {
        result.Failures.Error(error.what());
      }
      counter.Step();
    }

    if (fisherScores > 0) {
      // The fishers' scores move to entries 1..R; entry 0 becomes their mean.
      std::copy_backward(scores.begin(), scores.end() - 1, scores.end());
      scores[0] = 0;
    }
    if (result.Successes > 0) {
      // Every score is a mean over the level's successful draws, so that runs of other
      // sizes compare; entry 0 is the mean over the fishers (or the common ratio's score).
      for (double& score : scores) score /= result.Successes;
      if (fisherScores > 0)
        scores[0] = std::accumulate(scores.begin() + 1, scores.end(), 0.0) / fisherScores;
      stateKernel.Normalise();
      try {
        stateKernel.FitBandwidth();
      } catch (const std::exception&) {
        result.SmoothingFailed = true;
      }
    }
    stateKernel.Smooth();
    // Each point holds the percentage of probability in its grid cell.
    result.Density = stateKernel.Smoothed();
    result.Density.Scale(100 * stateKernel.EffectiveStep());
    result.DensityLower = stateKernel.EffectiveLower();
    result.DensityStep = stateKernel.EffectiveStep();
  });

  // The results in level order, as one thread would have left them.
  TDrawFailures failures;
  TStringArray warnings;
  int successes = 0;
  for (int s = 0; s <= increments; ++s) {
    const TLevelResult& result = levels[static_cast<std::size_t>(s)];
    failures.Merge(result.Failures);
    if (result.SmoothingFailed)
      warnings.push_back(kSmoothingFailedFor + FormatGeneral(result.Control, 5, 2));
    successes += result.Successes;
    if (result.Worker != 0)
      sample.TakeLevelRow(workers[static_cast<std::size_t>(result.Worker)]->Sample(), s);
  }
  // The scenario keeps its earlier results when no draw could be used.
  if (successes == 0) throw EOrvel(failures.Message());

  SetQuotaApplied(quotas);
  // The report shows the projection time this run used.
  scenario.SetProjectionTime(ProjectionTime());
  scenario.ResizePreferenceSeries(static_cast<int>(scoreCount));
  TIntegerArray levelSuccesses;
  for (int s = 0; s <= increments; ++s) {
    const TLevelResult& result = levels[static_cast<std::size_t>(s)];
    scenario.AddPreferencePoints(result.Scores, result.Control);
    scenario.StoreLevelDensity(s, result.Density, result.DensityLower, result.DensityStep,
                               result.Control);
    scenario.SetControlLevel(s, result.Control);
    levelSuccesses.push_back(result.Successes);
  }
  // The status tells of this run alone.
  ClearStatusMessage();

  scenario.SetLimitState(scenario.LimitState());
  RecalculateReferencePoints();
  ProjectAtTarget(progress);
  sample.AverageLevelTables(levelSuccesses);
  scenario.CopySampleResults(sample);
  for (const std::string& warning : warnings) AddWarning(*this, warning);
}

void TOrvelCatchEffort::RedrawSample(const TProgressCallback& progress) {
  ProbabilityModels().DrawSample(CurrentScenarioRecord()->Simulations(), progress);
}

void TOrvelCatchEffort::RecalculateReferencePoints() {
  TScenario& scenario = *CurrentScenarioRecord();
  const int limitIndex = scenario.ComputeLimitControl();
  const int targetIndex = scenario.ComputeTargetControl();
  scenario.TitleLevelSeries(limitIndex, targetIndex);
  for (int kind = 0; kind < kReferenceKinds; ++kind) ReferencePointDistribution(kind);
}

// ---- Reference points --------------------------------------------------------------------------

void TOrvelCatchEffort::ReferencePointDistribution(int kind) {
  TScenario& scenario = *CurrentScenarioRecord();
  TKernelPDFList& list = ProbabilityModels();
  if (list.SampleSize() != scenario.Simulations()) list.DrawSample(scenario.Simulations(), {});
  const int draws = list.SampleSize();
  if (kind < 0 || kind >= kReferenceKinds) throw EOrvel(kReferencePointNotSupported);
  TWeightedNormalKernel& kernel = scenario.ReferenceKernel(kind);
  // Too few sets for a distribution: none is shown, rather than an earlier run's.
  if (draws < kFewestReferenceDraws) {
    scenario.ClearReferenceKernel(kind);
    return;
  }

  if (ModelType() == mtLogistic && kind == rpCurrentStatus) {
    // The current state is the first parameter: its marginal density under the drawn
    // sample's kernel.
    kernel.SetRange(-0.25, 1.25);
    list.MarginalIntoKernel(0, kernel);
    kernel.Summarise();
    ClearStatusMessage();
    AppendStatusMessage(kernel.SummaryText());
    return;
  }

  try {
    const TProjectionControls controls = NewControls(scenario, scenario.QuotaApplied);
    list.PrepareRows();
    double scale = 0;
    if (kind == rpMSY) scale = SampleScaleSum(*this, draws);
    if (kind == rpEffortAtMSY)
      scale = std::accumulate(scenario.EffortCurrent.begin(), scenario.EffortCurrent.end(), 0.0);
    const auto [lower, upper] = ReferenceGrid(kind, kernel.LogScale(), scale);
    kernel.SetRange(lower, upper);
    for (const double value : ReferencePointValues(*this, kind, controls, draws))
      kernel.AddObservation(value);
    if (kernel.ObservationCount() == 0) {
      // No set gave a value (an optimum of stocks fished past collapse): not available.
      scenario.ClearReferenceKernel(kind);
      return;
    }
    kernel.Normalise();
    kernel.FitBandwidth();
    kernel.Smooth();
    kernel.Summarise();
  } catch (const std::exception&) {
    scenario.ClearReferenceKernel(kind);
    AddWarning(*this, kSmoothingFailedFor +
                          std::string(ReferencePointNames[static_cast<std::size_t>(kind)]));
  }
}

// ---- Short projections and trajectories ---------------------------------------------------------

void TOrvelCatchEffort::ProjectAtTarget(const TProgressCallback& progress) {
  TScenario& scenario = *CurrentScenarioRecord();
  const double target = scenario.TargetControl;
  scenario.ClearProjections();
  if (!std::isfinite(target)) return;
  CheckControls(scenario, GearNames(), SpeciesNames());

  std::array<TWeightedNormalKernel, kProjectionPeriods> kernels;
  for (TWeightedNormalKernel& kernel : kernels)
    kernel.SetRange(kProjectionGridLower, kProjectionGridUpper);
  const TProjectionTimeGuard projectionTime(*this, kProjectionPeriods);
  TKernelPDFList& list = ProbabilityModels();
  PrepareDrawnSample(list, scenario.Simulations(), progress);

  // The run's own split of the target among the gears or species. An effort or quota of 0
  // catches nothing, so it has no catch rate to show: a vanishing one stands in for it,
  // whose catch rate is that of the stock left unfished.
  TVariateArray items = ItemsAtControl(scenario, target);
  if (scenario.ControlType() != ctClosedArea) {
    const TVariateArray maximum = scenario.MaximumOfType();
    for (std::size_t i = 0; i < items.size(); ++i)
      items[i] = std::max(items[i], kVanishingControl * maximum.at(i));
  }
  const TProjectionControls controls = TestedControls(scenario, scenario.QuotaApplied, items);

  TDrawProjector projector(*this);
  const int draws = list.SampleSize();
  TProgressCounter counter(progress, draws);
  TRelativeSeries relative(projector.Species(), projector.Gears(), kNotANumber);
  for (int d = 0; d < draws; ++d) {
    projector.Apply(controls);
    projector.Read(list, d);
    for (int i = 0; i < projector.Species(); ++i) {
      if (!projector.ProjectSpecies(i)) continue;
      for (int g = 0; g < projector.Gears(); ++g) {
        if (!relative.MakeCatchRate(projector, i, g)) continue;
        const TVector& rate = relative.CatchRate(i, g);
        for (int t = 1; t <= kProjectionPeriods && t < rate.Count(); ++t)
          kernels[static_cast<std::size_t>(t - 1)].AddObservation(rate[t]);
      }
    }
    counter.Step();
  }

  double lower = std::numeric_limits<double>::infinity();
  double upper = -lower;
  for (TWeightedNormalKernel& kernel : kernels) {
    kernel.Normalise();
    try {
      kernel.FitBandwidth();
    } catch (const std::exception&) {
      // The previous bandwidth serves.
    }
    kernel.Smooth();
    const auto [from, to] = kernel.PlotRange();
    lower = std::min(lower, from);
    upper = std::max(upper, to);
  }
  for (int period = 1; period <= kProjectionPeriods; ++period) {
    TWeightedNormalKernel& kernel = kernels[static_cast<std::size_t>(period - 1)];
    kernel.RegridSmoothed(lower, upper);
    scenario.StoreProjection(period, kernel.Smoothed(), kernel.EffectiveStep(),
                             kernel.EffectiveLower());
  }
}

void TOrvelCatchEffort::DrawTrajectories(TTrajectoryChart& chart,
                                         const TProgressCallback& progress) {
  chart.LegendVisible = false;
  chart.LeftAxisTitle = kTrajectoryLeftAxis;
  chart.BottomAxisTitle = kTrajectoryBottomAxis;
  TScenario& scenario = *CurrentScenarioRecord();
  CheckControls(scenario, GearNames(), SpeciesNames());
  TKernelPDFList& list = ProbabilityModels();
  PrepareDrawnSample(list, scenario.Simulations(), progress);

  TDrawProjector projector(*this);
  const TProjectionControls controls = NewControls(scenario, QuotasSet());
  const int sets = std::min(list.SampleSize(), kMostTrajectories);
  TProgressCounter counter(progress, sets);
  for (int d = 0; d < sets; ++d) {
    projector.Apply(controls);
    projector.Read(list, d);
    for (int i = 0; i < projector.Species(); ++i) {
      if (!projector.ProjectSpecies(i)) continue;
      const TPopulation& population = Population(i);
      TChartSeries& line = chart.Series.emplace_back();
      line.Title = population.Name();
      for (int t = 0; t < population.Count(); ++t)
        line.AddPoint(t, population[t], kTrajectoryColour);
    }
    counter.Step();
  }
}

// ---- Report ------------------------------------------------------------------------

void TOrvelCatchEffort::ScenarioReport(TStringArray& lines) const {
  const TScenario& scenario = *CurrentScenarioRecord();
  scenario.SettingsReport(lines, GearNames(), SpeciesNames());
  scenario.ResultsReport(lines);
}

}  // namespace sarvenna
