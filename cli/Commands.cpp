#include "cli/Commands.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "assessment/DemoAssessment.h"
#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "cli/DescriptionFile.h"
#include "cli/ResultTables.h"
#include "cli/TableFile.h"
#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "probability/KernelPDFList.h"
#include "probability/SourceModelSummary.h"

namespace sarvenna::cli {

namespace {

// Arguments of a command: one file, named options each with a value, and flags.
struct TArguments {
  std::string File;
  std::vector<std::pair<std::string, std::string>> Options;
  std::vector<std::string> Flags;

  std::optional<std::string> Option(const std::string& name) const {
    std::optional<std::string> value;
    for (const auto& [key, text] : Options)
      if (key == name) value = text;
    return value;
  }
  bool Flag(const std::string& name) const {
    return std::find(Flags.begin(), Flags.end(), name) != Flags.end();
  }
};

// A file named on the command line: one that begins with '-' is taken for a mistyped
// option (a file of that name can be given as ./-name), so it raises EUsage.
const std::string& FileArgument(const std::string& command, const std::string& argument) {
  if (argument.starts_with("-"))
    throw EUsage(command + ": '" + argument +
                 "' is not a file name: a file argument cannot begin with '-' (write ./" +
                 argument + " for a file of that name)");
  return argument;
}

// True when the file at path begins as a model file does: with its layout version.
bool BeginsAsModelFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return false;
  try {
    TReader reader(stream);
    const std::int32_t version = reader.ReadInteger();
    return version >= 2 && version <= TOrvelCatchEffort::kFileVersion;
  } catch (const std::exception&) {
    return false;
  }
}

// LoadModelFile, whose failure on a file that is no model file at all (a CSV file, a
// workbook) says so and what a model file is, rather than only what the reader tripped on.
std::unique_ptr<TOrvelCatchEffort> LoadAssessment(const std::string& path) {
  try {
    return LoadModelFile(path);
  } catch (const std::exception& error) {
    if (!std::filesystem::exists(path) || BeginsAsModelFile(path)) throw;
    throw std::runtime_error(
        path + " is not a model file (" + error.what() +
        "). A model file (.pfa) holds a whole assessment as Sarvenna saves it: from the "
        "window, or with sarvenna-cli new, example or analyse --save");
  }
}

// Splits arguments into the file, the options of `allowed` ("--name value") and the flags
// of `flags` ("--name").
TArguments ParseArguments(const std::string& command, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& allowed,
                          const std::vector<std::string>& flags = {}) {
  TArguments parsed;
  bool haveFile = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (std::find(flags.begin(), flags.end(), argument) != flags.end()) {
      parsed.Flags.push_back(argument);
    } else if (argument.starts_with("--")) {
      if (std::find(allowed.begin(), allowed.end(), argument) == allowed.end())
        throw EUsage(command + ": unknown option '" + argument + "'");
      if (i + 1 >= arguments.size()) throw EUsage(command + ": " + argument + " needs a value");
      ++i;
      const bool namesFile = argument == "--save" || argument == "--csv";
      parsed.Options.emplace_back(argument,
                                  namesFile ? FileArgument(command, arguments[i]) : arguments[i]);
    } else if (!haveFile) {
      parsed.File = FileArgument(command, argument);
      haveFile = true;
    } else {
      throw EUsage(command + ": unexpected argument '" + argument + "'");
    }
  }
  if (!haveFile) throw EUsage(command + " needs a model file");
  return parsed;
}

// Ranges of the analysis settings on the command line.
constexpr long long kMostSimulations = 20000;
constexpr long long kMostIncrements = 100;
constexpr long long kMostSeed = std::numeric_limits<std::int64_t>::max();

// The option's value as an integer from `least` to `most`; EUsage otherwise (a value
// beyond the integers is refused, never wrapped).
std::optional<int> IntegerOption(const TArguments& arguments, const std::string& name,
                                 long long least, long long most) {
  const auto text = arguments.Option(name);
  if (!text) return std::nullopt;
  const auto value = TryStrToInt(*text);
  if (!value || *value < least || *value > most)
    throw EUsage(name + " needs an integer from " + IntToStr(least) + " to " + IntToStr(most));
  return static_cast<int>(*value);
}

// Opens the model file and selects the scenario of --scenario (the file's current one
// without it); an index beyond the scenarios raises EUsage.
std::unique_ptr<TOrvelCatchEffort> OpenAssessment(const TArguments& arguments) {
  const auto scenario = IntegerOption(arguments, "--scenario", 0, std::numeric_limits<int>::max());
  auto document = LoadAssessment(arguments.File);
  if (scenario) {
    if (*scenario >= document->NumberOfScenarios())
      throw EUsage("--scenario: the file has " + IntToStr(document->NumberOfScenarios()) +
                   " scenario(s), numbered from 0");
    document->SelectScenario(*scenario);
  }
  return document;
}

void PrintLines(const TStringArray& lines) {
  for (const auto& line : lines) std::cout << line << '\n';
}

void PrintCheckList(const std::string& title, const TCheckList& items) {
  std::cout << '\n' << title << '\n';
  for (const auto& item : items)
    std::cout << (item.Checked ? "  [x] " : "  [ ] ") << item.Text << '\n';
}

// The stored reports of the current scenario and its per-level table.
void PrintResults(const TOrvelCatchEffort& document) {
  TStringArray lines;
  const TScenario& scenario = *document.CurrentScenarioRecord();
  scenario.SettingsReport(lines, document.GearNames(), document.SpeciesNames());
  scenario.ResultsReport(lines);
  PrintLines(lines);
  // Without a run the results report says so and there is no table to show.
  if (scenario.HasResults()) {
    std::cout << '\n';
    PrintLevelTable(std::cout, document);
  }
  // The status line of the window: the current-state summary and any warnings of the run.
  const std::string& status = document.StatusMessage();
  const std::size_t start = status.find_first_not_of(' ');
  if (start != std::string::npos) std::cerr << "Status: " << status.substr(start) << '\n';
}

// A bar of 50 characters on standard error, redrawn at every call of the progress
// callback (one per percent of the work); nothing when standard error is no terminal.
class TProgressBar {
 public:
  TProgressBar() : shown_(isatty(fileno(stderr)) != 0) {}
  ~TProgressBar() {
    if (shown_ && calls_ > 0) std::cerr << '\n';
  }
  void Step() {
    if (!shown_) return;
    ++calls_;
    const int percent = calls_ > 100 ? 100 : calls_;
    std::cerr << "\r[" << std::string(percent / 2, '#') << std::string(50 - percent / 2, ' ')
              << "] " << percent << '%' << std::flush;
  }

 private:
  bool shown_;
  int calls_ = 0;
};

}  // namespace

int RunInfo(const std::vector<std::string>& arguments) {
  if (arguments.size() > 1) throw EUsage("info takes at most one model file");
  std::unique_ptr<TOrvelCatchEffort> document =
      arguments.empty() ? std::make_unique<TOrvelCatchEffort>()
                        : LoadAssessment(FileArgument("info", arguments[0]));
  TStringArray lines;
  document->BasicInformation(lines);
  PrintLines(lines);
  if (arguments.empty()) return kExitSuccess;

  std::cout << "\nSpecies\n";
  for (int s = 0; s < document->NumberOfSpecies(); ++s)
    std::cout << "  " << document->SpeciesName(s) << '\n';
  std::cout << "\nGears\n";
  for (int g = 0; g < document->NumberOfGears(); ++g)
    std::cout << "  " << document->GearName(g) << '\n';
  // The means of the drawn parameter sets, once an analysis has drawn them.
  const bool drawn = document->ProbabilityModels().SampleSize() > 0;
  std::cout << (drawn ? "\nParameters (name, description, mean of the drawn parameter sets)\n"
                      : "\nParameters (name, description; no parameter sets are drawn yet)\n");
  for (int i = 0; i < static_cast<int>(document->ParameterList().size()); ++i) {
    std::cout << "  " << document->ParameterName(i) << " | " << document->ParameterDescription(i);
    if (drawn) std::cout << " | " << document->ParameterMean(i);
    std::cout << '\n';
  }
  std::cout << "\nScenarios\n";
  for (int i = 0; i < document->NumberOfScenarios(); ++i)
    std::cout << "  " << i << ": " << document->ScenarioName(i)
              << (i == document->CurrentScenario() ? " (current)" : "") << '\n';
  std::cout << "\nSource models\n";
  PrintSourceModels(std::cout, SummariseSourceModels(document->ProbabilityModels()));
  PrintCheckList("Probability models", document->FillProbabilityChecklist());
  PrintCheckList("Preferences", document->FillPreferenceChecklist());
  PrintCheckList("Controls", document->FillControlChecklist());
  return kExitSuccess;
}

int RunAnalyse(const std::vector<std::string>& arguments) {
  const TArguments parsed = ParseArguments(
      "analyse", arguments,
      {"--scenario", "--simulations", "--increments", "--seed", "--save", "--csv"}, {"--redraw"});
  const auto simulations = IntegerOption(parsed, "--simulations", 1, kMostSimulations);
  const auto increments = IntegerOption(parsed, "--increments", 1, kMostIncrements);
  std::optional<long long> seed;
  if (const auto text = parsed.Option("--seed")) {
    seed = TryStrToInt(*text);
    if (!seed || *seed < 0 || *seed > kMostSeed)
      throw EUsage("--seed needs a non-negative integer");
  }
  auto document = OpenAssessment(parsed);
  if (simulations) document->SetNumberOfSimulations(*simulations);
  if (increments) document->SetNumberOfIncrements(*increments);
  if (seed) GlobalRan().SetSeed(static_cast<std::uint64_t>(*seed));
  {
    TProgressBar bar;
    const TProgressCallback progress = [&bar] { bar.Step(); };
    // The file's drawn sample serves when it holds the number of simulations asked for.
    const bool reused =
        document->ProbabilityModels().SampleSize() == document->NumberOfSimulations();
    if (parsed.Flag("--redraw")) {
      document->RedrawSample(progress);
    } else if (seed && reused) {
      std::cerr << "sarvenna-cli: analyse uses the drawn sample the file holds; --seed "
                   "applies to new draws (add --redraw to draw afresh)\n";
    }
    document->RunAnalysis(progress);
  }
  PrintResults(*document);
  if (const auto directory = parsed.Option("--csv")) WriteResultTables(*directory, *document);
  if (const auto out = parsed.Option("--save")) SaveModelFile(*document, *out);
  return kExitSuccess;
}

int RunReport(const std::vector<std::string>& arguments) {
  const TArguments parsed = ParseArguments("report", arguments, {"--scenario"});
  const auto document = OpenAssessment(parsed);
  if (!document->CurrentScenarioRecord()->HasResults()) {
    std::cerr << "sarvenna-cli: report: scenario " << document->CurrentScenario() << " ("
              << document->ScenarioName(document->CurrentScenario()) << ") of " << parsed.File
              << " holds no results. A model file keeps the results of an analysis only when "
                 "it was saved with analyse --save, e.g.\n  sarvenna-cli analyse "
              << parsed.File << " --save " << parsed.File << '\n';
    return kExitFailure;
  }
  PrintResults(*document);
  return kExitSuccess;
}

int RunExample(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) throw EUsage("example needs exactly one output file");
  const std::string& output = FileArgument("example", arguments[0]);
  const auto document = BuildDemoAssessment();
  SaveModelFile(*document, output);
  std::cout << "Wrote the demonstration assessment to " << arguments[0] << '\n';
  return kExitSuccess;
}

int RunNew(const std::vector<std::string>& arguments) {
  std::string output, description;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--from") {
      if (i + 1 >= arguments.size()) throw EUsage("--from needs a description file");
      description = FileArgument("new", arguments[++i]);
    } else if (output.empty() && arguments[i].rfind("--", 0) != 0) {
      output = FileArgument("new", arguments[i]);
    } else {
      throw EUsage("new takes one output file and --from DESCRIPTION.toml, not '" + arguments[i] + "'");
    }
  }
  if (output.empty() || description.empty())
    throw EUsage("new needs an output file and --from DESCRIPTION.toml");
  std::unique_ptr<TOrvelCatchEffort> document;
  try {
    document = BuildFromDescription(description, std::cerr);
  } catch (const EDescription& error) {
    std::cerr << "sarvenna-cli: " << error.what() << '\n';
    return kExitFailure;
  }
  SaveModelFile(*document, output);
  std::cout << "Wrote the assessment described in " << description << " to " << output << '\n';
  return kExitSuccess;
}

}  // namespace sarvenna::cli
