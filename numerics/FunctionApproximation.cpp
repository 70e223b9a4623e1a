/*
 * Approximates a function of one variable through sampled points, by Neville's polynomial through
 * all of them or, after PrepareSpline, a natural cubic spline. It also finds a maximum, inverts by
 * bisection and shifts the point list. Abscissae and ordinates are held by shared pointers;
 * setting one with a new length gives the other a resized private copy, and setting abscissae
 * moves the bounds to their first and last values. ApproxObjective is the installed objective.
 */
#include "numerics/FunctionApproximation.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace sarvenna {

namespace {

// Absolute gap below which two abscissae count as equal in Neville's divisions.
constexpr double kIdenticalAbscissae = 1e-12;
// The inverse bisection stops at this absolute width in x, or after kInverseMidpoints midpoints,
// whichever comes first.
constexpr double kInverseTolerance = 5e-4;
constexpr int kInverseMidpoints = 101;

// A private copy of values resized to count (values kept, new entries 0).
std::shared_ptr<TVariateArray> ResizedCopy(const TVariateArray& values, std::size_t count) {
  // The copy is resized, not the shared array, so other holders of the old array keep its length.
  auto copy = std::make_shared<TVariateArray>(values);
  copy->resize(count, 0.0);
  return copy;
}

}  // namespace

TApprox::TApprox()
    : TMathFunction(1),
      abscissae_(std::make_shared<TVariateArray>()),
      ordinates_(std::make_shared<TVariateArray>()) {
  // With no points yet, the single variable spans [0, 1].
  SetLowerBound(0, 0);
  SetUpperBound(0, 1);
  Objective = [this](const TVariateArray& p) { return ApproxObjective(p); };
}

void TApprox::HoldPoints(std::shared_ptr<TVariateArray>& held,
                         std::shared_ptr<TVariateArray>& other,
                         std::shared_ptr<TVariateArray> values) {
  assert(values);
  held = std::move(values);
  const int high = static_cast<int>(held->size()) - 1;
  // Only a change of length replaces the other array; an equal length leaves it shared as it was.
  if (high != pointHigh_) {
    other = ResizedCopy(*other, held->size());
    pointHigh_ = high;
  }
}

void TApprox::SetAbscissae(std::shared_ptr<TVariateArray> x) {
  HoldPoints(abscissae_, ordinates_, std::move(x));
  // pointHigh_ is −1 for an empty array, and the bounds are then left as they were.
  if (pointHigh_ >= 0) {
    SetLowerBound(0, abscissae_->front());
    SetUpperBound(0, abscissae_->back());
  }
}

void TApprox::SetOrdinates(std::shared_ptr<TVariateArray> y) {
  HoldPoints(ordinates_, abscissae_, std::move(y));
}

double TApprox::ApproxValue(double x) const {
  return kind_ == akSpline ? SplineValue(x) : PolynomialValue(x);
}

// Neville's algorithm (the polint routine of Numerical Recipes) through all points.
double TApprox::PolynomialValue(double x) const {
  // Values outside the bounds are refused, and so is NaN, which fails both comparisons.
  if (!(x >= LowerBound(0) && x <= UpperBound(0))) throw EApprox(kApproxOutOfRange);
  const TVariateArray& xa = *abscissae_;
  const TVariateArray& ya = *ordinates_;
  const int n = pointHigh_;
  assert(n >= 0);
  const auto at = [](const TVariateArray& a, int i) { return a[static_cast<std::size_t>(i)]; };
  TVariateArray c(ya), d(ya);
  int ns = 0;
  // The interpolation starts from the tabulated ordinate nearest x. Each later step adds a
  // correction from c (up the tableau) or d (down).
  for (int i = 1; i <= n; ++i)
    if (std::abs(x - at(xa, i)) < std::abs(x - at(xa, ns))) ns = i;
  double y = at(ya, ns);
  --ns;
  for (int m = 1; m <= n; ++m) {
    for (int i = 0; i <= n - m; ++i) {
      const double ho = at(xa, i) - x, hp = at(xa, i + m) - x;
      const double w = at(c, i + 1) - at(d, i);
      double den = ho - hp;
      if (std::abs(den) <= kIdenticalAbscissae) throw EApprox(kApproxIdenticalAbscissae);
      den = w / den;
      d[static_cast<std::size_t>(i)] = hp * den;
      c[static_cast<std::size_t>(i)] = ho * den;
    }
    // The path goes down the tableau keeping to its middle. With 5 points (n = 4), ns = 1 and m =
    // 1, 2·2 < 4 is false, so d[1] is added and ns drops to 0.
    if (2 * (ns + 1) < n + 1 - m) {
      y += at(c, ns + 1);
    } else {
      y += at(d, ns);
      --ns;
    }
  }
  return y;
}

void TApprox::PrepareSpline() {
  const TVariateArray& x = *abscissae_;
  const TVariateArray& y = *ordinates_;
  const std::size_t n = x.size() - 1;
  assert(x.size() >= 2);
  kind_ = akSpline;
  TVariateArray& y2 = splineDerivatives_;
  y2.assign(n + 1, 0.0);
  TVariateArray u(n + 1, 0.0);
  // This is a tridiagonal sweep with zero second derivatives at both ends. For x = 0, 1, 2 and y =
  // 0, 1, 0 it gives sig = 0.5, p = 2 and u[1] = −3, so back-substitution yields second
  // derivatives 0, −3, 0.
  for (std::size_t i = 1; i < n; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2;
    y2[i] = (sig - 1) / p;
    u[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6 * u[i] / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  y2[n] = 0;
  for (std::size_t k = n; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
}

double TApprox::SplineValue(double x) const {
  const TVariateArray& xa = *abscissae_;
  const TVariateArray& ya = *ordinates_;
  const TVariateArray& y2 = splineDerivatives_;
  // A size mismatch means PrepareSpline has not run for the current points.
  if (y2.size() != xa.size() || xa.empty()) throw EApprox(kApproxSplineNotPrepared);
  std::size_t klo = 0, khi = xa.size() - 1;
  // Bisection finds the interval holding x; an x beyond the end points extrapolates the end cubic.
  while (khi - klo > 1) {
    const std::size_t k = (khi + klo) / 2;
    (xa[k] > x ? khi : klo) = k;
  }
  const double h = xa[khi] - xa[klo];
  const double a = (xa[khi] - x) / h, b = (x - xa[klo]) / h;
  return a * ya[klo] + b * ya[khi] +
         ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * h * h / 6;
}

double TApprox::FindMaximum() {
  const TVariateArray& x = *abscissae_;
  const TVariateArray& y = *ordinates_;
  assert(!y.empty());
  const auto top = static_cast<std::size_t>(std::max_element(y.begin(), y.end()) - y.begin());
  // A highest point at either end is returned without refinement.
  if (top == 0 || top == y.size() - 1) return x[top];
  TMathFunction search(1);
  search.Objective = [this](const TVariateArray& p) { return ApproxObjective(p); };
  search.Params[0] = x[top];
  search.FunctionValue = search.Objective(search.Params);
  // The search runs between the neighbours of the highest point. Its result is stored as this
  // object's FunctionValue, and the search's parameter is returned.
  FunctionValue = search.LineMaximise(0, search.Params, x[top - 1], x[top + 1]);
  return search.Params[0];
}

double TApprox::InverseValue(double y) const {
  const TVariateArray& xa = *abscissae_;
  const TVariateArray& ya = *ordinates_;
  assert(!ya.empty());
  const auto imax = static_cast<std::size_t>(std::max_element(ya.begin(), ya.end()) - ya.begin());
  const auto imin = static_cast<std::size_t>(std::min_element(ya.begin(), ya.end()) - ya.begin());
  // A y beyond the range of the ordinates gives the abscissa of the extreme ordinate.
  if (y > ya[imax]) return xa[imax];
  if (y < ya[imin]) return xa[imin];

  std::size_t segment = 0;
  double nearest = 0;
  bool found = false;
  for (std::size_t i = 0; i + 1 < ya.size(); ++i) {
    const double left = ya[i], right = ya[i + 1];
    // Only segments whose ends strictly straddle y count. Among several, the one with an end value
    // closest to y wins.
    if (!((left < y && y < right) || (left > y && y > right))) continue;
    const double distance = std::min(std::abs(left - y), std::abs(right - y));
    if (!found || distance < nearest) {
      segment = i;
      nearest = distance;
      found = true;
    }
  }
  if (xa.size() < 2) return xa[0];
  return InverseValueInSegment(y, static_cast<int>(segment));
}

double TApprox::InverseValueInSegment(double y, int i) const {
  const TVariateArray& xa = *abscissae_;
  const TVariateArray& ya = *ordinates_;
  assert(i >= 0 && static_cast<std::size_t>(i) + 1 < ya.size());
  const auto segment = static_cast<std::size_t>(i);
  // hi stays on the side of the higher ordinate. When the approximation at the midpoint exceeds y,
  // the answer is sought toward lo.
  const bool leftHigher = ya[segment] > ya[segment + 1];
  double hi = leftHigher ? xa[segment] : xa[segment + 1];
  double lo = leftHigher ? xa[segment + 1] : xa[segment];
  int midpoints = 0;
  do {
    const double middle = (hi + lo) / 2;
    (y < ApproxValue(middle) ? hi : lo) = middle;
    ++midpoints;
  } while (std::abs(hi - lo) > kInverseTolerance && midpoints < kInverseMidpoints);
  return (hi + lo) / 2;
}

// Ties go to the left point, and values beyond either end clamp to the first or last index.
int TApprox::NearestIndex(double x) const {
  const TVariateArray& xa = *abscissae_;
  assert(!xa.empty());
  const int n = pointHigh_;
  if (x >= xa.back()) return n;
  if (x <= xa.front()) return 0;
  for (int i = 1; i <= n; ++i) {
    const double right = xa[static_cast<std::size_t>(i)];
    if (x <= right) {
      const double left = xa[static_cast<std::size_t>(i - 1)];
      return std::abs(left - x) > std::abs(right - x) ? i : i - 1;
    }
  }
  return -1;
}

void TApprox::ShiftAppend(double x, double y) {
  TVariateArray& xa = *abscissae_;
  TVariateArray& ya = *ordinates_;
  if (xa.empty()) return;
  // The oldest point is dropped and the new one goes last, so the length stays the same.
  std::rotate(xa.begin(), xa.begin() + 1, xa.end());
  std::rotate(ya.begin(), ya.begin() + 1, ya.end());
  xa.back() = x;
  ya.back() = y;
}

}  // namespace sarvenna
