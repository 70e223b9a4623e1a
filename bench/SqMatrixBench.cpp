// Cost of the square-matrix decompositions and of forming normal equations, the inner
// work of every model fit.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "numerics/SqMatrix.h"
#include "numerics/Vector.h"

namespace {

using sarvenna::TSqMatrix;
using sarvenna::TVector;

// A well-conditioned n×n matrix: uniform entries plus n on the diagonal, from a fixed seed.
TSqMatrix RandomMatrix(int n) {
  std::mt19937 generator(12345);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  TSqMatrix matrix(n);
  // Adding n to the diagonal makes each row diagonally dominant. For n = 20 the 19 off-diagonal
  // entries sum to less than 19 in magnitude, while the diagonal is at least 19.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) matrix.SetValue(r, c, uniform(generator) + (r == c ? n : 0));
  return matrix;
}

void BM_SingularValueDecompose(benchmark::State& state) {
  const TSqMatrix source = RandomMatrix(static_cast<int>(state.range(0)));
  // w and v live outside the loop and are reused across iterations.
  TVector w;
  TSqMatrix v;
  for (auto _ : state) {
    // A fresh copy each iteration gives every timed decomposition the same input; the copy's cost
    // is inside the timing.
    TSqMatrix u(source);
    u.SingularValueDecompose(w, v);
    benchmark::DoNotOptimize(w.Data());
  }
}
// Sizes 20 and 150 show how the cost grows with n.
BENCHMARK(BM_SingularValueDecompose)->Arg(20)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_Invert(benchmark::State& state) {
  const TSqMatrix source = RandomMatrix(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Copied inside the loop for the same reason as the decomposition above, so the copy is timed
    // too.
    TSqMatrix inverse(source);
    inverse.Invert();
    benchmark::DoNotOptimize(inverse.Data());
  }
}
BENCHMARK(BM_Invert)->Arg(20)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_AccumulateNormalEquations(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  constexpr int kColumns = 5;
  std::mt19937 generator(12345);
  std::normal_distribution<double> normal;
  sarvenna::VectorArray columns;
  for (int j = 0; j < kColumns; ++j) {
    columns.push_back(std::make_unique<TVector>(rows));
    for (int i = 0; i < rows; ++i) (*columns.back())[i] = normal(generator);
  }
  TVector y(rows);
  for (int i = 0; i < rows; ++i) y[i] = normal(generator);
  TSqMatrix cross(kColumns);
  TVector xty(kColumns);
  for (auto _ : state) {
    // Both are cleared inside the timed loop, so every pass starts from the same zeroed state.
    cross.Clear();
    xty.Clear();
    cross.AccumulateNormalEquations(xty, columns, {}, {}, nullptr, y);
    benchmark::DoNotOptimize(cross.Data());
  }
  // Counted as rows, so the reported rate is observations per second over 10,000 rows of five
  // columns.
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_AccumulateNormalEquations)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
