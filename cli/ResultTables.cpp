#include "cli/ResultTables.h"

#include <fstream>
#include <iomanip>
#include <stdexcept>
#include <string>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/NumberFormat.h"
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
  const auto mean = scenario.MeanPreference(s);
  return mean ? form(*mean) : std::string();
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + '"';
}

std::ofstream OpenTable(const std::filesystem::path& path) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error("Cannot write " + path.string());
  return out;
}

void Close(std::ofstream& out, const std::filesystem::path& path) {
  out.close();
  if (!out) throw std::runtime_error("Cannot write " + path.string());
}

}  // namespace

void PrintLevelTable(std::ostream& out, const TOrvelCatchEffort& document) {
  const TScenario& scenario = *document.CurrentScenarioRecord();
  const TVariateArray& levels = scenario.ControlLevels();
  const TVariateArray& probability = scenario.OverfishingProbability();
  out << std::left << std::setw(16) << "Control" << std::setw(24) << "P(overfishing) %"
      << "Mean preference per draw\n";
  for (std::size_t s = 0; s < levels.size(); ++s) {
    out << std::setw(16) << Number(levels[s]) << std::setw(24)
        << (s < probability.size() ? Number(probability[s]) : std::string())
        << MeanPreference(scenario, s) << '\n';
  }
  out << std::right;
}

void WriteResultTables(const std::filesystem::path& directory, const TOrvelCatchEffort& document) {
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
    if (!(density.Sum() > 0)) continue;  // not available in this run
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
  const std::string control = FormatShortest(scenario.TargetControl);
  const auto series = scenario.ProjectionSeries();
  for (std::size_t p = 0; p < series.size(); ++p)
    for (const TChartPoint& point : series[p].Points)
      projections << control << ',' << p + 1 << ',' << FormatShortest(point.X) << ','
                  << FormatShortest(point.Y) << '\n';
  Close(projections, projectionPath);
}

}  // namespace sarvenna::cli
