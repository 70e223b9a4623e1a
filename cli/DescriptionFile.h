#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>

namespace sarvenna {
class TOrvelCatchEffort;
}

namespace sarvenna::cli {

// Builds an assessment from a description file (TOML): the basic information, the species
// and gears, the evidence (catch-and-effort or catch-and-CPUE series, interview answers,
// frequency judgements, fishers' cards) read from the CSV or .xlsx files it names
// (relative to the description's folder), and the scenarios. Every source model is fitted
// and every stock bootstrapped; progress lines go to `progress`. Any bad input raises
// EDescription naming the file, the line and the field or column, before anything is
// written anywhere.
std::unique_ptr<TOrvelCatchEffort> BuildFromDescription(const std::filesystem::path& path,
                                                        std::ostream& progress);

}  // namespace sarvenna::cli
