// Cost of the simplex minimiser on a hard valley and of the normal distribution function,
// the two inner loops of model fitting and kernel summaries.
#include <benchmark/benchmark.h>

#include "numerics/MathFunctions.h"
#include "numerics/Probab.h"

namespace {

double Rosenbrock(const sarvenna::TVariateArray& x) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const double valley = x[i + 1] - x[i] * x[i], slope = 1 - x[i];
    sum += 100 * valley * valley + slope * slope;
  }
  return sum;
}

void BM_MinimiseRosenbrock5(benchmark::State& state) {
  sarvenna::TMathFunction function(5);
  function.Objective = Rosenbrock;
  for (auto _ : state) {
    sarvenna::TVariateArray p{-1.2, 1, -1.2, 1, -1.2};
    const int code = function.Minimise(p, {0.5, 0.5, 0.5, 0.5, 0.5}, 200000, 0, 100, nullptr);
    benchmark::DoNotOptimize(code);
    benchmark::DoNotOptimize(p.data());
  }
  state.counters["result"] = function.FunctionValue;
}
BENCHMARK(BM_MinimiseRosenbrock5)->Unit(benchmark::kMillisecond);

void BM_NormalCDFMillion(benchmark::State& state) {
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < 1000000; ++i) sum += sarvenna::TNormal::NormalCDF(-8 + 1.6e-5 * i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_NormalCDFMillion)->Unit(benchmark::kMillisecond);

}  // namespace
