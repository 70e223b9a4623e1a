/*
 * Implements the parametrised-function base: a parameter count with optional shared bound arrays,
 * its stored record, clamping and reflection into bounds, a bounded Nelder-Mead minimiser and
 * Brent-style line searches, plus small array helpers and transform-name lookup. SetCount keeps
 * Params and any present bound arrays at Count entries, and every bound query treats an absent
 * array as an open side. Minimise routes each objective call through a local report object that
 * counts, logs and tracks the best point. BracketMinimum leaves p[index] and FunctionValue
 * matching, which is the start state LineMinimiseChecked verifies before BrentSearch begins from
 * FunctionValue without re-evaluating.
 */
#include "numerics/MathFunctions.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>

#include "numerics/NumberFormat.h"
#include "numerics/SqMatrix.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

// Serves as the open bound on both sides and as the "nothing recorded yet" value of the best
// objective in Minimise.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// One budget for the whole call, shared by all parameters, not a budget per parameter.
constexpr int kReflectionBudget = 1000;

// Appends the progress lines of Minimise to the log and counts the evaluations.
class TMinimiseReport {
 public:
  // A null log sets the interval to 0, which silences every line and also suppresses the
  // ProcessEvents call. The callback is held by reference, so it must outlive the report.
  TMinimiseReport(std::vector<std::string>* log, int reportEvery,
                  const TProgressCallback& processEvents)
      : log_(log), reportEvery_(log ? reportEvery : 0), processEvents_(processEvents) {}

  bool Active() const { return reportEvery_ > 0; }
  int Evaluations() const { return evaluations_; }

  void Line(const std::string& text) {
    if (Active()) log_->push_back(text);
  }
  // Reports x and v when the evaluation count is 0 or a multiple of the report interval.
  void Progress(const TVariateArray& x, double value) {
    // The count is raised only after reporting, so with an interval of 10 the reports come at
    // evaluations 0, 10, 20 and so on.
    if (!Active() || evaluations_ % reportEvery_ != 0) return;
    Line(IntToStr(evaluations_) + " evaluations.");
    Line("    Function Value : " + FloatToStr(value));
    Parameters("    Parameters : ", x);
    if (processEvents_) processEvents_();
  }
  // The first value after the heading, one line for each further value.
  void Parameters(const std::string& heading, const TVariateArray& x) {
    for (std::size_t i = 0; i < x.size(); ++i) Line((i == 0 ? heading : "") + FloatToStr(x[i]));
  }
  // Evaluates, reports and counts one point.
  template <typename Finite>
  double Evaluate(const TMathMethod& objective, const TVariateArray& x, const Finite& finite) {
    // The objective sees and records the raw value first; finite only maps what is reported,
    // counted and returned to the simplex.
    const double value = finite(objective(x));
    Progress(x, value);
    ++evaluations_;
    return value;
  }

 private:
  std::vector<std::string>* log_;
  int reportEvery_;
  const TProgressCallback& processEvents_;
  int evaluations_ = 0;
};

// A null array stays null; resize keeps the leading values and shrinks a longer array to n.
void ResizeBounds(std::shared_ptr<TVariateArray>& bounds, int n, double fill) {
  if (bounds) bounds->resize(static_cast<std::size_t>(n), fill);
}

}  // namespace

// Indexed by the Transform values, so the order must follow the enum.
const std::array<const char*, kTransformCount> TransformNames = {"None", "Square root", "Log",
                                                                 "Exponent", "Reciprocal"};
const std::array<const char*, kTransformCount> TransformLabelPrefixes = {"", "Sqrt(", "Ln(", "Exp(",
                                                                         "1/("};

Transform TransformFromName(const std::string& name) {
  for (int t = 0; t < kTransformCount; ++t)
    if (name == TransformNames[static_cast<std::size_t>(t)]) return static_cast<Transform>(t);
  return trNone;
}

// --- TMathFunction: construction, record and bounds ---

static_assert(TMathFunction::kMaxStoredCount == TSqMatrix::MaxDimension);

// count_ starts at 0, so n <= 0 returns early from SetCount and leaves Params empty.
TMathFunction::TMathFunction(int n) {
  SetCount(n);
}

// Params are zeroed rather than copied, and Tolerance and Flag take their defaults. The bound
// arrays are the same objects as the source's, so setting one bound on either object changes both.
TMathFunction::TMathFunction(TCreateCopy, const TMathFunction& source)
    : Objective(source.Objective),
      ProcessEvents(source.ProcessEvents),
      count_(source.count_),
      lowerBounds_(source.lowerBounds_),
      upperBounds_(source.upperBounds_) {
  Params.assign(static_cast<std::size_t>(count_), 0.0);
}

TMathFunction::TMathFunction(TReader& reader) {
  // The read order must match WriteTo: count, lower array, upper array, Tolerance, Flag.
  const int n = reader.ReadInteger();
  if (n > kMaxStoredCount) throw EValueStream(kInvalidPropertyValue);
  TVariateArray lower, upper;
  ReadRealArray(reader, lower);
  ReadRealArray(reader, upper);
  Tolerance = reader.ReadFloat();
  Flag = reader.ReadBoolean();
  // An empty stored array means that side had no bounds when written.
  if (!lower.empty()) lowerBounds_ = std::make_shared<TVariateArray>(std::move(lower));
  if (!upper.empty()) upperBounds_ = std::make_shared<TVariateArray>(std::move(upper));
  // SetCount returns early when n equals the current count, which is 0 here. The resize calls that
  // follow are therefore what trims stored arrays when n is 0.
  SetCount(n);
  // Bound arrays written by another count are brought to this one.
  ResizeBounds(lowerBounds_, count_, -kInfinity);
  ResizeBounds(upperBounds_, count_, kInfinity);
}

void TMathFunction::WriteTo(TWriter& writer) const {
  // Absent arrays are written empty so that the reader can restore them as absent.
  writer.WriteInteger(count_);
  WriteRealArray(writer, lowerBounds_ ? *lowerBounds_ : TVariateArray{});
  WriteRealArray(writer, upperBounds_ ? *upperBounds_ : TVariateArray{});
  writer.WriteFloat(Tolerance);
  writer.WriteBoolean(Flag);
}

void TMathFunction::SetCount(int n) {
  // An unchanged count returns before resizing, so a taken-over bound array longer than Count
  // keeps its length.
  n = std::max(n, 0);
  if (n == count_) return;
  count_ = n;
  Params.resize(static_cast<std::size_t>(n), 0.0);
  ResizeBounds(lowerBounds_, n, -kInfinity);
  ResizeBounds(upperBounds_, n, kInfinity);
}

double TMathFunction::LowerBound(int i) const {
  // There is no range check: i must be below the array's size when the array is present.
  return lowerBounds_ ? (*lowerBounds_)[static_cast<std::size_t>(i)] : -kInfinity;
}

double TMathFunction::UpperBound(int i) const {
  return upperBounds_ ? (*upperBounds_)[static_cast<std::size_t>(i)] : kInfinity;
}

namespace {

// Shared rule of SetLowerBound and SetUpperBound: create the array filled with the open
// bound only when a finite bound is set.
void SetOneBound(std::shared_ptr<TVariateArray>& bounds, int count, int i, double x, double open) {
  // Indices outside [0, count) are dropped silently.
  if (i >= count || i < 0) return;
  if (!bounds) {
    // With no array, any infinite x is dropped, because absence already reads as the open bound.
    if (std::isinf(x)) return;
    bounds = std::make_shared<TVariateArray>(static_cast<std::size_t>(count), open);
  }
  (*bounds)[static_cast<std::size_t>(i)] = x;
}

void TakeBounds(std::shared_ptr<TVariateArray>& held, std::shared_ptr<TVariateArray> bounds,
                int count, double open) {
  // The resize changes the caller's array in place, since it is shared. A longer array is kept
  // unchanged.
  if (bounds && bounds->size() < static_cast<std::size_t>(count))
    bounds->resize(static_cast<std::size_t>(count), open);
  held = std::move(bounds);
}

}  // namespace

void TMathFunction::SetLowerBound(int i, double x) {
  SetOneBound(lowerBounds_, count_, i, x, -kInfinity);
}

void TMathFunction::SetUpperBound(int i, double x) {
  SetOneBound(upperBounds_, count_, i, x, kInfinity);
}

void TMathFunction::SetLowerBounds(std::shared_ptr<TVariateArray> bounds) {
  TakeBounds(lowerBounds_, std::move(bounds), count_, -kInfinity);
}

void TMathFunction::SetUpperBounds(std::shared_ptr<TVariateArray> bounds) {
  TakeBounds(upperBounds_, std::move(bounds), count_, kInfinity);
}

bool TMathFunction::InBounds(const TVariateArray& x) const {
  // x needs at least Count entries. A NaN entry passes, because both comparisons are false.
  for (int i = 0; i < count_; ++i) {
    const double value = x[static_cast<std::size_t>(i)];
    if (value < LowerBound(i) || value > UpperBound(i)) return false;
  }
  return true;
}

void TMathFunction::ClampIntoBounds(TVariateArray& x) const {
  for (int i = 0; i < count_; ++i) {
    double& value = x[static_cast<std::size_t>(i)];
    // The lower bound is applied before the upper, so if a lower bound exceeds its upper the value
    // ends at the upper.
    if (value < LowerBound(i)) value = LowerBound(i);
    if (value > UpperBound(i)) value = UpperBound(i);
  }
}

// With one finite bound a single reflection always lands inside, so only two-bound parameters
// spend budget. For example, lower 0, upper 1 and value 3.5 gives -1.5, then 1.5, then 0.5, using
// three. The 1001st reflection throws.
void TMathFunction::ReflectIntoBounds(TVariateArray& x) const {
  int budget = kReflectionBudget;
  for (int i = 0; i < count_; ++i) {
    const double lower = LowerBound(i), upper = UpperBound(i);
    const bool bothBounds = std::isfinite(lower) && std::isfinite(upper);
    double& value = x[static_cast<std::size_t>(i)];
    while (value < lower || value > upper) {
      if (bothBounds && budget-- == 0) throw EMathFunction(kTooManyReflections);
      value = value < lower ? 2 * lower - value : 2 * upper - value;
    }
  }
}

// --- Nelder-Mead simplex ---

int TMathFunction::Minimise(TVariateArray& p, const TVariateArray& step, int maxEvaluations,
                            int reportEvery, int checkEvery, std::vector<std::string>* log) {
  TMinimiseReport report(log, reportEvery, ProcessEvents);
  if (report.Active())
    report.Line("Progress report every " + IntToStr(reportEvery) + " function evaluations.");
  // The progress heading may already have been logged before this early return. The start is not
  // evaluated.
  if (count_ == 0) return 3;
  if (checkEvery < 1) return 4;
  // Only checked in debug builds.
  assert(p.size() == static_cast<std::size_t>(count_) &&
         step.size() >= static_cast<std::size_t>(count_));

  std::vector<std::size_t> varied;  // indices of the parameters with a non-zero step
  for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i)
    if (step[i] != 0) varied.push_back(i);
  const std::size_t m = varied.size();
  // The start and initial vertices keep infinite values, so that they can be counted and replaced
  // below.
  const auto asIs = [](double v) { return v; };
  // The caller's p is clamped in place, even when the call returns with nothing varied.
  ClampIntoBounds(p);

  // The result is the best point evaluated, the start included, so that a search never
  // ends worse than where it began (the simplex's centroid may lie above every vertex).
  TVariateArray bestPoint = p;
  double bestValue = kInfinity;
  // Every evaluation made through the report passes here, including trials, shrinks and
  // convergence centroids. Infinite and NaN values never become best, because the comparison with
  // the initial infinity fails.
  const TMathMethod tracked = [&](const TVariateArray& x) {
    const double value = Objective(x);
    if (value < bestValue) {
      bestValue = value;
      bestPoint = x;
    }
    return value;
  };
  const double startValue = report.Evaluate(tracked, p, asIs);
  FunctionValue = startValue;
  // Nothing to vary: p is the clamped start and FunctionValue its value.
  if (m == 0) return 0;
  const auto takeBest = [&] {
    // When no finite value was ever recorded, p and FunctionValue are left as they are.
    if (!(bestValue < kInfinity)) return;
    p = bestPoint;
    FunctionValue = bestValue;
  };

  // Initial simplex: vertex 0 half a step above p, then each varied parameter in turn
  // half a step below p.
  TVariateMatrix vertex(m + 1, p);
  for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i)
    vertex[0][i] = p[i] + step[i] / 2;
  ClampIntoBounds(vertex[0]);
  // Example with p = (1,1,1), step = (2,0,4) and varied {0,2}: vertex 0 = (2,1,3), vertex 1 =
  // (0,1,3), vertex 2 = (1,1,-1). Each vertex copies the clamped previous one.
  for (std::size_t k = 1; k <= m; ++k) {
    const std::size_t j = varied[k - 1];
    vertex[k] = vertex[k - 1];
    vertex[k][j] -= step[j];
    if (k > 1) vertex[k][varied[k - 2]] = p[varied[k - 2]];
    ClampIntoBounds(vertex[k]);
  }

  TVariateArray h(m + 1);
  for (std::size_t k = 0; k <= m; ++k) {
    h[k] = report.Evaluate(tracked, vertex[k], asIs);
    FunctionValue = h[k];
  }
  // The start value counts toward the sum although it is not a vertex.
  double finiteSum = std::isfinite(startValue) ? startValue : 0;
  bool anyFinite = std::isfinite(startValue);
  for (double value : h)
    if (std::isfinite(value)) {
      finiteSum += value;
      anyFinite = true;
    }
  if (!anyFinite) throw EMathFunction(kNoValidEvaluations);
  for (double& value : h)
    if (!std::isfinite(value)) value = 10 * std::abs(finiteSum) + 1;

  double hmax = 0;
  // Later infinite or NaN values become 8·|hmax| for the current cycle's hmax, read by reference,
  // so a trial at hmax = -3 yields 24.
  const auto finite = [&hmax](double v) { return std::isfinite(v) ? v : 8 * std::abs(hmax); };
  const auto evaluate = [&](const TVariateArray& x) {
    return report.Evaluate(tracked, x, finite);
  };
  // Replaces the varied coordinates of a vertex; fixed coordinates stay as they are.
  const auto replace = [&varied](TVariateArray& target, const TVariateArray& source) {
    // Fixed coordinates equal the clamped start in every vertex and trial, so copying only the
    // varied ones changes nothing else.
    for (std::size_t j : varied) target[j] = source[j];
  };

  TVariateArray centroid(static_cast<std::size_t>(count_)), trial(centroid), expanded(centroid);
  bool firstEvidence = false;
  double savedMean = 0;
  // Counts cycles since the last convergence check and is reset at each check.
  int loop = 0;
  for (;;) {
    ++loop;
    // The first largest and the first smallest value on ties.
    const auto imax = static_cast<std::size_t>(std::max_element(h.begin(), h.end()) - h.begin());
    const auto imin = static_cast<std::size_t>(std::min_element(h.begin(), h.end()) - h.begin());
    hmax = h[imax];
    const double hmin = h[imin];

    // The centroid is taken over all vertices except the worst, in every coordinate, with m as the
    // divisor.
    for (std::size_t i = 0; i < centroid.size(); ++i) {
      double sum = 0;
      for (std::size_t k = 0; k <= m; ++k)
        if (k != imax) sum += vertex[k][i];
      centroid[i] = sum / static_cast<double>(m);
    }

    for (std::size_t i = 0; i < trial.size(); ++i) trial[i] = 2 * centroid[i] - vertex[imax][i];
    ClampIntoBounds(trial);
    const double hr = evaluate(trial);

    // An expansion is kept only when it beats the old best value; otherwise the reflection
    // replaces the worst.
    if (hr < hmin) {
      for (std::size_t i = 0; i < expanded.size(); ++i)
        expanded[i] = centroid[i] + 2 * (trial[i] - centroid[i]);
      ClampIntoBounds(expanded);
      const double he = evaluate(expanded);
      replace(vertex[imax], he < hmin ? expanded : trial);
      h[imax] = he < hmin ? he : hr;
    } else {
      // The reflection is accepted as soon as it beats any vertex other than the worst.
      bool betterThanAnother = false;
      for (std::size_t k = 0; k <= m; ++k)
        if (k != imax && hr < h[k]) betterThanAnother = true;
      if (betterThanAnother) {
        replace(vertex[imax], trial);
        h[imax] = hr;
      } else {
        // A reflection no worse than the worst becomes the new worst before contracting. hmax is
        // updated so that the contraction test compares against it.
        if (hr <= hmax) {
          replace(vertex[imax], trial);
          hmax = h[imax] = hr;
        }
        for (std::size_t i = 0; i < trial.size(); ++i)
          trial[i] = vertex[imax][i] / 2 + centroid[i] / 2;
        ClampIntoBounds(trial);
        const double hq = evaluate(trial);
        // A failed contraction shrinks every vertex halfway toward the best on the varied
        // coordinates. p serves as scratch for each re-evaluation and is overwritten later.
        if (hq <= hmax) {
          replace(vertex[imax], trial);
          h[imax] = hq;
        } else {
          for (std::size_t k = 0; k <= m; ++k) {
            if (k == imin) continue;
            for (std::size_t j : varied) vertex[k][j] = (vertex[k][j] + vertex[imin][j]) / 2;
            p = vertex[k];
            h[k] = evaluate(p);
          }
        }
      }
    }

    // The spread and budget are tested only every checkEvery cycles.
    if (loop != checkEvery) continue;

    // Convergence test on the spread of the simplex values.
    double mean = 0;
    for (double value : h) mean += value;
    mean /= static_cast<double>(m + 1);
    double squares = 0;
    for (double value : h) squares += (value - mean) * (value - mean);
    // The divisor is m+1, the number of vertices, not m.
    const double spread = std::sqrt(squares / static_cast<double>(m + 1));

    // p becomes the mean of all vertices on the varied coordinates. Its evaluation counts toward
    // the budget and may become the best point.
    for (std::size_t j : varied) {
      double sum = 0;
      for (std::size_t k = 0; k <= m; ++k) sum += vertex[k][j];
      p[j] = sum / static_cast<double>(m + 1);
    }
    FunctionValue = evaluate(p);

    // Because the budget is checked only at tests, it can be overshot by up to checkEvery cycles
    // of evaluations.
    if (report.Evaluations() > maxEvaluations) {
      takeBest();
      report.Line("Number of function evaluations exceeds " + IntToStr(maxEvaluations));
      report.Line("Standard error of function values of last simplex " + FloatToStr(spread));
      report.Line("Best point found : ");
      for (int i = 0; i < count_; ++i) report.Line(FloatToStr(p[static_cast<std::size_t>(i)]));
      report.Line("Function value at best point : " + FloatToStr(FunctionValue));
      return 1;
    }
    // A spread at or above Tolerance discards any earlier evidence of convergence.
    if (spread >= Tolerance) {
      firstEvidence = false;
      loop = 0;
      continue;
    }
    report.Line("Initial evidence of convergence.");
    report.Progress(p, FunctionValue);
    // The first test below Tolerance, or a mean that moved by at least Tolerance since the last
    // one, only records the mean and runs another round.
    if (!firstEvidence || std::abs(savedMean - mean) >= Tolerance) {
      firstEvidence = true;
      savedMean = mean;
      loop = 0;
      continue;
    }
    break;
  }

  takeBest();
  report.Line("Convergence on minimum after " + IntToStr(report.Evaluations()) +
              " function evaluations.");
  report.Parameters("Minimum at ", p);
  report.Line("Minimum Function Value " + FloatToStr(FunctionValue));
  report.Line("Minim Ends.");
  return 0;
}

// --- One-dimensional searches ---

double TMathFunction::ObjectiveAlong(TVariateArray& p, int index, double x) {
  // p keeps x afterwards, so callers must reset p[index] when they need another value there.
  p[static_cast<std::size_t>(index)] = x;
  return Objective(p);
}

void TMathFunction::BracketMinimum(double& a, double& c, TVariateArray& p, int index, double& fc,
                                   double& fa) {
  constexpr double kGold = 1.618034, kGrowLimit = 100, kTiny = 1e-20;
  const auto f = [&](double x) { return ObjectiveAlong(p, index, x); };
  double b = p[static_cast<std::size_t>(index)];
  double fb = f(b);
  fa = f(a);
  // The swap makes the step from a to b go downhill.
  if (fa < fb) {
    std::swap(a, b);
    std::swap(fa, fb);
  }
  c = b + kGold * (b - a);
  fc = f(c);
  // The loop continues while the function is still falling from b to c.
  while (fb >= fc) {
    // A constant or endlessly falling objective would otherwise step on for ever.
    if (!std::isfinite(c)) throw EIterations(kTooManyIterations);
    // Fits a parabola through a, b and c; u is its extremum.
    const double r = (b - a) * (fb - fc), q = (b - c) * (fb - fa);
    double s = q - r;
    // Keeps the denominator at least 1e-20 in magnitude, with its sign kept and s = 0 taken as
    // positive.
    if (std::abs(s) <= kTiny) s = s < 0 ? -kTiny : kTiny;
    double u = b - ((b - c) * q - (b - a) * r) / (2 * s);
    // The parabolic step may reach at most 100 times the last step beyond c.
    const double ulim = b + kGrowLimit * (c - b);
    double fu;
    // u lies between b and c.
    if ((b - u) * (u - c) > 0) {
      fu = f(u);
      if (fu < fc) {
        a = b;
        fa = fb;
        b = u;
        fb = fu;
        break;
      }
      if (fu > fb) {
        c = u;
        fc = fu;
        break;
      }
      // The parabola gave no bracket, so take the default golden extension instead.
      u = c + kGold * (c - b);
      fu = f(u);
    } else if ((c - u) * (u - ulim) > 0) {
      fu = f(u);
      if (fu < fc) {
        b = c;
        c = u;
        u = c + kGold * (c - b);
        fb = fc;
        fc = fu;
        fu = f(u);
      }
    } else if ((u - ulim) * (ulim - c) >= 0) {
      u = ulim;
      fu = f(u);
    } else {
      u = c + kGold * (c - b);
      fu = f(u);
    }
    // Drops the oldest point and moves the triple on toward u.
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
  }
  // The objective was last called at another point, so p[index] is reset to b to match
  // FunctionValue.
  p[static_cast<std::size_t>(index)] = b;
  FunctionValue = fb;
}

double TMathFunction::LineMaximise(int index, TVariateArray& p, double a, double b) {
  // No check here: FunctionValue must already be the objective at p, because the search starts
  // from it.
  return BrentSearch(index, p, a, b, true);
}

double TMathFunction::LineMinimiseChecked(int index, TVariateArray& p, double a, double b) {
  // Costs one extra objective evaluation at p.
  if (std::abs(FunctionValue - Objective(p)) > Tolerance) throw EMathFunction(kStartValueMismatch);
  FunctionValue = BrentSearch(index, p, a, b, false);
  return FunctionValue;
}

// Brent's method in either sense: `better` is the comparison by which a trial value is
// accepted (>= when maximising, <= when minimising).
double TMathFunction::BrentSearch(int index, TVariateArray& p, double a, double b, bool maximise) {
  constexpr double kGolden = 0.381966, kAbsoluteTolerance = 1e-10;
  constexpr int kMaxIterations = 100;
  const auto better = [maximise](double u, double x) { return maximise ? u >= x : u <= x; };
  const auto withSign = [](double size, double sign) {
    return sign >= 0 ? std::abs(size) : -std::abs(size);
  };
  double lo = std::min(a, b), hi = std::max(a, b);
  double x = p[static_cast<std::size_t>(index)];
  double w = x, v = x;
  // The start value is taken from FunctionValue, not evaluated again.
  double fx = FunctionValue, fw = fx, fv = fx;
  double d = 0, e = 0;
  double u = x, fu = fx;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    const double xm = (lo + hi) / 2;
    // Example: with Tolerance 1e-5 and x = 1, tol1 is about 1e-5, so the search stops once hi - lo
    // is at most 4e-5 with x at the midpoint.
    const double tol1 = Tolerance * std::abs(x) + kAbsoluteTolerance, tol2 = 2 * tol1;
    if (std::abs(x - xm) <= tol2 - (hi - lo) / 2) {
      p[static_cast<std::size_t>(index)] = x;
      return fx;
    }
    bool golden = true;
    // A parabolic step is tried only when the step before last exceeded tol1.
    if (std::abs(e) > tol1) {
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double num = (x - v) * q - (x - w) * r;
      q = 2 * (q - r);
      if (q > 0) num = -num;
      q = std::abs(q);
      const double eOld = e;
      e = d;
      // The parabola is rejected when its step is not less than half the step before last, or when
      // it falls outside (lo, hi).
      if (!(std::abs(num) >= std::abs(q * eOld / 2) || num <= q * (lo - x) ||
            num >= q * (hi - x))) {
        golden = false;
        d = num / q;
        // Keeps a trial at least tol2 away from either end of the interval.
        if ((x + d) - lo < tol2 || hi - (x + d) < tol2) d = withSign(tol1, xm - x);
      }
    }
    if (golden) {
      // The golden step goes into the larger part of the interval.
      e = x >= xm ? lo - x : hi - x;
      d = kGolden * e;
    }
    // Each step is at least tol1 long, so that every trial differs from x.
    u = std::abs(d) >= tol1 ? x + d : x + withSign(tol1, d);
    fu = ObjectiveAlong(p, index, u);
    // An equal value counts as better, so x moves on ties.
    if (better(fu, fx)) {
      (u >= x ? lo : hi) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      (u < x ? lo : hi) = u;
      if (better(fu, fw) || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (better(fu, fv) || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  if (maximise) {
    p[static_cast<std::size_t>(index)] = x;
  } else {
    p[static_cast<std::size_t>(index)] = u;
    FunctionValue = fu;
  }
  throw EIterations(kTooManyIterations);
}

// --- Array helpers ---

double MaxOfArray(const TVariateArray& values) {
  // max_element yields the first of equal largest values.
  assert(!values.empty());
  return *std::max_element(values.begin(), values.end());
}

void SortVariates(TVariateArray& values) {
  std::make_heap(values.begin(), values.end(), std::greater<>());
  std::sort_heap(values.begin(), values.end(), std::greater<>());
}

void SortIntegers(TIntegerArray& values) {
  std::make_heap(values.begin(), values.end());
  std::sort_heap(values.begin(), values.end());
}

bool AllAtLeast(const TVariateArray& a, const TVariateArray& b) {
  assert(b.size() >= a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] >= b[i])) return false;
  return true;
}

int FindSorted(const TIntegerArray& values, int guess, int x) {
  assert(guess >= 0 && static_cast<std::size_t>(guess) < values.size());
  const auto at = [&values](int i) { return values[static_cast<std::size_t>(i)]; };
  if (at(guess) == x) return guess;
  // Example: values {1,3,5,7,9}, guess 1, x = 6 narrows lo/hi to 2/3; values[2] = 5 differs, so
  // the result is 3.
  int lo = x < at(guess) ? 0 : guess;
  int hi = x < at(guess) ? guess : static_cast<int>(values.size()) - 1;
  while (hi - lo > 1) {
    const int middle = (lo + hi) / 2;
    (x < at(middle) ? hi : lo) = middle;
  }
  // Returns hi whenever values[lo] differs from x, whether or not values[hi] equals x.
  return at(lo) == x ? lo : hi;
}

}  // namespace sarvenna
