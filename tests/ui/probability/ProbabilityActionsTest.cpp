// The probability models screen's plots, workbook imports and exports, parameter data,
// dependence and link transforms, each compared with the same step done through the core
// on a copy of the document.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <memory>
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
#include "statistics/DataVectors.h"
#include "statistics/GLM.h"
#include "statistics/LinearModel.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"
#include "ui/main/MainWindow.h"
#include "ui/models/ModelEditor.h"
#include "ui/models/ParameterChooser.h"
#include "ui/plot/PlotFrame.h"
#include "ui/probability/ProbabilityScreen.h"
#include "ui/UiTestSupport.h"
#include "ui/probability/ProbabilityScreenFixture.h"

namespace sarvenna {
namespace {

using namespace testing_support;

constexpr const char* kImportMessage =
    "Error importing from Excel: Check correct data range is selected on the active sheet";
// Handed to OpenScreen in SetUp, so every test starts from a screen opened with the same value.
constexpr int kDraws = 60;

// A second document read from the first one's stored state.
std::unique_ptr<TOrvelCatchEffort> Copy(TOrvelCatchEffort& document) {
  auto copy = std::make_unique<TOrvelCatchEffort>();
  // The copy is rebuilt only from the bytes Snapshot takes, so it holds its own objects and later
  // edits to either document do not reach the other.
  ReadModelFileBytes(*copy, Snapshot(document));
  return copy;
}

TMSStock& StockOf(TOrvelCatchEffort& document) {
  // Precondition: the list has a member 0 whose source is a TMSStock. The cast result is
  // dereferenced without a check, so callers use this only after AddFittedStockMember, or on
  // copies of a document built that way.
  return *dynamic_cast<TMSStock*>(document.ProbabilityModels().Member(0)->Source());
}

// Fixture for the screen's actions. Each test starts with the screen opened over kDraws. The
// helpers below set up sheet selections and the current tree entry the way a user would before an
// action is called, and produce copies of the document for doing the same step through the core.
class ProbabilityActionsTest : public TProbabilityScreenTest {
 protected:
  void SetUp() override {
    TProbabilityScreenTest::SetUp();
    OpenScreen(kDraws);
  }

  // The template's catch-and-effort table as a member with its stock, fitted.
  void AddFittedStockMember() {
    SelectCatchEffort(11, 5);
    ASSERT_TRUE(SelectKind(nkList));
    // With the list root current, adding from the selection creates the single member asserted on
    // next. The stock selected after it is the one StockOf reaches through that member's source.
    screen_->AddCatchEffortModelExcel();
    ASSERT_EQ(List().ModelCount(), 1);
    ASSERT_TRUE(SelectKind(nkStock));
    screen_->FitModel();
    // gtest evaluates the streamed text only when the assertion fails, that is when messages_ is
    // non-empty, so front() is never called on an empty vector.
    ASSERT_TRUE(messages_.empty()) << messages_.front();
  }
  void SelectCatchEffort(int rows, int columns, int left = 1) {
    // The sheet is made active before the selection is set, so workbook_.Selection() and the
    // screen's Excel actions see this range.
    workbook_.SetActiveIndex(workbook_.IndexOfSheet("Catch and Effort"));
    workbook_.ActiveSheet().SetSelection({1, left, rows, columns});
  }
  // A new sheet holding the comma-separated rows, all of it selected.
  void SelectTable(const std::vector<std::string>& rows) {
    std::string text;
    int columns = 0;
    for (const std::string& row : rows) {
      text += row + "\n";
      // A row's width is one more than its commas, for example "0.3,900" gives 2 and "" gives 1.
      // The widest row sets the selected width, so blank or short rows do not narrow it.
      columns = std::max(columns, 1 + static_cast<int>(std::count(row.begin(), row.end(), ',')));
    }
    TWorkbookSheet& sheet = workbook_.ImportCsv(text, "Table");
    // ImportCsv returns only a reference, so the new sheet's index is found by comparing addresses
    // before making it active.
    for (int i = 0; i < workbook_.SheetCount(); ++i)
      if (&workbook_.Sheet(i) == &sheet) workbook_.SetActiveIndex(i);
    // The selection starts at row 1, so a header row, when there is one, is part of the range the
    // import reads.
    sheet.SetSelection({1, 1, static_cast<int>(rows.size()), columns});
  }
  bool SelectKind(int kind, int skip = 0) {
    QTreeWidgetItem* found = nullptr;
    const std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
      if (found) return;
      // skip counts down only on entries of the wanted kind, because && stops before skip--
      // otherwise. With skip 1, the first match turns skip to 0 and is passed over, and the second
      // match compares 0 and is taken. The search is preorder: a parent comes before its children,
      // and top-level items come in order.
      if (TfmProbabAssess::KindOf(item) == kind && skip-- == 0) found = item;
      for (int i = 0; i < item->childCount(); ++i) visit(item->child(i));
    };
    for (int i = 0; i < screen_->Tree()->topLevelItemCount(); ++i)
      visit(screen_->Tree()->topLevelItem(i));
    // When nothing matches, the current item is left as it was and false is returned. Callers wrap
    // this in ASSERT_TRUE so no action runs on a stale selection.
    if (found) screen_->Tree()->setCurrentItem(found);
    return found != nullptr;
  }
  int CountKind(int kind) const {
    int count = 0;
    for (const std::string& line : screen_->TreeOutline())
      if (std::stoi(line.substr(line.find_first_not_of(' '))) == kind) ++count;
    return count;
  }
  // Looked up from document_ on every call, so after ReloadAndCopy replaces document_ this reaches
  // the reloaded list. References taken before the swap do not follow it.
  TKernelPDFList& List() { return document_->ProbabilityModels(); }
  // The screen's document read afresh from its stored state, and a second such copy for
  // doing the same step through the core: both start from the same objects' state (a
  // fit leaves state in the models that the file does not keep).
  std::unique_ptr<TOrvelCatchEffort> ReloadAndCopy() {
    document_ = Copy(*document_);
    // The tree is rebuilt right after the swap so its entries refer to the reloaded document's
    // objects. Item pointers taken before this call are looked up again by the tests.
    screen_->BuildTree();
    // The second copy is read from the reloaded document rather than the original. Snapshot
    // equality after the screen action and the core step then depends only on those two steps.
    return Copy(*document_);
  }

};

TEST_F(ProbabilityActionsTest, PlotKernelShowsTheMembersDensityUntilTheMemberGoes) {
  AddFittedStockMember();
  ASSERT_TRUE(SelectKind(nkIncluded));
  // A fixed seed before Boot makes the drawn sample, and so the plotted density, repeat from run
  // to run.
  GlobalRan().SetSeed(7);
  screen_->Boot();
  // The member entry is selected again after Boot so PlotKernel acts on the included member.
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->PlotKernel();
  TfrmPlot& plot = *screen_->Plot();
  EXPECT_TRUE(plot.isVisibleTo(screen_.get()));
  TChartData data = plot.Data();
  ASSERT_EQ(data.ResultKind, pkDensity);
  // Two series come back: Series[1] is checked against the member's density below, and Series[0]
  // is not compared here.
  ASSERT_EQ(data.Series.size(), 2u);

  // The frame draws what the member computes for its first parameter.
  TKernelPDF& member = *List().Member(0);
  TChartSeries frequency, density;
  // Parameter 0 and kDensityPlotPoints are the arguments the frame's default view is expected to
  // use. Only the density output is compared; frequency is filled but unused.
  member.DensityChart(0, kDensityPlotPoints, frequency, density);
  ASSERT_EQ(data.Series[1].Points.size(), density.Points.size());
  for (std::size_t k = 0; k < density.Points.size(); ++k) {
    // EXPECT_DOUBLE_EQ allows four ULPs, so the frame must hold the member's own computed points,
    // not a resampled or rescaled curve.
    EXPECT_DOUBLE_EQ(data.Series[1].Points[k].X, density.Points[k].X);
    EXPECT_DOUBLE_EQ(data.Series[1].Points[k].Y, density.Points[k].Y);
  }

  // Deleting the member takes it off the frame: the choosers no longer reach it.
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->Delete();
  ASSERT_EQ(List().ModelCount(), 0);
  EXPECT_TRUE(plot.Data().Series.empty());
  // Changing the smoothing scale or the chosen variable makes the frame recompute. Both must find
  // no member and leave the series empty rather than reach the deleted one.
  plot.SetSmoothingScale(2.0);
  // Picks the last variable; with an empty box, count() - 1 is -1, which clears the combo's
  // selection.
  plot.FirstVariableBox()->setCurrentIndex(plot.FirstVariableBox()->count() - 1);
  EXPECT_TRUE(plot.Data().Series.empty());

  // The root plots the drawn sample's list; a source entry plots nothing.
  ASSERT_TRUE(SelectKind(nkList));
  // On the list root, PlotKernel stays enabled for the drawn sample's list while PlotObsExp, which
  // needs a fitted model, is disabled.
  EXPECT_TRUE(screen_->Action("PlotKernel")->isEnabled());
  EXPECT_FALSE(screen_->Action("PlotObsExp")->isEnabled());
}

TEST_F(ProbabilityActionsTest, PlotObsExpShowsTheResponseAgainstTheFittedValues) {
  AddFittedStockMember();
  // Read from its file the model has no fitted values: no plot of zeros, a message.
  ReloadAndCopy();
  ASSERT_TRUE(SelectKind(nkLinear));
  screen_->PlotObsExp();
  EXPECT_EQ(messages_.size(), 1u);
  // The refused plot must not switch the frame to observed-against-expected.
  EXPECT_NE(screen_->Plot()->PlotKind(), pkObservedExpected);

  // The stock's fit fits its models at the best point.
  messages_.clear();
  ASSERT_TRUE(SelectKind(nkStock));
  // Refitting the stock refits its GLMs, so PlotObsExp on the linear entry is enabled again.
  screen_->FitModel();
  ASSERT_TRUE(SelectKind(nkLinear));
  ASSERT_TRUE(screen_->Action("PlotObsExp")->isEnabled());
  screen_->PlotObsExp();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  const TChartData data = screen_->Plot()->Data();
  ASSERT_EQ(data.ResultKind, pkObservedExpected);
  ASSERT_EQ(data.Series.size(), 2u);
  const TGLM& glm = StockOf(*document_).GLM(0);
  const TDataVector& observed = *glm.YColumn();
  EXPECT_EQ(data.LeftAxisTitle, observed.Name());
  ASSERT_EQ(data.Series[1].Points.size(), static_cast<std::size_t>(observed.Count()));
  // Series[1] holds the observed response and Series[0] the fitted values, one point per row of
  // each.
  ASSERT_EQ(data.Series[0].Points.size(), static_cast<std::size_t>(glm.Fitted().Count()));
  // A non-empty fit keeps the point-by-point loop below from passing vacuously.
  ASSERT_GT(glm.Fitted().Count(), 0);
  for (int i = 0; i < observed.Count(); ++i) {
    // Exact equality: the plot must carry the response and fitted values unchanged, not
    // recomputed.
    EXPECT_EQ(data.Series[1].Points[i].Y, observed[i]);
    EXPECT_EQ(data.Series[0].Points[i].Y, glm.Fitted()[i]);
  }
}

TEST_F(ProbabilityActionsTest, ImportsGiveTheDocumentOfTheCoreReaders) {
  AddFittedStockMember();
  const TKernelPDF& member = *List().Member(0);
  std::string header, row1, row2, matrix1, matrix2;
  for (int i = 0; i < member.Count(); ++i) {
    header += (i ? "," : "") + member.ParameterName(i);
    // std::to_string writes six decimals. With three parameters, row1 is
    // "0.200000,0.300000,0.400000" and row2 is "0.300000,0.400000,0.500000". The header names
    // every member parameter, so the frequency import finds each column.
    row1 += (i ? "," : "") + std::to_string(0.2 + 0.1 * i);
    row2 += (i ? "," : "") + std::to_string(0.3 + 0.1 * i);
  }
  std::vector<std::string> smoothing;
  for (int i = 0; i < member.Count(); ++i) {
    std::string line;
    for (int j = 0; j < member.Count(); ++j)
      line += std::string(j ? "," : "") + (i == j ? "0.04" : "0.001");
    smoothing.push_back(line);
  }
  // The GLM import's header must name an existing data variable. Using the response's own name
  // makes the "GLM response" case a valid replacement column.
  const std::string response = StockOf(*document_).GLM(0).YColumn()->Name();

  // One import per case: the tree entry kind to make current, the selection to set up, the screen
  // action, and the core call that should give the same document when applied to a copy with the
  // same range.
  struct TCase {
    const char* Name;
    int Kind;
    std::function<void()> Select;
    void (TfmProbabAssess::*Action)();
    std::function<void(TOrvelCatchEffort&, const TSheetRange&)> Core;
  };
  const TCase cases[] = {
      {"catches with their total", nkStock, [&] { SelectCatchEffort(11, 3, 3); },
       &TfmProbabAssess::AddCatchExcel,
       [](TOrvelCatchEffort& d, const TSheetRange& r) { StockOf(d).ImportColumns(r, false, true); }},
      {"efforts", nkStock, [&] { SelectCatchEffort(11, 2); }, &TfmProbabAssess::AddEffortExcel,
       [](TOrvelCatchEffort& d, const TSheetRange& r) { StockOf(d).ImportColumns(r, true, false); }},
      {"catch and effort", nkStock, [&] { SelectCatchEffort(8, 5); },
       &TfmProbabAssess::AddCatchEffortExcel,
       [](TOrvelCatchEffort& d, const TSheetRange& r) { StockOf(d).ImportColumns(r, true, true); }},
      {"survey index", nkStock,
       [&] { SelectTable({"Survey", "3.1", "2.8", "", "2.2", "2.0", "1.9", "1.7"}); },
       &TfmProbabAssess::AddIndexModelExcel,
       [](TOrvelCatchEffort& d, const TSheetRange& r) {
         auto column = std::make_unique<TDataVector>();
         column->ReadFromRange(r);
         // The core step builds the column from the range itself and moves ownership of it into
         // the stock.
         StockOf(d).AddIndex(std::move(column));
       }},
      {"GLM response", nkLinear,
       [&] { SelectTable({response, "5", "6", "7", "8", "9", "8", "7", "6", "5", "4"}); },
       &TfmProbabAssess::AddGLMDataExcel,
       [](TOrvelCatchEffort& d, const TSheetRange& r) { StockOf(d).GLM(0).ImportFromSheet(r); }},
      {"frequency rows", nkIncluded,
       [&] { SelectTable({header, row1, row2, row1, row2, row1, row2, row1}); },
       &TfmProbabAssess::AddFrequencyDataExcel,
       [](TOrvelCatchEffort& d, const TSheetRange& r) {
         d.ProbabilityModels().Member(0)->AddDataFromSheet(r);
         // The screen's frequency import must also leave the list's combination rebuilt, so the
         // core step does both to reach the same snapshot.
         d.ProbabilityModels().RebuildCombination();
       }},
      {"smoothing matrix", nkIncluded, [&] { SelectTable(smoothing); },
       &TfmProbabAssess::AddSmoothingMatrixExcel,
       [](TOrvelCatchEffort& d, const TSheetRange& r) {
         d.ProbabilityModels().Member(0)->ImportSmoothing(r);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    messages_.clear();
    c.Select();
    // The reload comes after the selection and before either import. The screen's document carries
    // each case's import into the next, so later cases start from the earlier cases' results.
    auto core = ReloadAndCopy();
    // Selection() is the active sheet's range set by c.Select just above.
    c.Core(*core, workbook_.Selection());
    ASSERT_TRUE(SelectKind(c.Kind));
    (screen_.get()->*c.Action)();
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    // Stored bytes are compared, so every change the action makes, and only that, must match the
    // core step.
    EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
  }
  // The index model shows under the stock beside the gears' models.
  EXPECT_EQ(CountKind(nkLinear), 3);
}

TEST_F(ProbabilityActionsTest, RefusedSelectionsShowTheirMessageAndChangeNothing) {
  AddFittedStockMember();
  const TKernelPDF& member = *List().Member(0);
  const int n = member.Count();
  std::vector<std::string> asymmetric;
  for (int i = 0; i < n; ++i) {
    std::string line;
    // Upper entries are 0.5 and lower 0.1, so for two parameters the rows are "0.1,0.5" and
    // "0.1,0.1": square but not symmetric.
    for (int j = 0; j < n; ++j) line += std::string(j ? "," : "") + (j > i ? "0.5" : "0.1");
    asymmetric.push_back(line);
  }
  // Each of the n rows is "1" followed by n commas, which SelectTable reads as n + 1 columns. Two
  // parameters give "1,," and a 2 by 3 range.
  std::vector<std::string> oblong(static_cast<std::size_t>(n), std::string("1") + std::string(n, ','));
  struct TCase {
    const char* Name;
    int Kind;
    std::function<void()> Select;
    void (TfmProbabAssess::*Action)();
    std::string Message;
  };
  const TCase cases[] = {
      {"three catch and effort columns for two gears", nkStock,
       [&] { SelectCatchEffort(11, 3); }, &TfmProbabAssess::AddCatchEffortExcel,
       "Index mis-match"},
      {"a column the GLM does not have", nkLinear, [&] { SelectTable({"Rainfall", "1", "2"}); },
       &TfmProbabAssess::AddGLMDataExcel, "Data variable \"Rainfall\" not found"},
      {"a parameter the member does not have", nkIncluded,
       [&] { SelectTable({"Nonsense", "1", "2"}); }, &TfmProbabAssess::AddFrequencyDataExcel,
       "Error: Parameter name \"Nonsense\" not found"},
      {"new frequency data naming no parameter", nkList,
       [&] { SelectTable({"Nonsense", "1", "2"}); }, &TfmProbabAssess::NewFrequencyDataExcel,
       "Error: Parameter name \"Nonsense\" not found"},
      {"a smoothing matrix that is not square", nkIncluded, [&] { SelectTable(oblong); },
       &TfmProbabAssess::AddSmoothingMatrixExcel, kSelectionNotSquare},
      {"a smoothing matrix that is not symmetric", nkIncluded, [&] { SelectTable(asymmetric); },
       &TfmProbabAssess::AddSmoothingMatrixExcel, kSelectionNotPositiveSymmetric},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Select();
    // Taken after the selection is set, so only the refused action can make the snapshot differ.
    const std::string before = Snapshot(*document_);
    ASSERT_TRUE(SelectKind(c.Kind));
    // Captured with the case's entry current, so an unchanged outline means the tree was neither
    // rebuilt differently nor extended.
    const std::vector<std::string> outline = screen_->TreeOutline();
    messages_.clear();
    (screen_.get()->*c.Action)();
    // Exactly one message, with exactly this text, for each refused selection.
    EXPECT_EQ(messages_, std::vector<std::string>{c.Message});
    EXPECT_TRUE(Snapshot(*document_) == before);
    EXPECT_EQ(screen_->TreeOutline(), outline);
  }
}

TEST_F(ProbabilityActionsTest, InterviewAnswersReadWholeOrNotAtAll) {
  // Replaces the fixture's document with the demo file, which has the Interviews sheet and an
  // interview model.
  document_ = LoadModelFile(SARVENNA_DEMO_PATH);
  screen_->BuildTree();
  workbook_.SetActiveIndex(workbook_.IndexOfSheet("Interviews"));
  int rows = 1;
  while (workbook_.ActiveSheet().Cell(rows + 1, 1).IsText()) ++rows;
  workbook_.ActiveSheet().SetSelection({1, 1, rows, 7});
  // At least three rows keep row 4, changed next, inside the selected range and after at least two
  // good data rows.
  ASSERT_GT(rows, 3);

  // A bad cell after good rows: the reader stops there, the screen puts everything back.
  workbook_.ActiveSheet().SetText(4, 2, "often");
  const std::string before = Snapshot(*document_);
  ASSERT_TRUE(SelectKind(nkInterview));
  const std::vector<std::string> outline = screen_->TreeOutline();
  screen_->AddInterviewDataExcel();
  ASSERT_EQ(messages_.size(), 1u);
  // Rows read before the bad cell must not remain: the document's bytes and the tree outline both
  // equal their state before the action.
  EXPECT_TRUE(Snapshot(*document_) == before);
  EXPECT_EQ(screen_->TreeOutline(), outline);

  // The whole table: as the interview's own reader.
  workbook_.ActiveSheet().SetNumber(4, 2, 6);
  messages_.clear();
  auto core = ReloadAndCopy();
  const std::function<TStockAssessmentInterview*(TModel*)> find =
      [&](TModel* model) -> TStockAssessmentInterview* {
    if (!model) return nullptr;
    if (auto* interview = dynamic_cast<TStockAssessmentInterview*>(model)) return interview;
    if (auto* kernel = dynamic_cast<TKernelPDF*>(model)) return find(kernel->Source());
    return nullptr;
  };
  TStockAssessmentInterview* coreInterview = nullptr;
  for (int k = 0; k < core->ProbabilityModels().ModelCount() && !coreInterview; ++k)
    coreInterview = find(core->ProbabilityModels().Member(k));
  ASSERT_NE(coreInterview, nullptr);
  coreInterview->ImportFromSpreadsheet(workbook_.Selection());
  ASSERT_TRUE(SelectKind(nkInterview));
  screen_->AddInterviewDataExcel();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
}

TEST_F(ProbabilityActionsTest, ExportSmoothingMatrixWritesTheMembersMatrixOnANewSheet) {
  AddFittedStockMember();
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->Boot();
  // The list is rebuilt before the export so the member's smoothing matrix reflects the booted
  // sample on both the screen and the expected sheet.
  List().RebuildCombination();
  const int sheets = workbook_.SheetCount();
  ASSERT_TRUE(SelectKind(nkIncluded));
  ASSERT_TRUE(screen_->Action("ExportSmoothingMatrixExcel")->isEnabled());
  screen_->ExportSmoothingMatrixExcel();
  // The export adds exactly one sheet.
  ASSERT_EQ(workbook_.SheetCount(), sheets + 1);
  // Added after the export, so the written sheet keeps index sheets, the first index past the old
  // count.
  TWorkbookSheet& expected = workbook_.AddSheet("Expected");
  List().Member(0)->ExportSmoothing(expected);
  const TWorkbookSheet& written = workbook_.Sheet(sheets);
  const int n = List().Member(0)->Count();
  // n + 1 rows and columns are compared, for example 4 by 4 cells for three parameters.
  for (int row = 1; row <= n + 1; ++row)
    for (int column = 1; column <= n + 1; ++column)
      EXPECT_EQ(written.Cell(row, column).AsText(), expected.Cell(row, column).AsText())
          << row << "," << column;
  // Matching text alone would also pass for text cells; this checks the written value is stored as
  // a number.
  EXPECT_TRUE(written.Cell(2, 2).IsNumber());
}

// A member whose rows come from a nested list of the document's first two parameters,
// without members of its own.
TKernelPDFList& AddNestedMember(TOrvelCatchEffort& document) {
  const TKernelPDFList& models = document.ProbabilityModels();
  const std::string first = models.ParameterName(0), second = models.ParameterName(1);
  // Three rows of the document's first two parameters become a new member. With no other members
  // present, it is member 0 below.
  AddFrequencyJudgement(document, "Judgement", {first, second},
                        {{0.3, 900}, {0.4, 1000}, {0.5, 1100}});
  TKernelPDF& member = *document.ProbabilityModels().Member(0);
  auto nested = std::make_unique<TKernelPDFList>();
  // The nested list is sized and named to the same two parameters, so the rows map onto it by
  // name.
  nested->SetCount(2);
  nested->SetParameterName(0, first);
  nested->SetParameterName(1, second);
  // The reference is taken before the move, because the unique_ptr is empty afterwards.
  TKernelPDFList& list = *nested;
  // The member takes ownership of the nested list; the returned reference stays valid as long as
  // the member keeps it.
  member.SetSource(std::move(nested));
  return list;
}

TEST_F(ProbabilityActionsTest, ParameterDataAndDependenceFollowTheNestedList) {
  AddNestedMember(*document_);
  screen_->BuildTree();
  const auto nestedOf = [](TOrvelCatchEffort& d) -> TKernelPDFList& {
    return *dynamic_cast<TKernelPDFList*>(d.ProbabilityModels().Member(0)->Source());
  };
  // Six rows of the two nested parameters, headed by their names, for LoadParameterData to read.
  SelectTable({List().ParameterName(0) + "," + List().ParameterName(1), "0.3,900", "0.35,950", "0.4,1000", "0.45,1020", "0.5,1100", "0.42,990"});

  // The parameter data of the workbook, both parameters independent.
  auto core = ReloadAndCopy();
  // The core loads the same range straight into the copy's nested list.
  nestedOf(*core).LoadParameterData(workbook_.Selection());
  ASSERT_TRUE(SelectKind(nkNestedList));
  ASSERT_TRUE(screen_->Action("AddParamGLMDataExcel")->isEnabled());
  messages_.clear();
  screen_->AddParamGLMDataExcel();
  ASSERT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
  EXPECT_EQ(CountKind(nkGLMData), 1);
  // One data entry and both parameters listed as independent.
  EXPECT_EQ(CountKind(nkIndependentParam), 2);

  // The second made dependent: its entry carries the dependence model.
  nestedOf(*core).SetDependent(1, true);
  // skip 1 picks the second independent parameter, matching SetDependent(1, true) on the copy.
  ASSERT_TRUE(SelectKind(nkIndependentParam, 1));
  EXPECT_EQ(screen_->Action("SwitchParameterDependence")->text(), "Make Parameter Dependent");
  screen_->SwitchParameterDependence();
  EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
  EXPECT_EQ(CountKind(nkDependentParam), 1);
  ASSERT_TRUE(SelectKind(nkDependentParam));
  EXPECT_EQ(screen_->Action("SwitchParameterDependence")->text(), "Make Parameter Independent");

  // The first off the data list: its column goes.
  nestedOf(*core).SetParameterData(0, false);
  ASSERT_TRUE(SelectKind(nkNestedList));
  // The nested list's first child entry is taken as its first parameter.
  QTreeWidgetItem* parameter = screen_->Tree()->currentItem()->child(0);
  screen_->Tree()->setCurrentItem(parameter);
  ASSERT_TRUE(screen_->Action("MakeParamGLM")->isEnabled());
  screen_->MakeParamGLM();
  EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
  EXPECT_FALSE(nestedOf(*document_).HasParameterData(0));
  // Counting down: two independent parameters, then one after the second became dependent, then
  // none once the first leaves the data.
  EXPECT_EQ(CountKind(nkIndependentParam), 0);
}

TEST_F(ProbabilityActionsTest, LinkTransformFollowsTheChoiceOrFallsBackToNone) {
  AddFittedStockMember();
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->Boot();
  ASSERT_TRUE(SelectKind(nkLink));
  QTreeWidgetItem* link = screen_->Tree()->currentItem();
  // The link sits under a parameter entry, which sits under the member entry.
  QTreeWidgetItem* member = link->parent()->parent();
  // The parameter entry's position under the member is used as the column index. For example, a
  // link under the member's third child gives i = 2.
  const int i = member->indexOfChild(link->parent());

  auto core = ReloadAndCopy();
  ASSERT_TRUE(SelectKind(nkLink));
  // The reload rebuilt the tree, so the link entry is looked up again rather than reusing the
  // earlier pointer.
  link = screen_->Tree()->currentItem();
  // The copy must accept a square root, so the screen's change is compared with a change that took
  // effect.
  ASSERT_TRUE(core->ProbabilityModels().Member(0)->SetColumnTransform(i, trSquareRoot));
  screen_->ChangeLinkTransform(link, trSquareRoot);
  EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
  ASSERT_TRUE(SelectKind(nkLink));
  EXPECT_EQ(screen_->Tree()->currentItem()->text(0).toStdString(),
            List().Member(0)->SourceLabel(i));
  // The entry's label is the member's own source label, which now begins with "Sqrt(".
  EXPECT_EQ(screen_->Tree()->currentItem()->text(0).left(5), "Sqrt(");
  // The popup checks the current transform.
  QMenu* popup = screen_->PopupFor(screen_->Tree()->currentItem());
  ASSERT_NE(popup, nullptr);
  // One popup action per transform, in transform order, so each action is indexed by its transform
  // value.
  ASSERT_EQ(popup->actions().size(), kTransformCount);
  EXPECT_TRUE(popup->actions()[trSquareRoot]->isChecked());

  // A negative value in the linked column: the log falls back to no transform, silently.
  List().Member(0)->Column(i).Source()->SetValue(0, -1.0);
  messages_.clear();
  screen_->ChangeLinkTransform(screen_->Tree()->currentItem(), trLog);
  EXPECT_TRUE(messages_.empty());
  // The log is refused without a message and the column is left with no transform, not with the
  // old square root.
  EXPECT_EQ(List().Member(0)->Column(i).GetTransform(), trNone);
  ASSERT_TRUE(SelectKind(nkLink));
  popup = screen_->PopupFor(screen_->Tree()->currentItem());
  // The popup follows the fallback and checks the no-transform item.
  EXPECT_TRUE(popup->actions()[trNone]->isChecked());
}

TEST_F(ProbabilityActionsTest, StockActionsAddTheCoresModels) {
  AddFittedStockMember();
  struct TCase {
    const char* Name;
    void (TfmProbabAssess::*Action)();
    std::function<void(TMSStock&)> Core;
  };
  const TCase cases[] = {
      {"empty survey index", &TfmProbabAssess::AddPopIndex,
       [](TMSStock& s) { s.AddIndex(std::make_unique<TDataVector>()); }},
      {"gears' catch-effort models", &TfmProbabAssess::AddCatchEffortModel,
       [](TMSStock& s) {
         std::vector<TDataVector*> columns;
         // An empty column list is passed, so the gear models are built from what the stock
         // already holds.
         s.AddGearGLMs(columns);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case reloads, so the second case starts from the document that the first case's action
    // left.
    auto core = ReloadAndCopy();
    c.Core(StockOf(*core));
    ASSERT_TRUE(SelectKind(nkStock));
    (screen_.get()->*c.Action)();
    EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
    // Every GLM of the stock shows as one linear entry.
    EXPECT_EQ(CountKind(nkLinear), StockOf(*document_).NumberOfGLMs());
  }
}

}  // namespace
}  // namespace sarvenna

namespace sarvenna {
namespace {

TEST_F(ProbabilityActionsTest, NewProbabilityCoversTheTickedParametersOnly) {
  // At least three parameters are needed, because the ticks below use index 2.
  ASSERT_GE(List().Count(), 3);
  // The chooser's answer: the ticked items and OK, or Cancel.
  std::vector<int> ticked;
  int answer = QDialog::Accepted;
  // Each dialog the screen opens goes to this runner instead of being shown. It ticks the items in
  // ticked and returns answer as the dialog's result.
  screen_->SetDialogRunner([&](QDialog& dialog) {
    auto* chooser = dynamic_cast<TfmParameters*>(&dialog);
    EXPECT_NE(chooser, nullptr);
    if (!chooser) return int(QDialog::Rejected);
    EXPECT_EQ(chooser->ParameterList()->count(), List().Count());
    // Unchecking first means only the listed items end up ticked, whatever the chooser starts
    // with.
    chooser->UncheckAll();
    for (int i : ticked) chooser->ParameterList()->item(i)->setCheckState(Qt::Checked);
    return answer;
  });

  auto core = ReloadAndCopy();
  auto kernel = std::make_unique<TKernelPDF>(0);
  kernel->SetCount(2);
  kernel->MapParameter(0, 0);
  // The new kernel's parameters 0 and 1 map to the list's parameters 0 and 2, matching the ticks
  // {0, 2}.
  kernel->MapParameter(1, 2);
  core->ProbabilityModels().AddModel(std::move(kernel));
  // Storing the model selection is part of the core step, so the screen's new model must do the
  // same.
  core->StoreModelSelection();
  ticked = {0, 2};
  ASSERT_TRUE(SelectKind(nkSampleSize));
  screen_->NewProbability();
  ASSERT_EQ(List().ModelCount(), 1);
  EXPECT_TRUE(Snapshot(*document_) == Snapshot(*core));
  EXPECT_EQ(List().Member(0)->ParameterName(1), List().ParameterName(2));
  // After creation, the new member's entry becomes current.
  EXPECT_EQ(TfmProbabAssess::KindOf(screen_->Tree()->currentItem()), nkIncluded);

  // Nothing ticked, or Cancel: no model.
  const std::string before = Snapshot(*document_);
  for (const auto& [tick, reply] : {std::pair{std::vector<int>{}, int(QDialog::Accepted)},
                                    std::pair{std::vector<int>{1}, int(QDialog::Rejected)}}) {
    ticked = tick;
    answer = reply;
    screen_->NewProbability();
    EXPECT_EQ(List().ModelCount(), 1);
    EXPECT_TRUE(Snapshot(*document_) == before);
  }
}

TEST_F(ProbabilityActionsTest, NewSourceModelReplacesTheStockAndItsLinks) {
  AddFittedStockMember();
  int answer = QDialog::Rejected;
  screen_->SetDialogRunner([&](QDialog& dialog) {
    auto* editor = dynamic_cast<TfmModelEdit*>(&dialog);
    EXPECT_NE(editor, nullptr);
    if (!editor) return int(QDialog::Rejected);
    // The editor's type is set to GLM, and the runner returns answer as the dialog's result.
    editor->ModelTypeBox()->setCurrentIndex(editor->ModelTypeBox()->findText("GLM"));
    return answer;
  });
  const std::string before = Snapshot(*document_);
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->NewSourceModel();
  // Cancelling the editor leaves the document as it was.
  EXPECT_TRUE(Snapshot(*document_) == before);

  answer = QDialog::Accepted;
  ASSERT_TRUE(SelectKind(nkIncluded));
  screen_->NewSourceModel();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  TKernelPDF& member = *List().Member(0);
  ASSERT_NE(dynamic_cast<TLinearModel*>(member.Source()), nullptr);
  // The stock went with its entries; no parameter views one of its columns.
  EXPECT_EQ(CountKind(nkStock), 0);
  EXPECT_EQ(CountKind(nkLinear), 1);
  TModel& glm = *member.Source();
  for (int i = 0; i < member.Count(); ++i) {
    const TDataVector* source = member.Column(i).Source();
    // A parameter with no source column is allowed. Otherwise its column must be one of the new
    // GLM's own columns, never a column of the removed stock.
    bool ofTheGLM = source == nullptr;
    for (int j = 0; j < glm.Count(); ++j) ofTheGLM = ofTheGLM || source == &glm.Column(j);
    EXPECT_TRUE(ofTheGLM) << member.ParameterName(i);
  }
  // The saved document reads back with the new source.
  auto reread = Copy(*document_);
  // The new source survives a write and read back through the stored state.
  EXPECT_NE(dynamic_cast<TLinearModel*>(reread->ProbabilityModels().Member(0)->Source()), nullptr);
}

TEST_F(ProbabilityActionsTest, DropsLinkParametersAndShareSmoothingWhereAllowed) {
  AddFittedStockMember();
  ASSERT_TRUE(SelectKind(nkIncluded));
  // A fixed seed makes the booted columns, and so the copied rows below, repeat from run to run.
  GlobalRan().SetSeed(11);
  screen_->Boot();
  // A second member over the same parameters, from an expert's rows.
  const TKernelPDF& first = *List().Member(0);
  TStringArray names;
  std::vector<TVariateArray> rows(8);
  for (int i = 0; i < first.Count(); ++i) {
    names.push_back(first.ParameterName(i));
    for (std::size_t r = 0; r < rows.size(); ++r)
      rows[r].push_back(first.Column(i)[static_cast<int>(r)]);
  }
  AddFrequencyJudgement(*document_, "Judgement", names, rows);
  // A third member over one parameter only, for the refused "fewer parameters" drop.
  AddFrequencyJudgement(*document_, "Narrow", {names[0]}, {{0.3}, {0.4}, {0.5}});
  messages_.clear();

  // Entries by position: member k's parameter i, and the stock's parameter j.
  const auto memberEntry = [this](int k) { return screen_->Tree()->topLevelItem(0)->child(2 + k); };
  const auto stockParameter = [&](int j) {
    QTreeWidgetItem* member = memberEntry(0);
    // The stock's parameter j is the child j of member 0's child at position Count() + 1. With
    // three parameters, that is child 4.
    return member->child(List().Member(0)->Count() + 1)->child(j);
  };
  struct TCase {
    const char* Name;
    std::function<QTreeWidgetItem*()> Dragged, Under;
    bool Accepted;
    std::function<void(TOrvelCatchEffort&)> Core;
  };
  const TCase cases[] = {
      {"a stock parameter onto its member's parameter", [&] { return stockParameter(1); },
       [&] { return memberEntry(0)->child(0); }, true,
       [](TOrvelCatchEffort& d) {
         TKernelPDF& member = *d.ProbabilityModels().Member(0);
         // Dropping the stock's parameter 1 onto member 0's parameter 0 attaches that stock column
         // to it.
         member.AttachParameterColumn(0, &member.Source()->Column(1));
       }},
      {"a stock parameter onto another member's parameter", [&] { return stockParameter(1); },
       [&] { return memberEntry(1)->child(0); }, false, {}},
      {"a member onto another of as many parameters", [&] { return memberEntry(0); },
       [&] { return memberEntry(1); }, true,
       [](TOrvelCatchEffort& d) {
         // Dropping member 0 onto member 1 makes member 1 share member 0's smoothing, hence this
         // argument order.
         TKernelPDF::ShareSmoothing(*d.ProbabilityModels().Member(1),
                                    *d.ProbabilityModels().Member(0));
       }},
      {"a member onto one of fewer parameters", [&] { return memberEntry(0); },
       [&] { return memberEntry(2); }, false, {}},
      {"a link onto a member", [&] { return memberEntry(0)->child(1)->child(0); },
       [&] { return memberEntry(1); }, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto core = ReloadAndCopy();
    // Refused cases carry an empty std::function, so the call is guarded and the copy is left
    // unchanged.
    if (c.Core) c.Core(*core);
    const std::string before = Snapshot(*document_);
    QTreeWidgetItem* dragged = c.Dragged();
    QTreeWidgetItem* under = c.Under();
    ASSERT_NE(dragged, nullptr);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(screen_->CanDrop(dragged, under), c.Accepted);
    // CanDrop and Drop must agree: a drop happens exactly when it is allowed.
    EXPECT_EQ(screen_->Drop(dragged, under), c.Accepted);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    // An accepted drop must match the core step, and a refused one must leave the document as it
    // was.
    EXPECT_TRUE(Snapshot(*document_) == (c.Accepted ? Snapshot(*core) : before));
  }
  // The shared smoothing leaves member 1's smoothing fixed.
  EXPECT_TRUE(List().Member(1)->SmoothingFixed());
}

}  // namespace
}  // namespace sarvenna

namespace sarvenna {
namespace {

TEST_F(ProbabilityActionsTest, ModelEditorEditsTheStockAndAddsAnIndexGLM) {
  AddFittedStockMember();
  int answer = QDialog::Accepted;
  std::string name = "North stock";
  // The runner names the edited model and returns answer, so the same runner serves both EditModel
  // and AddGLMPopIndex.
  screen_->SetDialogRunner([&](QDialog& dialog) {
    auto* editor = dynamic_cast<TfmModelEdit*>(&dialog);
    EXPECT_NE(editor, nullptr);
    if (!editor) return int(QDialog::Rejected);
    editor->NameEdit()->setText(QString::fromStdString(name));
    return answer;
  });
  ASSERT_TRUE(SelectKind(nkStock));
  screen_->EditModel();
  EXPECT_EQ(StockOf(*document_).Name(), name);
  ASSERT_TRUE(SelectKind(nkStock));
  // The stock's tree label follows the new name.
  EXPECT_EQ(screen_->Tree()->currentItem()->text(0).toStdString(), name);

  // A new index GLM: into the stock on OK, nothing on Cancel.
  const int glms = StockOf(*document_).NumberOfGLMs();
  answer = QDialog::Rejected;
  name = "Survey";
  ASSERT_TRUE(SelectKind(nkStock));
  // Cancel: the stock's GLM count is unchanged.
  screen_->AddGLMPopIndex();
  EXPECT_EQ(StockOf(*document_).NumberOfGLMs(), glms);
  answer = QDialog::Accepted;
  ASSERT_TRUE(SelectKind(nkStock));
  screen_->AddGLMPopIndex();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  ASSERT_EQ(StockOf(*document_).NumberOfGLMs(), glms + 1);
  // On OK the new GLM is appended, so it sits at index glms with the name set in the editor.
  EXPECT_EQ(StockOf(*document_).GLM(glms).Name(), "Survey");
  EXPECT_EQ(CountKind(nkLinear), glms + 1);
}

}  // namespace
}  // namespace sarvenna

namespace sarvenna {
namespace {

TEST_F(ProbabilityActionsTest, HelpOpensTheScreensTopic) {
  std::vector<int> topics;
  // Only the help callback is set; it records each context number it receives.
  screen_->SetWizardLinks({}, [&](int context) { topics.push_back(context); }, {});
  // With no entry current, Help must still be enabled and open the screen's own topic.
  screen_->Tree()->setCurrentItem(nullptr);
  ASSERT_TRUE(screen_->Action("Help")->isEnabled());
  screen_->Action("Help")->trigger();
  // Exactly one call, with the screen's context number.
  EXPECT_EQ(topics, std::vector<int>{5000});
}

}  // namespace
}  // namespace sarvenna
