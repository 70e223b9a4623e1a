// Cost of the sums over one-to-one assignments, which grow as 2^n: the full log-sum and
// the leave-one-out pass that the community likelihood runs for every species, beside a
// plain reference for the same sum (Glynn's permanent formula in Gray-code order, in
// linear space, which these weights allow). Counters: the most heap bytes a call holds at
// once (PeakMiB), what is still held after the last call (HeldMiB) and how much the
// resident set grew over all the calls (ResidentGrowthMiB).
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "PeakHeap.h"
#include "numerics/Combinations.h"

namespace {

namespace heap = sarvenna::bench;

void FillRandom(sarvenna::TCombinations& table) {
  std::mt19937 generator(2024);
  std::uniform_real_distribution<double> weight(-5.0, 0.0);
  for (int r = 0; r < table.Dimension(); ++r)
    for (int c = 0; c < table.Dimension(); ++c) table.SetValue(r, c, weight(generator));
}

// Runs call once per iteration and reports its heap and resident-set figures.
template <typename Call>
void Measure(benchmark::State& state, Call&& call) {
  const std::size_t liveBefore = heap::LiveHeapBytes();
  const std::size_t residentBefore = heap::ResidentBytes();
  std::size_t peak = 0;
  for (auto _ : state) {
    heap::ResetPeakHeap();
    call();
    peak = std::max(peak, heap::PeakHeapBytes() - liveBefore);
  }
  constexpr double mebibyte = 1024.0 * 1024.0;
  state.counters["PeakMiB"] = static_cast<double>(peak) / mebibyte;
  state.counters["HeldMiB"] =
      (static_cast<double>(heap::LiveHeapBytes()) - static_cast<double>(liveBefore)) / mebibyte;
  state.counters["ResidentGrowthMiB"] =
      (static_cast<double>(heap::ResidentBytes()) - static_cast<double>(residentBefore)) / mebibyte;
}

void BM_FullLogSum(benchmark::State& state) {
  sarvenna::TCombinations table(static_cast<int>(state.range(0)));
  FillRandom(table);
  Measure(state, [&] { benchmark::DoNotOptimize(table.FullLogSum()); });
}
BENCHMARK(BM_FullLogSum)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

// Marginals of a table filled by fill, after the full log-sum they start from.
void MeasureMarginals(benchmark::State& state, void (*fill)(sarvenna::TCombinations&)) {
  sarvenna::TCombinations table(static_cast<int>(state.range(0)));
  fill(table);
  table.FullLogSum();
  double sink = 0;
  Measure(state, [&] {
    benchmark::DoNotOptimize(table.Marginals(
        [&](int, const sarvenna::TVariateArray& logWeights) { sink += logWeights[0]; }));
  });
  benchmark::DoNotOptimize(sink);
}

void BM_Marginals(benchmark::State& state) { MeasureMarginals(state, FillRandom); }
BENCHMARK(BM_Marginals)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

// Weights spanning 2000 natural log units, about one cell in seven impossible: the sums need
// their exponents kept apart, and the order of merging matters where terms meet near the
// threshold.
void FillWide(sarvenna::TCombinations& table) {
  std::mt19937 generator(2025);
  std::uniform_real_distribution<double> weight(-2000.0, 0.0);
  std::uniform_int_distribution<int> cell(0, 6);
  for (int r = 0; r < table.Dimension(); ++r)
    for (int c = 0; c < table.Dimension(); ++c)
      table.SetValue(r, c, cell(generator) == 0 && r != c ? -std::numeric_limits<double>::infinity()
                                                          : weight(generator));
}

void BM_FullLogSumWideWeights(benchmark::State& state) {
  sarvenna::TCombinations table(static_cast<int>(state.range(0)));
  FillWide(table);
  Measure(state, [&] { benchmark::DoNotOptimize(table.FullLogSum()); });
}
BENCHMARK(BM_FullLogSumWideWeights)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_MarginalsWideWeights(benchmark::State& state) { MeasureMarginals(state, FillWide); }
BENCHMARK(BM_MarginalsWideWeights)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

// log perm(exp(W)) = log(2^(1-n) Σ_δ (Π_k δ_k) Π_j Σ_i δ_i a_ij) over δ in {±1}^n with
// δ_0 = +1, one row's sign flipped per step.
double GlynnLogPermanent(const std::vector<double>& a, int n) {
  std::vector<double> sums(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) sums[static_cast<std::size_t>(j)] += a[static_cast<std::size_t>(i * n + j)];
  double total = 0;
  double sign = 1;
  std::uint64_t signs = 0;  // bit i set: δ_i = -1
  const std::uint64_t steps = std::uint64_t{1} << (n - 1);
  for (std::uint64_t step = 0;; ++step) {
    double product = sign;
    for (int j = 0; j < n; ++j) product *= sums[static_cast<std::size_t>(j)];
    total += product;
    if (step + 1 == steps) break;
    const int row = std::countr_zero(step + 1) + 1;  // Gray code: the row whose sign flips
    const double* values = &a[static_cast<std::size_t>(row * n)];
    const double factor = (signs >> row & 1u) != 0 ? 2.0 : -2.0;
    for (int j = 0; j < n; ++j) sums[static_cast<std::size_t>(j)] += factor * values[j];
    signs ^= std::uint64_t{1} << row;
    sign = -sign;
  }
  return std::log(total) - (n - 1) * std::log(2.0);
}

void BM_GlynnReference(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  sarvenna::TCombinations table(n);
  FillRandom(table);
  Measure(state, [&] {
    std::vector<double> linear(static_cast<std::size_t>(n * n));
    for (int i = 0; i < n * n; ++i) linear[static_cast<std::size_t>(i)] = std::exp(table.Data()[i]);
    benchmark::DoNotOptimize(GlynnLogPermanent(linear, n));
  });
  state.counters["AgreesWithFullLogSum"] =
      std::abs(GlynnLogPermanent([&] {
        std::vector<double> linear(static_cast<std::size_t>(n * n));
        for (int i = 0; i < n * n; ++i) linear[static_cast<std::size_t>(i)] = std::exp(table.Data()[i]);
        return linear;
      }(), n) - table.FullLogSum()) < 1e-12 * std::abs(table.FullLogSum());
}
BENCHMARK(BM_GlynnReference)->Arg(8)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
