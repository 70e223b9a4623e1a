#pragma once

#include <filesystem>
#include <ostream>

namespace sarvenna {
class TOrvelCatchEffort;
}

namespace sarvenna::cli {

// The current scenario's results per control level: control value, probability of
// overfishing (percent) and mean preference score per draw, one aligned row per level.
void PrintLevelTable(std::ostream& out, const TOrvelCatchEffort& document);

// Writes the current scenario's results into directory (created when missing) as CSV:
// levels.csv (the level table), reference_points.csv (kind, name, value, density of each
// reference-point distribution the run gave) and projections.csv (the target control they
// were made at, period, relative catch per unit effort, density of the short projections).
// Numbers in the shortest form that reads back to the same double. Raises
// std::runtime_error when a file cannot be written.
void WriteResultTables(const std::filesystem::path& directory, const TOrvelCatchEffort& document);

}  // namespace sarvenna::cli
