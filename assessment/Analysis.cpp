// The analysis of the assessment document: the control-level run, the reference-point
// distributions, the short projections at the target control and the trajectory chart.

#include "assessment/Analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/NumberFormat.h"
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

// Calls progress once every `report` steps (never when report is 0).
class TProgressCounter {
 public:
  TProgressCounter(const TProgressCallback& progress, long long total)
      : progress_(progress), report_(total / 100) {}
  void Step() {
    if (report_ <= 0 || ++count_ < report_) return;
    count_ = 0;
    if (progress_) progress_();
  }

 private:
  const TProgressCallback& progress_;
  long long report_;
  long long count_ = 0;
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

// Works the populations of a document under the drawn parameter sets: controls, the
// projection of one set, and the relative series the preference sample scores.
class TDrawProjector {
 public:
  explicit TDrawProjector(TOrvelCatchEffort& document)
      : document_(document),
        scenario_(*document.CurrentScenarioRecord()),
        species_(document.NumberOfSpecies()),
        gears_(document.NumberOfGears()),
        perSpecies_(document.ParametersPerSpecies()) {}

  int Species() const { return species_; }
  int Gears() const { return gears_; }
  TPopulation& Population(int i) const { return document_.Population(i); }
  // Species 0 holds the effort columns that every species shares.
  TPopulation& First() const { return document_.Population(0); }

  // Period 0 of every gear gets its current effort.
  void SetCurrentEfforts() const {
    for (int g = 0; g < gears_; ++g) First().SetEffort(g, 0, scenario_.EffortCurrent.at(g));
  }
  // Period 0 of every gear gets its current effort, the later periods future[g].
  void SetEfforts(const TVariateArray& future) const {
    SetCurrentEfforts();
    for (int g = 0; g < gears_; ++g) First().SetFutureEffort(g, future.at(g));
  }
  // Period 0 of every species gets its current quota, the later periods future[i].
  void SetQuotas(const TVariateArray& future) const {
    for (int i = 0; i < species_; ++i) {
      Population(i).SetQuota(0, scenario_.QuotaCurrent.at(i));
      Population(i).SetFutureQuota(future.at(i));
    }
  }
  void SetRefuges(double current, double next) const {
    for (int i = 0; i < species_; ++i) {
      Population(i).SetCurrentRefuge(current);
      Population(i).SetNewRefuge(next);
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
  TOrvelCatchEffort& document_;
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
    for (int g = 0; g < projector.Gears(); ++g) MakeEffortOf(projector, g);
  }
  void MakeEffortOf(const TDrawProjector& projector, int g) {
    MakeRelativeEffort(projector.First().Effort(g), effort_[static_cast<std::size_t>(g)]);
  }
  // Relative catch rates of every species and gear; false when one cannot be formed.
  bool MakeCatchRates(const TDrawProjector& projector) {
    for (int i = 0; i < projector.Species(); ++i)
      if (!MakeCatchRatesOf(projector, i)) return false;
    return true;
  }
  bool MakeCatchRatesOf(const TDrawProjector& projector, int i) {
    for (int g = 0; g < projector.Gears(); ++g)
      if (!MakeCatchRate(projector, i, g)) return false;
    return true;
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

// Each gear's share of total: total * current[g] / sum of current (equal shares when the
// current values do not sum to a positive number).
TVariateArray ShareInProportion(double total, const TVariateArray& current) {
  double sum = 0;
  for (double value : current) sum += value;
  TVariateArray shares(current.size());
  for (std::size_t g = 0; g < current.size(); ++g)
    shares[g] = sum > 0 ? total * current[g] / sum : total / static_cast<double>(current.size());
  return shares;
}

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

// Sum over species of the population's sample scale of its first parameter, from the
// drawn sets (prepared for reading) as columns in the parameters' own units.
// The expected catch of the current period under this set's parameters, in the gear catch
// columns of species i: the current efforts are restored (a quota may have cut them) and
// the species projected. A stock that cannot be fished now keeps zero catches.
void ProjectCurrentCatch(TDrawProjector& projector, int i) {
  TPopulation& population = projector.Population(i);
  projector.SetCurrentEfforts();
  for (int g = 0; g < projector.Gears(); ++g) population.GearCatch(g)[population.Now()] = 0;
  projector.ProjectSpecies(i);
}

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

}  // namespace

// ---- The control-level run ---------------------------------------------------------------------

void TOrvelCatchEffort::RunAnalysis(const TProgressCallback& progress) {
  ApplyCurrentScenario();
  const int species = NumberOfSpecies();
  const int gears = NumberOfGears();
  // One species with several gears, or several species caught by one gear.
  if ((gears > 1 && species > 1) || gears < 1 || species < 1) throw EOrvel(kWrongNumberOfVariables);

  TScenario& scenario = *CurrentScenarioRecord();
  // The report shows the projection time this run used.
  scenario.SetProjectionTime(ProjectionTime());
  TSocietySample& sample = Preferences();
  const int fisherScores = sample.CommonPriceCost ? 0 : sample.NumberOfFishers();
  const auto scoreCount = static_cast<std::size_t>(fisherScores) + 1;
  TVariateArray scores(scoreCount), drawScores(scoreCount);
  // The level tables get one row per level of this scenario: a sample read from a file has
  // none, and another scenario may have had other increments.
  sample.SetLevelCount(scenario.Increments() + 1);
  sample.ClearLevelTables();
  scenario.ResizePreferenceSeries(static_cast<int>(scoreCount));

  SetQuotaApplied(QuotasSet());
  const bool quotas = scenario.QuotaApplied;

  TWeightedNormalKernel stateKernel;
  stateKernel.SetLimits(kStateLower, kStateUpper);
  const int type = scenario.ControlType();
  const int increments = scenario.Increments();
  const TVariateArray minimum = scenario.MinimumOfType();
  const TVariateArray maximum = scenario.MaximumOfType();
  TKernelPDFList& list = ProbabilityModels();
  PrepareDrawnSample(list, scenario.Simulations(), progress);

  TDrawProjector projector(*this);
  TRelativeSeries relative(species, gears, 0.0);
  projector.SetRefuges(scenario.RefugeCurrent.at(0), scenario.RefugeNew.at(0));
  switch (type) {
    case ctEffort:
      projector.SetCurrentEfforts();
      if (quotas) projector.SetQuotas(scenario.QuotaNew);
      break;
    case ctCatchQuota:
      for (int i = 0; i < species; ++i) Population(i).SetQuota(0, scenario.QuotaCurrent.at(i));
      projector.SetEfforts(scenario.EffortNew);
      break;
    default:
      if (quotas) projector.SetQuotas(scenario.QuotaNew);
      projector.SetEfforts(scenario.EffortNew);
      break;
  }
  relative.MakeEffort(projector);

  const int draws = list.SampleSize();
  TProgressCounter counter(progress, static_cast<long long>(draws) * (increments + 1));
  // Effort of each gear in the projections: its level value under the effort control,
  // its new effort otherwise.
  TVariateArray futureEffort = scenario.EffortNew;
  futureEffort.resize(static_cast<std::size_t>(gears), 0.0);
  std::vector<double> states;
  const TObservationSink collectState = [&states](double x) { states.push_back(x); };
  int successes = 0;

  for (int s = 0; s <= increments; ++s) {
    double level = 0;
    if (type == ctClosedArea) {
      level = ControlLevelValue(minimum.at(0), maximum.at(0), increments, s);
      for (int i = 0; i < species; ++i) Population(i).SetNewRefuge(level);
    } else {
      for (std::size_t item = 0; item < minimum.size(); ++item) {
        const double value = ControlLevelValue(minimum[item], maximum[item], increments, s);
        level += value;
        const int index = static_cast<int>(item);
        if (type == ctCatchQuota) {
          Population(index).SetFutureQuota(value);
        } else {
          futureEffort[item] = value;
          if (!quotas) {
            projector.First().SetFutureEffort(index, value);
            relative.MakeEffortOf(projector, index);
          }
        }
      }
    }

    std::fill(scores.begin(), scores.end(), 0.0);
    successes = draws;
    stateKernel.SetRange(kStateGridLower, kStateGridUpper);
    for (int k = 0; k < draws; ++k) {
      // One guarded unit: a draw that fails anywhere is counted as failed and leaves
      // neither scores nor states behind.
      bool succeeded = false;
      try {
        // A quota may have cut the effort of the previous projection.
        if (quotas) projector.SetEfforts(futureEffort);
        if (projector.Project(list, k)) {
          if (quotas) relative.MakeEffort(projector);
          if (relative.MakeCatchRates(projector)) {
            states.clear();
            for (int i = 0; i < species; ++i) Population(i).AddRelativeSizes(collectState);
            std::fill(drawScores.begin(), drawScores.end(), 0.0);
            sample.ScoreLevel(drawScores, relative.EffortViews(), s, relative.CatchRateViews());
            succeeded = true;
          }
        }
      } catch (const std::exception&) {
        succeeded = false;
      }
      if (succeeded) {
        for (std::size_t j = 0; j < scoreCount; ++j) scores[j] += drawScores[j];
        for (double x : states) stateKernel.AddObservation(x);
      } else {
        --successes;
      }
      counter.Step();
    }

    if (fisherScores > 0) {
      // The fishers' scores move to entries 1..R; entry 0 becomes their mean.
      std::copy_backward(scores.begin(), scores.end() - 1, scores.end());
      scores[0] = 0;
    }
    if (successes > 0) {
      for (std::size_t j = 1; j < scoreCount; ++j) {
        scores[j] /= successes;
        scores[0] += scores[j];
      }
      stateKernel.Normalise();
      try {
        stateKernel.FitBandwidth();
      } catch (const std::exception&) {
        AddWarning(*this, kSmoothingFailedFor + FormatGeneral(level, 5, 2));
      }
    }
    stateKernel.Smooth();
    if (fisherScores > 0) scores[0] = 2 * scores[0] / fisherScores;

    scenario.AddPreferencePoints(scores, level);
    // Each point holds the percentage of probability in its grid cell.
    scenario.StoreLevelDensity(s, stateKernel, level, 100 * stateKernel.EffectiveStep());
    scenario.SetControlLevel(s, level);
  }

  scenario.SetLimitState(scenario.LimitState());
  RecalculateReferencePoints();
  ProjectAtTarget(progress);
  if (successes > 0) {
    sample.AverageLevelTables(successes);
    scenario.CopySampleResults(sample);
  }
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
  if (draws < kFewestReferenceDraws) return;
  if (kind < 0 || kind >= kReferenceKinds) throw EOrvel(kReferencePointNotSupported);
  TWeightedNormalKernel& kernel = scenario.ReferenceKernel(kind);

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
    TDrawProjector projector(*this);
    projector.SetCurrentEfforts();
    list.PrepareRows();
    double scale = 0;
    if (kind == rpMSY) scale = SampleScaleSum(*this, draws);
    if (kind == rpEffortAtMSY)
      scale = std::accumulate(scenario.EffortCurrent.begin(), scenario.EffortCurrent.end(), 0.0);
    const auto [lower, upper] = ReferenceGrid(kind, kernel.LogScale(), scale);
    kernel.SetRange(lower, upper);
    TSocietySample& sample = Preferences();
    const TPreferenceObjective objective = [&sample](const TVariateArray& x) {
      return sample.SocietyObjective(x);
    };
    for (int d = 0; d < draws; ++d) {
      projector.Read(list, d);
      for (int i = 0; i < projector.Species(); ++i) {
        projector.GiveParameters(i);
        if (kind == rpCatchToMSY) ProjectCurrentCatch(projector, i);
        kernel.AddObservation(ReferencePoint(Population(i), kind, objective));
      }
    }
    kernel.Normalise();
    kernel.FitBandwidth();
    kernel.Smooth();
    kernel.Summarise();
  } catch (const std::exception&) {
    AddWarning(*this, kSmoothingFailedFor +
                          std::string(ReferencePointNames[static_cast<std::size_t>(kind)]));
  }
}

// ---- Short projections and trajectories ---------------------------------------------------------

void TOrvelCatchEffort::ProjectAtTarget(const TProgressCallback& progress) {
  TScenario& scenario = *CurrentScenarioRecord();
  const double target = scenario.TargetControl;
  if (!(target > 0)) return;

  std::array<TWeightedNormalKernel, kProjectionPeriods> kernels;
  for (TWeightedNormalKernel& kernel : kernels)
    kernel.SetRange(kProjectionGridLower, kProjectionGridUpper);
  const TProjectionTimeGuard projectionTime(*this, kProjectionPeriods);
  TKernelPDFList& list = ProbabilityModels();
  PrepareDrawnSample(list, scenario.Simulations(), progress);

  TDrawProjector projector(*this);
  const bool quotas = scenario.QuotaApplied;
  TVariateArray futureEffort = scenario.EffortNew;
  switch (scenario.ControlType()) {
    case ctEffort:
      // The target total effort is shared among the gears in proportion to their current
      // efforts.
      futureEffort = ShareInProportion(target, scenario.EffortCurrent);
      if (quotas) projector.SetQuotas(scenario.QuotaNew);
      projector.SetRefuges(scenario.RefugeCurrent.at(0), scenario.RefugeNew.at(0));
      break;
    case ctCatchQuota:
      // The target total quota is shared among the species in proportion to their
      // current quotas.
      projector.SetQuotas(ShareInProportion(target, scenario.QuotaCurrent));
      projector.SetRefuges(scenario.RefugeCurrent.at(0), scenario.RefugeNew.at(0));
      break;
    default:
      if (quotas) projector.SetQuotas(scenario.QuotaNew);
      projector.SetRefuges(scenario.RefugeCurrent.at(0), target);
      break;
  }
  projector.SetEfforts(futureEffort);

  const int draws = list.SampleSize();
  TProgressCounter counter(progress, draws);
  TRelativeSeries relative(projector.Species(), projector.Gears(), kNotANumber);
  for (int d = 0; d < draws; ++d) {
    // A quota may have cut the effort of the previous projection.
    if (quotas) projector.SetEfforts(futureEffort);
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
  TKernelPDFList& list = ProbabilityModels();
  PrepareDrawnSample(list, scenario.Simulations(), progress);

  TDrawProjector projector(*this);
  const bool quotas = scenario.QuotaApplied;
  projector.SetEfforts(scenario.EffortNew);
  if (quotas) projector.SetQuotas(scenario.QuotaNew);
  projector.SetRefuges(scenario.RefugeCurrent.at(0), scenario.RefugeNew.at(0));

  const int sets = std::min(list.SampleSize(), kMostTrajectories);
  TProgressCounter counter(progress, sets);
  for (int d = 0; d < sets; ++d) {
    // A quota may have cut the effort of the previous projection.
    if (quotas) projector.SetEfforts(scenario.EffortNew);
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
