#include "assessment/Analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/Parallel.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "statistics/GLM.h"
#include "stock/MSStock.h"
#include "stock/Population.h"

namespace sarvenna {
namespace {

const TIntegerArray RankingA = {0, 1, 13, 9, 14, 4, 8, 10, 5, 15, 16, 7, 12, 11, 3, 6, 2};
const TIntegerArray StepsA = {3, 1, 2, 0, 1, 1, 2, 1, 0, 1, 1, 2, 1, 1, 1, 2};
const TIntegerArray RankingB = {0, 13, 1, 14, 9, 4, 10, 8, 5, 16, 15, 12, 7, 3, 11, 6, 2};
const TIntegerArray StepsB = {1, 1, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1, 2, 1, 1};

// Parameters of the frequency judgements: [Bnow, r, Binf, q0, q1], normal around these.
const TVariateArray kMeans = {0.5, 0.4, 1000, 0.01, 0.005};
const TVariateArray kSpreads = {0.05, 0.03, 100, 0.001, 0.0005};

// A small logistic assessment: one species, two gears, one frequency member of 40
// judgements, fishers with ranked cards, and an effort scenario that steps gear 0 from 0
// to 30 in 15 increments while gear 1 stops fishing. At the highest level the fishing
// mortality (0.3) leaves an equilibrium near 35 percent of the unexploited state, below
// the limit state of 50 percent; without fishing the stock recovers.
struct SmallAssessment {
  TOrvelCatchEffort document;

  // binfUnit divides the unexploited stock (and so the catches): a stock counted in larger
  // units.
  explicit SmallAssessment(int fishers = 3, int simulations = 100, double binfUnit = 1) {
    GlobalRan().SetSeed(20240611);
    document.SetModelType(mtLogistic);
    document.SetNumberOfGears(2);
    document.SetProjectionTime(20);
    TKernelPDF& member = document.ProbabilityModels().NewFrequencyModel();
    member.SetUsedRows(40);
    for (int i = 0; i < member.Count(); ++i)
      for (int r = 0; r < 40; ++r)
        member.Column(i)[r] =
            (kMeans[i] + kSpreads[i] * GlobalRan().Normal()) / (i == 2 ? binfUnit : 1);
    document.ResetProbabilityModel();

    for (int j = 0; j < fishers; ++j) AddFisher(j);
    document.SetUseFisherPreferences(fishers > 0);

    document.SetEffortCurrent(0, 10);
    document.SetEffortNew(0, 10);
    document.SetEffortMinimum(0, 0);
    document.SetEffortMaximum(0, 30);
    document.SetEffortCurrent(1, 5);
    document.SetEffortNew(1, 5);
    document.SetNumberOfSimulations(simulations);
  }

  void AddFisher(int j) {
    TSocietySample& sample = document.Preferences();
    TFisher& fisher = sample.Fisher(sample.AddFisher());
    fisher.SetCurrentEffort(0, 10 + j);
    fisher.SetCurrentEffort(1, 5);
    fisher.SetCurrentCatch(0, 0, 20 - j);
    fisher.SetCurrentCatch(1, 0, 6);
    fisher.SetDiscountPercent(10 + 5 * j);
    fisher.MaxCPUE = 1000;
    fisher.MaxEffort = 1000;
    fisher.Ranking = j % 2 == 0 ? RankingA : RankingB;
    fisher.ScoreSteps = j % 2 == 0 ? StepsA : StepsB;
    fisher.Recompute();
  }

  TScenario& Scenario() { return *document.CurrentScenarioRecord(); }
};

double SumOfY(const TChartSeries& series) {
  double sum = 0;
  for (const TChartPoint& point : series.Points) sum += point.Y;
  return sum;
}

// Mean of the density's x values, weighted by the density.
double MeanOf(const TChartSeries& series) {
  double sum = 0, moment = 0;
  for (const TChartPoint& point : series.Points) {
    sum += point.Y;
    moment += point.X * point.Y;
  }
  return moment / sum;
}

std::vector<double> YValues(const TChartSeries& series) {
  std::vector<double> ys;
  for (const TChartPoint& point : series.Points) ys.push_back(point.Y);
  return ys;
}

// South Atlantic albacore, 1967-1989: catch (thousand tonnes) and catch per unit effort
// (kg per 100 hooks) of the Taiwanese longline fishery, as published by Polacheck, Hilborn
// and Punt (1993, Can. J. Fish. Aquat. Sci. 50: 2597-2607). Effort is catch / CPUE.
constexpr double kAlbacoreCatch[] = {15.9, 25.7, 28.5, 23.7, 25.0, 33.3, 28.2, 19.7,
                                     17.5, 19.3, 21.6, 23.1, 22.5, 22.5, 23.6, 29.1,
                                     14.4, 13.2, 28.4, 34.6, 37.5, 25.9, 25.3};
constexpr double kAlbacoreCPUE[] = {61.89, 78.98, 55.59, 44.61, 56.89, 38.27, 33.84, 36.13,
                                    41.95, 36.63, 36.33, 38.82, 34.32, 37.64, 34.01, 32.16,
                                    26.88, 36.61, 30.07, 30.75, 23.36, 22.36, 21.91};
constexpr int kAlbacoreYears = static_cast<int>(std::size(kAlbacoreCatch));

// A logistic stock fitted to the albacore series and bootstrapped, its 100 replicates the
// one probability model; one effort scenario from no fishing to twice today's effort, the
// stock overfished below 30 percent of its unexploited biomass. Today's stock lies near 30
// percent, and without fishing it recovers to its unexploited state.
struct AlbacoreAssessment {
  TOrvelCatchEffort document;
  double today = kAlbacoreCatch[kAlbacoreYears - 1] / kAlbacoreCPUE[kAlbacoreYears - 1];

  AlbacoreAssessment() {
    GlobalRan().SetSeed(1);
    document.SetModelType(mtLogistic);
    document.SetGearNames({"Longline"});
    auto owned = std::make_unique<TMSStock>(0);
    TMSStock& stock = *owned;
    stock.SetName(document.SpeciesName(0));
    stock.SetKind(3);  // logistic biomass growth
    stock.SetNumberOfGears(1);
    stock.TotalCatch().SetLength(kAlbacoreYears);
    for (int t = 0; t < kAlbacoreYears; ++t) stock.TotalCatch()[t] = kAlbacoreCatch[t];
    stock.RefreshColumns();
    for (int t = 0; t < kAlbacoreYears; ++t) {
      stock.CatchColumn(0)[t] = kAlbacoreCatch[t];
      stock.EffortColumn(0)[t] = kAlbacoreCatch[t] / kAlbacoreCPUE[t];
    }
    stock.AddGearGLM(0);
    stock.Fit();

    TKernelPDFList& list = document.ProbabilityModels();
    TKernelPDF& member = list.NewFrequencyModel();
    member.SetSource(std::move(owned));
    member.LinkByName(stock);
    const int q = document.CatchabilityIndex(0, 0);
    member.AttachParameterColumn(q, &stock.GLM(0).Column(0));
    member.Column(q).SetTransform(trExponent);  // the model's Ln(q)
    member.DeleteUnlinked();
    member.DropStandardisation();
    member.SetUsedRows(100);
    stock.Simulate({});
    member.RefreshColumns();
    document.ResetProbabilityModel();

    document.SetEffortCurrent(0, today);
    document.SetEffortNew(0, today);
    document.SetEffortMinimum(0, 0);
    document.SetEffortMaximum(0, 2 * today);
    document.SetLimitState(30);
    document.SetLimitProbability(10);
    document.SetProjectionTime(20);
  }

  // Percentage of the resource states of every valid draw at or below the limit state under
  // the future effort `effort`: the projections of the run, counted one by one.
  double ShareBelowLimit(double effort) {
    TPopulation& population = document.Population(0);
    population.SetEffort(0, 0, today);
    population.SetFutureEffort(0, effort);
    TKernelPDFList& list = document.ProbabilityModels();
    list.PrepareRows();
    TVariateArray draw;
    int below = 0, states = 0;
    for (int d = 0; d < list.SampleSize(); ++d) {
      list.GetDraw(d, draw);
      population.Project(draw);
      if (!population.Valid()) continue;
      population.AddRelativeSizes([&](double x) {
        ++states;
        if (x <= 0.3) ++below;
      });
    }
    return 100.0 * below / states;
  }
};

// At every level the probability of overfishing is the share of that level's states below
// the limit state, within the smoothing. Without fishing a third of the states sit at the
// unexploited state; were the density's nodes short of it and the smoothed mass beyond it
// dropped, the lowest level would read 7.6 percent against a share of 5.9, and the column
// would fall before it rose. The limit control is where the column first reaches 10
// percent.
TEST(AnalysisTest, AlbacoreOverfishingIsTheShareOfStatesBelowTheLimit) {
  AlbacoreAssessment a;
  a.document.RunAnalysis();
  const TScenario& scenario = *a.document.CurrentScenarioRecord();
  const TVariateArray& levels = scenario.ControlLevels();
  const TVariateArray& probability = scenario.OverfishingProbability();
  for (int s : {0, 3, 5}) {
    const double share = a.ShareBelowLimit(levels[s]);
    EXPECT_NEAR(probability[s], share, 1.0) << "level " << s << " at " << levels[s];
  }
  for (std::size_t s = 1; s < probability.size(); ++s)
    EXPECT_GT(probability[s], probability[s - 1] - 0.5) << "level " << s;

  std::size_t first = 0;
  while (probability[first] < 10) ++first;
  ASSERT_GT(first, 0u);
  EXPECT_EQ(scenario.LimitReading(), TLimitReading::Crossing);
  EXPECT_GT(scenario.LimitControl, levels[first - 1]);
  EXPECT_LE(scenario.LimitControl, levels[first]);
}

TEST(AnalysisTest, EffortRunFromNoFishingToOverfishing) {
  SmallAssessment a;
  int calls = 0;
  a.document.RunAnalysis([&calls] { ++calls; });
  TScenario& scenario = a.Scenario();

  // Gear 1 stays at 0, so the control values are those of gear 0: 0, 2, ..., 30.
  ASSERT_EQ(scenario.ControlLevels().size(), 16u);
  for (int s = 0; s <= 15; ++s) EXPECT_DOUBLE_EQ(scenario.ControlLevels()[s], 2.0 * s) << s;

  // Every level density holds percent per grid cell.
  for (int s = 0; s <= 15; ++s)
    EXPECT_NEAR(SumOfY(scenario.LevelSeries()[s]), 100, 1e-6) << "level " << s;

  const TVariateArray& probability = scenario.OverfishingProbability();
  EXPECT_LT(probability.front(), 5);
  EXPECT_GT(probability.back(), 50);
  EXPECT_GT(probability.back(), probability.front() + 40);
  EXPECT_GT(scenario.LimitControl, 0);
  EXPECT_LT(scenario.LimitControl, 30);

  // Preference series: the mean and one per fisher, one finite point per level.
  ASSERT_EQ(scenario.PreferenceSeries().size(), 4u);
  for (const TChartSeries& series : scenario.PreferenceSeries()) {
    ASSERT_EQ(series.Points.size(), 16u);
    for (const TChartPoint& point : series.Points) EXPECT_TRUE(std::isfinite(point.Y));
  }
  EXPECT_TRUE(scenario.HasResults());
  EXPECT_GE(scenario.TargetControl, 0);
  EXPECT_LE(scenario.TargetControl, 30);

  // One report per 1 percent of the 1600 projections, besides the draws' own reports.
  EXPECT_GE(calls, 100);
  EXPECT_EQ(a.document.ProbabilityModels().SampleSize(), 100);

  // The reference points are computed from 100 sets; the current status of the logistic
  // model is the marginal of its first parameter, whose summary is the status message.
  const TWeightedNormalKernel& status = scenario.ReferenceKernel(rpCurrentStatus);
  EXPECT_NEAR(status.MeanValue(), kMeans[0], 0.05);
  EXPECT_NE(a.document.StatusMessage().find(status.SummaryText()), std::string::npos);
  const TWeightedNormalKernel& msy = scenario.ReferenceKernel(rpMSY);
  EXPECT_EQ(msy.ObservationCount(), 100);
  // Its mean is that of r * Binf / 4 over the drawn sets.
  TKernelPDFList& list = a.document.ProbabilityModels();
  list.PrepareRows();
  double meanMSY = 0;
  TVariateArray draw;
  for (int d = 0; d < list.SampleSize(); ++d) {
    list.GetDraw(d, draw);
    meanMSY += draw[1] * draw[2] / 4 / list.SampleSize();
  }
  EXPECT_NEAR(msy.MeanValue(), meanMSY, 0.02 * meanMSY);

  TStringArray lines;
  a.document.ScenarioReport(lines);
  EXPECT_EQ(lines.back().rfind("CPUE for Unexploited Stock : ", 0), 0u) << lines.back();
}

TEST(AnalysisTest, SameSeedSameResults) {
  std::vector<std::vector<double>> densities[2];
  TVariateArray probabilities[2];
  for (int run = 0; run < 2; ++run) {
    SmallAssessment a(2, 60);
    a.document.RunAnalysis();
    probabilities[run] = a.Scenario().OverfishingProbability();
    for (const TChartSeries& series : a.Scenario().LevelSeries())
      densities[run].push_back(YValues(series));
  }
  EXPECT_EQ(probabilities[0], probabilities[1]);
  EXPECT_EQ(densities[0], densities[1]);
}

TEST(AnalysisTest, OneFisherMeanScoreIsTheFishersScore) {
  SmallAssessment a(1, 60);
  a.document.RunAnalysis();
  const auto series = a.Scenario().PreferenceSeries();
  ASSERT_EQ(series.size(), 2u);
  ASSERT_EQ(series[0].Points.size(), series[1].Points.size());
  for (std::size_t s = 0; s < series[0].Points.size(); ++s)
    EXPECT_DOUBLE_EQ(series[0].Points[s].Y, series[1].Points[s].Y) << "level " << s;
}

// The mean preference of a level is a mean over its successful draws, with one common
// price-cost ratio as with the fishers' own preferences: twice the draws give about the
// same score, where a sum over the draws would double.
TEST(AnalysisTest, MeanPreferenceIsPerDraw) {
  for (const int fishers : {0, 2}) {
    double scores[2];
    const int simulations[2] = {60, 120};
    for (int run = 0; run < 2; ++run) {
      SmallAssessment a(fishers, simulations[run]);
      a.document.RunAnalysis();
      scores[run] = a.Scenario().PreferenceSeries()[0].Points[5].Y;
    }
    ASSERT_NE(scores[0], 0) << fishers;
    EXPECT_NEAR(scores[1] / scores[0], 1, 0.15) << "fishers " << fishers;
  }
}

// The first-five-period score tables hold five periods for every level of the scenario
// being run, whether the assessment was just built, reopened from its file, or switched to
// a scenario with other increments.
TEST(AnalysisTest, FirstPeriodTablesCoverEveryLevelOfTheRun) {
  const auto expectTables = [](TOrvelCatchEffort& document, const std::string& how) {
    document.RunAnalysis();
    const TScenario& scenario = *document.CurrentScenarioRecord();
    const std::size_t entries = 5 * (static_cast<std::size_t>(scenario.Increments()) + 1);
    ASSERT_TRUE(scenario.PreferenceProjection.has_value()) << how;
    const TVariateMatrix& tables = *scenario.PreferenceProjection;
    ASSERT_EQ(tables.size(), 3u) << how;  // the sample's and the two fishers'
    for (const TVariateArray& row : tables) ASSERT_EQ(row.size(), entries) << how;
    EXPECT_NE(tables[1][entries - 1], 0) << how;
  };

  SmallAssessment built(2, 60);
  expectTables(built.document, "built");

  std::stringstream file;
  TWriter writer(file);
  built.document.SaveToStream(writer);
  writer.FlushBuffer();
  TOrvelCatchEffort reopened;
  TReader reader(file);
  reopened.LoadFromStream(reader);
  expectTables(reopened, "reopened");

  SmallAssessment switched(2, 60);
  switched.document.AddScenario();
  switched.document.SetNumberOfIncrements(3);
  switched.document.SelectScenario(0);
  expectTables(switched.document, "switched back");
}

// Everything a run leaves in the document (level densities, preference series, the
// fishers' level tables, reference-point densities, short projections) and its status are
// the same whatever the number of threads, with the common price-cost ratio and with
// fishers; more threads than levels included.
TEST(AnalysisTest, ARunGivesTheSameResultsOnAnyNumberOfThreads) {
  const auto run = [](int fishers, int threads) {
    SmallAssessment a(fishers, 60);
    a.document.SetNumberOfIncrements(6);
    SetThreadCount(threads);
    a.document.RunAnalysis();
    SetThreadCount(0);
    std::stringstream file;
    TWriter writer(file);
    a.document.SaveToStream(writer);
    writer.FlushBuffer();
    return file.str() + a.document.StatusMessage();
  };
  for (int fishers : {0, 2}) {
    const std::string one = run(fishers, 1);
    for (int threads : {2, 3, 16})
      EXPECT_TRUE(run(fishers, threads) == one) << fishers << " fishers, " << threads << " threads";
  }
}

// Every reference-point distribution of a seeded sample is the same on any number of
// threads, and the document's populations are left with the parameters one thread leaves
// them: the sets are worked in blocks on several threads, their values added in set order.
TEST(AnalysisTest, ReferencePointsAreTheSameOnAnyNumberOfThreads) {
  const auto distributions = [](int threads) {
    SmallAssessment a(2, 200);
    SetThreadCount(threads);
    for (int kind = 0; kind < kReferenceKinds; ++kind) a.document.ReferencePointDistribution(kind);
    SetThreadCount(0);
    EXPECT_EQ(a.Scenario().ReferenceKernel(rpOptimumF).ObservationCount(), 200) << threads;
    std::stringstream file;
    TWriter writer(file);
    a.document.SaveToStream(writer);
    writer.FlushBuffer();
    TVariateArray parameters;
    a.document.Population(0).GetParameters(parameters);
    return std::make_pair(file.str() + a.document.StatusMessage(), parameters);
  };
  const auto one = distributions(1);
  for (int threads : {2, 4}) {
    const auto several = distributions(threads);
    EXPECT_TRUE(several.first == one.first) << threads << " threads";
    EXPECT_EQ(several.second, one.second) << threads << " threads";
  }
}

TEST(AnalysisTest, SeveralGearsAndSeveralSpeciesAreRefused) {
  SmallAssessment a(0, 60);
  a.document.SetNumberOfSpecies(2);
  try {
    a.document.RunAnalysis();
    FAIL() << "expected EOrvel";
  } catch (const EOrvel& e) {
    EXPECT_STREQ(e.what(), kWrongNumberOfVariables);
  }
  EXPECT_EQ(a.document.ProbabilityModels().SampleSize(), 0);
  EXPECT_TRUE(a.Scenario().LevelSeries()[0].Points.empty());
}

TEST(AnalysisTest, CollapsedDrawsAreLeftOut) {
  // Half the judgements give a growth rate of 4, whose unfished stock overshoots and
  // collapses. Were their zero stock sizes taken in, about half of the level without
  // fishing would be overfished; left out, the recovering stock is not.
  SmallAssessment a(2, 100);
  TKernelPDFList& list = a.document.ProbabilityModels();
  TKernelPDF& member = *list.Member(0);
  list.SetUpperBound(1, 10);
  for (int r = 20; r < member.UsedRows(); ++r) member.Column(1)[r] = 4 + 0.1 * GlobalRan().Normal();
  a.document.ResetProbabilityModel();

  TPopulation& population = a.document.Population(0);
  population.SetFutureEffort(0, 0);
  population.SetFutureEffort(1, 0);
  population.Project({0.5, 4, 1000, 0.01, 0.005});
  ASSERT_FALSE(population.Valid());

  a.document.RunAnalysis();
  const TScenario& scenario = a.Scenario();
  EXPECT_NEAR(SumOfY(scenario.LevelSeries()[0]), 100, 1e-6);
  EXPECT_LT(scenario.OverfishingProbability()[0], 10);
}

// A run in which no draw can be used fails with the reason and keeps the scenario's
// earlier results. Without fishing today nothing is caught now, so no draw has a current
// catch rate to scale its catch rates by.
TEST(AnalysisTest, ARunWithoutAUsableDrawFailsAndKeepsTheEarlierResults) {
  SmallAssessment a(2, 60);
  a.document.RunAnalysis();
  const TScenario& scenario = a.Scenario();
  const TVariateArray probability = scenario.OverfishingProbability();
  const std::vector<double> density = YValues(scenario.LevelSeries()[3]);
  const std::vector<double> preference = YValues(scenario.PreferenceSeries()[0]);
  const double limit = scenario.LimitControl, target = scenario.TargetControl;
  const double msyMean = scenario.ReferenceKernel(rpMSY).MeanValue();

  a.document.SetEffortCurrent(0, 0);
  a.document.SetEffortCurrent(1, 0);
  try {
    a.document.RunAnalysis();
    FAIL() << "expected EOrvel";
  } catch (const EOrvel& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind(kNoUsableProjection, 0), 0u) << message;
    EXPECT_NE(message.find(kNothingCaughtNowBy + a.document.GearName(0)), std::string::npos)
        << message;
  }
  EXPECT_TRUE(scenario.HasResults());
  EXPECT_EQ(scenario.OverfishingProbability(), probability);
  EXPECT_EQ(YValues(scenario.LevelSeries()[3]), density);
  EXPECT_EQ(YValues(scenario.PreferenceSeries()[0]), preference);
  EXPECT_EQ(scenario.LimitControl, limit);
  EXPECT_EQ(scenario.TargetControl, target);
  EXPECT_EQ(scenario.ReferenceKernel(rpMSY).MeanValue(), msyMean);
}

TEST(AnalysisTest, QuotaAppliedWhenSetKeepsTheStockAboveTheLimit) {
  // A quota of half the MSY caps the catch at any effort: the highest effort level then
  // overfishes far less often than without the quota.
  double highest[2];
  for (int withQuota = 0; withQuota < 2; ++withQuota) {
    SmallAssessment a(2, 60);
    if (withQuota) {
      a.document.SetQuotaCurrent(0, 50);
      a.document.SetQuotaNew(0, 50);
    }
    a.document.RunAnalysis();
    EXPECT_EQ(a.Scenario().QuotaApplied, withQuota == 1);
    highest[withQuota] = a.Scenario().OverfishingProbability().back();
  }
  EXPECT_GT(highest[0], 50);
  EXPECT_LT(highest[1], highest[0] / 2);
}

TEST(AnalysisTest, QuotaAndClosedAreaControlsStepTheirOwnValues) {
  struct Case {
    int type;
    double minimum, maximum;
  };
  for (const Case& c : {Case{ctCatchQuota, 20, 80}, Case{ctClosedArea, 0, 0.6}}) {
    SmallAssessment a(2, 60);
    a.document.SetQuotaCurrent(0, 40);
    a.document.SetQuotaNew(0, 40);
    a.document.SetNumberOfIncrements(3);
    if (c.type == ctCatchQuota) {
      a.document.SetQuotaMinimum(0, c.minimum);
      a.document.SetQuotaMaximum(0, c.maximum);
    } else {
      a.document.SetRefugeMinimum(c.minimum);
      a.document.SetRefugeMaximum(c.maximum);
    }
    a.document.SetControlType(c.type);
    a.document.RunAnalysis();
    const TScenario& scenario = a.Scenario();
    ASSERT_EQ(scenario.ControlLevels().size(), 4u) << c.type;
    for (int s = 0; s <= 3; ++s) {
      EXPECT_NEAR(scenario.ControlLevels()[s], c.minimum + s * (c.maximum - c.minimum) / 3, 1e-12)
          << "type " << c.type << " level " << s;
      EXPECT_NEAR(SumOfY(scenario.LevelSeries()[s]), 100, 1e-6)
          << "type " << c.type << " level " << s;
    }
  }
}

// Under the quota control the tested quota applies whether or not a new quota is set. A
// quota cuts the effort of the projection it limits; every draw must start again from the
// level's efforts, so the results are the same with the new quota set or left at 0 (where
// the cut efforts once carried into the next draws and levels).
TEST(AnalysisTest, QuotaControlStartsEveryDrawFromTheSameEfforts) {
  TVariateArray probability[2];
  std::vector<double> preference[2];
  for (int withNewQuota = 0; withNewQuota < 2; ++withNewQuota) {
    SmallAssessment a(2, 60);
    a.document.SetQuotaCurrent(0, 40);
    a.document.SetQuotaNew(0, 40);
    a.document.SetQuotaMinimum(0, 10);
    a.document.SetQuotaMaximum(0, 60);
    a.document.SetNumberOfIncrements(5);
    a.document.SetControlType(ctCatchQuota);
    if (!withNewQuota) a.document.SetQuotaNew(0, 0);
    a.document.RunAnalysis();
    EXPECT_EQ(a.Scenario().QuotaApplied, withNewQuota == 1);
    probability[withNewQuota] = a.Scenario().OverfishingProbability();
    preference[withNewQuota] = YValues(a.Scenario().PreferenceSeries()[0]);
  }
  EXPECT_EQ(probability[0], probability[1]);
  EXPECT_EQ(preference[0], preference[1]);
  EXPECT_GT(preference[1].back(), preference[1].front()) << "a larger quota scores higher";
}

// The trajectories, the short projections and the current catch of the reference points set
// every control they depend on: a quota or an effort cut that an earlier projection (another
// scenario's run) left on the populations changes none of them.
TEST(AnalysisTest, ProjectionsDoNotInheritControlsLeftBehind) {
  SmallAssessment a(2, 60);
  a.document.RunAnalysis();
  const auto results = [&a] {
    std::vector<double> values;
    TTrajectoryChart chart;
    a.document.DrawTrajectories(chart);
    for (const TChartSeries& line : chart.Series) values.push_back(line.Points.back().Y);
    a.document.ProjectAtTarget();
    for (const TChartSeries& series : a.Scenario().ProjectionSeries())
      for (double y : YValues(series)) values.push_back(y);
    a.document.ReferencePointDistribution(rpCatchToMSY);
    values.push_back(a.Scenario().ReferenceKernel(rpCatchToMSY).MeanValue());
    return values;
  };
  const std::vector<double> clean = results();
  TPopulation& population = a.document.Population(0);
  population.SetQuota(0, 1);
  population.SetFutureQuota(1);
  population.SetFutureEffort(0, 1);
  EXPECT_EQ(results(), clean);
}

// The short projections split the target between the gears as the run does at that control:
// gear 1 is not fished at any level (its range is 0 to 0), so it is not fished at the target
// either, where a split in proportion to today's efforts gave it a third.
TEST(AnalysisTest, ShortProjectionsSplitTheTargetAsTheRunDoes) {
  SmallAssessment a(2, 60);
  a.document.RunAnalysis();
  const double target = a.Scenario().TargetControl;
  ASSERT_GT(target, 0);
  const TPopulation& population = a.document.Population(0);
  const int next = population.Now() + 1;
  EXPECT_NEAR(population.Effort(0)[next], target, 1e-9 * target);
  EXPECT_EQ(population.Effort(1)[next], 0);
}

// A second run with other settings leaves nothing of the first: with fewer than 51 draws no
// reference-point distribution, and levels that do not increase give neither a limit nor a
// target nor short projections; the report says so.
TEST(AnalysisTest, ASecondRunLeavesNothingOfTheFirst) {
  SmallAssessment a(2, 100);
  a.document.RunAnalysis();
  ASSERT_GT(a.Scenario().ReferenceKernel(rpMSY).ObservationCount(), 0);

  a.document.SetNumberOfSimulations(40);
  a.document.SetEffortMaximum(0, 0);  // every level the same: nothing increases
  a.document.RunAnalysis();
  const TScenario& scenario = a.Scenario();
  for (int k = 0; k < kReferenceKinds; ++k) {
    EXPECT_EQ(scenario.ReferenceKernel(k).ObservationCount(), 0) << k;
    EXPECT_EQ(scenario.ReferenceKernel(k).Smoothed().Sum(), 0) << k;
  }
  EXPECT_TRUE(std::isnan(scenario.LimitControl));
  EXPECT_TRUE(std::isnan(scenario.TargetControl));
  EXPECT_EQ(scenario.LimitReading(), TLimitReading::NotAvailable);
  for (const TChartSeries& series : scenario.ProjectionSeries()) EXPECT_TRUE(series.Points.empty());
  EXPECT_TRUE(scenario.HasResults());

  TStringArray lines;
  scenario.ResultsReport(lines);
  EXPECT_EQ(lines, (TStringArray{"", "RESULTS", "Target Control : not available",
                                 "Limit Control : not available",
                                 "Reference points need at least 51 simulations"}));
}

// Controls that no projection can use are refused before anything is drawn or projected,
// with a message that names the gear or species.
TEST(AnalysisTest, UnusableControlsAreRefusedByName) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string what;
    std::function<void(TOrvelCatchEffort&)> set;
    std::string message;
  };
  const std::vector<Case> cases{
      {"negative minimum", [](TOrvelCatchEffort& d) { d.SetEffortMinimum(0, -1); },
       "The minimum effort of gear Gear  0 is negative"},
      {"infinite maximum", [](TOrvelCatchEffort& d) { d.SetEffortMaximum(1, kInf); },
       "The maximum effort of gear Gear  1 is not a finite number"},
      {"maximum below minimum",
       [](TOrvelCatchEffort& d) {
         d.SetEffortMinimum(1, 8);
         d.SetEffortMaximum(1, 4);
       },
       "The maximum effort of gear Gear  1 is below its minimum"},
      {"quota not a number", [](TOrvelCatchEffort& d) { d.SetQuotaNew(0, Missing); },
       "The new quota of species " + std::string("Species 0") + " is not a finite number"},
      {"closed area above 1", [](TOrvelCatchEffort& d) { d.SetRefugeNew(1.5); },
       "The new closed area is above 1"},
  };
  for (const Case& c : cases) {
    SmallAssessment a(2, 60);
    c.set(a.document);
    try {
      a.document.RunAnalysis();
      ADD_FAILURE() << c.what << ": expected EOrvel";
    } catch (const EOrvel& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
    EXPECT_EQ(a.document.ProbabilityModels().SampleSize(), 0) << c.what;
    EXPECT_FALSE(a.Scenario().HasResults()) << c.what;
  }
}

// A limit probability of 0 is reached at once, so the limit is the least effort tested; one
// of 100 is never reached, so every tested effort is acceptable and the limit is the end of
// the range, which the report says in words.
TEST(AnalysisTest, LimitProbabilityAtItsEnds) {
  SmallAssessment a(2, 60);
  a.document.RunAnalysis();
  ASSERT_LT(a.Scenario().OverfishingProbability().back(), 100);
  struct Case {
    int probability;
    double limit;
    int index;
    TLimitReading reading;
  };
  for (const Case& c : {Case{0, 0, 0, TLimitReading::NoControlAcceptable},
                        Case{100, 30, 15, TLimitReading::WholeRangeAcceptable}}) {
    a.document.SetLimitProbability(c.probability);
    a.document.RecalculateReferencePoints();
    EXPECT_EQ(a.Scenario().LimitControl, c.limit) << c.probability;
    EXPECT_EQ(a.Scenario().LimitReading(), c.reading) << c.probability;
    EXPECT_NE(a.Scenario().LevelSeries()[c.index].Title.find(" Limit"), std::string::npos)
        << a.Scenario().LevelSeries()[c.index].Title;
  }
  TStringArray lines;
  a.Scenario().ResultsReport(lines);
  EXPECT_NE(lines.at(4).find("every tested control is acceptable"), std::string::npos)
      << lines.at(4);
}

TEST(AnalysisTest, ReferencePointsNeedFiftyOneDraws) {
  struct Case {
    int simulations;
    int observations;
  };
  for (const Case& c : {Case{50, 0}, Case{51, 51}}) {
    SmallAssessment a(2, c.simulations);
    a.document.ReferencePointDistribution(rpMSY);
    EXPECT_EQ(a.Scenario().ReferenceKernel(rpMSY).ObservationCount(), c.observations)
        << c.simulations;
    EXPECT_EQ(a.document.ProbabilityModels().SampleSize(), c.simulations);
  }
  SmallAssessment a(2, 51);
  try {
    a.document.ReferencePointDistribution(kReferenceKinds);
    FAIL() << "expected EOrvel";
  } catch (const EOrvel& e) {
    EXPECT_STREQ(e.what(), kReferencePointNotSupported);
  }
}

// The current-period reference points of every drawn set, worked out by hand: efforts 10
// and 5 today, so F_now = 10 q0 + 5 q1; the expected catch now is Bnow Binf (1 - e^-F_now);
// MSY = r Binf / 4 and F at MSY = -ln(1 - r/2). The kernels' means follow the sample means.
TEST(AnalysisTest, ReferencePointsOfEachDrawnSetAtTheCurrentEffort) {
  SmallAssessment a(2, 200);
  a.document.RunAnalysis({});
  const TKernelPDFList& list = a.document.ProbabilityModels();
  double catchToMSY = 0, effortAtMSY = 0, fAtMSY = 0;
  TVariateArray draw;
  for (int d = 0; d < list.SampleSize(); ++d) {
    list.GetDraw(d, draw);
    const double bnow = draw[0], r = draw[1], binf = draw[2];
    const double fnow = 10 * draw[3] + 5 * draw[4];
    const double fmsy = -std::log(1 - r / 2);
    catchToMSY += bnow * binf * (1 - std::exp(-fnow)) / (r * binf / 4);
    effortAtMSY += 15 * fmsy / fnow;
    fAtMSY += fmsy;
  }
  const double n = list.SampleSize();
  const TScenario& scenario = a.Scenario();
  EXPECT_NEAR(scenario.ReferenceKernel(rpCatchToMSY).MeanValue(), catchToMSY / n,
              0.03 * catchToMSY / n);
  // Efforts in the fishery's own units: today's total is 15, the values lie near 27.
  EXPECT_NEAR(scenario.ReferenceKernel(rpEffortAtMSY).MeanValue(), effortAtMSY / n,
              0.03 * effortAtMSY / n);
  EXPECT_NEAR(scenario.ReferenceKernel(rpFAtMSY).MeanValue(), fAtMSY / n, 0.03 * fAtMSY / n);
}

TEST(AnalysisTest, ReferenceGridsOnBothScales) {
  struct Case {
    int kind;
    bool logScale;
    double scale;
    double lower, upper;
  };
  const std::vector<Case> cases{
      {rpCurrentStatus, false, 0, -0.25, 1.25},
      {rpCurrentStatus, true, 0, -1.25, 0.25},
      {rpMSY, false, 200, -50, 250},
      {rpMSY, true, std::exp(2.0), 0, 2.5},
      {rpMSY, true, 0, 0, 1.25},
      {rpMSY, true, 1, 0, 1.25},
      {rpMSY, true, 0.5, 0, 1.25},
      {rpCatchToMSY, false, 0, -0.25, 2.25},
      {rpEffortAtMSY, false, 0, 0, 12.5},
      {rpEffortAtMSY, true, 0, -2.5, 2.5},
      {rpEffortAtMSY, false, 400, 0, 5000},
      {rpEffortAtMSY, true, std::exp(3.0), 0.5, 5.5},
      {rpTimeToUnexploited, true, 0, -0.25, std::log(20.25)},
  };
  for (const Case& c : cases) {
    const auto [lower, upper] = ReferenceGrid(c.kind, c.logScale, c.scale);
    EXPECT_DOUBLE_EQ(lower, c.lower) << "kind " << c.kind << " log " << c.logScale;
    EXPECT_DOUBLE_EQ(upper, c.upper) << "kind " << c.kind << " log " << c.logScale;
  }
  EXPECT_THROW(ReferenceGrid(10, false, 0), EOrvel);
}

// A stock counted in large units (an unexploited stock near 1) has an MSY sample scale
// below 1; its MSY distribution on the log scale is computed all the same.
TEST(AnalysisTest, LogScaleMSYOfAStockInLargeUnits) {
  SmallAssessment a(0, 60, 1000);
  TWeightedNormalKernel& kernel = a.Scenario().ReferenceKernel(rpMSY);
  kernel.SetLogScale(true);
  a.Scenario().ResetKernelRange(rpMSY);

  a.document.ReferencePointDistribution(rpMSY);
  EXPECT_EQ(a.document.StatusMessage().find(kSmoothingFailedFor), std::string::npos)
      << a.document.StatusMessage();
  EXPECT_EQ(kernel.ObservationCount(), 60);
  // MSY = r Binf / 4 near 0.4 * 1 / 4.
  EXPECT_NEAR(kernel.MeanValue(), std::log(0.1), 0.2);
}

TEST(AnalysisTest, ShortProjectionsAtTheTarget) {
  SmallAssessment a(2, 60);
  a.document.RunAnalysis();
  TScenario& scenario = a.Scenario();
  ASSERT_GT(scenario.TargetControl, 0);
  const auto projections = scenario.ProjectionSeries();
  ASSERT_EQ(projections.size(), 5u);
  for (std::size_t p = 0; p < projections.size(); ++p) {
    EXPECT_EQ(projections[p].Title, std::to_string(p + 1));
    EXPECT_EQ(projections[p].Points.front().X, projections[0].Points.front().X);
    EXPECT_NEAR(projections[p].Points.back().X, projections[0].Points.back().X, 1e-9);
    EXPECT_GT(SumOfY(projections[p]), 0);
  }
  EXPECT_EQ(a.document.ProjectionTime(), 20);

  // A target of no fishing has projections of its own: the unfished stock's catch rate
  // rises, where the earlier ones stayed.
  const double meanBefore = MeanOf(projections[4]);
  scenario.TargetControl = 0;
  a.document.ProjectAtTarget();
  ASSERT_GT(SumOfY(scenario.ProjectionSeries()[4]), 0);
  EXPECT_GT(MeanOf(scenario.ProjectionSeries()[4]), meanBefore + 0.05);
  EXPECT_GT(MeanOf(scenario.ProjectionSeries()[4]), 1);

  // A target that is not available has none.
  scenario.TargetControl = Missing;
  a.document.ProjectAtTarget();
  for (const TChartSeries& series : scenario.ProjectionSeries()) EXPECT_TRUE(series.Points.empty());
}

TEST(AnalysisTest, AtMostFiveHundredTrajectories) {
  SmallAssessment a(0, 800);
  TTrajectoryChart chart;
  a.document.DrawTrajectories(chart);
  EXPECT_FALSE(chart.LegendVisible);
  EXPECT_EQ(chart.LeftAxisTitle, "Population Size");
  EXPECT_EQ(chart.BottomAxisTitle, "Time");
  EXPECT_EQ(chart.Series.size(), 500u);
  const TChartSeries& line = chart.Series.front();
  EXPECT_EQ(static_cast<int>(line.Points.size()), a.document.Population(0).Count());
  EXPECT_EQ(line.Points.front().Colour, kTrajectoryColour);
  EXPECT_EQ(a.document.ProbabilityModels().SampleSize(), 800);
}

TEST(AnalysisTest, RedrawSampleDrawsAfresh) {
  SmallAssessment a(0, 60);
  a.document.RedrawSample();
  a.document.ProbabilityModels().PrepareRows();
  TVariateArray first, again;
  a.document.ProbabilityModels().GetDraw(0, first);
  a.document.RedrawSample();
  a.document.ProbabilityModels().PrepareRows();
  a.document.ProbabilityModels().GetDraw(0, again);
  EXPECT_EQ(a.document.ProbabilityModels().SampleSize(), 60);
  EXPECT_NE(first, again);
}

}  // namespace
}  // namespace sarvenna
