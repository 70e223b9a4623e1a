/*
 * Implements a GLM with one coefficient, solved in closed form. At each iteration TGLM calls
 * BeginNormalEquations, then AddToNormalEquations, then SolveCoefficients; the two sums collected
 * between these calls give the coefficient. MixtureFit turns any failure into values that no
 * mixture can favour. The two setups build the response and offset columns from column arguments,
 * add a constant and drop incomplete rows.
 */
#include "statistics/P1GLM.h"

#include <cmath>
#include <exception>
#include <limits>

namespace sarvenna {

namespace {

// The model's own column for a setup argument (see TColumnArgument).
std::unique_ptr<TDataVector> TakeColumn(TColumnArgument& argument) {
  // A non-null unique_ptr is moved into the model. An empty unique_ptr is not a pointer
  // alternative, so it falls through to the new empty column below.
  if (auto* owned = std::get_if<std::unique_ptr<TDataVector>>(&argument); owned && *owned) {
    return std::move(*owned);
  }
  auto* const* source = std::get_if<TDataVector*>(&argument);
  if (!source || !*source) return std::make_unique<TDataVector>();
  // The view is given its source's name, so the model's column reads like the column it was made
  // from.
  std::unique_ptr<TDataVector> view = TDataVector::CreateView(**source);
  view->SetName((*source)->Name());
  return view;
}

}  // namespace

TP1GLM::TP1GLM() {
  SetName("Single Parameter GLM");
  SetFamily(gfPoissonLog);
}

TP1GLM::TP1GLM(TReader& reader) : TGLM(reader) {}

std::unique_ptr<TP1GLM> TP1GLM::CreateFromReader(TReader& reader) {
  return std::make_unique<TP1GLM>(reader);
}

// ---- Closed-form step -----------------------------------------------------------------------

void TP1GLM::BeginNormalEquations() {
  numerator_ = 0;
  denominator_ = 0;
}

void TP1GLM::AddToNormalEquations(const TVector* weights) {
  const TDataVector& x = GetXColumn(0);
  const TVector& z = workingResponse_;
  // Rows are those of the working response. Longer x or weight columns are allowed, and only their
  // first z.Count() entries are used.
  if (x.Count() < z.Count() || (weights && weights->Count() < z.Count())) {
    throw EVector(kVectorLengthsIncompatible);
  }
  for (int i = 0; i < z.Count(); ++i) {
    const double wx = (weights ? (*weights)[i] : 1.0) * x[i];
    numerator_ += wx * z[i];
    denominator_ += wx * x[i];
  }
}

void TP1GLM::SolveCoefficients() {
  // Worked example: x all 1, w = (1, 2), z = (0.5, 1.0). Then numerator = 0.5 + 2 = 2.5 and
  // denominator = 3, so the coefficient is 0.833. A zero denominator gives inf or NaN, which is
  // refused below.
  const double coefficient = numerator_ / denominator_;
  if (!std::isfinite(coefficient)) throw EVector(kValueInvalidForOperation);
  values_[0] = coefficient;
}

int TP1GLM::UpdateLimit() const {
  return 51;
}

void TP1GLM::MixtureFit(const std::vector<TDataVector*>& alternatives, int column,
                        const TVariateArray& logPriors, TVariateArray& logLiks) {
  try {
    // The model has only explanatory column 0, so any non-negative column index is passed on as 0.
    // Negative values pass through unchanged.
    TGLM::MixtureFit(alternatives, column >= 0 ? 0 : column, logPriors, logLiks);
  } catch (const std::exception&) {
    if (Count() > 0) values_[0] = 0;
    FunctionValue = std::numeric_limits<double>::infinity();
    // A -inf for every alternative gives this model zero weight in the mixture.
    logLiks.assign(alternatives.size(), -std::numeric_limits<double>::infinity());
  }
}

// ---- Setups ---------------------------------------------------------------------------------

void TP1GLM::SetupCatchEffort(TColumnArgument catchColumn, TColumnArgument effort) {
  std::unique_ptr<TDataVector> response = TakeColumn(catchColumn);
  // The row count is taken from the catch column before the column is moved into the model.
  SetRowCount(response->Count());
  SetFamily(gfPoissonCatchEquation);
  SetYColumn(std::move(response));
  SetOffsetColumn(TakeColumn(effort));
  AddConstant();
  GetXColumn(0).SetName("Catchability");
  SetParameterName(0, "Ln(q)");
  SetName("Catch Effort Model");
  // The log transform is applied after the offset column is installed, so that the transform acts
  // on the model's own column.
  OffsetColumn()->ChangeTransform(trLog);
  // Incomplete rows are dropped last, once the response, offset and constant columns all exist.
  DropIncompleteRows();
}

void TP1GLM::SetupSurveyIndex(TColumnArgument index) {
  SetFamily(gfPoissonLog);
  SetYColumn(TakeColumn(index));
  AddConstant();
  SetParameterName(0, "Ln(q)");
  SetName("Survey Index Model");
  // Unlike the catch-effort setup, the row count is read back from the response column after it
  // has been installed.
  SetRowCount(YColumn()->Count());
  DropIncompleteRows();
}

}  // namespace sarvenna
