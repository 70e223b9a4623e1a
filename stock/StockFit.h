#pragma once

#include <string>
#include <vector>

namespace sarvenna {

class TMSStock;

// One period of a series a stock was fitted to: the observation, the model's fitted value
// (both on the scale of the series' model, e.g. Ln(index) for a log-normal index) and the
// residual, observed - fitted. Period counts from 0, the first period of the stock's data.
struct TFittedPoint {
  int Period = 0;
  double Observed = 0;
  double Fitted = 0;
  double Residual = 0;
};

// A series of the stock (a gear's catch and effort, a population index) with its points.
struct TFittedSeries {
  std::string Name;
  std::vector<TFittedPoint> Points;
};

// What a stock's fit to its data says at its estimates: the objective (the sum of its
// series models' negative log-likelihoods, less terms free of the parameters), how the fit
// ended, the number of observations used, and every series observed and fitted.
struct TStockFit {
  double Objective = 0;
  // Whether the estimates are usable: false when the stock collapses at them.
  bool Valid = false;
  // The fit's own report when it ran in this session (TModel::FitStatus: a parameter
  // stopped on a bound, a search that did not converge); otherwise, as a model file does
  // not keep it, the parameters found on one of their bounds, or "no parameter on a bound".
  std::string Status;
  int Observations = 0;
  std::vector<TFittedSeries> Series;
};

// Works the stock's trajectory and series models at its estimates (its parameters worked
// back from the current state, as a fit leaves them) and reports the fit there. The stock
// is left as a fit at those estimates leaves it; its parameters do not change.
TStockFit StockFitAtEstimates(TMSStock& stock);

}  // namespace sarvenna
