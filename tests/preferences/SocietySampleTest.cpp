/*
 * Tests TSocietySample, which holds the fishers of one survey with shared settings (price-cost
 * ratio, default discount, importance weighting, card levels) and scores projected fisheries for
 * them. A projection is given as a relative-effort series for each gear and a catch-rate series
 * for each category and gear. ScoreLevel adds each included fisher's discounted score into a
 * caller's scores array and records undiscounted early periods in per-level tables, which
 * AverageLevelTables turns into means over draws. Other tests cover the planning horizon, resizing
 * of gears and categories, completeness checks, spreadsheet import and the preference file round
 * trip, including files that must be refused without touching the sample.
 */
#include "preferences/SocietySample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "numerics/MemorySheet.h"
#include "numerics/ValueStream.h"
#include "numerics/Vector.h"

namespace sarvenna {
namespace {

const TIntegerArray RankingA = {0, 1, 13, 9, 14, 4, 8, 10, 5, 15, 16, 7, 12, 11, 3, 6, 2};
const TIntegerArray StepsA = {3, 1, 2, 0, 1, 1, 2, 1, 0, 1, 1, 2, 1, 1, 1, 2};
// A second ranking whose 16 steps also sum to 20.
const TIntegerArray RankingB = {0, 13, 1, 14, 9, 4, 10, 8, 5, 16, 15, 12, 7, 3, 11, 6, 2};
const TIntegerArray StepsB = {1, 1, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1, 2, 1, 1};

TVector Series(const std::vector<double>& values) {
  TVector v(static_cast<int>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) v[static_cast<int>(i)] = values[i];
  return v;
}

// Leaves Recompute to the caller, so that limits set afterwards are included in the fit.
TFisher& AddRanked(TSocietySample& sample, double effort, double catchValue, double discount,
                   double importance, const TIntegerArray& ranking, const TIntegerArray& steps) {
  TFisher& fisher = sample.Fisher(sample.AddFisher());
  fisher.SetCurrentEffort(0, effort);
  fisher.SetCurrentCatch(0, 0, catchValue);
  fisher.SetDiscountPercent(discount);
  fisher.Importance = importance;
  // Absolute maxima of 1000 lie far above the current activity, so these limits do not bind unless
  // a test lowers them.
  fisher.MaxCPUE = 1000;
  fisher.MaxEffort = 1000;
  fisher.Ranking = ranking;
  fisher.ScoreSteps = steps;
  return fisher;
}

// Three fishers of one gear and one species; the third is excluded.
struct ThreeFishers {
  TSocietySample sample;
  ThreeFishers() {
    sample.SetNumberOfGears(1);
    sample.SetNumberOfSpecies(1);
    // Fisher 0: effort 10, catch 20, 10 percent discount, importance 2.
    TFisher& a = AddRanked(sample, 10, 20, 10, 2.0, RankingA, StepsA);
    a.MinCPUE = 1;
    a.MinCatch = 2;
    TFisher& b = AddRanked(sample, 5, 5, 20, 0.5, RankingB, StepsB);
    b.MinCPUE = 0.5;
    b.MinCatch = 1;
    TFisher& c = AddRanked(sample, 8, 8, 30, 1.0, RankingA, StepsB);
    c.SetIncluded(false);
    // Recompute runs after the minimum limits are set, so the minimum scores include them.
    for (int j = 0; j < 3; ++j) sample.Fisher(j).Recompute();
    // Makes the fishers' own utilities, not net revenue, score the projections.
    sample.CommonPriceCost = false;
  }
};

// Relative effort 1, 1.2, 1.1, 1.1 and catch per effort 1, 0.9, 0.8, 0.8: the stock has
// settled at period 3.
const TVector Effort = Series({1, 1.2, 1.1, 1.1});
const TVector CatchRate = Series({1, 0.9, 0.8, 0.8});

// One gear and one category; index 0 of each series is the starting point, so period 1 uses effort
// 1.2 and catch rate 0.9.
void Score(TSocietySample& sample, TVariateArray& scores, int level) {
  sample.ScoreLevel(scores, {&Effort}, level, {{&CatchRate}});
}

TEST(SocietySampleTest, NewSampleDefaults) {
  TSocietySample sample;
  EXPECT_EQ(sample.PriceCostRatio(), 1.0);
  EXPECT_NEAR(sample.DefaultDiscountPercent(), 10, 1e-12);
  EXPECT_TRUE(sample.CommonPriceCost);
  EXPECT_TRUE(sample.DefaultDiscountForAll());
  EXPECT_FALSE(sample.ImportanceWeighting());
  EXPECT_EQ(sample.FisherHigh(), -1);
  EXPECT_EQ(sample.CatchLevels, (TVariateArray{0.5, 0.75, 1.0, 1.25, 1.5}));
  EXPECT_EQ(sample.EffortLevels, (TVariateArray{0.5, 0.75, 1.0, 1.25, 1.5}));
  EXPECT_TRUE(sample.PreferenceSetComplete());
  // A negative ratio is expected to be held at 0, and a negative default percent to count by its
  // magnitude, capped at 99.9999.
  sample.SetPriceCostRatio(-3);
  EXPECT_EQ(sample.PriceCostRatio(), 0.0);
  sample.SetDefaultDiscountPercent(-150);
  EXPECT_NEAR(sample.DefaultDiscountPercent(), 99.9999, 1e-9);
}

TEST(SocietySampleTest, HorizonWithTheDefaultRate) {
  TSocietySample sample;
  const double rate = sample.DefaultDiscountRate();
  const struct {
    double x;
    int want;
  } cases[] = {
      {0, 66},                                // ln 1000 / 0.10536 = 65.56
      {0.5, 11},                              // 6.9078 / 0.60536 = 11.41
      {-rate, 500},                           // no discounting at all
      {-rate - 1, 500}, {-rate + 1e-4, 500},  // capped
  };
  // The horizon is ln 1000 over the default rate plus x, rounded to nearest (65.56 → 66, 11.41 →
  // 11), and 500 when that sum is zero, negative or tiny.
  for (const auto& c : cases) EXPECT_EQ(sample.HorizonFor(c.x), c.want) << c.x;
}

TEST(SocietySampleTest, HorizonWithTheFishersOwnRates) {
  ThreeFishers f;
  f.sample.SetDefaultDiscountForAll(false);
  // Only the included fishers count: scaling their weights changes nothing, a fisher of
  // zero importance drops out.
  f.sample.Fisher(1).SetIncluded(false);
  // Fisher 2 is excluded by the fixture, so only fisher 0 counts here.
  const int aloneA = f.sample.HorizonFor(0);
  EXPECT_GT(aloneA, 1);
  EXPECT_LT(aloneA, 500);
  f.sample.Fisher(1).SetIncluded(true);
  // Giving fisher 1 the same rate leaves the mix of rates, and so the horizon, unchanged.
  f.sample.Fisher(1).SetDiscountRate(f.sample.Fisher(0).DiscountRate());
  EXPECT_EQ(f.sample.HorizonFor(0), aloneA);
  // A 60 percent discount is a much faster rate, so the horizon drops.
  f.sample.Fisher(1).SetDiscountPercent(60);
  const int mixed = f.sample.HorizonFor(0);
  EXPECT_LT(mixed, aloneA);
  f.sample.SetImportanceWeighting(true);
  // Under importance weighting, a zero importance removes fisher 1 from the mix.
  f.sample.Fisher(1).Importance = 0;
  EXPECT_EQ(f.sample.HorizonFor(0), aloneA);
  // A faster stock rate shortens the horizon.
  EXPECT_LT(f.sample.HorizonFor(0.3), aloneA);

  for (int j = 0; j < 3; ++j) f.sample.Fisher(j).SetIncluded(false);
  // With no included fisher the horizon is 1.
  EXPECT_EQ(f.sample.HorizonFor(0), 1);
}

TEST(SocietySampleTest, SpeciesCategoriesAndColumns) {
  TSocietySample sample;
  sample.SetNumberOfGears(1);
  sample.SetNumberOfSpecies(1);
  // One gear and one category: 3 + 2 + 4 + 17 + 16 = 42 columns, with no weight column.
  EXPECT_EQ(sample.ExpectedColumns(), 42);
  sample.SpeciesCategory = {0};
  sample.SetNumberOfCategories(2);
  EXPECT_EQ(sample.CategoryNames(), (TStringArray{"A", "B"}));
  // Two categories add one weight column each.
  EXPECT_EQ(sample.ExpectedColumns(), 44);
  sample.AddFisher();
  // Changing the species count resets to one category per species, clears names and the species
  // mapping, and resizes existing fishers.
  sample.SetNumberOfSpecies(3);
  EXPECT_EQ(sample.NumberOfCategories(), 3);
  EXPECT_TRUE(sample.CategoryNames().empty());
  EXPECT_TRUE(sample.SpeciesCategory.empty());
  EXPECT_EQ(sample.Fisher(0).NumberOfCategories(), 3);
  sample.SetNumberOfGears(2);
  EXPECT_EQ(sample.Fisher(0).NumberOfGears(), 2);
  // Two gears with three categories: 2 × 2 + 40 + 3 = 47.
  EXPECT_EQ(sample.ExpectedColumns(), 2 * 2 + 40 + 3);
}

TEST(SocietySampleTest, FishersAreAddedNamedAndDeleted) {
  TSocietySample sample;
  // Fishers added afterwards get one level-table row per level.
  sample.SetLevelCount(4);
  EXPECT_EQ(sample.AddFisher(), 0);
  EXPECT_EQ(sample.AddFisher(), 1);
  EXPECT_EQ(sample.AddFisher(), 2);
  EXPECT_EQ(sample.Fisher(1).Name(), "Fisher 1");
  EXPECT_EQ(sample.Fisher(2).LevelTable().size(), 4u);
  // Each fisher reads the sample's catch levels at the same address rather than from a copy of its
  // own.
  EXPECT_EQ(&sample.Fisher(0).CatchLevels(), &sample.CatchLevels);
  sample.Fisher(1).SetIncluded(false);
  EXPECT_EQ(sample.IncludedCount(), 2);
  EXPECT_EQ(sample.IncludedNames(), (TStringArray{"Fisher 0", "Fisher 2"}));
  // Both a negative index and one past the end must throw.
  for (int bad : {-1, 3}) {
    try {
      sample.DeleteFisher(bad);
      ADD_FAILURE() << bad;
    } catch (const EUtility& e) {
      EXPECT_STREQ(e.what(), "Index incorrect");
    }
  }
  sample.DeleteFisher(1);
  EXPECT_EQ(sample.NumberOfFishers(), 2);
  // Deleting shifts later fishers down, and they keep their names.
  EXPECT_EQ(sample.Fisher(1).Name(), "Fisher 2");
}

TEST(SocietySampleTest, PreferenceSetCompleteness) {
  const struct {
    const char* what;
    std::function<void(TSocietySample&)> setup;
    bool want;
  } cases[] = {
      {"defaults", [](TSocietySample&) {}, true},
      {"zero ratio", [](TSocietySample& s) { s.SetPriceCostRatio(0); }, false},
      {"zero default rate", [](TSocietySample& s) { s.SetDefaultDiscountRate(0); }, false},
      {"importance without fishers", [](TSocietySample& s) { s.SetImportanceWeighting(true); },
       false},
      {"own preferences without fishers", [](TSocietySample& s) { s.CommonPriceCost = false; },
       false},
      {"own discounts without fishers",
       [](TSocietySample& s) { s.SetDefaultDiscountForAll(false); }, false},
      {"fisher with preferences",
       [](TSocietySample& s) {
         s.CommonPriceCost = false;
         AddRanked(s, 1, 1, 10, 1, RankingA, StepsA).Recompute();
       },
       true},
      {"fisher without preferences",
       [](TSocietySample& s) {
         s.CommonPriceCost = false;
         AddRanked(s, 1, 1, 10, 1, RankingA, TIntegerArray(16, 0)).Recompute();
       },
       false},
      {"included fisher without a discount",
       [](TSocietySample& s) {
         s.SetDefaultDiscountForAll(false);
         AddRanked(s, 1, 1, 10, 1, RankingA, StepsA);
         // With own discounts in use, one included fisher at 0 percent makes the set incomplete.
         AddRanked(s, 1, 1, 0, 1, RankingA, StepsA);
       },
       false},
      {"excluded fisher without a discount",
       [](TSocietySample& s) {
         s.SetDefaultDiscountForAll(false);
         AddRanked(s, 1, 1, 10, 1, RankingA, StepsA);
         AddRanked(s, 1, 1, 0, 1, RankingA, StepsA).SetIncluded(false);
       },
       true},
      {"no importance",
       [](TSocietySample& s) {
         s.SetImportanceWeighting(true);
         AddRanked(s, 1, 1, 10, 0, RankingA, StepsA);
       },
       false},
      {"some importance",
       [](TSocietySample& s) {
         s.SetImportanceWeighting(true);
         AddRanked(s, 1, 1, 10, 0, RankingA, StepsA);
         // One positive importance among the fishers is enough.
         AddRanked(s, 1, 1, 10, 0.5, RankingA, StepsA);
       },
       true},
  };
  // A fresh sample per case, so no setup leaks into the next one.
  for (const auto& c : cases) {
    TSocietySample sample;
    sample.SetNumberOfGears(1);
    sample.SetNumberOfSpecies(1);
    c.setup(sample);
    EXPECT_EQ(sample.PreferenceSetComplete(), c.want) << c.what;
  }
}

TEST(SocietySampleTest, CommonRatioScoresNetRevenue) {
  ThreeFishers f;  // the fishers play no part
  f.sample.CommonPriceCost = true;
  f.sample.SetPriceCostRatio(2);
  f.sample.SetLevelCount(3);
  // ScoreLevel adds onto the 0.25 already held, not replacing it.
  TVariateArray scores{0.25};
  Score(f.sample, scores, 1);
  // Net revenue 2 × CPUE × effort - effort: 0.96, 0.66, 0.66 in periods 1..3, discounted by
  // 0.9 per period, and the last as a perpetuity: 0.9³ × 0.66 / 0.1.
  const double want = 0.25 + 0.96 + 0.9 * 0.66 + 0.81 * 0.66 + 0.729 * 0.66 / 0.1;
  EXPECT_NEAR(scores[0], want, 1e-12);
  // Level 0 was not scored, so its row stays zero; level 1 records the undiscounted net revenues.
  EXPECT_EQ(f.sample.LevelTableRow(0), TVariateArray(5, 0.0));
  const TVariateArray row = f.sample.LevelTableRow(1);
  const double wantRow[5] = {0.96, 0.66, 0.66, 0, 0};
  for (int t = 0; t < 5; ++t) EXPECT_NEAR(row[t], wantRow[t], 1e-12) << t;
  // With 3 levels, level 3 has no row.
  EXPECT_TRUE(f.sample.LevelTableRow(3).empty());

  // A level outside the tables is scored but not tabled.
  TVariateArray outside{0};
  // Level 7 lies outside the 3 tables, so only the score is added.
  Score(f.sample, outside, 7);
  EXPECT_NEAR(outside[0], want - 0.25, 1e-12);

  f.sample.AverageLevelTables(2);
  // Dividing by 2 draws turns 0.96 into 0.48.
  EXPECT_NEAR(f.sample.LevelTableRow(1)[0], 0.48, 1e-12);
  EXPECT_EQ(f.sample.ReferenceScore(), 1.0);
}

TEST(SocietySampleTest, FishersScoreByTheirOwnPreferences) {
  const struct {
    bool defaultForAll;
    bool importance;
  } cases[] = {{false, false}, {false, true}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    ThreeFishers f;
    f.sample.SetDefaultDiscountForAll(c.defaultForAll);
    f.sample.SetImportanceWeighting(c.importance);
    f.sample.SetLevelCount(2);
    TVariateArray scores{0, 0, 0.5};
    Score(f.sample, scores, 1);

    // By hand: the fisher's relative catch and effort are 1.08, 1.2 in period 1 and
    // 0.88, 1.1 from period 2 on; period 3 repeats period 2, so the loop stops there and
    // values period 3 as a perpetuity.
    for (int j = 0; j < 2; ++j) {
      const TFisher& fisher = f.sample.Fisher(j);
      // With the default for all, the sample's 10 percent rate replaces each fisher's own.
      const double rate = c.defaultForAll ? -std::log(0.9) : fisher.DiscountRate();
      auto s = [&](double catchValue, double effort) {
        return std::max(fisher.Utility(catchValue, effort), fisher.MinimumScore());
      };
      const double s1 = s(1.08, 1.2);
      const double s2 = s(0.88, 1.1);
      const double sum = s1 + std::exp(-rate) * s2;
      // The perpetuity from period 3 on is e^(−2r)·s2/(1 − e^(−r)).
      double want = std::exp(-2 * rate) * s2 / (1 - std::exp(-rate)) + sum;
      if (c.importance) want *= fisher.Importance;
      EXPECT_NEAR(scores[j], want, 1e-12 * std::abs(want))
          << "fisher " << j << " default " << c.defaultForAll << " importance " << c.importance;
      const TVariateArray row = fisher.LevelTableRow(1);
      EXPECT_NEAR(row[0], s1, 1e-12) << j;
      EXPECT_NEAR(row[1], s2, 1e-12) << j;
      EXPECT_EQ(row[2], 0.0) << j;
    }
    EXPECT_EQ(scores[2], 0.5);  // excluded
    // The excluded fisher gets no table at all.
    EXPECT_TRUE(f.sample.Fisher(2).LevelTableFlat().empty());
  }
}

TEST(SocietySampleTest, AveragingSumsTheFishersTables) {
  ThreeFishers f;
  f.sample.SetLevelCount(2);
  TVariateArray scores(3, 0.0);
  Score(f.sample, scores, 0);
  // Level 0 is scored twice, so each table entry holds the sum of two draws.
  Score(f.sample, scores, 0);
  const TVariateArray a = f.sample.Fisher(0).LevelTableRow(0);
  const TVariateArray b = f.sample.Fisher(1).LevelTableRow(0);
  f.sample.AverageLevelTables(2);
  for (int t = 0; t < 5; ++t) {
    EXPECT_NEAR(f.sample.Fisher(0).LevelTableRow(0)[t], a[t] / 2, 1e-12) << t;
    // The sample's table is the sum of the included fishers' tables, averaged over draws.
    EXPECT_NEAR(f.sample.LevelTableRow(0)[t], (a[t] + b[t]) / 2, 1e-12) << t;
  }
  const double u1 = f.sample.Fisher(0).Utility(1, 1);
  const double u2 = f.sample.Fisher(1).Utility(1, 1);
  // The reference score sums the included fishers' utilities at current activity, relative catch
  // and effort 1.
  EXPECT_NEAR(f.sample.ReferenceScore(), u1 + u2, 1e-12);
  const TVariateArray reference = f.sample.ReferenceScores();
  // Four entries for three fishers, with entry 1 holding fisher 0's score.
  ASSERT_EQ(reference.size(), 4u);
  EXPECT_EQ(reference[1], u1);
  const TVariateMatrix tables = f.sample.PreferenceTables();
  ASSERT_EQ(tables.size(), 4u);
  // The sample's own table flattened: 2 levels × 5 periods.
  EXPECT_EQ(tables[0].size(), 10u);
  EXPECT_EQ(tables[1], f.sample.Fisher(0).LevelTableFlat());
  // The excluded fisher's table is empty.
  EXPECT_TRUE(tables[3].empty());

  f.sample.ClearLevelTables();
  EXPECT_EQ(f.sample.LevelTableRow(0), TVariateArray(5, 0.0));
  EXPECT_EQ(f.sample.Fisher(1).LevelTableRow(0), TVariateArray(5, 0.0));
}

// ScoreLevel values a whole projection in one pass; it must give to the last bit what the
// fishers' period-by-period scores give: PeriodScore of each period before the first
// settled one, that period valued by TailScore, and the undiscounted scores of the first
// five periods in the level table (a longer row keeps its other entries). Two gears, with
// the fishers' limits binding in some periods, and one or two catch categories.
TEST(SocietySampleTest, ProjectionScoresAreThePeriodByPeriodScores) {
  const struct {
    const char* what;
    int categories;
    double maxEffort;
    double maxCPUE;
  } cases[] = {
      {"no limit", 1, 1000, 1000},
      {"effort limit", 1, 13, 1000},
      {"catch rate limit", 1, 1000, 0.75},
      {"two categories", 2, 13, 0.9},
  };
  // Relative effort of gears 0 and 1 and catch rates by category and gear, settled from
  // period 7 on: six periods are scored, one more than the level table keeps.
  const TVector effort[2] = {Series({1, 1.3, 1.2, 1.1, 1.0, 0.9, 0.8, 0.8}),
                             Series({1, 0.7, 0.9, 1.4, 1.2, 1.2, 1.5, 1.5})};
  // Indexed [category][gear].
  const TVector rate[2][2] = {
      {Series({1, 0.9, 0.8, 0.85, 0.9, 0.95, 1.0, 1.0}),
       Series({1, 1.1, 1.0, 0.9, 0.8, 0.7, 0.6, 0.6})},
      {Series({1, 0.5, 0.6, 0.7, 0.8, 0.9, 1.1, 1.1}),
       Series({1, 1.2, 1.3, 1.2, 1.1, 1.0, 0.9, 0.9})}};
  for (const auto& c : cases) {
    TSocietySample sample;
    sample.SetNumberOfGears(2);
    sample.SetNumberOfSpecies(c.categories);
    sample.CommonPriceCost = false;
    sample.SetDefaultDiscountForAll(false);
    sample.SetImportanceWeighting(true);
    sample.SetLevelCount(2);
    for (int j = 0; j < 2; ++j) {
      // Fisher j: gear 0 effort 10 or 6, discount 10 or 20 percent, importance 1.5 or 0.5.
      TFisher& fisher = AddRanked(sample, 10 - 4 * j, 20, 10 + 10 * j, 1.5 - j,
                                  j == 0 ? RankingA : RankingB, j == 0 ? StepsA : StepsB);
      fisher.SetCurrentEffort(1, 5 + 5 * j);
      for (int k = 0; k < c.categories; ++k) {
        fisher.SetCurrentCatch(0, k, 20 - 5 * k);
        fisher.SetCurrentCatch(1, k, 4 + 8 * j + 3 * k);
        if (c.categories > 1) fisher.SetCategoryWeight(k, 1 + 0.5 * k);
      }
      fisher.MaxEffort = c.maxEffort;
      fisher.MaxCPUE = c.maxCPUE;
      fisher.Recompute();
    }
    // An 8-entry row of 0.25 for fisher 1, to check that entries beyond the fifth are kept and the
    // first five are added to.
    sample.Fisher(1).SetLevelTableRow(1, TVariateArray(8, 0.25));
    TVariateArray scores{0.5, 0.75};
    TSeriesViews rates[2];
    // Only the first c.categories entries are filled and passed on.
    for (int k = 0; k < c.categories; ++k) rates[k] = {&rate[k][0], &rate[k][1]};
    sample.ScoreLevel(scores, {&effort[0], &effort[1]}, 1,
                      std::vector<TSeriesViews>(rates, rates + c.categories));

    // x = [t - 1, E_0, E_1, C_00.., C_10..] with C_gk = rate of category k by gear g × E_g.
    auto outcome = [&](int t) {
      TVariateArray x{static_cast<double>(t - 1), effort[0][t], effort[1][t]};
      for (int g = 0; g < 2; ++g)
        for (int k = 0; k < c.categories; ++k) x.push_back((0.0 + rate[k][g][t]) * effort[g][t]);
      return x;
    };
    for (int j = 0; j < 2; ++j) {
      TFisher& fisher = sample.Fisher(j);
      TVariateArray row = j == 0 ? TVariateArray(5, 0.0) : TVariateArray(8, 0.25);
      double sum = 0;
      // Periods 1 to 6 are scored one at a time, and only the first five undiscounted scores go
      // into the expected row.
      for (int t = 1; t <= 6; ++t) {
        sum += fisher.PeriodScore(outcome(t));
        if (t <= 5) row[static_cast<std::size_t>(t - 1)] += fisher.LastScore();
      }
      const double want = (j == 0 ? 0.5 : 0.75) + fisher.TailScore(outcome(7), sum);
      // Exact equality: the one-pass result must match the period-by-period sum bit for bit.
      EXPECT_EQ(scores[static_cast<std::size_t>(j)], want) << c.what << ", fisher " << j;
      EXPECT_EQ(fisher.LevelTableRow(1), row) << c.what << ", fisher " << j;
    }
  }
}

// Each level's sums become means over that level's own successful draws: a level where
// some draws failed is not averaged down by the others' count.
TEST(SocietySampleTest, EachLevelIsAveragedOverItsOwnDraws) {
  for (const bool common : {true, false}) {
    ThreeFishers f;
    f.sample.CommonPriceCost = common;
    f.sample.SetLevelCount(2);
    TVariateArray scores(3, 0.0);
    // Four draws at level 0 and one at level 1, all on the same projection, so both means must
    // come out equal.
    for (int draw = 0; draw < 4; ++draw) Score(f.sample, scores, 0);
    Score(f.sample, scores, 1);
    // Per-level draw counts; one shared count of 4 would shrink level 1 to a quarter.
    f.sample.AverageLevelTables(TIntegerArray{4, 1});
    EXPECT_EQ(f.sample.LevelTableRow(0), f.sample.LevelTableRow(1)) << "common " << common;
    EXPECT_NE(f.sample.LevelTableRow(0)[0], 0) << "common " << common;
    EXPECT_EQ(f.sample.Fisher(0).LevelTableRow(0), f.sample.Fisher(0).LevelTableRow(1))
        << "common " << common;
  }
}

TEST(SocietySampleTest, SocietyObjectiveSumsIncludedFishers) {
  ThreeFishers f;
  const TVariateArray x{1.1, 0.9};
  const double a = f.sample.Fisher(0).EquilibriumScore(x);
  const double b = f.sample.Fisher(1).EquilibriumScore(x);
  // Without importance weighting, the objective is the sum of the included fishers' equilibrium
  // scores.
  EXPECT_NEAR(f.sample.SocietyObjective(x), a + b, 1e-12);
  f.sample.SetImportanceWeighting(true);
  // Importance weights 2 and 0.5 apply once weighting is on.
  EXPECT_NEAR(f.sample.SocietyObjective(x), 2.0 * a + 0.5 * b, 1e-12);
  EXPECT_EQ(TSocietySample().SocietyObjective(x), 0.0);
}

void FillRow(TMemorySheet& sheet, int row, const std::string& name, double effort, double cpue) {
  int col = 1;
  sheet.SetText(row, col++, name);
  // Importance 1.5, discount 15, effort, CPUE, MinCPUE 1, MinCatch 2, MaxCPUE 100 and MaxEffort
  // 100, filling the 42-column layout with the cards and steps that follow.
  for (double v : {1.5, 15.0, effort, cpue, 1.0, 2.0, 100.0, 100.0}) sheet.SetNumber(row, col++, v);
  for (int card : RankingA) sheet.SetText(row, col++, CardLetter(card));
  for (int step : StepsA) sheet.SetNumber(row, col++, step);
}

TEST(SocietySampleTest, ImportReadsOneFisherPerRow) {
  TSocietySample sample;
  sample.SetNumberOfGears(1);
  sample.SetNumberOfSpecies(1);
  TMemorySheet sheet;
  sheet.SetText(1, 1, "Name");
  FillRow(sheet, 2, "Ana", 10, 2);
  // Effort 4 at CPUE 3 gives the catch of 12 checked below.
  FillRow(sheet, 3, "Rui", 4, 3);
  sample.ImportFromRange(sheet);
  ASSERT_EQ(sample.NumberOfFishers(), 2);
  EXPECT_EQ(sample.Fisher(1).Name(), "Rui");
  EXPECT_EQ(sample.Fisher(1).TotalCatch(), 12);
  EXPECT_TRUE(sample.Fisher(0).HasPreferenceData());
  // Importing switches the sample to per-fisher preferences, importance weighting and own
  // discounts.
  EXPECT_FALSE(sample.CommonPriceCost);
  EXPECT_TRUE(sample.ImportanceWeighting());
  EXPECT_FALSE(sample.DefaultDiscountForAll());
}

TEST(SocietySampleTest, ImportRefusesAWrongWidthAndReportsTheFailingRow) {
  TSocietySample sample;
  sample.SetNumberOfGears(1);
  sample.SetNumberOfSpecies(1);
  // 41 columns, one fewer than one gear and one species need.
  TMemorySheet narrow(3, 41);
  try {
    sample.ImportFromRange(narrow);
    ADD_FAILURE();
  } catch (const EUtility& e) {
    EXPECT_STREQ(e.what(), "Selected number of columns are not correct");
  }

  TMemorySheet sheet;
  FillRow(sheet, 2, "Ana", 10, 2);
  FillRow(sheet, 3, "Rui", 4, 3);
  // A card level that is not a number makes the fit of every ranked row fail.
  sample.CatchLevels[0] = std::numeric_limits<double>::infinity();
  try {
    sample.ImportFromRange(sheet);
    ADD_FAILURE();
  } catch (const EUtility& e) {
    // The error names the first data row, the one that failed first.
    EXPECT_STREQ(e.what(), "Error reading row 2");
  }
  // A failed import leaves no fishers and keeps the sample's setting flags.
  EXPECT_EQ(sample.NumberOfFishers(), 0);
  EXPECT_TRUE(sample.CommonPriceCost);
}

TEST(SocietySampleTest, PreferenceFileRoundTripGivesTheSameScores) {
  ThreeFishers f;
  f.sample.FileName = "coast.UTL";
  f.sample.TextB = "b";
  f.sample.TextC = "c";
  f.sample.SetPriceCostRatio(1.7);
  f.sample.SetDefaultDiscountPercent(12);
  f.sample.SetDefaultDiscountForAll(false);
  f.sample.SetImportanceWeighting(true);
  f.sample.SpeciesCategory = {0};
  f.sample.EffortLevels = {0.4, 0.7, 1.0, 1.3, 1.6};
  for (int j = 0; j < 3; ++j) f.sample.Fisher(j).Recompute();
  f.sample.SetLevelCount(2);

  std::stringstream file;
  f.sample.SaveToStream(file);
  TSocietySample read;
  // The target starts with its own level count and fisher, which loading must replace.
  read.SetLevelCount(5);
  read.AddFisher();
  read.LoadFromStream(file);

  EXPECT_EQ(read.FileName, "coast.UTL");
  EXPECT_EQ(read.TextB, "b");
  EXPECT_EQ(read.TextC, "c");
  EXPECT_EQ(read.PriceCostRatio(), 1.7);
  EXPECT_EQ(read.DefaultDiscountRate(), f.sample.DefaultDiscountRate());
  EXPECT_FALSE(read.DefaultDiscountForAll());
  EXPECT_TRUE(read.ImportanceWeighting());
  EXPECT_FALSE(read.CommonPriceCost);
  EXPECT_EQ(read.NumberOfGears(), 1);
  EXPECT_EQ(read.NumberOfSpecies(), 1);
  EXPECT_EQ(read.SpeciesCategory, TIntegerArray{0});
  EXPECT_EQ(read.EffortLevels, f.sample.EffortLevels);
  EXPECT_EQ(read.LevelCount(), 0);
  ASSERT_EQ(read.NumberOfFishers(), 3);
  // Loaded fishers point back to the sample that read them.
  EXPECT_EQ(read.Fisher(1).Sample(), &read);
  EXPECT_FALSE(read.Fisher(2).Included());

  TVariateArray original(3, 0.0);
  TVariateArray restored(3, 0.0);
  Score(f.sample, original, 0);
  Score(read, restored, 0);
  // Exact equality: restored fishers must score exactly like the originals.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(restored[j], original[j]) << j;
  const TVariateArray x{1.2, 0.8};
  EXPECT_EQ(read.SocietyObjective(x), f.sample.SocietyObjective(x));
}

TEST(SocietySampleTest, TruncatedPreferenceFileLeavesTheSampleAsItWas) {
  ThreeFishers f;
  std::stringstream file;
  f.sample.SaveToStream(file);
  const std::string bytes = file.str();
  // The last 20 bytes are dropped from a valid record.
  std::stringstream truncated(bytes.substr(0, bytes.size() - 20));

  TSocietySample target;
  target.FileName = "kept";
  target.AddFisher();
  EXPECT_THROW(target.LoadFromStream(truncated), EValueStream);
  EXPECT_EQ(target.FileName, "kept");
  EXPECT_EQ(target.NumberOfFishers(), 1);
}

// Preference files that once overflowed the reader's arithmetic or asked for memory without
// bound: each is refused and the sample keeps what it held.
TEST(SocietySampleTest, PreferenceFilesThatOnceBrokeTheReaderAreRefused) {
  // Only these two error messages count as a proper refusal.
  const std::set<std::string> failures = {kInvalidPropertyValue, kStreamReadError};
  int files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(SARVENNA_TEST_FILES "/refused-files")) {
    ++files;
    TSocietySample sample;
    sample.AddFisher();
    std::ifstream in(entry.path(), std::ios::binary);
    try {
      sample.LoadFromStream(in);
      ADD_FAILURE() << entry.path() << " was read";
    } catch (const ESarvenna& e) {
      EXPECT_TRUE(failures.count(e.what())) << entry.path() << ": " << e.what();
    }
    // The fisher added before loading must still be there after each refusal.
    EXPECT_EQ(sample.NumberOfFishers(), 1) << entry.path();
  }
  // Fails if the directory is empty, so the loop cannot pass without checking any file.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace sarvenna
