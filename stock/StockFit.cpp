/*
 * Reports how a multi-stock fit stands at its current estimates. It refreshes the stock and turns
 * the estimates back into the first population's trajectory parameters. It then takes the status
 * either from the fit or from a scan of the parameter bounds, and evaluates the objective at those
 * parameters. If the objective is finite, it collects each series model's observed and fitted
 * values by period.
 */
#include "stock/StockFit.h"

#include <algorithm>
#include <cmath>

#include "numerics/NumberFormat.h"
#include "stock/MSStock.h"

namespace sarvenna {

namespace {

// True when x lies on the finite bound, as the fit tells a parameter stopped there.
bool OnBound(double x, double bound) {
  // The tolerance is relative beyond magnitude 1; for example, a bound of 1000 matches within
  // 1e-6. An infinite bound never matches.
  return std::isfinite(bound) && std::abs(x - bound) <= 1e-9 * std::max(1.0, std::abs(bound));
}

// The parameters of params (the trajectory's form) found on one of their bounds.
std::string BoundStatus(TPopulation& population, const TVariateArray& params) {
  TVariateArray lower, upper;
  population.GetLowerBounds(lower);
  population.GetUpperBounds(upper);
  std::string text;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto at = [&](const TVariateArray& bounds, const char* which) {
      if (i >= bounds.size() || !OnBound(params[i], bounds[i])) return false;
      text += (text.empty() ? "" : "; ") + std::string("on the ") + which + " bound of " +
              population.ParameterName(static_cast<int>(i)) + " (" + FloatToStr(bounds[i]) + ")";
      return true;
    };
    // The upper bound is checked only when the lower one does not match, so each parameter is
    // listed at most once.
    if (!at(lower, "lower")) at(upper, "upper");
  }
  return text.empty() ? "no parameter on a bound" : text;
}

}  // namespace

TStockFit StockFitAtEstimates(TMSStock& stock) {
  TStockFit fit;
  stock.RefreshColumns();
  TPopulation& population = stock.Population(0);
  // The estimates hold the current state in place of the trajectory's first parameter.
  TVariateArray params(stock.Values());
  // Truncates or pads with zeros to exactly the population's own parameter count before the
  // conversion fills it.
  params.resize(static_cast<std::size_t>(population.NumberOfOwnParameters()));
  population.ParametersFromEstimates(params);
  fit.Status = stock.FitStatus().empty() ? BoundStatus(population, params) : stock.FitStatus();
  fit.Objective = stock.Objective(params);
  fit.Valid = std::isfinite(fit.Objective);
  // A non-finite objective returns the status and objective with no series or observations.
  if (!fit.Valid) return fit;
  for (int i = 0; i < stock.NumberOfGLMs(); ++i) {
    const TGLM& glm = stock.GLM(i);
    const TDataVector* observed = glm.YColumn();
    if (observed == nullptr) continue;
    TFittedSeries series;
    series.Name = glm.Name();
    const TRowMap& map = glm.RowMap();
    // Rows stop at the shortest of the row count, observed values and fitted values.
    for (int r = 0; r < glm.RowCount() && r < observed->Count() && r < glm.Fitted().Count(); ++r) {
      const double y = (*observed)[r], mu = glm.Fitted()[r];
      // Non-finite pairs are skipped and are not counted as observations.
      if (!std::isfinite(y) || !std::isfinite(mu)) continue;
      // The row map translates a row to its period; without a map, or past its end, the row index
      // is used as the period.
      const int period = map && r < static_cast<int>(map->size()) ? (*map)[r] : r;
      series.Points.push_back({period, y, mu, y - mu});
    }
    fit.Observations += static_cast<int>(series.Points.size());
    fit.Series.push_back(std::move(series));
  }
  return fit;
}

}  // namespace sarvenna
