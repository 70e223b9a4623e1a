#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "numerics/ArrayTypes.h"
#include "numerics/Exceptions.h"

namespace sarvenna {

class TReader;
class TWriter;

// Failures of parametrised functions and their optimisers. EIterations is the failure of
// an iterative search to converge within its budget.
SARVENNA_EXCEPTION(EMathFunction);
class EIterations : public EMathFunction {
 public:
  explicit EIterations(const std::string& message) : EMathFunction(message) {}
};

inline constexpr const char* kTooManyReflections = "Error: Too many reflections";
inline constexpr const char* kNoValidEvaluations = "Error: No valid function evaluations found";
inline constexpr const char* kTooManyIterations = "Too many iterations in numerical routine";
inline constexpr const char* kStartValueMismatch = "DEBUG";

// The format of a data column; the values are stored in model files.
enum FormatTypes : int { ftFloat = 0, ftInteger = 1, ftDate = 2, ftString = 3, ftFactors = 4 };
using FormatArray = std::vector<FormatTypes>;

// Convergence tolerance of every new parametrised function.
inline constexpr double DefaultTolerance = 1e-5;
// ln(1e15) to seven significant digits: the largest argument passed to exp by the
// generalised linear models and the combinations table.
inline constexpr double MaxExponent = 34.53878;

// Transforms of a data column, with their display names and the prefix of a transformed
// column's label ("Ln(" + name + ")").
enum Transform : int { trNone = 0, trSquareRoot = 1, trLog = 2, trExponent = 3, trReciprocal = 4 };
inline constexpr int kTransformCount = 5;
extern const std::array<const char*, kTransformCount> TransformNames;
extern const std::array<const char*, kTransformCount> TransformLabelPrefixes;
// The transform whose name equals `name` exactly (case matters), trNone when none does.
Transform TransformFromName(const std::string& name);

// Called at every progress report of a long computation so that the user interface can
// process its pending events. May be empty.
using TProgressCallback = std::function<void()>;

// Base of every object with a vector of real parameters, optional per-parameter bounds,
// a tolerance and an objective to minimise. Provides the optimisers of the system.
//
// Bounds are held by shared reference: SetLowerBounds takes the caller's array over and
// CreateCopy shares the source's arrays. An absent array means no bound on that side
// (-inf or +inf). Not copyable: the objective is usually bound to the object itself.
class TMathFunction {
 public:
  struct TCreateCopy {};
  static constexpr TCreateCopy CreateCopy{};

  // n <= 0 gives no parameters; otherwise n zero parameters. Tolerance DefaultTolerance.
  explicit TMathFunction(int n);
  // Same count as source, zero parameters, source's bound arrays shared (not copied), its
  // objective and progress callback; Tolerance DefaultTolerance.
  TMathFunction(TCreateCopy, const TMathFunction& source);
  // Reads the record written by WriteTo. The count is applied with this class's SetCount:
  // a subclass that extends SetCount applies its own afterwards. A count beyond
  // kMaxStoredCount raises EValueStream("Invalid property value").
  explicit TMathFunction(TReader& reader);

  // The most parameters a stored function may declare: each one is a dimension of a
  // square matrix somewhere (a fit's covariance, the joint probability model).
  static constexpr int kMaxStoredCount = 150;
  virtual ~TMathFunction() = default;
  TMathFunction(const TMathFunction&) = delete;
  TMathFunction& operator=(const TMathFunction&) = delete;

  // Writes Count, the lower and upper bound arrays (an empty array when absent),
  // Tolerance and Flag.
  virtual void WriteTo(TWriter& writer) const;

  // Changes the number of parameters (negative taken as 0): Params keep their values,
  // new entries are 0; present bound arrays grow with -inf / +inf.
  virtual void SetCount(int n);

  virtual double LowerBound(int i) const;
  virtual double UpperBound(int i) const;
  // Sets one bound; ignored for i > High. Without a lower bound array an infinite x does
  // nothing, a finite one first creates the array filled with -inf. Likewise above.
  virtual void SetLowerBound(int i, double x);
  virtual void SetUpperBound(int i, double x);

  // Takes the array over by reference (null removes the bounds); an array shorter than
  // Count is extended in place with -inf (respectively +inf).
  void SetLowerBounds(std::shared_ptr<TVariateArray> bounds);
  void SetUpperBounds(std::shared_ptr<TVariateArray> bounds);
  // The bound arrays; null when absent.
  const std::shared_ptr<TVariateArray>& LowerBounds() const { return lowerBounds_; }
  const std::shared_ptr<TVariateArray>& UpperBounds() const { return upperBounds_; }

  int Count() const { return count_; }
  int High() const { return count_ - 1; }

  // True when every x[i] lies within its bounds.
  bool InBounds(const TVariateArray& x) const;
  // Clamps every x[i] into its bounds.
  void ClampIntoBounds(TVariateArray& x) const;
  // Reflects every x[i] at its bounds until it lies within them. Reflections between two
  // bounds share a budget of 1000; raises EMathFunction "Error: Too many reflections".
  void ReflectIntoBounds(TVariateArray& x) const;

  // Bounded Nelder-Mead minimisation of Objective from p (which receives the result);
  // a zero step keeps its parameter fixed. The start is clamped into the bounds and
  // evaluated first; trial points are clamped into the bounds and infinite objective values
  // replaced by large finite ones. Every checkEvery cycles the spread of the simplex values
  // is tested against Tolerance; convergence needs two successive tests below it with means
  // within Tolerance. The result is the best point evaluated (never worse than the start),
  // with FunctionValue its value. Progress lines are appended to log (may be null) every
  // reportEvery evaluations, followed by ProcessEvents. Returns 0 converged (or nothing to
  // vary), 1 maxEvaluations exceeded, 3 no parameters, 4 checkEvery < 1. Raises
  // EMathFunction when the start and every initial vertex are infinite; objective
  // exceptions propagate.
  int Minimise(TVariateArray& p, const TVariateArray& step, int maxEvaluations, int reportEvery,
               int checkEvery, std::vector<std::string>* log);

  // Golden-section bracketing of a minimum along p[index] from p[index] and a (the mnbrak
  // routine of Numerical Recipes). On return a < b < c or a > b > c bracket a minimum,
  // p[index] = b, FunctionValue = f(b), and fa, fc hold f(a), f(c). Raises EIterations
  // when the bracket runs off to infinity.
  void BracketMinimum(double& a, double& c, TVariateArray& p, int index, double& fc, double& fa);

  // Brent's method (the brent routine of Numerical Recipes) seeking the largest objective
  // value along p[index] within [a, b], starting from p[index] with value FunctionValue.
  // Sets p[index] to the point found and returns its value; FunctionValue is unchanged.
  // Raises EIterations after 100 iterations with p[index] at the best point so far.
  double LineMaximise(int index, TVariateArray& p, double a, double b);
  // Brent's method seeking the smallest value. FunctionValue must equal the objective at
  // p to within Tolerance (EMathFunction "DEBUG" otherwise), as BracketMinimum leaves it.
  // On success FunctionValue holds the minimum; on EIterations p[index] and FunctionValue
  // hold the last trial point and its value.
  double LineMinimiseChecked(int index, TVariateArray& p, double a, double b);

  TVariateArray Params;      // current parameter values, Count entries
  double FunctionValue = 0;  // the last objective value stored by an optimiser
  double Tolerance = DefaultTolerance;
  bool Flag = false;                // carried in the model file only
  TMathMethod Objective;            // the function minimised
  TProgressCallback ProcessEvents;  // lets the user interface process pending events

 private:
  double BrentSearch(int index, TVariateArray& p, double a, double b, bool maximise);
  // Objective with p[index] set to x.
  double ObjectiveAlong(TVariateArray& p, int index, double x);

  int count_ = 0;
  std::shared_ptr<TVariateArray> lowerBounds_;
  std::shared_ptr<TVariateArray> upperBounds_;
};

// Array helpers.
// The largest element (the first of equal ones); the array must not be empty.
double MaxOfArray(const TVariateArray& values);
// Heap sort in place: variates into descending order, integers into ascending order.
void SortVariates(TVariateArray& values);
void SortIntegers(TIntegerArray& values);
// True when a[i] >= b[i] for every i of a; b must be at least as long as a.
bool AllAtLeast(const TVariateArray& a, const TVariateArray& b);
inline TVariateArray CopyVariates(const TVariateArray& values) {
  return values;
}
inline TBooleanArray CopyBooleans(const TBooleanArray& values) {
  return values;
}
inline void FreeVariateMatrix(TVariateMatrix& matrix) {
  matrix.clear();
}
// Position of x in the ascending array values, searched by bisection from guess towards
// x. The caller compares values[result] with x to learn whether x was found.
int FindSorted(const TIntegerArray& values, int guess, int x);

}  // namespace sarvenna
