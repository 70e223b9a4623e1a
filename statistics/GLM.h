#pragma once

#include <array>
#include <memory>
#include <vector>

#include "statistics/LinearModel.h"

namespace sarvenna {

// The families of a generalised linear model (error distribution and link); the value is
// stored in model files.
enum GLMFamily : int { gfNormalIdentity = 0, gfPoissonLog = 1, gfPoissonCatchEquation = 2 };
inline constexpr int kGLMFamilyCount = 3;
extern const std::array<const char*, kGLMFamilyCount> GLMFamilyNames;

inline constexpr const char* kModelTypeDoesNotExist = "Model type does not exist";
inline constexpr const char* kFitNotConverging = "Fit not converging";

// Where MixtureFit puts its alternatives, in the link codes of a stock's GLMs: a value
// k >= 0 is explanatory column k, MixtureResponse the response, any other negative value
// the trials column.
inline constexpr int MixtureResponse = -3;

// The element-wise operations of one family and the rows they read (defined with the
// families in GLM.cpp).
struct TFamilyOperations;
struct TFamilyRows;

// A generalised linear model fitted by iteratively reweighted least squares (McCullagh
// and Nelder, Generalized Linear Models, 2nd ed., section 2.5) with three families:
//   0 "Normal - Identity"         mu = eta, one weighted least-squares step;
//   1 "Poisson - Log"             mu = t·exp(eta) (t the trials column when present);
//   2 "Poisson - Catch Equation"  mu = t·(1 - exp(-exp(eta))), t the trials column
//                                 (required), e.g. catch from a stock t under effort.
// eta is the linear predictor (plus the offset column). The family binds the starting
// values, inverse link, working weights and working response, the residual weights and
// the objective (NormalNegLogLik or PoissonNegLogLik of TLinearModel).
//
// State after Fit: Values (coefficients), Fitted, WorkingResponse (the last linear
// predictor), the decomposition, PreviousValue and FunctionValue (the objective).
// Weights is owned by the model while the family needs it (families 1 and 2, and
// family 0 with a variance column).
class TGLM : public TLinearModel {
 public:
  // Family 0 "Normal - Identity", FirstPassConverged false.
  TGLM();
  // Reads the TLinearModel record and the family; SetFamily rebinds the operations
  // (a family outside 0..2 raises EModel "Model type does not exist").
  explicit TGLM(TReader& reader);
  ~TGLM() override;

  static std::unique_ptr<TGLM> CreateFromReader(TReader& reader);
  // Record: the TLinearModel record, then Integer: Family.
  void WriteTo(TWriter& writer) const override;

  // As TLinearModel; the cross-product matrix and right-hand side follow ParameterSlots.
  void SetCount(int n) override;
  // Iteratively reweighted least squares from the family's starting values. Families 1
  // and 2 iterate until the objective changes by less than Tolerance; the 50th update
  // raises EModel "Fit not converging" (so 49 updates are allowed). Returns the objective
  // (also left in FunctionValue). Raises EModel "Data vector not found" without a
  // response, or for family 2 without a trials column, and as RequireNoFactors for a
  // factor covariate, both before anything changes; "Error: no SVD convergence" from the
  // decomposition propagates.
  double Fit() override;
  // The family's inverse link of TLinearModel's prediction.
  double Predict(const TVariateArray& x) const override;
  // As TLinearModel; the working weights and response follow the row count.
  void SetRowCount(int n) override;
  // As TLinearModel. With a variance column the model owns a Weights vector; removing it
  // frees the Weights of the normal family (the Poisson families keep theirs).
  void SetVarianceColumn(std::unique_ptr<TDataVector> column) override;
  // Residuals := (y - Fitted)/w with w := the family's residual weights written into
  // Weights (normal: v; Poisson: v·Fitted, Fitted without v), or y - Fitted for a model
  // without Weights. The residual bootstrap rescales with the same Weights.
  const TVector& Residuals() override;

  // e to the power of the objective at the parameters a[Offset..] (ImportValues, then
  // Evaluate).
  virtual double ExpNegLogLikAt(const TVariateArray& a);
  // Fit over alternative data columns by expectation-maximisation. Alternative i (not
  // owned) replaces the column named by column (MixtureResponse and the other link codes
  // above) and has log prior weight logPriors[i]; an infinite prior excludes it.
  // logLiks receives one log-likelihood per alternative (-inf for excluded ones). Each
  // pass evaluates every alternative at the current coefficients, a_i = logPriors[i] +
  // logLiks[i], m = max a_i, d_i = m - a_i; FunctionValue := the mixture's negative
  // log-likelihood -(m + ln sum exp(-d_i)) over d_i < MaxExponent. When it changed by
  // less than Tolerance the fit ends (FirstPassConverged := on the first pass);
  // otherwise the coefficients are refitted by one IRLS step over all alternatives with
  // the posterior weights exp(-d_i) times the family's working weights. The 51st pass
  // raises EModel "Fit not converging". The last alternative stays attached. Raises
  // EModel "Data vector not found" when the replaced column is absent and
  // "Covariate index out of range" for a column beyond the explanatory columns;
  // logPriors shorter than alternatives raises std::out_of_range.
  virtual void MixtureFit(const std::vector<TDataVector*>& alternatives, int column,
                          const TVariateArray& logPriors, TVariateArray& logLiks);

  // Binds the operations of family f and gives the model the Weights vector the family
  // needs (freed for family 0 without a variance column). f outside 0..2 raises EModel
  // "Model type does not exist" and changes nothing.
  void SetFamily(int f);
  GLMFamily Family() const { return family_; }
  // WorkingResponse := eta = sum_j Values[j]·XColumns[j] (+ offset). A model with factor
  // columns raises EModel "Factors not implemented yet".
  void LinearPredictor();
  // LinearPredictor, inverse link, Fitted := Fitted·t with a trials column; returns the
  // family's objective. FunctionValue is not changed.
  double Evaluate();

  // The linear predictor (or working response during a fit).
  const TVector& WorkingResponse() const { return workingResponse_; }
  // Number of IRLS updates (passes of MixtureFit) of the last fit, the failing one
  // included.
  int Updates() const { return updates_; }

  // Set by MixtureFit: true when it converged on its first pass, without a refit.
  bool FirstPassConverged = false;

 protected:
  // Checks the columns a fit needs (a response, trials for family 2, every special column
  // of RowCount rows: EModel "Data vector not found" or EVector "Error: Vector lengths
  // incompatible") and sizes the working vectors to the rows.
  TFamilyRows PrepareRows();
  // Fitted := the inverse link of WorkingResponse, times t with a trials column.
  void ApplyInverseLink();
  // The family's objective for the current Fitted.
  double Objective();
  // z := the family's starting values from y and t (Fitted holds the starting means),
  // minus the offset.
  void StartWorkingResponse(const TFamilyRows& rows);
  // z := the family's working response for the current Fitted and eta (y for a family
  // without an update), minus the offset.
  void UpdateWorkingResponse(const TFamilyRows& rows);
  // Weights := the family's working weights (1/v, or 1, for the normal family) times
  // scale; nothing for a model without Weights.
  void UpdateWeights(const TFamilyRows& rows, double scale);
  // The update of Fit that raises "Fit not converging" (50 here).
  virtual int UpdateLimit() const;
  // The replaced column of MixtureFit; raises as documented there.
  TDataVector& MixtureColumn(int column);
  // One pass of MixtureFit: evaluates every alternative with a finite prior into logLiks
  // and returns the mixture's negative log-likelihood (+inf when no alternative carries
  // weight); posterior receives exp(-d_i), 0 for alternatives left out.
  double EvaluateAlternatives(const std::vector<TDataVector*>& alternatives, int column,
                              const TVariateArray& logPriors, TVariateArray& logLiks,
                              TVariateArray& posterior);
  // Whether the family iterates (has working weight and response updates).
  bool Iterates() const;

  int updates_ = 0;

 private:
  void SubtractOffset();

  GLMFamily family_ = gfNormalIdentity;
  const TFamilyOperations* operations_ = nullptr;  // one of the static family tables
};

}  // namespace sarvenna
