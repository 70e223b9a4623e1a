#include "cli/Commands.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "assessment/DemoAssessment.h"
#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "cli/ResultTables.h"
#include "numerics/NumberFormat.h"
#include "numerics/Probab.h"

namespace sarvenna::cli {

namespace {

// Arguments of a command: one file and named options, each with a value.
struct TArguments {
  std::string File;
  std::vector<std::pair<std::string, std::string>> Options;

  std::optional<std::string> Option(const std::string& name) const {
    std::optional<std::string> value;
    for (const auto& [key, text] : Options)
      if (key == name) value = text;
    return value;
  }
};

// Splits arguments into the file and the options of `allowed` ("--name value").
TArguments ParseArguments(const std::string& command, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& allowed) {
  TArguments parsed;
  bool haveFile = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.starts_with("--")) {
      if (std::find(allowed.begin(), allowed.end(), argument) == allowed.end())
        throw EUsage(command + ": unknown option '" + argument + "'");
      if (i + 1 >= arguments.size()) throw EUsage(command + ": " + argument + " needs a value");
      parsed.Options.emplace_back(argument, arguments[++i]);
    } else if (!haveFile) {
      parsed.File = argument;
      haveFile = true;
    } else {
      throw EUsage(command + ": unexpected argument '" + argument + "'");
    }
  }
  if (!haveFile) throw EUsage(command + " needs a model file");
  return parsed;
}

// The option's value as an integer of at least `least`; EUsage otherwise.
std::optional<long long> IntegerOption(const TArguments& arguments, const std::string& name,
                                       long long least) {
  const auto text = arguments.Option(name);
  if (!text) return std::nullopt;
  const auto value = TryStrToInt(*text);
  if (!value || *value < least)
    throw EUsage(name + " needs an integer of at least " + IntToStr(least));
  return value;
}

// Opens the model file and selects the scenario of --scenario (the file's current one
// without it); an index beyond the scenarios raises EUsage.
std::unique_ptr<TOrvelCatchEffort> OpenAssessment(const TArguments& arguments) {
  auto document = LoadModelFile(arguments.File);
  if (const auto scenario = IntegerOption(arguments, "--scenario", 0)) {
    if (*scenario >= document->NumberOfScenarios())
      throw EUsage("--scenario: the file has " + IntToStr(document->NumberOfScenarios()) +
                   " scenario(s), numbered from 0");
    document->SelectScenario(static_cast<int>(*scenario));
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
      arguments.empty() ? std::make_unique<TOrvelCatchEffort>() : LoadModelFile(arguments[0]);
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
  std::cout << "\nParameters (name, description, current mean)\n";
  for (int i = 0; i < static_cast<int>(document->ParameterList().size()); ++i)
    std::cout << "  " << document->ParameterName(i) << " | " << document->ParameterDescription(i)
              << " | " << document->ParameterMean(i) << '\n';
  std::cout << "\nScenarios\n";
  for (int i = 0; i < document->NumberOfScenarios(); ++i)
    std::cout << "  " << i << ": " << document->ScenarioName(i)
              << (i == document->CurrentScenario() ? " (current)" : "") << '\n';
  PrintCheckList("Probability models", document->FillProbabilityChecklist());
  PrintCheckList("Preferences", document->FillPreferenceChecklist());
  PrintCheckList("Controls", document->FillControlChecklist());
  return kExitSuccess;
}

int RunAnalyse(const std::vector<std::string>& arguments) {
  const TArguments parsed =
      ParseArguments("analyse", arguments,
                     {"--scenario", "--simulations", "--increments", "--seed", "--save", "--csv"});
  const auto simulations = IntegerOption(parsed, "--simulations", 1);
  const auto increments = IntegerOption(parsed, "--increments", 1);
  const auto seed = IntegerOption(parsed, "--seed", 0);
  auto document = OpenAssessment(parsed);
  if (simulations) document->SetNumberOfSimulations(static_cast<int>(*simulations));
  if (increments) document->SetNumberOfIncrements(static_cast<int>(*increments));
  if (seed) GlobalRan().SetSeed(static_cast<std::uint64_t>(*seed));
  {
    TProgressBar bar;
    document->RunAnalysis([&bar] { bar.Step(); });
  }
  PrintResults(*document);
  if (const auto directory = parsed.Option("--csv")) WriteResultTables(*directory, *document);
  if (const auto out = parsed.Option("--save")) SaveModelFile(*document, *out);
  return kExitSuccess;
}

int RunReport(const std::vector<std::string>& arguments) {
  const TArguments parsed = ParseArguments("report", arguments, {"--scenario"});
  const auto document = OpenAssessment(parsed);
  PrintResults(*document);
  return kExitSuccess;
}

int RunExample(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) throw EUsage("example needs exactly one output file");
  const auto document = BuildDemoAssessment();
  SaveModelFile(*document, arguments[0]);
  std::cout << "Wrote the demonstration assessment to " << arguments[0] << '\n';
  return kExitSuccess;
}

}  // namespace sarvenna::cli
