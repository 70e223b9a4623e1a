/*
 * Checks TKernelPDFList, which holds kernel-density members over one shared, named parameter list
 * and samples from the product of the included members' densities. A member's parameters are
 * mapped into the list when it is added. RebuildCombination pools the included members into one
 * precision, covariance and centre. DrawSample, PrepareRows and GetDraw then give draws in the
 * parameters' own units. Other tests cover frequency imports from sheets, GLM dependence models
 * that Simulate uses to predict dependent parameters, and writing a list with its members' sources
 * to a stream and reading it back. Most tests seed GlobalRan first so their draws can be repeated,
 * and the round-trip tests number the columns with AssignColumnIds before WriteTo.
 */
#include "probability/KernelPDFList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/MemorySheet.h"
#include "numerics/Messages.h"
#include "numerics/Parallel.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "statistics/GLM.h"
#include "stock/Community.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"

namespace sarvenna {
namespace {

// Runs action and requires it to throw EKernel whose what() text equals message exactly. If action
// returns normally, one failure is added and the test goes on. An exception of another type is not
// caught here and reaches the test itself.
template <typename F>
void ExpectKernelError(F&& action, const std::string& message) {
  try {
    action();
    // Reached only when action returned without throwing.
    ADD_FAILURE() << "expected EKernel \"" << message << "\"";
  } catch (const EKernel& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// A member over the named parameters with rows drawn from independent normals with the
// given means and standard deviations (GlobalRan, seeded by the caller).
std::unique_ptr<TKernelPDF> NormalMember(const std::vector<std::string>& names,
                                         const TVariateArray& means, const TVariateArray& sds,
                                         int rows) {
  // Values come from GlobalRan column by column, so a member's rows depend on the seed and on
  // every draw the test made before it.
  const int n = static_cast<int>(names.size());
  auto member = std::make_unique<TKernelPDF>(n);
  member->SetUsedRows(rows);
  for (int i = 0; i < n; ++i) {
    member->SetParameterName(i, names[i]);
    for (int r = 0; r < rows; ++r) {
      member->Column(i)[r] = means[i] + sds[i] * GlobalRan().Normal();
    }
  }
  return member;
}

// Compares every element with an allowance of tolerance·(1 + |want|). With tolerance 1e-9 and a
// wanted value of 100, a difference of up to 1.01e-7 passes. A dimension mismatch ends only this
// helper, since ASSERT returns from the void function.
void ExpectMatrixNear(const TSqMatrix& got, const TSqMatrix& want, double tolerance) {
  ASSERT_EQ(got.Dimension(), want.Dimension());
  for (int r = 0; r < got.Dimension(); ++r) {
    for (int c = 0; c < got.Dimension(); ++c) {
      EXPECT_NEAR(got.GetValue(r, c), want.GetValue(r, c),
                  tolerance * (1 + std::abs(want.GetValue(r, c))))
          << "element " << r << "," << c;
    }
  }
}

// Count and used rows must match before the values are compared. Each value must then agree within
// EXPECT_DOUBLE_EQ's few units in the last place, so the two lists must have drawn exactly the
// same numbers.
void ExpectSameColumns(const TKernelPDF& got, const TKernelPDF& want) {
  ASSERT_EQ(got.Count(), want.Count());
  ASSERT_EQ(got.UsedRows(), want.UsedRows());
  for (int i = 0; i < want.Count(); ++i) {
    for (int r = 0; r < want.UsedRows(); ++r) {
      EXPECT_DOUBLE_EQ(got.Column(i)[r], want.Column(i)[r]) << "parameter " << i << " row " << r;
    }
  }
}

// The writer goes out of scope before a reader is made on the same stream, so reading starts only
// after writing has finished.
std::unique_ptr<TKernelPDFList> WriteAndRead(const TKernelPDFList& list) {
  std::stringstream stream;
  {
    TWriter writer(stream);
    list.WriteTo(writer);
  }
  TReader reader(stream);
  auto read = TKernelPDFList::CreateFromReader(reader);
  // The round-trip tests compare column sources by address with the read objects' own columns
  // after this call.
  read->RelinkData();
  return read;
}

// Column ids start at 1, and the counter is local, so each call numbers the list afresh.
void NumberColumns(TKernelPDFList& list) {
  int counter = 1;
  list.AssignColumnIds(counter);
}

TEST(KernelPDFList, OneMemberCombinesIntoItsOwnKernel) {
  GlobalRan().SetSeed(11);
  TKernelPDFList list;
  // AddModel hands the member to the list and returns a reference to it. The list takes the
  // member's two parameters, so its count becomes 2.
  TKernelPDF& member = list.AddModel(NormalMember({"r", "K"}, {0.5, 100}, {0.1, 20}, 40));
  // Taken before RebuildCombination, which leaves the member standardised (checked below).
  const double meanK = MeanValid(member.Column(1));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ParameterName(1), "K");
  list.RebuildCombination();
  ASSERT_TRUE(member.Standardised());
  ExpectMatrixNear(list.Precision(), member.Precision(), 1e-9);
  ExpectMatrixNear(list.Covariance(), member.Covariance(), 1e-9);
  EXPECT_TRUE(list.Included());
  EXPECT_FALSE(list.NeedsRecombination());
  // The pooled centre is the member's own mean, and the member shares it.
  EXPECT_NEAR(list.Centre()[1], meanK, 1e-9 * meanK);
  // Exact equality, not nearness: the member's centre and scale hold the very values the list
  // pooled.
  EXPECT_EQ(member.Centre()[1], list.Centre()[1]);
  EXPECT_EQ(member.Scale()[1], list.Scale()[1]);
}

TEST(KernelPDFList, DisjointMembersGiveABlockDiagonalPrecision) {
  GlobalRan().SetSeed(12);
  TKernelPDFList list;
  TKernelPDF& first = list.AddModel(NormalMember({"a", "b"}, {0, 1}, {1, 2}, 30));
  auto second = NormalMember({"c"}, {5}, {0.5}, 30);
  // Maps the member's only parameter to list index 2, so adding it grows the list to three
  // parameters with "c" third.
  second->MapParameter(0, 2);
  TKernelPDF& third = list.AddModel(std::move(second));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ParameterName(2), "c");
  list.RebuildCombination();
  const TSqMatrix& p = list.Precision();
  // No member covers both {a, b} and c, so every cross term of the pooled precision must be zero.
  // Each diagonal block must equal the precision of the one member over it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(p.GetValue(i, 2), 0, 1e-9);
    EXPECT_NEAR(p.GetValue(2, i), 0, 1e-9);
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(p.GetValue(i, j), first.Precision().GetValue(i, j), 1e-8);
    }
  }
  EXPECT_NEAR(p.GetValue(2, 2), third.Precision().GetValue(0, 0), 1e-8);
  EXPECT_TRUE(list.Included());
}

TEST(KernelPDFList, ParameterWithoutMemberLeavesTheListIncomplete) {
  GlobalRan().SetSeed(13);
  TKernelPDFList list;
  list.AddModel(NormalMember({"a", "b"}, {0, 1}, {1, 2}, 30));
  // Grows the list to three parameters. Parameter 2 has no member, so it gets no spread: its
  // covariance is zero and Included turns false.
  list.SetCount(3);
  list.SetParameterName(2, "uncovered");
  list.RebuildCombination();
  EXPECT_FALSE(list.Included());
  EXPECT_NEAR(list.Covariance().GetValue(2, 2), 0, 1e-12);
  // The covered parameters still draw with their own spread; the uncovered one stays at
  // the centre.
  list.DrawSample(200, {});
  list.PrepareRows();
  TVariateArray x;
  for (int k = 0; k < 200; ++k) {
    list.GetDraw(k, x);
    ASSERT_EQ(x.size(), 3u);
    EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1])) << "row " << k;
    // The uncovered parameter's centre is 0 here, so every row returns exactly 0 for it.
    EXPECT_DOUBLE_EQ(x[2], 0) << "row " << k;
  }
}

TEST(KernelPDFList, ExcludedMemberTakesBoundsButNoPartInTheCombination) {
  GlobalRan().SetSeed(14);
  TKernelPDFList list;
  // The kept member is centred near 0 and the excluded one near 100. If the excluded member
  // entered the pooling, the centre would move far from keptMean.
  TKernelPDF& kept = list.AddModel(NormalMember({"a"}, {0}, {1}, 50));
  const double keptMean = MeanValid(kept.Column(0));
  TKernelPDF& excluded = list.AddModel(NormalMember({"a"}, {100}, {1}, 50));
  excluded.SetIncluded(false);
  list.RebuildCombination();
  // Only the kept member enters the pooled centre and the precision.
  EXPECT_NEAR(list.Centre()[0], keptMean, 1e-12);
  ExpectMatrixNear(list.Precision(), kept.Precision(), 1e-9);
  const TVariateArray at{0.3};
  EXPECT_NEAR(list.LogDensity(at), kept.LogDensity(at), 1e-12);
  // Bounds reach the excluded member too.
  list.SetBoundsFrom({-2}, {7});
  EXPECT_EQ(excluded.LowerBound(0), -2);
  EXPECT_EQ(excluded.UpperBound(0), 7);
}

TEST(KernelPDFList, CombinationIsTheProductOfTheMembersDensities) {
  GlobalRan().SetSeed(15);
  TKernelPDFList list;
  // The second member holds the first one's rows shifted by 2, so both kernels have the
  // same widths and the product is centred halfway.
  TKernelPDF& first = list.AddModel(NormalMember({"x"}, {0}, {1}, 4000));
  auto shifted = std::make_unique<TKernelPDF>(1);
  shifted->SetParameterName(0, "x");
  shifted->SetUsedRows(4000);
  // Copying the first member's rows plus 2 gives both kernels exactly the same spread and
  // bandwidth, so only their centres differ.
  for (int r = 0; r < 4000; ++r) shifted->Column(0)[r] = first.Column(0)[r] + 2;
  list.AddModel(std::move(shifted));
  list.RebuildCombination();
  const int draws = 20000;
  list.DrawSample(draws, {});
  list.PrepareRows();
  double sum = 0;
  double squares = 0;
  TVariateArray x;
  for (int k = 0; k < draws; ++k) {
    list.GetDraw(k, x);
    sum += x[0];
    squares += x[0] * x[0];
  }
  const double mean = sum / draws;
  // Population variance, E[x²] − mean², over all draws.
  const double variance = squares / draws - mean * mean;
  // N(0, 1)·N(2, 1) is proportional to N(1, 0.5).
  EXPECT_NEAR(mean, 1, 0.05);
  EXPECT_NEAR(variance, 0.5, 0.05);
}

// Each set of a sample draws from a random stream of its own, fixed by the seed and the
// set's index, so a seeded sample is the same on any number of threads. With three
// members the sampler keeps second-level weights, which the threads fill as they go.
TEST(KernelPDFList, SeededSampleIsTheSameOnAnyNumberOfThreads) {
  const int draws = 3000;
  // Builds, seeds and samples a fresh list on the given number of threads, so only the thread
  // count differs between calls.
  const auto sample = [&](int threads) {
    SetThreadCount(threads);
    GlobalRan().SetSeed(19);
    TKernelPDFList list;
    list.AddModel(NormalMember({"x", "y"}, {0, 1}, {1, 2}, 300));
    list.AddModel(NormalMember({"x", "y"}, {0.6, 1}, {1, 2}, 200));
    list.AddModel(NormalMember({"x", "y"}, {0.3, 1.6}, {1, 2}, 100));
    list.RebuildCombination();
    list.DrawSample(draws, {});
    // Set back to 0 once the draws are done, so the setting does not carry into PrepareRows or
    // later tests.
    SetThreadCount(0);
    list.PrepareRows();
    TVariateMatrix rows(draws);
    for (int k = 0; k < draws; ++k) list.GetDraw(k, rows[static_cast<std::size_t>(k)]);
    return rows;
  };
  const TVariateMatrix one = sample(1);
  // Compares whole row matrices exactly, in both orders of thread counts.
  EXPECT_EQ(sample(4), one);
  EXPECT_EQ(sample(3), one);
  // The product of three alike kernels of widths 1 and 2 centred at the members' means is
  // centred near their mean, (0.3, 1.2), with variances a third of the members'.
  double sum = 0;
  double squares = 0;
  for (const TVariateArray& row : one) {
    sum += row[0];
    squares += row[0] * row[0];
  }
  const double mean = sum / draws;
  EXPECT_NEAR(mean, 0.3, 0.1);
  // Three equal precisions add to 3 times one, so the variance of x is 1/3. The mean of x is (0 +
  // 0.6 + 0.3)/3 = 0.3.
  EXPECT_NEAR(squares / draws - mean * mean, 1.0 / 3, 0.1);
}

TEST(KernelPDFList, DrawSampleReportsProgressAndKeepsTheSampleStandardised) {
  GlobalRan().SetSeed(16);
  TKernelPDFList list;
  list.AddModel(NormalMember({"a", "b"}, {10, -3}, {2, 1}, 30));
  int calls = 0;
  // DrawSample is called here without RebuildCombination. It still gives a standardised sample and
  // leaves NeedsRecombination true.
  list.DrawSample(250, [&] { ++calls; });
  EXPECT_EQ(calls, 125);  // every 250 div 100 = 2 draws
  EXPECT_EQ(list.SampleSize(), 250);
  EXPECT_TRUE(list.Standardised());
  EXPECT_TRUE(list.NeedsRecombination());
  // PrepareRows comes before GetDraw. The rows then come back in own units, so the mean of a is
  // near its member mean of 10, not near 0.
  list.PrepareRows();
  TVariateArray x;
  double sum = 0;
  for (int k = 0; k < 250; ++k) {
    list.GetDraw(k, x);
    sum += x[0];
  }
  EXPECT_NEAR(sum / 250, 10, 1);
  // A negative size gives an empty sample rather than an error, and the callback is not counted in
  // any check.
  list.DrawSample(-5, [&] { ++calls; });
  EXPECT_EQ(list.SampleSize(), 0);
}

TEST(KernelPDFList, DrawWithoutMembersGivesZeros) {
  TKernelPDFList list;
  list.SetCount(2);
  // Prefilled with 5 so the check shows that Draw overwrote each slot rather than leaving it.
  TVariateArray x{5, 5};
  list.Draw(x);
  EXPECT_EQ(x, (TVariateArray{0, 0}));
}

TEST(KernelPDFList, MembersTakeTheListsNamesAndBounds) {
  TKernelPDFList list;
  list.SetCount(3);
  // Names the parameters p, q and r, from 'p' + 0, 1 and 2.
  for (int i = 0; i < 3; ++i) list.SetParameterName(i, std::string(1, static_cast<char>('p' + i)));
  list.SetLowerBound(1, 0);
  list.SetUpperBound(1, 1);
  // A new frequency member covers every list parameter and copies the list's names and bounds.
  TKernelPDF& member = list.NewFrequencyModel();
  EXPECT_EQ(member.Count(), 3);
  EXPECT_EQ(member.ParameterName(2), "r");
  EXPECT_EQ(member.LowerBound(1), 0);
  EXPECT_EQ(member.UpperBound(1), 1);
  EXPECT_TRUE(member.Included());
  auto mapped = std::make_unique<TKernelPDF>(2);
  mapped->SetParameterName(0, "renamed");
  // Member parameter 0 maps onto list parameter 1, so it takes the list's name "q" and bound in
  // place of "renamed". Parameter 1 maps to index 4, past the current count of 3, so the list
  // grows to 5 and takes the member's name "new".
  mapped->MapParameter(0, 1);
  mapped->MapParameter(1, 4);
  mapped->SetParameterName(1, "new");
  TKernelPDF& added = list.AddModel(std::move(mapped));
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(added.ParameterName(0), "q");
  EXPECT_EQ(added.UpperBound(0), 1);
  EXPECT_EQ(list.ParameterName(4), "new");
  EXPECT_EQ(list.ModelCount(), 2);
  // DeleteModel takes the member's address, and the remaining member moves to position 0.
  list.DeleteModel(&member);
  EXPECT_EQ(list.ModelCount(), 1);
  EXPECT_EQ(list.Member(0), &added);
  list.DeleteAllModels();
  EXPECT_EQ(list.ModelCount(), 0);
}

// A sheet whose first row holds the headers and the rows below the values.
TMemorySheet SheetOf(const std::vector<std::string>& headers,
                     const std::vector<TVariateArray>& rows) {
  // The sheet is 1-based: headers go in row 1, and data row r goes in sheet row r + 2, one column
  // per header. Each row must hold at least as many values as there are headers.
  TMemorySheet sheet;
  for (std::size_t c = 0; c < headers.size(); ++c) {
    sheet.SetText(1, static_cast<int>(c) + 1, headers[c]);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      sheet.SetNumber(static_cast<int>(r) + 2, static_cast<int>(c) + 1, rows[r][c]);
    }
  }
  return sheet;
}

void NameParameters(TKernelPDFList& list, const std::vector<std::string>& names) {
  // The count is set first so that SetParameterName has a slot for every index.
  list.SetCount(static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    list.SetParameterName(static_cast<int>(i), names[i]);
  }
}

// A member over the named list parameters with the given rows (one array per row) and the
// fixed smoothing h, in own units.
std::unique_ptr<TKernelPDF> FixedMember(const std::vector<std::string>& names,
                                        const std::vector<TVariateArray>& rows,
                                        const std::vector<TVariateArray>& h) {
  // The member keeps its smoothing fixed and fits no bandwidths, so the covariance written below
  // is its kernel's bandwidth matrix exactly as given. h must be n×n.
  const int n = static_cast<int>(names.size());
  auto member = std::make_unique<TKernelPDF>(n);
  member->SetUsedRows(static_cast<int>(rows.size()));
  for (int i = 0; i < n; ++i) {
    member->SetParameterName(i, names[i]);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      member->Column(i)[static_cast<int>(r)] = rows[r][i];
    }
  }
  member->SetSmoothingFixed(true);
  member->SetFitBandwidths(false);
  for (int r = 0; r < n; ++r) {
    // Bandwidth entries are variances in own units. For example, 0.04 means a kernel standard
    // deviation of 0.2.
    for (int c = 0; c < n; ++c) member->Covariance().SetValue(r, c, h[r][c]);
  }
  return member;
}

// Rows k = 0..count-1 of one parameter from a formula.
template <typename F>
std::vector<TVariateArray> RowsOf(int count, F&& value) {
  // Each row holds one value, for a member over a single parameter.
  std::vector<TVariateArray> rows;
  for (int k = 0; k < count; ++k) rows.push_back({value(k)});
  return rows;
}

TEST(KernelPDFList, DrawsFollowTheProductOfTheMembersDensities) {
  // Moments of the normalised product of the members' densities, from
  // tests/probability/fixtures/kernel_product_reference.py (quadrature with scipy), with
  // tolerances of four standard errors of 20,000 draws.
  struct TMoment {
    // Covariances are later divided by the number of draws, not draws − 1, to match the reference.
    int i, j;  // the mean of parameter i for j < 0, else the covariance of i and j
    double want, tolerance;
  };
  struct TCase {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<TKernelPDF>> members;
    std::vector<TMoment> moments;
  };
  std::vector<TCase> cases;
  {
    // A bimodal member times a one-mode member: the mode the second excludes must go.
    TCase c{"bimodal times one mode", {"x"}, {}, {}};
    c.members.push_back(FixedMember({"x"}, RowsOf(2000, [](int k) {
                                      // The first 1000 rows spread evenly over (−3.5, −0.5) and
                                      // the next 1000 over (0.5, 3.5). The second member's rows
                                      // lie in (1.5, 2.5), so only the upper mode survives and the
                                      // wanted mean is about 2.
                                      return (k < 1000 ? -2 : 2) - 1.5 + 3 * (k % 1000 + 0.5) / 1000;
                                    }),
                                    {{0.04}}));
    c.members.push_back(
        FixedMember({"x"}, RowsOf(20, [](int k) { return 1.5 + (k + 0.5) / 20; }), {{0.09}}));
    c.moments = {{0, -1, 1.999999998, 0.0117}, {0, 0, 0.1723071555, 0.00635}};
    cases.push_back(std::move(c));
  }
  {
    // Three members: one over (x, y), one over y alone and one over x alone.
    TCase c{"three members over two parameters", {"x", "y"}, {}, {}};
    std::vector<TVariateArray> xy;
    for (int k = 0; k < 300; ++k) {
      const double x = -1.5 + 3 * (k + 0.5) / 300;
      // y follows 0.8x with a bounded sine term. The x rows spread over (−1.5, 1.5), so the member
      // has clear x–y correlation for the product to keep.
      xy.push_back({x, 0.8 * x + 0.3 * std::sin(7 * k)});
    }
    c.members.push_back(FixedMember({"x", "y"}, xy, {{0.05, 0.02}, {0.02, 0.04}}));
    c.members.push_back(
        FixedMember({"y"}, RowsOf(20, [](int k) { return -0.2 + 0.04 * k; }), {{0.06}}));
    c.members.push_back(
        FixedMember({"x"}, RowsOf(15, [](int k) { return 0.3 + 0.05 * k; }), {{0.03}}));
    // The single-parameter members map onto y (list index 1) and x (list index 0).
    c.members[1]->MapParameter(0, 1);
    c.members[2]->MapParameter(0, 0);
    c.moments = {{0, -1, 0.5669258998, 0.0071},  {1, -1, 0.3353974724, 0.00712},
                 {0, 0, 0.06295273134, 0.00229}, {1, 1, 0.0633965078, 0.00243},
                 {0, 1, 0.02859501553, 0.00187}};
    cases.push_back(std::move(c));
  }
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from the same seed, so the reproduction check below can rebuild the seed
    // of stream 0.
    GlobalRan().SetSeed(31);
    TKernelPDFList list;
    NameParameters(list, c.names);
    for (auto& member : c.members) list.AddModel(std::move(member));
    list.RebuildCombination();
    ASSERT_TRUE(list.Included());
    const int draws = 20000;
    list.DrawSample(draws, {});
    list.PrepareRows();
    const int n = list.Count();
    std::vector<TVariateArray> sample(static_cast<std::size_t>(draws));
    // The mean is accumulated as each draw divided by draws, so it is complete after the loop.
    TVariateArray mean(static_cast<std::size_t>(n), 0.0);
    for (int k = 0; k < draws; ++k) {
      list.GetDraw(k, sample[k]);
      for (int i = 0; i < n; ++i) mean[i] += sample[k][i] / draws;
    }
    for (const TMoment& m : c.moments) {
      double got = mean[m.i];
      if (m.j >= 0) {
        got = 0;
        // Population covariance about the sample means, matching the divisor used for the
        // reference values.
        for (const TVariateArray& x : sample) got += (x[m.i] - mean[m.i]) * (x[m.j] - mean[m.j]);
        got /= draws;
      }
      EXPECT_NEAR(got, m.want, m.tolerance) << "moment " << m.i << "," << m.j;
    }
    // The same seed gives the same draws: set k of the sample comes from stream k of the
    // family the seeded generator names.
    TVariateArray first;
    list.GetDraw(0, first);
    GlobalRan().SetSeed(31);
    TRan stream;
    // Reseeding and reading one Word names the same stream family as DrawSample did. StreamSeed(…,
    // 0) picks the stream of set 0.
    stream.SetSeed(StreamSeed(GlobalRan().Word(), 0));
    TVariateArray again;
    {
      // While the scope is alive, Draw takes its random numbers from stream rather than from
      // GlobalRan.
      const TRanScope scope(stream);
      list.Draw(again);
    }
    list.Standardise();
    for (int i = 0; i < n; ++i) {
      // Draw gives a standardised value, so it is mapped back with the list's scale and centre
      // before it is compared with the own-units row from GetDraw.
      EXPECT_DOUBLE_EQ(again[i] * list.Scale()[i] + list.Centre()[i], first[i]) << i;
    }
  }
}

TEST(KernelPDFList, CatchabilitySizedParametersKeepTheirSmoothing) {
  // r_k = 0.3 + 0.02k and q_k = 1e-4 (1 + 0.2 sin k): q's smoothing variances are far
  // below any fixed tolerance in its own units.
  const auto member = [](bool missing) {
    std::vector<TVariateArray> rows;
    for (int k = 0; k < 12; ++k) {
      // The missing case blanks q in row 5 only, leaving 11 present q values.
      rows.push_back({0.3 + 0.02 * k, missing && k == 5 ? Missing : 1e-4 * (1 + 0.2 * std::sin(k))});
    }
    auto kernel = std::make_unique<TKernelPDF>(2);
    kernel->SetParameterName(0, "r");
    kernel->SetParameterName(1, "q");
    kernel->SetUsedRows(12);
    for (int k = 0; k < 12; ++k) {
      for (int i = 0; i < 2; ++i) kernel->Column(i)[k] = rows[k][i];
    }
    return kernel;
  };
  {
    SCOPED_TRACE("smoothing imported in own units");
    TKernelPDFList list;
    NameParameters(list, {"r", "q"});
    TKernelPDF& kernel = list.AddModel(member(false));
    TMemorySheet sheet;
    // A 2×2 smoothing covariance in own units: variance 1e-3 for r, 4e-11 for q (a standard
    // deviation of about 6.3e-6), and no covariance.
    sheet.SetNumber(1, 1, 1e-3);
    sheet.SetNumber(1, 2, 0.0);
    sheet.SetNumber(2, 1, 0.0);
    sheet.SetNumber(2, 2, 4e-11);
    kernel.ImportSmoothing(TMemoryRange(sheet, 1, 1, 2, 2));
    // Compared with a relative tolerance of 1e-6, since an absolute one would pass any value near
    // zero.
    EXPECT_NEAR(kernel.Covariance().GetValue(1, 1), 4e-11, 1e-6 * 4e-11);
    list.RebuildCombination();
    EXPECT_TRUE(list.Included()) << "all parameters covered";
    // The tiny q variance still counts as smoothing, so q remains a smoothed parameter.
    EXPECT_TRUE(kernel.IsSmoothed(1));
  }
  {
    SCOPED_TRACE("a missing value");
    TKernelPDFList list;
    NameParameters(list, {"r", "q"});
    TKernelPDF& kernel = list.AddModel(member(true));
    list.RebuildCombination();
    // The root mean square deviation of q's present values
    // (tests/probability/fixtures/missing_values_reference.py).
    EXPECT_NEAR(list.Scale()[1], 1.33637467658e-05, 1e-9 * 1.34e-5);
    EXPECT_TRUE(list.Included()) << "all parameters covered";
    EXPECT_TRUE(kernel.IsSmoothed(1));
  }
}

TEST(KernelPDFList, FrequencyImportRefusesBadSelectionsBeforeChangingAnything) {
  TKernelPDFList list;
  list.SetCount(2);
  list.SetParameterName(0, "r");
  list.SetParameterName(1, "K");
  const TMemorySheet wide = SheetOf({"r", "K", "q"}, {{1, 2, 3}});
  // Three headers are more than the list's two parameters. The error is raised before any member
  // is made.
  ExpectKernelError([&] { list.NewFrequencyFromSheet(wide, nullptr); }, kTooManyKernelVariables);
  const TMemorySheet unknown = SheetOf({"r", "Z"}, {{1, 2}});
  // An unknown header is named in the message text.
  ExpectKernelError([&] { list.NewFrequencyFromSheet(unknown, nullptr); },
                    "Error: Parameter name \"Z\" not found");
  EXPECT_EQ(list.ModelCount(), 0);
  // Data outside the limits: the new member is removed again.
  list.SetLowerBound(0, 0);
  // With lower bound 0 on r, the value −1 lies outside the limits. The check comes after the
  // member is created, so the import removes it again.
  const TMemorySheet outside = SheetOf({"r"}, {{-1}, {0.5}});
  ExpectKernelError([&] { list.NewFrequencyFromSheet(outside, nullptr); },
                    kFrequencyDataOutsideLimits);
  EXPECT_EQ(list.ModelCount(), 0);
}

TEST(KernelPDFList, FrequencyImportMapsColumnsByTheirHeaders) {
  TKernelPDFList list;
  NameParameters(list, {"r", "K", "q"});
  list.SetUpperBound(2, 1);
  const TMemorySheet sheet = SheetOf({"q", "r"}, {{0.1, 0.4}, {0.2, 0.5}, {0.3, 0.6}});
  TKernelPDF& member = list.NewFrequencyFromSheet(sheet, nullptr);
  EXPECT_EQ(list.ModelCount(), 1);
  // Headers q and r map the member's columns to list parameters 2 and 0. The member therefore
  // takes q's name and upper bound 1.
  EXPECT_EQ(member.ParameterMap(), (TIntegerArray{2, 0}));
  EXPECT_EQ(member.ParameterName(0), "q");
  EXPECT_EQ(member.UpperBound(0), 1);
  EXPECT_EQ(member.UsedRows(), 3);
  // Member column 1 is r, and its third row (index 2) holds 0.6 from the sheet.
  EXPECT_DOUBLE_EQ(member.Column(1)[2], 0.6);
  // A given member is emptied when its import fails.
  const TMemorySheet outside = SheetOf({"q"}, {{1.5}, {0.5}});
  // Passing an existing member re-imports into it. On failure that member stays in the list with
  // no rows.
  ExpectKernelError([&] { list.NewFrequencyFromSheet(outside, &member); },
                    kFrequencyDataOutsideLimits);
  EXPECT_EQ(list.ModelCount(), 1);
  EXPECT_EQ(member.UsedRows(), 0);
}

// Parameter data for a, b and y with y = 1 + 2a - b exactly.
TMemorySheet DependenceSheet() {
  // b = 7r mod 5 cycles through 0, 2, 4, 1, 3, so a and b are not collinear. For r = 3: a = 1.5, b
  // = 1 and y = 1 + 3 − 1 = 3.
  std::vector<TVariateArray> rows;
  for (int r = 0; r < 12; ++r) {
    const double a = 0.5 * r;
    const double b = (r * 7) % 5;
    rows.push_back({a, b, 1 + 2 * a - b});
  }
  return SheetOf({"a", "b", "y"}, rows);
}

TEST(KernelPDFList, DependenceModelExplainsByTheConstantAndTheIndependentParameters) {
  TKernelPDFList list;
  NameParameters(list, {"a", "b", "y"});
  list.LoadParameterData(DependenceSheet());
  EXPECT_EQ(list.ParameterDataCount(), 3);
  EXPECT_EQ(list.ParameterDataRows(), 12);
  // Marking y dependent also changes its data column's kind from covariate to response. Unmarking
  // below changes it back.
  list.SetDependent(2, true);
  ASSERT_TRUE(list.IsDependent(2));
  EXPECT_EQ(list.ParameterData(2)->VariableKind(), varResponse);
  list.PrepareDependence();
  const TGLM& model = *list.DependenceModel(2);
  // Column 0 of the model is the constant, followed by a and b in list order.
  ASSERT_EQ(model.Count(), 3);
  EXPECT_TRUE(model.HasConstant());
  EXPECT_EQ(model.ParameterName(1), "a");
  EXPECT_EQ(model.ParameterName(2), "b");
  // Row 3 of the model's b column is read from b's parameter data.
  EXPECT_EQ(model.GetXColumn(2)[3], list.ParameterData(1)->GetValue(3));
  EXPECT_EQ(model.Name(), "y");
  list.SetDependent(2, false);
  EXPECT_FALSE(list.IsDependent(2));
  EXPECT_EQ(list.ParameterData(2)->VariableKind(), varCovariate);
}

TEST(KernelPDFList, DependenceErrors) {
  TKernelPDFList list;
  NameParameters(list, {"a", "b", "y", "none"});
  list.LoadParameterData(DependenceSheet());
  // Index 4 lies past the four parameters, indices 0 to 3.
  ExpectKernelError([&] { list.SetDependent(4, true); }, kParameterNotFound);
  // "none" is a list parameter, but the sheet has no column for it, so it cannot be made
  // dependent.
  ExpectKernelError([&] { list.SetDependent(3, true); }, "none parameter has no information");
  EXPECT_FALSE(list.IsDependent(3));
  ExpectKernelError([&] { list.DefineDependence(2, {"a", "none"}); }, "none not found");
  // No dependence model exists yet here. In the defined-dependence test below, an empty name list
  // copies an existing one.
  ExpectKernelError([&] { list.DefineDependence(2, {}); }, kXVariablesMustBeDefined);
  const TMemorySheet wide = SheetOf({"a", "b", "y", "none", "x"}, {{1, 2, 3, 4, 5}});
  // Five headers are more than the list's four parameters.
  ExpectKernelError([&] { list.LoadParameterData(wide); }, kTooManyKernelVariables);
  const TMemorySheet unknown = SheetOf({"a", "Q"}, {{1, 2}});
  ExpectKernelError([&] { list.LoadParameterData(unknown); },
                    "Error: Parameter name \"Q\" not found");
  // The failed loads leave the three earlier data columns in place.
  EXPECT_EQ(list.ParameterDataCount(), 3);
  // Every parameter with data dependent: nothing is left to explain them.
  for (int i = 0; i < 3; ++i) list.SetDependent(i, true);
  list.SetUsedRows(5);
  // With a, b and y all dependent, no data parameter is left to explain them, so Simulate throws.
  ExpectKernelError([&] { list.Simulate({}); }, kSomeXVariablesMustBeDefined);
}

TEST(KernelPDFList, DefinedDependenceUsesTheNamedParametersInOrder) {
  TKernelPDFList list;
  NameParameters(list, {"a", "b", "y"});
  list.LoadParameterData(DependenceSheet());
  // The names are given as b, a, but the model's columns follow list order, a then b, with no
  // constant.
  list.DefineDependence(2, {"b", "a"});
  const TGLM& model = *list.DependenceModel(2);
  ASSERT_EQ(model.Count(), 2);
  EXPECT_EQ(model.ParameterName(0), "a");
  EXPECT_EQ(model.ParameterName(1), "b");
  EXPECT_EQ(model.RowCount(), 12);
  // Without names the last parameter's model is the pattern.
  list.DefineDependence(0, {});
  // Copies parameter 2's pattern of two explanatory columns, with parameter 0's own data as the
  // response.
  EXPECT_EQ(list.DependenceModel(0)->Count(), 2);
  EXPECT_EQ(list.DependenceModel(0)->YColumn()->Source(), list.ParameterData(0));
}

TEST(KernelPDFList, LoadingDataOfADependentParameterMakesItIndependent) {
  TKernelPDFList list;
  NameParameters(list, {"a", "b", "y"});
  list.LoadParameterData(DependenceSheet());
  list.SetDependent(2, true);
  list.SetDependent(0, true);
  list.PrepareDependence();
  const TMemorySheet fresh = SheetOf({"y", "b"}, {{9, 1}, {8, 2}, {7, 3}});
  // Loading a column for y makes y independent again and replaces its values, so row 0 holds 9.
  list.LoadParameterData(fresh);
  EXPECT_FALSE(list.IsDependent(2));
  EXPECT_EQ(list.ParameterData(2)->VariableKind(), varCovariate);
  EXPECT_EQ(list.ParameterData(2)->GetValue(0), 9);
  // The model left depends on the new columns, not on freed ones.
  ASSERT_TRUE(list.IsDependent(0));
  // Preparing again after the load ties a's model to b's new data column.
  list.PrepareDependence();
  EXPECT_EQ(list.DependenceModel(0)->GetXColumn(1).Source(), list.ParameterData(1));
}

TEST(KernelPDFList, SimulatePredictsDependentParametersFromTheDrawnOnes) {
  GlobalRan().SetSeed(17);
  TKernelPDFList list;
  NameParameters(list, {"a", "b", "y"});
  auto member = NormalMember({"a", "b"}, {3, 2}, {1, 1}, 40);
  // The member covers a and b only. y has no member and is filled by prediction from its
  // dependence model.
  list.AddModel(std::move(member));
  list.LoadParameterData(DependenceSheet());
  list.SetDependent(2, true);
  list.SetUsedRows(150);
  int calls = 0;
  // Simulate fills all 150 rows with draws and predictions, and leaves the columns in own units,
  // not standardised.
  list.Simulate([&] { ++calls; });
  EXPECT_FALSE(list.Standardised());
  EXPECT_EQ(calls, 300);  // every row of the bootstrap and of the prediction
  for (int r = 0; r < 150; ++r) {
    const double a = list.Column(0)[r];
    const double b = list.Column(1)[r];
    // An exact relation: every bootstrap replicate recovers it.
    EXPECT_NEAR(list.Column(2)[r], 1 + 2 * a - b, 1e-6) << "row " << r;
  }
  // Column 1 of the dependence model holds the bootstrap values of a's coefficient, which is 2 in
  // y = 1 + 2a − b.
  EXPECT_NEAR(list.DependenceModel(2)->Column(1)[7], 2, 1e-6);
}

TEST(KernelPDFList, SimulateWithoutRowsChangesNothing) {
  TKernelPDFList list;
  NameParameters(list, {"a", "b", "y"});
  list.LoadParameterData(DependenceSheet());
  list.SetDependent(2, true);
  list.SetUsedRows(0);
  list.Simulate({});
  EXPECT_EQ(list.SampleSize(), 0);
  // With zero used rows, no bootstrap is run, so the dependence model has no samples either.
  EXPECT_EQ(list.DependenceModel(2)->SampleCount(), 0);
}

TEST(KernelPDFList, RecordKeepsMembersSourcesAndDependenceAndDrawsAlike) {
  GlobalRan().SetSeed(18);
  TKernelPDFList list;
  NameParameters(list, {"a", "b", "y"});
  list.AddModel(NormalMember({"a", "b"}, {3, 2}, {1, 1}, 40));
  // A member whose rows come from a nested list (kind 4).
  auto nested = std::make_unique<TKernelPDFList>();
  nested->AddModel(NormalMember({"b"}, {2.5}, {0.5}, 30));
  auto viaList = std::make_unique<TKernelPDF>(1);
  viaList->SetParameterName(0, "b");
  // The member's only parameter, b, sits at list index 1.
  viaList->MapParameter(0, 1);
  TKernelPDFList* nestedList = nested.get();
  // The member takes ownership of the nested list. nestedList remains valid because moving the
  // unique_ptr does not move the list itself.
  viaList->SetSource(std::move(nested));
  nestedList->DrawSample(25, {});
  viaList->SetUsedRows(25);
  // Draws the nested sample first and then attaches its column, so the member's 25 rows are the
  // nested list's draws.
  viaList->AttachParameterColumn(0, &nestedList->Column(0));
  list.AddModel(std::move(viaList));
  list.LoadParameterData(DependenceSheet());
  list.SetDependent(2, true);
  list.DrawSample(30, {});

  NumberColumns(list);
  auto read = WriteAndRead(list);
  ASSERT_EQ(read->ModelCount(), 2);
  auto* readNested = dynamic_cast<TKernelPDFList*>(read->Member(1)->Source());
  ASSERT_NE(readNested, nullptr);
  EXPECT_EQ(readNested->ModelCount(), 1);
  // After reading, the member's column points at the read nested list's column, not at the one
  // written.
  EXPECT_EQ(read->Member(1)->Column(0).Source(), &readNested->Column(0));
  ASSERT_TRUE(read->IsDependent(2));
  EXPECT_EQ(read->DependenceModel(2)->YColumn()->Source(), read->ParameterData(2));
  EXPECT_EQ(read->Member(1)->ParameterMap(), TIntegerArray{1});

  // Reseeding both lists the same way must give identical columns, so the record kept everything
  // that sampling uses.
  GlobalRan().SetSeed(99);
  list.DrawSample(60, {});
  GlobalRan().SetSeed(99);
  read->DrawSample(60, {});
  ExpectSameColumns(*read, list);
}

// A logistic stock with one gear whose sample columns hold rows as a bootstrap would.
std::unique_ptr<TMSStock> BootstrappedStock(int rows) {
  auto stock = std::make_unique<TMSStock>(0);
  // Catch runs 50 to 59 over ten years. The gear's effort cycles through 10, 11 and 12.
  stock->SetKind(3);
  stock->SetNumberOfGears(1);
  stock->TotalCatch().SetLength(10);
  for (int t = 0; t < 10; ++t) stock->TotalCatch()[t] = 50 + t;
  stock->RefreshColumns();
  for (int t = 0; t < 10; ++t) {
    stock->CatchColumn(0)[t] = 50 + t;
    stock->EffortColumn(0)[t] = 10 + t % 3;
  }
  stock->AddGearGLM(0);
  stock->SetSampleCount(rows);
  const TVariateArray means{0.5, 0.3, 2000};
  const TVariateArray sds{0.1, 0.05, 300};
  for (int i = 0; i < 3; ++i) {
    // The first three sample columns get normal rows with means 0.5, 0.3 and 2000, as a bootstrap
    // would fill them.
    for (int r = 0; r < rows; ++r) stock->Column(i)[r] = means[i] + sds[i] * GlobalRan().Normal();
  }
  return stock;
}

// An interview model estimated from five fishers' answers (gear 0, total effort 100).
std::unique_ptr<TStockAssessmentInterview> EstimatedInterview(const TStringArray* gears) {
  auto interview = std::make_unique<TStockAssessmentInterview>();
  interview->SetGearNames(gears);
  interview->SetGear(0);
  interview->TotalEffort()[0] = 100;
  struct TAnswer {
    const char* name;
    double lastYear, low, high, recovery, cpue;
  };
  const TAnswer answers[] = {{"Ana", 12, 20, 30, 5, 10}, {"Bo", 10, 18, 26, 4, 9},
                             {"Cai", 14, 22, 34, 6, 11}, {"Dee", 11, 19, 25, 5, 8},
                             {"Eli", 13, 21, 29, 7, 12}, {"Fay", 12, 20, 28, 6, 10},
                             {"Gus", 11, 18, 30, 5, 9}};
  interview->SetNumberOfFishers(7);
  for (int f = 0; f < 7; ++f) {
    // Each setter below applies to the fisher SetCurrent selects, so the selection comes first.
    // Estimate runs only after every fisher is filled.
    interview->SetCurrent(f);
    interview->SetFisherName(answers[f].name);
    interview->SetLastYearCPUE(answers[f].lastYear);
    interview->SetVirginCPUELow(answers[f].low);
    interview->SetVirginCPUEHigh(answers[f].high);
    interview->SetRecoveryPeriod(answers[f].recovery);
    interview->CPUE()[0] = answers[f].cpue;
  }
  interview->Estimate();
  return interview;
}

// A member whose rows are source's sample columns, linked by name.
std::unique_ptr<TKernelPDF> MemberOf(std::unique_ptr<TModel> source,
                                     const std::vector<std::string>& names) {
  auto member = std::make_unique<TKernelPDF>(static_cast<int>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    member->SetParameterName(static_cast<int>(i), names[i]);
  }
  // The reference is taken before ownership moves. The object stays where it is, so the reference
  // stays valid while the member owns it.
  TModel& model = *source;
  member->SetSource(std::move(source));
  // The member gets as many rows as the source has samples. LinkByName then ties each member
  // parameter to the source column of the same name.
  member->SetUsedRows(model.SampleCount());
  member->LinkByName(model);
  return member;
}

TEST(KernelPDFList, ListWithStockInterviewAndFrequencyMembersDrawsAlikeAfterItsRecord) {
  GlobalRan().SetSeed(19);
  const TStringArray gears{"Trawl"};
  auto interview = EstimatedInterview(&gears);
  TKernelPDFList list;
  // The fourth list parameter takes its name from the interview, so that member can link all four
  // of its columns by name.
  NameParameters(list, {"Bnow", "r", "Binf", interview->ParameterName(3)});
  // Bounds 0 and 1 on Bnow reach every member that covers it.
  list.SetLowerBound(0, 0);
  list.SetUpperBound(0, 1);
  list.AddModel(MemberOf(BootstrappedStock(40), {"Bnow", "r", "Binf"}));
  list.AddModel(MemberOf(std::move(interview), {"Bnow", "r", "Binf", list.ParameterName(3)}));
  auto frequency = NormalMember({"r", "Binf"}, {0.35, 2200}, {0.1, 500}, 20);
  // The frequency member's r and Binf map to list parameters 1 and 2, with Bnow left to the other
  // members.
  frequency->MapParameter(0, 1);
  frequency->MapParameter(1, 2);
  list.AddModel(std::move(frequency));
  // Confirms that linking by name made the stock member's Binf column the stock's own sample
  // column.
  ASSERT_EQ(list.Member(0)->Column(2).Source(), &list.Member(0)->Source()->Column(2));
  list.RebuildCombination();
  ASSERT_TRUE(list.Included());
  list.DrawSample(20, {});

  NumberColumns(list);
  auto read = WriteAndRead(list);
  ASSERT_EQ(read->ModelCount(), 3);
  auto* stock = dynamic_cast<TMSStock*>(read->Member(0)->Source());
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(stock->NumberOfGLMs(), 1);
  auto* readInterview = dynamic_cast<TStockAssessmentInterview*>(read->Member(1)->Source());
  ASSERT_NE(readInterview, nullptr);
  EXPECT_EQ(readInterview->NumberOfFishers(), 7);
  // The frequency member has no source, and none appears after reading.
  EXPECT_EQ(read->Member(2)->Source(), nullptr);
  EXPECT_EQ(read->Member(1)->Column(3).Source(), &readInterview->Column(3));
  // Null means every column link in the read list found its target.
  EXPECT_EQ(read->FindUnresolved(), nullptr);

  GlobalRan().SetSeed(20);
  list.DrawSample(80, {});
  GlobalRan().SetSeed(20);
  read->DrawSample(80, {});
  ExpectSameColumns(*read, list);
}

TEST(KernelPDFList, CommunitySourceIsWrittenAndReadBack) {
  auto community = std::make_unique<TSpAbModel>();
  community->SetNumberOfSpecies(2);
  community->SetNumberOfGears(1);
  // Selects geometric abundance and sets value 1 to 0.4, so the round trip can check both the type
  // and a value.
  community->SelectAbundanceType(atGeometric);
  community->SetValue(1, 0.4);
  TKernelPDFList list;
  NameParameters(list, {community->ParameterName(0), community->ParameterName(1)});
  list.AddModel(MemberOf(std::move(community), {list.ParameterName(0), list.ParameterName(1)}));
  NumberColumns(list);
  auto read = WriteAndRead(list);
  ASSERT_EQ(read->ModelCount(), 1);
  auto* source = dynamic_cast<TSpAbModel*>(read->Member(0)->Source());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->AbundanceType(), atGeometric);
  EXPECT_EQ(source->NumberOfSpecies(), 2);
  EXPECT_EQ(source->GetValue(1), 0.4);
}

// The bytes a writer gives for what write puts in.
std::string Encoded(const std::function<void(TWriter&)>& write) {
  std::stringstream stream;
  {
    TWriter writer(stream);
    write(writer);
  }
  return stream.str();
}

// A list's record with damage made by hand: used rows past the rows, and parameter maps
// that are short or name parameters the list does not have. Each reads as a record (the
// values are of the right kinds) but must not pass the check made after loading, which
// keeps the analysis from reading outside the member's columns and map.
TEST(KernelPDFList, RecordWhosePartsDoNotFitIsRefusedAfterLoading) {
  GlobalRan().SetSeed(31);
  TKernelPDFList list;
  list.AddModel(NormalMember({"a", "b", "c"}, {0, 1, 2}, {1, 1, 1}, 37));
  auto second = NormalMember({"c", "a"}, {2, 0}, {1, 1}, 23);
  second->MapParameter(0, 2);
  second->MapParameter(1, 0);
  list.AddModel(std::move(second));
  NumberColumns(list);
  const std::string record = Encoded([&](TWriter& w) { list.WriteTo(w); });

  // Encodes a pair of integers, a row count and a high value, as they appear in the record. For 37
  // rows the high value is 36, and damage replaces it with 80.
  const auto rows = [](int count, int high) {
    return Encoded([=](TWriter& w) {
      w.WriteInteger(count);
      w.WriteInteger(high);
    });
  };
  // Encodes an integer array the way a parameter map appears in the record, so it can be found and
  // replaced as bytes.
  const auto map = [](std::vector<int> m) {
    return Encoded([&](TWriter& w) { WriteIntegerArray(w, m); });
  };
  const struct {
    const char* damage;
    std::string from, to;
  } cases[] = {
      {"used rows past the rows", rows(37, 36), rows(37, 80)},
      {"map shorter than its member", map({2, 0}), map({2})},
      {"map naming a parameter past the list", map({2, 0}), map({2, 7})},
  };
  {
    // The undamaged record must pass first, so each failure below comes from its damage alone.
    std::stringstream intact(record);
    TReader reader(intact);
    auto read = TKernelPDFList::CreateFromReader(reader);
    read->RelinkData();
    ASSERT_TRUE(read->LoadedModelsFit());
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    std::string damaged = record;
    const std::size_t at = damaged.find(c.from);
    ASSERT_NE(at, std::string::npos);
    // If the pattern appeared twice, replacing the first copy could damage a different part of the
    // record than the case intends.
    ASSERT_EQ(damaged.find(c.from, at + 1), std::string::npos) << "the pattern is not unique";
    damaged.replace(at, c.from.size(), c.to);
    std::stringstream stream(damaged);
    TReader reader(stream);
    auto read = TKernelPDFList::CreateFromReader(reader);
    read->RelinkData();
    EXPECT_FALSE(read->LoadedModelsFit());
  }
}

TEST(KernelPDFList, SourceOutsideTheKindsCannotBeWritten) {
  TKernelPDFList list;
  TKernelPDF& member = list.AddModel(std::make_unique<TKernelPDF>(1));
  // A plain TModel is not one of the source kinds the writer can record, so WriteTo throws
  // kGeneralKernelError.
  member.SetSource(std::make_unique<TModel>());
  std::stringstream stream;
  TWriter writer(stream);
  ExpectKernelError([&] { list.WriteTo(writer); }, kGeneralKernelError);
}

}  // namespace
}  // namespace sarvenna
