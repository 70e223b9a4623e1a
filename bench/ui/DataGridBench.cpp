// The data edit grid with large tables: pasting a block of numbers into the grid, and
// pasting then saving a table into a generalised linear model through the dialog.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>

#include "assessment/OrvelCatchEffort.h"
#include "statistics/GLM.h"
#include "ui/models/DataEditDialog.h"
#include "ui/widgets/DataGrid.h"
#include "ui/widgets/DataGridModel.h"

namespace sarvenna {
namespace {

// rows lines of four tab-separated numbers.
QString NumberBlock(int rows) {
  QString block;
  block.reserve(rows * 40);
  for (int r = 0; r < rows; ++r) {
    block += QString::number(r * 0.5) + QLatin1Char('\t') + QString::number(1000 + r) +
             QLatin1Char('\t') + QString::number(r % 97 * 1.25) + QLatin1Char('\t') +
             QString::number(1e-3 * r) + QLatin1Char('\n');
  }
  return block;
}

// Paste into the grid shown in a view, then scroll it from top to bottom.
void BM_PasteIntoGrid(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const QString block = NumberBlock(rows);
  for (auto _ : state) {
    TfrmDataGrid grid;
    grid.resize(800, 600);
    grid.Model().Initialise(true, true, true);
    grid.Model().Paste(block, grid.Model().HeaderRows(), 1);
    grid.View()->scrollToBottom();
    grid.View()->scrollToTop();
    benchmark::DoNotOptimize(grid.Model().GridRowCount());
  }
  state.SetItemsProcessed(state.iterations() * rows * 4);
}
BENCHMARK(BM_PasteIntoGrid)->Arg(50000)->Unit(benchmark::kMillisecond);

// Paste and Save into a model of a response and three covariates.
void BM_PasteAndSaveIntoModel(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const QString block = NumberBlock(rows);
  TOrvelCatchEffort document;
  for (auto _ : state) {
    state.PauseTiming();
    TGLM model;
    model.SetYColumn(std::make_unique<TDataVector>(0));
    for (int i = 0; i < 3; ++i) model.AddXColumn(std::make_unique<TDataVector>(0));
    TfmDataEdit dialog(document);
    dialog.EditLinearModel(model);
    state.ResumeTiming();
    TDataGridModel& grid = dialog.Grid().Model();
    grid.Paste(block, grid.HeaderRows(), 1);
    if (!dialog.Save()) state.SkipWithError(dialog.StatusText().toStdString().c_str());
    benchmark::DoNotOptimize(model.RowCount());
  }
  state.SetItemsProcessed(state.iterations() * rows * 4);
}
BENCHMARK(BM_PasteAndSaveIntoModel)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sarvenna

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
