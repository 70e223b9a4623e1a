// Throughput of the typed value stream, the path every model file takes.
#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "numerics/ValueStream.h"

namespace {

std::vector<double> SampleValues(std::size_t count) {
  std::vector<double> values(count);
  // Value i is 0.001 i − 3.5, so 22,501 values run from −3.5 to 19.0 in steps of 0.001.
  for (std::size_t i = 0; i < count; ++i) values[i] = 0.001 * static_cast<double>(i) - 3.5;
  return values;
}

void BM_WriteRealArray(benchmark::State& state) {
  const auto values = SampleValues(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // A new stream each iteration keeps the output from growing across iterations.
    std::ostringstream out;
    sarvenna::TWriter writer(out);
    sarvenna::WriteRealArray(writer, values);
    // Flushed inside the timed loop, so emptying the writer's buffer is part of the measured cost.
    writer.FlushBuffer();
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteRealArray)->Arg(22501);

void BM_ReadRealArray(benchmark::State& state) {
  std::ostringstream out;
  {
    // The writer lives only in this block, so it is gone before out.str() takes the bytes;
    // encoding stays outside the timing.
    sarvenna::TWriter writer(out);
    sarvenna::WriteRealArray(writer, SampleValues(static_cast<std::size_t>(state.range(0))));
  }
  const std::string encoded = out.str();
  for (auto _ : state) {
    // Every iteration reads from a fresh stream over the same encoded bytes.
    std::istringstream in(encoded);
    sarvenna::TReader reader(in);
    std::vector<double> values;
    sarvenna::ReadRealArray(reader, values);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadRealArray)->Arg(22501);

}  // namespace
