// sarvenna-cli: the headless tool for scripted and batch use of the assessment engine.
// Exit status: 0 on success, 1 when the work failed, 2 on wrong usage.

#include <algorithm>
#include <cstdint>
#include <iostream>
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

// One command: its name, the function that runs it, and its usage: the synopsis line, then
// what it does and its options. `sarvenna-cli COMMAND --help` prints the usage alone.
struct TCommandEntry {
  // Matched exactly, case included, against the first argument left after the global options;
  // FindCommand returns the first entry with that name.
  const char* Name;
  // Gets only the arguments after the command name and returns the exit status. An EUsage it
  // throws is reported with this command's usage and exit 2; any other std::exception gives exit
  // 1.
  int (*Run)(const std::vector<std::string>&);
  // Every line, the last one too, must end in '\n', because Usage() cuts the text at each newline
  // to indent it.
  const char* Usage;
};

// Global help lists the commands in this order.
const TCommandEntry kCommands[] = {
    {"info", sarvenna::cli::RunInfo,
     "info [FILE.pfa]\n"
     "    Basic information of the assessment (of a new one without a file), its species,\n"
     "    gears, parameters (with the means of the drawn parameter sets once an analysis\n"
     "    drew them), scenarios and check lists. For every source model: each parameter's\n"
     "    estimate at the optimum of its fit and the mean and 5% and 95% quantiles of the\n"
     "    rows the analysis draws from (a stock's bootstrap replicates), and for a stock\n"
     "    its objective, fit status, number of observations and every series observed and\n"
     "    fitted by period with the residuals.\n"},
    {"analyse", sarvenna::cli::RunAnalyse,
     "analyse FILE.pfa [--scenario I] [--simulations N] [--increments W] [--seed S]\n"
     "                 [--redraw] [--save OUT.pfa] [--csv DIR]\n"
     "    Runs the analysis of scenario I (the file's current one by default) and prints\n"
     "    the settings and results reports and one row per control level: control value,\n"
     "    probability of overfishing (percent) and mean preference score per draw. N is\n"
     "    1 to 20000 simulations, W 1 to 100 increments. The analysis uses the drawn\n"
     "    sample the file holds when it has N parameter sets, and draws a new one\n"
     "    otherwise; --redraw always draws a new one. --seed S seeds the new draws, so a\n"
     "    seeded run with --redraw repeats exactly. --save writes the assessment with its\n"
     "    results (only a saved analysis can be shown again by report). --csv writes into\n"
     "    DIR: levels.csv (the level table), reference_points.csv (the reference-point\n"
     "    densities) and projections.csv (the short projections at the target control,\n"
     "    with that control on every row; their densities, re-gridded onto one range, are\n"
     "    cut off at zero where the interpolation would dip below it); numbers in the\n"
     "    shortest form that reads back to the same value. Exits 1 when the analysis\n"
     "    fails.\n"},
    {"report", sarvenna::cli::RunReport,
     "report FILE.pfa [--scenario I]\n"
     "    The stored reports and level table of scenario I, without running anything.\n"
     "    A model file keeps results only when they were saved with analyse --save; a\n"
     "    scenario without them exits 1.\n"},
    {"example", sarvenna::cli::RunExample,
     "example OUT.pfa\n"
     "    Writes the demonstration assessment (the one examples/demo.toml describes).\n"},
    {"new", sarvenna::cli::RunNew,
     "new OUT.pfa --from DESCRIPTION.toml\n"
     "    Builds an assessment from a description file and the CSV or .xlsx data files\n"
     "    it names: fits and bootstraps every source model (progress on stderr) and\n"
     "    writes OUT.pfa. Bad input exits 1 naming the file, line and field, and writes\n"
     "    nothing. See examples/demo.toml and the README.\n"},
};

// Both the global help and each command's help end with this text.
const char* const kOptions =
    "Options:\n"
    "  -h, --help    Show this help and exit; after a command, that command's help.\n"
    "  --seed N      Seed the random generator with the integer N >= 0, so that new\n"
    "                draws repeat from run to run (see analyse).\n"
    "  --threads N   Run the analysis and draw new parameter sets on N threads,\n"
    "                1 to 1024 (one per core by default); the results are the\n"
    "                same on any number.\n"
    "\n"
    "Exit status: 0 on success, 1 when the work failed, 2 on wrong usage.\n";

// The whole tool's usage: the global form, every command's usage and the options.
std::string Usage() {
  std::string text =
      "Usage: sarvenna-cli [--help] [--seed N] [--threads N] <command> [arguments]\n"
      "       sarvenna-cli <command> --help\n\nCommands:\n";
  for (const TCommandEntry& command : kCommands) {
    // Every line indented by two places under the heading.
    const std::string usage = command.Usage;
    // Each pass takes one line together with its newline. For "a\nb\n": at=0 finds end=1 and
    // appends "  a\n", then at=2 finds end=3 and appends "  b\n", then at=4 equals the size and
    // the loop stops.
    for (std::size_t at = 0; at < usage.size();) {
      const std::size_t end = usage.find('\n', at);
      text += "  " + usage.substr(at, end - at + 1);
      at = end + 1;
    }
  }
  // The blank line separates the command list from the options.
  return text + "\n" + kOptions;
}

// One command's usage, as its --help prints it.
std::string CommandUsage(const TCommandEntry& command) {
  // Holds only the one command's usage, then the shared options and exit-status text.
  return std::string("Usage: sarvenna-cli [--seed N] [--threads N] ") + command.Usage + "\n" +
         kOptions;
}

const TCommandEntry* FindCommand(const std::string& name) {
  for (const TCommandEntry& command : kCommands)
    if (name == command.Name) return &command;
  return nullptr;
}

// Looks at every argument after the command. An option value spelled "-h" or "--help" therefore
// also prints help, and the command does not run.
bool AsksForHelp(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == "-h" || argument == "--help";
  });
}

// The command-line tool has no settings store: it works in the current directory.
class TNoSettings : public sarvenna::TSettingsReader {
 public:
  // Every lookup returns no value, whatever the section and key.
  std::optional<std::string> ReadString(const std::string&, const std::string&) const override {
    return std::nullopt;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name, so the first element is the first real argument.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // With no arguments the usage goes to stderr with exit 2. An explicit --help goes to stdout with
  // exit 0.
  if (arguments.empty()) {
    std::cerr << Usage();
    return kExitUsage;
  }
  // Global options come before the command.
  while (!arguments.empty() && arguments.front().starts_with("-")) {
    const std::string option = arguments.front();
    // The option is removed first, so its value, if there is one, is now at the front.
    arguments.erase(arguments.begin());
    if (option == "-h" || option == "--help") {
      std::cout << Usage();
      return kExitSuccess;
    }
    if (option == "--threads") {
      // A missing value becomes nullopt and gets the same error as a value that is not a number.
      const auto threads =
          arguments.empty() ? std::nullopt : sarvenna::TryStrToInt(arguments.front());
      if (!threads || *threads < 1 || *threads > sarvenna::kMostThreads) {
        std::cerr << "sarvenna-cli: --threads needs an integer from 1 to "
                  << sarvenna::kMostThreads << '\n'
                  << Usage();
        return kExitUsage;
      }
      arguments.erase(arguments.begin());
      // Set before any command runs, so the analysis and the drawing both use it.
      sarvenna::SetThreadCount(static_cast<int>(*threads));
      continue;
    }
    // Any other dash argument, a lone "-" included, is a usage error.
    if (option != "--seed") {
      std::cerr << "sarvenna-cli: unknown option '" << option << "'\n" << Usage();
      return kExitUsage;
    }
    const auto seed = arguments.empty() ? std::nullopt : sarvenna::TryStrToInt(arguments.front());
    // Zero is accepted. Only a value already checked to be non-negative is cast to the unsigned
    // seed, so the cast cannot wrap.
    if (!seed || *seed < 0) {
      std::cerr << "sarvenna-cli: --seed needs a non-negative integer\n" << Usage();
      return kExitUsage;
    }
    arguments.erase(arguments.begin());
    sarvenna::GlobalRan().SetSeed(static_cast<std::uint64_t>(*seed));
  }
  // Global options given with no command after them.
  if (arguments.empty()) {
    std::cerr << Usage();
    return kExitUsage;
  }
  // Declared outside the try, so the usage handler can tell whether the command was already found.
  const TCommandEntry* found = nullptr;
  try {
    // Runs inside the try, so an exception while reading settings exits 1 instead of escaping
    // main.
    sarvenna::ReadStartupSettings(TNoSettings());
    // Notices of the engine (fixed smoothing, clamped imports) go to standard error.
    sarvenna::SetMessageSink(
        [](const std::string& message) { std::cerr << "sarvenna-cli: " << message << '\n'; });
    const std::string command = arguments.front();
    arguments.erase(arguments.begin());
    found = FindCommand(command);
    if (found == nullptr) {
      std::cerr << "sarvenna-cli: unknown command '" << command << "'\n" << Usage();
      return kExitUsage;
    }
    // Checked before Run, so a command's own parser never receives --help.
    if (AsksForHelp(arguments)) {
      std::cout << CommandUsage(*found);
      return kExitSuccess;
    }
    return found->Run(arguments);
  } catch (const sarvenna::cli::EUsage& error) {
    std::cerr << "sarvenna-cli: " << error.what() << '\n'
              << (found != nullptr ? CommandUsage(*found) : Usage());
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "sarvenna-cli: " << error.what() << '\n';
    return kExitFailure;
  }
}
