/*
 * Drives the probability models screen through its actions (import from the active sheet's
 * selection, fit, bootstrap, draw, delete, enable and export) and checks the document, the tree
 * and the messages the user would see after each one. Each test starts with the template table
 * selected and the screen open over a fresh two-gear document. Actions work on the tree's current
 * entry, so every step first picks an entry by kind with SelectKind. The random steps are reseeded
 * so the screen's results can be matched against the same steps done directly through the core
 * functions, and further tests build the tree from the demo model file and open the screen from
 * the main window.
 */
#include "ui/probability/ProbabilityScreen.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assessment/AssessmentBuilder.h"
#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/Messages.h"
#include "numerics/Probab.h"
#include "numerics/ValueStream.h"
#include "probability/KernelPDFList.h"
#include "sheets/Workbook.h"
#include "stock/MSStock.h"
#include "ui/main/MainWindow.h"
#include "ui/UiTestSupport.h"
#include "ui/probability/ProbabilityScreenFixture.h"

namespace sarvenna {
namespace {

using namespace testing_support;

// The single message AddCatchEffortModelExcel reports for each of the bad selections tried below.
constexpr const char* kImportMessage =
    "Error importing from Excel: Check correct data range is selected on the active sheet";
// The bootstrap uses kSeed and the draw uses kSeed + 1, on the screen path and on the core path
// alike, so both produce the same random sequences.
constexpr int kSeed = 20261213;
// Also the number of rows expected in the list and in a member after a bootstrap or a draw.
constexpr int kDraws = 100;

// The template's "Catch and Effort" table: two gears, effort ×2, total, catch ×2.
constexpr int kTableRows = 11;
// Row 1 holds the headers and rows 2 to 11 the values, which is how the core comparison reads
// them.
constexpr int kTableColumns = 5;

// Adds the selected template table and an open screen to the base fixture, so every test can
// import at once.
class ProbabilityScreenTest : public TProbabilityScreenTest {
 protected:
  // The base SetUp loads the workbook first, and Select needs its active sheet.
  void SetUp() override {
    TProbabilityScreenTest::SetUp();
    Select(kTableRows, kTableColumns);
    OpenScreen(kDraws);
  }

  // The block always starts at row 1. `left` moves it sideways, as the case for the note at column
  // 7 uses.
  void Select(int rows, int columns, int left = 1) {
    workbook_.ActiveSheet().SetSelection({1, left, rows, columns});
  }
  // Selects the first entry of the kind, depth first; false when there is none.
  bool SelectKind(int kind) {
    QTreeWidgetItem* found = nullptr;
    // std::function lets the lambda call itself. Once `found` is set, every later call returns at
    // once.
    const std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
      if (found) return;
      // A parent is tested before its children, so the first match in depth-first order wins.
      if (TfmProbabAssess::KindOf(item) == kind) found = item;
      for (int i = 0; i < item->childCount(); ++i) visit(item->child(i));
    };
    for (int i = 0; i < screen_->Tree()->topLevelItemCount(); ++i)
      visit(screen_->Tree()->topLevelItem(i));
    // The screen's actions then apply to this current entry.
    if (found) screen_->Tree()->setCurrentItem(found);
    return found != nullptr;
  }
  // The screen changes this list in place, so the tests read their results from it.
  TKernelPDFList& List() { return document_->ProbabilityModels(); }
  // Import, fit, bootstrap and draw through the screen, each random step from the same seed.
  void ImportFitBootDraw() {
    ASSERT_TRUE(SelectKind(nkList));
    screen_->AddCatchEffortModelExcel();
    ASSERT_EQ(List().ModelCount(), 1);
    ASSERT_TRUE(SelectKind(nkStock));
    screen_->FitModel();
    ASSERT_TRUE(SelectKind(nkIncluded));
    GlobalRan().SetSeed(kSeed);
    screen_->Boot();
    ASSERT_TRUE(SelectKind(nkList));
    GlobalRan().SetSeed(kSeed + 1);
    screen_->DrawPosteriorSample();
  }

};

// Runs the four steps through the screen, then repeats them on a second document through the core
// calls, and expects the same means and member values.
TEST_F(ProbabilityScreenTest, ImportFitBootAndDrawGiveTheMeansOfTheCoreSteps) {
  ImportFitBootDraw();
  // front() is evaluated only when the assertion fails, which is exactly when a message exists.
  ASSERT_TRUE(messages_.empty()) << messages_.front();
  ASSERT_EQ(List().UsedRows(), kDraws);

  // The same steps through the core, from the numbers of the template sheet.
  auto core = TwoGearDocument(kDraws);
  const TWorkbookSheet& sheet = workbook_.ActiveSheet();
  TVariateArray total;
  std::vector<TIndexSeries> series(2);
  // For gear g, effort comes from column 1 + g and catch from column 4 + g. Gear 1, for example,
  // reads columns 2 and 5. Column 3 supplies the total.
  for (int row = 2; row <= kTableRows; ++row) {
    total.push_back(sheet.Cell(row, 3).Number);
    for (int g = 0; g < 2; ++g) {
      series[g].Effort.push_back(sheet.Cell(row, 1 + g).Number);
      series[g].Catch.push_back(sheet.Cell(row, 4 + g).Number);
    }
  }
  auto stock = NewSourceStock(*core, 3, total);
  for (int g = 0; g < 2; ++g) {
    series[g].Gear = g;
    AddIndexSeries(*stock, *core, series[g], g);
  }
  TKernelPDF& member = AddStockMember(*core, std::move(stock), {0, 1});
  std::string message;
  ASSERT_TRUE(FitSourceStock(*dynamic_cast<TMSStock*>(member.Source()), message)) << message;
  // The seeds match the ones ImportFitBootDraw set, and they are set in the same order.
  GlobalRan().SetSeed(kSeed);
  BootstrapStockMember(*core, member, kDraws);
  GlobalRan().SetSeed(kSeed + 1);
  core->RedrawSample();

  const TKernelPDFList& expected = core->ProbabilityModels();
  ASSERT_EQ(List().Count(), expected.Count());
  // A single import leaves exactly one member, so Member(0) on each side is the model being
  // compared.
  for (int i = 0; i < expected.Count(); ++i) {
    // The worker thread may round the last digits differently.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-12 * std::abs(b); };
    EXPECT_PRED2(near, List().GetValue(i), expected.GetValue(i)) << List().ParameterName(i);
    EXPECT_PRED2(near, List().Member(0)->GetValue(i), expected.Member(0)->GetValue(i));
  }
  // The tree shows the new means under "Parameters" and the sample size.
  QTreeWidgetItem* root = screen_->Tree()->topLevelItem(0);
  for (int i = 0; i < expected.Count(); ++i)
    EXPECT_EQ(root->child(0)->child(i)->text(0).toStdString(), List().ParameterText(i));
  EXPECT_EQ(root->child(1)->text(0), QString::number(kDraws));
}

// Asks for cancel before each long action starts. The document, the tree outline and the hidden
// progress bar must all stay as they were after the fit.
TEST_F(ProbabilityScreenTest, CancelledComputationsLeaveTheDocumentAsItWas) {
  ASSERT_TRUE(SelectKind(nkList));
  screen_->AddCatchEffortModelExcel();
  ASSERT_TRUE(SelectKind(nkStock));
  screen_->FitModel();
  // The document is compared as a whole through its snapshot string.
  const std::string before = Snapshot(*document_);
  const std::vector<std::string> outline = screen_->TreeOutline();

  // Each long action with Cancel asked for: it stops at its first progress point.
  for (int kind : {nkIncluded, nkList, nkStock}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(SelectKind(kind));
    // The request comes before the action, so the action meets it at its first progress point.
    screen_->CancelTask();
    if (kind == nkIncluded) screen_->Boot();
    if (kind == nkList) screen_->DrawPosteriorSample();
    if (kind == nkStock) screen_->FitModel();
    EXPECT_TRUE(Snapshot(*document_) == before);
    EXPECT_EQ(screen_->TreeOutline(), outline);
    EXPECT_FALSE(screen_->ProgressBar()->isVisible());
  }
  // A cancelled action reports nothing to the user.
  EXPECT_TRUE(messages_.empty());
}

// A finished bootstrap of 100 replicates is followed by a larger one that is cancelled part way.
// The member must keep the first run's rows and values.
TEST_F(ProbabilityScreenTest, CancelDuringTheBootstrapKeepsTheMembersSample) {
  ASSERT_TRUE(SelectKind(nkList));
  screen_->AddCatchEffortModelExcel();
  ASSERT_TRUE(SelectKind(nkStock));
  screen_->FitModel();
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->Boot();
  TKernelPDF& member = *List().Member(0);
  const int rows = member.UsedRows();
  const TVariateArray means = member.Values();
  ASSERT_EQ(rows, kDraws);

  // A second bootstrap of more replicates, cancelled once the progress bar has moved.
  document_->SetNumberOfSimulations(4 * kDraws);
  // With screen_ as the context object, Qt drops this connection when the screen is destroyed.
  QObject::connect(screen_->ProgressBar(), &QProgressBar::valueChanged, screen_.get(),
                   [this](int value) {
                     // Values above 0 skip the bar's starting value, so the cancel arrives after
                     // the bootstrap has begun.
                     if (value > 0) screen_->CancelTask();
                   });
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->Boot();
  TKernelPDF& after = *List().Member(0);
  EXPECT_EQ(after.UsedRows(), rows);
  ASSERT_EQ(after.Values().size(), means.size());
  // Exact equality: the kept means are the first run's, not a recomputation of them.
  for (std::size_t i = 0; i < means.size(); ++i) EXPECT_DOUBLE_EQ(after.Values()[i], means[i]);
  EXPECT_TRUE(messages_.empty());
}

// Each selection the import cannot use must give exactly one message and change neither the
// document nor the tree.
TEST_F(ProbabilityScreenTest, BadSelectionLeavesTreeAndDocumentUnchanged) {
  struct TCase {
    const char* Name;
    int Rows, Columns, Left;
    const char* Text;  // put into row 3 of column 1 when set
  };
  // Three columns is fewer than the table's five, the header-only case has no value rows, "n/a"
  // puts text in an effort cell, and the last case selects rows 1 to 6 of column 7.
  const TCase cases[] = {
      {"three columns", kTableRows, 3, 1, nullptr},
      {"header only", 1, kTableColumns, 1, nullptr},
      {"text among the values", kTableRows, kTableColumns, 1, "n/a"},
      {"the note beside the table", 6, 1, 7, nullptr},
  };
  const std::string before = Snapshot(*document_);
  const std::vector<std::string> outline = screen_->TreeOutline();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The text stays in the sheet for the cases after it, which is harmless because the last case
    // selects column 7.
    if (c.Text) workbook_.ActiveSheet().SetText(3, 1, c.Text);
    Select(c.Rows, c.Columns, c.Left);
    // Cleared here so that each case is checked only against its own messages.
    messages_.clear();
    ASSERT_TRUE(SelectKind(nkList));
    screen_->AddCatchEffortModelExcel();
    EXPECT_EQ(messages_, std::vector<std::string>{kImportMessage});
    EXPECT_TRUE(Snapshot(*document_) == before);
    EXPECT_EQ(screen_->TreeOutline(), outline);
  }
}

// Deletes a GLM, then the stock, then the member, each time checking what remains. It ends with an
// entry that cannot be deleted.
TEST_F(ProbabilityScreenTest, DeleteRemovesTheEntryWithItsDependents) {
  ASSERT_TRUE(SelectKind(nkList));
  screen_->AddCatchEffortModelExcel();
  ASSERT_EQ(List().ModelCount(), 1);
  // find_first_not_of skips each outline line's indentation, and stoi reads the leading number,
  // which is the entry's kind, stopping at the first non-digit.
  const auto kinds = [this] {
    std::set<int> found;
    for (const std::string& line : screen_->TreeOutline())
      found.insert(std::stoi(line.substr(line.find_first_not_of(' '))));
    return found;
  };
  // The import must have created the stock, its GLMs and the links before anything is deleted.
  ASSERT_TRUE(kinds().count(nkStock) && kinds().count(nkLinear) && kinds().count(nkLink));

  // A catch-effort GLM under the stock: the stock keeps the other gear's model.
  const int glms = dynamic_cast<TMSStock*>(List().Member(0)->Source())->NumberOfGLMs();
  ASSERT_TRUE(SelectKind(nkLinear));
  screen_->Delete();
  EXPECT_EQ(dynamic_cast<TMSStock*>(List().Member(0)->Source())->NumberOfGLMs(), glms - 1);

  // The stock: the member stays without a source and without links to it.
  ASSERT_TRUE(SelectKind(nkStock));
  screen_->Delete();
  ASSERT_EQ(List().ModelCount(), 1);
  // Deleting the stock clears the member's source and the source of every column, but the member
  // itself stays.
  EXPECT_EQ(List().Member(0)->Source(), nullptr);
  for (int i = 0; i < List().Member(0)->Count(); ++i)
    EXPECT_EQ(List().Member(0)->Column(i).Source(), nullptr);
  EXPECT_EQ(kinds().count(nkStock) + kinds().count(nkLinear) + kinds().count(nkLink), 0u);

  // The member itself.
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->Delete();
  EXPECT_EQ(List().ModelCount(), 0);
  EXPECT_EQ(kinds().count(nkIncluded), 0u);

  // Entries that are no model are refused with a message.
  messages_.clear();
  // The sample size entry is not a model, so Delete refuses it.
  ASSERT_TRUE(SelectKind(nkSampleSize));
  screen_->Delete();
  EXPECT_EQ(messages_, std::vector<std::string>{"You cannot delete this model"});
}

// For each kind of entry, exactly the listed actions among `guarded` are enabled. With no entry
// current, all of them are disabled.
TEST_F(ProbabilityScreenTest, ActionsFollowTheSelectedEntrysKind) {
  ASSERT_TRUE(SelectKind(nkList));
  screen_->AddCatchEffortModelExcel();
  struct TCase {
    int Kind;
    std::set<std::string> Enabled;  // of the guarded actions below
  };
  const std::vector<std::string> guarded = {"Boot", "DrawPosteriorSample", "FitModel",
                                            "EnableKernel", "Delete", "EditModel",
                                            "ExportSampleExcel", "AddFrequencyDataExcel"};
  const TCase cases[] = {
      {nkList, {"DrawPosteriorSample", "ExportSampleExcel"}},
      {nkIncluded,
       {"Boot", "EnableKernel", "Delete", "EditModel", "ExportSampleExcel",
        "AddFrequencyDataExcel"}},
      {nkStock, {"Boot", "FitModel", "Delete", "EditModel"}},
      {nkLinear, {"Boot", "FitModel", "Delete", "EditModel"}},
      {nkLink, {"Delete"}},
      {nkColumn, {}},
      {nkGoF, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    ASSERT_TRUE(SelectKind(c.Kind));
    for (const std::string& name : guarded)
      EXPECT_EQ(screen_->Action(QString::fromStdString(name))->isEnabled(),
                c.Enabled.count(name) == 1)
          << name;
  }
  // Without a current entry, no guarded action has a target.
  screen_->Tree()->setCurrentItem(nullptr);
  for (const std::string& name : guarded)
    EXPECT_FALSE(screen_->Action(QString::fromStdString(name))->isEnabled()) << name;

  // Switching the member off and on again: its kind and the caption follow.
  ASSERT_TRUE(SelectKind(nkIncluded));
  // EnableKernel toggles inclusion. The first call excludes the member, which changes its entry's
  // kind.
  screen_->EnableKernel();
  EXPECT_FALSE(List().Member(0)->Included());
  // The entry is found again under its new kind. Its action caption then reads "Enable".
  ASSERT_TRUE(SelectKind(nkExcluded));
  EXPECT_EQ(screen_->Action("EnableKernel")->text(), "Enable");
  screen_->EnableKernel();
  EXPECT_TRUE(List().Member(0)->Included());
}

// Exporting the drawn sample appends a sheet. Sheet(sheets) is that new last sheet, since indexes
// start at 0.
TEST_F(ProbabilityScreenTest, ExportWritesTheDrawnSampleOnANewSheet) {
  ImportFitBootDraw();
  const int sheets = workbook_.SheetCount();
  ASSERT_TRUE(SelectKind(nkList));
  screen_->ExportSampleExcel();
  ASSERT_EQ(workbook_.SheetCount(), sheets + 1);
  const TWorkbookSheet& sheet = workbook_.Sheet(sheets);
  // A header row naming the parameters and one row per drawn set.
  EXPECT_TRUE(sheet.Cell(1, 1).IsText());
  // Row 1 + kDraws is the last of the 100 data rows beneath the header.
  EXPECT_TRUE(sheet.Cell(1 + kDraws, 1).IsNumber());
}

// Builds the tree from the demo model file with an empty workbook, then checks each entry's text
// and position against the document's models.
TEST(ProbabilityTreeTest, DemoShowsEveryKindWithItsTexts) {
  auto document = LoadModelFile(SARVENNA_DEMO_PATH);
  TWorkbook workbook;
  TfmProbabAssess screen([&]() -> TOrvelCatchEffort& { return *document; }, workbook);
  screen.BuildTree();
  const TKernelPDFList& list = document->ProbabilityModels();
  QTreeWidget* tree = screen.Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0).toStdString(), list.Name());
  EXPECT_EQ(root->child(0)->text(0), "Parameters");
  EXPECT_EQ(root->child(1)->text(0).toStdString(), std::to_string(list.UsedRows()));
  // The root holds "Parameters", the sample size, and then one entry per model, starting at child
  // 2.
  ASSERT_EQ(root->childCount(), 2 + list.ModelCount());
  for (int k = 0; k < list.ModelCount(); ++k) {
    const TKernelPDF& member = *list.Member(k);
    QTreeWidgetItem* entry = root->child(2 + k);
    EXPECT_EQ(entry->text(0).toStdString(), member.Name());
    EXPECT_EQ(TfmProbabAssess::KindOf(entry), member.Included() ? nkIncluded : nkExcluded);
    for (int i = 0; i < member.Count(); ++i) {
      EXPECT_EQ(entry->child(i)->text(0).toStdString(), member.ParameterText(i));
      EXPECT_EQ(TfmProbabAssess::KindOf(entry->child(i)),
                member.IsSmoothed(i) ? nkSmoothedParam : nkParam);
      // A parameter viewing a source column shows the link below it.
      if (member.Column(i).Source()) {
        ASSERT_EQ(entry->child(i)->childCount(), 1);
        EXPECT_EQ(entry->child(i)->child(0)->text(0).toStdString(), member.SourceLabel(i));
      }
    }
    // Below a member, the parameters come first, then its sample size at index Count(), and then
    // its source, if it has one, at Count() + 1.
    EXPECT_EQ(entry->child(member.Count())->text(0).toStdString(),
              std::to_string(member.UsedRows()));
    if (const TModel* source = member.Source()) {
      QTreeWidgetItem* sourceEntry = entry->child(member.Count() + 1);
      EXPECT_EQ(sourceEntry->text(0).toStdString(), source->Name());
      for (int i = 0; i < source->Count(); ++i)
        EXPECT_EQ(sourceEntry->child(i)->text(0).toStdString(), source->ParameterText(i));
      if (dynamic_cast<const TMSStock*>(source)) {
        // Only a stock source adds a goodness-of-fit entry, placed after its parameters.
        EXPECT_EQ(sourceEntry->child(source->Count())->text(0).toStdString(), source->GoFText());
      }
    }
  }
  // The kinds the demo has: a stock with its catch-effort GLMs, an interview and an
  // expert's table.
  std::set<int> kinds;
  for (const std::string& line : screen.TreeOutline())
    kinds.insert(std::stoi(line.substr(line.find_first_not_of(' '))));
  // A set counts each kind at most once, so 1 means the kind is present. The excluded kind is not
  // among those checked.
  for (int kind : {nkList, nkIncluded, nkSmoothedParam, nkStock, nkLinear, nkColumn,
                   nkSourceParam, nkGoF, nkLink, nkInterview, nkSampleSize})
    EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

// Opens the screen from the main window's probability step, then adds a judgement straight to the
// document and expects the checklist to grow by one after UpdateAll.
TEST(ProbabilityStepTest, StepThreeOpensTheScreenAndTheCheckListFollows) {
  TfmMain window;
  // Every question the window asks gets the answer false, so the step needs no user input.
  window.SetQuestionHandler([](const QString&) { return false; });
  window.EditProbability();
  TfmProbabAssess* screen = window.ProbabilityScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->isVisible());
  ASSERT_GT(screen->Tree()->topLevelItemCount(), 0);
  const int items = window.ProbabilityChecklist()->count();
  // The judgement bypasses the screen. UpdateAll is what brings the screen and the checklist up to
  // date with it.
  AddFrequencyJudgement(window.Document(), "Judgement", {"r"}, {{0.3}, {0.4}, {0.5}});
  screen->UpdateAll();
  EXPECT_EQ(window.ProbabilityChecklist()->count(), items + 1);
  screen->close();
}

}  // namespace
}  // namespace sarvenna
