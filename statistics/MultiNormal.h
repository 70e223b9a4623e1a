#pragma once

#include <memory>

#include "numerics/ArrayTypes.h"
#include "numerics/SqMatrix.h"
#include "numerics/Vector.h"
#include "statistics/Model.h"

namespace sarvenna {

class TReader;
class TWriter;

// A normal distribution over the model's n parameters: a centre (Mean), the matrix of the
// quadratic form of the density (Precision), the covariance and its upper Cholesky factor
// U (UᵀU = Covariance) for random draws, and a scale per variable that derived kernel
// densities use for their standardisation.
//
// The density is exp(-q/2)·(2π)^(-n/2) with q = (x - Mean)ᵀ·Precision·(x - Mean); no
// determinant of the covariance enters it, so it is a density only up to a constant
// factor shared by every distribution with the same covariance. Bounds are those of the
// parametrised function (none unless set); a point on a bound lies inside.
//
// Owns its three matrices and its scratch vector; the density and Draw use the scratch
// vector, so they are not re-entrant. The objective is bound to LogDensity.
class TMultiNormal : public TModel {
 public:
  // n < 0 counts as 0. Mean 0, Scale 1, the three matrices the identity; name
  // "Multivariate Normal".
  explicit TMultiNormal(int n);
  // Reads the record written by WriteTo.
  explicit TMultiNormal(TReader& reader);
  ~TMultiNormal() override;

  static std::unique_ptr<TMultiNormal> CreateFromReader(TReader& reader);

  // Record: the model record, then Covariance, CholeskyFactor and Precision (matrix
  // records), then Mean and Scale (real arrays).
  void WriteTo(TWriter& writer) const override;

  // The model's SetCount, then the matrices keep their top-left block (new entries 0),
  // Mean keeps its first values, and every Scale entry (old ones too) becomes 1.
  void SetCount(int n) override;

  // exp(-q/2)·Normaliser, without the bounds test.
  virtual double DensityUnbounded(const TVariateArray& x);
  // 0 when x lies outside the bounds, else DensityUnbounded.
  virtual double Density(const TVariateArray& x);
  // -inf outside the bounds, else ln(Normaliser) - q/2.
  virtual double LogDensity(const TVariateArray& x);
  // out := Mean + (independent standard normal deviates)ᵀ·CholeskyFactor, n values from
  // GlobalRan. When anything raises, out holds Mean and the exception propagates.
  virtual void Draw(TVariateArray& out);

  TSqMatrix& Precision() { return *precision_; }
  const TSqMatrix& Precision() const { return *precision_; }
  TSqMatrix& Covariance() { return *covariance_; }
  const TSqMatrix& Covariance() const { return *covariance_; }
  TSqMatrix& CholeskyFactor() { return *choleskyFactor_; }
  const TSqMatrix& CholeskyFactor() const { return *choleskyFactor_; }
  TVariateArray& Mean() { return mean_; }
  const TVariateArray& Mean() const { return mean_; }
  TVariateArray& Scale() { return scale_; }
  const TVariateArray& Scale() const { return scale_; }
  double Normaliser() const { return normaliser_; }

 protected:
  // q for x (WorkVector := x - Mean).
  double QuadraticFormAt(const TVariateArray& x);
  // The scratch vector of the density and of Draw (n elements, kind vkRow).
  TVector& WorkVector() { return *workVector_; }

 private:
  // Sizes WorkVector, Mean and Scale to the current count and recomputes Normaliser.
  void FitArraysToCount();

  std::unique_ptr<TSqMatrix> precision_;
  std::unique_ptr<TSqMatrix> covariance_;
  std::unique_ptr<TSqMatrix> choleskyFactor_;
  std::unique_ptr<TVector> workVector_;
  TVariateArray mean_;
  TVariateArray scale_;
  double normaliser_ = 1.0;
};

// A multivariate normal whose following models (Next) act as its prior: the log
// posterior of the chain starting at a model is the sum of the objectives of every model
// in it (each by default its own LogDensity), so the chain's densities multiply.
//
// The chain is owned by its first model as for every model (Next); Unlink hands a removed
// model back to the caller.
class TBayesMultiNormal : public TMultiNormal {
 public:
  explicit TBayesMultiNormal(int n);
  explicit TBayesMultiNormal(TReader& reader);

  static std::unique_ptr<TBayesMultiNormal> CreateFromReader(TReader& reader);

  // exp(Objective(x)) and Objective(x).
  virtual double Likelihood(const TVariateArray& x);
  virtual double LogLikelihood(const TVariateArray& x);
  // Objective(x) + LogPrior(x).
  virtual double LogPosterior(const TVariateArray& x);
  // The log posterior of the chain starting at Next: Next's LogPosterior when it is a
  // Bayesian normal, else the sum of the objectives along the chain; 0 without Next.
  virtual double LogPrior(const TVariateArray& x);
  virtual double Posterior(const TVariateArray& x);
  virtual double Prior(const TVariateArray& x);

  // Number of models in the chain starting here (1 without Next).
  int ChainLength() const;
  // Removes model from the chain starting at first: the link to it is replaced by
  // model's Next and model's own Next is cleared. Returns model, now owned by the caller;
  // null (nothing changed) when model is null, is first, or is not in the chain.
  static std::unique_ptr<TModel> Unlink(TModel& first, TModel* model);
};

}  // namespace sarvenna
