/*
 * Tests for the fishers' preferences window TfmUtility and the demographic window, driven through
 * a complete main window opened on the demonstration file. Startup settings point every folder
 * into a temporary directory. The main window's question handler records each question and returns
 * answer_, so tests can accept or decline prompts. SampleBytes turns the preference sample into
 * its saved bytes, so before and after states can be compared exactly. Fisher numbers on screen
 * start at 1, while Sample().Fisher takes a 0-based index.
 */
#include "ui/preferences/PreferencesWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/Messages.h"
#include "preferences/Fisher.h"
#include "preferences/SocietySample.h"
#include "ui/main/MainWindow.h"
#include "ui/preferences/DemographicWindow.h"
#include "ui/widgets/EditGrid.h"

namespace sarvenna {
namespace {

// Any key gets the same reply: the user section maps to the temporary folder and every other
// section to its "install" subfolder.
class TWorkingFolder : public TSettingsReader {
 public:
  explicit TWorkingFolder(const QString& folder) : folder_(folder.toStdString()) {}
  std::optional<std::string> ReadString(const std::string& section,
                                        const std::string&) const override {
    if (section == kUserSection) return folder_;
    return folder_ + "/install";
  }

 private:
  std::string folder_;
};

// Equal bytes mean no field of the sample changed, down to the last digit written.
std::string SampleBytes(const TSocietySample& sample) {
  std::ostringstream stream;
  sample.SaveToStream(stream);
  return stream.str();
}

// The main window on the demonstration assessment, answering questions with answer_.
class PreferencesWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    // Settings are read before the main window is created.
    ReadStartupSettings(TWorkingFolder(folder_.path()));
    main_ = std::make_unique<TfmMain>(QStringList{QStringLiteral(SARVENNA_DEMO_PATH)});
    main_->SetQuestionHandler([this](const QString& question) {
      questions_.push_back(question.toStdString());
      return answer_;
    });
    screen_ = main_->PreferencesWindow();
    // Tests go on to select fisher 2 and read Fisher(2), so the sample needs at least three
    // fishers.
    ASSERT_GE(Sample().NumberOfFishers(), 3);
    screen_->Activate();
    screen_->SelectFisher(1);
  }

  TSocietySample& Sample() const { return main_->Document().Preferences(); }
  // A cell without an item yields an empty string instead of a null dereference.
  QString Cell(const QTableWidget* grid, int row, int column) const {
    return grid->item(row, column) ? grid->item(row, column)->text() : QString();
  }

  QTemporaryDir folder_;
  std::unique_ptr<TfmMain> main_;
  TfmUtility* screen_ = nullptr;
  bool answer_ = true;
  std::vector<std::string> questions_;
};

TEST_F(PreferencesWindowTest, FisherAndCardsAreShownFromTheSample) {
  screen_->SelectFisher(2);
  const TFisher& fisher = Sample().Fisher(1);
  EXPECT_EQ(screen_->FisherNumber(), 2);
  EXPECT_EQ(screen_->FisherNameEdit()->text().toStdString(), fisher.Name());
  EXPECT_NEAR(screen_->ImportanceBox()->value(), fisher.Importance, 1e-3);
  EXPECT_EQ(screen_->EnabledCheck()->isChecked(), fisher.Included());
  QTableWidget* cards = screen_->CatchEffortGrid();
  ASSERT_EQ(cards->rowCount(), CardCount);
  // The first and last card rows are fixed at "A" and "C"; each row between shows the letter of
  // its ranked card, or a blank for card 0.
  EXPECT_EQ(Cell(cards, 0, 0), "A");
  EXPECT_EQ(Cell(cards, CardCount - 1, 0), "C");
  for (int row = 1; row < CardCount - 1; ++row) {
    const int card = fisher.Ranking[static_cast<std::size_t>(row)];
    EXPECT_EQ(Cell(cards, row, 0).trimmed().toStdString(), card == 0 ? "" : CardLetter(card))
        << row;
  }
  for (int row = 0; row < ScoreStepCount; ++row) {
    EXPECT_EQ(Cell(cards, row, 1).toInt(), fisher.ScoreSteps[static_cast<std::size_t>(row)]) << row;
  }
  // Effort and catch rate of each gear.
  QTableWidget* reference = screen_->RefPointGrid();
  ASSERT_EQ(reference->columnCount(), main_->Document().NumberOfGears());
  const double effort = fisher.CurrentEffort(0);
  EXPECT_DOUBLE_EQ(Cell(reference, 0, 0).toDouble(), effort);
  if (effort > 0) {
    EXPECT_NEAR(Cell(reference, 1, 0).toDouble(), fisher.CurrentCatch(0, 0) / effort, 1e-9);
  }
  // Selecting beyond the last fisher stops at it.
  screen_->SelectFisher(1000);
  EXPECT_EQ(screen_->FisherNumber(), Sample().NumberOfFishers());
  screen_->SelectFisher(-4);
  EXPECT_EQ(screen_->FisherNumber(), 1);
}

TEST_F(PreferencesWindowTest, TypedLetterLeavesEveryOtherRank) {
  QTableWidget* cards = screen_->CatchEffortGrid();
  int holder = -1;
  for (int row = 1; row < CardCount - 1; ++row) {
    if (Cell(cards, row, 0).trimmed() == "D") holder = row;
  }
  ASSERT_GT(holder, 0) << "the demonstration fisher ranks card D";
  // The target row is 1 unless D is already in row 1, in which case row 2 is used.
  const int target = holder == 1 ? 2 : 1;
  // A lowercase letter is stored in upper case, and the row that held D is cleared, so a card
  // appears only once.
  cards->item(target, 0)->setText(QStringLiteral("d"));
  EXPECT_EQ(Cell(cards, target, 0), "D");
  EXPECT_EQ(Cell(cards, holder, 0).trimmed(), "");
  EXPECT_TRUE(screen_->Edited());
  EXPECT_TRUE(screen_->Action("Update")->isEnabled());
}

TEST_F(PreferencesWindowTest, UpdateTakesTheEditsIntoTheFisher) {
  screen_->FisherNameEdit()->setText(QStringLiteral("Harbour family"));
  screen_->ImportanceBox()->setValue(2.5);
  screen_->CatchEffortGrid()->item(3, 1)->setText(QStringLiteral("7"));
  screen_->RefPointGrid()->item(0, 0)->setText(QStringLiteral("12"));
  screen_->RefPointGrid()->item(1, 0)->setText(QStringLiteral("3"));
  // A catch rate of 3 at an effort of 12 must give a total catch of 36 across the categories; a
  // successful update also clears the edited flag.
  ASSERT_TRUE(screen_->UpdateHH());
  const TFisher& fisher = Sample().Fisher(0);
  EXPECT_EQ(fisher.Name(), "Harbour family");
  EXPECT_DOUBLE_EQ(fisher.Importance, 2.5);
  EXPECT_EQ(fisher.ScoreSteps[3], 7);
  EXPECT_DOUBLE_EQ(fisher.CurrentEffort(0), 12);
  double catches = 0;
  for (int k = 0; k < fisher.NumberOfCategories(); ++k) catches += fisher.CurrentCatch(0, k);
  EXPECT_NEAR(catches, 36, 1e-9);
  EXPECT_FALSE(screen_->Edited());
}

TEST_F(PreferencesWindowTest, UpdateWithoutEditsLeavesTheSampleAsItWas) {
  // The boxes show rounded values; taking them back unchanged must not round the data.
  const std::string before = SampleBytes(Sample());
  for (int j = 1; j <= Sample().NumberOfFishers(); ++j) {
    screen_->SelectFisher(j);
    ASSERT_TRUE(screen_->UpdateHH());
  }
  EXPECT_EQ(SampleBytes(Sample()), before);
}

// One bad number in the reference grid refuses the whole update: the name typed earlier is not
// stored either, and exactly one message is shown.
TEST_F(PreferencesWindowTest, CellWithoutANumberStopsTheUpdateAndChangesNothing) {
  const std::string before = SampleBytes(Sample());
  screen_->FisherNameEdit()->setText(QStringLiteral("Changed"));
  screen_->RefPointGrid()->item(0, 0)->setText(QStringLiteral("1.2.3"));
  TMessageCapture messages;
  EXPECT_FALSE(screen_->UpdateHH());
  EXPECT_EQ(messages.Messages().size(), 1u);
  EXPECT_EQ(SampleBytes(Sample()), before);
}

TEST_F(PreferencesWindowTest, MinimumCatchAboveTheCatchIsShownInRedAndStillSaved) {
  // Rounding the total catch up and adding 10 guarantees a minimum above it.
  const double minimum = std::ceil(Sample().Fisher(0).TotalCatch()) + 10;
  screen_->MinCatchBox()->setValue(minimum);
  ASSERT_TRUE(screen_->UpdateHH());
  // The value is kept even though it triggers the warning tooltip and red text.
  EXPECT_DOUBLE_EQ(Sample().Fisher(0).MinCatch, minimum);
  EXPECT_EQ(screen_->MinCatchBox()->toolTip().toStdString(),
            "Error: Minimum catch is greater than current catch");
  EXPECT_EQ(screen_->MinCatchBox()->palette().color(QPalette::Text), QColor(255, 0, 0));
  // Setting the minimum back to 0 and updating restores the normal tooltip.
  screen_->MinCatchBox()->setValue(0);
  screen_->UpdateHH();
  EXPECT_EQ(screen_->MinCatchBox()->toolTip().toStdString(),
            "Minimum catch in a unit time before fisher leaves the fishery");
}

TEST_F(PreferencesWindowTest, NavigationFollowsThePositionAndSavesEditsFirst) {
  const int last = Sample().NumberOfFishers();
  struct TCase {
    TfmUtility::TMove Move;
    int From;
    int To;
  };
  // Prior on the first fisher and Next on the last stay where they are.
  const std::vector<TCase> cases = {
      {TfmUtility::mvNext, 1, 2},       {TfmUtility::mvPrior, 2, 1},
      {TfmUtility::mvPrior, 1, 1},      {TfmUtility::mvLast, 1, last},
      {TfmUtility::mvNext, last, last}, {TfmUtility::mvFirst, last, 1}};
  for (const TCase& c : cases) {
    screen_->SelectFisher(c.From);
    screen_->Nav(c.Move);
    EXPECT_EQ(screen_->FisherNumber(), c.To) << "from " << c.From;
  }
  screen_->SelectFisher(1);
  EXPECT_FALSE(screen_->Action("First")->isEnabled());
  EXPECT_TRUE(screen_->Action("Last")->isEnabled());
  // An unsaved name is stored when navigating away.
  screen_->FisherNameEdit()->setText(QStringLiteral("Kept"));
  screen_->Nav(TfmUtility::mvNext);
  EXPECT_EQ(Sample().Fisher(0).Name(), "Kept");
}

TEST_F(PreferencesWindowTest, WithoutFishersOnlyAddIsAvailableOnTheFirstPage) {
  // The window starts on the second page; deleting every fisher returns it to the first page and
  // hides the fisher group.
  screen_->Pages()->setCurrentIndex(1);
  ASSERT_TRUE(screen_->DeleteAllFishers());
  EXPECT_EQ(Sample().NumberOfFishers(), 0);
  EXPECT_EQ(screen_->Pages()->currentIndex(), 0);
  EXPECT_FALSE(screen_->FisherGroup()->isVisibleTo(screen_));
  for (const char* name : {"First", "Prior", "Next", "Last", "Delete"}) {
    EXPECT_FALSE(screen_->Action(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(screen_->Action("Add")->isEnabled());
  // Adding a fisher to an empty sample selects it as fisher 1 and shows the group again.
  screen_->AddFisher();
  EXPECT_EQ(Sample().NumberOfFishers(), 1);
  EXPECT_EQ(screen_->FisherNumber(), 1);
  EXPECT_TRUE(screen_->FisherGroup()->isVisibleTo(screen_));
}

TEST_F(PreferencesWindowTest, DecliningTheDeleteQuestionKeepsTheFisher) {
  const int before = Sample().NumberOfFishers();
  answer_ = false;
  // Declining the single question makes DeleteFisher return false and keep every fisher.
  EXPECT_FALSE(screen_->DeleteFisher());
  EXPECT_EQ(Sample().NumberOfFishers(), before);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "The information will be deleted. Continue?");
  answer_ = true;
  // Deleting fisher 2 (index 1) moves the former index-2 fisher into index 1, and the window then
  // shows fisher 1.
  screen_->SelectFisher(2);
  const std::string third = Sample().Fisher(2).Name();
  EXPECT_TRUE(screen_->DeleteFisher());
  EXPECT_EQ(Sample().NumberOfFishers(), before - 1);
  EXPECT_EQ(screen_->FisherNumber(), 1);
  EXPECT_EQ(Sample().Fisher(1).Name(), third);
}

TEST_F(PreferencesWindowTest, SavedPreferenceFileReadsBackToTheSameSample) {
  const QString path = folder_.filePath(QStringLiteral("harbour.UTL"));
  const std::string saved = SampleBytes(Sample());
  ASSERT_TRUE(screen_->SaveFile(path));
  // Into another assessment whose sample differs.
  screen_->DeleteAllFishers();
  Sample().AddFisher();
  ASSERT_NE(SampleBytes(Sample()), saved);
  ASSERT_TRUE(screen_->OpenFile(path));
  EXPECT_EQ(SampleBytes(Sample()), saved);
  EXPECT_EQ(screen_->FisherNumber(), 1);
  // The opened file's path becomes the path for later saves, and the window shows fisher 1.
  EXPECT_EQ(screen_->SavePath(), path);
}

TEST_F(PreferencesWindowTest, DamagedPreferenceFileIsReportedAndChangesNothing) {
  const QString good = folder_.filePath(QStringLiteral("good.UTL"));
  ASSERT_TRUE(screen_->SaveFile(good));
  QFile file(good);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  const std::string before = SampleBytes(Sample());
  screen_->SelectFisher(2);
  // Half a good file, an empty file and plain text must each be refused with one "Open failed"
  // message, leaving the sample and the selected fisher 2 unchanged.
  const std::vector<std::pair<std::string, QByteArray>> damaged = {
      {"truncated", bytes.left(bytes.size() / 2)},
      {"empty", QByteArray()},
      {"text", QByteArray("not a preference file\n")},
  };
  for (const auto& [what, content] : damaged) {
    const QString path = folder_.filePath(QString::fromStdString(what) + ".UTL");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    TMessageCapture messages;
    EXPECT_FALSE(screen_->OpenFile(path)) << what;
    ASSERT_EQ(messages.Messages().size(), 1u) << what;
    EXPECT_NE(messages.Messages()[0].find("Open failed"), std::string::npos)
        << messages.Messages()[0];
    EXPECT_EQ(SampleBytes(Sample()), before) << what;
    EXPECT_EQ(screen_->FisherNumber(), 2) << what;
  }
  TMessageCapture messages;
  // A missing file also fails with exactly one message.
  EXPECT_FALSE(screen_->OpenFile(folder_.filePath(QStringLiteral("missing.UTL"))));
  EXPECT_EQ(messages.Messages().size(), 1u);
}

TEST(PreferenceFileNameTest, SeparatorsBecomeUnderscoresAndTheExtensionFollows) {
  // Each separator becomes one underscore, so ": " gives two and "Lake 3: north" becomes
  // "Lake_3__north".
  EXPECT_EQ(PreferenceFileNameFor("Lake 3: north").toStdString(), "Lake_3__north.UTL");
  EXPECT_EQ(PreferenceFileNameFor("a#b,c/d;e").toStdString(), "a_b_c_d_e.UTL");
  // An empty name still gives a usable file name: it starts with "S", ends with ".UTL" and
  // contains no slash or space.
  const QString dated = PreferenceFileNameFor("");
  EXPECT_TRUE(dated.startsWith('S'));
  EXPECT_TRUE(dated.endsWith(QLatin1String(".UTL")));
  EXPECT_FALSE(dated.contains('/'));
  EXPECT_FALSE(dated.contains(' '));
}

TEST_F(PreferencesWindowTest, PreferencesStepFollowsTheModelType) {
  EXPECT_TRUE(main_->EditPreferAction()->isEnabled());
  main_->Document().SetModelType(mtUndefined);
  // The action's state follows the model type only after Refresh.
  main_->Refresh();
  EXPECT_FALSE(main_->EditPreferAction()->isEnabled());
}

TEST_F(PreferencesWindowTest, DemographicCountsNeverExceedTheFishers) {
  TfmDemographic* screen = main_->DemographicWindow();
  screen->Activate();
  const auto& prefer = screen->PreferCount();
  const auto& indifferent = screen->IndifferentCount();
  const int increments = main_->Document().NumberOfIncrements();
  ASSERT_EQ(static_cast<int>(prefer.size()), increments + 1);
  const int fishers = Sample().NumberOfFishers();
  for (int p = 0; p <= increments; ++p) {
    // For each control level the 10 by 10 grid is counted, taking every cell whose icon is not 2;
    // the count must equal the prefer plus indifferent counts, and never exceed the number of
    // fishers.
    screen->LevelSlider()->setValue(p);
    int shown = 0;
    for (int column = 0; column < 10; ++column) {
      for (int row = 0; row < 10; ++row) shown += screen->Grid()->IconAt(column, row) != 2;
    }
    EXPECT_EQ(shown, prefer[static_cast<std::size_t>(p)] + indifferent[static_cast<std::size_t>(p)])
        << p;
    EXPECT_LE(shown, fishers) << p;
    EXPECT_TRUE(
        screen->CaptionText().startsWith("How many people would prefer the level of control: "));
  }
}

}  // namespace
}  // namespace sarvenna
