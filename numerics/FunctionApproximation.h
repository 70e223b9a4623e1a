#pragma once

#include <cstdint>
#include <memory>

#include "numerics/MathFunctions.h"

namespace sarvenna {

SARVENNA_EXCEPTION(EApprox);

inline constexpr const char* kApproxOutOfRange =
    "Error: Parameter in approximating function out of range";
inline constexpr const char* kApproxIdenticalAbscissae =
    "Error in interpolation. Two input values in array identical";
inline constexpr const char* kApproxSplineNotPrepared =
    "Error: Spline not prepared for these points";

// How ApproxValue evaluates. Values 1 (rational) and 3 (Chebyshev) are reserved.
enum TApproxKind : std::uint8_t { akPolynomial = 0, akSpline = 2 };

// A scalar function known at points (x_i, y_i), i = 0..n, with strictly increasing
// abscissae: polynomial interpolation through all points or a natural cubic spline, the
// abscissa of the maximum, of a given value and of the nearest point. One parameter, the
// abscissa, whose bounds [x_0, x_n] limit the polynomial kind.
//
// The point arrays are the caller's, held by shared reference and never written except by
// ShiftAppend. When setting one array changes the point count, the other is replaced by a
// private resized copy (values kept, new entries 0).
class TApprox : public TMathFunction {
 public:
  // Count 1, bounds [0, 1], no points, kind akPolynomial; Objective is ApproxObjective.
  TApprox();

  // Holds x as the abscissae; the bounds become [x_0, x_n].
  void SetAbscissae(std::shared_ptr<TVariateArray> x);
  void SetAbscissae(TVariateArray x) {
    SetAbscissae(std::make_shared<TVariateArray>(std::move(x)));
  }
  // Holds y as the ordinates; the bounds are not touched.
  void SetOrdinates(std::shared_ptr<TVariateArray> y);
  void SetOrdinates(TVariateArray y) {
    SetOrdinates(std::make_shared<TVariateArray>(std::move(y)));
  }

  const TVariateArray& Abscissae() const { return *abscissae_; }
  const TVariateArray& Ordinates() const { return *ordinates_; }
  const TVariateArray& SplineDerivatives() const { return splineDerivatives_; }
  int PointHigh() const { return pointHigh_; }
  TApproxKind ApproxKind() const { return kind_; }

  // The approximation at x by its kind. The polynomial kind raises EApprox outside
  // [LowerBound(0), UpperBound(0)] and for abscissae within 1e-12 of each other.
  double ApproxValue(double x) const;
  double ApproxObjective(const TVariateArray& p) const { return ApproxValue(p[0]); }

  // Second derivatives of the natural cubic spline (the spline routine of Numerical
  // Recipes); the kind becomes akSpline. Needs at least two points.
  void PrepareSpline();
  // The spline at x (the splint routine), whatever the kind; the end pieces extend beyond
  // [x_0, x_n]. Raises EApprox when the spline was prepared for another point count.
  double SplineValue(double x) const;

  // Abscissa of the maximum near the largest ordinate: an end abscissa when the largest
  // ordinate is at an end, otherwise Brent's search between its neighbours, whose maximum
  // goes to FunctionValue. EIterations from the search propagates.
  double FindMaximum();
  // An abscissa where the approximation takes y, by bisection to 5e-4 on the nearest
  // segment that encloses y; the abscissa of the largest (smallest) ordinate when y lies
  // above (below) every ordinate.
  double InverseValue(double y) const;
  // An abscissa of the segment [x_i, x_(i+1)] where the approximation takes y, by the same
  // bisection; meant for a segment whose end ordinates enclose y.
  double InverseValueInSegment(double y, int i) const;
  // Index of the abscissa nearest x, the lower one on ties; -1 when the abscissae are not
  // increasing and x falls in no interval.
  int NearestIndex(double x) const;
  // Drops the first point and appends (x, y), in place in the shared arrays.
  void ShiftAppend(double x, double y);

 private:
  double PolynomialValue(double x) const;
  // Holds values in held; when the point count changes, other becomes a private copy
  // resized to it.
  void HoldPoints(std::shared_ptr<TVariateArray>& held, std::shared_ptr<TVariateArray>& other,
                  std::shared_ptr<TVariateArray> values);

  std::shared_ptr<TVariateArray> abscissae_;
  std::shared_ptr<TVariateArray> ordinates_;
  TVariateArray splineDerivatives_;
  int pointHigh_ = -1;
  TApproxKind kind_ = akPolynomial;
};

}  // namespace sarvenna
