#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "statistics/GLM.h"

namespace sarvenna {

// A data column handed to a model's setup: a pointer names a column owned elsewhere, of
// which the model makes a view named like it (null: a new empty column); a unique_ptr is
// a column the model takes over as it is.
using TColumnArgument = std::variant<TDataVector*, std::unique_ptr<TDataVector>>;

// A generalised linear model with one parameter, the coefficient of explanatory column 0
// (normally the constant), solved in closed form at each iteration:
// Values[0] = sum w·z·x / sum w·x² (McCullagh and Nelder's IRLS reduced to one
// coefficient). Set up as a catch-and-effort model (catch = stock·(1 - exp(-q·effort)),
// the stock linked as trials) or as a survey index model (index = q·stock).
class TP1GLM : public TGLM {
 public:
  // Name "Single Parameter GLM", family 1 "Poisson - Log".
  TP1GLM();
  // Reads the TGLM record.
  explicit TP1GLM(TReader& reader);

  static std::unique_ptr<TP1GLM> CreateFromReader(TReader& reader);

  // Fit is TGLM's with the closed-form step, and its 51st update raises EModel "Fit not
  // converging". A zero weighted sum of squares of column 0 raises EVector "Value
  // invalid (negative or zero) for operation"; a model without parameters raises EModel
  // "Covariate index out of range".

  // As TGLM (any column >= 0 replaces explanatory column 0) but never raises:
  // a failure leaves Values[0] = 0, FunctionValue = +inf and every logLiks entry -inf.
  void MixtureFit(const std::vector<TDataVector*>& alternatives, int column,
                  const TVariateArray& logPriors, TVariateArray& logLiks) override;

  // A catch-and-effort model ("Catch Effort Model", family 2): the response from
  // catchColumn and the offset from effort (see TColumnArgument), rows as many as the
  // catch column, a constant named "Catchability" whose parameter is "Ln(q)", the offset
  // log-transformed, incomplete rows dropped. An effort that cannot be logged raises
  // EVector "Transform requested inappropriate for these data".
  void SetupCatchEffort(TColumnArgument catchColumn, TColumnArgument effort);
  // A survey index model ("Survey Index Model", family 1): the response from index, a
  // constant whose parameter is "Ln(q)", rows as many as the index, incomplete rows
  // dropped.
  void SetupSurveyIndex(TColumnArgument index);

 protected:
  void BeginNormalEquations() override;
  void AddToNormalEquations(const TVector* weights) override;
  void SolveCoefficients() override;
  int UpdateLimit() const override;

 private:
  // Sums of the closed-form step: w·z·x and w·x² over the rows added so far.
  double numerator_ = 0;
  double denominator_ = 0;
};

}  // namespace sarvenna
