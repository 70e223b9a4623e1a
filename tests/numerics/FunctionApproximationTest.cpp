/*
 * Tests TApprox, which takes its points as abscissae and then ordinates and then answers queries
 * on them. By default it interpolates a polynomial through every point and refuses arguments
 * outside the abscissae. After PrepareSpline it uses a spline whose second derivatives are
 * computed once and must match the current point count. The abscissa array is held through a
 * shared pointer, while ordinates are copied and padded to the abscissa count. FindMaximum,
 * InverseValue and NearestIndex are then checked against parabolas, monotone and wavy data, and
 * ties.
 */
#include "numerics/FunctionApproximation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace sarvenna {
namespace {

// SetAbscissae resizes the ordinates to its own length and SetOrdinates resizes the abscissae, so
// setting both arrays of equal length leaves them matched whichever comes last.
void SetPoints(TApprox& approx, const TVariateArray& x, const TVariateArray& y) {
  approx.SetAbscissae(x);
  approx.SetOrdinates(y);
}

// Passes only when ApproxValue throws EApprox with exactly this text; a returned value is a
// failure, and FAIL returns from the helper at once.
void ExpectApproxError(const TApprox& approx, double x, const std::string& message) {
  try {
    approx.ApproxValue(x);
    FAIL() << "no exception at " << x;
  } catch (const EApprox& e) {
    EXPECT_EQ(e.what(), message) << "at " << x;
  }
}

// The three points lie on y = x², so the polynomial is exactly that parabola: 1.5 gives 2.25 and
// 0.3 gives 0.09.
TEST(FunctionApproximationTest, PolynomialInterpolation) {
  TApprox approx;
  SetPoints(approx, {0, 1, 2}, {0, 1, 4});
  EXPECT_EQ(approx.ApproxKind(), akPolynomial);
  struct Case {
    double x, expected;
  };
  for (const Case& c : std::vector<Case>{{1.5, 2.25}, {0, 0}, {2, 4}, {0.3, 0.09}, {1, 1}})
    EXPECT_NEAR(approx.ApproxValue(c.x), c.expected, 1e-12) << "x " << c.x;
  // The range is strict: 1e-7 above the last abscissa or 1e-9 below the first is refused, and NaN
  // fails the range test as well.
  for (double x : {2.0000001, -1e-9, std::nan("")})
    ExpectApproxError(approx, x, "Error: Parameter in approximating function out of range");
}

// Repeated abscissae are accepted by the setters; the error only appears when a value is asked
// for.
TEST(FunctionApproximationTest, PolynomialRefusesIdenticalAbscissae) {
  TApprox approx;
  SetPoints(approx, {0, 1, 1, 2}, {0, 1, 1, 4});
  ExpectApproxError(approx, 0.5, "Error in interpolation. Two input values in array identical");
}

// A new TApprox has no points (PointHigh -1) but still reports bounds 0 and 1 for parameter 0.
TEST(FunctionApproximationTest, PointArraysAreSharedAndBoundsFollowTheAbscissae) {
  TApprox approx;
  EXPECT_EQ(approx.LowerBound(0), 0);
  EXPECT_EQ(approx.UpperBound(0), 1);
  EXPECT_EQ(approx.PointHigh(), -1);

  auto y = std::make_shared<TVariateArray>(TVariateArray{5, 6});
  approx.SetOrdinates(y);
  EXPECT_EQ(approx.Abscissae(), (TVariateArray{0, 0})) << "resized to the ordinates";
  EXPECT_EQ(approx.UpperBound(0), 1) << "ordinates leave the bounds alone";

  auto x = std::make_shared<TVariateArray>(TVariateArray{2, 4, 8});
  approx.SetAbscissae(x);
  EXPECT_EQ(approx.PointHigh(), 2);
  EXPECT_EQ(approx.LowerBound(0), 2);
  EXPECT_EQ(approx.UpperBound(0), 8);
  // The new abscissae set PointHigh and the bounds to the first and last abscissa, and the copied
  // ordinates are padded with 0 to three entries.
  EXPECT_EQ(approx.Ordinates(), (TVariateArray{5, 6, 0})) << "a resized private copy";
  EXPECT_EQ(*y, (TVariateArray{5, 6})) << "the caller's ordinates are untouched";

  (*x)[1] = 5;
  EXPECT_EQ(approx.Abscissae()[1], 5) << "the abscissae are held, not copied";

  // ShiftAppend drops the first point and appends (9, 7) in place: {5, 8, 9} on the shared
  // abscissae and {6, 0, 7} on the ordinates, so the point count stays the same.
  approx.ShiftAppend(9, 7);
  EXPECT_EQ(*x, (TVariateArray{5, 8, 9}));
  EXPECT_EQ(approx.Ordinates(), (TVariateArray{6, 0, 7}));
  EXPECT_EQ(approx.PointHigh(), 2);
}

// Second derivatives of zero make every spline piece linear, so the values at -2 and 6 lie on the
// line too: outside the abscissae the spline answers instead of throwing.
TEST(FunctionApproximationTest, SplineThroughALineIsTheLine) {
  TApprox approx;
  SetPoints(approx, {0, 1, 3, 4}, {1, 3, 7, 9});
  approx.PrepareSpline();
  EXPECT_EQ(approx.ApproxKind(), akSpline);
  for (double y2 : approx.SplineDerivatives()) EXPECT_NEAR(y2, 0, 1e-12);
  for (double x : {-2.0, 0.0, 0.5, 2.0, 3.9, 6.0})
    EXPECT_NEAR(approx.ApproxValue(x), 1 + 2 * x, 1e-12) << "x " << x;
}

TEST(FunctionApproximationTest, NaturalSplineKnownValues) {
  // Through (0, 0), (1, 1), (2, 0) with zero end curvature the middle second derivative
  // is -3, which puts the value at 0.5 at 1/2 + 1.125/6 = 0.6875.
  TApprox approx;
  SetPoints(approx, {0, 1, 2}, {0, 1, 0});
  approx.PrepareSpline();
  EXPECT_NEAR(approx.SplineDerivatives()[1], -3, 1e-12);
  EXPECT_NEAR(approx.SplineValue(0.5), 0.6875, 1e-12);
  EXPECT_NEAR(approx.SplineValue(1.5), 0.6875, 1e-12);

  TApprox wavy;
  SetPoints(wavy, {0, 0.5, 2, 2.5, 4}, {1, -2, 3, 0.5, 4});
  wavy.PrepareSpline();
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_NEAR(wavy.SplineValue(wavy.Abscissae()[i]), wavy.Ordinates()[i], 1e-12) << i;
}

// The spline keeps its kind after the abscissae change, but derivatives computed for three points
// do not serve four, so evaluation throws.
TEST(FunctionApproximationTest, SplineNeedsDerivativesForItsPoints) {
  TApprox approx;
  SetPoints(approx, {0, 1, 2}, {0, 1, 0});
  EXPECT_THROW(approx.SplineValue(0.5), EApprox) << "never prepared";
  approx.PrepareSpline();
  approx.SetAbscissae(TVariateArray{0, 1, 2, 3});
  EXPECT_EQ(approx.ApproxKind(), akSpline);
  EXPECT_THROW(approx.ApproxValue(0.5), EApprox) << "prepared for three points";
}

// Through (0, 1), (1, 3), (2, 2) the parabola is 1 + 3.5x − 1.5x², which peaks at x = 3.5 / 3 =
// 7/6; FunctionValue receives the value there.
TEST(FunctionApproximationTest, FindMaximum) {
  TApprox parabola;
  SetPoints(parabola, {0, 1, 2}, {1, 3, 2});
  EXPECT_NEAR(parabola.FindMaximum(), 7.0 / 6.0, 1e-5);
  EXPECT_NEAR(parabola.FunctionValue, 1 + 3.5 * 7 / 6 - 1.5 * 49 / 36, 1e-9);

  struct Case {
    TVariateArray ordinates;
    double expected;
  };
  // When the largest ordinate is at an end, that end abscissa is returned with no search. In {3,
  // 1, 3} both ends tie and the first is returned.
  const std::vector<Case> ends = {{{5, 3, 2}, 0}, {{1, 2, 3}, 2}, {{3, 1, 3}, 0}};
  for (const auto& c : ends) {
    TApprox approx;
    SetPoints(approx, {0, 1, 2}, c.ordinates);
    approx.FunctionValue = -7;
    EXPECT_EQ(approx.FindMaximum(), c.expected);
    EXPECT_EQ(approx.FunctionValue, -7) << "no search at an end";
  }
}

// Values beyond the ordinate range give the end abscissa. Inside the range the linear data give
// 0.25 → 0.5 and 0.8 → 1.6, and the falling data give 0.25 → 1.5.
TEST(FunctionApproximationTest, InverseValue) {
  TApprox rising;
  SetPoints(rising, {0, 1, 2}, {0, 0.5, 1});
  EXPECT_EQ(rising.InverseValue(10), 2) << "above every ordinate";
  EXPECT_EQ(rising.InverseValue(-1), 0) << "below every ordinate";
  EXPECT_NEAR(rising.InverseValue(0.25), 0.5, 5e-4);
  EXPECT_NEAR(rising.InverseValue(0.8), 1.6, 5e-4);

  TApprox falling;
  SetPoints(falling, {0, 1, 2}, {1, 0.5, 0});
  EXPECT_NEAR(falling.InverseValue(0.25), 1.5, 5e-4);

  // Segments 1 and 2 both enclose 0.75 at distance 0.05: the first of them is searched.
  TApprox wavy;
  SetPoints(wavy, {0, 1, 2, 3}, {0, 1, 0.7, 2});
  wavy.PrepareSpline();
  const double x = wavy.InverseValue(0.75);
  EXPECT_GT(x, 1);
  EXPECT_LT(x, 2);
  EXPECT_NEAR(wavy.ApproxValue(x), 0.75, 1e-2);

  // 0.5 is an interior ordinate that no segment encloses strictly: segment 0 is searched
  // (and not segment 2, whose end also has the value).
  TApprox level;
  SetPoints(level, {0, 1, 2, 3}, {0.5, 1, 0.5, 0});
  EXPECT_NEAR(level.InverseValue(0.5), 0, 5e-4);
}

// A point halfway between abscissae goes to the lower index (0.5 → 0, 1.5 → 1). Points outside the
// range go to the nearest end, and NaN gives -1.
TEST(FunctionApproximationTest, NearestIndex) {
  TApprox two;
  SetPoints(two, {0, 1}, {0, 0});
  TApprox four;
  SetPoints(four, {0, 1, 2, 3}, {0, 0, 0, 0});
  struct Case {
    const TApprox* approx;
    double x;
    int expected;
  };
  const std::vector<Case> cases = {
      {&two, 0.5, 0},  {&two, 0.6, 1},  {&two, -3, 0}, {&two, 7, 1},  {&four, 1.5, 1},
      {&four, 2.4, 2}, {&four, 2.6, 3}, {&four, 1, 1}, {&four, 3, 3}, {&four, std::nan(""), -1}};
  for (const auto& c : cases) EXPECT_EQ(c.approx->NearestIndex(c.x), c.expected) << "x " << c.x;
}

}  // namespace
}  // namespace sarvenna
