// Runs the built sarvenna-cli as a user or a script would and checks its output and
// exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assessment/Analysis.h"
#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "cli/RunCli.h"

namespace {


TEST(CliTest, InfoPrintsTheBasicInformationOfANewAssessment) {
  const TRunResult result = RunCli("info");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            "Sarvenna\nFishery Name : \nFishery Area : \nSpecies Group : \nCatch Unit : \n"
            "Effort Unit : \nTime Unit : \nModel Type : Undefined\n");
}

TEST(CliTest, ExitStatusTellsSuccessFromWrongUsage) {
  struct Case {
    const char* arguments;
    int status;
    const char* outputContains;
  };
  const Case cases[] = {
      {"--help", 0, "Usage: sarvenna-cli"},
      {"", 2, "Usage: sarvenna-cli"},
      {"frobnicate", 2, "unknown command 'frobnicate'"},
      {"info a.pfa b.pfa", 2, "info takes at most one model file"},
      {"info missing.pfa", 1, "Cannot read the model file missing.pfa"},
      {"analyse", 2, "analyse needs a model file"},
      {"analyse x.pfa --simulations 0", 2, "--simulations needs an integer from 1 to 20000"},
      {"analyse x.pfa --simulations 22502", 2, "--simulations needs an integer from 1 to 20000"},
      {"analyse x.pfa --simulations 4294967297", 2, "--simulations needs an integer from 1"},
      {"analyse x.pfa --increments 101", 2, "--increments needs an integer from 1 to 100"},
      {"analyse x.pfa --increments -2", 2, "--increments needs an integer from 1 to 100"},
      {"analyse x.pfa --scenario 4294967296", 2, "--scenario needs an integer from 0"},
      {"analyse x.pfa --seed 99999999999999999999", 2, "--seed needs a non-negative integer"},
      {"analyse x.pfa --redraw 3", 2, "unexpected argument '3'"},
      {"analyse x.pfa --frobs 3", 2, "analyse: unknown option '--frobs'"},
      {"report x.pfa --scenario", 2, "--scenario needs a value"},
      {"report missing.pfa", 1, "Cannot read the model file missing.pfa"},
      {"example", 2, "example needs exactly one output file"},
      {"--seed 42 info", 0, "Model Type : Undefined"},
      {"--seed", 2, "--seed needs a non-negative integer"},
      {"--seed -3 info", 2, "--seed needs a non-negative integer"},
      {"--seed x info", 2, "--seed needs a non-negative integer"},
      {"--seed 5", 2, "Usage: sarvenna-cli"},
      {"--verbose info", 2, "unknown option '--verbose'"},
      {"--threads 2 info", 0, "Model Type : Undefined"},
      {"--threads", 2, "--threads needs an integer from 1 to 1024"},
      {"--threads 0 info", 2, "--threads needs an integer from 1 to 1024"},
      {"--threads -1 info", 2, "--threads needs an integer from 1 to 1024"},
      {"--threads 1025 info", 2, "--threads needs an integer from 1 to 1024"},
      {"--threads two info", 2, "--threads needs an integer from 1 to 1024"},
      // A file argument that begins with '-' is a mistyped option, never a file to write.
      {"info -x.pfa", 2, "info: '-x.pfa' is not a file name"},
      {"example -out.pfa", 2, "example: '-out.pfa' is not a file name"},
      {"analyse -x.pfa", 2, "analyse: '-x.pfa' is not a file name"},
      {"analyse x.pfa --save --csv out", 2, "analyse: '--csv' is not a file name"},
      {"report -", 2, "report: '-' is not a file name"},
      {"new -out.pfa --from d.toml", 2, "new: '-out.pfa' is not a file name"},
      {"new out.pfa --from -d.toml", 2, "new: '-d.toml' is not a file name"},
  };
  for (const auto& c : cases) {
    const TRunResult result = RunCli(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_NE(result.output.find(c.outputContains), std::string::npos)
        << c.arguments << ": " << result.output;
  }
}

// Every command prints its own usage for -h and --help and exits 0, whatever else is on
// the line; nothing is run and no file is written (example once wrote a model file named
// "--help").
TEST(CliTest, EveryCommandHasItsOwnHelp) {
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / "cli_help";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string synopses[] = {"info [FILE.pfa]", "analyse FILE.pfa [--scenario I]",
                                  "report FILE.pfa [--scenario I]", "example OUT.pfa",
                                  "new OUT.pfa --from DESCRIPTION.toml"};
  for (const std::string& synopsis : synopses) {
    const std::string command = synopsis.substr(0, synopsis.find(' '));
    for (const char* help : {"-h", "--help", "missing.pfa --help", "--scenario 1 -h"}) {
      const TRunResult result = RunCli(command + " " + help, true, folder.string());
      EXPECT_EQ(result.status, 0) << command << " " << help;
      EXPECT_EQ(result.output.rfind("Usage: sarvenna-cli [--seed N] [--threads N] " + synopsis, 0), 0u)
          << command << " " << help << ":\n" << result.output;
      for (const std::string& other : synopses) {
        if (other == synopsis) continue;
        EXPECT_EQ(result.output.find(other), std::string::npos) << command << ": " << other;
      }
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a command wrote a file when asked for help";
  std::filesystem::remove_all(folder);
}

// A model file without results: report says where results come from and fails, so that a
// script cannot take the missing results for an empty report.
TEST(CliTest, ReportWithoutStoredResultsFails) {
  const std::string file =
      (std::filesystem::path(testing::TempDir()) / "cli_unanalysed.pfa").string();
  ASSERT_EQ(RunCli("example " + file).status, 0);
  const TRunResult report = RunCli("report " + file);
  EXPECT_EQ(report.status, 1) << report.output;
  EXPECT_NE(report.output.find("holds no results"), std::string::npos) << report.output;
  EXPECT_NE(report.output.find("only when it was saved with analyse --save"), std::string::npos)
      << report.output;
  EXPECT_EQ(RunCli("report " + file, false).output, "") << "nothing on standard output";
  std::filesystem::remove(file);
}

// A file that is no model file at all is named as such, with what a model file is; a
// damaged model file still gives the reader's own message.
TEST(CliTest, InfoOnAnotherKindOfFileSaysWhatAModelFileIs) {
  const TRunResult csv = RunCli(std::string("info ") + SARVENNA_EXAMPLES_DIR + "/demo_catch_effort.csv");
  EXPECT_EQ(csv.status, 1);
  EXPECT_NE(csv.output.find("demo_catch_effort.csv is not a model file"), std::string::npos)
      << csv.output;
  EXPECT_NE(csv.output.find("A model file (.pfa) holds a whole assessment"), std::string::npos)
      << csv.output;

  const std::string cut = (std::filesystem::path(testing::TempDir()) / "cli_cut.pfa").string();
  {
    std::ifstream in(SARVENNA_DEMO_PATH, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  const TRunResult damaged = RunCli("info " + cut);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.output.find("is not a model file"), std::string::npos) << damaged.output;
  std::filesystem::remove(cut);
}

// The demonstration file analysed with a fixed seed: the reports and the per-level table
// come out the same on every run, and the saved results read back by report are the ones
// analyse printed. Few simulations keep the run short under the sanitizers.
TEST(CliTest, AnalyseIsRepeatableAndItsSavedResultsReportTheSame) {
  const std::string demo = SARVENNA_DEMO_PATH;
  const std::string saved =
      (std::filesystem::path(testing::TempDir()) / "cli_analysed_demo.pfa").string();
  const std::string analyse = "analyse " + demo + " --seed 7 --simulations 20";

  const TRunResult first = RunCli(analyse + " --save " + saved, false);
  ASSERT_EQ(first.status, 0) << first.output;
  for (const char* expected : {"SETTINGS", "RESULTS", "Limit Control : ", "Target Control : ",
                               "Number of simulations : 20", "P(overfishing) %"})
    EXPECT_NE(first.output.find(expected), std::string::npos) << expected << "\n" << first.output;

  const TRunResult second = RunCli(analyse, false);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, first.output);

  const TRunResult report = RunCli("report " + saved, false);
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.output, first.output);
  std::filesystem::remove(saved);
}

// The demonstration file analysed with a seed gives the same report and level table on one
// thread as on several: every level is worked alone and the results merged in level order.
// A fresh draw of sets enough for several threads, so that the seeded sample too is the
// same.
TEST(CliTest, AnalyseGivesTheSameOutputOnAnyNumberOfThreads) {
  const std::string analyse =
      std::string("analyse ") + SARVENNA_DEMO_PATH + " --seed 1 --redraw --simulations 200";
  const TRunResult one = RunCli("--threads 1 " + analyse, false);
  ASSERT_EQ(one.status, 0) << one.output;
  ASSERT_NE(one.output.find("Target Control : "), std::string::npos) << one.output;
  for (const char* threads : {"2", "4", "16"}) {
    const TRunResult several = RunCli(std::string("--threads ") + threads + " " + analyse, false);
    EXPECT_EQ(several.status, 0) << threads;
    EXPECT_EQ(several.output, one.output) << threads << " threads";
  }
  // The file's own sample, as the demonstration is analysed by default.
  const std::string stored = std::string("analyse ") + SARVENNA_DEMO_PATH + " --seed 1";
  EXPECT_EQ(RunCli("--threads 4 " + stored, false).output,
            RunCli("--threads 1 " + stored, false).output);
}

// A file analysed twice with different settings: the second run's report, printed by
// analyse and read back by report, holds nothing of the first. With 20 simulations there
// are no reference-point distributions, and the level table has the second run's levels.
TEST(CliTest, ReportAfterASecondAnalysisShowsOnlyThatAnalysis) {
  const std::filesystem::path dir = testing::TempDir();
  const std::string first = (dir / "cli_first_run.pfa").string();
  const std::string second = (dir / "cli_second_run.pfa").string();
  const std::filesystem::path csv = dir / "cli_second_run_csv";
  std::filesystem::remove_all(csv);
  ASSERT_EQ(RunCli(std::string("analyse ") + SARVENNA_DEMO_PATH + " --seed 3 --simulations 60 " +
                       "--save " + first,
                   false)
                .status,
            0);
  const TRunResult again = RunCli("analyse " + first + " --seed 3 --simulations 20 " +
                                      "--increments 3 --save " + second + " --csv " + csv.string(),
                                  false);
  ASSERT_EQ(again.status, 0) << again.output;
  const TRunResult report = RunCli("report " + second, false);
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.output, again.output);
  EXPECT_NE(report.output.find("Reference points need at least 51 simulations"), std::string::npos)
      << report.output;
  EXPECT_EQ(report.output.find("Mean:"), std::string::npos) << report.output;
  const std::string table = report.output.substr(report.output.find("P(overfishing) %"));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 5) << table;  // heading, 4 levels

  std::ifstream reference(csv / "reference_points.csv");
  std::string line;
  std::getline(reference, line);
  EXPECT_FALSE(std::getline(reference, line)) << "a density from the first run: " << line;
  for (const auto& path : {first, second}) std::filesystem::remove(path);
  std::filesystem::remove_all(csv);
}

// The file holds a drawn sample, which analyse uses unless --redraw asks for a new one; a
// seed given without it says so. A seeded redraw repeats exactly and differs from the
// file's sample.
TEST(CliTest, RedrawDrawsAFreshSeededSample) {
  const std::string analyse = std::string("analyse ") + SARVENNA_DEMO_PATH;
  const TRunResult reused = RunCli(analyse + " --seed 5");
  EXPECT_EQ(reused.status, 0);
  EXPECT_NE(reused.output.find("--redraw"), std::string::npos) << reused.output;
  const TRunResult fresh = RunCli(analyse + " --seed 5 --redraw", false);
  const TRunResult repeated = RunCli(analyse + " --redraw --seed 5", false);
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  EXPECT_EQ(fresh.output, repeated.output);
  EXPECT_NE(fresh.output, RunCli(analyse + " --seed 5", false).output);
}

// A run in which no draw can be used (nobody fishes today, so there is no catch rate to
// compare with) fails: exit status 1, the reason on standard error, and no results.
TEST(CliTest, AnalysisWithoutAUsableDrawFails) {
  const std::string file = (std::filesystem::path(testing::TempDir()) / "cli_idle.pfa").string();
  auto document = sarvenna::LoadModelFile(SARVENNA_DEMO_PATH);
  for (int g = 0; g < document->NumberOfGears(); ++g) document->SetEffortCurrent(g, 0);
  sarvenna::SaveModelFile(*document, file);
  const TRunResult run = RunCli("analyse " + file + " --simulations 20");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find(sarvenna::kNoUsableProjection), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("RESULTS"), std::string::npos) << run.output;
  std::filesystem::remove(file);
}

// The comma-separated fields of a line.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  fields.push_back(line.substr(start));
  return fields;
}

// The CSV tables keep every number to the last bit (the level table's controls and
// probabilities are those the saved scenario holds), the short projections name the
// control they were made at, and no density is negative.
TEST(CliTest, CsvTablesKeepEveryDigitAndNameTheControl) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "cli_csv_digits";
  const std::string saved = (dir / "analysed.pfa").string();
  std::filesystem::remove_all(dir);
  const TRunResult run = RunCli(std::string("analyse ") + SARVENNA_DEMO_PATH +
                                    " --seed 2 --redraw --simulations 60 --csv " + dir.string() +
                                    " --save " + saved,
                                false);
  ASSERT_EQ(run.status, 0) << run.output;
  const auto document = sarvenna::LoadModelFile(saved);
  const sarvenna::TScenario& scenario = *document->CurrentScenarioRecord();
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const auto number = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };

  std::ifstream levels(dir / "levels.csv");
  std::string line;
  std::getline(levels, line);
  EXPECT_EQ(line, "control,overfishing_percent,mean_preference");
  std::size_t row = 0;
  for (; std::getline(levels, line); ++row) {
    const std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), 3u) << line;
    ASSERT_LT(row, scenario.ControlLevels().size());
    EXPECT_EQ(bits(number(fields[0])), bits(scenario.ControlLevels()[row])) << line;
    EXPECT_EQ(bits(number(fields[1])), bits(scenario.OverfishingProbability()[row])) << line;
  }
  EXPECT_EQ(row, scenario.ControlLevels().size());

  std::ifstream projections(dir / "projections.csv");
  std::getline(projections, line);
  EXPECT_EQ(line, "control,period,relative_cpue,density");
  int rows = 0;
  while (std::getline(projections, line)) {
    const std::vector<std::string> fields = Fields(line);
    ASSERT_EQ(fields.size(), 4u) << line;
    EXPECT_EQ(bits(number(fields[0])), bits(scenario.TargetControl)) << line;
    EXPECT_GE(number(fields[3]), 0) << line;
    ++rows;
  }
  EXPECT_GT(rows, 0);
  std::filesystem::remove_all(dir);
}

// The leading number of text (0 when there is none).
double LeadingNumber(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The demonstration stock, fished harder, is more often overfished: the probability at the
// highest effort is far above the one without fishing, and the limit control lies between.
TEST(CliTest, DemonstrationOverfishingRisesWithEffort) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "cli_demo_csv";
  std::filesystem::remove_all(dir);
  const TRunResult run = RunCli(std::string("analyse ") + SARVENNA_DEMO_PATH +
                                    " --seed 1 --simulations 20 --csv " + dir.string(),
                                false);
  ASSERT_EQ(run.status, 0) << run.output;
  std::ifstream levels(dir / "levels.csv");
  std::string line;
  std::getline(levels, line);                   // header
  std::vector<std::pair<double, double>> rows;  // control, percent overfished
  while (std::getline(levels, line)) {
    const std::size_t comma = line.find(',');
    ASSERT_NE(comma, std::string::npos) << line;
    rows.emplace_back(LeadingNumber(line), LeadingNumber(line.substr(comma + 1)));
  }
  ASSERT_GE(rows.size(), 2u);
  EXPECT_LT(rows.front().second, 20);
  EXPECT_GT(rows.back().second, 80);
  // The limit control lies where the printed column first reaches the limit probability.
  const std::string key = "Limit Control : ";
  const std::size_t at = run.output.find(key);
  ASSERT_NE(at, std::string::npos) << run.output;
  const double limit = LeadingNumber(run.output.substr(at + key.size()));
  std::size_t first = 0;
  while (first < rows.size() && rows[first].second < 10) ++first;
  ASSERT_GT(first, 0u);
  ASSERT_LT(first, rows.size());
  EXPECT_GT(limit, rows[first - 1].first);
  EXPECT_LE(limit, rows[first].first);
  std::filesystem::remove_all(dir);
}

}  // namespace
