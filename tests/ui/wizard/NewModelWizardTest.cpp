// The new model wizard on the offscreen platform: the routes through its pages, what Back,
// Cancel and bad selections leave, and an assessment built from the template workbook's
// example sheets through the windows alone, analysed, saved and reopened.
#include "ui/wizard/NewModelWizard.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "assessment/AssessmentBuilder.h"
#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/MemorySheet.h"
#include "numerics/Messages.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
#include "sheets/Workbook.h"
#include "statistics/GLM.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"
#include "ui/analysis/AnalysisScreen.h"
#include "ui/analysis/ControlScreen.h"
#include "ui/main/HelpViewer.h"
#include "ui/main/MainWindow.h"
#include "ui/plot/PlotFrame.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/probability/ProbabilityScreen.h"
#include "ui/widgets/CoreServices.h"
#include "ui/widgets/EditGrid.h"
#include "ui/workbook/WorkbookWindow.h"
#include "ui/UiTestSupport.h"
#include "ui/probability/ProbabilityScreenFixture.h"

namespace sarvenna {
namespace {

using namespace testing_support;

constexpr const char* kPairMessage = "Catch-effort data pair must be selected on active sheet";
constexpr int kDraws = 60;

// The template's "Catch and Effort" sheet holds, from row 1 (headings) to row 11, the effort
// of each gear (columns 1, 2), the total catch (3) and the catch of each gear (4, 5). The
// wizard reads a gear's effort and catch as a pair of neighbouring columns, as a user
// arranges them: here copied to columns 10 and 11 (gillnet) and 12 and 13 (longline).
constexpr int kLastRow = 11;
constexpr int kTotalColumn = 3;
constexpr int kGillnetPair = 10;
constexpr int kLonglinePair = 12;

// Runs an action when the watched widget is shown.
class TOnShow : public QObject {
 public:
  explicit TOnShow(std::function<void()> action) : action_(std::move(action)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) action_();
    return false;
  }

 private:
  std::function<void()> action_;
};

void ArrangePairs(TWorkbookSheet& sheet) {
  for (int row = 1; row <= kLastRow; ++row) {
    sheet.SetCell(row, kGillnetPair, sheet.Cell(row, 1));
    sheet.SetCell(row, kGillnetPair + 1, sheet.Cell(row, 4));
    sheet.SetCell(row, kLonglinePair, sheet.Cell(row, 2));
    sheet.SetCell(row, kLonglinePair + 1, sheet.Cell(row, 5));
  }
}

QAction* MenuAction(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

TVariateArray SheetColumn(const TWorkbookSheet& sheet, int column) {
  TVariateArray values;
  for (int row = 2; row <= kLastRow; ++row) values.push_back(sheet.Cell(row, column).Number);
  return values;
}

// The wizard over the probability models screen of a two-gear document and the template
// workbook.
class NewModelWizardTest : public TProbabilityScreenTest {
 protected:
  void SetUp() override {
    TProbabilityScreenTest::SetUp();
    ArrangePairs(workbook_.ActiveSheet());
    OpenScreen(kDraws);
    screen_->ExpertNewModel();
    wizard_ = screen_->Wizard();
    ASSERT_NE(wizard_, nullptr);
  }

  void Select(int top, int left, int rows, int columns) {
    workbook_.ActiveSheet().SetSelection({top, left, rows, columns});
  }
  void Choose(QButtonGroup* group, int id) { group->button(id)->click(); }

  // First page to the index page of the catch-effort route, the total catch loaded.
  void ToIndexPage(int route = TfmAssistProbModel::rtCatchEffort) {
    Choose(wizard_->PopModelChoice(), route);
    ASSERT_TRUE(wizard_->Next());
    Select(1, kTotalColumn, kLastRow, 1);
    wizard_->LoadExcel();
    ASSERT_TRUE(wizard_->Next());
    ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgIndexData);
  }
  // On the index page: a catch-and-effort pair for gear item, on to the next question.
  void EnterPair(int left, int gearItem) {
    Choose(wizard_->IndexTypeChoice(), 0);
    wizard_->GearBox()->setCurrentIndex(gearItem);
    Select(1, left, kLastRow, 2);
    wizard_->LoadExcel();
    ASSERT_TRUE(wizard_->Next());
    ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgAnotherIndex);
  }

  TfmAssistProbModel* wizard_ = nullptr;
};

TEST_F(NewModelWizardTest, NextNeedsAChoiceOnTheFirstPage) {
  EXPECT_FALSE(wizard_->NextButton()->isEnabled());
  EXPECT_FALSE(wizard_->Next());
  EXPECT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgDataModelType);
  Choose(wizard_->PopModelChoice(), TfmAssistProbModel::rtInterview);
  EXPECT_TRUE(wizard_->NextButton()->isEnabled());
  EXPECT_TRUE(wizard_->Next());
  EXPECT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgInterview);
}

// Two gears' series through the wizard give the member, stock and links that the builder
// gives the same data: the window cannot build another model than the command line.
TEST_F(NewModelWizardTest, TwoSeriesGiveTheBuildersModelAndTheGraphStepsThroughBoth) {
  ToIndexPage();
  EnterPair(kGillnetPair, 1);
  // Two gears: the name says which.
  EXPECT_EQ(wizard_->ModelNameEdit()->text(), "Catch Effort Model Gillnet");
  Choose(wizard_->AnotherIndexChoice(), 0);
  ASSERT_TRUE(wizard_->Next());
  EXPECT_EQ(wizard_->GearBox()->currentIndex(), 0);  // "None" again for the next series
  EnterPair(kLonglinePair, 2);
  Choose(wizard_->AnotherIndexChoice(), 1);
  ASSERT_TRUE(wizard_->Next());
  ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgGraph);
  ASSERT_TRUE(messages_.empty()) << messages_.front();
  ASSERT_NE(wizard_->Stock(), nullptr);
  ASSERT_EQ(wizard_->Stock()->NumberOfGLMs(), 2);
  EXPECT_FALSE(wizard_->BackButton()->isEnabled());
  EXPECT_EQ(wizard_->Chart()->Title(), "Catch Effort Model Gillnet");
  EXPECT_EQ(wizard_->Chart()->LeftTitle(), "Gillnet Catch");
  ASSERT_TRUE(wizard_->Next());
  EXPECT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgGraph);
  EXPECT_EQ(wizard_->Chart()->Title(), "Catch Effort Model Longline");
  ASSERT_TRUE(wizard_->Next());
  ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgGenerateParam);
  wizard_->GenerateCheck()->setChecked(false);
  ASSERT_TRUE(wizard_->Finish());
  EXPECT_FALSE(wizard_->isVisible());

  // The same data through the builder.
  TOrvelCatchEffort core;
  core.SetModelType(mtLogistic);
  core.SetNumberOfGears(2);
  core.SetGearNames({"Gillnet", "Longline"});
  const TWorkbookSheet& sheet = workbook_.ActiveSheet();
  auto stock = NewSourceStock(core, 3, SheetColumn(sheet, kTotalColumn));
  for (int g = 0; g < 2; ++g) {
    TIndexSeries series;
    series.Gear = g;
    series.Effort = SheetColumn(sheet, 1 + g);
    series.Catch = SheetColumn(sheet, 4 + g);
    AddIndexSeries(*stock, core, series, g);
  }
  std::string message;
  ASSERT_TRUE(FitSourceStock(*stock, message)) << message;
  TKernelPDF& expected = AddStockMember(core, std::move(stock), {0, 1});

  ASSERT_EQ(document_->ProbabilityModels().ModelCount(), 1);
  TKernelPDF& member = *document_->ProbabilityModels().Member(0);
  EXPECT_EQ(member.Name(), expected.Name());
  EXPECT_EQ(member.UsedRows(), 0);  // no frequencies asked for
  ASSERT_EQ(member.Count(), expected.Count());
  for (int i = 0; i < expected.Count(); ++i) {
    EXPECT_EQ(member.ParameterName(i), expected.ParameterName(i));
    EXPECT_EQ(member.SourceLabel(i), expected.SourceLabel(i));
  }
  const auto& fitted = dynamic_cast<TMSStock&>(*member.Source()).Values();
  const auto& reference = dynamic_cast<TMSStock&>(*expected.Source()).Values();
  ASSERT_EQ(fitted.size(), reference.size());
  // The fit ran on a worker thread, which may round the last digits differently.
  for (std::size_t i = 0; i < fitted.size(); ++i)
    EXPECT_NEAR(fitted[i], reference[i], 1e-9 * std::abs(reference[i]));
  // The screen shows the new member, selected.
  EXPECT_EQ(TfmProbabAssess::KindOf(screen_->Tree()->currentItem()), nkIncluded);
  EXPECT_EQ(screen_->Tree()->currentItem()->text(0).toStdString(), member.Name());
}

TEST_F(NewModelWizardTest, FinishWithFrequenciesBootstrapsTheNewMember) {
  ToIndexPage();
  EnterPair(kGillnetPair, 1);
  Choose(wizard_->AnotherIndexChoice(), 1);
  ASSERT_TRUE(wizard_->Next());
  ASSERT_TRUE(wizard_->Next());
  ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgGenerateParam);
  ASSERT_TRUE(wizard_->GenerateCheck()->isChecked());
  ASSERT_TRUE(wizard_->Finish());
  ASSERT_EQ(document_->ProbabilityModels().ModelCount(), 1);
  EXPECT_EQ(document_->ProbabilityModels().Member(0)->UsedRows(), kDraws);
  EXPECT_TRUE(messages_.empty());
}

// Each route and index choice builds the stock the builder builds from the same choices:
// the population kind of the route, and the index model's error structure.
TEST_F(NewModelWizardTest, EachChoiceGivesTheBuildersStock) {
  struct TCase {
    const char* Name;
    int Route;
    TIndexKind Kind;
    TIndexErrorModel Error;
    int Population;  // the population kind expected
  };
  const TCase cases[] = {
      {"catch-effort", TfmAssistProbModel::rtCatchEffort, TIndexKind::CatchEffort,
       TIndexErrorModel::Poisson, 3},
      {"experiment", TfmAssistProbModel::rtExperiment, TIndexKind::CatchEffort,
       TIndexErrorModel::Poisson, 1},
      {"index, linear normal", TfmAssistProbModel::rtCatchEffort, TIndexKind::PopulationIndex,
       TIndexErrorModel::LinearNormal, 3},
      {"index, Poisson", TfmAssistProbModel::rtCatchEffort, TIndexKind::PopulationIndex,
       TIndexErrorModel::Poisson, 3},
      {"index, log-normal", TfmAssistProbModel::rtCatchEffort, TIndexKind::PopulationIndex,
       TIndexErrorModel::LogNormal, 3},
  };
  const TWorkbookSheet& sheet = workbook_.ActiveSheet();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    screen_->ExpertNewModel();
    ToIndexPage(c.Route);
    const bool index = c.Kind == TIndexKind::PopulationIndex;
    if (index) {
      // The gillnet's catch rate serves as an index of abundance.
      Choose(wizard_->IndexTypeChoice(), 1);
      Select(1, 5, kLastRow, 1);
      wizard_->LoadExcel();
      ASSERT_TRUE(wizard_->Next());
      ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgErrorModel);
      EXPECT_EQ(wizard_->IndexModelChoice()->checkedId(), 1);  // Poisson unless chosen
      Choose(wizard_->IndexModelChoice(), static_cast<int>(c.Error));
      ASSERT_TRUE(wizard_->Next());
      EXPECT_EQ(wizard_->ModelNameEdit()->text(), "Index Model 0");
    } else {
      EnterPair(kGillnetPair, 1);
    }
    Choose(wizard_->AnotherIndexChoice(), 1);
    ASSERT_TRUE(wizard_->Next());
    ASSERT_NE(wizard_->Stock(), nullptr);

    TIndexSeries series;
    series.Kind = c.Kind;
    series.ErrorModel = c.Error;
    series.Gear = index ? -1 : 0;
    if (index) {
      series.Index = SheetColumn(sheet, 5);
    } else {
      series.Effort = SheetColumn(sheet, 1);
      series.Catch = SheetColumn(sheet, 4);
    }
    auto expected = NewSourceStock(*document_, c.Population, SheetColumn(sheet, kTotalColumn));
    AddIndexSeries(*expected, *document_, series, 0);
    const TMSStock& built = *wizard_->Stock();
    EXPECT_EQ(built.Kind(), c.Population);
    ASSERT_EQ(built.NumberOfGLMs(), 1);
    const TGLM& glm = built.GLM(0);
    const TGLM& reference = expected->GLM(0);
    EXPECT_EQ(glm.Name(), reference.Name());
    EXPECT_EQ(static_cast<int>(glm.Family()), static_cast<int>(reference.Family()));
    EXPECT_EQ(glm.ParameterName(0), reference.ParameterName(0));
    EXPECT_EQ(glm.YColumn()->GetTransform(), reference.YColumn()->GetTransform());
    wizard_->Cancel();
  }
}

// The graph page's chart copies what it shows, headed by the index model's name, one row
// per period from row 5; its Help and the wizard's Help button both open the wizard's topic.
TEST_F(NewModelWizardTest, TheGraphCopiesItsDataUnderTheModelsNameAndHelpShowsTheWizardsTopic) {
  std::vector<int> contexts;
  wizard_->SetHelpHandler([&](int context) { contexts.push_back(context); });
  std::vector<TChartData> copied;
  wizard_->SetChartDataSink([&](const TChartData& chart) {
    copied.push_back(chart);
    return true;
  });
  ToIndexPage();
  EnterPair(kGillnetPair, 1);
  Choose(wizard_->AnotherIndexChoice(), 1);
  ASSERT_TRUE(wizard_->Next());
  ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgGraph);

  QMenu* popup = wizard_->Chart()->PopupMenu();
  QAction* copy = MenuAction(popup, "Copy data to workbook");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(MenuAction(popup, "Copy to clipboard"), nullptr);
  copy->trigger();
  ASSERT_EQ(copied.size(), 1u);
  TMemorySheet sheet;
  WriteChartData(sheet, copied[0]);
  EXPECT_EQ(sheet.Cell(1, 1).Text, "Catch Effort Model Gillnet");
  EXPECT_EQ(sheet.Cell(2, 1).Text, "Time");
  EXPECT_EQ(sheet.Cell(3, 1).Text, "Expected");
  EXPECT_EQ(sheet.Cell(3, 3).Text, "Observed");
  EXPECT_EQ(sheet.Cell(4, 3).Text, "X");
  EXPECT_EQ(sheet.Cell(4, 4).Text, "Y");
  // The template's ten periods: rows 5 to 14, the observed values the gillnet catches.
  const TVariateArray catches = SheetColumn(workbook_.ActiveSheet(), 4);
  ASSERT_EQ(catches.size(), 10u);
  const TVector& fitted = wizard_->Stock()->GLM(0).Fitted();
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(sheet.Cell(5 + k, 1).Number, k);
    EXPECT_DOUBLE_EQ(sheet.Cell(5 + k, 2).Number, fitted[k]) << k;
    EXPECT_EQ(sheet.Cell(5 + k, 4).Number, catches[static_cast<std::size_t>(k)]) << k;
  }
  EXPECT_TRUE(sheet.Cell(15, 1).IsEmpty());
  EXPECT_TRUE(sheet.Cell(15, 4).IsEmpty());

  wizard_->HelpButton()->click();
  ASSERT_NE(MenuAction(popup, "Help"), nullptr);
  MenuAction(popup, "Help")->trigger();
  EXPECT_EQ(contexts, (std::vector<int>{5010, 5010}));
}

// Select and Load follow the main window's Select each time the wizard is shown.
TEST_F(NewModelWizardTest, SelectAndLoadFollowTheMainWindowsSelect) {
  for (bool available : {false, true}) {
    wizard_->SetSelectAvailable([available] { return available; });
    wizard_->Start();
    Choose(wizard_->PopModelChoice(), TfmAssistProbModel::rtCatchEffort);
    ASSERT_TRUE(wizard_->Next());
    EXPECT_EQ(wizard_->SelectButton()->isEnabled(), available);
    EXPECT_EQ(wizard_->LoadButton()->isEnabled(), available);
    wizard_->Cancel();
  }
}

// Interview answers typed or loaded wrong, or that give no estimate: the wizard names them
// and stays on its page, and nothing reaches the document.
TEST_F(NewModelWizardTest, BadInterviewAnswersAreNamedAndAddNothing) {
  struct TCase {
    const char* Name;
    int Row, Column;  // the cell of the answers grid typed into
    const char* Text;
    const char* Effort;  // the total effort typed
    TfmAssistProbModel::TPage Stays;
    const char* Message;
  };
  const TCase cases[] = {
      {"text for a number", 1, 1, "lots", "2000", TfmAssistProbModel::pgInterview,
       "Row 2, column 'Time Fishing' of the interview table: 'lots' is not a number"},
      {"no catch rate", 0, 6, "", "2000", TfmAssistProbModel::pgInterviewTotalEffort,
       "Data invalid: please check Amadou"},
      {"low guess above the high", 2, 3, "99", "2000", TfmAssistProbModel::pgInterviewTotalEffort,
       "Data invalid: please check Chidi"},
      {"no total effort", 0, 0, nullptr, "", TfmAssistProbModel::pgInterviewTotalEffort,
       "The total effort of Gillnet must be a number above 0"},
  };
  const std::string before = Snapshot(*document_);
  workbook_.SetActiveIndex(workbook_.IndexOfSheet("Interviews"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    screen_->ExpertNewModel();
    Choose(wizard_->PopModelChoice(), TfmAssistProbModel::rtInterview);
    ASSERT_TRUE(wizard_->Next());
    wizard_->GearBox()->setCurrentIndex(1);
    Select(1, 1, 7, 7);
    wizard_->LoadExcel();
    ASSERT_EQ(wizard_->DataGrid()->item(0, 0)->text(), "Amadou");
    if (c.Text) wizard_->DataGrid()->item(c.Row, c.Column)->setText(c.Text);
    messages_.clear();
    if (wizard_->Next()) {
      wizard_->TotalEffortGrid()->setItem(0, 0, new QTableWidgetItem(c.Effort));
      EXPECT_FALSE(wizard_->Finish());
    }
    EXPECT_EQ(wizard_->CurrentPage(), c.Stays);
    EXPECT_TRUE(wizard_->isVisible());
    EXPECT_EQ(messages_, std::vector<std::string>{c.Message});
    wizard_->Cancel();
  }
  EXPECT_TRUE(Snapshot(*document_) == before);
}

// Back and Cancel on every page: the document stays byte for byte as it was; Back over
// "Yes, another index" takes the series back instead of entering it twice.
TEST_F(NewModelWizardTest, BackAndCancelLeaveTheDocumentAsItWas) {
  const std::string before = Snapshot(*document_);
  const std::vector<std::string> outline = screen_->TreeOutline();

  ToIndexPage();
  EnterPair(kGillnetPair, 1);
  Choose(wizard_->AnotherIndexChoice(), 0);
  ASSERT_TRUE(wizard_->Next());
  ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgIndexData);
  wizard_->Back();
  ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgAnotherIndex);
  Choose(wizard_->AnotherIndexChoice(), 1);
  ASSERT_TRUE(wizard_->Next());
  ASSERT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgGraph);
  EXPECT_EQ(wizard_->Stock()->NumberOfGLMs(), 1);
  EXPECT_TRUE(Snapshot(*document_) == before);  // fitted, not yet handed over
  wizard_->Cancel();
  EXPECT_FALSE(wizard_->isVisible());
  EXPECT_EQ(wizard_->Stock(), nullptr);

  // Back through every page to the first, then Cancel.
  screen_->ExpertNewModel();
  ToIndexPage();
  EnterPair(kGillnetPair, 1);
  const std::vector<TfmAssistProbModel::TPage> back = {
      TfmAssistProbModel::pgIndexData, TfmAssistProbModel::pgTotalCatch,
      TfmAssistProbModel::pgDataModelType};
  for (TfmAssistProbModel::TPage page : back) {
    wizard_->Back();
    EXPECT_EQ(wizard_->CurrentPage(), page);
  }
  EXPECT_FALSE(wizard_->BackButton()->isEnabled());
  wizard_->Cancel();

  // Started again, nothing of the last run is left.
  screen_->ExpertNewModel();
  EXPECT_EQ(wizard_->PopModelChoice()->checkedId(), -1);
  Choose(wizard_->PopModelChoice(), TfmAssistProbModel::rtCatchEffort);
  ASSERT_TRUE(wizard_->Next());
  EXPECT_EQ(wizard_->DataGrid()->rowCount(), 0);
  wizard_->Cancel();

  EXPECT_TRUE(Snapshot(*document_) == before);
  EXPECT_EQ(screen_->TreeOutline(), outline);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(NewModelWizardTest, CancelDuringTheFitKeepsTheWizardOnItsPage) {
  ToIndexPage();
  EnterPair(kGillnetPair, 1);
  Choose(wizard_->AnotherIndexChoice(), 1);
  // Cancel pressed as the progress bar appears, while the fit is under way.
  TOnShow cancel([this] {
    ASSERT_TRUE(wizard_->Fitting());
    wizard_->Cancel();
  });
  wizard_->ProgressBar()->installEventFilter(&cancel);
  EXPECT_FALSE(wizard_->Next());
  wizard_->ProgressBar()->removeEventFilter(&cancel);
  EXPECT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgAnotherIndex);
  EXPECT_EQ(wizard_->Stock(), nullptr);
  EXPECT_TRUE(wizard_->isVisible());
  EXPECT_FALSE(wizard_->ProgressBar()->isVisible());
  // Tried again, the same series is entered once.
  Choose(wizard_->AnotherIndexChoice(), 1);
  ASSERT_TRUE(wizard_->Next());
  EXPECT_EQ(wizard_->Stock()->NumberOfGLMs(), 1);
  EXPECT_TRUE(messages_.empty());
}

// A bad selection or bad data is named, the page keeps what it showed and the document
// does not change.
TEST_F(NewModelWizardTest, BadSelectionIsNamedAndChangesNothing) {
  struct TCase {
    const char* Name;
    int Route;
    bool OnIndexPage;  // else the route's first data page
    int Top, Left, Rows, Columns;
    const char* Text;  // put into row 3 of column Left when set
    const char* Message;
  };
  const TCase cases[] = {
      {"three columns for a pair", TfmAssistProbModel::rtCatchEffort, true, 1, kGillnetPair,
       kLastRow, 3, nullptr, kPairMessage},
      {"text among the catches", TfmAssistProbModel::rtCatchEffort, true, 1, kGillnetPair,
       kLastRow, 2, "n/a", "row 3, column 1 of the selection is not a number"},
      {"header only", TfmAssistProbModel::rtExperiment, false, 1, kTotalColumn, 1, 1, nullptr,
       "holds no values"},
      {"two columns for the total", TfmAssistProbModel::rtCatchEffort, false, 1, 3, kLastRow,
       2, nullptr, "total catch column only"},
      {"interview without its CPUE column", TfmAssistProbModel::rtInterview, false, 1, 1, 7,
       6, nullptr, "incorrect number of columns"},
  };
  const std::string before = Snapshot(*document_);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    workbook_.LoadFromFile(SARVENNA_TEMPLATE_PATH);
    const bool interview = c.Route == TfmAssistProbModel::rtInterview;
    workbook_.SetActiveIndex(workbook_.IndexOfSheet(interview ? "Interviews" : "Catch and Effort"));
    ArrangePairs(workbook_.ActiveSheet());
    screen_->ExpertNewModel();
    if (c.OnIndexPage) {
      ToIndexPage(c.Route);
      Choose(wizard_->IndexTypeChoice(), 0);
    } else {
      Choose(wizard_->PopModelChoice(), c.Route);
      ASSERT_TRUE(wizard_->Next());
    }
    const int rowsShown = wizard_->DataGrid()->rowCount();
    if (c.Text) workbook_.ActiveSheet().SetText(3, c.Left, c.Text);
    Select(c.Top, c.Left, c.Rows, c.Columns);
    messages_.clear();
    wizard_->LoadExcel();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_.front().find(c.Message), std::string::npos) << messages_.front();
    EXPECT_EQ(wizard_->DataGrid()->rowCount(), rowsShown);
    wizard_->Cancel();
  }
  EXPECT_TRUE(Snapshot(*document_) == before);
}

TEST_F(NewModelWizardTest, BlankTotalCatchIsRefusedOnNext) {
  workbook_.ActiveSheet().SetText(5, kTotalColumn, "");
  Choose(wizard_->PopModelChoice(), TfmAssistProbModel::rtCatchEffort);
  ASSERT_TRUE(wizard_->Next());
  Select(1, kTotalColumn, kLastRow, 1);
  wizard_->LoadExcel();
  EXPECT_FALSE(wizard_->Next());
  EXPECT_EQ(wizard_->CurrentPage(), TfmAssistProbModel::pgTotalCatch);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_.front().find("period 4 is not a catch"), std::string::npos) << messages_.front();
}

// -- The whole way through the windows -----------------------------------------------------

// The working directory in working, and no installed template.
void UseFolder(const QTemporaryDir& working) {
  TMemorySettings settings;
  settings.Values["User/Directory"] = ToStd(working.path());
  settings.Values["Korvane/Directory"] = ToStd(working.filePath("install"));
  ReadStartupSettings(settings);
}

TEST(NewModelWizardEndToEndTest, BuiltFromTheTemplateSheetsItAnalysesSavesAndReopensAlike) {
  QTemporaryDir working;
  ASSERT_TRUE(working.isValid());
  UseFolder(working);
  std::vector<std::string> messages;
  const TMessageSink previous =
      SetMessageSink([&messages](const std::string& m) { messages.push_back(m); });

  TfmMain window;
  window.SetQuestionHandler([](const QString&) { return true; });
  window.show();
  // Step 1: the assessment's name and its one gear, as typed.
  window.NameEdit()->setText("Wizard lake");
  window.GearList()->item(0, 0)->setText("Gillnet");
  window.UpdateModel();
  ASSERT_EQ(window.Document().GearName(0), "Gillnet");

  // Step 2: the workbook, the example sheets; the gillnet's effort and catch copied side by
  // side in the workbook window, as the wizard reads a pair.
  window.OpenExcel();
  TfmWorkbook* book = window.WorkbookWindow();
  ASSERT_NE(book, nullptr);
  auto* tabs = book->findChild<QTabWidget*>();
  const int catchSheet = window.Workbook().IndexOfSheet("Catch and Effort");
  tabs->setCurrentIndex(catchSheet);
  QTableView* grid = book->Grid(catchSheet);
  const std::pair<int, int> copies[] = {{1, kGillnetPair}, {4, kGillnetPair + 1}};
  for (auto [from, to] : copies) {
    SelectCells(grid, 1, from, kLastRow, from);
    book->CopySelection();
    SelectCells(grid, 1, to, 1, to);
    book->PasteAtCurrentCell();
  }

  // Step 3: two models through the wizard.
  window.EditProbability();
  TfmProbabAssess& screen = *window.ProbabilityScreen();
  screen.Action("ExpertNewModel")->trigger();
  TfmAssistProbModel& wizard = *screen.Wizard();
  ASSERT_TRUE(wizard.isVisible());
  wizard.PopModelChoice()->button(TfmAssistProbModel::rtCatchEffort)->click();
  ASSERT_TRUE(wizard.Next());
  SelectCells(grid, 1, kTotalColumn, kLastRow, kTotalColumn);
  wizard.LoadExcel();
  ASSERT_TRUE(wizard.Next());
  wizard.IndexTypeChoice()->button(0)->click();
  wizard.GearBox()->setCurrentIndex(1);
  SelectCells(grid, 1, kGillnetPair, kLastRow, kGillnetPair + 1);
  wizard.LoadExcel();
  ASSERT_TRUE(wizard.Next());
  // One gear: the name does not need to say which.
  EXPECT_EQ(wizard.ModelNameEdit()->text(), "Catch Effort Model");
  wizard.AnotherIndexChoice()->button(1)->click();
  ASSERT_TRUE(wizard.Next());
  ASSERT_TRUE(wizard.Next());
  ASSERT_EQ(wizard.CurrentPage(), TfmAssistProbModel::pgGenerateParam);
  GlobalRan().SetSeed(11);
  ASSERT_TRUE(wizard.Finish());

  screen.Action("ExpertNewModel")->trigger();
  const int interviewSheet = window.Workbook().IndexOfSheet("Interviews");
  tabs->setCurrentIndex(interviewSheet);
  wizard.PopModelChoice()->button(TfmAssistProbModel::rtInterview)->click();
  ASSERT_TRUE(wizard.Next());
  wizard.GearBox()->setCurrentIndex(1);
  SelectCells(book->Grid(interviewSheet), 1, 1, 7, 7);
  wizard.LoadExcel();
  ASSERT_TRUE(wizard.Next());
  wizard.TotalEffortGrid()->setItem(0, 0, new QTableWidgetItem("2000"));
  ASSERT_TRUE(wizard.Finish());
  ASSERT_TRUE(messages.empty()) << messages.front();
  TOrvelCatchEffort& document = window.Document();
  ASSERT_EQ(document.ProbabilityModels().ModelCount(), 2);
  EXPECT_EQ(document.ProbabilityModels().Member(0)->UsedRows(), document.NumberOfSimulations());
  EXPECT_NE(dynamic_cast<TStockAssessmentInterview*>(document.ProbabilityModels().Member(1)->Source()),
            nullptr);
  // The tree shows both, as a rebuild from the document would.
  const std::vector<std::string> shown = screen.TreeOutline();
  screen.BuildTree();
  EXPECT_EQ(screen.TreeOutline(), shown);
  // The template's interview answers and catch series describe fisheries of different
  // sizes, which no joint sample reconciles: the fishers report 10 to 16 per unit effort
  // where the gillnet series has 1.5 to 2.6, so the interviews put the unexploited biomass
  // near 180000 (23000 even at the series' own effort) against the series' 3500, and the
  // catchability five times lower. The interview model is kept but switched off.
  QTreeWidgetItem* root = screen.Tree()->topLevelItem(0);
  screen.Tree()->setCurrentItem(root->child(root->childCount() - 1));
  ASSERT_EQ(ToStd(screen.Tree()->currentItem()->text(0)), "Prior probability");
  screen.Action("EnableKernel")->trigger();
  ASSERT_FALSE(document.ProbabilityModels().Member(1)->Included());

  // Step 4: the fishers' cards from their sheet.
  const int cardsSheet = window.Workbook().IndexOfSheet("Fishers' Cards");
  tabs->setCurrentIndex(cardsSheet);
  SelectCells(book->Grid(cardsSheet), 1, 1, 4, 42);
  window.EditPrefer();
  window.PreferencesWindow()->LoadExcel();
  ASSERT_TRUE(messages.empty()) << messages.front();
  ASSERT_EQ(document.Preferences().NumberOfFishers(), 3);
  window.PreferencesWindow()->close();

  // Step 5: the controls.
  TfmControl& controls = window.ControlScreen();
  controls.show();
  const char* efforts[] = {"300", "600", "0", "300"};
  for (int row = 1; row <= 4; ++row) controls.EffortGrid()->item(row, 1)->setText(efforts[row - 1]);
  ASSERT_TRUE(controls.UpdateScenario()) << ToStd(controls.LastError());
  controls.close();

  // Step 6: the analysis, then the model file saved and opened again.
  TfmAnalysis& analysis = window.AnalysisScreen();
  analysis.show();
  analysis.Simulations()->setValue(kDraws);
  ASSERT_TRUE(analysis.RunAnalysis(5));
  analysis.WaitForRun();
  ASSERT_TRUE(document.CurrentScenarioRecord()->HasResults()) << ToStd(analysis.StatusText());
  const TOutcome results = Outcome(document);
  ASSERT_TRUE(window.SaveAs(working.filePath("wizard lake.pfa")));

  TfmMain reopened(QStringList{working.filePath("wizard lake.pfa")});
  TOrvelCatchEffort& again = reopened.Document();
  ASSERT_EQ(again.ProbabilityModels().ModelCount(), 2);
  EXPECT_EQ(Outcome(again), results);
  // And the analysis run again on the reopened file gives the same numbers.
  TfmAnalysis& rerun = reopened.AnalysisScreen();
  rerun.show();
  ASSERT_TRUE(rerun.RunAnalysis(5));
  rerun.WaitForRun();
  EXPECT_EQ(Outcome(again), results);
  for (const std::string& message : messages) ADD_FAILURE() << message;
  SetMessageSink(previous);
  SpreadsheetOpen = false;
  SpreadsheetWorking = false;
}

// Opened from the main window, the wizard copies its graph onto a new sheet of the main
// window's workbook and shows its topic in the main window's help.
TEST(NewModelWizardEndToEndTest, TheGraphCopiesToTheMainWorkbookAndHelpOpensTheWizardsTopic) {
  QTemporaryDir working;
  ASSERT_TRUE(working.isValid());
  UseFolder(working);
  ASSERT_TRUE(QDir(working.path()).mkdir("install"));
  ASSERT_TRUE(QFile::copy(SARVENNA_HELP_PATH, working.filePath("install/Korvane.hlp")));
  std::vector<std::string> messages;
  const TMessageSink previous =
      SetMessageSink([&](const std::string& m) { messages.push_back(m); });
  {
    TfmMain window;
    window.OpenExcel();
    TWorkbook& workbook = window.Workbook();
    workbook.SetActiveIndex(workbook.IndexOfSheet("Catch and Effort"));
    ArrangePairs(workbook.ActiveSheet());
    TWorkbookSheet& data = workbook.ActiveSheet();
    window.EditProbability();
    TfmProbabAssess& screen = *window.ProbabilityScreen();
    screen.Action("ExpertNewModel")->trigger();
    TfmAssistProbModel& wizard = *screen.Wizard();
    EXPECT_TRUE(wizard.SelectButton()->isEnabled());
    wizard.PopModelChoice()->button(TfmAssistProbModel::rtCatchEffort)->click();
    ASSERT_TRUE(wizard.Next());
    data.SetSelection({1, kTotalColumn, kLastRow, 1});
    wizard.LoadExcel();
    ASSERT_TRUE(wizard.Next());
    wizard.IndexTypeChoice()->button(0)->click();
    data.SetSelection({1, kGillnetPair, kLastRow, 2});
    wizard.LoadExcel();
    ASSERT_TRUE(wizard.Next());
    wizard.AnotherIndexChoice()->button(1)->click();
    ASSERT_TRUE(wizard.Next());
    ASSERT_EQ(wizard.CurrentPage(), TfmAssistProbModel::pgGraph);
    ASSERT_TRUE(messages.empty()) << messages.front();

    const int sheets = workbook.SheetCount();
    MenuAction(wizard.Chart()->PopupMenu(), "Copy data to workbook")->trigger();
    ASSERT_EQ(workbook.SheetCount(), sheets + 1);
    const TWorkbookSheet& copy = workbook.ActiveSheet();
    EXPECT_EQ(copy.Cell(1, 1).Text, "Catch Effort Model");
    EXPECT_EQ(copy.Cell(14, 4).Number, 395);
    EXPECT_TRUE(copy.Cell(15, 4).IsEmpty());

    wizard.HelpButton()->click();
    EXPECT_TRUE(window.HelpWindow()->isVisible());
    EXPECT_EQ(window.HelpWindow()->Context(), 5010);
    for (const std::string& message : messages) ADD_FAILURE() << message;
    wizard.Cancel();
  }
  SetMessageSink(previous);
  SpreadsheetOpen = false;
  SpreadsheetWorking = false;
}

// Adding a gear with models present deletes them on the user's Yes: the probability models
// screen must not go on showing them, and what the wizard holds names the old gears.
TEST(NewModelWizardEndToEndTest, ChangingTheGearsClosesTheWizardAndTheScreenShowsTheDocument) {
  QTemporaryDir working;
  ASSERT_TRUE(working.isValid());
  UseFolder(working);
  TfmMain window;
  window.SetQuestionHandler([](const QString&) { return true; });
  window.OpenExcel();
  TWorkbook& workbook = window.Workbook();
  workbook.SetActiveIndex(workbook.IndexOfSheet("Catch and Effort"));
  ArrangePairs(workbook.ActiveSheet());
  window.EditProbability();
  TfmProbabAssess& screen = *window.ProbabilityScreen();
  const std::vector<std::string> empty = screen.TreeOutline();

  screen.ExpertNewModel();
  TfmAssistProbModel& wizard = *screen.Wizard();
  const auto toIndexPage = [&] {
    wizard.PopModelChoice()->button(TfmAssistProbModel::rtCatchEffort)->click();
    ASSERT_TRUE(wizard.Next());
    workbook.ActiveSheet().SetSelection({1, kTotalColumn, kLastRow, 1});
    wizard.LoadExcel();
    ASSERT_TRUE(wizard.Next());
    wizard.IndexTypeChoice()->button(0)->click();
    workbook.ActiveSheet().SetSelection({1, kGillnetPair, kLastRow, 2});
    wizard.LoadExcel();
    ASSERT_TRUE(wizard.Next());
  };
  toIndexPage();
  wizard.AnotherIndexChoice()->button(1)->click();
  ASSERT_TRUE(wizard.Next());
  ASSERT_TRUE(wizard.Next());
  wizard.GenerateCheck()->setChecked(false);
  ASSERT_TRUE(wizard.Finish());
  ASSERT_EQ(window.Document().ProbabilityModels().ModelCount(), 1);

  screen.ExpertNewModel();
  toIndexPage();
  window.AddGear();
  EXPECT_EQ(window.Document().NumberOfGears(), 2);
  EXPECT_EQ(window.Document().ProbabilityModels().ModelCount(), 0);
  EXPECT_FALSE(wizard.isVisible());
  EXPECT_EQ(wizard.CurrentPage(), TfmAssistProbModel::pgDataModelType);
  // The tree is the document's: no entry of the deleted model, the new gear's catchability.
  const std::vector<std::string> shown = screen.TreeOutline();
  screen.BuildTree();
  EXPECT_EQ(shown, screen.TreeOutline());
  EXPECT_EQ(shown.size(), empty.size() + 1);
  SpreadsheetOpen = false;
  SpreadsheetWorking = false;
}

}  // namespace
}  // namespace sarvenna
