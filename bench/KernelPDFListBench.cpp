// Cost of drawing the analysis sample: 10,000 parameter sets from a probability model
// list of three members over 6 parameters (two members over overlapping halves and one
// over all six), the list's own kernel fitted to the sample included.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "numerics/Probab.h"
#include "probability/KernelPDFList.h"

namespace {

// A member over the list parameters first..first+count-1 with 200 normal rows.
std::unique_ptr<sarvenna::TKernelPDF> Member(int first, int count) {
  auto member = std::make_unique<sarvenna::TKernelPDF>(count);
  member->SetUsedRows(200);
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(first + i);
    member->SetParameterName(i, name.insert(0, 1, 'p'));
    member->MapParameter(i, first + i);
    for (int r = 0; r < 200; ++r) {
      member->Column(i)[r] = (first + i) + sarvenna::GlobalRan().Normal();
    }
  }
  return member;
}

void BM_KernelPDFListDrawSample(benchmark::State& state) {
  sarvenna::GlobalRan().SetSeed(23);
  sarvenna::TKernelPDFList list;
  list.AddModel(Member(0, 4));
  list.AddModel(Member(2, 4));
  list.AddModel(Member(0, 6));
  list.RebuildCombination();
  for (auto _ : state) {
    list.DrawSample(10000, {});
    benchmark::DoNotOptimize(list.Column(5)[9999]);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_KernelPDFListDrawSample)->Unit(benchmark::kMillisecond);

}  // namespace
