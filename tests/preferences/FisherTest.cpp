/*
 * Checks how a TFisher turns a ranking of 17 cards, plus the integer score steps between
 * neighbouring positions, into five utility coefficients over relative catch and effort, and how
 * limits and discounting then shape its scores. The fit is compared with normal equations built
 * and solved here by hand, and invalid rankings must reset an earlier fit to zero. Most tests
 * attach the fisher to a TSocietySample so that its gear and category dimensions exist. They set
 * current effort, catch and limits, and call Recompute before reading derived values such as
 * relative limits and the minimum score. Loading from a sheet row, the binary record round trip
 * and resizing are covered last.
 */
#include "preferences/Fisher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "numerics/MemorySheet.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"

namespace sarvenna {
namespace {

// Expected relative limit when a maximum is unset or there is no current activity to scale by.
constexpr double Infinity = std::numeric_limits<double>::infinity();

// A full permutation of the cards (card 0 first, card 2 last) and steps with ties.
const TIntegerArray FixtureRanking = {0, 1, 13, 9, 14, 4, 8, 10, 5, 15, 16, 7, 12, 11, 3, 6, 2};
// One step per gap between consecutive positions (16 for 17 cards); a 0 ties two neighbours, and
// the steps sum to 20.
const TIntegerArray FixtureSteps = {3, 1, 2, 0, 1, 1, 2, 1, 0, 1, 1, 2, 1, 1, 1, 2};

// Assigns both fit inputs and only then calls Recompute, so the coefficients, score grid and
// limits are derived from the pair together.
void Rank(TFisher& fisher, const TIntegerArray& ranking, const TIntegerArray& steps) {
  fisher.Ranking = ranking;
  fisher.ScoreSteps = steps;
  fisher.Recompute();
}

// Solves a·x = b by Gaussian elimination with partial pivoting (a and b are consumed).
std::vector<double> Solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  // Forward elimination: after column col, every row below it holds zero in that column.
  for (std::size_t col = 0; col < n; ++col) {
    // Partial pivoting picks the row with the largest magnitude in this column, so the division by
    // a[col][col] below uses the biggest available divisor.
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r)
      if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
    // Rows of a and entries of b are swapped together so each equation keeps its right-hand side.
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r][col] / a[col][col];
      // Starts at col because the columns to its left are already zero in both rows.
      for (std::size_t c = col; c < n; ++c) a[r][c] -= f * a[col][c];
      b[r] -= f * b[col];
    }
  }
  std::vector<double> x(n);
  // Back substitution from the last row upward; the i-- > 0 form lets an unsigned index count down
  // to 0 without wrapping.
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t c = i + 1; c < n; ++c) s -= a[i][c] * x[c];
    x[i] = s / a[i][i];
  }
  return x;
}

TEST(FisherTest, FitMatchesNormalEquationsSolvedIndependently) {
  TFisher fisher;
  Rank(fisher, FixtureRanking, FixtureSteps);

  // Catch and effort levels of each card, written out: 0.5, 0.75, 1, 1.25, 1.5.
  const double level[5] = {0.5, 0.75, 1.0, 1.25, 1.5};
  // Indexed by card number, not position: card 0 has catch level 4 and effort level 0; card 13 has
  // catch 4 and effort 2.
  const int catchIndex[17] = {4, 3, 0, 1, 4, 3, 0, 1, 2, 2, 2, 2, 2, 4, 3, 0, 1};
  const int effortIndex[17] = {0, 1, 4, 3, 4, 3, 0, 1, 2, 0, 1, 4, 3, 2, 2, 2, 2};
  // Running scores from the bottom of the ranking; total 20.
  std::vector<double> score(17, 0.0);
  // score[l] is the sum of the steps below position l: 0 at the last position and 20 at the top.
  for (int l = 15; l >= 0; --l) score[l] = score[l + 1] + FixtureSteps[l];
  ASSERT_EQ(score[0], 20.0);

  std::vector<std::vector<double>> xtx(5, std::vector<double>(5, 0.0));
  std::vector<double> xty(5, 0.0);
  // Builds XᵀX and Xᵀy for the regressors c, c², e, e², c·e with no intercept, one row per ranked
  // card.
  for (int l = 0; l < 17; ++l) {
    const int card = FixtureRanking[l];
    const double c = level[catchIndex[card]];
    const double e = level[effortIndex[card]];
    const double row[5] = {c, c * c, e, e * e, c * e};
    // Dividing by the total of 20 puts the best card at 1 and the worst at 0.
    const double y = score[l] / 20.0;
    for (int i = 0; i < 5; ++i) {
      xty[i] += row[i] * y;
      for (int j = 0; j < 5; ++j) xtx[i][j] += row[i] * row[j];
    }
  }
  const std::vector<double> want = Solve(xtx, xty);
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(fisher.GetValue(i), want[i], 1e-9 * std::max(1.0, std::abs(want[i]))) << "P" << i;

  EXPECT_TRUE(fisher.HasPreferenceData());
  // Card A (catch 4, effort 0) is ranked best with the full score; card C last with 0.
  EXPECT_DOUBLE_EQ(fisher.ScoreGrid().GetValue(4, 0), 1.0);
  EXPECT_DOUBLE_EQ(fisher.ScoreGrid().GetValue(0, 4), 0.0);
  // Card N (4, 2) at position 2 has 16 of 20.
  EXPECT_DOUBLE_EQ(fisher.ScoreGrid().GetValue(4, 2), 16.0 / 20.0);
  // These grid cells match no card's levels and are expected to hold −1.
  for (auto [row, column] :
       {std::pair{0, 1}, {0, 3}, {4, 1}, {4, 3}, {1, 0}, {3, 0}, {1, 4}, {3, 4}})
    EXPECT_EQ(fisher.ScoreGrid().GetValue(row, column), -1.0) << row << "," << column;
}

TEST(FisherTest, RankingsWithoutScoreGiveZeroUtility) {
  TIntegerArray notPermutation = FixtureRanking;
  // Position 5 takes the card of position 6, so card 8 appears twice and card 4 never.
  notPermutation[5] = notPermutation[6];
  const struct {
    const char* what;
    TIntegerArray ranking;
    TIntegerArray steps;
  } cases[] = {
      {"all steps zero", FixtureRanking, TIntegerArray(16, 0)},
      {"steps summing to zero", FixtureRanking, {1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"card repeated", notPermutation, FixtureSteps},
      {"ranking too short", TIntegerArray(FixtureRanking.begin(), FixtureRanking.end() - 1),
       FixtureSteps},
  };
  for (const auto& c : cases) {
    TFisher fisher;
    Rank(fisher, FixtureRanking, FixtureSteps);  // a valid fit first: nothing of it may stay
    ASSERT_TRUE(fisher.HasPreferenceData());
    Rank(fisher, c.ranking, c.steps);
    // Each invalid case must zero all five coefficients, not leave those of the earlier valid fit.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fisher.GetValue(i), 0.0) << c.what << " P" << i;
    EXPECT_FALSE(fisher.HasPreferenceData()) << c.what;
    EXPECT_EQ(fisher.Utility(1.3, 0.7), 0.0) << c.what;
    EXPECT_EQ(fisher.ScoreGrid().GetValue(4, 0), 0.0) << c.what;
    // Cells that no card covers keep −1 even after the reset, while covered cells drop to 0.
    EXPECT_EQ(fisher.ScoreGrid().GetValue(0, 1), -1.0) << c.what;
  }
}

TEST(FisherTest, DiscountPercentIsTakenAsMagnitudeAndCapped) {
  const struct {
    double given;
    double stored;
  } cases[] = {{10, 10}, {-10, 10}, {150, 99.9999}, {0, 0}};
  // The rate stored is −ln(1 − percent/100): 10 gives −ln 0.9 ≈ 0.10536, a negative percent counts
  // by its magnitude and 150 is held to 99.9999.
  for (const auto& c : cases) {
    TFisher fisher;
    fisher.SetDiscountPercent(c.given);
    EXPECT_NEAR(fisher.DiscountRate(), -std::log(1 - c.stored / 100), 1e-12) << c.given;
    EXPECT_NEAR(fisher.DiscountPercent(), c.stored, 1e-9) << c.given;
  }
  // A fresh fisher starts at 10 percent.
  EXPECT_NEAR(TFisher().DiscountRate(), -std::log(0.9), 1e-15);
}

// A fisher with one gear and one category attached to a sample.
struct OneGear {
  TSocietySample sample;
  TFisher* fisher;
  OneGear(double effort, double catchValue) {
    sample.SetNumberOfGears(1);
    sample.SetNumberOfSpecies(1);
    // Points into the sample's own fisher, selected by the index AddFisher returns.
    fisher = &sample.Fisher(sample.AddFisher());
    fisher->SetCurrentEffort(0, effort);
    fisher->SetCurrentCatch(0, 0, catchValue);
    // Limits are not set here; each test sets its own and then calls Recompute.
    fisher->Ranking = FixtureRanking;
    fisher->ScoreSteps = FixtureSteps;
  }
};

TEST(FisherTest, LimitsFollowTheCurrentActivity) {
  const struct {
    const char* what;
    double minCPUE, minCatch;
    double wantMinEffort;  // relative
  } cases[] = {
      {"catch rate limit", 1.0, 2.0, 2.0 / (1.0 * 10)},
      {"no catch rate limit", 0.0, 2.0, 30.0 / 10},
      {"catch rate limit beyond the effort", 0.05, 2.0, 30.0 / 10},
  };
  // Current effort 10 and catch 20, so the current catch rate is 2: MaxCPUE 3 is 1.5 relative and
  // MaxEffort 30 is 3 relative.
  for (const auto& c : cases) {
    OneGear g(10, 20);
    g.fisher->MinCPUE = c.minCPUE;
    g.fisher->MinCatch = c.minCatch;
    g.fisher->MaxCPUE = 3;
    g.fisher->MaxEffort = 30;
    g.fisher->Recompute();
    EXPECT_EQ(g.fisher->TotalEffort(), 10) << c.what;
    EXPECT_EQ(g.fisher->TotalCatch(), 20) << c.what;
    EXPECT_DOUBLE_EQ(g.fisher->RelativeMaxCPUE(), 3.0 * 10 / 20) << c.what;
    EXPECT_DOUBLE_EQ(g.fisher->RelativeMaxEffort(), 3.0) << c.what;
    // The minimum score sits at relative catch MinCatch/20 = 0.1 and at the effort
    // MinCatch/MinCPUE needs, over 10: 2/1 gives 0.2; with no rate limit, or with 2/0.05 = 40
    // above MaxEffort 30, it falls to the relative maximum effort 3.
    EXPECT_DOUBLE_EQ(g.fisher->MinimumScore(), g.fisher->Utility(2.0 / 20, c.wantMinEffort))
        << c.what;
  }
}

// A maximum never entered (stored 0) sets no limit: the outcome is scored as it is, where a
// limit of 0 would score every outcome as no catch and no effort.
TEST(FisherTest, UnsetMaximaSetNoLimit) {
  // A stored 0 maximum is expected to give an infinite relative limit, while 3 and 30 scale to 1.5
  // and 3 against effort 10 and catch 20.
  const struct {
    const char* what;
    double maxCPUE, maxEffort;
    double relativeMaxCPUE, relativeMaxEffort;
  } cases[] = {
      {"neither entered", 0, 0, Infinity, Infinity},
      {"no maximum catch rate", 0, 30, Infinity, 3},
      {"no maximum effort", 3, 0, 1.5, Infinity},
  };
  for (const auto& c : cases) {
    OneGear g(10, 20);
    g.fisher->MaxCPUE = c.maxCPUE;
    g.fisher->MaxEffort = c.maxEffort;
    g.fisher->Recompute();
    EXPECT_EQ(g.fisher->RelativeMaxCPUE(), c.relativeMaxCPUE) << c.what;
    EXPECT_EQ(g.fisher->RelativeMaxEffort(), c.relativeMaxEffort) << c.what;
    // With MinCatch and MinCPUE left at 0, the minimum score uses catch 0 and the relative maximum
    // effort when one is entered, else effort 0.
    EXPECT_EQ(g.fisher->MinimumScore(), g.fisher->Utility(0, c.maxEffort > 0 ? 3 : 0)) << c.what;
    // Catch 1.2 at effort 1.1 (catch rate 1.09) lies within every limit that is set.
    const double score = g.fisher->EquilibriumScore({1.2, 1.1});
    EXPECT_DOUBLE_EQ(score, std::max(g.fisher->Utility(1.2, 1.1), g.fisher->MinimumScore()))
        << c.what;
    // The score must not collapse to the no-catch, no-effort value.
    EXPECT_NE(score, g.fisher->Utility(0, 0)) << c.what;
  }
}

TEST(FisherTest, NoRecordedCatchOrEffortLeavesTheFisherUnbounded) {
  // With zero current effort and catch no limit can be made relative, so the test expects infinite
  // relative maxima and a minimum score of 0.
  OneGear g(0, 0);
  g.fisher->MinCPUE = 1;
  g.fisher->MinCatch = 2;
  g.fisher->MaxEffort = 5;
  g.fisher->Recompute();
  EXPECT_EQ(g.fisher->RelativeMaxCPUE(), Infinity);
  EXPECT_EQ(g.fisher->RelativeMaxEffort(), Infinity);
  EXPECT_EQ(g.fisher->MinimumScore(), 0);
  // Zero current effort: no effort or catch counts, the score is U(0, 0) = 0, not NaN.
  EXPECT_EQ(g.fisher->PeriodScore({0, 1.2, 0.8}), 0.0);
  EXPECT_EQ(g.fisher->LastScore(), 0.0);
}

TEST(FisherTest, PeriodScoreAppliesLimitsThenDiscount) {
  OneGear g(10, 20);
  // Switching off the shared default lets the fisher's own 20 percent apply.
  g.sample.SetDefaultDiscountForAll(false);
  g.fisher->SetDiscountPercent(20);
  g.fisher->MinCPUE = 1;
  g.fisher->MinCatch = 2;
  g.fisher->MaxEffort = 11;  // relative 1.1
  g.fisher->MaxCPUE = 1.4;   // relative 0.7
  g.fisher->Recompute();
  // Effort 1.2 is cut to 1.1 with the catch in proportion (0.9 -> 0.825), then the catch
  // is held to 0.7 × 1.1 = 0.77.
  const double p[5] = {g.fisher->GetValue(0), g.fisher->GetValue(1), g.fisher->GetValue(2),
                       g.fisher->GetValue(3), g.fisher->GetValue(4)};
  auto u = [&](double c, double e) {
    return p[0] * c + p[1] * c * c + p[2] * e + p[3] * e * e + p[4] * c * e;
  };
  // The floor is the utility at relative catch 2/20 = 0.1 and relative effort (2/1)/10 = 0.2.
  const double undiscounted = std::max(u(0.77, 1.1), u(0.1, 0.2));
  const double got = g.fisher->PeriodScore({2, 1.2, 0.9});
  // Period 2 at 20 percent is discounted by (1 − 0.2)² = 0.64.
  EXPECT_NEAR(got, 0.8 * 0.8 * undiscounted, 1e-12);
  // LastScore holds the value of the latest period before discounting.
  EXPECT_NEAR(g.fisher->LastScore(), undiscounted, 1e-12);
  // Catch 1.08 at effort 1.2 is cut to 0.99 at 1.1 and then held to 0.77 by the catch-rate cap,
  // the same point as the period case above.
  EXPECT_NEAR(g.fisher->EquilibriumScore({0.9 * 1.2, 1.2}), undiscounted, 1e-12);
}

TEST(FisherTest, CategoryWeightsValueTheCatchMixWithoutChangingItsScale) {
  // One gear, two categories of 8 and 12 against one category of 20: with unit weights
  // both fishers score alike.
  TSocietySample one;
  one.SetNumberOfGears(1);
  one.SetNumberOfSpecies(1);
  TSocietySample two;
  two.SetNumberOfGears(1);
  two.SetNumberOfSpecies(2);
  TFisher& single = one.Fisher(one.AddFisher());
  TFisher& split = two.Fisher(two.AddFisher());
  single.SetCurrentEffort(0, 10);
  single.SetCurrentCatch(0, 0, 20);
  split.SetCurrentEffort(0, 10);
  split.SetCurrentCatch(0, 0, 8);
  split.SetCurrentCatch(0, 1, 12);
  // Both fishers share one ranking, so any difference comes from how their categories are
  // combined.
  for (TFisher* f : {&single, &split}) Rank(*f, FixtureRanking, FixtureSteps);

  // The split fisher gets one catch per category, both at 0.9, against one catch of 0.9 for the
  // single fisher.
  const double x = single.PeriodScore({1, 1.1, 0.9});
  EXPECT_NEAR(split.PeriodScore({1, 1.1, 0.9, 0.9}), x, 1e-12);
  // Weights 2 and 0: the mix is worth 2 × 8/20 of the unit-weight mix.
  split.SetCategoryWeight(0, 2);
  split.SetCategoryWeight(1, 0);
  // 8/20 is category 0's share of the split fisher's current catch of 20.
  EXPECT_NEAR(split.PeriodScore({1, 1.1, 0.9, 0.9}), x * 2 * 8 / 20, 1e-12);
}

TEST(FisherTest, LoadFromRowFillsEveryField) {
  TSocietySample sample;
  sample.SetNumberOfGears(2);
  sample.SetNumberOfSpecies(2);
  TFisher& fisher = sample.Fisher(sample.AddFisher());
  // Nonzero gear lists, so the test can see that loading resets them to 0.
  fisher.GearListA = {7, 8};
  fisher.GearListB = {9, 10};

  TMemorySheet sheet;
  int col = 1;
  // Each call fills the next column of row 2, starting at column 1.
  auto put = [&](double v) { sheet.SetNumber(2, col++, v); };
  auto text = [&](const std::string& s) { sheet.SetText(2, col++, s); };
  text("Skipper Ana");
  put(2.5);  // importance
  put(20);   // discount percent
  put(10);   // gear 0 effort
  put(3);    // gear 0 CPUE
  put(4);    // gear 1 effort
  put(5);    // gear 1 CPUE
  put(1.5);  // MinCPUE
  put(6);    // MinCatch
  put(4.5);  // MaxCPUE
  put(40);   // MaxEffort
  // Cards: positions 0 and 16 are forced to A and C whatever the sheet says.
  const std::string letters[17] = {"E", "B", "N", "J", "O", "E", "I", "K", "F",
                                   "P", "Q", "H", "M", "L", "D", "G", "A"};
  // Positions 1 to 15 read as cards 1, 13, 9, 14, 4, 8, 10, 5, 15, 16, 7, 12, 11, 3, 6, which with
  // the forced ends gives FixtureRanking.
  for (const auto& l : letters) text(l);
  const double steps[16] = {3, 1, 2.4, 0, 1, 1, 2, 1, 0, 1, 1, 2, 1, 1, 0.5, 2.5};
  for (double s : steps) put(s);
  put(0.8);  // category weights
  put(1.7);
  // 46 columns: name, importance and discount, effort and CPUE for each of 2 gears, 4 limits, 17
  // cards, 16 steps and one weight per category.
  ASSERT_EQ(col - 1, 3 + 2 * 2 + 4 + 17 + 16 + 2);

  fisher.LoadFromRow(sheet, 2);
  EXPECT_EQ(fisher.Name(), "Skipper Ana");
  EXPECT_EQ(fisher.Importance, 2.5);
  EXPECT_NEAR(fisher.DiscountPercent(), 20, 1e-12);
  // Efforts come first, then catches by gear and category: catch is effort × CPUE (10 × 3 = 30 and
  // 4 × 5 = 20), split equally over the two categories as 15, 15 and 10, 10.
  EXPECT_EQ(fisher.CurrentActivity(), (TVariateArray{10, 4, 15, 15, 10, 10}));
  EXPECT_EQ(fisher.TotalEffort(), 14);
  EXPECT_EQ(fisher.TotalCatch(), 50);
  EXPECT_EQ(fisher.MinCPUE, 1.5);
  EXPECT_EQ(fisher.MinCatch, 6);
  EXPECT_EQ(fisher.MaxCPUE, 4.5);
  EXPECT_EQ(fisher.MaxEffort, 40);
  EXPECT_EQ(fisher.GearListA, (TIntegerArray{0, 0}));
  EXPECT_EQ(fisher.GearListB, (TIntegerArray{0, 0}));
  EXPECT_EQ(fisher.Ranking, FixtureRanking);
  // Halves round to even.
  EXPECT_EQ(fisher.ScoreSteps, (TIntegerArray{3, 1, 2, 0, 1, 1, 2, 1, 0, 1, 1, 2, 1, 1, 0, 2}));
  EXPECT_EQ(fisher.CategoryWeights(), (TVariateArray{0.8, 1.7}));
  EXPECT_TRUE(fisher.HasPreferenceData());
  // Relative to the total effort 10 + 4 = 14.
  EXPECT_DOUBLE_EQ(fisher.RelativeMaxEffort(), 40.0 / 14);
}

TEST(FisherTest, LoadFromRowKeepsFieldsOfCellsWithoutNumbers) {
  TSocietySample sample;
  sample.SetNumberOfGears(1);
  sample.SetNumberOfSpecies(2);
  TFisher& fisher = sample.Fisher(sample.AddFisher());
  fisher.Importance = 3;
  fisher.MinCatch = 7;
  fisher.SetCurrentEffort(0, 9);
  fisher.SetCategoryWeight(0, 0.25);

  TMemorySheet sheet;
  // Columns: 1 name, 2 importance, 3 discount, 4 effort, 5 CPUE, 6..9 limits,
  // 10..26 cards, 27..42 steps, 43..44 weights.
  sheet.SetNumber(1, 1, 42);    // a number is no name
  sheet.SetText(1, 2, "much");  // importance unchanged
  sheet.SetNumber(1, 5, 6);     // CPUE without an effort: no catch
  sheet.SetNumber(1, 6, 2);     // MinCPUE
  sheet.SetNumber(1, 11, 12);   // card at position 1 is not text
  sheet.SetText(1, 12, "Z");    // unknown letter
  sheet.SetText(1, 13, "D");
  sheet.SetText(1, 27, "x");  // first score step
  sheet.SetNumber(1, 28, 4);
  sheet.SetText(1, 43, "heavy");  // weights
  sheet.SetNumber(1, 44, 0.5);

  fisher.LoadFromRow(sheet, 1);
  // The numeric name cell leaves the default name built from the fisher's index.
  EXPECT_EQ(fisher.Name(), "Fisher 0");
  EXPECT_EQ(fisher.Importance, 3);
  EXPECT_EQ(fisher.MinCatch, 7);
  EXPECT_EQ(fisher.MinCPUE, 2);
  EXPECT_EQ(fisher.CurrentActivity(), (TVariateArray{0, 0, 0}));  // cleared before reading
  // A numeric card cell and the unknown letter both read as card 0, while "D" reads as card 3.
  EXPECT_EQ(fisher.Ranking[1], 0);
  EXPECT_EQ(fisher.Ranking[2], 0);
  EXPECT_EQ(fisher.Ranking[3], 3);
  // A text step reads as 0.
  EXPECT_EQ(fisher.ScoreSteps[0], 0);
  EXPECT_EQ(fisher.ScoreSteps[1], 4);
  // The text weight gives 1.0, not the 0.25 set before loading.
  EXPECT_EQ(fisher.CategoryWeights(), (TVariateArray{1.0, 0.5}));
  EXPECT_FALSE(fisher.HasPreferenceData());  // card 0 repeated: not a permutation
}

TEST(FisherTest, RecordRoundTripRestoresFieldsAndFit) {
  TSocietySample sample;
  sample.SetNumberOfGears(2);
  sample.SetNumberOfSpecies(2);
  TFisher& fisher = sample.Fisher(sample.AddFisher());
  fisher.SetName("Rui");
  fisher.SetIncluded(false);
  fisher.Importance = 0.4;
  fisher.SetDiscountPercent(7);
  fisher.Marker = -12;
  fisher.MinCPUE = 0.5;
  fisher.MinCatch = 1.5;
  fisher.MaxCPUE = 9;
  fisher.MaxEffort = 33;
  for (int g = 0; g < 2; ++g) {
    fisher.SetCurrentEffort(g, 3 + g);
    for (int k = 0; k < 2; ++k) fisher.SetCurrentCatch(g, k, 10 * g + k + 1);
  }
  fisher.GearListA = {1, 2};
  fisher.GearListB = {3, 4};
  fisher.CategoryList = {5, 6};
  fisher.SetCategoryWeight(1, 2.5);
  Rank(fisher, FixtureRanking, FixtureSteps);

  std::stringstream stream;
  {
    TWriter writer(stream);
    fisher.WriteTo(writer);
  }
  TReader reader(stream);
  TFisher read(reader, &sample);
  EXPECT_EQ(read.Name(), "Rui");
  EXPECT_FALSE(read.Included());
  EXPECT_EQ(read.Importance, 0.4);
  // Exact equality: the rate is expected to come back bit for bit, not recomputed from a rounded
  // percent.
  EXPECT_EQ(read.DiscountRate(), fisher.DiscountRate());
  EXPECT_EQ(read.Marker, -12);
  EXPECT_EQ(read.NumberOfGears(), 2);
  EXPECT_EQ(read.NumberOfCategories(), 2);
  EXPECT_EQ(read.MinCPUE, 0.5);
  EXPECT_EQ(read.MinCatch, 1.5);
  EXPECT_EQ(read.MaxCPUE, 9);
  EXPECT_EQ(read.MaxEffort, 33);
  EXPECT_EQ(read.CurrentActivity(), fisher.CurrentActivity());
  EXPECT_EQ(read.GearListA, fisher.GearListA);
  EXPECT_EQ(read.GearListB, fisher.GearListB);
  EXPECT_EQ(read.Ranking, fisher.Ranking);
  EXPECT_EQ(read.CategoryList, fisher.CategoryList);
  EXPECT_EQ(read.ScoreSteps, fisher.ScoreSteps);
  EXPECT_EQ(read.CategoryWeights(), fisher.CategoryWeights());
  // Recomputed on reading.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(read.GetValue(i), fisher.GetValue(i)) << "P" << i;
  EXPECT_EQ(read.MinimumScore(), fisher.MinimumScore());
  EXPECT_EQ(read.RelativeMaxEffort(), fisher.RelativeMaxEffort());
}

TEST(FisherTest, ChangingDimensionsKeepsTheActivityOfRemainingGears) {
  TSocietySample sample;
  sample.SetNumberOfGears(2);
  sample.SetNumberOfSpecies(2);
  TFisher& fisher = sample.Fisher(sample.AddFisher());
  fisher.SetCurrentEffort(0, 3);
  fisher.SetCurrentEffort(1, 4);
  fisher.SetCurrentCatch(0, 0, 5);
  fisher.SetCurrentCatch(0, 1, 6);
  fisher.SetCurrentCatch(1, 0, 7);
  fisher.SetCurrentCatch(1, 1, 8);
  sample.SetNumberOfGears(3);
  // Growing to 3 gears appends a zero effort and a zero-catch block for the new gear, keeping the
  // existing values in gear-major order.
  EXPECT_EQ(fisher.CurrentActivity(), (TVariateArray{3, 4, 0, 5, 6, 7, 8, 0, 0}));
  sample.SetNumberOfCategories(1);
  // Shrinking to one category keeps category 0 of each gear: 5 from gear 0 and 7 from gear 1.
  EXPECT_EQ(fisher.CurrentActivity(), (TVariateArray{3, 4, 0, 5, 7, 0}));
  // With a single category no weights are kept.
  EXPECT_TRUE(fisher.CategoryWeights().empty());
  EXPECT_EQ(fisher.GearListA.size(), 3u);
}

}  // namespace
}  // namespace sarvenna
