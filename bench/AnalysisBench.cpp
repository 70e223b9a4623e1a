// Cost of the analysis of a constructed logistic assessment (one species, two gears, one
// frequency member, three fishers scoring with their own preferences, 20 projected
// periods): the control-level run at the defaults (100 simulations, 16 levels) and at
// 10,000 simulations by 51 levels on one and on two threads, and the ten reference-point
// distributions from 10,000 drawn sets on one and on two threads.
#include <benchmark/benchmark.h>

#include <memory>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/Parallel.h"
#include "numerics/Probab.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
#include "stock/Population.h"

namespace {

using sarvenna::TOrvelCatchEffort;

std::unique_ptr<TOrvelCatchEffort> Assessment(int simulations, int increments) {
  // A fixed seed makes the runs comparable.
  sarvenna::GlobalRan().SetSeed(33);
  auto document = std::make_unique<TOrvelCatchEffort>();
  document->SetModelType(sarvenna::mtLogistic);
  document->SetNumberOfGears(2);
  document->SetProjectionTime(20);
  // Judgements of [Bnow, r, Binf, q0, q1].
  const double means[] = {0.5, 0.4, 1000, 0.01, 0.005};
  const double spreads[] = {0.05, 0.03, 100, 0.001, 0.0005};
  sarvenna::TKernelPDF& member = document->ProbabilityModels().NewFrequencyModel();
  member.SetUsedRows(40);
  for (int i = 0; i < member.Count(); ++i)
    for (int r = 0; r < 40; ++r)
      member.Column(i)[r] = means[i] + spreads[i] * sarvenna::GlobalRan().Normal();
  document->ResetProbabilityModel();

  sarvenna::TSocietySample& sample = document->Preferences();
  for (int j = 0; j < 3; ++j) {
    sarvenna::TFisher& fisher = sample.Fisher(sample.AddFisher());
    fisher.SetCurrentEffort(0, 10 + j);
    fisher.SetCurrentEffort(1, 5);
    fisher.SetCurrentCatch(0, 0, 20 - j);
    fisher.SetCurrentCatch(1, 0, 6);
    fisher.SetDiscountPercent(10 + 5 * j);
    fisher.MaxCPUE = 1000;
    fisher.MaxEffort = 1000;
    fisher.Ranking = {0, 1, 13, 9, 14, 4, 8, 10, 5, 15, 16, 7, 12, 11, 3, 6, 2};
    fisher.ScoreSteps = {3, 1, 2, 0, 1, 1, 2, 1, 0, 1, 1, 2, 1, 1, 1, 2};
    fisher.Recompute();
  }
  document->SetUseFisherPreferences(true);

  document->SetEffortCurrent(0, 10);
  document->SetEffortNew(0, 10);
  document->SetEffortMaximum(0, 30);
  document->SetEffortCurrent(1, 5);
  document->SetEffortNew(1, 5);
  document->SetEffortMaximum(1, 10);
  document->SetNumberOfIncrements(increments);
  document->SetNumberOfSimulations(simulations);
  document->RedrawSample();
  return document;
}

// Arguments: simulations, increments, threads. Wall-clock time, since the run spreads its
// levels over the threads.
void BM_RunAnalysis(benchmark::State& state) {
  const auto simulations = static_cast<int>(state.range(0));
  const auto increments = static_cast<int>(state.range(1));
  sarvenna::SetThreadCount(static_cast<int>(state.range(2)));
  const auto document = Assessment(simulations, increments);
  for (auto _ : state) {
    document->RunAnalysis();
    benchmark::DoNotOptimize(document->LimitControl());
  }
  sarvenna::SetThreadCount(0);
  state.SetItemsProcessed(state.iterations() * simulations * (increments + 1));
}
BENCHMARK(BM_RunAnalysis)->Args({100, 15, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunAnalysis)
    ->Args({10000, 50, 1})
    ->Args({10000, 50, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Argument: threads. Wall-clock time, since the sets are spread over the threads.
void BM_ReferencePoints(benchmark::State& state) {
  sarvenna::SetThreadCount(static_cast<int>(state.range(0)));
  const auto document = Assessment(10000, 15);
  for (auto _ : state) {
    for (int kind = 0; kind < sarvenna::kReferencePointCount; ++kind)
      document->ReferencePointDistribution(kind);
    benchmark::DoNotOptimize(document->StatusMessage());
  }
  sarvenna::SetThreadCount(0);
  state.SetItemsProcessed(state.iterations() * 10000 * sarvenna::kReferencePointCount);
}
BENCHMARK(BM_ReferencePoints)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
