// The Fourier transform that every kernel smoothing and bandwidth search runs.
#include <benchmark/benchmark.h>

#include <cmath>

#include "numerics/Vector.h"

namespace {

void BM_RealFFT(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  sarvenna::TVector signal(n);
  for (int k = 0; k < n; ++k) signal[k] = std::sin(0.1 * k) + 0.01 * k;
  sarvenna::TVector work(n);
  for (auto _ : state) {
    work.Assign(signal);
    work.RealFFT(1);
    benchmark::DoNotOptimize(work.Data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RealFFT)->Arg(256);

}  // namespace
