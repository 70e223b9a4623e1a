// Cost of one evaluation of the community objective: S² GLM fits for the species-by-rank
// table, then the passes of leave-one-out mixture refits over the assignment sums.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "numerics/MemorySheet.h"
#include "numerics/Probab.h"
#include "stock/Community.h"

namespace {

using sarvenna::TMemoryRange;
using sarvenna::TMemorySheet;
using sarvenna::TSpAbModel;

// S species from a geometric series (N1 = 20000, k = 0.7 unless given) fished down with one
// gear over 12 periods at catchability q, catches with noise of the Poisson's spread (fixed
// seed), and one catch-and-effort model per species.
std::unique_ptr<TSpAbModel> GeometricCommunity(int species, double first = 20000, double ratio = 0.7,
                                               double q = 0.05) {
  constexpr int periods = 12;
  sarvenna::TRan ran;
  ran.SetSeed(2024);
  TMemorySheet sheet;
  sheet.SetText(1, 1, "Effort");
  for (int t = 0; t < periods; ++t) sheet.SetNumber(t + 2, 1, 3 + (t * 5) % 4);
  for (int s = 0; s < species; ++s) {
    sheet.SetText(1, s + 2, "Catch " + std::to_string(s));
    double stock = first * std::pow(ratio, s);
    for (int t = 0; t < periods; ++t) {
      const double mean = stock * (1 - std::exp(-q * (3 + (t * 5) % 4)));
      const double c = std::max(1.0, std::round(mean + std::sqrt(mean) * ran.Normal()));
      sheet.SetNumber(t + 2, s + 2, c);
      stock -= c;
    }
  }
  auto model = std::make_unique<TSpAbModel>();
  model->SetNumberOfSpecies(species);
  model->SetNumberOfGears(1);
  model->ImportFromRange(TMemoryRange(sheet, 1, 1, periods + 1, species + 1), true, true);
  std::vector<sarvenna::TDataVector*> responses;
  model->AddCatchEffortGLMs(responses);
  model->SelectAbundanceType(sarvenna::atGeometric);
  model->RefreshColumns();
  return model;
}

void BM_CommunityObjective(benchmark::State& state) {
  auto model = GeometricCommunity(static_cast<int>(state.range(0)));
  const sarvenna::TVariateArray p = {21000, 0.7};
  for (auto _ : state) benchmark::DoNotOptimize(model->CommunityObjective(p));
}
BENCHMARK(BM_CommunityObjective)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
// Twenty-five species, fished lightly enough (a quarter of each stock) that a species may
// hold any of a dozen ranks around its own: the sums run over 2^25 column subsets.
void BM_CommunityObjective25(benchmark::State& state) {
  auto model = GeometricCommunity(25, 200000, 0.9, 0.005);
  const sarvenna::TVariateArray p = {200000, 0.9};
  for (auto _ : state) benchmark::DoNotOptimize(model->CommunityObjective(p));
}
BENCHMARK(BM_CommunityObjective25)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
