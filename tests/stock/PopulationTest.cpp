/*
 * Exercises the TPopulation base: its time axis of Now, ProjectionLength, Horizon and Count, the
 * per-gear effort and catch columns, the quota column, refuges, catchability parameters, records
 * and the free reference-point functions. The expected sizes follow Horizon = Now + length + 1.
 * The stock holds Horizon + 1 entries, effort and gear catch hold Horizon entries, and total catch
 * holds Now entries. Clone links a copy to its source so that both see the same effort and catch
 * storage until the copy stops sharing or the source is destroyed. Bad setter indices and bad
 * values raise EPopulation with fixed messages.
 */
#include "stock/Population.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/ValueStream.h"
#include "stock/Logistic.h"

namespace sarvenna {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// A population with `gears` gears, `now` history periods and a projection of `length`.
void Shape(TPopulation& population, int gears, int now, int length) {
  // Gears come first, then Now, then the projection length, which sizes every column from the last
  // two.
  population.SetNumberOfGears(gears);
  population.SetNow(now);
  population.SetProjectionLength(length);
}

TEST(PopulationTest, NewPopulationIsAnEmptyConstantStock) {
  TPopulation population;
  // Even an empty population holds one stock entry and one parameter, N0, and is not Valid before
  // any computation.
  EXPECT_EQ(population.Count(), 1);
  EXPECT_EQ(population.Name(), "Population");
  EXPECT_EQ(population.Now(), 0);
  EXPECT_EQ(population.Horizon(), 0);
  EXPECT_EQ(population.NumberOfGears(), 0);
  EXPECT_EQ(population.NumberOfParameters(), 1);
  EXPECT_EQ(population.NumberOfOwnParameters(), 1);
  EXPECT_EQ(population.TotalCatch().Count(), 0);
  EXPECT_EQ(population.Quota(), nullptr);
  EXPECT_FALSE(population.Valid());
}

TEST(PopulationTest, TimeAxisResizesEveryColumn) {
  TPopulation population;
  Shape(population, 2, 5, 3);
  population.SetQuota(0, 7);
  // Now 5 and length 3 give Horizon 9 and Count 10. Total catch holds only the 5 history periods.
  EXPECT_EQ(population.Horizon(), 9);
  EXPECT_EQ(population.ProjectionLength(), 3);
  EXPECT_EQ(population.Count(), 10);
  EXPECT_EQ(population.TotalCatch().Count(), 5);
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(population.Effort(g).Count(), 9) << "gear " << g;
    EXPECT_EQ(population.GearCatch(g).Count(), 9) << "gear " << g;
  }

  // Moving Now keeps the projection length; the quota follows the horizon.
  population.SetNow(8);
  // Now 8 with the kept length 3 gives Horizon 12, and the quota grows to it, keeping its first
  // value.
  EXPECT_EQ(population.Horizon(), 12);
  EXPECT_EQ(population.Quota()->Count(), 12);
  EXPECT_EQ((*population.Quota())[0], 7);

  // One projected period: two stock entries from Now on.
  population.SetProjectionLength(0);
  EXPECT_EQ(population.Horizon(), population.Now() + 1);
  EXPECT_EQ(population.Count() - population.Now(), 2);
  // A negative length is treated as 0, leaving one projected period.
  population.SetProjectionLength(-4);
  EXPECT_EQ(population.Horizon(), population.Now() + 1);
}

TEST(PopulationTest, NegativeOrUnchangedNowChangesNothing) {
  TPopulation population;
  // A negative Now is ignored.
  population.SetNow(-3);
  EXPECT_EQ(population.Now(), 0);
  EXPECT_EQ(population.Count(), 1);

  Shape(population, 1, 4, 2);
  population.Effort(0).SetLength(2);  // an inconsistent length that SetNow(4) must not touch
  // SetNow with the current value leaves the columns as they are, so the effort column keeps its
  // length of 2.
  population.SetNow(4);
  EXPECT_EQ(population.Effort(0).Count(), 2);
}

TEST(PopulationTest, RefugesAreClamped) {
  const struct {
    double in, stored;
  } cases[] = {{-0.2, 0}, {1, MaxRefuge}, {0.3, 0.3}, {std::nan(""), 0}, {0, 0}, {5, MaxRefuge}};
  for (const auto& c : cases) {
    TPopulation population;
    population.SetCurrentRefuge(c.in);
    population.SetNewRefuge(c.in);
    EXPECT_EQ(population.CurrentRefuge(), c.stored) << "input " << c.in;
    EXPECT_EQ(population.NewRefuge(), c.stored) << "input " << c.in;
  }
}

TEST(PopulationTest, BaseProjectionMovesTheStockIntoTheNewOpenArea) {
  TPopulation population;
  Shape(population, 0, 3, 4);
  population.SetCurrentRefuge(0.2);
  population.SetNewRefuge(0.5);
  // Refuges of 0.2 and then 0.5 leave open fractions of 0.8 and 0.5. So 800 becomes 800 × 0.5 /
  // 0.8 = 500, that is 0.625 × 800, while the entry at Now keeps 800.
  population.Project({800});
  ASSERT_TRUE(population.Valid());
  EXPECT_EQ(population[3], 800);
  for (int t = 4; t <= population.Horizon(); ++t) {
    EXPECT_NEAR(population[t], 0.625 * 800, 1e-12) << "period " << t;
  }

  population.SetNewRefuge(0.2);  // equal proportions: the stock stays
  population.Project({800});
  EXPECT_EQ(population[population.Horizon()], 800);

  // An initial population of 0 makes the projection invalid.
  population.Project({0});
  EXPECT_FALSE(population.Valid());
}

TEST(PopulationTest, SampleFractionMustLieInUnitInterval) {
  TPopulation population;
  // Each of these lies outside (0, 1] and must raise EPopulation; 1 itself is accepted below.
  for (double x : {0.0, -0.5, 1.5, std::nan("")}) {
    try {
      population.SetSampleFraction(x);
      FAIL() << "accepted " << x;
    } catch (const EPopulation& e) {
      EXPECT_STREQ(e.what(), "Parameter value error");
    }
  }
  population.SetSampleFraction(1);
  population.SetSampleFraction(0.25);
  EXPECT_EQ(population.SampleFraction(), 0.25);
  population[0] = 10;
  // With 10 in the first period and a fraction of 0.25, the expected scale is 10 / 0.25 = 40.
  EXPECT_EQ(population.StockScale(), 40);
}

TEST(PopulationTest, GearAndPeriodIndicesAreChecked) {
  TPopulation population;
  Shape(population, 2, 3, 2);  // Horizon 6
  population.SetEffort(1, 5, 2.5);
  EXPECT_EQ(population.Effort(1)[5], 2.5);
  EXPECT_EQ(population.GetCatch(1, 5), 0);
  // Valid gear indices run 0..1 and periods 0..Horizon - 1. So gear 2, period 6 and any negative
  // index throw, and GetCatch and SetQuota share the period check.
  const std::function<void()> calls[] = {
      [&] { population.SetEffort(2, 0, 1); }, [&] { population.SetEffort(-1, 0, 1); },
      [&] { population.SetEffort(0, 6, 1); }, [&] { population.SetEffort(0, -1, 1); },
      [&] { population.GetCatch(0, 6); },     [&] { population.SetQuota(6, 1); },
      [&] { population.SetQuota(-1, 1); },
  };
  for (std::size_t k = 0; k < std::size(calls); ++k) {
    try {
      calls[k]();
      FAIL() << "call " << k << " accepted";
    } catch (const EPopulation& e) {
      EXPECT_STREQ(e.what(), "Population index error") << "call " << k;
    }
  }
}

TEST(PopulationTest, FutureControlsFillThePeriodsAfterNow) {
  TPopulation population;
  Shape(population, 1, 2, 3);  // Horizon 6
  population.SetEffort(0, 2, 9);
  // Future setters write only the periods after Now. Period 2 keeps its effort of 9, periods 3 to
  // 5 get 4, and the quota column is created with zeros up to Now.
  population.SetFutureEffort(0, 4);
  population.SetFutureQuota(11);
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(population.Effort(0)[t], t < 2 ? 0 : t == 2 ? 9 : 4) << "period " << t;
    EXPECT_EQ((*population.Quota())[t], t <= 2 ? 0 : 11) << "period " << t;
  }
  // ClearQuota removes the column rather than zeroing it.
  population.ClearQuota();
  EXPECT_EQ(population.Quota(), nullptr);
}

TEST(PopulationTest, GearsExtendTheParameterVector) {
  TPopulation population;
  Shape(population, 3, 2, 2);
  // One own parameter, N0, plus one catchability per gear.
  EXPECT_EQ(population.NumberOfParameters(), 4);
  // The offset 1 starts reading at the second element, so -1 is skipped.
  population.SetParameters(1, {-1, 500, 0.1, 0.2, 0.3});
  TVariateArray params;
  population.GetParameters(params);
  EXPECT_EQ(params, (TVariateArray{500, 0.1, 0.2, 0.3}));
  EXPECT_EQ(population.ParameterName(0), "N0");
  // Parameter index 2 is the catchability of gear 1, named q10, while descriptions number gears
  // from 0, as in q2.
  EXPECT_EQ(population.ParameterName(2), "q10");
  EXPECT_EQ(population.CatchabilityName(3), "");
  population.SetName("Cod");
  EXPECT_EQ(population.ParameterDescription(0, "="), "N0=Cod Initial Population");
  EXPECT_EQ(population.ParameterDescription(3, "="), "q2=Cod Catchability");

  population.SetEffort(0, 1, 10);
  population.SetEffort(2, 1, 5);
  // F(t) sums q times effort over gears: 0.1 × 10 + 0.3 × 5 = 2.5. Outside periods 0..Horizon - 1
  // it is 0.
  EXPECT_NEAR(population.FishingMortality(1), 0.1 * 10 + 0.3 * 5, 1e-15);
  EXPECT_EQ(population.FishingMortality(-1), 0);
  EXPECT_EQ(population.FishingMortality(population.Horizon()), 0);

  // Dropping to one gear keeps the first catchability and shrinks the parameter count to 2.
  population.SetNumberOfGears(1);
  EXPECT_EQ(population.NumberOfParameters(), 2);
  EXPECT_EQ(population.Catchability(), (TVariateArray{0.1}));
}

TEST(PopulationTest, BaseBoundsFollowTheRecordedCatch) {
  const struct {
    TVariateArray catches;
    double lower, upper;
  } cases[] = {
      {{}, 1, Infinity},
      {{0.005, 0.001}, 1.006, Infinity},  // 100 x 0.005 = 0.5 is no bound
      {{1, 3, 2}, 7, 300},
  };
  // The expected N0 lower bounds equal 1 plus the summed catch (1, 1.006, 7), and the one finite
  // upper bound, 300, is 100 times the largest catch. The catchabilities stay unbounded.
  for (const auto& c : cases) {
    TPopulation population;
    Shape(population, 1, static_cast<int>(c.catches.size()), 1);
    for (std::size_t t = 0; t < c.catches.size(); ++t) population.TotalCatch()[t] = c.catches[t];
    TVariateArray lower, upper;
    population.GetLowerBounds(lower);
    // FillUpperBounds fills the bounds, while the base GetUpperBounds returns them empty.
    population.FillUpperBounds(upper);
    ASSERT_EQ(lower.size(), 2u);
    EXPECT_NEAR(lower[0], c.lower, 1e-12);
    EXPECT_EQ(lower[1], -Infinity);
    EXPECT_EQ(upper[0], c.upper);
    EXPECT_EQ(upper[1], Infinity);
    population.GetUpperBounds(upper);
    EXPECT_TRUE(upper.empty());
  }
}

TEST(PopulationTest, TotalCatchDataDecidesNow) {
  TDataVector catches(7);
  catches.Sequence(1, 1);
  TPopulation population;
  Shape(population, 1, 2, 3);
  // Linking the catch data sets Now to its length of 7, while the projection length stays 3.
  population.SetTotalCatchData(catches);
  EXPECT_EQ(population.Now(), 7);
  EXPECT_EQ(population.ProjectionLength(), 3);
  EXPECT_EQ(population.TotalCatch()[6], 7);

  // A later change of the data shows after relinking.
  catches.SetLength(9);
  // Relinking reads the new length of 9 into Now.
  population.RelinkColumns();
  EXPECT_EQ(population.Now(), 9);
  EXPECT_EQ(catches.Count(), 9) << "the data column keeps its own length";
}

// -- Linked copies -----------------------------------------------------------------------

TEST(PopulationTest, LinkedCopySharesEffortAndCatchBothWays) {
  TLogistic first;
  Shape(first, 2, 3, 4);
  first.TotalCatch()[1] = 5;
  std::unique_ptr<TPopulation> copy;
  // Clone keeps the concrete class and links the copy to its source. The 5 parameters are the
  // logistic's own three plus two catchabilities.
  first.Clone(copy);
  ASSERT_NE(dynamic_cast<TLogistic*>(copy.get()), nullptr);
  EXPECT_EQ(copy->SourcePopulation(), &first);
  EXPECT_EQ(copy->NumberOfGears(), 2);
  EXPECT_EQ(copy->NumberOfParameters(), 5);
  EXPECT_EQ(copy->Now(), 3);
  EXPECT_EQ(copy->Horizon(), first.Horizon());
  EXPECT_EQ(copy->TotalCatch()[1], 5);

  // Effort written on either side is seen by the other, and so is gear catch.
  first.SetEffort(1, 4, 2);
  EXPECT_EQ(copy->Effort(1)[4], 2);
  copy->SetEffort(0, 5, 3);
  EXPECT_EQ(first.Effort(0)[5], 3);
  copy->GearCatch(0)[2] = 8;
  EXPECT_EQ(first.GetCatch(0, 2), 8);

  // Resizing either side keeps both on the same storage.
  copy->SetProjectionLength(6);
  first.SetProjectionLength(6);
  EXPECT_EQ(first.Effort(1).Count(), copy->Effort(1).Count());
  first.SetEffort(1, 9, 7);
  EXPECT_EQ(copy->Effort(1)[9], 7);
  // Values set before the resize survive it.
  EXPECT_EQ(copy->Effort(1)[4], 2);
}

TEST(PopulationTest, EffortOnlySharingKeepsOwnCatches) {
  TPopulation first;
  Shape(first, 2, 3, 2);
  std::unique_ptr<TPopulation> copy;
  first.Clone(copy);
  // Stopping catch sharing gives the copy its own catch columns, with total catch sized to Now =
  // 3, while effort stays shared.
  copy->SetSharesCatch(false);
  EXPECT_TRUE(copy->SharesEffort());
  EXPECT_FALSE(copy->SharesCatch());
  EXPECT_EQ(copy->TotalCatch().Count(), 3);
  copy->GearCatch(1)[0] = 4;
  EXPECT_EQ(first.GearCatch(1)[0], 0);
  first.SetEffort(1, 0, 6);
  EXPECT_EQ(copy->Effort(1)[0], 6);

  // The source decides the gears.
  first.SetNumberOfGears(3);
  copy->SetNumberOfGears(1);
  // The copy's own SetNumberOfGears is overridden by the source's 3 gears, and its catch columns
  // follow them.
  EXPECT_EQ(copy->NumberOfGears(), 3);
  EXPECT_EQ(copy->GearCatch(2).Count(), copy->Horizon());

  // Ending effort sharing detaches the copy entirely: its columns restart at zero but keep the
  // gear count.
  copy->SetSharesEffort(false);
  EXPECT_EQ(copy->SourcePopulation(), nullptr);
  first.SetEffort(1, 0, 9);
  EXPECT_EQ(copy->Effort(1)[0], 0) << "unshared columns are fresh zeros";
  EXPECT_EQ(copy->NumberOfGears(), 3);
}

TEST(PopulationTest, CopyOutlivingItsSourceKeepsItsValues) {
  auto first = std::make_unique<TPopulation>();
  Shape(*first, 1, 2, 2);
  first->SetEffort(0, 3, 1.5);
  first->TotalCatch()[1] = 4;
  std::unique_ptr<TPopulation> copy;
  first->Clone(copy);
  // Destroying the source detaches the copy, which keeps the shared values and can then resize on
  // its own.
  first.reset();
  EXPECT_EQ(copy->SourcePopulation(), nullptr);
  copy->SetProjectionLength(5);
  EXPECT_EQ(copy->Effort(0)[3], 1.5);
  EXPECT_EQ(copy->TotalCatch()[1], 4);
  EXPECT_EQ(copy->Effort(0).Count(), copy->Horizon());
  copy->SetEffort(0, 6, 2);
  EXPECT_FALSE(copy->SharesEffort());
}

TEST(PopulationTest, OutsideColumnsAreAdoptedAsViews) {
  DataVectorArray efforts;
  for (int g = 0; g < 2; ++g) efforts.push_back(std::make_unique<TDataVector>(4));
  TPopulation population;
  // The outside vectors become the effort columns, one gear per vector, and writes reach the
  // vectors.
  population.ShareEffortColumns(efforts);
  EXPECT_EQ(population.NumberOfGears(), 2);
  population.SetNow(1);
  population.SetProjectionLength(2);  // Horizon 4
  population.SetEffort(1, 3, 5);
  EXPECT_EQ((*efforts[1])[3], 5);

  TPopulation other;
  std::unique_ptr<TPopulation> copy;
  other.Clone(copy);
  try {
    // A linked copy must refuse outside catch columns with a general error.
    copy->ShareCatchColumns(efforts);
    FAIL() << "a linked copy adopted columns";
  } catch (const EPopulation& e) {
    EXPECT_STREQ(e.what(), "General error");
  }
}

// -- Records ---------------------------------------------------------------------------------

TEST(PopulationTest, RecordRoundTripKeepsColumnsGearsAndTime) {
  // Both cases run, with and without a quota column, because a record must carry whether one
  // exists.
  for (bool withQuota : {true, false}) {
    TPopulation population;
    Shape(population, 2, 3, 2);
    population.SetName("Hake");
    population.TotalCatch()[2] = 12.5;
    population.SetEffort(1, 4, 3.25);
    population.GearCatch(0)[1] = 0.75;
    population.SetParameters(0, {100, 0.01, 0.02});
    if (withQuota) population.SetQuota(5, 40);
    // Projecting first makes Valid and the stock values part of what is written.
    population.Project({100, 0.01, 0.02});

    std::stringstream stream;
    {
      // The writer lives in its own block so that it is destroyed before the reader starts on the
      // same stream.
      TWriter writer(stream);
      population.WriteTo(writer);
    }
    TReader reader(stream);
    auto read = TPopulation::CreateFromReader(reader);
    EXPECT_EQ(read->Name(), "Hake");
    EXPECT_EQ(read->Now(), 3);
    EXPECT_EQ(read->Horizon(), 6);
    EXPECT_EQ(read->NumberOfGears(), 2);
    EXPECT_EQ(read->NumberOfParameters(), 3);
    EXPECT_EQ(read->Catchability(), (TVariateArray{0.01, 0.02}));
    EXPECT_TRUE(read->Valid());
    ASSERT_EQ(read->Count(), population.Count());
    for (int t = 0; t < read->Count(); ++t) EXPECT_EQ((*read)[t], population[t]) << "period " << t;
    EXPECT_EQ(read->TotalCatch()[2], 12.5);
    EXPECT_EQ(read->Effort(1)[4], 3.25);
    EXPECT_EQ(read->GearCatch(0)[1], 0.75);
    EXPECT_EQ(read->Effort(0).Count(), 6);
    if (withQuota) {
      ASSERT_NE(read->Quota(), nullptr);
      EXPECT_EQ((*read->Quota())[5], 40);
    } else {
      EXPECT_EQ(read->Quota(), nullptr);
    }
  }
}

TEST(PopulationTest, ReadingIntoAPopulationDropsSurplusGearsAndQuota) {
  TPopulation small;
  Shape(small, 1, 2, 1);
  std::stringstream stream;
  {
    TWriter writer(stream);
    small.WriteTo(writer);
  }
  TPopulation big;
  Shape(big, 3, 5, 5);
  big.SetQuota(0, 1);
  TReader reader(stream);
  // Reading replaces the gear count, Now and quota with those of the record, which drops the two
  // surplus gears.
  big.ReadFrom(reader);
  EXPECT_EQ(big.NumberOfGears(), 1);
  EXPECT_EQ(big.Now(), 2);
  EXPECT_EQ(big.Quota(), nullptr);
  EXPECT_NO_THROW(big.Effort(0));
  // A removed gear raises std::out_of_range rather than the EPopulation index error.
  EXPECT_THROW(big.Effort(1), std::out_of_range);
}

TEST(PopulationTest, ColumnsAreNumberedAndFound) {
  TPopulation population;
  Shape(population, 2, 2, 1);
  population.SetQuota(0, 1);
  int next = 5;
  // Ids run on from next: the stock itself, total catch, quota, then two effort and two gear-catch
  // columns, so 5 becomes 12.
  population.NumberColumns(next);
  EXPECT_EQ(next, 5 + 1 + 1 + 1 + 2 * 2);
  EXPECT_EQ(population.ColumnId(), 5);
  EXPECT_EQ(population.FindColumn(6), &population.TotalCatch());
  EXPECT_EQ(population.FindColumn(7), population.Quota());
  EXPECT_EQ(population.FindColumn(8), &population.Effort(0));
  EXPECT_EQ(population.FindColumn(11), &population.GearCatch(1));
  // An id that was never handed out finds nothing, and no column here is linked to outside data
  // yet.
  EXPECT_EQ(population.FindColumn(99), nullptr);
  EXPECT_EQ(population.FindUnlinkedColumn(), nullptr);

  TDataVector a(3), b(4);
  population.SetQuotaData(a);
  // Swapping the link from a to b makes the quota take b's length of 4.
  population.ReplaceLinks(&a, &b);
  EXPECT_EQ(population.Quota()->Source(), &b);
  EXPECT_EQ(population.Quota()->Count(), 4);
}

// -- Reference points ---------------------------------------------------------------------------

TEST(PopulationTest, ReferencePointsWithoutFishing) {
  TPopulation population;
  Shape(population, 0, 2, 2);
  // With no gears the fishing mortality is 0, and the following lines pin what each reference
  // point reports then.
  population.ComputeHistory({50});
  population.Project({50});
  EXPECT_EQ(population.FishingMortality(2), 0);
  EXPECT_EQ(EffortAtMSY(population), Infinity);
  EXPECT_EQ(FToFMSY(population), Infinity);
  EXPECT_EQ(ReferencePoint(population, rpMSY, {}), 50);
  EXPECT_EQ(ReferencePoint(population, rpCurrentStatus, {}), 1);
  EXPECT_EQ(ReferencePoint(population, rpTimeToUnexploited, {}), Infinity);
  EXPECT_EQ(ReferencePoint(population, rpUnexploitedCPUE, {}), 1);
  EXPECT_EQ(CatchToMSY(population), 0);
  // The ratios hold the current value over the reference value and are named so.
  EXPECT_EQ(std::string(ReferencePointNames[rpCatchToMSY]), "Current Expected Catch / MSY");
  EXPECT_EQ(std::string(ReferencePointNames[rpFToFMSY]),
            "Current Fishing Mortality / Fishing Mortality at MSY");
  EXPECT_EQ(std::string(ReferencePointNames[rpOptimumFRatio]),
            "Current Fishing Mortality / Optimum Fishing Mortality");
  EXPECT_EQ(std::string(PopulationKindNames[3]), "Logistic biomass growth");
}

TEST(PopulationTest, CollapsedStockHasZeroUnexploitedCPUERatio) {
  TLogistic population;
  Shape(population, 0, 0, 2);
  population.SetParameters(0, {0, 0.5, 1000});
  // A zero stock must give a ratio of 0 rather than a division by zero. With the first parameter
  // at 0.25, the ratio is 4.
  population[0] = 0;
  EXPECT_EQ(UnexploitedCPUERatio(population), 0);
  population.SetParameters(0, {0.25, 0.5, 1000});
  EXPECT_EQ(UnexploitedCPUERatio(population), 4);
}

TEST(PopulationTest, OptimumFRatioSearch) {
  TPopulation population;  // relative equilibrium catch 0: the score depends on x alone
  const struct {
    const char* what;
    TPreferenceObjective objective;
    double ratio, tolerance;
  } cases[] = {
      // Every level scored alike (no fishers' data gives every level 0): no optimum,
      // rather than the current mortality.
      {"flat", [](const TVariateArray&) { return 3.0; }, Missing, 0},
      {"no fishers", [](const TVariateArray&) { return 0.0; }, Missing, 0},
      {"peak at 0.4", [](const TVariateArray& v) { return -(v[1] - 0.4) * (v[1] - 0.4); }, 2.5,
       0.01},
      // The peak lies beyond the current level: the search follows the expansion there.
      {"peak at 2.5", [](const TVariateArray& v) { return -(v[1] - 2.5) * (v[1] - 2.5); }, 0.4,
       0.01},
      {"rising for ever", [](const TVariateArray& v) { return v[1]; }, 0, 1e-9},
      {"peak at 0", [](const TVariateArray& v) { return -v[1] * v[1] - 1; }, Infinity, 0},
  };
  // The ratio is current over optimum mortality, so 2.5 = 1 / 0.4 and 0.4 = 1 / 2.5 place the
  // current level at 1 on the scale of v[1]. A score that rises for ever drives the ratio towards
  // 0, and a peak at 0 drives it towards infinity.
  for (const auto& c : cases) {
    const double ratio = OptimumFRatio(population, c.objective);
    // A missing ratio must come with a missing optimum mortality.
    if (IsMissing(c.ratio)) {
      EXPECT_TRUE(IsMissing(ratio)) << c.what << ": " << ratio;
      EXPECT_TRUE(IsMissing(OptimumF(population, c.objective))) << c.what;
    } else if (std::isinf(c.ratio) || c.tolerance == 0) {
      if (std::isinf(c.ratio)) {
        // A finite search can only approach an infinite ratio, so any value above 100 passes.
        EXPECT_GT(ratio, 100) << c.what;
      } else {
        EXPECT_EQ(ratio, c.ratio) << c.what;
      }
    } else if (c.ratio == 0) {
      EXPECT_LT(ratio, c.tolerance) << c.what;
    } else {
      // The remaining cases allow an error relative to the expected ratio.
      EXPECT_NEAR(ratio, c.ratio, c.tolerance * c.ratio) << c.what;
    }
  }
}

}  // namespace
}  // namespace sarvenna
