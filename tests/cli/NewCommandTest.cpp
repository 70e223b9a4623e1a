// `sarvenna-cli new`: assessments built from description files and their data files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "cli/RunCli.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDF.h"
#include "probability/KernelPDFList.h"
#include "stock/MSStock.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder holding copies of the demonstration's description and data files.
class NewCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs of other build trees on the same machine out of the folder.
    folder_ = fs::temp_directory_path() /
              ("sarvenna-new-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& entry : fs::directory_iterator(SARVENNA_EXAMPLES_DIR))
      if (entry.path().extension() != ".pfa") fs::copy(entry.path(), folder_ / entry.path().filename());
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Read(const std::string& name) const {
    std::ifstream stream(folder_ / name);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / name) << text;
  }
  // Replaces the first occurrence of before in the file.
  void Edit(const std::string& name, const std::string& before, const std::string& after) const {
    std::string text = Read(name);
    const auto at = text.find(before);
    ASSERT_NE(at, std::string::npos) << before;
    Write(name, text.replace(at, before.size(), after));
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

const sarvenna::TMSStock& StockOf(const sarvenna::TOrvelCatchEffort& document) {
  const auto& list = document.ProbabilityModels();
  for (int i = 0; i < list.ModelCount(); ++i)
    if (auto* stock = dynamic_cast<const sarvenna::TMSStock*>(list.Member(i)->Source())) return *stock;
  throw std::runtime_error("no stock");
}

TEST_F(NewCommandTest, DemoDescriptionGivesTheDemonstrationsFit) {
  const TRunResult result = RunCli("new " + Path("built.pfa") + " --from " + Path("demo.toml"));
  ASSERT_EQ(result.status, 0) << result.output;
  // The description builds the demonstration itself, byte for byte: the same data, fit,
  // bootstrap replicates, preferences and scenario (examples/demo.pfa is that file after
  // its seeded analysis).
  ASSERT_EQ(RunCli("example " + Path("example.pfa")).status, 0);
  EXPECT_TRUE(Read("built.pfa") == Read("example.pfa"))
      << "the description and the demonstration differ";
  const auto built = sarvenna::LoadModelFile(Path("built.pfa"));
  const auto demo = sarvenna::LoadModelFile(SARVENNA_DEMO_PATH);
  EXPECT_EQ(built->Title(), demo->Title());
  EXPECT_EQ(built->ProbabilityModels().ModelCount(), demo->ProbabilityModels().ModelCount());
  EXPECT_EQ(built->Preferences().NumberOfFishers(), demo->Preferences().NumberOfFishers());
  const auto& a = StockOf(*built).Values();
  const auto& b = StockOf(*demo).Values();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9 * std::abs(b[i])) << i;
  EXPECT_EQ(built->EffortMaximum(1), demo->EffortMaximum(1));
  EXPECT_EQ(built->LimitState(), demo->LimitState());

  // Before any analysis no parameter sets are drawn: info gives no empty column of their
  // means, and for the stock its estimates with their intervals, its fit and its series
  // (the first trawl catch of demo_catch_effort.csv, 365.32853765648423).
  const TRunResult info = RunCli("info " + Path("built.pfa"), false);
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("Parameters (name, description; no parameter sets are drawn yet)\n"
                             "  Bnow | Red snapper Current Biomass\n"),
            std::string::npos)
      << info.output;
  for (const char* part :
       {"\nSource models\n  Logistic biomass growth Probability (from Red snapper): 100 rows to "
        "draw from\n    Parameter   Estimate        Mean            5%              95%\n",
        "\n    Fit status: ", "\n    Objective (negative log-likelihood less terms free of the parameters): -",
        "\n    Observations: 40\n", "\n    Series Catch Effort Model Trawl\n",
        "\n    0       365.3285        ", "\n  Expert judgement: 10 rows to draw from\n",
        "\n    r           n/a             0.396           0.309           0.491\n"})
    EXPECT_NE(info.output.find(part), std::string::npos) << part << "\n" << info.output;

  const TRunResult analysis = RunCli("analyse " + Path("built.pfa") + " --seed 1");
  EXPECT_EQ(analysis.status, 0) << analysis.output;
  EXPECT_NE(analysis.output.find("Limit Control"), std::string::npos);
}

TEST_F(NewCommandTest, RealCatchAndCpueSeriesBuildsAndAnalyses) {
  const TRunResult result = RunCli("new " + Path("hake.pfa") + " --from " + Path("namibian_hake.toml"));
  ASSERT_EQ(result.status, 0) << result.output;
  const auto hake = sarvenna::LoadModelFile(Path("hake.pfa"));
  const sarvenna::TMSStock& stock = StockOf(*hake);
  // Effort is catch / CPUE: 93.51 / 1.78 in 1965.
  EXPECT_NEAR(stock.EffortColumn(0)[0], 93.51 / 1.78, 1e-12);
  const TRunResult analysis = RunCli("analyse " + Path("hake.pfa") + " --seed 1 --simulations 200");
  EXPECT_EQ(analysis.status, 0);
  // Without fishers' data the preferences score every fishing level alike: no optimum is
  // defined, where today's mortality (a ratio of 1.000) was reported.
  for (const char* line : {"\nOptimum Fishing Mortality : not available\n",
                           "\nCurrent Fishing Mortality / Optimum Fishing Mortality : not available\n"})
    EXPECT_NE(analysis.output.find(line), std::string::npos) << line << analysis.output;
  EXPECT_NE(analysis.output.find("\nMSY :  Mean: "), std::string::npos) << analysis.output;
}

// A depletion model is a closed population: the logistic growth rate is left to no
// evidence, and the reference points that need growth are not available, where values near
// 0 with contradictory summaries were given (effort at MSY: mean 8E-13, median 8.2).
TEST_F(NewCommandTest, DepletionEvidenceDefinesNoMSY) {
  Edit("namibian_hake.toml", "bootstrap = 200", "population = \"depletion\"\nbootstrap = 20");
  ASSERT_EQ(RunCli("new " + Path("hake.pfa") + " --from " + Path("namibian_hake.toml")).status, 0);
  const TRunResult analysis = RunCli("analyse " + Path("hake.pfa") + " --seed 1 --simulations 60");
  EXPECT_EQ(analysis.status, 0) << analysis.output;
  for (const char* name : {"MSY", "Current Expected Catch / MSY", "Fishing Mortality at MSY",
                           "Current Fishing Mortality / Fishing Mortality at MSY",
                           "Effort at MSY", "Optimum Fishing Mortality", "Time to Unexploited"}) {
    const std::string line = std::string("\n") + name + " : not available\n";
    EXPECT_NE(analysis.output.find(line), std::string::npos) << name << "\n" << analysis.output;
  }
  EXPECT_NE(analysis.output.find("\nCurrent Status :  Mean: "), std::string::npos) << analysis.output;
}

TEST_F(NewCommandTest, BadInputIsNamedAndNothingIsWritten) {
  struct Case {
    const char* file;
    const char* before;
    const char* after;
    const char* message;
  };
  const Case cases[] = {
      {"demo_catch_effort.csv", "2006,832.1358030300157", "2006,lots", "demo_catch_effort.csv, line 3, column 'total_catch': 'lots' is not a number"},
      {"demo_catch_effort.csv", "2007,", "2007,-", "demo_catch_effort.csv, line 4, column 'total_catch'"},
      {"demo.toml", "file = \"demo_interview.csv\"", "file = \"nowhere.csv\"", "nowhere.csv cannot be found"},
      {"demo.toml", "total_catch = \"total_catch\"", "total_catches = 1", "demo.toml, line 22: 'catch_effort.total_catches' is not a field"},
      {"demo.toml", "gear = \"Handline\"", "gear = \"Longline\"", "'catch_effort.series.gear' names the gear 'Longline'"},
      {"demo.toml", "effort = \"handline_effort\"", "effort = \"handline_days\"", "has no column headed 'handline_days'"},
      {"demo_judgement.csv", "r,Binf", "r,K", "the column 'K' names no parameter"},
      {"demo_fishers.csv", "Bwalya,Handline", "Bwalya,Longline", "demo_fishers.csv, line 3, column 'gear'"},
      {"demo.toml", "limit_state = 30", "limit_state = 130", "'scenario.limit_state' must be from 0 to 100"},
      // The model file keeps whole percents: a decimal is refused with the form allowed.
      {"demo.toml", "limit_probability = 10", "limit_probability = 2.5", "'scenario.limit_probability' must be a whole percent from 0 to 100"},
      {"demo.toml", "limit_state = 30", "limit_state = 30.0", "'scenario.limit_state' must be a whole percent"},
      // A stock fitted without a bootstrap gives the analysis nothing to draw from.
      {"demo.toml", "bootstrap = 5", "bootstrap = 0", "'catch_effort.bootstrap' must be at least 1: the analysis draws"},
      {"demo.toml", "species = \"Red snapper\"", "species = \"Red snapper", "demo.toml, line 13"},
      // The reader keeps the quote as part of the name and goes on: the file is not as written.
      {"demo_interview.csv", "Lwazi,22", "\"Lwazi,22", "a quoted field is not closed"},
  };
  for (const Case& c : cases) {
    SetUp();
    Edit("demo.toml", "bootstrap = 100", "bootstrap = 5");  // quicker, and as telling
    Edit(c.file, c.before, c.after);
    const TRunResult result = RunCli("new " + Path("out.pfa") + " --from " + Path("demo.toml"));
    EXPECT_EQ(result.status, 1) << c.after;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(folder_ / "out.pfa")) << c.after;
  }
}

// A description file that cannot be opened is named with the reason.
TEST_F(NewCommandTest, MissingDescriptionIsNamedWithTheReason) {
  const TRunResult result = RunCli("new " + Path("out.pfa") + " --from " + Path("nowhere.toml"));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("cannot open " + Path("nowhere.toml") + ": No such file or directory"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(folder_ / "out.pfa"));
}

TEST_F(NewCommandTest, WrongUsage) {
  EXPECT_EQ(RunCli("new " + Path("out.pfa")).status, 2);
  EXPECT_EQ(RunCli("new --from " + Path("demo.toml")).status, 2);
  EXPECT_EQ(RunCli("new a.pfa b.pfa --from " + Path("demo.toml")).status, 2);
}

}  // namespace
