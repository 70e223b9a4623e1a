/*
 * Runs the depletion models' stock trajectories. The shared TDepletion methods run a closed stock
 * forward over the history, back from its current value, and on into the projection, where each
 * period's catch is split among the gears and held to any quota. TLeslie calls them with zero
 * natural mortality and TDelury with the M kept in m_. TLeslieExperiment multiplies the whole
 * stock by SampleFraction going in and divides by it coming out. Start values come from a
 * catch-per-unit-effort regression, raised to a floor when it falls short, and a stock that fails
 * to stay positive clears Valid.
 */
#include "stock/Depletion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/Probab.h"

namespace sarvenna {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

constexpr const char* ExperimentNames[] = {"Binf", "Bnow"};
constexpr const char* ExperimentDescriptions[] = {"Unexploited Biomass", "Current Biomass"};
constexpr const char* DeluryNames[] = {"N0", "M"};
constexpr const char* DeluryDescriptions[] = {"Initial Population", "Natural mortality"};

constexpr double SmallestProportion = 0.01;
constexpr double DeluryStartMortality = 0.3;
constexpr double DeluryMortalityBound = 10;

// The column's values with its transform removed.
TVector RawValues(const TDataVector& column) {
  TVector raw(column);
  Transform transform = column.GetTransform();
  if (transform != trNone) ConvertTransform(raw, transform, trNone);
  return raw;
}

// The fishing mortality f in (0, F] whose catch f/(f + m) b (1 - e^-(f+m)) is the quota;
// the catch grows with f, and at F it exceeds the quota. Newton's steps kept inside the
// bracket, halving it where a step would leave it.
double MortalityForCatch(double b, double m, double F, double quota) {
  // With m near zero the catch is b (1 - e^-f), so f = -ln(1 - quota/b); for example quota 20 of b
  // 100 gives f of about 0.223.
  if (IsNearZero(m)) return -std::log1p(-quota / b);
  double low = 0, high = F;
  // First guess: F scaled by the ratio of the quota to the catch at F, which lies below F because
  // that catch exceeds the quota.
  double f = F * quota / (F / (F + m) * b * (1 - std::exp(-(F + m))));
  for (int i = 0; i < 200; ++i) {
    const double z = f + m;
    const double e = std::exp(-z);
    const double excess = f / z * b * (1 - e) - quota;
    // Stops once the catch misses the quota by no more than a relative 1e-14.
    if (std::abs(excess) <= 1e-14 * quota) break;
    // A positive excess means f is too large, so it becomes the new upper end; otherwise it is the
    // new lower end.
    if (excess > 0) {
      high = f;
    } else {
      low = f;
    }
    // Derivative of the catch in f: d(f/z)/df = m/z^2 and d(1 - e^-z)/df = e^-z.
    const double slope = b * (m / (z * z) * (1 - e) + f / z * e);
    double next = f - excess / slope;
    // The negated test also sends a NaN step to bisection, not only a step outside (low, high).
    if (!(next > low && next < high)) next = (low + high) / 2;
    // No further movement in floating point ends the search.
    if (next == f) break;
    f = next;
  }
  return f;
}

bool Usable(double x) {
  // Periods failing this test are dropped from the regression, so the catch per unit effort never
  // divides by a near-zero effort.
  return !IsMissing(x) && !std::isnan(x) && !IsNearZero(x);
}

}  // namespace

// ---- Shared dynamics ----------------------------------------------------------------------

void TDepletion::DecayHistory(double n0, double m) {
  if (Count() == 0) return;
  TVector& B = *this;
  // Now is clamped to High so that B[t + 1] stays inside the column.
  const int now = std::min(Now(), High());
  B[0] = n0;
  const bool decays = !IsNearZero(m);
  const double survival = std::exp(-m);
  const double halfSurvival = std::exp(-m / 2);
  for (int t = 0; t < now; ++t) {
    // The mid-period catch is discounted by half a period; m 0.2, B 100, C 10 gives 81.87 - 9.05 =
    // 72.82.
    B[t + 1] = decays ? B[t] * survival - CatchAt(t) * halfSurvival : B[t] - CatchAt(t);
  }
  SetValid(B[now] > 0);
}

double TDepletion::DecayBackwards(double current, double m) {
  if (Count() == 0) return current;
  TVector& B = *this;
  const int now = std::min(Now(), High());
  B[now] = current;
  const bool decays = !IsNearZero(m);
  const double growth = std::exp(m);
  const double halfGrowth = std::exp(m / 2);
  for (int t = now - 1; t >= 0; --t) {
    // Inverse of the forward step: B[t] = (B[t+1] + C e^-m/2) e^m.
    B[t] = decays ? B[t + 1] * growth + CatchAt(t) * halfGrowth : B[t + 1] + CatchAt(t);
  }
  SetValid(B[now] > 0);
  return B[0];
}

void TDepletion::DecayProjection(double current, double m, const TVariateArray& params,
                                 int firstQ) {
  // With Now at or past High there is no projected period to fill.
  if (Now() >= High()) return;
  if (!ProjectionColumnsFit()) {
    // Mismatched projection columns leave every projected period at zero and the model invalid.
    ZeroStock(Now() + 1, Horizon());
    SetValid(false);
    return;
  }
  TakeCatchabilities(params, firstQ);
  TVector& B = *this;
  B[Now()] = current;
  bool ok = true;
  // The loop stops after any non-finite stock, because ok is reset from B[t + 1] at each step.
  for (int t = Now(); t < Horizon() && ok; ++t) {
    double F = FishingMortality(t);
    if (IsNearZero(F)) {
      // Without fishing the stock only decays and no gear catches anything.
      ClearGearCatches(t);
      B[t + 1] = std::exp(-m) * B[t];
    } else {
      const double Z = F + m;
      B[t + 1] = std::exp(-Z) * B[t];
      // The catch is the fishing share F/Z of the period's deaths; with m 0 it is all of B[t] -
      // B[t+1].
      double c = F * (B[t] - B[t + 1]) / Z;
      const TDataVector* quota = Quota();
      if (quota && c > (*quota)[t]) {
        // The catch is held to the quota by cutting the period's effort: the fishing
        // mortality that takes the quota alongside natural mortality.
        const double Q = (*quota)[t];
        // The test is also true when Q or B[t] is NaN, and that ends the projection as well.
        if (!(Q < B[t])) {
          ok = false;  // more than the stock holds
          break;
        }
        // MortalityForCatch can rely on its bracket here, since the catch at F has just been found
        // to exceed Q. A quota of zero or less stops fishing.
        const double f = Q > 0 ? MortalityForCatch(B[t], m, F, Q) : 0.0;
        const double s = f / F;
        B[t + 1] = std::exp(-(f + m)) * B[t];
        c = Q > 0 ? Q : 0.0;
        // Each gear's effort for period t is scaled by s = f/F. For TLeslie, where m is 0, the
        // reduced f = -ln(1 - Q/B[t]) leaves exactly B[t] - Q.
        for (int g = 0; g < NumberOfGears(); ++g) Effort(g)[t] *= s;
        // The reduced mortality decides below whether any catch is shared among the gears.
        F = f;
      }
      if (IsNearZero(F)) {
        ClearGearCatches(t);
      } else {
        ShareCatchAmongGears(t, c, F);
      }
    }
    if (t == Now() && NewRefuge() != CurrentRefuge()) {
      // Only the first projected period is rescaled by the refuge change; going from 0.2 to 0.5
      // multiplies the stock by 0.5/0.8 = 0.625.
      B[t + 1] = (1 - NewRefuge()) * B[t + 1] / (1 - CurrentRefuge());
    }
    ok = std::isfinite(B[t + 1]);
  }
  // The projection must also end with a positive stock at the horizon.
  ok = ok && B[Horizon()] > 0;
  if (!ok) ZeroStock(Now() + 1, Horizon());
  SetValid(ok);
}

double TDepletion::RegressionStart(double m) const {
  if (NumberOfGears() == 0) return NotANumber;
  const int now = Now();
  TVector catches(now), efforts(now);
  for (int g = 0; g < NumberOfGears(); ++g) {
    // Regression works on untransformed values, whatever transform the columns carry.
    const TVector gearCatch = RawValues(GearCatch(g));
    const TVector effort = RawValues(Effort(g));
    for (int t = 0; t < now; ++t) {
      // Gear columns shorter than Now simply add nothing for the later periods.
      if (t < gearCatch.Count()) catches[t] += gearCatch[t];
      if (t < effort.Count()) efforts[t] += effort[t];
    }
  }
  // Each usable period pairs its catch per unit effort with the catch cumulated up to and
  // including that period, so dropped periods do not shift the two series.
  TVariateArray cpue, cumulative;
  const double survival = std::exp(-m);
  double K = 0;
  for (int t = 0; t < now; ++t) {
    // A missing total catch adds nothing to the cumulative catch, but the period may still be
    // used.
    const double C = IsMissing(CatchAt(t)) ? 0.0 : CatchAt(t);
    // Each earlier catch is discounted by e^-m per period; with m 0 this is the plain running
    // total.
    K = t == 0 ? C : K * survival + C;
    if (Usable(catches[t]) && Usable(efforts[t])) {
      cpue.push_back(catches[t] / efforts[t]);
      cumulative.push_back(K);
    }
  }
  if (cpue.size() < 2) return NotANumber;
  const int n = static_cast<int>(cpue.size());
  TVector U(n), X(n);
  for (int i = 0; i < n; ++i) {
    U[i] = cpue[i];
    X[i] = cumulative[i];
  }
  TVariateArray coef;
  U.LinearRegression(X, coef);
  // -a/b is the cumulative catch at which the fitted CPUE reaches zero; U = 10 - 0.02 K gives 500.
  return -coef[0] / coef[1];
}

double TDepletion::StartFloor(double m) const {
  // Unrolling the backward step from B[Now] = 1 gives e^(m Now) plus each catch C[t] e^(m/2 + m
  // t); with m 0 this is 1 + the total catch.
  double floor = std::exp(m * Now());
  for (int t = 0; t < Now(); ++t) {
    const double C = CatchAt(t);
    if (!IsMissing(C)) floor += C * std::exp(m / 2 + m * t);
  }
  return floor;
}

// ---- TLeslie --------------------------------------------------------------------------------

TLeslie::TLeslie() {
  SetName(PopulationKindNames[0]);
}

TLeslie::TLeslie(TReader& reader) : TLeslie() {
  ReadFrom(reader);
}

void TLeslie::Clone(std::unique_ptr<TPopulation>& target) {
  if (!target) target = std::make_unique<TLeslie>();
  TPopulation::Clone(target);
}

void TLeslie::ComputeHistory(const TVariateArray& params) {
  if (Count() == 0) return;
  if (params.empty()) {
    SetValid(false);
    return;
  }
  DecayHistory(params[0], 0);
}

void TLeslie::BackCalculate(TVariateArray& params) {
  if (Count() == 0) return;
  if (params.empty()) {
    SetValid(false);
    return;
  }
  params[0] = DecayBackwards(params[0], 0);
}

void TLeslie::Project(const TVariateArray& params) {
  if (params.empty()) {
    SetValid(false);
    return;
  }
  DecayProjection(params[0], 0, params, 1);
}

void TLeslie::StartValues(TVariateArray& params) {
  LengthenToParameterCount(params);
  const double floor = StartFloor(0);
  const double n0 = RegressionStart(0);
  // A regression result below the floor, or a NaN one, fails the comparison and is replaced by the
  // floor.
  params[0] = n0 >= floor ? n0 : floor;
}

// ---- TLeslieExperiment ------------------------------------------------------------------------

TLeslieExperiment::TLeslieExperiment() {
  SetName(PopulationKindNames[0]);
  SetOwnParameterCount(2);
}

TLeslieExperiment::TLeslieExperiment(TReader& reader) : TLeslieExperiment() {
  ReadFrom(reader);
}

void TLeslieExperiment::TakeSampleFraction(double x) {
  // A value outside (0, 1] is ignored, and the previous fraction stays in force.
  if (x > 0 && x <= 1) SetSampleFraction(x);
}

void TLeslieExperiment::Clone(std::unique_ptr<TPopulation>& target) {
  if (!target) target = std::make_unique<TLeslieExperiment>();
  TPopulation::Clone(target);
}

void TLeslieExperiment::ComputeHistory(const TVariateArray& params) {
  if (Count() == 0) return;
  if (params.size() < 2) {
    SetValid(false);
    return;
  }
  TakeSampleFraction(params[1]);
  // The area's starting stock is the unexploited whole stock times the proportion in the area.
  DecayHistory(params[0] * params[1], 0);
}

void TLeslieExperiment::BackCalculate(TVariateArray&) {}

void TLeslieExperiment::ParametersFromEstimates(TVariateArray& params) {
  if (params.size() < 2 || !(params[1] > 0)) {
    SetValid(false);
    return;
  }
  TakeSampleFraction(params[1]);
  // B[0] is divided back by the proportion to give the whole stock.
  params[0] = DecayBackwards(params[0] * params[1], 0) / params[1];
}

void TLeslieExperiment::Project(const TVariateArray& params) {
  if (params.size() < 2) {
    SetValid(false);
    return;
  }
  TakeSampleFraction(params[1]);
  DecayProjection(params[0] * params[1], 0, params, 2);
}

void TLeslieExperiment::FillLowerBounds(TVariateArray& params) {
  TPopulation::FillLowerBounds(params);
  // The proportion in the area is kept at 0.01 or more.
  params[1] = SmallestProportion;
}

void TLeslieExperiment::StartValues(TVariateArray& params) {
  TLeslie::StartValues(params);
  const double n0 = params[0];
  // The catchabilities follow two own parameters here, one in the depletion layout.
  for (std::size_t k = params.size() - 1; k >= 2; --k) params[k] = params[k - 1];
  SetSampleFraction(SmallestProportion + (1 - SmallestProportion) * GlobalRan().Uniform());
  params[1] = SampleFraction();
  // Dividing by the fraction makes Binf * Bnow equal the regression start N0.
  params[0] = n0 / SampleFraction();
}

void TLeslieExperiment::FillUpperBounds(TVariateArray& params) const {
  TPopulation::FillUpperBounds(params);
  params[1] = 1;
}

void TLeslieExperiment::GetUpperBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  FillUpperBounds(params);
}

void TLeslieExperiment::SetParameters(int first, const TVariateArray& values) {
  const double proportion = values.at(first + 1);
  // The column holds the area's stock, so B[0] is the whole stock times the proportion.
  if (Count() > 0) (*this)[0] = values.at(first) * proportion;
  TakeSampleFraction(proportion);
  TakeCatchabilities(values, first + 2);
}

void TLeslieExperiment::GetOwnParameters(TVariateArray& out) const {
  const double b0 = Count() > 0 ? (*this)[0] : 0.0;
  // B[0] is divided by the fraction to report the whole stock again.
  out.assign({b0 / SampleFraction(), SampleFraction()});
}

void TLeslieExperiment::CurrentState(TVariateArray& out) const {
  if (out.empty()) out.resize(1);
  // Past the end of the column the current state is reported as 0.
  out[0] = Now() <= High() ? (*this)[Now()] / SampleFraction() : 0.0;
}

std::string TLeslieExperiment::ParameterDescription(int i, const std::string& text) const {
  return DescribeParameter(i, text, ExperimentNames, ExperimentDescriptions, 2);
}

std::string TLeslieExperiment::ParameterName(int i) const {
  return NameParameter(i, ExperimentNames, 2);
}

// ---- TDelury ----------------------------------------------------------------------------------

TDelury::TDelury() {
  SetName(PopulationKindNames[2]);
  SetOwnParameterCount(2);
}

TDelury::TDelury(TReader& reader) : TDelury() {
  ReadFrom(reader);
}

void TDelury::TakeMortality(const TVariateArray& params) {
  // Missing mortality is read as 0, which makes the dynamics those of the linear model.
  m_ = params.size() > 1 ? params[1] : 0.0;
}

void TDelury::Clone(std::unique_ptr<TPopulation>& target) {
  if (!target) target = std::make_unique<TDelury>();
  TPopulation::Clone(target);
}

void TDelury::ComputeHistory(const TVariateArray& params) {
  if (Count() == 0) return;
  if (params.empty()) {
    SetValid(false);
    return;
  }
  TakeMortality(params);
  DecayHistory(params[0], m_);
}

void TDelury::BackCalculate(TVariateArray& params) {
  if (Count() == 0) return;
  if (params.empty()) {
    SetValid(false);
    return;
  }
  TakeMortality(params);
  params[0] = DecayBackwards(params[0], m_);
}

void TDelury::Project(const TVariateArray& params) {
  if (Count() == 0) return;
  if (params.empty()) {
    SetValid(false);
    return;
  }
  TakeMortality(params);
  DecayProjection(params[0], m_, params, 2);
}

void TDelury::StartValues(TVariateArray& params) {
  LengthenToParameterCount(params);
  // The regression and the floor both use this starting M, so the N0 they give matches params[1].
  m_ = DeluryStartMortality;
  const double floor = StartFloor(m_);
  const double n0 = RegressionStart(m_);
  params[0] = n0 >= floor ? n0 : floor;
  params[1] = m_;
}

void TDelury::FillLowerBounds(TVariateArray& params) {
  TPopulation::FillLowerBounds(params);
  params[1] = 0;  // natural mortality cannot add to the stock
}

void TDelury::FillUpperBounds(TVariateArray& params) const {
  TPopulation::FillUpperBounds(params);
  // Natural mortality is bounded above by 10 per period.
  params[1] = DeluryMortalityBound;
}

void TDelury::GetUpperBounds(TVariateArray& params) {
  LengthenToParameterCount(params);
  FillUpperBounds(params);
}

void TDelury::SetParameters(int first, const TVariateArray& values) {
  if (Count() > 0) (*this)[0] = values.at(first);
  // The mortality is stored whether or not the column is empty; only B[0] needs a column.
  m_ = values.at(first + 1);
  TakeCatchabilities(values, first + 2);
}

void TDelury::GetOwnParameters(TVariateArray& out) const {
  out.assign({Count() > 0 ? (*this)[0] : 0.0, m_});
}

std::string TDelury::ParameterDescription(int i, const std::string& text) const {
  return DescribeParameter(i, text, DeluryNames, DeluryDescriptions, 2);
}

std::string TDelury::ParameterName(int i) const {
  return NameParameter(i, DeluryNames, 2);
}

}  // namespace sarvenna
