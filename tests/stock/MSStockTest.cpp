#include "stock/MSStock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/MemorySheet.h"
#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "statistics/P1GLM.h"
#include "stock/Depletion.h"
#include "stock/Gear.h"
#include "stock/Logistic.h"

namespace sarvenna {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// One gear's catch and effort over the history.
struct Fishery {
  TVariateArray effort;
  TVariateArray catches;
};

// A stock of the given kind with one gear holding the fishery's data and its
// catch-and-effort model (the population as trials).
std::unique_ptr<TMSStock> StockWith(int kind, const Fishery& fishery) {
  auto stock = std::make_unique<TMSStock>(0);
  stock->SetKind(kind);
  stock->SetNumberOfGears(1);
  const int n = static_cast<int>(fishery.catches.size());
  stock->TotalCatch().SetLength(n);
  for (int t = 0; t < n; ++t) stock->TotalCatch()[t] = fishery.catches[t];
  stock->RefreshColumns();
  for (int t = 0; t < n; ++t) {
    stock->CatchColumn(0)[t] = fishery.catches[t];
    stock->EffortColumn(0)[t] = fishery.effort[t];
  }
  stock->AddGearGLM(0);
  return stock;
}

// Poisson deviate by inversion (means well below 700).
double PoissonDraw(double mean) {
  double p = std::exp(-mean), cumulative = p, u = GlobalRan().Uniform();
  int k = 0;
  while (u > cumulative && k < 100000) {
    ++k;
    p *= mean / k;
    cumulative += p;
  }
  return k;
}

// A closed population of n0 fished with catchability q over 30 periods of varying effort;
// each period's catch is q E N (or a Poisson draw around it).
Fishery LeslieFishery(double n0, double q, bool poisson) {
  Fishery fishery;
  double stock = n0;
  for (int t = 0; t < 30; ++t) {
    const double effort = 5 + (t * 7) % 11;
    const double expected = q * effort * stock;
    const double c = poisson ? PoissonDraw(expected) : expected;
    fishery.effort.push_back(effort);
    fishery.catches.push_back(c);
    stock -= c;
  }
  return fishery;
}

// The Leslie fit: Poisson catches with mean q E N, N the population linked as trials.
void FitLeslie(const Fishery& fishery, double tolerance, double& n0, double& q) {
  auto stock = StockWith(0, fishery);
  stock->GLM(0).SetFamily(gfPoissonLog);
  stock->Tolerance = tolerance;
  stock->Fit();
  n0 = stock->Population(0)[0];
  q = std::exp(stock->GLM(0).GetValue(0));
}

TEST(MSStockFitTest, LeslieDepletionRecoversTheInitialPopulationAndCatchability) {
  const double n0 = 3000, q = 0.01;
  double fittedN0 = 0, fittedQ = 0;
  FitLeslie(LeslieFishery(n0, q, false), 1e-13, fittedN0, fittedQ);
  EXPECT_NEAR(fittedN0, n0, 1e-6 * n0);
  EXPECT_NEAR(fittedQ, q, 1e-6 * q);

  GlobalRan().SetSeed(20240611);
  FitLeslie(LeslieFishery(n0, q, true), 1e-8, fittedN0, fittedQ);
  EXPECT_NEAR(fittedN0, n0, 0.1 * n0);
  EXPECT_NEAR(fittedQ, q, 0.1 * q);
}

// Logistic stock with r = 0.4, Binf = 10000, q = 0.0005, starting at 0.9 Binf, effort
// rising from 200 to 1300 over 15 periods and falling back to 300; catches
// B (1 - e^-qE) times log-normal noise with sd 0.05 (seed 1234), the stock following the
// recorded catches.
TEST(MSStockFitTest, LogisticStockRecoversRateCapacityAndCatchability) {
  const double r = 0.4, binf = 10000, q = 0.0005;
  GlobalRan().SetSeed(1234);
  Fishery fishery;
  double biomass = 0.9 * binf;
  for (int t = 0; t < 25; ++t) {
    const double effort = t < 15 ? 200 + 1100.0 * t / 14 : 1300 - 1000.0 * (t - 14) / 10;
    const double noise = std::exp(0.05 * GlobalRan().Normal() - 0.05 * 0.05 / 2);
    const double c = biomass * (1 - std::exp(-q * effort)) * noise;
    fishery.effort.push_back(effort);
    fishery.catches.push_back(c);
    biomass += r * biomass * (1 - biomass / binf) - c;
    ASSERT_GT(biomass, 0) << t;
  }
  auto stock = StockWith(3, fishery);
  stock->Fit();
  EXPECT_TRUE(stock->CurrentValid());
  EXPECT_NEAR(stock->GetValue(1), r, 0.25 * r);
  EXPECT_NEAR(stock->GetValue(2), binf, 0.25 * binf);
  EXPECT_NEAR(std::exp(stock->GLM(0).GetValue(0)), q, 0.25 * q);
  // After the fit the first parameter is the current proportion B[Now]/Binf.
  const TPopulation& population = stock->Population(0);
  EXPECT_NEAR(stock->GetValue(0), population[25] / stock->GetValue(2), 1e-12);
  EXPECT_EQ(stock->FunctionValue, -stock->GLM(0).FunctionValue);
}

// Logistic stocks (r = 0.4, Binf = 10000, q = 0.0005) under effort rising from 100 to 700
// over 25, 35 and 50 periods from B[0] = 0.9 Binf, and over 30 periods from an unexploited
// stock whose best fit puts B[0] on Binf; Poisson catches. The maximum likelihood fit of
// each was found outside the program (fixtures/rising_effort_logistic.py).
struct RisingEffortSeries {
  int periods;
  TVariateArray effort, catches;
  double p0, r, binf, q, fittedNll, truthNll;
};
const RisingEffortSeries RisingEffort[] = {
#include "fixtures/RisingEffortLogistic.inc"
};

// The stock's objective at (p0, r, Binf), the catchability profiled out by its model.
double LogisticObjective(TMSStock& stock, double p0, double r, double binf) {
  return stock.Objective({p0, r, binf});
}

TEST(MSStockFitTest, RisingEffortFitsReachTheMaximumLikelihoodAndNeverEndWorseThanTheStart) {
  for (const RisingEffortSeries& series : RisingEffort) {
    SCOPED_TRACE(series.periods);
    const bool unexploited = series.p0 > 1 - 1e-6;
    auto stock = StockWith(3, {series.effort, series.catches});
    stock->RefreshColumns();
    TVariateArray start, lower, upper;
    stock->Population(0).StartValues(start);
    stock->Population(0).GetLowerBounds(lower);
    stock->Population(0).GetUpperBounds(upper);
    for (int i = 0; i < 3; ++i) start[i] = std::clamp(start[i], lower[i], upper[i]);
    const double atStart = LogisticObjective(*stock, start[0], start[1], start[2]);
    const double atTruth = LogisticObjective(*stock, unexploited ? 1 : 0.9, 0.4, 10000);
    const double atMaximum = LogisticObjective(*stock, series.p0, series.r, series.binf);
    // The likelihood computed outside differs from the model's by a constant.
    EXPECT_NEAR(atTruth - atMaximum, series.truthNll - series.fittedNll, 1e-3);

    const double fitted = stock->Fit();
    EXPECT_LE(fitted, atStart);
    EXPECT_LE(fitted, atMaximum + 1e-3);
    EXPECT_LE(fitted, atTruth);
    EXPECT_NEAR(stock->GetValue(1), series.r, 0.02 * series.r);
    EXPECT_NEAR(stock->GetValue(2), series.binf, 0.02 * series.binf);
    EXPECT_NEAR(std::exp(stock->GLM(0).GetValue(0)), series.q, 0.02 * series.q);
    if (unexploited) {
      EXPECT_EQ(stock->FitStatus(), "fit stopped on the upper bound of Bnow (1)");
      continue;
    }
    EXPECT_EQ(stock->FitStatus(), "");
    // The truth lies within the estimates' sampling spread.
    EXPECT_NEAR(stock->GetValue(1), 0.4, 0.35 * 0.4);
    EXPECT_NEAR(stock->GetValue(2), 10000, 0.25 * 10000);
    EXPECT_NEAR(std::exp(stock->GLM(0).GetValue(0)), 0.0005, 0.35 * 0.0005);
  }
}

// Started at the truth (the stored current state worked back), the fit ends at least as
// well as it began.
TEST(MSStockFitTest, RisingEffortFitFromTheTruthEndsNoWorse) {
  for (const RisingEffortSeries& series : RisingEffort) {
    SCOPED_TRACE(series.periods);
    auto stock = StockWith(3, {series.effort, series.catches});
    const double p0 = series.p0 > 1 - 1e-6 ? 1 : 0.9;
    const double atTruth = LogisticObjective(*stock, p0, 0.4, 10000);
    TVariateArray state = {p0, 0.4, 10000};
    stock->Population(0).CurrentState(state);
    stock->NeedsStart = false;
    stock->SetValue(0, state[0]);
    stock->SetValue(1, 0.4);
    stock->SetValue(2, 10000);
    EXPECT_LE(stock->Fit(), atTruth);
  }
}

// A depletion experiment whose area holds 1% of a stock that the bounds keep below 100
// times the largest catch cannot survive thirty periods of catches anywhere.
TEST(MSStockFitTest, CollapseEverywhereGivesInfinityKeepsTheStartAndTheProportion) {
  auto stock = StockWith(1, LeslieFishery(3000, 0.01, false));
  TVariateArray survivable = {1e9, 1};
  stock->Population(0).ComputeHistory(survivable);
  stock->NeedsStart = false;
  stock->SetValue(0, 5000);
  stock->SetValue(1, 0.01);
  EXPECT_EQ(stock->Fit(), Infinity);
  EXPECT_EQ(stock->GetValue(0), 5000);
  EXPECT_EQ(stock->GetValue(1), 0.01);
}

TEST(MSStockFitTest, DepletionExperimentKeepsItsStartingProportion) {
  auto stock = StockWith(1, LeslieFishery(3000, 0.01, false));
  GlobalRan().SetSeed(5);
  const double proportion = 0.01 + 0.99 * GlobalRan().Uniform();
  GlobalRan().SetSeed(5);
  stock->Fit();
  EXPECT_EQ(stock->GetValue(1), proportion);
  EXPECT_EQ(stock->Population(0).SampleFraction(), proportion);
  EXPECT_FALSE(stock->NeedsStart);
}

TEST(MSStockFitTest, BootstrapRefitsThePerturbedCatches) {
  GlobalRan().SetSeed(99);
  const Fishery fishery = LeslieFishery(3000, 0.01, true);
  double remaining = 3000;
  for (double c : fishery.catches) remaining -= c;
  auto stock = StockWith(0, fishery);
  stock->GLM(0).SetFamily(gfPoissonLog);
  const double observed = stock->CatchColumn(0)[3];
  stock->SetSampleCount(4);
  stock->Simulate(nullptr);
  // Every row holds a refit: the current stock and the log catchability near the truth,
  // and the rows differ.
  for (int row = 0; row < 4; ++row) {
    EXPECT_NEAR(stock->Column(0)[row], remaining, 0.5 * remaining) << row;
    EXPECT_NEAR(stock->GLM(0).Column(0)[row], std::log(0.01), 0.2) << row;
  }
  EXPECT_NE(stock->Column(0)[0], stock->Column(0)[1]);
  EXPECT_EQ(stock->CatchColumn(0)[3], observed);
}

TEST(MSStockTest, NewStockAndKinds) {
  TMSStock stock(3);
  EXPECT_EQ(stock.Name(), "Species 3");
  EXPECT_EQ(stock.Kind(), 0);
  EXPECT_EQ(stock.NumberOfPopulations(), 1);
  EXPECT_EQ(stock.NumberOfGLMs(), 0);
  EXPECT_TRUE(stock.NeedsStart);
  EXPECT_EQ(stock.TotalCatch().Name(), "Total Catch");
  EXPECT_EQ(stock.Count(), 1);
  EXPECT_EQ(stock.ParameterName(0), "N0");

  stock.SetNumberOfGears(2);
  EXPECT_EQ(stock.CatchColumn(1).Name(), "Gear 1 Catch");
  EXPECT_EQ(stock.EffortColumn(1).Name(), "Gear 1 Effort");
  EXPECT_EQ(stock.GearName(1), "Gear 1");
  EXPECT_EQ(stock.GearName(2), "");
  stock.SetGearName(0, "Trawl");
  EXPECT_EQ(stock.CatchColumn(0).Name(), "Trawl Catch");
  EXPECT_EQ(stock.EffortColumn(0).Name(), "Trawl Effort");

  stock.SetNumberOfPopulations(3);
  TDataVector* catchColumn = &stock.CatchColumn(0);
  struct Case {
    int kind;
    const char* firstName;
    int count;
  };
  for (const Case& c :
       {Case{3, "Bnow", 3}, Case{1, "Binf", 2}, Case{2, "N0", 2}, Case{9, "N0", 1}}) {
    stock.SetKind(c.kind);
    EXPECT_EQ(stock.Count(), c.count) << c.kind;
    EXPECT_EQ(stock.ParameterName(0), c.firstName) << c.kind;
    EXPECT_EQ(stock.NumberOfPopulations(), 3) << c.kind;
    EXPECT_EQ(&stock.CatchColumn(0), catchColumn) << c.kind;
    EXPECT_EQ(stock.Population(2).NumberOfGears(), 2) << c.kind;
  }
  EXPECT_NE(dynamic_cast<TLeslie*>(&stock.Population(0)), nullptr);
  EXPECT_EQ(CreatePopulationOfKind(3)->Name(), "Logistic biomass growth");
}

TEST(MSStockTest, ImportColumnsReadsEffortTotalAndCatch) {
  TMemorySheet sheet;
  const char* headings[] = {"E1", "E2", "Total", "C1", "C2"};
  for (int c = 0; c < 5; ++c) {
    sheet.SetText(1, c + 1, headings[c]);
    for (int row = 2; row <= 4; ++row) sheet.SetNumber(row, c + 1, 10 * (c + 1) + row);
  }
  TMSStock stock(0);
  stock.ImportColumns(TMemoryRange(sheet, 1, 1, 4, 5), true, true);
  EXPECT_EQ(stock.NumberOfGears(), 2);
  EXPECT_EQ(stock.TotalCatch().Name(), "Total");
  EXPECT_EQ(stock.TotalCatch()[0], 32);
  EXPECT_EQ(stock.EffortColumn(1)[2], 24);
  EXPECT_EQ(stock.CatchColumn(1).Name(), "C2");
  EXPECT_EQ(stock.Population(0).Now(), 3);

  // Without a total-catch column the gear catches are summed.
  TMSStock summed(0);
  summed.ImportColumns(TMemoryRange(sheet, 1, 1, 4, 4), true, true);
  EXPECT_EQ(summed.NumberOfGears(), 2);
  EXPECT_EQ(summed.TotalCatch().Name(), "Total Catch");
  EXPECT_EQ(summed.TotalCatch()[1], 33 + 43);

  TMSStock wrong(0);
  wrong.SetNumberOfGears(3);
  EXPECT_THROW(wrong.ImportColumns(TMemoryRange(sheet, 1, 1, 4, 5), true, true), EMSStock);
}

TEST(MSStockTest, GLMsChainAndRemoval) {
  auto stock = StockWith(0, LeslieFishery(3000, 0.01, false));
  TGLM& first = stock->GLM(0);
  TGLM& second = stock->AddGearGLM(0);
  EXPECT_EQ(first.Next(), &second);
  EXPECT_EQ(stock->GLMRole(1), 3);
  EXPECT_EQ(stock->LinkCode(1), -1);
  EXPECT_THROW(stock->GLMRole(2), EMSStock);
  EXPECT_THROW(stock->AddGLM(std::make_unique<TGLM>(), 4), EMSStock);

  auto index = std::make_unique<TGLM>();
  TGLM& covariate = *index;
  stock->AddGLM(std::move(index), StockRoleCovariate);
  EXPECT_EQ(stock->LinkCode(2), 0);
  EXPECT_EQ(second.Next(), &covariate);

  stock->RemoveGLM(first);
  EXPECT_EQ(stock->NumberOfGLMs(), 2);
  EXPECT_EQ(&stock->GLM(0), &second);
  EXPECT_EQ(second.Next(), &covariate);
  EXPECT_EQ(stock->LinkCode(1), 0);
  TGLM stranger;
  EXPECT_THROW(stock->RemoveGLM(stranger), EMSStock);

  TVariateArray weights = {0};
  TVariateArray row;
  EXPECT_NO_THROW(stock->RankWeights(weights, row));
  weights = {0, 0};
  EXPECT_THROW(stock->RankWeights(weights, row), EMSStock);
}

TEST(MSStockTest, DataGridListsRoundTrip) {
  auto stock = StockWith(0, LeslieFishery(3000, 0.01, false));
  std::vector<TStringArray> lists;
  EXPECT_THROW(stock->WriteStrings(lists, 1, 3), EModel);
  stock->WriteStrings(lists, 1, 6);
  ASSERT_EQ(lists.size(), 3u);  // effort, total catch, catch
  EXPECT_EQ(lists[1][1], "Total Catch");
  EXPECT_EQ(lists[2][6], FloatToStr(stock->CatchColumn(0)[0]));

  // Two periods fewer and a doubled effort read back.
  for (auto& list : lists) list.resize(list.size() - 2);
  lists[0][6] = "12";
  stock->ReadStrings(lists);
  EXPECT_EQ(stock->TotalCatch().Count(), 28);
  EXPECT_EQ(stock->Population(0).Now(), 28);
  EXPECT_EQ(stock->EffortColumn(0)[0], 12);

  // A total catch a period shorter than the other columns keeps its length rather than
  // gaining a missing catch.
  lists[1].back().clear();
  stock->ReadStrings(lists);
  EXPECT_EQ(stock->TotalCatch().Count(), 27);
  EXPECT_FALSE(IsMissing(stock->TotalCatch()[26]));

  lists.pop_back();
  EXPECT_THROW(stock->ReadStrings(lists), EPopulation);
}

TEST(MSStockTest, NameSuffixNamesParametersAndGLMs) {
  auto stock = StockWith(3, LeslieFishery(3000, 0.01, false));
  stock->SetNameSuffix("_1");
  EXPECT_EQ(stock->ParameterName(0), "Bnow_1");
  EXPECT_EQ(stock->ParameterName(2), "Binf_1");
  EXPECT_EQ(stock->GLM(0).ParameterName(0), "q_1,0");
}

TEST(MSStockTest, RecordRoundTrips) {
  auto stock = StockWith(3, LeslieFishery(3000, 0.01, false));
  stock->SetGearName(0, "Trawl");
  stock->SetValue(1, 0.3);
  stock->SetSampleCount(4);
  stock->Column(2)[3] = 2500;
  int counter = 1;
  stock->AssignColumnIds(counter);
  std::stringstream stream;
  {
    TWriter writer(stream);
    stock->WriteTo(writer);
  }
  TReader reader(stream);
  TMSStock read(reader);
  EXPECT_EQ(read.Name(), "Species 0");
  EXPECT_EQ(read.Number(), 0);
  EXPECT_EQ(read.Kind(), 3);
  EXPECT_EQ(read.NumberOfGears(), 1);
  EXPECT_EQ(read.GearName(0), "Trawl");
  EXPECT_EQ(read.GetValue(1), 0.3);
  EXPECT_EQ(read.ParameterName(2), "Binf");
  // The bootstrap replicates survive the rebuilding of the populations.
  ASSERT_EQ(read.SampleCount(), 4);
  EXPECT_EQ(read.Column(2)[3], 2500);
  EXPECT_EQ(read.Population(0).Now(), 30);
  EXPECT_EQ(read.TotalCatch()[4], stock->TotalCatch()[4]);
  EXPECT_EQ(read.EffortColumn(0)[7], stock->EffortColumn(0)[7]);
  ASSERT_EQ(read.NumberOfGLMs(), 1);
  EXPECT_NE(dynamic_cast<TP1GLM*>(&read.GLM(0)), nullptr);
  EXPECT_EQ(read.LinkCode(0), -1);
  EXPECT_EQ(read.GLM(0).TrialsColumn()->Source(), &read.Population(0));
  EXPECT_EQ(read.GLM(0).YColumn()->Source(), &read.CatchColumn(0));
  EXPECT_EQ(read.FindUnresolved(), nullptr);
}

// A stock whose effort columns are handed in (as a community hands in its gear effort) and
// which carries a catch-and-effort model: the model's effort is then the population's.
struct SharedEffortStock {
  DataVectorArray effort;
  std::unique_ptr<TMSStock> stock;
};

SharedEffortStock SharedEffortStockWith(int kind, const Fishery& fishery) {
  SharedEffortStock shared;
  const int n = static_cast<int>(fishery.catches.size());
  shared.effort.push_back(std::make_unique<TDataVector>(n));
  for (int t = 0; t < n; ++t) (*shared.effort[0])[t] = fishery.effort[t];
  shared.stock = std::make_unique<TMSStock>(0);
  TMSStock& stock = *shared.stock;
  stock.SetKind(kind);
  stock.ShareEffortColumns(shared.effort);
  stock.TotalCatch().SetLength(n);
  for (int t = 0; t < n; ++t) stock.TotalCatch()[t] = fishery.catches[t];
  stock.RefreshColumns();
  for (int t = 0; t < n; ++t) stock.CatchColumn(0)[t] = fishery.catches[t];
  stock.AddGearGLM(0);
  return shared;
}

// The objective at the kind's start values, taken from a stock built with that kind.
double ObjectiveAtStart(TMSStock& stock) {
  stock.RefreshColumns();
  TVariateArray start;
  stock.Population(0).StartValues(start);
  start.resize(static_cast<std::size_t>(stock.Population(0).NumberOfOwnParameters()));
  return stock.Objective(start);
}

// Changing the kind after the catch-and-effort model exists leaves the model with its
// data and linked to the new population: it computes what a stock built with that kind
// from the start computes.
TEST(MSStockTest, KindChangeKeepsTheCatchEffortModelLinked) {
  const Fishery fishery = LeslieFishery(3000, 0.01, false);
  for (bool sharedEffort : {false, true}) {
    for (int kind : {3, 2}) {
      SharedEffortStock changed, direct;
      if (sharedEffort) {
        changed = SharedEffortStockWith(0, fishery);
        direct = SharedEffortStockWith(kind, fishery);
      } else {
        changed.stock = StockWith(0, fishery);
        direct.stock = StockWith(kind, fishery);
      }
      TMSStock& stock = *changed.stock;
      stock.SetNumberOfPopulations(2);
      stock.SetKind(kind);
      ASSERT_EQ(stock.NumberOfGLMs(), 1);
      const TGLM& glm = stock.GLM(0);
      EXPECT_EQ(glm.TrialsColumn()->Source(), &stock.Population(0)) << kind;
      ASSERT_NE(glm.OffsetColumn()->Source(), nullptr) << kind;
      for (int t = 0; t < 30; ++t) {
        EXPECT_NEAR((*glm.OffsetColumn())[t], std::log(fishery.effort[t]), 1e-12)
            << sharedEffort << " " << kind << " " << t;
      }
      const double want = ObjectiveAtStart(*direct.stock);
      ASSERT_TRUE(std::isfinite(want)) << kind;
      EXPECT_NEAR(ObjectiveAtStart(stock), want, 1e-9 * std::abs(want))
          << sharedEffort << " " << kind;
      // The model's effort still follows the stock's effort column.
      stock.EffortColumn(0)[4] = 2 * fishery.effort[4];
      stock.RefreshColumns();
      EXPECT_NEAR((*glm.OffsetColumn())[4], std::log(2 * fishery.effort[4]), 1e-12) << kind;
    }
  }
}

// A stock writes its catch-and-effort model and reads it back with every column linked
// (a handed-in effort column once it is handed in again), computing the same objective.
TEST(MSStockTest, RecordRelinksTheCatchEffortModel) {
  const Fishery fishery = LeslieFishery(3000, 0.01, false);
  for (bool sharedEffort : {false, true}) {
    SharedEffortStock written;
    if (sharedEffort) {
      written = SharedEffortStockWith(0, fishery);
    } else {
      written.stock = StockWith(0, fishery);
    }
    TMSStock& stock = *written.stock;
    int counter = 1;
    for (auto& column : written.effort) column->AssignColumnId(counter);
    stock.AssignColumnIds(counter);
    std::stringstream stream;
    {
      TWriter writer(stream);
      stock.WriteTo(writer);
    }
    TReader reader(stream);
    TMSStock read(reader);
    DataVectorArray effort;
    if (sharedEffort) {
      // The owner's effort column as it is read back: its values and the id it was saved
      // with.
      effort.push_back(TDataVector::CreateCopy(*written.effort[0]));
      effort[0]->SetColumnId(written.effort[0]->ColumnId());
      read.ShareEffortColumns(effort);
    }
    EXPECT_EQ(read.FindUnresolved(), nullptr) << sharedEffort;
    const double want = ObjectiveAtStart(stock);
    ASSERT_TRUE(std::isfinite(want)) << sharedEffort;
    EXPECT_NEAR(ObjectiveAtStart(read), want, 1e-9 * std::abs(want)) << sharedEffort;
  }
}

// A stock with three gears, each with a share of the catch, its own effort and a
// catch-and-effort model; the effort is the stock's own or handed in by an owner (as a
// community hands in its gear effort).
constexpr int kThreeGears = 3;

SharedEffortStock ThreeGearStock(const Fishery& fishery, bool handedEffort) {
  SharedEffortStock built;
  const int n = static_cast<int>(fishery.catches.size());
  built.stock = std::make_unique<TMSStock>(0);
  TMSStock& stock = *built.stock;
  if (handedEffort) {
    for (int g = 0; g < kThreeGears; ++g) built.effort.push_back(std::make_unique<TDataVector>(n));
    stock.ShareEffortColumns(built.effort);
  } else {
    stock.SetNumberOfGears(kThreeGears);
  }
  stock.TotalCatch().SetLength(n);
  for (int t = 0; t < n; ++t) stock.TotalCatch()[t] = fishery.catches[t];
  stock.RefreshColumns();
  for (int g = 0; g < kThreeGears; ++g) {
    for (int t = 0; t < n; ++t) {
      stock.CatchColumn(g)[t] = fishery.catches[t] * (g + 1) / 6;
      stock.EffortColumn(g)[t] = fishery.effort[t] * (g + 1) / 2;
    }
    stock.AddGearGLM(g);
  }
  return built;
}

// Fewer gears, the way the stock's owner takes them away: its own effort columns through
// SetNumberOfGears, handed-in ones by handing in fewer (after detaching what views them).
void ShrinkGears(SharedEffortStock& built, int gears) {
  if (built.effort.empty()) {
    built.stock->SetNumberOfGears(gears);
    return;
  }
  for (std::size_t g = gears; g < built.effort.size(); ++g) {
    built.stock->ReplaceSource(built.effort[g].get(), nullptr);
  }
  built.effort.resize(static_cast<std::size_t>(gears));
  built.stock->ShareEffortColumns(built.effort);
}

// Taking gears away frees their catch (and own effort) columns: the models of the removed
// gears keep the data they showed as columns of their own, the others keep following the
// live columns of their gears; fitting, the objective and the record all work on.
TEST(MSStockTest, FewerGearsLeaveNoModelViewingAFreedColumn) {
  const Fishery fishery = LeslieFishery(3000, 0.01, false);
  for (bool handedEffort : {false, true}) {
    for (int gears : {2, 1}) {
      SharedEffortStock built = ThreeGearStock(fishery, handedEffort);
      TMSStock& stock = *built.stock;
      const double want = ObjectiveAtStart(stock);
      ASSERT_TRUE(std::isfinite(want)) << handedEffort << " " << gears;

      ShrinkGears(built, gears);
      ASSERT_EQ(stock.NumberOfGears(), gears);
      ASSERT_EQ(stock.NumberOfGLMs(), kThreeGears);
      for (int g = 0; g < kThreeGears; ++g) {
        const TGLM& glm = stock.GLM(g);
        const bool kept = g < gears;
        EXPECT_EQ(glm.YColumn()->Source(), kept ? &stock.CatchColumn(g) : nullptr)
            << handedEffort << " " << gears << " gear " << g;
        EXPECT_EQ(glm.OffsetColumn()->Source(), kept ? &stock.EffortColumn(g) : nullptr)
            << handedEffort << " " << gears << " gear " << g;
        EXPECT_EQ(glm.TrialsColumn()->Source(), &stock.Population(0));
        ASSERT_EQ(glm.YColumn()->Count(), 30);
        EXPECT_EQ((*glm.YColumn())[5], fishery.catches[5] * (g + 1) / 6) << "gear " << g;
        EXPECT_NEAR((*glm.OffsetColumn())[5], std::log(fishery.effort[5] * (g + 1) / 2), 1e-12)
            << "gear " << g;
      }
      // The models compute what they computed before the gears went.
      EXPECT_NEAR(ObjectiveAtStart(stock), want, 1e-9 * std::abs(want))
          << handedEffort << " " << gears;

      // A kept gear's model follows its catch column.
      stock.CatchColumn(0)[5] *= 2;
      stock.RefreshColumns();
      EXPECT_EQ((*stock.GLM(0).YColumn())[5], 2 * fishery.catches[5] / 6);
      stock.CatchColumn(0)[5] /= 2;
      stock.RefreshColumns();

      EXPECT_TRUE(std::isfinite(stock.Fit())) << handedEffort << " " << gears;
      const double fitted = ObjectiveAtStart(stock);

      int counter = 1;
      for (auto& column : built.effort) column->AssignColumnId(counter);
      stock.AssignColumnIds(counter);
      std::stringstream stream;
      {
        TWriter writer(stream);
        stock.WriteTo(writer);
      }
      TReader reader(stream);
      TMSStock read(reader);
      if (handedEffort) read.ShareEffortColumns(built.effort);
      EXPECT_EQ(read.NumberOfGears(), gears);
      ASSERT_EQ(read.NumberOfGLMs(), kThreeGears);
      EXPECT_EQ(read.FindUnresolved(), nullptr) << handedEffort << " " << gears;
      for (int g = 0; g < gears; ++g) {
        EXPECT_EQ(read.GLM(g).YColumn()->Source(), &read.CatchColumn(g)) << "gear " << g;
        EXPECT_EQ(read.GLM(g).OffsetColumn()->Source(), &read.EffortColumn(g)) << "gear " << g;
      }
      EXPECT_NEAR(ObjectiveAtStart(read), fitted, 1e-9 * std::abs(fitted))
          << handedEffort << " " << gears;

      // Gears added again get fresh columns; the models stay as they are.
      if (!handedEffort) {
        stock.SetNumberOfGears(kThreeGears);
        EXPECT_EQ(stock.CatchColumn(2).Name(), "Gear 2 Catch");
        EXPECT_EQ(stock.GLM(0).YColumn()->Source(), &stock.CatchColumn(0));
        EXPECT_EQ(stock.GLM(2).YColumn()->Source(), nullptr);
        EXPECT_NEAR(ObjectiveAtStart(stock), fitted, 1e-9 * std::abs(fitted)) << gears;
      }
    }
  }
}

// Handing effort columns to a stock that owned its own frees those: its catch-and-effort
// model keeps the effort it was fitted to and its link to the catch column.
TEST(MSStockTest, HandedEffortLeavesNoModelViewingTheFreedOwnEffort) {
  const Fishery fishery = LeslieFishery(3000, 0.01, false);
  auto stock = StockWith(0, fishery);
  const double want = ObjectiveAtStart(*stock);
  ASSERT_TRUE(std::isfinite(want));
  DataVectorArray handed;
  for (int g = 0; g < 2; ++g) handed.push_back(std::make_unique<TDataVector>(30));
  for (int t = 0; t < 30; ++t) (*handed[0])[t] = fishery.effort[t];
  stock->ShareEffortColumns(handed);
  EXPECT_FALSE(stock->OwnsEffort());
  EXPECT_EQ(stock->NumberOfGears(), 2);
  const TGLM& glm = stock->GLM(0);
  EXPECT_EQ(glm.OffsetColumn()->Source(), nullptr);
  EXPECT_NEAR((*glm.OffsetColumn())[3], std::log(fishery.effort[3]), 1e-12);
  EXPECT_EQ(glm.YColumn()->Source(), &stock->CatchColumn(0));
  EXPECT_NEAR(ObjectiveAtStart(*stock), want, 1e-9 * std::abs(want));
}

TEST(GearTest, RecordRoundTrips) {
  TGear gear;
  gear.SetName("Trawl");
  gear.SetValue(0, 2.5);
  std::stringstream stream;
  {
    TWriter writer(stream);
    gear.WriteTo(writer);
  }
  TReader reader(stream);
  const auto read = TGear::CreateFromReader(reader);
  EXPECT_EQ(read->Name(), "Trawl");
  EXPECT_EQ(read->Count(), 1);
  EXPECT_EQ(read->GetValue(0), 2.5);
}

}  // namespace
}  // namespace sarvenna
