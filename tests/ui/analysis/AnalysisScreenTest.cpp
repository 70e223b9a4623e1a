// The controls, analysis and summary screens on the offscreen platform.
#include "ui/analysis/AnalysisScreen.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/Probab.h"
#include "preferences/SocietySample.h"
#include "ui/analysis/ControlScreen.h"
#include "ui/analysis/SummaryWindow.h"
#include "ui/widgets/EditGrid.h"
#include "ui/UiTestSupport.h"

namespace sarvenna {
namespace {

using namespace testing_support;

// Each call loads a separate document from the demonstration file, so the reference and the
// screen's document start equal and share nothing.
std::unique_ptr<TOrvelCatchEffort> Demo() { return LoadModelFile(SARVENNA_DEMO_PATH); }

TEST(AnalysisScreenTest, RunFromTheScreenGivesTheCommandLinesNumbers) {
  // What sarvenna-cli analyse --seed 1 does: seed, then run on the file's document.
  const auto reference = Demo();
  reference->SetNumberOfSimulations(60);
  // Seeding with 1 just before running is what the screen's RunAnalysis(1) must reproduce, so both
  // runs draw the same random numbers and their outcomes must match exactly.
  GlobalRan().SetSeed(1);
  reference->RunAnalysis();

  const auto document = Demo();
  // This handler returns false, the opposite of the true answer that, in the declining test below,
  // keeps the old setting.
  TfmAnalysis screen(*document, [] { return false; });
  screen.show();
  screen.Simulations()->setValue(60);
  ASSERT_TRUE(screen.RunButton()->isEnabled());
  // True means the run started. It goes on in the background, so Running() is still true and the
  // inputs stay locked until WaitForRun returns.
  ASSERT_TRUE(screen.RunAnalysis(1));
  EXPECT_TRUE(screen.Running());
  EXPECT_FALSE(screen.RunButton()->isEnabled());  // inputs locked while it runs
  EXPECT_TRUE(screen.CancelButton()->isEnabled());
  screen.WaitForRun();
  EXPECT_FALSE(screen.Running());
  EXPECT_EQ(Outcome(*document), Outcome(*reference));
  // The limit spin box holds a whole number, so it is compared with the rounded limit control.
  EXPECT_EQ(screen.Limit()->value(), std::round(reference->LimitControl()));
}

TEST(AnalysisScreenTest, CancelledRunKeepsTheEarlierResults) {
  const auto document = Demo();
  document->SetNumberOfSimulations(2000);  // long enough to be stopped on the way
  const TOutcome before = Outcome(*document);
  TfmAnalysis screen(*document, [] { return false; });
  screen.show();
  ASSERT_TRUE(screen.RunAnalysis(7));
  // Cancelling straight after the start stops the 2000-simulation run. The outcome must equal the
  // one taken before, so a cancelled run leaves no partial results in the document.
  screen.CancelRun();
  screen.WaitForRun();
  EXPECT_EQ(Outcome(*document), before);
  EXPECT_TRUE(screen.StatusText().contains("cancelled"));
  EXPECT_TRUE(screen.RunButton()->isEnabled());
}

TEST(AnalysisScreenTest, DecliningTheClearResultsQuestionKeepsTheOldSetting) {
  const auto document = Demo();
  ASSERT_TRUE(document->CurrentScenarioRecord()->HasResults());
  const int simulations = document->NumberOfSimulations();
  int asked = 0;
  TfmAnalysis screen(*document, [&] { ++asked; return true; });  // No: keep the results
  screen.show();
  // Changing the simulation count while results exist asks once. The true answer makes the screen
  // restore the spin box and leave the document and its results untouched.
  screen.Simulations()->setValue(simulations + 50);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(screen.Simulations()->value(), simulations);
  EXPECT_EQ(document->NumberOfSimulations(), simulations);
  EXPECT_TRUE(document->CurrentScenarioRecord()->HasResults());
}

TEST(AnalysisScreenTest, DeleteNeedsASecondScenario) {
  const auto document = Demo();
  TfmAnalysis screen(*document, [] { return false; });
  screen.show();
  EXPECT_FALSE(screen.DeleteButton()->isEnabled());
  screen.NewScenario();
  EXPECT_EQ(document->NumberOfScenarios(), 2);
  EXPECT_EQ(screen.ScenarioList()->count(), 2);
  EXPECT_TRUE(screen.DeleteButton()->isEnabled());
  // Deleting the current scenario takes the count back to 1, which disables the button again.
  screen.DeleteScenario(document->CurrentScenario());
  EXPECT_EQ(document->NumberOfScenarios(), 1);
  EXPECT_FALSE(screen.DeleteButton()->isEnabled());
}

TEST(AnalysisScreenTest, ControlGridHasAColumnPerGearOrSpeciesWhicheverMore) {
  TOrvelCatchEffort document;
  document.SetModelType(mtYieldPerRecruit);
  document.SetNumberOfSpecies(3);
  document.SetNumberOfGears(2);
  TfmAnalysis screen(document, [] { return false; });
  screen.show();
  // With 3 species and 2 gears the larger count is 3, and the grid has that many columns plus one.
  EXPECT_EQ(screen.ControlGrid()->columnCount(), 4);

  TfmControl controls(document);
  controls.show();
  ASSERT_EQ(controls.ControlTypeBox()->count(), 1);  // yield per recruit: effort only
  EXPECT_EQ(controls.ControlTypeBox()->itemText(0), "Effort");
}

// Each option list offers the fishers' own choice only when the included fishers supply it,
// and always its common alternative.
TEST(AnalysisScreenTest, FishersOwnOptionsNeedTheIncludedFishersData) {
  const auto document = Demo();
  TSocietySample& fishers = document->Preferences();
  ASSERT_GT(fishers.NumberOfFishers(), 1);
  TfmAnalysis screen(*document, [] { return false; });
  screen.show();
  // Refreshes the screen, then checks each of the preference, discount and importance groups in
  // that order. Button 1, the common alternative, must be enabled; the lambda returns whether
  // button 0, the fishers' own choice, is enabled.
  const auto offered = [&] {
    screen.Refresh();
    std::vector<bool> enabled;
    for (QButtonGroup* list :
         {screen.PreferenceOptions(), screen.DiscountOptions(), screen.ImportanceOptions()}) {
      EXPECT_TRUE(list->button(1)->isEnabled());
      enabled.push_back(list->button(0)->isEnabled());
    }
    return enabled;
  };
  EXPECT_EQ(offered(), std::vector<bool>({true, true, true}));

  fishers.Fisher(0).SetDiscountRate(0);  // every included fisher needs a rate
  EXPECT_EQ(offered(), std::vector<bool>({true, false, true}));
  fishers.Fisher(0).SetIncluded(false);  // ... but an excluded one does not count
  EXPECT_EQ(offered(), std::vector<bool>({true, true, true}));

  // With no fisher included, no group offers button 0.
  for (int i = 0; i < fishers.NumberOfFishers(); ++i) fishers.Fisher(i).SetIncluded(false);
  EXPECT_EQ(offered(), std::vector<bool>({false, false, false}));
}

TEST(ControlScreenTest, BadCellIsNamedAndNothingChanges) {
  const auto document = Demo();
  TfmControl screen(*document);
  screen.show();
  screen.EffortGrid()->item(2, 1)->setText("1500");      // Trawl maximum
  screen.EffortGrid()->item(1, 2)->setText("seven");     // Handline current
  const double trawlMaximum = document->EffortMaximum(0);
  // The failure also leaves the valid Trawl maximum unwritten. The document changes only on the
  // second call, once every cell reads as a number.
  EXPECT_FALSE(screen.UpdateScenario());
  EXPECT_EQ(screen.LastError(), "Current of Handline: 'seven' is not a number");
  EXPECT_EQ(document->EffortMaximum(0), trawlMaximum);
  screen.EffortGrid()->item(1, 2)->setText("650");
  EXPECT_TRUE(screen.UpdateScenario());
  EXPECT_EQ(document->EffortMaximum(0), 1500);
  EXPECT_EQ(document->EffortCurrent(1), 650);
}

TEST(SummaryWindowTest, SummaryHoldsTheResultsAndATableThatPastesAsColumns) {
  const auto document = Demo();
  TfmMemo memo;
  memo.ShowSummary(*document);
  const QString text = memo.Text();
  EXPECT_TRUE(text.contains("Target Control : "));
  EXPECT_TRUE(text.contains("Limit Control : "));
  // The table lines are tab-separated so they paste as columns, and the first data row starts with
  // control 0.
  EXPECT_TRUE(text.contains("Control\tP(overfishing) %\tMean preference per draw\n0\t"));

  QTemporaryDir folder;
  const QString path = folder.filePath("report.txt");
  ASSERT_TRUE(memo.SaveReport(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The saved report, read back as UTF-8, equals the shown text exactly.
  EXPECT_EQ(QString::fromUtf8(file.readAll()), text);
}

}  // namespace
}  // namespace sarvenna
