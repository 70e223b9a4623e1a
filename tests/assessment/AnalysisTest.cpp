#include "assessment/Analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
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

std::vector<double> YValues(const TChartSeries& series) {
  std::vector<double> ys;
  for (const TChartPoint& point : series.Points) ys.push_back(point.Y);
  return ys;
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

TEST(AnalysisTest, OneFisherMeanScoreIsTwiceTheFishersScore) {
  SmallAssessment a(1, 60);
  a.document.RunAnalysis();
  const auto series = a.Scenario().PreferenceSeries();
  ASSERT_EQ(series.size(), 2u);
  ASSERT_EQ(series[0].Points.size(), series[1].Points.size());
  for (std::size_t s = 0; s < series[0].Points.size(); ++s)
    EXPECT_DOUBLE_EQ(series[0].Points[s].Y, 2 * series[1].Points[s].Y) << "level " << s;
}

TEST(AnalysisTest, CommonPriceCostScoresAreSumsOverTheDraws) {
  // With one price-cost ratio the score of a level is summed over the successful draws,
  // not averaged: twice the draws give about twice the score.
  double scores[2];
  const int simulations[2] = {60, 120};
  for (int run = 0; run < 2; ++run) {
    SmallAssessment a(0, simulations[run]);
    a.document.RunAnalysis();
    ASSERT_EQ(a.Scenario().PreferenceSeries().size(), 1u);
    scores[run] = a.Scenario().PreferenceSeries()[0].Points[5].Y;
  }
  ASSERT_GT(scores[0], 0);
  EXPECT_NEAR(scores[1] / scores[0], 2, 0.3);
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

// Nobody fishes today, so no draw has a current catch rate to scale its catch rates by: no
// draw of any level succeeds. Each level keeps scores of 0 and a state density without
// observations, and the run finishes without preference tables.
TEST(AnalysisTest, LevelsWithoutASuccessfulDraw) {
  SmallAssessment a(2, 60);
  a.document.SetEffortCurrent(0, 0);
  a.document.SetEffortCurrent(1, 0);

  a.document.RunAnalysis();
  const TScenario& scenario = a.Scenario();
  ASSERT_EQ(scenario.LevelSeries().size(), 16u);
  for (const TChartSeries& level : scenario.LevelSeries()) EXPECT_EQ(SumOfY(level), 0);
  for (const TChartSeries& series : scenario.PreferenceSeries())
    for (const TChartPoint& point : series.Points) EXPECT_EQ(point.Y, 0);
  for (double p : scenario.OverfishingProbability()) EXPECT_EQ(p, 0);
  EXPECT_FALSE(scenario.HasResults());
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

TEST(AnalysisTest, LimitProbabilityAtItsEnds) {
  SmallAssessment a(2, 60);
  a.document.RunAnalysis();
  struct Case {
    int probability;
    double limit;
    int index;
  };
  for (const Case& c : {Case{0, 30, 15}, Case{100, 0, 0}}) {
    a.document.SetLimitProbability(c.probability);
    a.document.RecalculateReferencePoints();
    EXPECT_EQ(a.Scenario().LimitControl, c.limit) << c.probability;
    EXPECT_NE(a.Scenario().LevelSeries()[c.index].Title.find(" Limit"), std::string::npos)
        << a.Scenario().LevelSeries()[c.index].Title;
  }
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

TEST(AnalysisTest, ShortProjectionsOnlyWithATarget) {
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

  // A target of 0 leaves them as they are.
  const std::vector<double> before = YValues(projections[4]);
  scenario.TargetControl = 0;
  a.document.ProjectAtTarget();
  EXPECT_EQ(YValues(scenario.ProjectionSeries()[4]), before);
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
