/*
 * Turns a fitted assessment into text: console tables of the source models and of the current
 * scenario's levels, and three CSV files of that scenario's results. Printed numbers go through
 * Number or Shown, at six or seven significant digits. The CSV files use FormatShortest, so each
 * value reads back to the same double. PrintRow pads cells to fixed column stops, and Field quotes
 * CSV text. OpenTable and Close both test the stream, so a file that cannot be opened or flushed
 * raises std::runtime_error naming its path.
 */
#include "cli/ResultTables.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <stdexcept>
#include <string>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/NumberFormat.h"
#include "probability/SourceModelSummary.h"
#include "probability/WeightedNormalKernel.h"
#include "stock/Population.h"

namespace sarvenna::cli {

namespace {

// Digits of the printed table; the CSV files keep every digit.
constexpr int kDigits = 6;

std::string Number(double value) {
  return FormatGeneral(value, kDigits);
}

// The mean preference score of level s (point s of preference series 0, the sample's
// mean) in the given form; empty when the scenario has none.
std::string MeanPreference(const TScenario& scenario, std::size_t s,
                           std::string (*form)(double) = Number) {
  // A scenario with no mean for this level gives an empty cell, so each row keeps its column
  // count.
  const auto mean = scenario.MeanPreference(s);
  return mean ? form(*mean) : std::string();
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string Field(const std::string& text) {
  // Text with no comma, quote or line break goes out as it is. Otherwise each quote is doubled and
  // the whole is wrapped, so a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

std::ofstream OpenTable(const std::filesystem::path& path) {
  std::ofstream out(path);
  // An ofstream that fails to open raises nothing of its own; this check turns the failure into an
  // exception naming the path.
  if (!out) throw std::runtime_error("Cannot write " + path.string());
  return out;
}

void Close(std::ofstream& out, const std::filesystem::path& path) {
  // Closing flushes buffered output, so a write error may only show here; testing the stream after
  // close catches it before the next table is started.
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + path.string());
}

// A number of the source model tables: seven significant digits, "n/a" when missing.
std::string Shown(double value) {
  return IsMissing(value) ? std::string("n/a") : FormatGeneral(value, 7);
}

// One row of left-aligned columns, the first `first` wide and the others `width` wide.
void PrintRow(std::ostream& out, const std::vector<std::string>& cells, int first, int width) {
  // Cells start after a four-space indent, and cell c is padded out to column 4 + first + width*c.
  // With first 12 and width 16 the second cell starts at column 16 and the third at 32. A cell
  // longer than its stop still gets one space after it, and the last cell is not padded.
  std::string row = "    ";
  for (std::size_t c = 0; c < cells.size(); ++c) {
    row += cells[c];
    const std::size_t end = 4 + static_cast<std::size_t>(first + width * static_cast<int>(c));
    if (c + 1 < cells.size()) row.resize(std::max(end, row.size() + 1), ' ');
  }
  out << row << '\n';
}

}  // namespace

void PrintSourceModels(std::ostream& out, const std::vector<TSourceModelSummary>& summaries) {
  for (const TSourceModelSummary& summary : summaries) {
    out << "  " << summary.Name;
    // An empty Source leaves out the parenthesis.
    if (!summary.Source.empty()) out << " (from " << summary.Source << ")";
    out << ": " << summary.Rows << " rows to draw from\n";
    PrintRow(out, {"Parameter", "Estimate", "Mean", "5%", "95%"}, 12, 16);
    for (const TParameterSummary& parameter : summary.Parameters)
      PrintRow(out,
               {parameter.Name, Shown(parameter.Estimate), Shown(parameter.Mean),
                Shown(parameter.Lower), Shown(parameter.Upper)},
               12, 16);
    // A summary without a Fit ends after its parameter table.
    if (!summary.Fit) continue;
    const TStockFit& fit = *summary.Fit;
    out << "    Fit status: " << fit.Status << '\n';
    // An invalid fit prints its status and the collapse note, but no objective, observations or
    // series.
    if (!fit.Valid) {
      out << "    The stock collapses at its estimates: no fitted series\n";
      continue;
    }
    out << "    Objective (negative log-likelihood less terms free of the parameters): "
        << FormatGeneral(fit.Objective, 10) << '\n'
        << "    Observations: " << fit.Observations << '\n';
    for (const TFittedSeries& series : fit.Series) {
      out << "    Series " << series.Name << '\n';
      PrintRow(out, {"Period", "Observed", "Fitted", "Residual"}, 8, 16);
      for (const TFittedPoint& point : series.Points)
        PrintRow(out,
                 {IntToStr(point.Period), Shown(point.Observed), Shown(point.Fitted),
                  Shown(point.Residual)},
                 8, 16);
    }
  }
}

void PrintLevelTable(std::ostream& out, const TOrvelCatchEffort& document) {
  // The pointer is dereferenced without a check, so the document must have a current scenario.
  const TScenario& scenario = *document.CurrentScenarioRecord();
  const TVariateArray& levels = scenario.ControlLevels();
  const TVariateArray& probability = scenario.OverfishingProbability();
  out << std::left << std::setw(16) << "Control" << std::setw(24) << "P(overfishing) %"
      << "Mean preference per draw\n";
  // Rows follow the control levels; a level past the end of the probability array gets a blank
  // middle column rather than a read past the end.
  for (std::size_t s = 0; s < levels.size(); ++s) {
    out << std::setw(16) << Number(levels[s]) << std::setw(24)
        << (s < probability.size() ? Number(probability[s]) : std::string())
        << MeanPreference(scenario, s) << '\n';
  }
  // std::left stays on the stream after this function; setting std::right back keeps later output
  // to the same stream from being left-aligned.
  out << std::right;
}

void WriteResultTables(const std::filesystem::path& directory, const TOrvelCatchEffort& document) {
  // Does nothing when the directory exists, and throws std::filesystem::filesystem_error when it
  // cannot be made.
  std::filesystem::create_directories(directory);
  const TScenario& scenario = *document.CurrentScenarioRecord();

  const auto levelsPath = directory / "levels.csv";
  std::ofstream levels = OpenTable(levelsPath);
  levels << "control,overfishing_percent,mean_preference\n";
  const TVariateArray& controls = scenario.ControlLevels();
  const TVariateArray& probability = scenario.OverfishingProbability();
  for (std::size_t s = 0; s < controls.size(); ++s)
    levels << FormatShortest(controls[s]) << ','
           << (s < probability.size() ? FormatShortest(probability[s]) : std::string()) << ','
           << MeanPreference(scenario, s, FormatShortest) << '\n';
  Close(levels, levelsPath);

  const auto referencePath = directory / "reference_points.csv";
  std::ofstream reference = OpenTable(referencePath);
  reference << "kind,name,log_scale,value,density\n";
  for (int k = 0; k < kReferenceKinds; ++k) {
    const TWeightedNormalKernel& kernel = scenario.ReferenceKernel(k);
    const TVector& density = kernel.Smoothed();
    // The test !(sum > 0) also treats a NaN sum as not positive, so such a kind gives no rows.
    if (!(density.Sum() > 0)) continue;  // not available in this run
    // Point i lies at EffectiveLower + i*EffectiveStep; with lower 0.5 and step 0.1, point 3 is
    // written at 0.8. The name goes through Field because it may hold a comma, and log_scale
    // copies the kernel's LogScale flag as 1 or 0.
    for (int i = 0; i < density.Count(); ++i)
      reference << k << ',' << Field(ReferencePointNames[k]) << ',' << (kernel.LogScale() ? 1 : 0)
                << ',' << FormatShortest(kernel.EffectiveLower() + i * kernel.EffectiveStep())
                << ',' << FormatShortest(density[i]) << '\n';
  }
  Close(reference, referencePath);

  const auto projectionPath = directory / "projections.csv";
  std::ofstream projections = OpenTable(projectionPath);
  // The short projections are made at the target control, which every row names.
  projections << "control,period,relative_cpue,density\n";
  // The control is formatted once and repeated on every row.
  const std::string control = FormatShortest(scenario.TargetControl);
  const auto series = scenario.ProjectionSeries();
  // Period numbers start at 1, so the first projection series is written as period 1.
  for (std::size_t p = 0; p < series.size(); ++p)
    for (const TChartPoint& point : series[p].Points)
      projections << control << ',' << p + 1 << ',' << FormatShortest(point.X) << ','
                  << FormatShortest(point.Y) << '\n';
  Close(projections, projectionPath);
}

}  // namespace sarvenna::cli
