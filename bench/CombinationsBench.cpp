// Cost of the sums over one-to-one assignments, which grow as 2^n: the full log-sum and
// the leave-one-out pass that the community likelihood runs for every species.
#include <benchmark/benchmark.h>

#include <random>

#include "numerics/Combinations.h"

namespace {

void FillRandom(sarvenna::TCombinations& table) {
  std::mt19937 generator(2024);
  std::uniform_real_distribution<double> weight(-5.0, 0.0);
  for (int r = 0; r < table.Dimension(); ++r)
    for (int c = 0; c < table.Dimension(); ++c) table.SetValue(r, c, weight(generator));
}

void BM_FullLogSum(benchmark::State& state) {
  sarvenna::TCombinations table(static_cast<int>(state.range(0)));
  FillRandom(table);
  for (auto _ : state) benchmark::DoNotOptimize(table.FullLogSum());
}
BENCHMARK(BM_FullLogSum)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_Marginals(benchmark::State& state) {
  sarvenna::TCombinations table(static_cast<int>(state.range(0)));
  FillRandom(table);
  table.FullLogSum();
  double sink = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.Marginals(
        [&](int, const sarvenna::TVariateArray& logWeights) { sink += logWeights[0]; }));
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_Marginals)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
