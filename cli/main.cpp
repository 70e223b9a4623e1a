// sarvenna-cli: the headless tool for scripted and batch use of the assessment engine.
// Exit status: 0 on success, 1 when the work failed, 2 on wrong usage.

#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "assessment/OrvelCommon.h"
#include "cli/Commands.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "numerics/Parallel.h"
#include "numerics/Probab.h"

namespace {

using sarvenna::cli::kExitFailure;
using sarvenna::cli::kExitSuccess;
using sarvenna::cli::kExitUsage;

const char* const kUsage =
    "Usage: sarvenna-cli [--help] [--seed N] [--threads N] <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  info [FILE.pfa]\n"
    "      Basic information of the assessment (of a new one without a file), its species,\n"
    "      gears, parameters with their current means, scenarios and check lists.\n"
    "  analyse FILE.pfa [--scenario I] [--simulations N] [--increments W] [--seed S]\n"
    "                   [--redraw] [--save OUT.pfa] [--csv DIR]\n"
    "      Runs the analysis of scenario I (the file's current one by default) and prints\n"
    "      the settings and results reports and one row per control level: control value,\n"
    "      probability of overfishing (percent) and mean preference score per draw. N is\n"
    "      1 to 20000 simulations, W 1 to 100 increments. The analysis uses the drawn\n"
    "      sample the file holds when it has N parameter sets, and draws a new one\n"
    "      otherwise; --redraw always draws a new one. --seed S seeds the new draws, so a\n"
    "      seeded run with --redraw repeats exactly. --save writes the assessment with its\n"
    "      results, --csv writes the level table, the reference-point densities and the\n"
    "      short projections as CSV files into DIR. Exits 1 when the analysis fails.\n"
    "  report FILE.pfa [--scenario I]\n"
    "      The stored reports and level table of scenario I, without running anything.\n"
    "  example OUT.pfa\n"
    "      Writes the demonstration assessment.\n"
    "  new OUT.pfa --from DESCRIPTION.toml\n"
    "      Builds an assessment from a description file and the CSV or .xlsx data files\n"
    "      it names: fits and bootstraps every source model (progress on stderr) and\n"
    "      writes OUT.pfa. Bad input exits 1 naming the file, line and field, and writes\n"
    "      nothing. See examples/demo.toml and the README.\n"
    "\n"
    "Options:\n"
    "  -h, --help    Show this help and exit.\n"
    "  --seed N      Seed the random generator with the integer N >= 0, so that new\n"
    "                draws repeat from run to run (see analyse).\n"
    "  --threads N   Run the analysis and draw new parameter sets on N threads,\n"
    "                1 to 1024 (one per core by default); the results are the\n"
    "                same on any number.\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 on wrong usage.\n";

// The command-line tool has no settings store: it works in the current directory.
class TNoSettings : public sarvenna::TSettingsReader {
 public:
  std::optional<std::string> ReadString(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
};

using TCommand = int (*)(const std::vector<std::string>&);

const std::map<std::string, TCommand> kCommands = {
    {"info", sarvenna::cli::RunInfo},
    {"analyse", sarvenna::cli::RunAnalyse},
    {"report", sarvenna::cli::RunReport},
    {"example", sarvenna::cli::RunExample},
    {"new", sarvenna::cli::RunNew},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  // Global options come before the command.
  while (!arguments.empty() && arguments.front().starts_with("-")) {
    const std::string option = arguments.front();
    arguments.erase(arguments.begin());
    if (option == "-h" || option == "--help") {
      std::cout << kUsage;
      return kExitSuccess;
    }
    if (option == "--threads") {
      const auto threads =
          arguments.empty() ? std::nullopt : sarvenna::TryStrToInt(arguments.front());
      if (!threads || *threads < 1 || *threads > sarvenna::kMostThreads) {
        std::cerr << "sarvenna-cli: --threads needs an integer from 1 to "
                  << sarvenna::kMostThreads << '\n'
                  << kUsage;
        return kExitUsage;
      }
      arguments.erase(arguments.begin());
      sarvenna::SetThreadCount(static_cast<int>(*threads));
      continue;
    }
    if (option != "--seed") {
      std::cerr << "sarvenna-cli: unknown option '" << option << "'\n" << kUsage;
      return kExitUsage;
    }
    const auto seed = arguments.empty() ? std::nullopt : sarvenna::TryStrToInt(arguments.front());
    if (!seed || *seed < 0) {
      std::cerr << "sarvenna-cli: --seed needs a non-negative integer\n" << kUsage;
      return kExitUsage;
    }
    arguments.erase(arguments.begin());
    sarvenna::GlobalRan().SetSeed(static_cast<std::uint64_t>(*seed));
  }
  if (arguments.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  try {
    sarvenna::ReadStartupSettings(TNoSettings());
    // Notices of the engine (fixed smoothing, clamped imports) go to standard error.
    sarvenna::SetMessageSink(
        [](const std::string& message) { std::cerr << "sarvenna-cli: " << message << '\n'; });
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    const auto found = kCommands.find(command);
    if (found == kCommands.end()) {
      std::cerr << "sarvenna-cli: unknown command '" << command << "'\n" << kUsage;
      return kExitUsage;
    }
    return found->second(arguments);
  } catch (const sarvenna::cli::EUsage& error) {
    std::cerr << "sarvenna-cli: " << error.what() << '\n' << kUsage;
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "sarvenna-cli: " << error.what() << '\n';
    return kExitFailure;
  }
}
