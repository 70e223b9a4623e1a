/*
 * Negative exponential yield-per-recruit model built on the population column. TakeGrowth reads
 * the five growth values, and weight_ then holds the weight at age by period index. ComputeHistory
 * and BackCalculate follow one cohort forward or backward through the recorded catches.
 * RunProjection moves an age structure with a plus group from an equilibrium at Now.
 * BiomassPerRecruit, YieldPerRecruit and the reference points read weight_, so a trajectory or
 * FillProjectionWeights must have filled it first. A failed trajectory clears Valid and zeroes the
 * affected stock sizes instead of throwing.
 */
#include "stock/NegExp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/MathFunctions.h"

namespace sarvenna {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
// Every table below holds one entry per own parameter, in the order M, K, a, Winf, Wexp that
// TakeGrowth reads.
constexpr int OwnParameterCount = 5;
constexpr const char* ShortNames[OwnParameterCount] = {"M", "K", "a", "Winf", "Wexp"};
constexpr const char* Descriptions[OwnParameterCount] = {
    "Natural mortality", "Instantaneous growth rate", "Age at first capture minus age at 0 weight",
    "Asymptotic Weight", "Length-Weight conversion exponent"};
constexpr double LowerBounds[OwnParameterCount] = {0.001, 0.001, 0, 0, 2};
constexpr double Starts[OwnParameterCount] = {0.3, 0.3, 3, 10, 3};
// Winf has no upper bound, and Wexp is kept between 2 and 4.
constexpr double UpperBounds[OwnParameterCount] = {10, 10, 500, Infinity, 4};
// Upper end of the F range searched for MSY; StartSearchF is where the search starts.
constexpr double MaxSearchF = 500;
constexpr double StartSearchF = 0.5;
// The longest recovery TimeToLevel looks for.
constexpr int RecoveryPeriodLimit = 10000;

}  // namespace

// weight_ gets one entry per period 0..Horizon, matching the stock column's length.
TNegExp::TNegExp() : weight_(Horizon() + 1, 0.0) {
  SetName("Negative exponential");
  SetOwnParameterCount(OwnParameterCount);
}

TNegExp::TNegExp(TReader& reader) : TNegExp() {
  ReadFrom(reader);
  // Reading can change the time axis, so weight_ is sized again; max keeps at least one entry even
  // when the read horizon is negative.
  weight_.assign(std::max(Horizon(), 0) + 1, 0.0);
}

double TNegExp::WeightAtAge(double x) const {
  // Example: K = 0.3, a = 3, Wexp = 3, Winf = 10 at x = 0 gives 10 * (1 - e^-0.9)^3 = 10 * 0.593^3
  // ≈ 2.09.
  return winf_ * std::pow(1 - std::exp(-k_ * (x + a_)), wexp_);
}

// at() throws std::out_of_range when params holds fewer than first + 5 values.
void TNegExp::TakeGrowth(const TVariateArray& params, int first) {
  m_ = params.at(first);
  k_ = params.at(first + 1);
  a_ = params.at(first + 2);
  winf_ = params.at(first + 3);
  wexp_ = params.at(first + 4);
}

void TNegExp::SetNow(int t) {
  TPopulation::SetNow(t);
  // The base step may move Horizon, so weight_ is resized afterwards and keeps its leading values.
  weight_.resize(Horizon() + 1, 0.0);
}

void TNegExp::SetProjectionLength(int n) {
  TPopulation::SetProjectionLength(n);
  weight_.resize(Horizon() + 1, 0.0);
}

double TNegExp::StockScale() const {
  return (*this)[0] / m_;
}

void TNegExp::Clone(std::unique_ptr<TPopulation>& target) {
  if (!target) target = std::make_unique<TNegExp>();
  // The weights are copied before the base Clone, whose virtual SetNow and SetProjectionLength
  // then resize the copy to the new horizon.
  if (auto* copy = dynamic_cast<TNegExp*>(target.get())) copy->weight_ = weight_;
  TPopulation::Clone(target);
}

void TNegExp::FillProjectionWeights() {
  weight_.resize(Horizon() + 1, 0.0);
  // In a projection, period i holds age i - Now; the entry at Horizon is the plus group at age L =
  // Horizon - Now.
  for (int i = Now(); i < Horizon(); ++i) weight_[i] = WeightAtAge(i - Now());
  weight_[Horizon()] = WeightAtAge(Horizon() - Now());
}

double TNegExp::BiomassPerRecruit(double s, int plusExponent) const {
  double biomass = 0;
  for (int i = Now(); i < Horizon(); ++i) biomass += weight_[i] * std::pow(s, i - Now());
  // The plus group's tail s^p + s^(p+1) + ... sums to s^p / (1 - s); for example s = 0.5 and p = 2
  // give 0.5 times its weight. s must be below 1.
  return biomass + weight_[Horizon()] * std::pow(s, plusExponent) / (1 - s);
}

void TNegExp::ComputeHistory(const TVariateArray& params) {
  if (Count() == 0) return;
  if (params.size() < OwnParameterCount) {
    SetValid(false);
    return;
  }
  TakeGrowth(params, 0);
  weight_.resize(Horizon() + 1, 0.0);
  TVector& B = *this;
  const int now = std::min(Now(), High());
  // A cohort of one at period 0; the sizes are relative to that recruit.
  B[0] = 1;
  const double g = std::exp(-m_);
  // g is the survival over a whole period and h the survival over half of one, because the catch
  // is taken at mid-period.
  const double h = std::exp(-m_ / 2);
  for (int t = 0; t < now; ++t) {
    weight_[t] = WeightAtAge(t);
    // !(B > 0) also catches NaN, so the collapse is flagged before it spreads to later periods.
    if (!(B[t] > 0)) {
      ZeroStock(t, now);
      SetValid(false);
      return;
    }
    // Example: M = 0.3 gives g ≈ 0.741 and h ≈ 0.861; B = 1 with a catch of 0.1 steps to 0.741 -
    // 0.086 = 0.655.
    B[t + 1] = B[t] * g - CatchAt(t) * h;
  }
  // The loop checks only periods before now, so the final size is checked here.
  if (!(B[now] > 0)) ZeroStock(now, now);
  SetValid(B[now] > 0);
}

void TNegExp::BackCalculate(TVariateArray& params) {
  if (Count() == 0) return;
  if (params.size() < OwnParameterCount) {
    SetValid(false);
    return;
  }
  TakeGrowth(params, 0);
  weight_.resize(Horizon() + 1, 0.0);
  TVector& B = *this;
  const int now = std::min(Now(), High());
  // One survivor at now; earlier sizes are worked back from it.
  B[now] = 1;
  const double g = std::exp(m_);
  const double h = std::exp(m_ / 2);
  for (int t = now - 1; t >= 0; --t) {
    weight_[t] = WeightAtAge(t);
    // The exact inverse of the forward step: B[t] = (B[t+1] + C*e^(-M/2)) / e^(-M) = B[t+1]*e^M +
    // C*e^(M/2).
    B[t] = B[t + 1] * g + CatchAt(t) * h;
    if (!(B[t] > 0)) {
      ZeroStock(t, now);
      SetValid(false);
      return;
    }
  }
  SetValid(true);
}

bool TNegExp::RunProjection() {
  TVector& B = *this;
  const int now = Now();
  const int H = Horizon();
  const int gears = NumberOfGears();
  // Numbers by period index now..H (index i holds age i - now; H is the plus group).
  TVariateArray numbers(H + 1, 0.0);
  TVariateArray& N = numbers;
  // Shares a yield y among the gears in proportion to q_g*E_g[t] and adds it. Because these
  // weights sum to F, a y of deaths * weight / Z becomes the Baranov catch deaths * weight * F /
  // Z.
  const auto addCatch = [this, gears](int t, double y) {
    for (int g = 0; g < gears; ++g) GearCatch(g)[t] += catchability_[g] * Effort(g)[t] * y;
  };

  // Equilibrium at Now under F[Now].
  double F = FishingMortality(now);
  // addCatch accumulates, so the catches of Now are cleared first.
  ClearGearCatches(now);
  double Z = F + m_;
  double s = std::exp(-Z);
  FillProjectionWeights();
  N[now] = 1;
  B[now] = 0;
  for (int i = now; i < H; ++i) {
    N[i + 1] = N[i] * s;
    addCatch(now, (N[i] - N[i + 1]) * weight_[i] / Z);
    B[now] += N[i] * weight_[i];
  }
  // Replaces the single-age value from the loop with the whole geometric plus group N[H-1]*s/(1 -
  // s); for example, s = 0.5 gives N[H-1].
  N[H] = N[H - 1] * s / (1 - s);
  addCatch(now, (1 - s) * N[H] * weight_[H] / Z);
  B[now] += N[H] * weight_[H];

  // Each later period: the ages move on by one and a new recruit enters.
  for (int j = now + 1; j < H; ++j) {
    F = FishingMortality(j);
    // With F near zero the gear catches of period j keep what they held and survival is natural
    // mortality alone.
    const bool fishing = !IsNearZero(F);
    Z = F + m_;
    s = fishing ? std::exp(-Z) : std::exp(-m_);
    if (fishing) {
      // Uses the numbers from before this period's update; the plus group and age H-1 both lose (1
      // - s) of their numbers.
      const double y =
          ((1 - s) * N[H] * weight_[H] + (N[H - 1] - N[H - 1] * s) * weight_[H - 1]) / Z;
      // Assigned rather than added, so this starts the period's gear catches; the younger ages are
      // added below.
      for (int g = 0; g < gears; ++g) GearCatch(g)[j] = catchability_[g] * Effort(g)[j] * y;
    }
    // The plus group keeps its survivors and gains the survivors of the age below it.
    N[H] = (N[H] + N[H - 1]) * s;
    B[j] = N[H] * weight_[H];
    // Oldest first, so that each N[k] is read before the age below it overwrites it.
    for (int k = H - 2; k >= now; --k) {
      const double survivors = N[k] * s;
      if (fishing) addCatch(j, (N[k] - survivors) * weight_[k] / Z);
      N[k + 1] = survivors;
      B[j] += survivors * weight_[k + 1];
    }
    N[now] = 1;
    // The new recruit's weight is that of age 0 (index now).
    B[j] += weight_[now];
  }
  // The last period repeats the one before it.
  B[H] = B[H - 1];

  for (int t = now; t <= H; ++t) {
    if (!std::isfinite(B[t])) return false;
  }
  for (int g = 0; g < gears; ++g) {
    for (int t = now; t < H; ++t) {
      if (!std::isfinite(GearCatch(g)[t])) return false;
    }
  }
  return true;
}

void TNegExp::Project(const TVariateArray& params) {
  if (Count() == 0) return;
  // RunProjection needs a period after Now and columns as long as the horizon; otherwise no values
  // are taken.
  const bool usable =
      params.size() >= OwnParameterCount && Horizon() > Now() && ProjectionColumnsFit();
  if (usable) {
    TakeGrowth(params, 0);
    TakeCatchabilities(params, OwnParameterCount);
  }
  const bool ok = usable && RunProjection();
  // On failure only the periods after Now are zeroed.
  if (!ok) ZeroStock(Now() + 1, Horizon());
  SetValid(ok);
}

void TNegExp::FillLowerBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  std::copy(std::begin(LowerBounds), std::end(LowerBounds), params.begin());
  // The catchabilities are unbounded below.
  std::fill(params.begin() + OwnParameterCount, params.begin() + NumberOfParameters(), -Infinity);
}

void TNegExp::StartValues(TVariateArray& params) {
  LengthenToParameterCount(params);
  std::copy(std::begin(Starts), std::end(Starts), params.begin());
}

void TNegExp::FillUpperBounds(TVariateArray& params) const {
  LengthenToParameterCount(params);
  std::copy(std::begin(UpperBounds), std::end(UpperBounds), params.begin());
  std::fill(params.begin() + OwnParameterCount, params.begin() + NumberOfParameters(), Infinity);
}

void TNegExp::GetUpperBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  FillUpperBounds(params);
}

void TNegExp::SetParameters(int first, const TVariateArray& values) {
  TakeGrowth(values, first);
  TakeCatchabilities(values, first + OwnParameterCount);
}

void TNegExp::GetOwnParameters(TVariateArray& out) const {
  // out is replaced by the five values; GetParameters in the base then appends the catchabilities.
  out = {m_, k_, a_, winf_, wexp_};
}

void TNegExp::AddRelativeSizes(const TObservationSink& collector) {
  weight_.resize(Horizon() + 1, 0.0);
  // Uses weight_ as it stands and does not refill it.
  const double unfished = BiomassPerRecruit(std::exp(-m_), Horizon() - Now());
  // Periods past the stock column's end are skipped.
  for (int j = Now() + 1; j <= std::min(Horizon(), High()); ++j) collector((*this)[j] / unfished);
}

double TNegExp::CurrentStatus() {
  if (Count() == 0) return 0;
  const double F = FishingMortality(Now());
  // !(F > 0) also covers negative F and NaN.
  if (!(F > 0)) return 1;
  FillProjectionWeights();
  const int plus = Horizon() - Now() + 1;
  const double fished = BiomassPerRecruit(std::exp(-(F + m_)), plus);
  const double unfished = BiomassPerRecruit(std::exp(-m_), plus);
  (*this)[Now()] = fished;
  return fished / unfished;
}

double TNegExp::YieldPerRecruit(double F) const {
  const double Z = F + m_;
  const double s = std::exp(-Z);
  double N = 1;  // one recruit: the yield is a property of the parameters alone
  double yield = 0;
  for (int i = Now(); i <= Horizon(); ++i) {
    // Baranov yield of the age: deaths N*(1 - s) times the fishing share F/Z. The entry at Horizon
    // counts here as a single age, without the plus-group tail.
    yield += weight_[i] * N * F / Z * (1 - s);
    N *= s;
  }
  return yield;
}

double TNegExp::SearchMSY(double& F) {
  FillProjectionWeights();
  TMathFunction search(1);
  search.SetLowerBound(0, 0);
  search.SetUpperBound(0, MaxSearchF);
  search.Objective = [this](const TVariateArray& p) { return YieldPerRecruit(p[0]); };
  TVariateArray p{StartSearchF};
  // The search is given the objective's value at its start point.
  search.FunctionValue = YieldPerRecruit(StartSearchF);
  double best = 0;
  try {
    best = search.LineMaximise(0, p, 0, MaxSearchF);
  } catch (const EIterations&) {
    best = YieldPerRecruit(p[0]);  // the best point found within the iteration budget
  }
  // F is left wherever the search ended, including when the iteration budget ran out.
  F = p[0];
  return best;
}

double TNegExp::MSY() {
  double F = 0;
  return SearchMSY(F);
}

double TNegExp::FAtMSY() {
  double F = 0;
  SearchMSY(F);
  return F;
}

double TNegExp::SampleScale(int first, const DataVectorArray& columns) const {
  // Column first + 3 holds the Winf samples and column first the M samples.
  return 0.5 * columns.at(first + 3)->MaxValue() / columns.at(first)->MinValue();
}

double TNegExp::TimeToLevel(double x) {
  if (Count() == 0) return 0;
  const double F = FishingMortality(Now());
  if (!(F > 0)) return 1;
  const double o = std::exp(-(F + m_));
  const double m = std::exp(-m_);
  const int L = Horizon() - Now();
  // At least one age below the plus group is needed.
  if (L < 1) return Infinity;
  FillProjectionWeights();
  // Numbers by age 0..L of the stock fished at the current F.
  TVariateArray N(L + 1, 0.0);
  N[0] = 1;
  for (int j = 0; j < L; ++j) N[j + 1] = o * N[j];
  // The plus group replaces its single-age value with the geometric sum of every older age.
  N[L] = N[L] * o / (1 - o);
  const double fished = BiomassPerRecruit(o, L + 1);
  const double unfished = BiomassPerRecruit(m, L + 1);
  (*this)[Now()] = fished;
  double U = fished / unfished;
  double previous = 0;
  int n = 0;
  while (U < x) {
    // After L periods every age below the plus group is unfished; the plus group keeps
    // approaching its unfished size, so a level close to 1 may take many more periods.
    if (n >= RecoveryPeriodLimit || !(U > previous)) return Infinity;
    previous = U;
    ++n;
    // The ages move on by one, the oldest first so that no age is overwritten before it
    // is used; the plus group keeps its survivors and gains the age below it.
    N[L] = (N[L] + N[L - 1]) * m;
    for (int j = L - 1; j >= 1; --j) N[j] = N[j - 1] * m;
    N[0] = 1;
    double biomass = 0;
    // Age j's weight sits at period index Now + j.
    for (int j = 0; j <= L; ++j) biomass += weight_[Now() + j] * N[j];
    U = biomass / unfished;
  }
  // Interpolates linearly within the last period. Example: previous = 0.90, U = 0.96, x = 0.95, n
  // = 5 gives 5 - 0.01/0.06 ≈ 4.83. A level already reached gives 0.
  return n >= 1 ? n - (U - x) / (U - previous) : 0.0;
}

std::string TNegExp::ParameterDescription(int i, const std::string& text) const {
  return DescribeParameter(i, text, ShortNames, Descriptions, OwnParameterCount);
}

std::string TNegExp::ParameterName(int i) const {
  return NameParameter(i, ShortNames, OwnParameterCount);
}

}  // namespace sarvenna
