/*
 * Implements the normal model's density, log density and random draws from its stored matrices,
 * and the Bayesian variant that reads the models after it in the chain as its prior. Both
 * constructors end in the same state: three n-by-n matrices, Mean and Scale holding n entries, the
 * scratch vector of length n, and a normaliser computed by FitArraysToCount. The objective is
 * bound to LogDensity. The density, the log density and Draw all write into the one scratch vector
 * before they use it, so each call depends on nothing left over from an earlier call.
 */
#include "statistics/MultiNormal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "numerics/Probab.h"
#include "numerics/ValueStream.h"

namespace sarvenna {

namespace {

constexpr const char* kMultiNormalName = "Multivariate Normal";

// (2π)^(-n/2); 1 for n = 0.
double NormaliserFor(int n) {
  // The power depends only on the count: n = 2 gives 1/(2π) ≈ 0.159, and n = 0 gives (2π)^0 = 1.
  return std::pow(2.0 * std::numbers::pi, -0.5 * n);
}

// A zero-size matrix is created without calling SetIdentity, so a model with no parameters gets
// three empty matrices.
std::unique_ptr<TSqMatrix> IdentityMatrix(int n) {
  auto matrix = std::make_unique<TSqMatrix>(n);
  if (n > 0) matrix->SetIdentity();
  return matrix;
}

}  // namespace

// ---- TMultiNormal --------------------------------------------------------------------------

TMultiNormal::TMultiNormal(int n)
    : precision_(IdentityMatrix(std::max(n, 0))),
      covariance_(IdentityMatrix(std::max(n, 0))),
      choleskyFactor_(IdentityMatrix(std::max(n, 0))),
      workVector_(std::make_unique<TVector>(std::max(n, 0))) {
  SetName(kMultiNormalName);
  workVector_->SetKind(vkRow);
  // Only the base SetCount is needed here, to size Values and the sample columns. The matrices are
  // already n-by-n identities, so the override's resizing and its Scale reset would add nothing.
  TModel::SetCount(std::max(n, 0));
  FitArraysToCount();
  // The lambda calls LogDensity through this when the objective is evaluated. A subclass that
  // overrides LogDensity therefore changes the objective as well.
  Objective = [this](const TVariateArray& x) { return LogDensity(x); };
}

TMultiNormal::TMultiNormal(TReader& reader)
    : TModel(reader), workVector_(std::make_unique<TVector>(0)) {
  // The matrices and arrays are read in the order WriteTo writes them: covariance, Cholesky
  // factor, precision, then Mean and Scale.
  covariance_ = std::make_unique<TSqMatrix>(reader);
  choleskyFactor_ = std::make_unique<TSqMatrix>(reader);
  precision_ = std::make_unique<TSqMatrix>(reader);
  ReadRealArray(reader, mean_);
  ReadRealArray(reader, scale_);
  // A record whose matrices disagree with its count is brought to the count.
  for (TSqMatrix* matrix : {covariance_.get(), choleskyFactor_.get(), precision_.get()}) {
    // The count read from the model record decides the size. A matrix of any other dimension is
    // resized to it, keeping its top-left block.
    if (matrix->Dimension() != Count()) matrix->SetSize(Count());
  }
  workVector_->SetKind(vkRow);
  // A short Mean is padded with 0 and a short Scale with 1, so both hold exactly Count entries.
  mean_.resize(static_cast<std::size_t>(Count()), 0.0);
  scale_.resize(static_cast<std::size_t>(Count()), 1.0);
  FitArraysToCount();
  Objective = [this](const TVariateArray& x) { return LogDensity(x); };
}

TMultiNormal::~TMultiNormal() = default;

std::unique_ptr<TMultiNormal> TMultiNormal::CreateFromReader(TReader& reader) {
  return std::make_unique<TMultiNormal>(reader);
}

void TMultiNormal::WriteTo(TWriter& writer) const {
  TModel::WriteTo(writer);
  covariance_->WriteTo(writer);
  choleskyFactor_->WriteTo(writer);
  precision_->WriteTo(writer);
  WriteRealArray(writer, mean_);
  WriteRealArray(writer, scale_);
}

void TMultiNormal::SetCount(int n) {
  TModel::SetCount(n);
  for (TSqMatrix* matrix : {covariance_.get(), choleskyFactor_.get(), precision_.get()}) {
    matrix->SetSize(Count());
  }
  // The reset comes before FitArraysToCount pads the array, so after any resize every Scale entry
  // is 1.
  std::fill(scale_.begin(), scale_.end(), 1.0);
  FitArraysToCount();
}

void TMultiNormal::FitArraysToCount() {
  const int n = Count();
  // The normaliser follows the count: going from 2 to 3 parameters changes it from (2π)^-1 to
  // (2π)^-1.5.
  workVector_->SetLength(n);
  mean_.resize(static_cast<std::size_t>(n), 0.0);
  scale_.resize(static_cast<std::size_t>(n), 1.0);
  normaliser_ = NormaliserFor(n);
}

double TMultiNormal::QuadraticFormAt(const TVariateArray& x) {
  TVector& work = *workVector_;
  // x must hold at least Count entries. Only the first Count are read, and they are not checked.
  for (int i = 0; i < Count(); ++i) work[i] = x[i] - mean_[i];
  return work.QuadraticForm(*precision_);
}

double TMultiNormal::DensityUnbounded(const TVariateArray& x) {
  return std::exp(-0.5 * QuadraticFormAt(x)) * normaliser_;
}

double TMultiNormal::Density(const TVariateArray& x) {
  if (!InBounds(x)) return 0;
  return DensityUnbounded(x);
}

double TMultiNormal::LogDensity(const TVariateArray& x) {
  if (!InBounds(x)) return -std::numeric_limits<double>::infinity();
  // ln of the normaliser equals -n/2·ln(2π), which is about -1.838 for n = 2. A point at the mean
  // therefore has log density -1.838.
  return std::log(normaliser_) - 0.5 * QuadraticFormAt(x);
}

void TMultiNormal::Draw(TVariateArray& out) {
  const int n = Count();
  out.resize(static_cast<std::size_t>(n));
  try {
    TVector& work = *workVector_;
    // The kind is set again because the product is a row vector times U, which gives zᵀU. Its
    // covariance is UᵀU, the Covariance.
    work.SetKind(vkRow);
    FillNormal(work);
    work.MultiplyByMatrix(*choleskyFactor_);
    for (int i = 0; i < n; ++i) out[i] = mean_[i] + work[i];
  } catch (...) {
    // out was already resized to n, and Mean holds n entries, so the copy fits before the
    // exception is rethrown.
    std::copy(mean_.begin(), mean_.end(), out.begin());
    throw;
  }
}

// ---- TBayesMultiNormal ---------------------------------------------------------------------

TBayesMultiNormal::TBayesMultiNormal(int n) : TMultiNormal(n) {}

TBayesMultiNormal::TBayesMultiNormal(TReader& reader) : TMultiNormal(reader) {}

std::unique_ptr<TBayesMultiNormal> TBayesMultiNormal::CreateFromReader(TReader& reader) {
  return std::make_unique<TBayesMultiNormal>(reader);
}

double TBayesMultiNormal::Likelihood(const TVariateArray& x) {
  return std::exp(LogLikelihood(x));
}

double TBayesMultiNormal::LogLikelihood(const TVariateArray& x) {
  // Without an objective the log likelihood is 0, so Likelihood returns 1.
  return Objective ? Objective(x) : 0.0;
}

double TBayesMultiNormal::LogPosterior(const TVariateArray& x) {
  return LogLikelihood(x) + LogPrior(x);
}

double TBayesMultiNormal::LogPrior(const TVariateArray& x) {
  double sum = 0;
  // The walk stops at the first Bayesian normal, because that model's LogPosterior already covers
  // the models after it. The objectives of the plain models before it are added to the sum.
  for (TModel* model = Next(); model; model = model->Next()) {
    if (auto* bayes = dynamic_cast<TBayesMultiNormal*>(model)) return sum + bayes->LogPosterior(x);
    if (model->Objective) sum += model->Objective(x);
  }
  return sum;
}

double TBayesMultiNormal::Posterior(const TVariateArray& x) {
  return std::exp(LogPosterior(x));
}

double TBayesMultiNormal::Prior(const TVariateArray& x) {
  return std::exp(LogPrior(x));
}

int TBayesMultiNormal::ChainLength() const {
  int length = 1;
  // The count includes this model, so a model standing alone gives 1.
  for (const TModel* model = Next(); model; model = model->Next()) ++length;
  return length;
}

std::unique_ptr<TModel> TBayesMultiNormal::Unlink(TModel& first, TModel* model) {
  // The head is refused here with null, because Remove would raise EModel for it.
  if (!model || model == &first) return nullptr;
  return TModel::Remove(first, *model);
}

}  // namespace sarvenna
