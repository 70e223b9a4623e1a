#pragma once

#include <filesystem>
#include <ostream>

#include <vector>

namespace sarvenna {
class TOrvelCatchEffort;
struct TSourceModelSummary;
}

namespace sarvenna::cli {

// The current scenario's results per control level: control value, probability of
// overfishing (percent) and mean preference score per draw, one aligned row per level.
void PrintLevelTable(std::ostream& out, const TOrvelCatchEffort& document);

// Every source model of the assessment: its parameters (estimate, and mean, 5% and 95%
// quantiles of its replicates), and for a fitted stock the objective, the fit status, the
// number of observations and each series observed and fitted with its residuals.
void PrintSourceModels(std::ostream& out, const std::vector<TSourceModelSummary>& summaries);

// Writes the current scenario's results into directory (created when missing) as CSV:
// levels.csv (the level table), reference_points.csv (kind, name, value, density of each
// reference-point distribution the run gave) and projections.csv (the target control they
// were made at, period, relative catch per unit effort, density of the short projections).
// Numbers in the shortest form that reads back to the same double. Raises
// std::runtime_error when a file cannot be written.
void WriteResultTables(const std::filesystem::path& directory, const TOrvelCatchEffort& document);

}  // namespace sarvenna::cli
