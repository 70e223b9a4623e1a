/*
 * Implements TGLM's three families as tables of element-wise operations and runs iteratively
 * reweighted least squares and a mixture fit over alternative columns with them. SetFamily points
 * operations_ at one row of kFamilies, and every evaluation and fit step goes through that
 * pointer. The shared state is workingResponse_ (eta, or z during a fit), fitted_ and the optional
 * weights_. PrepareRows must run before any family operation, because it checks the columns and
 * sizes these vectors. Fit runs start values, weights, solve and Evaluate, then repeats working
 * response, weights, solve and Evaluate until the objective settles.
 */
#include "statistics/GLM.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/ValueStream.h"

namespace sarvenna {

// Indexed by the GLMFamily value, so the order must match the enum and kFamilies.
const std::array<const char*, kGLMFamilyCount> GLMFamilyNames = {
    "Normal - Identity", "Poisson - Log", "Poisson - Catch Equation"};

// The data one family operation reads: the response y, the trials t and variance v
// columns (null when absent), all of n rows.
struct TFamilyRows {
  const TVector& y;
  const TVector* t;
  const TVector* v;
  // The row count of the response; PrepareRows has already checked that t and v have this many
  // rows.
  int n;
};

// The element-wise operations of a family. Null updates mean the family does not iterate.
struct TFamilyOperations {
  // Fitted (mu) and the working response z from y and t: the starting values.
  void (*Initialise)(const TFamilyRows& rows, TVector& mu, TVector& z);
  // mu := the inverse link of eta (before the trials scale).
  void (*InverseLink)(const TVector& eta, TVector& mu);
  // The working weights from mu, v and t.
  void (*WeightsUpdate)(const TFamilyRows& rows, const TVector& mu, TVector& w);
  // z := the working response; z holds eta on entry. May store back into mu.
  void (*WorkingResponseUpdate)(const TFamilyRows& rows, TVector& mu, TVector& z);
  // The weights that scale the residuals.
  void (*ResidualWeights)(const TFamilyRows& rows, const TVector& mu, TVector& w);
  // Used by Predict on a single linear predictor, without any trials scaling.
  double (*ScalarInverseLink)(double x);
  bool poissonObjective;  // PoissonNegLogLik, else NormalNegLogLik
};

namespace {

// Serves as the log-likelihood of excluded alternatives (as -kInfinity) and as the "no alternative
// carries weight" result of EvaluateAlternatives.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The pass of MixtureFit that raises "Fit not converging".
constexpr int kMixturePassLimit = 51;

// Without a trials column each row counts as one trial, so y/t leaves y unchanged.
double Trials(const TFamilyRows& rows, int i) {
  return rows.t ? (*rows.t)[i] : 1.0;
}

double Variance(const TFamilyRows& rows, int i) {
  return rows.v ? (*rows.v)[i] : 1.0;
}

// The catch equation's working quantities fail where the proportion pi is 0 or 1 (ln 0,
// division by 0). There pi is moved inside (0, 1) by DefaultTolerance and the element
// recomputed; any other failure raises EVector. pi receives the proportion used.
template <typename Formula>
double GuardedProportion(double& pi, Formula formula) {
  double result = formula(pi);
  if (std::isfinite(result)) return result;
  // For example, the link at pi = 0 gives ln(-ln 1) = ln 0 = -inf, so pi becomes DefaultTolerance
  // and the formula is tried once more.
  if (pi <= 0) {
    pi = DefaultTolerance;
  } else if (pi >= 1) {
    pi = 1 - DefaultTolerance;
  } else {
    throw EVector(kValueInvalidForOperation);
  }
  result = formula(pi);
  if (!std::isfinite(result)) throw EVector(kValueInvalidForOperation);
  return result;
}

// (1 - pi)·ln(1 - pi): the derivative of the catch equation's link, up to sign.
double CatchSlope(double pi) {
  // This is 0 at pi = 0, so the working-response formula divides by zero there, which
  // GuardedProportion catches.
  return (1 - pi) * std::log(1 - pi);
}

// ---- Normal - Identity ----------------------------------------------------------------

void NormalInitialise(const TFamilyRows& rows, TVector& mu, TVector& z) {
  // The identity link makes the starting working response equal to the starting mean.
  for (int i = 0; i < rows.n; ++i) mu[i] = rows.y[i] / Trials(rows, i);
  z = mu;
}

void IdentityLink(const TVector& eta, TVector& mu) {
  mu = eta;
}

void NormalResidualWeights(const TFamilyRows& rows, const TVector&, TVector& w) {
  for (int i = 0; i < rows.n; ++i) w[i] = Variance(rows, i);
}

double Identity(double x) {
  return x;
}

// ---- Poisson - Log ----------------------------------------------------------------------

void LogInitialise(const TFamilyRows& rows, TVector& mu, TVector& z) {
  for (int i = 0; i < rows.n; ++i) {
    const double y = rows.y[i];
    // A zero count starts at 0.5 so that the logarithm is finite; for example, y = 0 and t = 2
    // give mu = 0.25 and z = ln 0.25 ≈ -1.386.
    mu[i] = (y > 0 ? y : 0.5) / Trials(rows, i);
    z[i] = std::log(mu[i]);
  }
}

void ExpLink(const TVector& eta, TVector& mu) {
  for (int i = 0; i < eta.Count(); ++i) mu[i] = std::exp(eta[i]);
}

void LogWeights(const TFamilyRows& rows, const TVector& mu, TVector& w) {
  for (int i = 0; i < rows.n; ++i) w[i] = mu[i] / Variance(rows, i);
}

void LogWorkingResponse(const TFamilyRows& rows, TVector& mu, TVector& z) {
  // z holds eta on entry; (y - mu)/mu is the log link's derivative times the residual. Here mu is
  // fitted_, already multiplied by the trials.
  for (int i = 0; i < rows.n; ++i) z[i] += (rows.y[i] - mu[i]) / mu[i];
}

// Also the catch equation's: the Poisson variance is the mean.
void PoissonResidualWeights(const TFamilyRows& rows, const TVector& mu, TVector& w) {
  for (int i = 0; i < rows.n; ++i) w[i] = Variance(rows, i) * mu[i];
}

double Exp(double x) {
  return std::exp(x);
}

// ---- Poisson - Catch Equation -------------------------------------------------------------

void CatchInitialise(const TFamilyRows& rows, TVector& mu, TVector& z) {
  for (int i = 0; i < rows.n; ++i) {
    const double y = rows.y[i];
    const double t = Trials(rows, i);
    // The starting proportion is y/t, and for a zero catch it is 0.5/t (or 0.5 when t <= 1); for
    // example, y = 0 and t = 4 give pi = 0.125.
    double pi = y > 0 ? y / t : (t > 1 ? 0.5 / t : 0.5);
    z[i] = GuardedProportion(pi, [](double p) { return std::log(-std::log(1 - p)); });
    // mu keeps the proportion, not the catch, because CatchWeights, run next in Fit, reads mu as
    // pi.
    mu[i] = pi;
  }
}

double CatchEquation(double x) {
  return 1 - std::exp(-std::exp(x));
}

void CatchLink(const TVector& eta, TVector& mu) {
  for (int i = 0; i < eta.Count(); ++i) mu[i] = CatchEquation(eta[i]);
}

// mu holds the proportion pi (stored back by the working-response update).
void CatchWeights(const TFamilyRows& rows, const TVector& mu, TVector& w) {
  for (int i = 0; i < rows.n; ++i) {
    const double slope = CatchSlope(mu[i]);
    // w = t·slope²/(pi·v), using the slope at the proportion stored in mu.
    w[i] = Trials(rows, i) * slope * slope / (mu[i] * Variance(rows, i));
  }
}

void CatchWorkingResponse(const TFamilyRows& rows, TVector& mu, TVector& z) {
  for (int i = 0; i < rows.n; ++i) {
    const double t = Trials(rows, i);
    const double observed = rows.y[i] / t;
    const double eta = z[i];
    // fitted_ holds t·pi after ApplyInverseLink, so dividing by t recovers the proportion.
    double pi = mu[i] / t;
    z[i] = GuardedProportion(pi, [&](double p) { return eta - (observed - p) / CatchSlope(p); });
    // Storing the possibly guarded pi back lets UpdateWeights, which Fit calls right after, read a
    // proportion.
    mu[i] = pi;
  }
}

// The normal row has null updates, so Iterates is false and Fit stops after one solve.
const TFamilyOperations kFamilies[kGLMFamilyCount] = {
    {NormalInitialise, IdentityLink, nullptr, nullptr, NormalResidualWeights, Identity, false},
    {LogInitialise, ExpLink, LogWeights, LogWorkingResponse, PoissonResidualWeights, Exp, true},
    {CatchInitialise, CatchLink, CatchWeights, CatchWorkingResponse, PoissonResidualWeights,
     CatchEquation, true},
};

// An absent column passes; only a present one must have n rows.
void RequireRows(const TVector* column, int n) {
  if (column && column->Count() != n) throw EVector(kVectorLengthsIncompatible);
}

}  // namespace

// ---- Construction and records -----------------------------------------------------------

TGLM::TGLM() {
  SetFamily(gfNormalIdentity);
}

TGLM::TGLM(TReader& reader) : TLinearModel(reader) {
  workingResponse_.SetLength(RowCount());
  // SetFamily runs after the row count is known, so a Weights vector it creates has RowCount
  // elements.
  SetFamily(static_cast<int>(reader.ReadInteger()));
  // The base reader sized the parameters with TLinearModel's SetCount.
  crossProducts_.SetSize(ParameterSlots());
  rightHandSide_.SetLength(ParameterSlots());
}

TGLM::~TGLM() = default;

std::unique_ptr<TGLM> TGLM::CreateFromReader(TReader& reader) {
  return std::make_unique<TGLM>(reader);
}

void TGLM::WriteTo(TWriter& writer) const {
  TLinearModel::WriteTo(writer);
  writer.WriteInteger(family_);
}

void TGLM::SetFamily(int f) {
  // The check comes before any assignment, so an invalid f leaves the model unchanged.
  if (f < 0 || f >= kGLMFamilyCount) throw EModel(kModelTypeDoesNotExist);
  family_ = static_cast<GLMFamily>(f);
  operations_ = &kFamilies[f];
  // The Poisson families always need working weights; the normal family needs them only to carry
  // 1/v.
  if (family_ != gfNormalIdentity || varianceColumn_) {
    weights_ = std::make_unique<TVector>(RowCount());
  } else {
    weights_.reset();
  }
}

// ---- Size changes ---------------------------------------------------------------------------

void TGLM::SetCount(int n) {
  TLinearModel::SetCount(n);
  crossProducts_.SetSize(ParameterSlots());
  rightHandSide_.SetLength(ParameterSlots());
}

void TGLM::SetRowCount(int n) {
  TLinearModel::SetRowCount(n);
  workingResponse_.SetLength(RowCount());
  if (weights_) weights_->SetLength(RowCount());
}

void TGLM::SetVarianceColumn(std::unique_ptr<TDataVector> column) {
  TLinearModel::SetVarianceColumn(std::move(column));
  if (varianceColumn_) {
    if (!weights_) weights_ = std::make_unique<TVector>(RowCount());
  } else if (family_ == gfNormalIdentity) {
    weights_.reset();
  }
}

// ---- Evaluation -----------------------------------------------------------------------------

TFamilyRows TGLM::PrepareRows() {
  if (!yColumn_) throw EModel(kDataVectorNotFound);
  // The catch equation divides by t and scales by it, so it cannot run without trials.
  if (family_ == gfPoissonCatchEquation && !trialsColumn_) throw EModel(kDataVectorNotFound);
  const int n = yColumn_->Count();
  if (RowCount() != n) throw EVector(kVectorLengthsIncompatible);
  for (const TDataVector* column :
       {trialsColumn_.get(), varianceColumn_.get(), offsetColumn_.get()})
    RequireRows(column, n);
  workingResponse_.SetLength(n);
  fitted_.SetLength(n);
  if (weights_) weights_->SetLength(n);
  // The returned rows refer to the model's columns, so they stay valid only while those columns
  // stay attached.
  return {*yColumn_, trialsColumn_.get(), varianceColumn_.get(), n};
}

bool TGLM::Iterates() const {
  return operations_->WeightsUpdate || operations_->WorkingResponseUpdate;
}

void TGLM::LinearPredictor() {
  ComputeLinearPredictor(workingResponse_);
}

void TGLM::ApplyInverseLink() {
  operations_->InverseLink(workingResponse_, fitted_);
  // Scales each row's mean from per-trial to per-row.
  if (trialsColumn_) fitted_.MultiplyBy(*trialsColumn_);
}

double TGLM::Objective() {
  return operations_->poissonObjective ? PoissonNegLogLik() : NormalNegLogLik();
}

double TGLM::Evaluate() {
  // The rows are not needed here; the call is made for its checks and for sizing fitted_ and
  // workingResponse_.
  PrepareRows();
  LinearPredictor();
  ApplyInverseLink();
  return Objective();
}

double TGLM::ExpNegLogLikAt(const TVariateArray& a) {
  ImportValues(a);
  return std::exp(Evaluate());
}

double TGLM::Predict(const TVariateArray& x) const {
  return operations_->ScalarInverseLink(TLinearModel::Predict(x));
}

// ---- Iteratively reweighted least squares ---------------------------------------------------

void TGLM::SubtractOffset() {
  if (offsetColumn_) workingResponse_.Subtract(*offsetColumn_);
}

void TGLM::StartWorkingResponse(const TFamilyRows& rows) {
  operations_->Initialise(rows, fitted_, workingResponse_);
  SubtractOffset();
}

void TGLM::UpdateWorkingResponse(const TFamilyRows& rows) {
  if (operations_->WorkingResponseUpdate) {
    operations_->WorkingResponseUpdate(rows, fitted_, workingResponse_);
  } else {
    // With the identity link the working response is the response itself.
    workingResponse_ = rows.y;
  }
  SubtractOffset();
}

void TGLM::UpdateWeights(const TFamilyRows& rows, double scale) {
  if (!weights_) return;
  if (operations_->WeightsUpdate) {
    operations_->WeightsUpdate(rows, fitted_, *weights_);
  } else if (varianceColumn_) {
    // The normal family's weights are the reciprocal variances, and 1 for each row without a
    // variance column.
    weights_->AssignReciprocal(*varianceColumn_);
  } else {
    weights_->Fill(1.0);
  }
  // MixtureFit passes an alternative's posterior weight as scale; Fit always passes 1.
  if (scale != 1.0) weights_->Scale(scale);
}

int TGLM::UpdateLimit() const {
  return 50;
}

double TGLM::Fit() {
  RequireNoFactors();
  const TFamilyRows rows = PrepareRows();
  updates_ = 0;
  StartWorkingResponse(rows);
  UpdateWeights(rows, 1.0);
  SolveNormalEquations(weights_.get());
  FunctionValue = Evaluate();
  if (!Iterates()) return FunctionValue;
  do {
    ++updates_;
    PreviousValue = FunctionValue;
    // Keeps the coefficients from before this update.
    Params = values_;
    UpdateWorkingResponse(rows);
    UpdateWeights(rows, 1.0);
    SolveNormalEquations(weights_.get());
    FunctionValue = Evaluate();
    // This test comes before the convergence test, so the 50th update raises even when its change
    // is below Tolerance.
    if (updates_ >= UpdateLimit()) throw EModel(kFitNotConverging);
  } while (std::abs(PreviousValue - FunctionValue) >= Tolerance);
  return FunctionValue;
}

const TVector& TGLM::Residuals() {
  const TFamilyRows rows = PrepareRows();
  if (fitted_.Count() != rows.n) throw EVector(kVectorLengthsIncompatible);
  residuals_ = rows.y;
  residuals_.Subtract(fitted_);
  if (weights_) {
    // This overwrites the working weights in weights_ with the residual weights.
    operations_->ResidualWeights(rows, fitted_, *weights_);
    residuals_.DivideBy(*weights_);
  }
  return residuals_;
}

// ---- Mixture over alternative columns -------------------------------------------------------

TDataVector& TGLM::MixtureColumn(int column) {
  if (column >= 0) return GetXColumn(column);
  // Any negative code other than MixtureResponse selects the trials column.
  TDataVector* target = column == MixtureResponse ? yColumn_.get() : trialsColumn_.get();
  if (!target) throw EModel(kDataVectorNotFound);
  return *target;
}

double TGLM::EvaluateAlternatives(const std::vector<TDataVector*>& alternatives, int column,
                                  const TVariateArray& logPriors, TVariateArray& logLiks,
                                  TVariateArray& weights) {
  TDataVector& target = MixtureColumn(column);
  const std::size_t count = alternatives.size();
  logLiks.assign(count, -kInfinity);
  weights.assign(count, 0.0);
  // Only an explanatory column enters the linear predictor.
  if (column < 0) {
    PrepareRows();
    LinearPredictor();
  }
  double best = -kInfinity;
  for (std::size_t i = 0; i < count; ++i) {
    // The alternative is skipped, so its logLiks entry stays -inf and its weight stays 0.
    if (!std::isfinite(logPriors.at(i))) continue;
    target.Attach(alternatives[i]);
    PrepareRows();
    if (column >= 0) LinearPredictor();
    ApplyInverseLink();
    logLiks[i] = -Objective();
    // best is the largest a_i, so each d_i below is at least 0 and exp(-d_i) cannot overflow.
    best = std::max(best, logPriors[i] + logLiks[i]);
  }
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!std::isfinite(logPriors[i])) continue;
    const double d = best - logPriors[i] - logLiks[i];
    // An alternative whose d_i is at least MaxExponent keeps weight 0 and drops out of the sum.
    if (d < MaxExponent) {
      weights[i] = std::exp(-d);
      sum += weights[i];
    }
  }
  // For example, a = (-10, -12) gives d = (0, 2), sum ≈ 1.135, and a result of about 9.873.
  return sum > 0 ? -(best + std::log(sum)) : kInfinity;
}

void TGLM::MixtureFit(const std::vector<TDataVector*>& alternatives, int column,
                      const TVariateArray& logPriors, TVariateArray& logLiks) {
  // Resolving the column first means a missing or out-of-range column raises before any state
  // changes.
  TDataVector& target = MixtureColumn(column);
  RequireNoFactors();
  FirstPassConverged = false;
  updates_ = 0;
  TVariateArray posterior;
  TVector scaled;  // the posterior weight of a model without working weights
  for (;;) {
    ++updates_;
    PreviousValue = FunctionValue;
    FunctionValue = EvaluateAlternatives(alternatives, column, logPriors, logLiks, posterior);
    // No alternative carries weight: there is nothing to fit.
    if (FunctionValue == kInfinity) return;
    if (std::abs(PreviousValue - FunctionValue) < Tolerance) {
      FirstPassConverged = updates_ == 1;
      return;
    }
    if (updates_ >= kMixturePassLimit) throw EModel(kFitNotConverging);
    // One reweighted least-squares step over every alternative, weighted by its
    // posterior probability.
    BeginNormalEquations();
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      // Alternatives with zero posterior weight add nothing to the normal equations.
      if (posterior[i] <= 0) continue;
      target.Attach(alternatives[i]);
      const TFamilyRows rows = PrepareRows();
      LinearPredictor();
      ApplyInverseLink();
      UpdateWorkingResponse(rows);
      if (weights_) {
        // The posterior weights are not normalised; multiplying every weight by one constant
        // leaves the weighted least-squares solution unchanged.
        UpdateWeights(rows, posterior[i]);
        AddToNormalEquations(weights_.get());
      } else {
        // A model without Weights still needs each row weighted by the alternative's posterior
        // weight.
        scaled.SetLength(rows.n);
        scaled.Fill(posterior[i]);
        AddToNormalEquations(&scaled);
      }
    }
    // The next pass evaluates every alternative at these new coefficients.
    SolveCoefficients();
  }
}

}  // namespace sarvenna
