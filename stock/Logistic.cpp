/*
 * Implements the discrete Schaefer surplus-production population, whose own column holds the
 * biomass B[t] of each period. TakeRates or SetParameters fill r_ and binf_, and every growth step
 * reads them through Growth, so they must be set before any trajectory is computed. A fit
 * reconstructs the history forward (ComputeHistory) or backward from the current stock
 * (BackCalculate), then Project carries the stock past Now through FishPeriod in one or two areas.
 * Bounds and start values come from bisection on Binf over trial histories and from a regression
 * on catch per unit effort. The remaining methods derive reference quantities such as MSY, the
 * recovery time and the relative equilibrium catch from R, Binf and B[Now].
 */
#include "stock/Logistic.h"

#include <cmath>
#include <limits>

#include "numerics/Vector.h"

namespace sarvenna {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr int OwnParameterCount = 3;
// Indexed by own parameter, 0 to 2, in the order the parameter vector uses; the base naming
// helpers receive them with OwnParameterCount.
constexpr const char* ShortNames[OwnParameterCount] = {"Bnow", "r", "Binf"};
constexpr const char* Descriptions[OwnParameterCount] = {"Current Biomass", "Rate of increase",
                                                         "Unexploited Biomass"};
// Periods that the regression start needs beyond the last one set apart.
constexpr int RegressionMinimumRows = 6;

}  // namespace

// R and Binf keep their in-class value 0 until TakeRates or SetParameters runs.
TLogistic::TLogistic() {
  SetName("Logistic biomass growth");
  SetOwnParameterCount(OwnParameterCount);
}

// Delegating to the default constructor names the population and sizes its parameters before
// ReadFrom runs.
TLogistic::TLogistic(TReader& reader) : TLogistic() {
  ReadFrom(reader);
}

// Example: share 1, part = whole = 800, Binf 1000, R 0.5 gives (1 - 0.8) * 0.5 * 800 = 80. A part
// holding the share z of the area carries z*Binf, so its density-dependence term is part/(z*Binf).
double TLogistic::Growth(double part, double share, double whole) const {
  return (1 - part / (share * binf_)) * r_ * share * whole;
}

// params[0] is left alone because its meaning (starting or current proportion) depends on the
// caller.
void TLogistic::TakeRates(const TVariateArray& params) {
  r_ = params[1];
  binf_ = params[2];
}

double TLogistic::StockScale() const {
  return binf_;
}

void TLogistic::Clone(std::unique_ptr<TPopulation>& target) {
  if (!target) target = std::make_unique<TLogistic>();
  TPopulation::Clone(target);
}

// An empty column has no periods to fill.
void TLogistic::ComputeHistory(const TVariateArray& params) {
  if (Count() == 0) return;
  if (params.size() < OwnParameterCount) {
    SetValid(false);
    return;
  }
  TakeRates(params);
  // B writes straight into the population's own column.
  TVector& B = *this;
  // B[0] is written before the Binf test, which then overwrites it with zeros when Binf is not
  // positive.
  B[0] = params[0] * binf_;
  if (!(binf_ > 0)) {
    Fill(0);
    SetValid(false);
    return;
  }
  // Clipping to High keeps B[t + 1] inside the column. Example: params {0.8, 0.5, 1000} and a
  // catch of 100 give B[0] = 800, growth 80 and B[1] = 780.
  const int now = std::min(Now(), High());
  for (int t = 0; t < now; ++t) {
    const double C = CatchAt(t);
    // A catch that takes the whole stock or more collapses it; the periods from t on are zeroed
    // and the history is invalid.
    if (B[t] <= C) {
      ZeroStock(t, now);
      SetValid(false);
      return;
    }
    B[t + 1] = B[t] + Growth(B[t], 1, B[t]) - C;
  }
  // The history is valid only when the stock left at Now is positive.
  SetValid(B[now] > 0);
}

// Works each period backwards from the current stock, so the recorded catches fix the earlier
// biomass.
void TLogistic::BackCalculate(TVariateArray& params) {
  if (Count() == 0) return;
  if (params.size() < OwnParameterCount) {
    SetValid(false);
    return;
  }
  TakeRates(params);
  TVector& B = *this;
  const int now = std::min(Now(), High());
  B[now] = params[0] * binf_;
  if (!(binf_ > 0)) {
    Fill(0);
    SetValid(false);
    return;
  }
  // B[t] solves e*B^2 + a*B + m = 0, the dynamics of period t read backwards; m/w is the
  // smaller root computed without cancellation.
  const double e = -r_ / binf_;
  // From B[t+1] = B + R*B*(1 - B/Binf) - C: e = -R/Binf, a = 1 + R, m = -(C + B[t+1]).
  const double a = 1 + r_;
  for (int t = now - 1; t >= 0; --t) {
    const double C = CatchAt(t);
    const double m = -(C + B[t + 1]);
    // A negative discriminant means no stock at t reaches B[t+1] after catch C; the periods from 0
    // are zeroed, so B[0] is 0 and Valid ends up false.
    const double discriminant = a * a - 4 * e * m;
    if (!(discriminant >= 0)) {
      ZeroStock(0, t);
      break;
    }
    // Example: R 0.5, Binf 1000, C 100, B[t+1] 780 give e = -0.0005, a = 1.5, m = -880,
    // discriminant 0.49, w = -1.1 and B[t] = 800, which matches the forward step; the other root
    // w/e = 2200 lies above Binf.
    const double w = -(a + std::sqrt(discriminant)) / 2;
    B[t] = m / w;
    // When the smaller root exceeds Binf, the other root w/e is taken.
    if (B[t] > binf_) B[t] = w / e;
    if (!std::isfinite(B[t])) {
      ZeroStock(0, t);
      break;
    }
    if (B[t] <= C) {
      ZeroStock(0, t);
      SetValid(false);
      return;
    }
  }
  // params[0] is rewritten as the starting proportion, so the vector can be fed to ComputeHistory
  // as it stands.
  params[0] = B[0] / binf_;
  SetValid(B[0] > 0);
}

// Without fishing, the gear catches of the period are cleared and nothing is taken. Otherwise the
// quota may limit the catch or fail the period, and the catch that remains is split among the
// gears by F.
bool TLogistic::FishPeriod(int t, double open, double& c) {
  double F = FishingMortality(t);
  if (IsNearZero(F)) {
    ClearGearCatches(t);
    c = 0;
    return true;
  }
  if (!LimitCatchByQuota(t, open, F, c)) return false;
  ShareCatchAmongGears(t, c, F);
  return std::isfinite(c);
}

// The whole stock is open to fishing; B[Horizon] is written by the last step, so the column must
// reach Horizon, which Project checks beforehand.
bool TLogistic::ProjectSingleArea() {
  TVector& B = *this;
  for (int t = Now(); t < Horizon(); ++t) {
    if (!(B[t] > 0)) return false;
    double c = 0;
    if (!FishPeriod(t, B[t], c)) return false;
    B[t + 1] = B[t] + Growth(B[t], 1, B[t]) - c;
  }
  return B[Horizon()] > 0 && std::isfinite(B[Horizon()]);
}

// The closed part is never fished. It starts with the current refuge share p of B[Now]; after the
// first period both parts are re-zoned to the new share p2.
bool TLogistic::ProjectTwoAreas() {
  TVector& B = *this;
  const double p = CurrentRefuge();
  const double p2 = NewRefuge();
  double closed = p * B[Now()];
  double open = (1 - p) * B[Now()];
  for (int t = Now(); t < Horizon(); ++t) {
    if (t == Now() + 1) {
      // Re-zoning from the current to the new closed proportion.
      if (p2 > p) {
        // Example: p 0.2, p2 0.5, open 80, closed 20: moved = 80 * 0.3 / 0.8 = 30, which leaves 50
        // open and 50 closed, the share p2.
        const double moved = open * (p2 - p) / (1 - p);
        open -= moved;
        closed += moved;
      } else {
        const double moved = closed * (p - p2) / p;
        closed -= moved;
        open += moved;
      }
    }
    // z is the closed share that holds during period t: p in the first projected period, p2
    // afterwards.
    const double z = t == Now() ? p : p2;
    if (!(open > 0)) return false;
    const double whole = open + closed;
    double c = 0;
    if (!FishPeriod(t, open, c)) return false;
    // Growth divides by share*Binf, so a closed share of 0 skips the call rather than dividing by
    // zero.
    closed += z > 0 ? Growth(closed, z, whole) : 0.0;
    // Both parts scale their growth by the whole stock; only the open part loses the catch.
    open += Growth(open, 1 - z, whole) - c;
    B[t + 1] = open + closed;
    if (!std::isfinite(B[t + 1])) return false;
  }
  return B[Horizon()] > 0;
}

// Fewer than two entries leave nothing to project.
void TLogistic::Project(const TVariateArray& params) {
  if (Count() < 2) return;
  if (params.size() < OwnParameterCount || !ProjectionColumnsFit()) {
    ZeroStock(Now() + 1, Horizon());
    SetValid(false);
    return;
  }
  TakeRates(params);
  // Catchabilities follow the three own parameters in the vector.
  TakeCatchabilities(params, OwnParameterCount);
  (*this)[Now()] = params[0] * binf_;
  const bool ok = NewRefuge() == CurrentRefuge() ? ProjectSingleArea() : ProjectTwoAreas();
  if (!ok) ZeroStock(Now() + 1, Horizon());
  SetValid(ok);
}

// An infinite upper end is returned as it is, because the halving would never end. Each trial runs
// ComputeHistory, so the column keeps the last trial's history. Example: hi 1000 and width 1 take
// ten halvings.
double TLogistic::SmallestSurvivingBinf(TVariateArray& params, double hi, double width) {
  if (!std::isfinite(hi)) return hi;
  double lo = 0;
  do {
    const double mid = (hi + lo) * 0.5;
    params[2] = mid;
    ComputeHistory(params);
    if (Valid()) {
      hi = mid;
    } else {
      lo = mid;
    }
  } while (hi - lo >= width);
  return hi;
}

// r = 2 and a full starting stock are the upper bounds of those parameters (see FillUpperBounds),
// the most growth allowed, so no smaller Binf can give a surviving history. When the total catch
// is not positive, the bound stays at 0.75 times that total.
void TLogistic::FillLowerBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  params[0] = 1;
  params[1] = 2;
  double hi = 0.75 * SumOfCatch();
  if (hi > 0) hi = SmallestSurvivingBinf(params, hi, 1);
  params[0] = 0;
  params[1] = 0;
  params[2] = hi;
  // Catchabilities have no lower bound.
  std::fill(params.begin() + OwnParameterCount, params.begin() + NumberOfParameters(), -Infinity);
}

// Reading the fit as U[t+1]/U[t] - 1 = b0 + b1*U[t] + b2*E[t], with U the CPUE, gives r = b0 and
// Binf = b0/(b1*b2). Start proportion = mean of U[0], U[1] divided by -b2*Binf.
bool TLogistic::RegressionStart(TVariateArray& params) {
  // Total effort and catch over the gears in each usable history period.
  TVariateArray effort;
  TVariateArray catches;
  for (int t = 0; t < Now(); ++t) {
    double E = 0;
    double G = 0;
    for (int g = 0; g < NumberOfGears(); ++g) {
      // Missing entries are skipped. Periods whose total effort or catch is missing or near zero
      // are dropped, so consecutive rows need not be consecutive periods.
      if (t < Effort(g).Count() && !IsMissing(Effort(g)[t])) E += Effort(g)[t];
      if (t < GearCatch(g).Count() && !IsMissing(GearCatch(g)[t])) G += GearCatch(g)[t];
    }
    if (IsMissing(E) || IsNearZero(E) || IsMissing(G) || IsNearZero(G)) continue;
    effort.push_back(E);
    catches.push_back(G);
  }
  // Example: eight usable periods give n = 7 rows and pass; six give n = 5 and fall back.
  const int n = static_cast<int>(effort.size()) - 1;  // rows; the last period is set apart
  if (n < RegressionMinimumRows) return false;
  const double lastCPUE = catches[n] / effort[n];

  TVector Y(n);
  VectorArray regressors;
  for (int k = 0; k < 3; ++k) regressors.push_back(std::make_unique<TVector>(n));
  TVector& U = *regressors[1];
  for (int i = 0; i < n; ++i) {
    (*regressors[0])[i] = 1;
    U[i] = catches[i] / effort[i];
    (*regressors[2])[i] = effort[i];
  }
  // The last row's ratio uses the CPUE of the period set apart.
  for (int i = 0; i < n; ++i) Y[i] = (i + 1 < n ? U[i + 1] : lastCPUE) / U[i] - 1;

  TVariateArray b;
  try {
    // A failing least-squares solve sends StartValues to its bisection fallback.
    Y.LeastSquares(regressors, b);
  } catch (const ESarvenna&) {
    return false;
  }
  const double r = b[0];
  const double binf = b[0] / (b[1] * b[2]);
  // The starting proportion B[0]/Binf is held within its bounds, 0 to 1.
  params[0] = std::clamp(-(U[0] + U[1]) / (2 * binf * b[2]), 0.0, 1.0);
  params[1] = r;
  params[2] = binf;
  // The estimate is used only inside these ranges and when its history survives; ComputeHistory
  // leaves that history in the column.
  if (!(r > 0 && r < 2 && binf > 0 && binf < SumOfCatch())) return false;
  ComputeHistory(params);
  return Valid();
}

// The fallback takes a full stock and r 0.5, and bisects Binf from the total catch to within 10;
// the added 10 keeps the start above the bracket's upper end.
void TLogistic::StartValues(TVariateArray& params) {
  LengthenToParameterCount(params);
  if (RegressionStart(params)) return;
  params[0] = 1;
  params[1] = 0.5;
  params[2] = SmallestSurvivingBinf(params, SumOfCatch(), 10) + 10;
}

// Bounds: proportion 1, r 2, Binf the catch-based bound, catchabilities unbounded above.
void TLogistic::FillUpperBounds(TVariateArray& params) const {
  LengthenToParameterCount(params);
  params[0] = 1;
  params[1] = 2;
  params[2] = CatchUpperBound();
  std::fill(params.begin() + OwnParameterCount, params.begin() + NumberOfParameters(), Infinity);
}

void TLogistic::GetUpperBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  FillUpperBounds(params);
}

// values.at throws when the vector is shorter than first + 3. B[0] is stored as a proportion and
// only scaled once binf_ is known: 0.8 with Binf 1000 gives 800.
void TLogistic::SetParameters(int first, const TVariateArray& values) {
  if (Count() > 0) (*this)[0] = values.at(first);
  r_ = values.at(first + 1);
  binf_ = values.at(first + 2);
  if (Count() > 0) (*this)[0] *= binf_;
  TakeCatchabilities(values, first + OwnParameterCount);
}

void TLogistic::GetOwnParameters(TVariateArray& out) const {
  // Without a column or a positive Binf, the starting proportion reads as 0.
  const double start = Count() > 0 && binf_ > 0 ? (*this)[0] / binf_ : 0.0;
  out = {start, r_, binf_};
}

void TLogistic::CurrentState(TVariateArray& out) const {
  // Only an empty vector is resized; entries past the first are left untouched.
  if (out.empty()) out.resize(1);
  out[0] = Now() <= High() && binf_ > 0 ? (*this)[Now()] / binf_ : 0.0;
}

// From the current period on: Project computes these from the drawn parameters, while the
// periods before Now (when the population holds a history) keep whatever trajectory the
// column last received, the same for every draw and every control.
void TLogistic::AddRelativeSizes(const TObservationSink& collector) {
  // One observation for each period from Now to High, each B[t]/Binf.
  for (int t = Now(); t <= High(); ++t) collector((*this)[t] / binf_);
}

// Reads the first entry of CurrentState, filled on a fresh vector.
double TLogistic::CurrentStatus() {
  TVariateArray state;
  CurrentState(state);
  return state[0];
}

bool TLogistic::Grows() const {
  return r_ > 0 && !IsNearZero(r_);
}

double TLogistic::MSY() {
  // Example: R 0.5 and Binf 1000 give 125.
  return Grows() ? r_ * binf_ / 4 : Missing;
}

double TLogistic::FAtMSY() {
  // The exploitation rate at MSY, R/2, becomes an instantaneous rate through u = 1 - e^-F.
  // Example: R 0.5 gives -ln(0.75) ≈ 0.288.
  return Grows() ? -std::log(1 - r_ / 2) : Missing;
}

double TLogistic::SampleScale(int first, const DataVectorArray& columns) const {
  // at throws when the column set holds no Binf column.
  return 0.5 * columns.at(first + 2)->MaxValue();
}

// Unfished logistic steps from B[Now], counted until the proportion reaches x.
double TLogistic::TimeToLevel(double x) {
  if (!Grows() || Now() > High() || !(binf_ > 0)) return Infinity;
  double B = (*this)[Now()];
  double d = B / binf_;
  double previous = 0;
  for (int n = 0; n <= TimeToLevelLimit; ++n) {
    // Interpolation example: the proportion moves from 0.4 to 0.6 in step n = 3 and x = 0.5, which
    // gives 3 - 0.1/0.2 = 2.5.
    if (d >= x) return n > 0 ? n - (d - x) / (d - previous) : 0.0;
    if (!(d > 0) || !(r_ > 0)) return Infinity;
    previous = d;
    B += Growth(B, 1, B);
    d = B / binf_;
    if (!(d > previous)) return Infinity;  // no longer growing: the level is out of reach
  }
  return Infinity;
}

std::string TLogistic::ParameterDescription(int i, const std::string& text) const {
  return DescribeParameter(i, text, ShortNames, Descriptions, OwnParameterCount);
}

std::string TLogistic::ParameterName(int i) const {
  return NameParameter(i, ShortNames, OwnParameterCount);
}

double TLogistic::RelativeEquilibriumCatch(double m) const {
  // The equilibrium catch at exploitation rate u is u Binf (1 - u/R) while u < R; at R or
  // beyond the stock's only equilibrium is collapse, which yields nothing.
  const auto equilibrium = [this](double u) { return std::max(u * (r_ - u), 0.0); };
  const double F = FishingMortality(Now());
  const double current = equilibrium(1 - std::exp(-F));
  if (!(current > 0)) return Missing;
  // Example: R 0.5 and u 0.2 give a current catch of 0.06; m = 2 gives u ≈ 0.36 and 0.0504, a
  // ratio of about 0.84.
  return equilibrium(1 - std::exp(-m * F)) / current;
}

}  // namespace sarvenna
