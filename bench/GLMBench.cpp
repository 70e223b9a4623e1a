// Cost of fitting the generalised linear models: the iteratively reweighted least
// squares of a Poisson regression and the closed-form step of the catch-effort model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <exception>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "statistics/GLM.h"
#include "statistics/P1GLM.h"

namespace {

using sarvenna::TDataVector;

constexpr int kRows = 10000;

// Poisson counts with mean exp(1 + 0.4·x1 - 0.7·x2), x uniform on [-1, 1], fixed seed.
std::unique_ptr<sarvenna::TGLM> PoissonModel(int rows) {
  std::mt19937_64 engine(20240611);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  auto y = std::make_unique<TDataVector>(rows);
  auto x1 = std::make_unique<TDataVector>(rows);
  auto x2 = std::make_unique<TDataVector>(rows);
  if (y->Count() != rows) {
    throw std::length_error("data vectors of " + std::to_string(rows) + " rows are refused");
  }
  for (int i = 0; i < rows; ++i) {
    (*x1)[i] = uniform(engine);
    (*x2)[i] = uniform(engine);
    std::poisson_distribution<int> poisson(std::exp(1.0 + 0.4 * (*x1)[i] - 0.7 * (*x2)[i]));
    (*y)[i] = poisson(engine);
  }
  auto model = std::make_unique<sarvenna::TGLM>();
  model->SetRowCount(rows);
  model->SetYColumn(std::move(y));
  model->AddXColumn(std::move(x1));
  model->AddXColumn(std::move(x2));
  model->AddConstant();
  model->SetFamily(sarvenna::gfPoissonLog);
  return model;
}

// 10,000 and 100,000 rows; a size the data vectors refuse is reported as an error.
void BM_PoissonGLMFit(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  std::unique_ptr<sarvenna::TGLM> model;
  try {
    model = PoissonModel(rows);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(model->Fit());
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PoissonGLMFit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Catches from a stock N under effort E with q = 0.001 (catch equation), stock as trials.
void BM_CatchEffortFit(benchmark::State& state) {
  std::mt19937_64 engine(7);
  std::uniform_real_distribution<double> uniform(0.5, 1.5);
  auto catches = std::make_unique<TDataVector>(kRows);
  auto effort = std::make_unique<TDataVector>(kRows);
  auto stock = std::make_unique<TDataVector>(kRows);
  for (int i = 0; i < kRows; ++i) {
    (*stock)[i] = 1000 * uniform(engine);
    (*effort)[i] = 100 * uniform(engine);
    (*catches)[i] = (*stock)[i] * (1 - std::exp(-0.001 * (*effort)[i])) * uniform(engine);
  }
  sarvenna::TP1GLM model;
  model.SetupCatchEffort(std::move(catches), std::move(effort));
  model.SetTrialsColumn(std::move(stock));
  for (auto _ : state) benchmark::DoNotOptimize(model.Fit());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CatchEffortFit)->Unit(benchmark::kMillisecond);

}  // namespace
