/*
 * Runs a non-modal wizard that builds a new probability model member and hands it to the
 * probability screen. There are two routes: catch-effort series (logistic or linear depletion)
 * fitted in the background, or stock assessment interview answers with total effort by gear. The
 * pages sit in a stack whose index is the page value, so the addWidget order must follow TPage.
 * Next reads the page's controls into entries_, lets Leave check them and choose the next page,
 * and saves the page with the entries it had in history_ for Back. The data grid, Excel group and
 * gear panel below the stack serve the data pages; Finish passes the built stock or interview
 * answers to the document and resets the wizard.
 */
#include "ui/wizard/NewModelWizard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "assessment/OrvelCatchEffort.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "numerics/SheetRange.h"
#include "sheets/Workbook.h"
#include "statistics/GLM.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"
#include "ui/plot/PlotFrame.h"
#include "ui/probability/BackgroundTask.h"
#include "ui/probability/CatchEffortSelection.h"
#include "ui/probability/ProbabilityScreen.h"
#include "ui/widgets/CoreServices.h"

namespace sarvenna {

namespace {

constexpr const char* kPairNeeded = "Catch-effort data pair must be selected on active sheet";
// Shown in the Excel group on every data page.
constexpr const char* kSelectText = "Select the data on the workbook sheet and press Load.";

// Population kinds of the two catch-effort routes.
constexpr int kLogisticKind = 3;
constexpr int kDepletionKind = 1;

// Rows of blank cells below the interview answers, for typing further fishers.
constexpr int kBlankInterviewRows = 5;
// The wizard's topic in the help file.
constexpr int kWizardHelpContext = 5010;

// pgInterviewTotalEffort has no case of its own and takes the default title.
const char* PageTitle(int page) {
  switch (page) {
    case TfmAssistProbModel::pgDataModelType:
      return "Choose Type of Data and Population Model";
    case TfmAssistProbModel::pgTotalCatch:
      return "Get Total Catch Data";
    case TfmAssistProbModel::pgIndexData:
      return "Set Catch and Effort or Index Series";
    case TfmAssistProbModel::pgErrorModel:
      return "Index Model Type";
    case TfmAssistProbModel::pgAnotherIndex:
      return "Another Index Model";
    case TfmAssistProbModel::pgGraph:
      return "Check the Fit";
    case TfmAssistProbModel::pgGenerateParam:
      return "Generate Parameter Frequency";
    case TfmAssistProbModel::pgInterview:
      return "Get Stock Assessment Interview Data";
    default:
      return "Total Effort";
  }
}

QLabel* WrappedLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  return label;
}

// A group of radio buttons, numbered from 0 in order, none checked.
QButtonGroup* RadioGroup(QWidget* owner, QLayout* layout, const QStringList& captions) {
  auto* group = new QButtonGroup(owner);
  group->setExclusive(true);
  // Ids follow caption order from 0. Route, index type (0 catch and effort, 1 population index),
  // error model and the Yes/No answer (0 Yes) are read from these ids.
  int id = 0;
  for (const QString& caption : captions) {
    auto* button = new QRadioButton(caption);
    group->addButton(button, id++);
    layout->addWidget(button);
  }
  return group;
}

// Unchecks every button of an exclusive group.
void ClearChoice(QButtonGroup* group) {
  // An exclusive group will not let its checked button be unchecked, so exclusivity is lifted
  // while clearing.
  group->setExclusive(false);
  for (QAbstractButton* button : group->buttons()) button->setChecked(false);
  group->setExclusive(true);
}

void Choose(QButtonGroup* group, int id) {
  // A negative id clears the choice; an id with no button leaves the group as it is.
  if (id < 0) {
    ClearChoice(group);
  } else if (QAbstractButton* button = group->button(id)) {
    button->setChecked(true);
  }
}

QString CellText(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  // A cell without an item reads as empty, and text is trimmed, so a cell of spaces counts as
  // blank.
  return item ? item->text().trimmed() : QString();
}

// Column `column` of the selection below its header row, with the header's text as its name.
TVariateArray ReadColumn(const TSheetRange& range, int column, std::string& name) {
  const TCellValue top = range.Cell(1, column);
  // A text header replaces the caller's default name; a number in the header row leaves it.
  if (top.IsText()) name = top.Text;
  TVariateArray values = ReadSelectionColumn(range, column);
  if (values.empty()) throw EOrvel("The selection holds no values below its header row");
  return values;
}

}  // namespace

TfmAssistProbModel::TfmAssistProbModel(TfmProbabAssess& screen,
                                       std::function<TOrvelCatchEffort&()> document,
                                       TWorkbook& workbook, QWidget* parent)
    : QDialog(parent), screen_(screen), document_(std::move(document)), workbook_(workbook) {
  setWindowTitle(tr("New Model"));
  setObjectName(QStringLiteral("fmAssistProbModel"));
  setModal(false);
  // SelectExcel calls this, and LoadExcel reads nothing when it returns false.
  openSpreadsheet_ = [] { return SpreadsheetWorking; };
  task_ = new TBackgroundTask(this);

  title_ = new QLabel;
  QFont titleFont = title_->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
  title_->setFont(titleFont);

  pages_ = new QStackedWidget;
  pages_->addWidget(CreateTypePage());
  pages_->addWidget(CreateTextPage(
      tr("Enter or load the total catch data for the model. The series should cover the full "
         "time period. Blanks are not allowed.")));
  pages_->addWidget(CreateIndexPage());
  pages_->addWidget(CreateErrorModelPage());
  pages_->addWidget(CreateAnotherIndexPage());
  pages_->addWidget(CreateGraphPage());
  pages_->addWidget(CreateGeneratePage());
  pages_->addWidget(CreateTextPage(tr("Enter or load the interview data necessary for the "
                                      "logistic model. Blanks are not allowed.")));
  pages_->addWidget(CreateTotalEffortPage());

  // The Excel group, the gear panel and the data grid serve several pages: they sit below
  // the pages and show where a page needs them.
  excelGroup_ = new QGroupBox(tr("Excel"));
  auto* excelLayout = new QHBoxLayout(excelGroup_);
  excelLayout->addWidget(WrappedLabel(tr(kSelectText)), 1);
  selectButton_ = new QPushButton(tr("Select"));
  selectButton_->setToolTip(
      tr("Activates the workbook so that you can select the relevant data area"));
  connect(selectButton_, &QPushButton::clicked, this, &TfmAssistProbModel::SelectExcel);
  loadButton_ = new QPushButton(tr("Load"));
  loadButton_->setToolTip(tr("Loads the data selected on the workbook sheet"));
  connect(loadButton_, &QPushButton::clicked, this, &TfmAssistProbModel::LoadExcel);
  excelLayout->addWidget(selectButton_);
  excelLayout->addWidget(loadButton_);

  gearPanel_ = new QGroupBox(tr("Gear Type"));
  auto* gearLayout = new QHBoxLayout(gearPanel_);
  cbGearType_ = new QComboBox;
  cbGearType_->setObjectName(QStringLiteral("cbGearType"));
  gearLayout->addWidget(cbGearType_);
  // Only a user's choice (activated) records the gear; ShowPage setting the index in code does not
  // write it back.
  connect(cbGearType_, &QComboBox::activated, this, [this](int item) { entries_.GearItem = item; });

  dataGrid_ = new QTableWidget;
  dataGrid_->setObjectName(QStringLiteral("frmDataGrid"));

  progress_ = new QProgressBar;
  progress_->setRange(0, 0);  // the fit reports no steps: a busy bar
  progress_->hide();

  backButton_ = new QPushButton(tr("< Back"));
  nextButton_ = new QPushButton(tr("Next >"));
  finishButton_ = new QPushButton(tr("Finish"));
  cancelButton_ = new QPushButton(tr("Cancel"));
  helpButton_ = new QPushButton(tr("Help"));
  connect(helpButton_, &QPushButton::clicked, this, &TfmAssistProbModel::ShowHelp);
  connect(backButton_, &QPushButton::clicked, this, &TfmAssistProbModel::Back);
  connect(nextButton_, &QPushButton::clicked, this, [this] { Next(); });
  connect(finishButton_, &QPushButton::clicked, this, [this] { Finish(); });
  connect(cancelButton_, &QPushButton::clicked, this, &TfmAssistProbModel::Cancel);
  // Enter goes to Next, which checks on its own whether its button is enabled.
  nextButton_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(progress_, 1);
  buttons->addStretch();
  for (QPushButton* button :
       {backButton_, nextButton_, finishButton_, cancelButton_, helpButton_})
    buttons->addWidget(button);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addWidget(pages_);
  layout->addWidget(gearPanel_);
  layout->addWidget(excelGroup_);
  layout->addWidget(dataGrid_, 1);
  layout->addLayout(buttons);

  // A choice made refreshes the buttons: Next becomes available.
  for (QButtonGroup* group : {rgPopModel_, rgIndexType_, rgIndexModel_, rgAnotherIndexModel_})
    connect(group, &QButtonGroup::idClicked, this, [this] {
      // The groups are made by the page builders above, so this loop must follow them. On the
      // index page a change of index type is stored and the page redrawn at once. The grid then
      // swaps between the effort and catch columns and the index column, and the gear panel shows
      // or hides.
      if (page_ == pgIndexData) {
        TakeControls();
        ShowPage(pgIndexData);
      }
      UpdateButtons();
    });
  resize(640, 560);
  ShowPage(pgDataModelType);
}

TfmAssistProbModel::~TfmAssistProbModel() = default;

// -- Pages -----------------------------------------------------------------------------------

QWidget* TfmAssistProbModel::CreateTypePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(WrappedLabel(
      tr("Logistic population model:  Closed population with recruitment and growth as a "
         "single process. Density dependent mortality.")));
  layout->addWidget(WrappedLabel(
      tr("Linear Depletion Model:  Closed population with no recruitment or growth. Catch is "
         "the only mortality.")));
  auto* box = new QGroupBox;
  auto* boxLayout = new QVBoxLayout(box);
  rgPopModel_ = RadioGroup(this, boxLayout,
                           {tr("Interview data. Logistic population model"),
                            tr("Long term catch-effort time series. Logistic population model."),
                            tr("Fishing experiment.")});
  layout->addWidget(box);
  layout->addStretch();
  return page;
}

QWidget* TfmAssistProbModel::CreateTextPage(const QString& text) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(WrappedLabel(text));
  return page;
}

QWidget* TfmAssistProbModel::CreateIndexPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(WrappedLabel(
      tr("Enter or load the catch and effort data or index data for the model. The series "
         "need not cover the full time period. Blanks are allowed and represent no data for "
         "that time point.")));
  auto* box = new QGroupBox(tr("Index Type"));
  auto* boxLayout = new QHBoxLayout(box);
  rgIndexType_ = RadioGroup(this, boxLayout, {tr("Catch and Effort"), tr("Population Index")});
  layout->addWidget(box);
  return page;
}

QWidget* TfmAssistProbModel::CreateErrorModelPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* box = new QGroupBox(tr("Index Model Type"));
  auto* boxLayout = new QVBoxLayout(box);
  rgIndexModel_ = RadioGroup(this, boxLayout,
                             {tr("Linear Normal:  I = qB"), tr("Multiplicative Poisson:  I = B exp(lnq)"),
                              tr("Multiplicative Log-normal:  ln(I) = ln(B) + lnq")});
  layout->addWidget(box);
  layout->addStretch();
  return page;
}

QWidget* TfmAssistProbModel::CreateAnotherIndexPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(new QLabel(tr("Model Name")));
  edModelName_ = new QLineEdit;
  edModelName_->setObjectName(QStringLiteral("edModelName"));
  nameRow->addWidget(edModelName_, 1);
  layout->addLayout(nameRow);
  auto* box = new QGroupBox(tr("Add another index model?"));
  auto* boxLayout = new QHBoxLayout(box);
  rgAnotherIndexModel_ = RadioGroup(this, boxLayout, {tr("Yes"), tr("No")});
  layout->addWidget(box);
  layout->addStretch();
  return page;
}

QWidget* TfmAssistProbModel::CreateGraphPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  chart_ = new TfrmPlot;
  // The chart's own Help is the wizard's topic.
  chart_->SetHelpHandler([this](int) { ShowHelp(); });
  chart_->setMinimumHeight(260);
  layout->addWidget(chart_, 1);
  layout->addWidget(WrappedLabel(
      tr("The model has been fitted. Check that the expected values (the line) run through "
         "the points, with the points scattered randomly around the line. A flat line "
         "indicates the fit has failed. If the fit has failed, you should either add more "
         "data (eg. another index if you have one), try changing the start parameters in the "
         "Model Edit screen or delete the model from the analysis.")));
  return page;
}

QWidget* TfmAssistProbModel::CreateGeneratePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(WrappedLabel(
      tr("On finishing, Sarvenna will attempt to generate a parameter frequency and build the "
         "probability density function for the specified parameters.")));
  cbGenerate_ = new QCheckBox(tr("Generate the parameter frequency on Finish"));
  cbGenerate_->setChecked(true);
  layout->addWidget(cbGenerate_);
  layout->addStretch();
  return page;
}

QWidget* TfmAssistProbModel::CreateTotalEffortPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(tr("Total Effort")));
  sgTotalEffort_ = new QTableWidget(1, 1);
  sgTotalEffort_->setObjectName(QStringLiteral("sgTotalEffort"));
  sgTotalEffort_->setToolTip(tr("Total effort by gear applied in the fishery"));
  sgTotalEffort_->setVerticalHeaderLabels({tr("Total effort")});
  layout->addWidget(sgTotalEffort_);
  layout->addStretch();
  return page;
}

// -- Showing ---------------------------------------------------------------------------------

void TfmAssistProbModel::Start() {
  if (running_) {
    raise();  // a fit is under way: the run goes on
    return;
  }
  // A new start discards whatever an earlier run left and refills the gear list from the current
  // document.
  Reset();
  FillGearBox();
  // selectAvailable_ decides whether Select and Load can be used this time.
  const bool selectable = selectAvailable_();
  selectButton_->setEnabled(selectable);
  loadButton_->setEnabled(selectable);
  ShowPage(pgDataModelType);
  show();
  raise();
  activateWindow();
}

void TfmAssistProbModel::FillGearBox() {
  cbGearType_->clear();
  // Item 0 is None, so a gear's document index is its item less one: item 2 is gear 1, and None
  // gives -1 wherever GearItem - 1 is used.
  cbGearType_->addItem(tr("None"));
  for (const std::string& name : Document().GearNames()) cbGearType_->addItem(ToQt(name));
  cbGearType_->setCurrentIndex(0);
}

void TfmAssistProbModel::ShowPage(TPage page) {
  page_ = page;
  // The stack index is the page value itself.
  pages_->setCurrentIndex(page);
  title_->setText(tr(PageTitle(page)));
  const bool dataPage = page == pgTotalCatch || page == pgIndexData || page == pgInterview;
  excelGroup_->setVisible(dataPage);
  dataGrid_->setVisible(dataPage);
  const bool catchEffort = entries_.Work.Kind == TIndexKind::CatchEffort;
  const bool gearShown = page == pgInterview || (page == pgIndexData && catchEffort);
  gearPanel_->setVisible(gearShown);
  // The combo is shared by the interview and index pages, so the gear choice is restored from
  // entries_ each time the panel shows.
  if (gearShown) cbGearType_->setCurrentIndex(entries_.GearItem);
  switch (page) {
    case pgDataModelType:
      Choose(rgPopModel_, entries_.Route);
      break;
    case pgTotalCatch:
      // The total catch can only be loaded here, not typed.
      dataGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
      ShowColumns({{entries_.TotalCatchName, &entries_.TotalCatch}});
      break;
    case pgIndexData:
      Choose(rgIndexType_, catchEffort ? 0 : 1);
      ShowIndexColumns();
      break;
    case pgErrorModel:
      Choose(rgIndexModel_, static_cast<int>(entries_.Work.ErrorModel));
      break;
    case pgAnotherIndex: {
      TIndexSeries named = entries_.Work;
      // The default name is built from a copy of the working series with its gear set as Leave
      // will set it, numbered by the series already entered.
      named.Gear = catchEffort ? entries_.GearItem - 1 : -1;
      edModelName_->setText(
          ToQt(DefaultIndexName(Document(), named, static_cast<int>(entries_.Series.size()))));
      // The answer is cleared each time, so Next stays disabled until Yes or No is chosen.
      ClearChoice(rgAnotherIndexModel_);
      break;
    }
    case pgGraph:
      ShowIndexModel();
      break;
    case pgInterview:
      dataGrid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
      // The blank table with one CPUE column is built only when the grid has no columns, so
      // answers loaded or typed earlier stay when the page is shown again.
      if (dataGrid_->columnCount() == 0) ShowInterviewTable({}, 1);
      break;
    case pgInterviewTotalEffort: {
      // One total-effort column per CPUE column, headed by gear names from the chosen gear on
      // (from the first gear when None is chosen), and CPUE n past the document's gears. Example:
      // gear item 2, three CPUE columns and two gears give the second gear's name, then CPUE 2 and
      // CPUE 3.
      const int columns = InterviewCPUEColumns();
      const int first = std::max(0, entries_.GearItem - 1);
      QStringList gears;
      for (int c = 0; c < columns; ++c)
        gears << (first + c < Document().NumberOfGears() ? ToQt(Document().GearName(first + c))
                                                          : tr("CPUE %1").arg(c + 1));
      sgTotalEffort_->setColumnCount(columns);
      sgTotalEffort_->setHorizontalHeaderLabels(gears);
      break;
    }
    default:
      break;
  }
  UpdateButtons();
}

void TfmAssistProbModel::ShowColumns(
    const std::vector<std::pair<std::string, const TVariateArray*>>& columns) {
  // clear() drops the header labels as well, so they are set again after the cells.
  dataGrid_->clear();
  std::size_t rows = 0;
  // The row count is the longest column; shorter columns leave their lower cells without items,
  // and missing values show as empty cells.
  for (const auto& column : columns) rows = std::max(rows, column.second->size());
  dataGrid_->setColumnCount(static_cast<int>(columns.size()));
  dataGrid_->setRowCount(static_cast<int>(rows));
  QStringList headings;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    headings << ToQt(columns[static_cast<std::size_t>(c)].first);
    const TVariateArray& values = *columns[static_cast<std::size_t>(c)].second;
    for (std::size_t r = 0; r < values.size(); ++r)
      dataGrid_->setItem(static_cast<int>(r), c,
                         new QTableWidgetItem(IsMissing(values[r]) ? QString()
                                                                   : ToQt(FloatToStr(values[r]))));
  }
  dataGrid_->setHorizontalHeaderLabels(headings);
}

void TfmAssistProbModel::ShowIndexColumns() {
  dataGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const TIndexSeries& work = entries_.Work;
  if (work.Kind == TIndexKind::CatchEffort)
    ShowColumns({{entries_.EffortName, &work.Effort}, {entries_.CatchName, &work.Catch}});
  else
    ShowColumns({{entries_.IndexName, &work.Index}});
}

void TfmAssistProbModel::ShowInterviewTable(const std::vector<std::vector<QString>>& rows,
                                            int cpueColumns) {
  // The core's headings of the table: the name, five answers and the CPUE columns.
  TStockAssessmentInterview layout;
  layout.SetNumberOfCPUEColumns(cpueColumns);
  TStringArray headings;
  layout.Headings(headings);
  dataGrid_->clear();
  // The first heading gets no grid column. The rest fill the columns in order: InterviewAnswers
  // reads column 0 as the name, 1 to 5 as the answers and the rest as CPUE.
  dataGrid_->setColumnCount(static_cast<int>(headings.size()) - 1);
  QStringList titles;
  for (std::size_t c = 1; c < headings.size(); ++c) titles << ToQt(headings[c]);
  dataGrid_->setHorizontalHeaderLabels(titles);
  dataGrid_->setRowCount(static_cast<int>(rows.size()) + kBlankInterviewRows);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < static_cast<int>(rows[static_cast<std::size_t>(r)].size()); ++c)
      dataGrid_->setItem(r, c, new QTableWidgetItem(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
}

void TfmAssistProbModel::ShowIndexModel() {
  chart_->ClearAllSeries();
  chart_->SetTitle({});
  // With no fitted stock, or the shown index past the last model, the chart stays empty.
  if (!stock_ || shownModel_ >= stock_->NumberOfGLMs()) return;
  const TGLM& model = stock_->GLM(shownModel_);
  // Observed points are drawn only when the model has a response column; the title is set either
  // way.
  if (model.YColumn()) chart_->PlotObservedExpected(*model.YColumn(), model.Fitted());
  chart_->SetTitle(ToQt(model.Name()));
}

void TfmAssistProbModel::UpdateButtons() {
  const bool idle = !running_;
  bool next = false;
  bool finish = false;
  switch (page_) {
    case pgDataModelType:
      // Next needs a chosen population model here; on the data pages it is always offered and
      // Leave checks the contents.
      next = rgPopModel_->checkedId() >= 0;
      break;
    case pgTotalCatch:
    case pgIndexData:
    case pgErrorModel:
    case pgInterview:
      next = true;
      break;
    case pgAnotherIndex:
      next = rgAnotherIndexModel_->checkedId() >= 0;
      break;
    case pgGraph:
      // From the graph, Next shows the next model's fit, or after the last one the generate page
      // when the fit succeeded. Finish is offered only when the fit failed, since the generate
      // page is then skipped.
      next = stock_ && (shownModel_ < stock_->NumberOfGLMs() - 1 || generateIncluded_);
      finish = !generateIncluded_;
      break;
    case pgGenerateParam:
    case pgInterviewTotalEffort:
      finish = true;
      break;
  }
  // The graph page has no way back: the pages before it built the fitted stock.
  backButton_->setEnabled(idle && !history_.empty() && page_ != pgGraph);
  nextButton_->setEnabled(idle && next);
  finishButton_->setEnabled(idle && finish);
  // While a fit runs, the pages and shared panels are disabled along with the buttons.
  for (QWidget* widget : {static_cast<QWidget*>(pages_), static_cast<QWidget*>(excelGroup_),
                          static_cast<QWidget*>(gearPanel_), static_cast<QWidget*>(dataGrid_)})
    widget->setEnabled(idle);
}

// -- Moving ----------------------------------------------------------------------------------

void TfmAssistProbModel::TakeControls() {
  switch (page_) {
    case pgDataModelType:
      // Route is -1 when no model type is checked, which Leave treats as staying.
      entries_.Route = rgPopModel_->checkedId();
      break;
    case pgIndexData:
      // Only id 1 selects a population index; any other answer, none included, means catch and
      // effort.
      entries_.Work.Kind =
          rgIndexType_->checkedId() == 1 ? TIndexKind::PopulationIndex : TIndexKind::CatchEffort;
      entries_.GearItem = cbGearType_->currentIndex();
      break;
    case pgErrorModel:
      // Without a checked choice the working series keeps its earlier error model.
      if (rgIndexModel_->checkedId() >= 0)
        entries_.Work.ErrorModel = static_cast<TIndexErrorModel>(rgIndexModel_->checkedId());
      break;
    case pgInterview:
      entries_.GearItem = cbGearType_->currentIndex();
      break;
    default:
      break;
  }
}

bool TfmAssistProbModel::Refuse(const std::string& message) {
  ShowMessage(message);
  return false;
}

TfmAssistProbModel::TPage TfmAssistProbModel::Stay(const std::string& message) {
  ShowMessage(message);
  return page_;
}

bool TfmAssistProbModel::Next() {
  // Enter and direct calls come here too, so the enabled state of Next is checked again.
  if (running_ || !nextButton_->isEnabled()) return false;
  TakeControls();
  const TPage from = page_;
  // The entries before leaving serve both as the Back snapshot and to undo whatever Leave changed
  // when it refuses.
  const TEntries before = entries_;
  const TPage to = Leave(from);
  // Leave refuses by returning the same page. Putting the entries back removes, for example, a
  // series that Leave pushed before BuildStock failed. The graph page is excepted because it stays
  // on itself to show the next model.
  if (to == from && from != pgGraph) {
    entries_ = before;  // the wizard stays: nothing of leaving the page remains
    UpdateButtons();
    return false;
  }
  // Reaching the graph empties the history, since the pages before it built the fitted stock.
  // Moving between models on the graph is not recorded; leaving the graph for the generate page
  // is, so Back returns to the graph from there.
  if (to == pgGraph && from != pgGraph) {
    history_.clear();
  } else if (from != pgGraph || to != pgGraph) {
    history_.emplace_back(from, before);
  }
  ShowPage(to);
  return true;
}

TfmAssistProbModel::TPage TfmAssistProbModel::Leave(TPage page) {
  TEntries& e = entries_;
  switch (page) {
    case pgDataModelType:
      if (e.Route < 0) return page;
      // The interview route goes to its own page; both catch-effort routes begin with the total
      // catch.
      return e.Route == rtInterview ? pgInterview : pgTotalCatch;
    case pgTotalCatch:
      if (e.TotalCatch.empty()) return Stay("Load the total catch from the workbook first");
      // The stock built here is dropped at once; only the builder's refusal matters.
      try {
        // The builder's checks of the total catch (no blanks, no negative catches).
        NewSourceStock(Document(), kLogisticKind, e.TotalCatch);
      } catch (const EOrvel& error) {
        return Stay(error.what());
      }
      return pgIndexData;
    case pgIndexData: {
      const bool catchEffort = e.Work.Kind == TIndexKind::CatchEffort;
      if (catchEffort ? e.Work.Effort.empty() : e.Work.Index.empty())
        return Stay("Load the series from the workbook first");
      // A catch-effort series has no error-model choice and goes straight to the naming page.
      if (catchEffort) return pgAnotherIndex;
      return pgErrorModel;
    }
    case pgErrorModel:
      return pgAnotherIndex;
    case pgAnotherIndex: {
      // The series takes its name and gear (item less one; -1 for None or a population index) and
      // joins the list before the stock is built from all series entered.
      TIndexSeries series = e.Work;
      series.Name = ToStd(edModelName_->text().trimmed());
      series.Gear = series.Kind == TIndexKind::CatchEffort ? e.GearItem - 1 : -1;
      e.Series.push_back(series);
      try {
        BuildStock(e);  // refused here rather than after the last series was entered
      } catch (const EOrvel& error) {
        return Stay(error.what());
      }
      // Yes (id 0) clears the working series, its column names and the gear for the next one; No
      // fits the stock from every series entered.
      if (rgAnotherIndexModel_->checkedId() == 0) {
        e.Work = TIndexSeries();
        e.EffortName = "Effort";
        e.CatchName = "Catch";
        e.IndexName = "Index";
        e.GearItem = 0;
        return pgIndexData;
      }
      // A fit that was cancelled or could not run keeps the wizard on this page, and Next then
      // takes the pushed series back out.
      return FitStock() ? pgGraph : page;
    }
    case pgGraph:
      // Each Next on the graph page shows the next index model until the last; after that the
      // generate page follows only when the fit succeeded.
      if (stock_ && shownModel_ < stock_->NumberOfGLMs() - 1) {
        ++shownModel_;
        ShowIndexModel();
        return pgGraph;
      }
      return generateIncluded_ ? pgGenerateParam : page;
    case pgInterview:
      try {
        // InterviewAnswers throws on a cell that is not a number, and its text becomes the page's
        // message.
        if (InterviewAnswers().empty()) return Stay("Load or type the interview answers first");
      } catch (const EOrvel& error) {
        return Stay(error.what());
      }
      return pgInterviewTotalEffort;
    default:
      return page;
  }
}

void TfmAssistProbModel::Back() {
  // Back is refused on the graph page, whose history was cleared; elsewhere it restores the
  // snapshot taken when the earlier page was left.
  if (running_ || history_.empty() || page_ == pgGraph) return;
  auto [page, entries] = std::move(history_.back());
  history_.pop_back();
  entries_ = std::move(entries);
  ShowPage(page);
}

std::unique_ptr<TMSStock> TfmAssistProbModel::BuildStock(const TEntries& entries) const {
  // The experiment route builds a depletion stock and the other routes a logistic one; each series
  // is added with its position in the list.
  const int kind = entries.Route == rtExperiment ? kDepletionKind : kLogisticKind;
  auto stock = NewSourceStock(Document(), kind, entries.TotalCatch);
  for (std::size_t i = 0; i < entries.Series.size(); ++i)
    AddIndexSeries(*stock, Document(), entries.Series[i], static_cast<int>(i));
  return stock;
}

bool TfmAssistProbModel::FitStock() {
  std::unique_ptr<TMSStock> stock = BuildStock(entries_);
  bool fitted = true;
  std::string message;
  // running_ disables every button and panel through UpdateButtons until the run ends.
  running_ = true;
  UpdateButtons();
  progress_->show();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  TMSStock& fitting = *stock;
  const TBackgroundTask::TOutcome outcome =
      task_->Run([&fitting, &fitted, &message](const TProgressCallback& progress) {
        progress();
        fitted = FitSourceStock(fitting, message);
        // The fit has no progress points of its own: a Cancel asked for meanwhile drops
        // its result here.
        progress();
      });
  QApplication::restoreOverrideCursor();
  progress_->hide();
  running_ = false;
  // Only a finished run keeps the stock: a failed run shows its message, a cancelled one returns
  // quietly, and either way the wizard stays on the naming page.
  if (outcome == TBackgroundTask::TOutcome::Failed) ShowMessage(ToStd(task_->Message()));
  if (outcome != TBackgroundTask::TOutcome::Done) return false;
  stock_ = std::move(stock);
  shownModel_ = 0;
  // A fit that ran but reported failure still keeps the stock so its graphs can be checked, but
  // the generate page is skipped and the fit's message shown.
  generateIncluded_ = fitted;
  if (!fitted) ShowMessage(message);
  return true;
}

// -- Workbook --------------------------------------------------------------------------------

void TfmAssistProbModel::SetChartDataSink(std::function<bool(const TChartData&)> sink) {
  chart_->SetChartDataSink(std::move(sink));
}

void TfmAssistProbModel::ShowHelp() {
  // Nothing happens until a help handler is set.
  if (helpHandler_) helpHandler_(kWizardHelpContext);
}

void TfmAssistProbModel::SelectExcel() {
  openSpreadsheet_();
}

void TfmAssistProbModel::LoadExcel() {
  // Nothing is read while a fit runs or when the spreadsheet is not available.
  if (running_ || !openSpreadsheet_()) return;
  // The controls are taken first, so the index type chosen on the page decides how many columns
  // are expected.
  TakeControls();
  try {
    const TMemoryRange range = workbook_.Selection();
    TEntries& e = entries_;
    if (page_ == pgTotalCatch) {
      if (range.ColumnCount() != 1) throw EOrvel("Select the total catch column only");
      std::string name = "Total Catch";
      e.TotalCatch = ReadColumn(range, 1, name);
      e.TotalCatchName = name;
    } else if (page_ == pgIndexData && e.Work.Kind == TIndexKind::CatchEffort) {
      if (range.ColumnCount() != 2) throw EOrvel(kPairNeeded);
      std::string effortName = "Effort", catchName = "Catch";
      // Effort goes into a local and is stored only after the catch column reads too, so a failing
      // second column leaves the series as it was.
      TVariateArray effort = ReadColumn(range, 1, effortName);
      e.Work.Catch = ReadColumn(range, 2, catchName);
      e.Work.Effort = std::move(effort);
      e.EffortName = effortName;
      e.CatchName = catchName;
    } else if (page_ == pgIndexData) {
      if (range.ColumnCount() != 1) throw EOrvel("Select the index column only");
      std::string name = "Index";
      e.Work.Index = ReadColumn(range, 1, name);
      e.IndexName = name;
    } else if (page_ == pgInterview) {
      // Read by the interview model itself, so that the checks are the core's.
      TStockAssessmentInterview interview;
      // The CPUE columns are those after the first six, but at least one.
      interview.SetNumberOfCPUEColumns(std::max(1, range.ColumnCount() - 6));
      interview.ImportFromSpreadsheet(range);
      std::vector<std::vector<QString>> rows;
      interview.First();
      // Fishers are walked with First and Next, each written back as one row of text.
      for (int i = 0; i < interview.NumberOfFishers(); ++i, interview.Next()) {
        TStringArray record;
        interview.WriteRecord(record);
        std::vector<QString> row;
        for (const std::string& text : record) row.push_back(ToQt(text));
        rows.push_back(std::move(row));
      }
      ShowInterviewTable(rows, interview.NumberOfCPUEColumns());
      // The table is shown already, and ShowPage would not rebuild it on this page.
      return;
    } else {
      return;
    }
  } catch (const std::exception& error) {
    // A refused selection reads nothing: the page keeps what it showed.
    ShowMessage(error.what());
    return;
  }
  // The page is redrawn so the loaded columns and their header names appear.
  ShowPage(page_);
}

// -- Interview -------------------------------------------------------------------------------

int TfmAssistProbModel::InterviewCPUEColumns() const {
  // Six grid columns precede the CPUE columns: the name and five answers.
  return std::max(1, dataGrid_->columnCount() - 6);
}

std::vector<TInterviewAnswer> TfmAssistProbModel::InterviewAnswers() const {
  const auto number = [this](int row, int column, bool blankAllowed) {
    const QString text = CellText(dataGrid_, row, column);
    // Only CPUE cells may be blank, becoming Missing; the five answers must be finite numbers.
    // Rows in messages count from 1: a bad cell in grid row 0, column 2 is reported as row 1 under
    // that column's heading.
    if (text.isEmpty() && blankAllowed) return Missing;
    const std::optional<double> value = TryStrToFloat(ToStd(text));
    if (!value || !std::isfinite(*value))
      throw EOrvel("Row " + std::to_string(row + 1) + ", column '" +
                   ToStd(dataGrid_->horizontalHeaderItem(column)->text()) +
                   "' of the interview table: '" + ToStd(text) + "' is not a number");
    return *value;
  };
  int rows = 0;
  // The table ends at the last row with a name; rows above it with a blank name are still read and
  // checked.
  for (int r = 0; r < dataGrid_->rowCount(); ++r)
    if (!CellText(dataGrid_, r, 0).isEmpty()) rows = r + 1;
  std::vector<TInterviewAnswer> answers;
  for (int r = 0; r < rows; ++r) {
    TInterviewAnswer answer;
    answer.Name = ToStd(CellText(dataGrid_, r, 0));
    double* values[] = {&answer.TimeFishing, &answer.LastYearCPUE, &answer.VirginLow,
                        &answer.VirginHigh, &answer.RecoveryPeriod};
    for (int i = 0; i < 5; ++i) *values[i] = number(r, i + 1, false);
    for (int c = 6; c < dataGrid_->columnCount(); ++c) answer.CPUE.push_back(number(r, c, true));
    answers.push_back(std::move(answer));
  }
  return answers;
}

TVariateArray TfmAssistProbModel::TotalEffort() const {
  TVariateArray efforts;
  for (int c = 0; c < sgTotalEffort_->columnCount(); ++c) {
    const QString text = CellText(sgTotalEffort_, 0, c);
    const std::optional<double> value = TryStrToFloat(ToStd(text));
    // Each gear's total effort must be a finite number above 0; a blank cell fails as well.
    if (!value || !std::isfinite(*value) || *value <= 0)
      throw EOrvel("The total effort of " + ToStd(sgTotalEffort_->horizontalHeaderItem(c)->text()) +
                   " must be a number above 0");
    efforts.push_back(*value);
  }
  return efforts;
}

// -- Finishing -------------------------------------------------------------------------------

bool TfmAssistProbModel::Finish() {
  if (running_ || !finishButton_->isEnabled()) return false;
  TakeControls();
  // The interview route finishes on the total-effort page, the catch-effort routes on the graph or
  // generate page.
  return page_ == pgInterviewTotalEffort ? FinishInterview() : FinishCatchEffort();
}

bool TfmAssistProbModel::FinishCatchEffort() {
  if (!stock_) return false;
  std::vector<int> gearOfIndex;
  for (const TIndexSeries& series : entries_.Series)
    gearOfIndex.push_back(series.Kind == TIndexKind::CatchEffort ? series.Gear : -1);
  // Generation is asked for only from the generate page with its box checked; finishing from the
  // graph after a failed fit never asks for it.
  const bool boot = page_ == pgGenerateParam && cbGenerate_->isChecked();
  // stock_ is moved into the document before Reset, which would otherwise discard it.
  TKernelPDF& member = AddStockMember(Document(), std::move(stock_), gearOfIndex);
  Reset();
  hide();
  screen_.AddNewMember(member, boot);
  return true;
}

bool TfmAssistProbModel::FinishInterview() {
  try {
    const std::vector<TInterviewAnswer> answers = InterviewAnswers();
    // Answers are read before efforts, so an answer error is the one reported.
    const TVariateArray efforts = TotalEffort();
    // The builder estimates first and adds nothing when the estimate fails.
    TKernelPDF& member = AddInterviewMember(Document(), entries_.GearItem - 1, answers, efforts);
    Reset();
    hide();
    screen_.AddNewMember(member, false);
    return true;
  } catch (const std::exception& error) {
    // Any error keeps the wizard open on the total-effort page with the message shown.
    return Refuse(error.what());
  }
}

void TfmAssistProbModel::Cancel() {
  if (running_) {
    // During a fit Cancel only asks the task to stop; the wizard stays open and FitStock returns
    // to the naming page.
    task_->Cancel();
    return;
  }
  Reset();
  hide();
}

void TfmAssistProbModel::reject() {
  // Going through Cancel makes Escape during a fit cancel it rather than hide the dialog.
  Cancel();  // Escape
}

void TfmAssistProbModel::closeEvent(QCloseEvent* event) {
  if (running_) {
    task_->Cancel();
    // The window cannot close while a fit runs; closing asks the task to stop instead.
    event->ignore();
    return;
  }
  Reset();
  QDialog::closeEvent(event);
}

void TfmAssistProbModel::Reset() {
  entries_ = TEntries();
  history_.clear();
  stock_.reset();
  generateIncluded_ = true;
  shownModel_ = 0;
  // The checkbox and the generate flag both start on again for the next run.
  cbGenerate_->setChecked(true);
  chart_->ClearAllSeries();
  chart_->SetTitle({});
  // With no columns left, the interview page builds its blank table again when next shown.
  dataGrid_->clear();
  dataGrid_->setRowCount(0);
  dataGrid_->setColumnCount(0);
  // clearContents keeps the total-effort columns; ShowPage sets them again on that page.
  sgTotalEffort_->clearContents();
  ClearChoice(rgPopModel_);
  // ShowPage also refreshes the buttons, so Back is disabled with the emptied history.
  ShowPage(pgDataModelType);
}

}  // namespace sarvenna
