// Opening and saving a workbook of a million cells: 50,000 rows of 20 columns, mostly
// numbers with a text column and a bold header row, as a large catch and effort table.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sheets/Workbook.h"

namespace {

using namespace sarvenna;

// 50,000 rows by 20 columns make one million cells.
constexpr int Rows = 50000;
constexpr int Columns = 20;

void FillLargeSheet(TWorkbookSheet& sheet) {
  for (int column = 1; column <= Columns; ++column) {
    sheet.SetText(1, column, "Column " + std::to_string(column));
    sheet.SetBold(1, column);
  }
  for (int row = 2; row <= Rows; ++row) {
    // row % 997 repeats the vessel text through 997 distinct values, Vessel 0 to Vessel 996.
    sheet.SetText(row, 1, "Vessel " + std::to_string(row % 997));
    for (int column = 2; column <= Columns; ++column)
      sheet.SetNumber(row, column, row * 0.125 + column / 7.0);
  }
}

// The process id in the name keeps concurrent benchmark runs from sharing one file.
std::filesystem::path BenchFile(const char* name) {
  return std::filesystem::temp_directory_path() /
         ("sarvenna-bench-" + std::to_string(::getpid()) + "-" + name + ".xlsx");
}

void BM_SaveMillionCellWorkbook(benchmark::State& state) {
  TWorkbook workbook;
  FillLargeSheet(workbook.Sheet(0));
  const auto path = BenchFile("save");
  // Each iteration overwrites the same file; only the save is timed, since the sheet is filled
  // before the loop.
  for (auto _ : state) workbook.SaveToFile(path.string());
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * Rows * Columns);
}
// A fixed three iterations, because each one writes a whole million-cell file.
BENCHMARK(BM_SaveMillionCellWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenMillionCellWorkbook(benchmark::State& state) {
  const auto path = BenchFile("open");
  {
    // The file is built and saved before timing starts, and the workbook is released at the
    // closing brace.
    TWorkbook workbook;
    FillLargeSheet(workbook.Sheet(0));
    workbook.SaveToFile(path.string());
  }
  for (auto _ : state) {
    // A fresh workbook each iteration, so every load starts empty.
    TWorkbook workbook;
    workbook.LoadFromFile(path.string());
    benchmark::DoNotOptimize(workbook.Sheet(0).RowCount());
  }
  std::filesystem::remove(path);
  state.SetItemsProcessed(state.iterations() * Rows * Columns);
}
BENCHMARK(BM_OpenMillionCellWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
