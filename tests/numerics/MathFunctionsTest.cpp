/*
 * Tests TMathFunction, a parameter vector with optional lower and upper bound arrays, a tolerance,
 * and an objective that the minimisers call. Bound arrays are created only for finite bounds, are
 * shared between copies, and padded with infinities when the count grows. Records written with
 * TWriter and read back with TReader restore count, bounds, tolerance and flag but not the
 * parameters. Minimise is checked for its return codes, its progress log, respect for bounds and
 * zero steps, and infinite objective values. The line search helpers and array utilities have
 * their own cases.
 */
#include "numerics/MathFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/NumberFormat.h"
#include "numerics/ValueStream.h"

namespace sarvenna {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A bowl with its single minimum, value 0, at (1, -2); at the usual start (0, 0) it is 1 + 4 = 5.
double Bowl(const TVariateArray& x) {
  return std::pow(x[0] - 1, 2) + std::pow(x[1] + 2, 2);
}

// Names must match exactly: a lower-case name, an empty name or a trailing space all give trNone.
TEST(MathFunctionsTest, TransformFromNameMatchesExactly) {
  const std::vector<std::pair<std::string, Transform>> cases = {{"None", trNone},
                                                                {"Square root", trSquareRoot},
                                                                {"Log", trLog},
                                                                {"Exponent", trExponent},
                                                                {"Reciprocal", trReciprocal},
                                                                {"log", trNone},
                                                                {"", trNone},
                                                                {"Log ", trNone}};
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(TransformFromName(name), expected) << "name '" << name << "'";
  EXPECT_STREQ(TransformLabelPrefixes[trReciprocal], "1/(");
}

// Growing the count keeps existing parameters and pads with zeros. A lower-bound array already
// present is padded with −∞, while an absent upper array stays absent and reads as +∞. A negative
// count is taken as 0, and High is always Count − 1.
TEST(MathFunctionsTest, SetCountKeepsValuesAndGrowsPresentBounds) {
  TMathFunction f(1);
  f.Params[0] = 7;
  f.SetLowerBound(0, 0);
  f.SetCount(3);
  ASSERT_TRUE(f.LowerBounds());
  EXPECT_EQ(*f.LowerBounds(), (TVariateArray{0, -kInf, -kInf}));
  EXPECT_FALSE(f.UpperBounds());
  EXPECT_EQ(f.UpperBound(2), kInf);
  EXPECT_EQ(f.Params, (TVariateArray{7, 0, 0}));
  EXPECT_EQ(f.High(), 2);
  f.SetCount(-4);
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(f.High(), -1);
  EXPECT_TRUE(f.Params.empty());
}

// Setting an infinite bound or using an index beyond High creates no array; the first finite bound
// creates one with +∞ in every other entry.
TEST(MathFunctionsTest, SingleBoundsCreateArraysOnlyWhenFinite) {
  TMathFunction f(2);
  f.SetUpperBound(1, kInf);
  EXPECT_FALSE(f.UpperBounds()) << "an infinite bound needs no array";
  f.SetUpperBound(5, 3);
  EXPECT_FALSE(f.UpperBounds()) << "an index beyond High is ignored";
  f.SetUpperBound(1, 3);
  EXPECT_EQ(*f.UpperBounds(), (TVariateArray{kInf, 3}));
}

// SetLowerBounds pads the caller's array in place to the parameter count. A copy made with
// CreateCopy shares the bound array and the objective, but starts with zero parameters and
// DefaultTolerance.
TEST(MathFunctionsTest, BoundArraysAreSharedNotCopied) {
  TMathFunction source(3);
  auto lower = std::make_shared<TVariateArray>(TVariateArray{1});
  source.SetLowerBounds(lower);
  EXPECT_EQ(*lower, (TVariateArray{1, -kInf, -kInf})) << "the caller's array is extended";
  source.Params = {4, 5, 6};
  source.Tolerance = 0.1;
  source.Objective = Bowl;

  TMathFunction copy(TMathFunction::CreateCopy, source);
  EXPECT_EQ(copy.Params, (TVariateArray{0, 0, 0}));
  EXPECT_EQ(copy.Tolerance, DefaultTolerance);
  EXPECT_EQ(copy.Objective(TVariateArray{1, -2}), 0);
  source.SetLowerBound(2, 9);
  EXPECT_EQ(copy.LowerBound(2), 9);

  // Clearing the source's bounds only drops the source's pointer, so the copy still reads the
  // shared array.
  source.SetLowerBounds(nullptr);
  EXPECT_EQ(source.LowerBound(0), -kInf);
  EXPECT_EQ(copy.LowerBound(0), 1) << "removing the source's bounds leaves the copy's";
}

// The writer is closed by its scope before the stream is read back. The parameters come back as
// zeros because the record does not hold them.
TEST(MathFunctionsTest, RecordRoundTrip) {
  TMathFunction f(3);
  f.SetLowerBound(1, -2.5);
  f.Tolerance = 1e-7;
  f.Flag = true;
  std::stringstream stream;
  {
    TWriter writer(stream);
    f.WriteTo(writer);
  }
  TReader reader(stream);
  TMathFunction read(reader);
  EXPECT_EQ(read.Count(), 3);
  ASSERT_TRUE(read.LowerBounds());
  EXPECT_EQ(*read.LowerBounds(), (TVariateArray{-kInf, -2.5, -kInf}));
  EXPECT_FALSE(read.UpperBounds());
  EXPECT_EQ(read.Tolerance, 1e-7);
  EXPECT_TRUE(read.Flag);
  EXPECT_EQ(read.Params, (TVariateArray{0, 0, 0}));
}

// A stored count is a number of parameters: one beyond what any model can hold is refused
// before anything is allocated for it, whatever the stream holds after it.
TEST(MathFunctionsTest, RecordWithMoreParametersThanAModelHoldsIsRefused) {
  // The count is replaced by one just beyond kMaxStoredCount, and by the largest int; both must be
  // refused with kInvalidPropertyValue.
  for (const int count : {TMathFunction::kMaxStoredCount + 1, std::numeric_limits<int>::max()}) {
    std::stringstream stream;
    {
      TWriter writer(stream);
      TMathFunction(2).WriteTo(writer);
    }
    std::string bytes = stream.str();
    // The record opens with the count: an int8 tag and its byte, replaced by an int32.
    std::string header(1, static_cast<char>(TValueTag::Int32));
    // The four count bytes go lowest first; a count of 0x01020304 is written as 04 03 02 01.
    for (int b = 0; b < 4; ++b) header.push_back(static_cast<char>((count >> (8 * b)) & 0xFF));
    // Only the first two bytes, the int8 tag and its value, are replaced; the rest of the record
    // stays as written.
    bytes.replace(0, 2, header);
    std::istringstream in(bytes);
    TReader reader(in);
    try {
      TMathFunction read(reader);
      ADD_FAILURE() << "count " << count << " accepted";
    } catch (const EValueStream& e) {
      EXPECT_STREQ(e.what(), kInvalidPropertyValue) << count;
    }
  }
}

// Reflection mirrors at each bound until the value is inside. For example 5.5 in [0, 1] becomes
// −3.5, 3.5, −1.5, 1.5 and finally 0.5, while −4.5 in [−1, 1] becomes 2.5 and then −0.5. With one
// infinite bound, a single mirror at the finite bound is enough.
TEST(MathFunctionsTest, ReflectIntoBounds) {
  struct Case {
    double lower, upper, x, expected;
  };
  const std::vector<Case> cases = {{0, 1, 1.2, 0.8},   {0, 1, -0.3, 0.3}, {0, 1, 5.5, 0.5},
                                   {0, 1, 0.25, 0.25}, {0, kInf, -7, 7},  {-kInf, 2, 5, -1},
                                   {-1, 1, -4.5, -0.5}};
  for (const auto& c : cases) {
    TMathFunction f(1);
    f.SetLowerBound(0, c.lower);
    f.SetUpperBound(0, c.upper);
    TVariateArray x{c.x};
    f.ReflectIntoBounds(x);
    EXPECT_NEAR(x[0], c.expected, 1e-12) << c.x << " in [" << c.lower << ", " << c.upper << "]";
  }
}

// 400.5 needs 400 reflections per parameter, 800 in all, and ends at 0.5. At 600.5 the two
// parameters together need 1200, and the call throws.
TEST(MathFunctionsTest, ReflectIntoBoundsGivesUpAfterItsBudget) {
  TMathFunction f(2);
  f.SetLowerBounds(std::make_shared<TVariateArray>(TVariateArray{0, 0}));
  f.SetUpperBounds(std::make_shared<TVariateArray>(TVariateArray{1, 1}));
  TVariateArray x{600.5, 600.5};  // 600 reflections each: together over the budget
  try {
    f.ReflectIntoBounds(x);
    FAIL() << "no exception";
  } catch (const EMathFunction& e) {
    EXPECT_STREQ(e.what(), "Error: Too many reflections");
  }
  TVariateArray within{400.5, 400.5};
  f.ReflectIntoBounds(within);
  EXPECT_EQ(within, (TVariateArray{0.5, 0.5}));
}

// The log keeps existing lines and adds a header, then each report: the evaluation count, the
// value, and the parameters one per line. It ends with the convergence line, the minimum point,
// the minimum value and "Minim Ends.".
TEST(MathFunctionsTest, MinimiseConvergesOnQuadraticBowl) {
  TMathFunction f(2);
  int processed = 0;
  f.ProcessEvents = [&processed] { ++processed; };
  f.Objective = Bowl;
  TVariateArray p{0, 0};
  std::vector<std::string> log{"earlier line"};
  EXPECT_EQ(f.Minimise(p, {1, 1}, 100000, 10, 50, &log), 0);
  EXPECT_NEAR(p[0], 1, 1e-2);
  EXPECT_NEAR(p[1], -2, 1e-2);
  EXPECT_EQ(f.FunctionValue, Bowl(p));
  ASSERT_GE(log.size(), 10u);
  EXPECT_EQ(log[0], "earlier line");
  EXPECT_EQ(log[1], "Progress report every 10 function evaluations.");
  EXPECT_EQ(log[2], "0 evaluations.");
  // The start point is the first evaluation.
  EXPECT_EQ(log[3], "    Function Value : " + FloatToStr(Bowl({0, 0})));
  EXPECT_EQ(log[4], "    Parameters : 0");
  EXPECT_EQ(log[5], "0");
  EXPECT_EQ(log.back(), "Minim Ends.");
  EXPECT_EQ(log[log.size() - 2], "Minimum Function Value " + FloatToStr(f.FunctionValue));
  EXPECT_EQ(log[log.size() - 3], FloatToStr(p[1]));
  EXPECT_EQ(log[log.size() - 4], "Minimum at " + FloatToStr(p[0]));
  EXPECT_EQ(log[log.size() - 5].rfind("Convergence on minimum after ", 0), 0u);
  EXPECT_GT(processed, 0);
}

// The objective counts its own calls, so each early return can be checked for how many evaluations
// it made.
TEST(MathFunctionsTest, MinimiseEarlyReturns) {
  int evaluations = 0;
  const auto counting = [&evaluations](const TVariateArray& x) {
    ++evaluations;
    return Bowl(x);
  };
  TMathFunction f(2);
  f.Objective = counting;
  TVariateArray p{3, 4};
  // With 0 as the fifth argument Minimise returns 4 before any evaluation.
  EXPECT_EQ(f.Minimise(p, {1, 1}, 1000, 0, 0, nullptr), 4);
  EXPECT_EQ(evaluations, 0);

  // With every step zero the start is evaluated once, left unchanged, and reported as converged.
  EXPECT_EQ(f.Minimise(p, {0, 0}, 1000, 0, 10, nullptr), 0);
  EXPECT_EQ(evaluations, 1);
  EXPECT_EQ(p, (TVariateArray{3, 4}));
  EXPECT_EQ(f.FunctionValue, Bowl(p));

  TMathFunction empty(0);
  TVariateArray none;
  std::vector<std::string> log;
  // With no parameters the result is 3, and only the report header is logged.
  EXPECT_EQ(empty.Minimise(none, {}, 1000, 5, 10, &log), 3);
  EXPECT_EQ(log, std::vector<std::string>{"Progress report every 5 function evaluations."});
}

// A zero step keeps parameter 1 exactly at 0 although the bowl's minimum lies at −2 in that
// coordinate; the others still converge.
TEST(MathFunctionsTest, MinimiseKeepsZeroStepParametersFixed) {
  TMathFunction f(3);
  f.Objective = [](const TVariateArray& x) { return Bowl(x) + x[2] * x[2]; };
  TVariateArray p{0, 0, 5};
  EXPECT_EQ(f.Minimise(p, {1, 0, 1}, 100000, 0, 50, nullptr), 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_NEAR(p[0], 1, 1e-2);
  EXPECT_NEAR(p[2], 0, 1e-2);
}

TEST(MathFunctionsTest, MinimiseNeverLeavesTheBounds) {
  // The unbounded minimum lies at x0 = -3; the bound holds the search at 0.
  TMathFunction f(2);
  // Records the least x0 ever passed to the objective, which shows that no evaluation went below
  // the bound.
  double smallest = kInf;
  f.Objective = [&smallest](const TVariateArray& x) {
    smallest = std::min(smallest, x[0]);
    return std::pow(x[0] + 3, 2) + std::pow(x[1] - 1, 2);
  };
  f.SetLowerBound(0, 0);
  TVariateArray p{2, 0};
  EXPECT_EQ(f.Minimise(p, {4, 1}, 100000, 0, 20, nullptr), 0);
  EXPECT_GE(smallest, 0);
  EXPECT_NEAR(p[0], 0, 1e-2);
  EXPECT_NEAR(p[1], 1, 1e-2);
}

TEST(MathFunctionsTest, MinimiseReplacesInfiniteValues) {
  // Infeasible for x0 < 0: one initial vertex (x0 = -0.5) is infinite.
  TMathFunction f(2);
  f.Objective = [](const TVariateArray& x) { return x[0] < 0 ? kInf : Bowl(x); };
  TVariateArray p{0, 0};
  EXPECT_EQ(f.Minimise(p, {1, 1}, 100000, 0, 50, nullptr), 0);
  EXPECT_TRUE(std::isfinite(f.FunctionValue));
  EXPECT_NEAR(p[0], 1, 1e-2);
  EXPECT_NEAR(p[1], -2, 1e-2);

  // When every evaluation is infinite, no vertex can be replaced and Minimise throws.
  f.Objective = [](const TVariateArray&) { return kInf; };
  try {
    f.Minimise(p, {1, 1}, 1000, 0, 50, nullptr);
    FAIL() << "no exception";
  } catch (const EMathFunction& e) {
    EXPECT_STREQ(e.what(), "Error: No valid function evaluations found");
  }
}

// Rosenbrock's valley from (−1.2, 1) cannot converge in 10 evaluations, so Minimise returns 1. The
// log then ends with the budget notice, the best point and its value.
TEST(MathFunctionsTest, MinimiseReportsAnExhaustedBudget) {
  TMathFunction f(2);
  f.Objective = [](const TVariateArray& x) {
    return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
  };
  TVariateArray p{-1.2, 1};
  std::vector<std::string> log;
  EXPECT_EQ(f.Minimise(p, {0.5, 0.5}, 10, 1000, 5, &log), 1);
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log.back(), "Function value at best point : " + FloatToStr(f.FunctionValue));
  EXPECT_EQ(log[log.size() - 2], FloatToStr(p[1]));
  EXPECT_EQ(log[log.size() - 3], FloatToStr(p[0]));
  EXPECT_EQ(log[log.size() - 4], "Best point found : ");
  EXPECT_EQ(log[log.size() - 6], "Number of function evaluations exceeds 10");
}

// The result is the best point the search evaluated: never worse than the start, and the
// objective at the returned point is the value reported, also when the budget runs out.
TEST(MathFunctionsTest, MinimiseReturnsTheBestPointEvaluated) {
  const auto rosenbrock = [](const TVariateArray& x) {
    return 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
  };
  struct Case {
    const char* name;
    TMathMethod objective;
    TVariateArray start, step;
    int budget;
  };
  const Case cases[] = {
      // Started at the minimum with a wide simplex: the centroid of the last simplex is
      // never better than the start itself.
      {"start at the minimum", Bowl, {1, -2}, {3, 3}, 100000},
      {"start at the minimum, small budget", Bowl, {1, -2}, {3, 3}, 8},
      {"narrow valley, small budget", rosenbrock, {1.02, 1.04}, {0.5, 0.5}, 12},
      {"narrow valley", rosenbrock, {-1.2, 1}, {0.5, 0.5}, 100000},
  };
  for (const Case& c : cases) {
    int worse = 0;
    double smallest = kInf;
    TMathFunction f(2);
    // The start value is computed outside the wrapped objective, so it counts neither as an
    // evaluation nor toward `smallest`.
    const double startValue = c.objective(c.start);
    f.Objective = [&](const TVariateArray& x) {
      const double value = c.objective(x);
      smallest = std::min(smallest, value);
      if (value > startValue) ++worse;
      return value;
    };
    TVariateArray p = c.start;
    f.Minimise(p, c.step, c.budget, 0, 5, nullptr);
    EXPECT_LE(f.FunctionValue, startValue) << c.name;
    EXPECT_EQ(f.FunctionValue, c.objective(p)) << c.name;
    // FunctionValue equals the least value ever evaluated, so the returned point is the best point
    // tried and not a centroid.
    EXPECT_EQ(f.FunctionValue, smallest) << c.name;
    EXPECT_GT(worse, 0) << c.name << ": the search should have tried worse points";
  }
}

// A start outside the bounds is brought into them before it is evaluated.
TEST(MathFunctionsTest, MinimiseClampsTheStartIntoTheBounds) {
  TMathFunction f(2);
  bool outside = false;
  f.Objective = [&outside](const TVariateArray& x) {
    if (x[0] > 1) outside = true;
    return std::pow(x[0] - 3, 2) + std::pow(x[1] - 1, 2);
  };
  f.SetUpperBound(0, 1);
  TVariateArray p{1.046, 0};
  EXPECT_EQ(f.Minimise(p, {0.1, 0.5}, 100000, 0, 20, nullptr), 0);
  EXPECT_FALSE(outside);
  EXPECT_EQ(p[0], 1);
  EXPECT_NEAR(p[1], 1, 1e-2);
}

// The bracket is searched along parameter 1 with x0 fixed at 5, so the objective there is (x1 −
// 2)² + 5. On return a < p[1] < c brackets 2, and fc and fa (passed in that order) hold the values
// at c and a.
TEST(MathFunctionsTest, BracketMinimumThenLineMinimiseChecked) {
  TMathFunction f(2);
  f.Objective = [](const TVariateArray& x) { return std::pow(x[1] - 2, 2) + x[0]; };
  TVariateArray p{5, 0};
  double a = 0.5, c = 0, fa = 0, fc = 0;
  f.BracketMinimum(a, c, p, 1, fc, fa);
  const double b = p[1];
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LE(a, 2);
  EXPECT_GE(c, 2);
  EXPECT_EQ(f.FunctionValue, f.Objective(p));
  EXPECT_EQ(fa, std::pow(a - 2, 2) + 5);
  EXPECT_EQ(fc, std::pow(c - 2, 2) + 5);
  EXPECT_EQ(p[0], 5);

  // Line minimisation inside [a, c] moves p[1] to 2 and returns the least value, 5.
  EXPECT_NEAR(f.LineMinimiseChecked(1, p, a, c), 5, 1e-8);
  EXPECT_NEAR(p[1], 2, 1e-4);
  EXPECT_NEAR(f.FunctionValue, 5, 1e-8);
}

// LineMinimiseChecked requires FunctionValue to equal the objective at p on entry; here it holds
// 0.5 while the objective at p is 1.
TEST(MathFunctionsTest, LineMinimiseCheckedRejectsAStaleStartValue) {
  TMathFunction f(1);
  f.Objective = [](const TVariateArray& x) { return std::pow(x[0] - 2, 2); };
  TVariateArray p{1};
  f.FunctionValue = 0.5;  // the objective at p is 1
  try {
    f.LineMinimiseChecked(0, p, 0, 5);
    FAIL() << "no exception";
  } catch (const EMathFunction& e) {
    EXPECT_STREQ(e.what(), "DEBUG");
  }
}

// A constant objective never gives a descent, so bracketing throws EIterations instead of widening
// forever.
TEST(MathFunctionsTest, BracketMinimumOfAConstantFailsInsteadOfRunningOn) {
  TMathFunction f(1);
  f.Objective = [](const TVariateArray&) { return 1.0; };
  TVariateArray p{0};
  double a = 1, c = 0, fa = 0, fc = 0;
  EXPECT_THROW(f.BracketMinimum(a, c, p, 0, fc, fa), EIterations);
}

// The peak of −(x − 2)² between 5 and 0 is at 2 with value 0. Unlike the minimiser, this call
// leaves FunctionValue unchanged.
TEST(MathFunctionsTest, LineMaximiseFindsThePeak) {
  TMathFunction f(1);
  f.Objective = [](const TVariateArray& x) { return -std::pow(x[0] - 2, 2); };
  TVariateArray p{1};
  f.FunctionValue = -1;
  EXPECT_NEAR(f.LineMaximise(0, p, 5, 0), 0, 1e-8);
  EXPECT_NEAR(p[0], 2, 1e-4);
  EXPECT_EQ(f.FunctionValue, -1) << "LineMaximise leaves FunctionValue alone";
}

// SortVariates orders from largest to smallest and SortIntegers from smallest to largest.
// MaxOfArray keeps the first of equal maxima, so −0.0 wins over 0.0, and AllAtLeast compares
// element by element.
TEST(MathFunctionsTest, ArrayHelpers) {
  TVariateArray variates{3, 1, 4, 1.5};
  SortVariates(variates);
  EXPECT_EQ(variates, (TVariateArray{4, 3, 1.5, 1}));
  TIntegerArray integers{3, 1, 4, 2};
  SortIntegers(integers);
  EXPECT_EQ(integers, (TIntegerArray{1, 2, 3, 4}));

  EXPECT_EQ(MaxOfArray({-5, 2, -1, 2}), 2);
  EXPECT_TRUE(std::signbit(MaxOfArray({-0.0, 0.0}))) << "the first of equal elements";
  EXPECT_TRUE(AllAtLeast({1, 2, 3}, {1, 2, 2}));
  EXPECT_FALSE(AllAtLeast({1, 2, 3}, {1, 2.5, 2}));
}

// The guess only sets where the search starts. A value that is present gives its index (9 → 4); a
// missing value gives the index of the first larger element (6 → 3, 4 → 2).
TEST(MathFunctionsTest, FindSorted) {
  const TIntegerArray values{1, 3, 5, 7, 9, 11};
  struct Case {
    int guess, x, expected;
  };
  const std::vector<Case> cases = {{2, 5, 2},  {0, 9, 4}, {5, 3, 1}, {3, 1, 0},
                                   {0, 11, 5}, {4, 9, 4}, {1, 6, 3}, {5, 4, 2}};
  for (const auto& c : cases)
    EXPECT_EQ(FindSorted(values, c.guess, c.x), c.expected) << "guess " << c.guess << " x " << c.x;
}

}  // namespace
}  // namespace sarvenna
