#include "numerics/Combinations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace sarvenna {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Table = std::vector<std::vector<double>>;

#include "numerics/fixtures/combination_sums.inc"

// Reference values below come from brute force over every permutation, done here in the
// plainest way: collect each assignment's log weight, then log-sum-exp around the largest.
double LogSumExp(const std::vector<double>& terms) {
  if (terms.empty()) return -kInf;
  const double largest = *std::max_element(terms.begin(), terms.end());
  double sum = 0;
  for (double term : terms) sum += std::exp(term - largest);
  return largest + std::log(sum);
}

// log Σ_π exp(Σ_r W[rows[r]][columns[π(r)]]) over the given rows and columns; cells with
// an infinite weight or marked in excluded are impossible.
double BruteLogSum(const Table& weights, const std::vector<int>& rows, std::vector<int> columns,
                   const std::vector<std::uint32_t>& excluded = {}) {
  std::vector<double> terms;
  std::sort(columns.begin(), columns.end());
  do {
    double total = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const int row = rows[k];
      const int column = columns[k];
      const double weight = weights[row][column];
      const bool banned = !excluded.empty() && (excluded[row] >> column & 1u) != 0;
      if (std::isinf(weight) || banned) total = -kInf;
      if (total == -kInf) break;
      total += weight;
    }
    if (total != -kInf) terms.push_back(total);
  } while (std::next_permutation(columns.begin(), columns.end()));
  return LogSumExp(terms);
}

std::vector<int> AllBut(int n, int left) {
  std::vector<int> indices;
  for (int i = 0; i < n; ++i)
    if (i != left) indices.push_back(i);
  return indices;
}

std::vector<int> All(int n) {
  return AllBut(n, -1);
}

// Fixed-seed weights in [-3, 3], a share of them minus infinity.
Table RandomTable(int n, unsigned seed, double impossibleShare) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> weight(-3.0, 3.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Table table(n, std::vector<double>(n));
  for (auto& row : table)
    for (double& value : row) value = unit(generator) < impossibleShare ? -kInf : weight(generator);
  return table;
}

void Fill(TCombinations& combinations, const Table& table) {
  for (std::size_t r = 0; r < table.size(); ++r)
    for (std::size_t c = 0; c < table.size(); ++c)
      combinations.SetValue(static_cast<int>(r), static_cast<int>(c), table[r][c]);
}

void ExpectLogNear(double got, double want, const std::string& where) {
  if (std::isinf(want)) {
    EXPECT_EQ(got, want) << where;
  } else {
    EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::abs(want))) << where;
  }
}

TEST(CombinationsTest, FullLogSumMatchesBruteForceAndMarksImpossibleCells) {
  // Sizes 1..9 (9 needs a second key byte); with and without impossible cells.
  for (int n = 1; n <= 9; ++n) {
    for (unsigned seed = 1; seed <= (n <= 7 ? 4u : 1u); ++seed) {
      for (double share : {0.0, 0.3}) {
        const Table table = RandomTable(n, seed * 97 + static_cast<unsigned>(n), share);
        TCombinations combinations(n);
        Fill(combinations, table);
        const std::string where = "n " + std::to_string(n) + " seed " + std::to_string(seed) +
                                  " share " + std::to_string(share);
        const double want = BruteLogSum(table, All(n), All(n));
        ExpectLogNear(combinations.FullLogSum(), want, where);
        // A cell is possible exactly when some assignment of finite weight uses it (the
        // weights are too close for any assignment to be negligible).
        for (int r = 0; r < n && n <= 7; ++r)
          for (int c = 0; c < n; ++c) {
            const bool used = !std::isinf(table[r][c]) &&
                              !std::isinf(BruteLogSum(table, AllBut(n, r), AllBut(n, c)));
            EXPECT_EQ(combinations.Possible(r, c), used) << where << " cell " << r << "," << c;
          }
        EXPECT_EQ(combinations.RecordCount(), 0u) << where;
        EXPECT_EQ(combinations.IndexNodeCount(), 0u) << where;
      }
    }
  }
}

// Tables where terms meet near the threshold, cells far below their row's best carry the
// sum, and rows differ by hundreds of orders of magnitude; references from
// fixtures/combination_sums.py (mpmath sums; the exclusions by the merging rule).
TEST(CombinationsTest, SumsAndExclusionsMatchReferenceCases) {
  const auto expectNear = [](double got, double want, const std::string& where) {
    if (std::isinf(want)) {
      EXPECT_EQ(got, want) << where;
    } else {
      EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::abs(want))) << where;
    }
  };
  for (const TCombinationCase& reference : kCombinationCases) {
    const int n = reference.n;
    TCombinations combinations(n);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) combinations.SetValue(r, c, reference.weights[r * n + c]);
    expectNear(combinations.FullLogSum(), reference.logSum, reference.name);
    for (int r = 0; r < n; ++r)
      EXPECT_EQ(combinations.Excluded(r), reference.excluded[r]) << reference.name << " row " << r;
    const double total = combinations.Marginals([&](int row, const TVariateArray& logWeights) {
      for (int c = 0; c < n; ++c)
        expectNear(logWeights[c], reference.leaveOneOut[row * n + c],
                   std::string(reference.name) + " row " + std::to_string(row) + " column " +
                       std::to_string(c));
    });
    expectNear(total, reference.total, std::string(reference.name) + " total");
  }
}

TEST(CombinationsTest, AllZeroTableCountsThePermutations) {
  for (int n : {1, 2, 3, 5, 8, 10}) {
    TCombinations combinations(n);
    EXPECT_NEAR(combinations.FullLogSum(), std::lgamma(n + 1.0), 1e-12 * std::lgamma(n + 2.0))
        << "n " << n;
  }
}

// W[r][c] = a[r] + b[c] gives every assignment the same weight Σa + Σb, so the log sum is
// that plus ln(n!) for any n; with the cells c < r-1 impossible, 2^(n-1) assignments remain.
TEST(CombinationsTest, KnownSumsBeyondOneAndTwoKeyBytes) {
  for (int n : {13, 17}) {
    for (bool banded : {false, true}) {
      TCombinations combinations(n);
      double sum = 0;
      for (int i = 0; i < n; ++i) sum += 0.1 * i - 0.05 * i;
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
          combinations.SetValue(r, c, banded && c < r - 1 ? -kInf : 0.1 * r - 0.05 * c);
      const double count = banded ? (n - 1) * std::log(2.0) : std::lgamma(n + 1.0);
      EXPECT_NEAR(combinations.FullLogSum(), sum + count, 1e-9 * (sum + count))
          << "n " << n << " banded " << banded;
      EXPECT_EQ(combinations.KeyDepth(), (n - 1) / 8);
      EXPECT_EQ(combinations.Possible(n - 1, 0), !banded);
    }
  }
}

TEST(CombinationsTest, NegligibleAssignmentsAreDroppedAndExcluded) {
  // A planted assignment 100 above all others: the sum is exactly its weight, and every
  // other cell of every row is excluded.
  const int n = 6;
  const std::vector<int> planted = {3, 0, 5, 1, 4, 2};
  Table table = RandomTable(n, 11, 0.0);
  double want = 0;
  for (int r = 0; r < n; ++r) {
    table[r][planted[r]] += 100;
    want += table[r][planted[r]];
  }
  TCombinations combinations(n);
  Fill(combinations, table);
  EXPECT_EQ(combinations.FullLogSum(), want);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      EXPECT_EQ(combinations.Possible(r, c), c == planted[r]) << r << "," << c;

  // Two assignments of a 2×2 table: a gap just beyond the threshold keeps only the larger;
  // just within it both are added.
  TCombinations pair(2);
  for (double gap : {TCombinations::Threshold + 0.01, TCombinations::Threshold - 0.01}) {
    pair.SetValue(0, 0, -gap);
    const double got = pair.FullLogSum();
    if (gap > TCombinations::Threshold) {
      EXPECT_EQ(got, 0.0);
      EXPECT_FALSE(pair.Possible(0, 0));
      EXPECT_TRUE(pair.Possible(0, 1));
    } else {
      // Sums are kept to double precision (one rounding of 1 + e^-gap), not log1p's.
      EXPECT_NEAR(got, std::log1p(std::exp(-gap)), 3e-16);
      EXPECT_GT(got, 0.0);
      EXPECT_TRUE(pair.Possible(0, 0));
    }
  }
}

TEST(CombinationsTest, ImpossibleRowGivesMinusInfinityAndMarginalsFail) {
  for (int n : {2, 4, 5}) {
    for (int badRow : {0, n - 1}) {
      TCombinations combinations(n);
      Fill(combinations, RandomTable(n, 5, 0.0));
      for (int c = 0; c < n; ++c) combinations.SetValue(badRow, c, -kInf);
      EXPECT_EQ(combinations.FullLogSum(), -kInf);
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) EXPECT_FALSE(combinations.Possible(r, c));
      try {
        combinations.Marginals([](int, const TVariateArray&) {});
        ADD_FAILURE() << "no error for n " << n;
      } catch (const ECombinations& error) {
        EXPECT_STREQ(error.what(), kCombinationsError);
      }
      // The failure leaves the table at rest and usable.
      EXPECT_EQ(combinations.RecordCount(), 0u);
      EXPECT_EQ(combinations.Order(), All(n));
      for (int c = 0; c < n; ++c) combinations.SetValue(badRow, c, 0.0);
      EXPECT_TRUE(std::isfinite(combinations.FullLogSum()));
      EXPECT_TRUE(std::isfinite(combinations.Marginals([](int, const TVariateArray&) {})));
    }
  }
}

TEST(CombinationsTest, AVisitThatThrowsLeavesTheTableAtRest) {
  const int n = 6;
  Table table = RandomTable(n, 3, 0.0);
  TCombinations combinations(n);
  Fill(combinations, table);
  const double want = combinations.FullLogSum();
  for (int failingRow : {n - 1, 1, 0}) {
    EXPECT_THROW(combinations.Marginals([&](int row, const TVariateArray&) {
      if (row == failingRow) throw ESarvenna("visit failed");
    }),
                 ESarvenna);
    EXPECT_EQ(combinations.Order(), All(n)) << failingRow;
    EXPECT_EQ(combinations.Half(), (n - 1) / 2) << failingRow;
    EXPECT_EQ(combinations.RecordCount(), 0u) << failingRow;
    EXPECT_EQ(combinations.IndexNodeCount(), 0u) << failingRow;
    EXPECT_NEAR(combinations.Marginals([](int, const TVariateArray&) {}), want, 1e-12)
        << failingRow;
  }
}

// Runs Marginals and checks every visit against brute-force leave-one-out sums over the
// table as it stands at that moment (change may alter the visited row of both tables).
void CheckMarginals(TCombinations& combinations, Table& table,
                    const std::function<void(int, Table&, TCombinations&)>& change,
                    const std::string& where) {
  const int n = static_cast<int>(table.size());
  std::vector<std::uint32_t> excluded(n);
  std::vector<int> visited;
  const double result = combinations.Marginals([&](int row, const TVariateArray& logWeights) {
    EXPECT_EQ(row, combinations.Row()) << where;
    visited.push_back(row);
    for (int r = 0; r < n; ++r) excluded[r] = combinations.Excluded(r);
    ASSERT_EQ(logWeights.size(), static_cast<std::size_t>(n)) << where;
    for (int c = 0; c < n; ++c)
      ExpectLogNear(logWeights[c], BruteLogSum(table, AllBut(n, row), AllBut(n, c), excluded),
                    where + " row " + std::to_string(row) + " column " + std::to_string(c));
    if (change) change(row, table, combinations);
  });
  std::vector<int> descending(n);
  std::iota(descending.rbegin(), descending.rend(), 0);
  EXPECT_EQ(visited, descending) << where;
  // The total is LogTotal of row 0, which leaves out only infinite weights of that row.
  for (int r = 1; r < n; ++r) excluded[r] = combinations.Excluded(r);
  excluded[0] = 0;
  ExpectLogNear(result, BruteLogSum(table, All(n), All(n), excluded), where + " total");
  EXPECT_EQ(combinations.Order(), All(n)) << where;
  EXPECT_EQ(combinations.RecordCount(), 0u) << where;
  EXPECT_EQ(combinations.IndexNodeCount(), 0u) << where;
}

TEST(CombinationsTest, MarginalsMatchBruteForceLeaveOneOut) {
  for (int n = 1; n <= 7; ++n) {
    for (double share : {0.0, 0.25}) {
      Table table = RandomTable(n, 31 + static_cast<unsigned>(n), share);
      TCombinations combinations(n);
      Fill(combinations, table);
      const double full = combinations.FullLogSum();
      const std::string where = "n " + std::to_string(n) + " share " + std::to_string(share);
      if (std::isinf(full)) continue;
      CheckMarginals(combinations, table, nullptr, where);
      // Cells excluded by the full sum stay impossible even when their weight is made finite.
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
          if (std::isinf(table[r][c])) {
            table[r][c] = 1.5;
            combinations.SetValue(r, c, 1.5);
          }
      CheckMarginals(combinations, table, nullptr, where + " excluded");
    }
  }
}

TEST(CombinationsTest, MarginalsSeeRowsChangedByEarlierVisits) {
  // Every visit replaces its row with new weights, one cell of them minus infinity and
  // excluded; later rows and the total must use the new rows.
  for (int n = 2; n <= 7; ++n) {
    Table table = RandomTable(n, 7 + static_cast<unsigned>(n), 0.0);
    TCombinations combinations(n);
    Fill(combinations, table);
    combinations.FullLogSum();
    std::mt19937 generator(99);
    std::uniform_real_distribution<double> weight(-2.0, 2.0);
    auto change = [&](int row, Table& current, TCombinations& target) {
      for (int c = 0; c < n; ++c) current[row][c] = weight(generator);
      current[row][(row + 1) % n] = -kInf;
      for (int c = 0; c < n; ++c) target.SetValue(row, c, current[row][c]);
      target.ExcludeInfinite();
      EXPECT_FALSE(target.Possible(row, (row + 1) % n));
    };
    CheckMarginals(combinations, table, change, "n " + std::to_string(n));
  }
}

TEST(CombinationsTest, SingleRow) {
  TCombinations combinations(1);
  combinations.SetValue(0, 0, -1.25);
  EXPECT_EQ(combinations.FullLogSum(), -1.25);
  int calls = 0;
  const double total = combinations.Marginals([&](int row, const TVariateArray& logWeights) {
    ++calls;
    EXPECT_EQ(row, 0);
    EXPECT_EQ(logWeights, TVariateArray{0.0});  // the empty assignment of no other rows
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(total, -1.25);

  TCombinations empty(0);
  EXPECT_EQ(empty.FullLogSum(), 0.0);
  EXPECT_EQ(empty.Marginals([](int, const TVariateArray&) { ADD_FAILURE(); }), 0.0);
}

TEST(CombinationsTest, MarginalsOfLargerTablesHaveKnownSums) {
  // W[r][c] = a[r] + b[c]: leaving row r and column c out leaves (n-1)! assignments of
  // weight Σa - a[r] + Σb - b[c].
  for (int n : {9, 12}) {
    TCombinations combinations(n);
    std::vector<double> a(n), b(n);
    for (int i = 0; i < n; ++i) {
      a[i] = 0.3 * std::sin(i + 1.0);
      b[i] = 0.2 * std::cos(2.0 * i);
    }
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) combinations.SetValue(r, c, a[r] + b[c]);
    const double sumA = std::accumulate(a.begin(), a.end(), 0.0);
    const double sumB = std::accumulate(b.begin(), b.end(), 0.0);
    const double total = combinations.Marginals([&](int row, const TVariateArray& logWeights) {
      for (int c = 0; c < n; ++c)
        EXPECT_NEAR(logWeights[c], sumA - a[row] + sumB - b[c] + std::lgamma(n + 0.0), 1e-9)
            << "n " << n << " row " << row << " column " << c;
    });
    EXPECT_NEAR(total, sumA + sumB + std::lgamma(n + 1.0), 1e-9) << "n " << n;
  }
}

TEST(CombinationsTest, LogTotalLeavesOutInfiniteTerms) {
  TCombinations combinations(3);
  const double weights[3] = {0.5, -kInf, 1.0};
  for (int c = 0; c < 3; ++c) combinations.SetValue(1, c, weights[c]);
  struct Case {
    TVariateArray logWeights;
    double want;
  };
  const std::vector<Case> cases = {
      {{0.0, 0.0, 0.0}, std::log(std::exp(0.5) + std::exp(1.0))},
      {{-kInf, 2.0, -1.0}, 0.0},
      {{1.0, kInf, kInf}, 1.5},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(combinations.LogTotal(c.logWeights, 1), c.want, 1e-15)
        << c.logWeights[0] << " " << c.logWeights[1] << " " << c.logWeights[2];
  EXPECT_EQ(combinations.LogTotal({-kInf, 0.0, kInf}, 1), -kInf);
}

TEST(CombinationsTest, ResizeAndLimits) {
  TCombinations combinations(3);
  EXPECT_EQ(combinations.Half(), 1);
  for (int n : {5, 2, 8, 1}) {
    combinations.SetSize(n);
    EXPECT_EQ(combinations.Dimension(), n);
    EXPECT_EQ(combinations.Half(), (n - 1) / 2);
    EXPECT_EQ(combinations.Order(), All(n));
    EXPECT_NEAR(combinations.FullLogSum(), std::lgamma(n + 1.0), 1e-12) << "n " << n;
    EXPECT_NEAR(combinations.Marginals([](int, const TVariateArray&) {}), std::lgamma(n + 1.0),
                1e-12)
        << "n " << n;
  }
  try {
    combinations.SetSize(33);
    ADD_FAILURE() << "33 rows accepted";
  } catch (const ECombinations& error) {
    EXPECT_STREQ(error.what(), kWeightsIndexOutOfRange);
  }
  EXPECT_EQ(combinations.Dimension(), 1);
  EXPECT_THROW(TCombinations(40), ECombinations);
}

TEST(CombinationsTest, ExtendNeedsTheLevelBelow) {
  TCombinations combinations(4);
  try {
    combinations.Extend(2, 3, TCombinations::TExtendMode::Keep);
    ADD_FAILURE() << "extended from an empty level";
  } catch (const ECombinations& error) {
    EXPECT_STREQ(error.what(), kCombinationsError);
  }
  // Three rows of zeros leave 3! assignments beside every column; any mode keeps the top
  // level built.
  for (auto mode :
       {TCombinations::TExtendMode::Keep, TCombinations::TExtendMode::Clear,
        TCombinations::TExtendMode::Release, TCombinations::TExtendMode::ReleaseAndUnindex}) {
    combinations.Extend(0, 2, mode);
    TVariateArray logWeights;
    combinations.Leave(logWeights);
    for (double value : logWeights) EXPECT_NEAR(value, std::log(6.0), 1e-14);
  }
  combinations.ReleaseRecords();
  EXPECT_EQ(combinations.RecordCount(), 0u);
}

}  // namespace
}  // namespace sarvenna
