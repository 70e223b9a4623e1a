#include "stock/StockFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "stock/MSStock.h"

namespace sarvenna {
namespace {

// A logistic stock (r = 0.4, Binf = 10000, q = 0.0005 from 0.9 Binf) fished by one gear
// over 25 periods of effort rising from 200 to 1300 and falling back to 300, its catches
// B (1 - e^-qE) with log-normal noise (sd 0.05, seed 1234); or a closed population of 3000
// fished with q = 0.01 over 30 periods (kind 1, the depletion experiment). Fitted.
std::unique_ptr<TMSStock> FittedStock(int kind) {
  GlobalRan().SetSeed(1234);
  const int periods = kind == 3 ? 25 : 30;
  auto stock = std::make_unique<TMSStock>(0);
  stock->SetKind(kind);
  stock->SetNumberOfGears(1);
  stock->TotalCatch().SetLength(periods);
  stock->RefreshColumns();
  double biomass = kind == 3 ? 9000 : 3000;
  for (int t = 0; t < periods; ++t) {
    double effort = 5 + (t * 7) % 11, q = 0.01;
    if (kind == 3) {
      effort = t < 15 ? 200 + 1100.0 * t / 14 : 1300 - 1000.0 * (t - 14) / 10;
      q = 0.0005;
    }
    const double noise = std::exp(0.05 * GlobalRan().Normal() - 0.05 * 0.05 / 2);
    const double c = biomass * (1 - std::exp(-q * effort)) * noise;
    stock->TotalCatch()[t] = c;
    stock->CatchColumn(0)[t] = c;
    stock->EffortColumn(0)[t] = effort;
    biomass += (kind == 3 ? 0.4 * biomass * (1 - biomass / 10000) : 0) - c;
  }
  stock->AddGearGLM(0);
  stock->Fit();
  return stock;
}

// The stock written and read back, as a model file holds it.
std::unique_ptr<TMSStock> ReadBack(TMSStock& stock) {
  int counter = 1;
  stock.AssignColumnIds(counter);
  std::stringstream stream;
  {
    TWriter writer(stream);
    stock.WriteTo(writer);
  }
  TReader reader(stream);
  return std::make_unique<TMSStock>(reader);
}

// At its estimates a stock gives the objective its fit reached, every observation with
// the catch its model expects there, B (1 - e^-qE), and the same again when read from a
// file, which keeps neither the objective nor the trajectory's starting value.
TEST(StockFitTest, EstimatesGiveTheFitsObjectiveAndExpectedCatches) {
  for (const int kind : {3, 1}) {
    auto stock = FittedStock(kind);
    const double reached = -stock->FunctionValue;
    ASSERT_TRUE(std::isfinite(reached)) << kind;
    const TStockFit fit = StockFitAtEstimates(*stock);
    ASSERT_TRUE(fit.Valid) << kind;
    EXPECT_NEAR(fit.Objective, reached, 1e-9 * std::abs(reached)) << kind;
    const int periods = kind == 3 ? 25 : 30;
    EXPECT_EQ(fit.Observations, periods) << kind;
    ASSERT_EQ(fit.Series.size(), 1u);
    ASSERT_EQ(fit.Series[0].Points.size(), static_cast<std::size_t>(periods));
    const double q = std::exp(stock->GLM(0).GetValue(0));
    const TPopulation& population = stock->Population(0);
    for (int t = 0; t < periods; ++t) {
      const TFittedPoint& point = fit.Series[0].Points[static_cast<std::size_t>(t)];
      EXPECT_EQ(point.Period, t);
      EXPECT_EQ(point.Observed, stock->CatchColumn(0)[t]) << kind << " period " << t;
      const double expected = population[t] * (1 - std::exp(-q * stock->EffortColumn(0)[t]));
      EXPECT_NEAR(point.Fitted, expected, 1e-9 * expected) << kind << " period " << t;
      EXPECT_EQ(point.Residual, point.Observed - point.Fitted);
    }

    auto read = ReadBack(*stock);
    const TStockFit again = StockFitAtEstimates(*read);
    EXPECT_NEAR(again.Objective, reached, 1e-9 * std::abs(reached)) << kind << " read back";
    EXPECT_EQ(again.Observations, periods);
  }
}

// How the fit ended: its own words in the session that fitted it; read from a file, the
// parameters that sit on a bound.
TEST(StockFitTest, StatusNamesTheParametersOnABound) {
  auto stock = FittedStock(1);
  stock->SetFitStatus("fit did not converge");
  EXPECT_EQ(StockFitAtEstimates(*stock).Status, "fit did not converge");
  auto read = ReadBack(*stock);
  EXPECT_EQ(StockFitAtEstimates(*read).Status, "no parameter on a bound");
  read->SetValue(1, 1);  // the proportion of the experiment's area, at most 1
  EXPECT_EQ(StockFitAtEstimates(*read).Status, "on the upper bound of Bnow (1)");
}

}  // namespace
}  // namespace sarvenna
