#include <benchmark/benchmark.h>

#include "stock/Logistic.h"

namespace sarvenna {
namespace {

// 100,000 logistic projections of 20 periods with two gears and a binding quota, the
// inner loop of an analysis run: every projection cuts the effort, so the efforts are
// reset before each one as the analysis does.
void BM_LogisticProjections(benchmark::State& state) {
  TLogistic stock;
  stock.SetNumberOfGears(2);
  stock.SetNow(10);
  stock.SetProjectionLength(19);  // 20 projected periods
  stock.SetQuota(stock.Now(), 1e9);
  stock.SetFutureQuota(60);
  TVariateArray params{0.5, 0.5, 1000, 0.01, 0.02};
  for (auto _ : state) {
    int valid = 0;
    for (int k = 0; k < 100000; ++k) {
      stock.SetEffort(0, stock.Now(), 10);
      stock.SetEffort(1, stock.Now(), 5);
      stock.SetFutureEffort(0, 10);
      stock.SetFutureEffort(1, 5);
      params[0] = 0.3 + 0.5 * (k % 100) / 100.0;
      stock.Project(params);
      valid += stock.Valid();
    }
    benchmark::DoNotOptimize(valid);
  }
}
BENCHMARK(BM_LogisticProjections)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sarvenna
