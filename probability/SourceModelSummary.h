#pragma once

#include <optional>
#include <string>
#include <vector>

#include "numerics/Vector.h"
#include "stock/StockFit.h"

namespace sarvenna {

class TKernelPDFList;

// One parameter a member of the probability model list gives evidence on: its estimate at
// the optimum of the source model's fit (a stock's or a regression's), and the mean and the 5% and 95% quantiles
// (SampleQuantile) of the member's data rows, the replicates the analysis draws from (a
// stock's bootstrap, an interview's answers, an expert's judgements). All in the units the
// list combines them in; Missing where there is nothing to give.
struct TParameterSummary {
  std::string Name;  // the assessment's parameter: r, Binf, q00, ...
  double Estimate = Missing;
  double Mean = Missing;
  double Lower = Missing;  // 5% quantile
  double Upper = Missing;  // 95% quantile
};

// What one source of evidence says: the member's name, its source model (empty for data
// given as they stand, such as frequency judgements), the number of data rows, every
// parameter, and for a stock fitted to catch and effort or index series its fit at the
// estimates.
struct TSourceModelSummary {
  std::string Name;
  std::string Source;
  int Rows = 0;
  std::vector<TParameterSummary> Parameters;
  std::optional<TStockFit> Fit;
};

// The summary of every member of the list, in member order. A stock's trajectory and
// series models are worked at its estimates (StockFitAtEstimates); nothing else changes.
std::vector<TSourceModelSummary> SummariseSourceModels(TKernelPDFList& list);

}  // namespace sarvenna
