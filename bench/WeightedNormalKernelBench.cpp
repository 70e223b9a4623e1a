// Cost of one weighted normal kernel cycle as the analysis runs it for every control
// level: bin the observations (10,000 as a run draws, and 100,000), normalise, select the
// bandwidth, smooth, summarise.
#include <benchmark/benchmark.h>

#include <vector>

#include "numerics/Probab.h"
#include "probability/WeightedNormalKernel.h"

namespace {

void BM_WeightedNormalKernelCycle(benchmark::State& state) {
  sarvenna::TRan ran;
  ran.SetSeed(17);
  std::vector<double> observations(static_cast<std::size_t>(state.range(0)));
  for (double& x : observations) x = ran.Normal();
  sarvenna::TWeightedNormalKernel kernel;
  for (auto _ : state) {
    kernel.SetRange(-1, 1);
    for (double x : observations) kernel.AddObservation(x);
    kernel.Normalise();
    kernel.FitBandwidth();
    kernel.Smooth();
    kernel.Summarise();
    benchmark::DoNotOptimize(kernel.MeanValue());
  }
  state.counters["bandwidth"] = kernel.Bandwidth();
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(observations.size()));
}
BENCHMARK(BM_WeightedNormalKernelCycle)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
