/*
 * Runs the main window, which owns the assessment document and shows its basic information, gears
 * and parameters in editable grids beside a step bar of actions and three read-only check lists.
 * Typed edits set edited_. UpdateModel copies the grids into the document, and Refresh copies the
 * document back into the grids with filling_ raised, so the itemChanged handlers ignore the
 * refill. Most actions call UpdateModel first, so the document holds what was typed before any
 * work is done. The later screens and the workbook window are created on first use and share the
 * document and the workbook. The workbook's state is kept in the SpreadsheetOpen and
 * SpreadsheetWorking flags.
 */
#include "ui/main/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "assessment/ModelFile.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "numerics/ValueStream.h"
#include "probability/KernelPDFList.h"
#include "preferences/SocietySample.h"
#include "ui/analysis/AnalysisScreen.h"
#include "ui/analysis/ControlScreen.h"
#include "ui/analysis/SummaryWindow.h"
#include "ui/main/HelpViewer.h"
#include "ui/preferences/DemographicWindow.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/probability/ProbabilityScreen.h"
#include "ui/widgets/CoreServices.h"
#include "ui/widgets/EditGrid.h"
#include "ui/workbook/TemplateWorkbook.h"
#include "ui/workbook/WorkbookWindow.h"

namespace sarvenna {

namespace {

// Appended to saved names, used as the dialog filter and stripped to derive the workbook path.
constexpr const char* kModelExtension = ".pfa";
constexpr const char* kWorkbookExtension = ".xlsx";
// The gear limit, checked by AddGear and by UpdateActions for the Add action's state.
constexpr int kMaximumGears = 10;

constexpr const char* kOpenFailed = "Open failed: File of incorrect type or corrupt";
constexpr const char* kGearChangeQuestion =
    "This will delete all frequency data and models. Do you wish to continue?";
constexpr const char* kClearResultsQuestion = "This will clear current results. Are you sure?";
constexpr const char* kSaveQuestion = "Do you want to save the current model and results?";
constexpr const char* kWorkbookOpenError =
    "Error trying to open workbook. Check installation on the computer.";
constexpr const char* kNewSheetError = "Error adding worksheet to workbook";
constexpr const char* kExportError =
    "Error: Make sure the workbook is open and do not give commands until exporting is "
    "complete";

// The order matches rows 0 to 5 of sgBasicInfo_, the order Refresh fills them in and the order
// UpdateModel reads them back. Reordering one means reordering all three.
const char* const kBasicInformationTitles[6] = {"Fishery name", "Fishery area", "Species",
                                                "Catch unit",   "Effort unit",  "Time unit"};

const char* const kStepOneHint =
    "This model is based on a logistic growth model.\r\nIn order to run the software you need "
    "to complete \r\nthe basic information, select how you will input your \r\ndata, set up "
    "the probability models, fisher preferences \r\nand then run the analyses.";

// Colours are stored as blue-green-red triples in the low three bytes.
QColor BgrColour(int value) {
  // For example, 0x123456 gives red 0x56, green 0x34 and blue 0x12. Bits above the low 24 are
  // ignored.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QString StyleColour(int value) {
  return BgrColour(value).name();
}

// A grid cell that shows text and cannot be typed into.
QTableWidgetItem* FixedItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Without Qt::ItemIsEditable the grid opens no editor on the cell. The row titles and the
  // parameter name and value cells use this.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

QString CellText(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  // A row with no item reads as an empty string, so an unset gear cell yields an empty gear name.
  return item ? item->text() : QString();
}

// Enables or disables an action; a disabled one says why in its tooltip.
void SetActionState(QAction* action, bool enabled, const QString& hint, const QString& why) {
  action->setEnabled(enabled);
  // For example, a disabled Add gets the tooltip "Add a new gear", a line break, and then "(An
  // assessment holds at most 10 gears)".
  action->setToolTip(enabled ? hint : hint + "\n(" + why + ")");
}

std::string LocalPath(const QString& path) {
  // QFile::encodeName gives the bytes of the file-system encoding, which std::ifstream and
  // std::filesystem::path are given here.
  return QFile::encodeName(path).toStdString();
}

bool HasModelExtension(const QString& path) {
  return path.endsWith(QLatin1String(kModelExtension), Qt::CaseInsensitive);
}

// The path without its ".pfa" (in any letter case).
QString WithoutModelExtension(QString path) {
  // For example, "dir/Run.PFA" becomes "dir/Run". A path without the extension comes back
  // unchanged.
  if (HasModelExtension(path)) path.chop(int(strlen(kModelExtension)));
  return path;
}

}  // namespace

std::string ModelFileNameFor(const std::string& title) {
  // An empty title gives "S" followed by today's date in year-month-day form.
  std::string name = title.empty()
                         ? "S" + ToStd(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
                         : title;
  // Only these six characters become underscores, and all others pass through. For example, "Reef,
  // north/2" becomes "Reef__north_2.pfa".
  for (char& c : name) {
    if (c == ' ' || c == '#' || c == ',' || c == '/' || c == ':' || c == ';') c = '_';
  }
  return name + kModelExtension;
}

void WriteChartData(TSheet& sheet, const TChartData& chart) {
  // Only the first line of a multi-line title is written. With no CR or LF the whole title is
  // kept.
  const std::string title = chart.Title.substr(0, chart.Title.find_first_of("\r\n"));
  const bool untitled = title.find_first_not_of(' ') == std::string::npos;
  // A blank first line falls back to the description of the chart's result kind, looked up with
  // at(), which checks the index.
  sheet.SetText(1, 1,
                untitled ? ResultKinds.at(static_cast<std::size_t>(chart.ResultKind)).description
                         : title);
  sheet.SetBold(1, 1);
  sheet.SetText(2, 1, chart.BottomAxisTitle);
  sheet.SetBold(2, 1);
  for (std::size_t s = 0; s < chart.Series.size(); ++s) {
    const TChartSeries& series = chart.Series[s];
    // Each series takes two columns, 2s+1 for X and 2s+2 for Y. Series 0 uses columns 1 and 2,
    // series 1 uses columns 3 and 4, and so on. Row 1 holds the chart title, row 2 the bottom axis
    // title, row 3 the series heading and row 4 the X and Y labels.
    const int column = 2 * static_cast<int>(s) + 1;
    // An untitled series (or one titled with blanks) is headed by the left axis title.
    const bool untitled = series.Title.find_first_not_of(' ') == std::string::npos;
    sheet.SetText(3, column, untitled ? chart.LeftAxisTitle : series.Title);
    sheet.SetBold(3, column);
    sheet.SetText(4, column, "X");
    sheet.SetBold(4, column);
    sheet.SetText(4, column + 1, "Y");
    sheet.SetBold(4, column + 1);
    // Each series with its own abscissae: series of one chart share them in most charts,
    // and a series longer than the first has abscissae the first lacks.
    for (std::size_t k = 0; k < series.Points.size(); ++k) {
      // Point 0 goes in row 5, just below the X and Y labels.
      const int row = 5 + static_cast<int>(k);
      sheet.SetNumber(row, column, series.Points[k].X);
      sheet.SetNumber(row, column + 1, series.Points[k].Y);
    }
  }
}

// -- Construction ----------------------------------------------------------------------------

TfmMain::TfmMain(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), document_(std::make_unique<TOrvelCatchEffort>()) {
  setWindowTitle(QStringLiteral("Sarvenna"));
  // DeleteConfirmed asks every question through this. Any answer other than Yes, such as No or
  // closing the box, counts as no.
  question_ = [this](const QString& question) {
    return QMessageBox::question(this, windowTitle(), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  helpWindow_ = new TfmHelp(this);

  // The actions must exist before the panels are built, because the menus, step bar and gear
  // buttons are given these action pointers.
  CreateActions();
  CreateMenus();

  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->addWidget(CreateStepBar());
  layout->addWidget(CreateInformationPanel(), 1);
  layout->addWidget(CreateCheckLists());
  setCentralWidget(central);

  statusLabel_ = new QLabel(this);
  statusBar()->addWidget(statusLabel_, 1);
  progressBar_ = new QProgressBar(this);
  progressBar_->setMaximumWidth(200);
  progressBar_->setTextVisible(false);
  // The two stop colours of the chunk's gradient are decoded by BgrColour.
  progressBar_->setStyleSheet(
      QStringLiteral("QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, "
                     "y2:0, stop:0 %1, stop:1 %2); }")
          .arg(StyleColour(10053222), StyleColour(14934203)));
  progressBar_->setValue(0);
  statusBar()->addPermanentWidget(progressBar_);

  // A new document is set to the logistic type, so the gear group is shown and the type-gated
  // actions are enabled. The failure path of OpenFile does the same after Reset.
  document_->SetModelType(mtLogistic);
  // The screens of the later steps share the document; they read it when shown.
  preferencesWindow_ = new TfmUtility(*this, this);
  preferencesWindow_->setWindowFlag(Qt::Window);
  demographicWindow_ = new TfmDemographic(*this, this);
  demographicWindow_->setWindowFlag(Qt::Window);
  // Refresh writes into the grids and check lists, so it has to follow the creation of every
  // panel.
  Refresh();
  resize(1200, 820);

  // Only the first argument is used, and it is shown in the status bar even when it cannot be
  // opened. A path that is not a file and a file without ".pfa" each get their own message, and
  // OpenFile reports its own failures.
  if (!arguments.isEmpty()) {
    const QString& first = arguments.front();
    ShowStatus(first);
    if (!QFileInfo(first).isFile())
      ShowMessage(kCannotReadModelFile + ToStd(first));
    else if (!HasModelExtension(first))
      ShowMessage(kOpenFailed);
    else
      OpenFile(first);
  }
}

TfmMain::~TfmMain() {
  // The workbook window views the workbook, which is a member: it goes first.
  delete workbookWindow_;
  // The flag outlives the window, so it is cleared here and nothing treats the workbook as open
  // after the window is gone.
  SpreadsheetOpen = false;
}

void TfmMain::CreateActions() {
  // Each action gets the hint as both tooltip and status tip and is connected with this window as
  // context. The handler may be a member function pointer or a lambda.
  auto action = [this](const QString& text, const QString& hint, auto handler) {
    auto* created = new QAction(text, this);
    created->setToolTip(hint);
    created->setStatusTip(hint);
    connect(created, &QAction::triggered, this, handler);
    return created;
  };
  fileOpen_ = action(tr("&Open..."), tr("Open a model file"), &TfmMain::FileOpen);
  fileOpen_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  save_ = action(tr("&Save..."), tr("Save the assessment under its name in the working folder"),
                 [this] { Save(); });
  fileSaveAs_ =
      action(tr("Save &As..."), tr("Save the assessment under a new name"), &TfmMain::FileSaveAs);
  // close() goes through closeEvent, so the running-analysis and save questions apply here too.
  closeProgram_ = action(tr("&Close"), tr("Close Sarvenna"), [this] { close(); });
  getHelp_ = action(tr("Help"), tr("Help on this window"), &TfmMain::GetHelp);
  getHelp_->setShortcut(QKeySequence::HelpContents);
  // Help appears in no menu. Adding it to the window is what makes its shortcut work.
  addAction(getHelp_);
  helpContents_ = action(tr("&Software Help "), tr("Contents of the help"), &TfmMain::HelpContents);
  about_ = action(tr("&About"), tr("About Sarvenna"), &TfmMain::About);
  // The tooltips of the actions handled by UpdateActions are replaced there on every call.
  updateModel_ =
      action(tr("Update"), tr("Take the edited fields into the assessment"), &TfmMain::UpdateModel);
  refresh_ = action(tr("Refresh"), tr("Show the assessment again"), &TfmMain::Refresh);
  editProbability_ = action(tr("Probability Models"), tr("Set up the probability models"),
                            &TfmMain::EditProbability);
  editPrefer_ = action(tr("Preferences"), tr("Enter the fishers' preferences"), &TfmMain::EditPrefer);
  editControl_ = action(tr("Controls"), tr("Set the management controls"), &TfmMain::EditControl);
  analysis_ = action(tr("Analysis"), tr("Run the analysis and see its results"), &TfmMain::ShowAnalysis);
  openExcel_ =
      action(tr("Workbook"), tr("Open workbook to enter and edit data"), &TfmMain::OpenExcel);
  selectExcel_ = action(tr("Select"), tr("Activates the workbook"), &TfmMain::SelectExcel);
  addGear_ = action(tr("Add"), tr("Add a new gear"), &TfmMain::AddGear);
  deleteGear_ = action(tr("Del"), tr("Deletes last gear in the list"), &TfmMain::DeleteGear);
  rename_ = action(tr("Ren"), tr("Rename the selected gear"), &TfmMain::Rename);
}

void TfmMain::CreateMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(fileOpen_);
  file->addAction(save_);
  file->addAction(fileSaveAs_);
  file->addSeparator();
  file->addAction(closeProgram_);
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(helpContents_);
  help->addAction(about_);
}

// Builds the name field, the six-row basic information grid, the gear list with its buttons, the
// hidden species and model type groups, the Update and Refresh buttons and the parameter grid.
QWidget* TfmMain::CreateInformationPanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("basicInformation"));
  panel->setStyleSheet(
      QStringLiteral("QFrame#basicInformation { background: %1; }").arg(StyleColour(16765136)));
  auto* layout = new QVBoxLayout(panel);

  layout->addWidget(new QLabel(tr("Assessment and File Name"), panel));
  edName_ = new QLineEdit(panel);
  edName_->setToolTip(tr("The name is used for file names. Any name can be given."));
  // textEdited fires only on typing, not on the setText in Refresh, so this needs no filling_
  // check.
  connect(edName_, &QLineEdit::textEdited, this, [this] { SetEdited(); });
  layout->addWidget(edName_);

  sgBasicInfo_ = new TEditGrid(panel);
  sgBasicInfo_->setColumnCount(2);
  sgBasicInfo_->setRowCount(6);
  sgBasicInfo_->horizontalHeader()->hide();
  sgBasicInfo_->verticalHeader()->hide();
  sgBasicInfo_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  sgBasicInfo_->horizontalHeader()->setStretchLastSection(true);
  // Column 0 holds the fixed bold titles and column 1 the editable values. Both cells of a row
  // share the row's description as their tooltip.
  for (int row = 0; row < 6; ++row) {
    const QString hint = ToQt(BasicInformationDescriptions[static_cast<std::size_t>(row)]);
    QTableWidgetItem* title = FixedItem(tr(kBasicInformationTitles[row]));
    title->setToolTip(hint);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    sgBasicInfo_->setItem(row, 0, title);
    auto* value = new QTableWidgetItem;
    value->setToolTip(hint);
    sgBasicInfo_->setItem(row, 1, value);
  }
  sgBasicInfo_->verticalHeader()->setDefaultSectionSize(sgBasicInfo_->fontMetrics().height() + 10);
  // The height is the six rows plus the frame, so the grid shows every row without a scroll bar
  // and does not stretch.
  sgBasicInfo_->setFixedHeight(sgBasicInfo_->verticalHeader()->length() +
                               2 * sgBasicInfo_->frameWidth());
  // This is connected after the items are created, so building them raises no change. Later fills
  // from Refresh are ignored through filling_ in BasicInfoChanged.
  connect(sgBasicInfo_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { BasicInfoChanged(item->row(), item->column()); });
  layout->addWidget(sgBasicInfo_);

  auto* middle = new QHBoxLayout;
  gearGroup_ = new QGroupBox(tr("Gear Types   "), panel);
  auto* gearLayout = new QVBoxLayout(gearGroup_);
  gearListEditor_ = new TEditGrid(gearGroup_);
  gearListEditor_->setColumnCount(1);
  gearListEditor_->setHorizontalHeaderLabels({tr("Gear")});
  gearListEditor_->horizontalHeader()->setStretchLastSection(true);
  gearListEditor_->setSelectionMode(QAbstractItemView::SingleSelection);
  gearListEditor_->setToolTip(tr("List all gears in the assessment"));
  gearListEditor_->verticalHeader()->setDefaultSectionSize(gearListEditor_->fontMetrics().height() +
                                                           8);
  // At most eight rows' height. A longer list scrolls.
  gearListEditor_->setMaximumHeight(8 * (gearListEditor_->fontMetrics().height() + 8));
  connect(gearListEditor_, &QTableWidget::itemChanged, this, [this] { GearNameChanged(); });
  gearLayout->addWidget(gearListEditor_);
  auto* gearButtons = new QHBoxLayout;
  // setDefaultAction makes each button show its action's text and follow its enabled state and
  // tooltip.
  for (QAction* action : {addGear_, deleteGear_, rename_}) {
    auto* button = new QToolButton(gearGroup_);
    button->setDefaultAction(action);
    gearButtons->addWidget(button);
  }
  gearButtons->addStretch();
  gearLayout->addLayout(gearButtons);
  middle->addWidget(gearGroup_, 1);

  // The species list and the model type stay hidden: an assessment holds one logistic
  // species in this version.
  speciesGroup_ = new QGroupBox(tr("Species  "), panel);
  speciesListEditor_ = new TEditGrid(speciesGroup_);
  speciesListEditor_->setColumnCount(1);
  (new QVBoxLayout(speciesGroup_))->addWidget(speciesListEditor_);
  speciesGroup_->hide();
  middle->addWidget(speciesGroup_);
  modelTypeGroup_ = new QGroupBox(tr("Model Type   "), panel);
  cbModelType_ = new QComboBox(modelTypeGroup_);
  cbModelType_->setToolTip(tr("Model used for parameters and projection"));
  // Each item's data holds the index of its name in ModelTypeNames.
  for (std::size_t type = 0; type < ModelTypeNames.size(); ++type)
    cbModelType_->addItem(ToQt(ModelTypeNames[type]), static_cast<int>(type));
  cbModelType_->setCurrentIndex(0);
  (new QVBoxLayout(modelTypeGroup_))->addWidget(cbModelType_);
  modelTypeGroup_->hide();
  middle->addWidget(modelTypeGroup_);

  auto* edits = new QVBoxLayout;
  for (QAction* action : {updateModel_, refresh_}) {
    auto* button = new QToolButton(panel);
    button->setDefaultAction(action);
    button->setMinimumWidth(80);
    edits->addWidget(button);
  }
  edits->addStretch();
  middle->addLayout(edits);
  layout->addLayout(middle);

  paramListEditor_ = new TEditGrid(panel);
  paramListEditor_->setColumnCount(3);
  paramListEditor_->setHorizontalHeaderLabels(
      {tr("Parameter"), tr("Current Value"), tr("Description")});
  for (int column = 0; column < 3; ++column)
    paramListEditor_->horizontalHeaderItem(column)->setToolTip(
        ToQt(ParameterColumnDescriptions[static_cast<std::size_t>(column)]));
  paramListEditor_->verticalHeader()->hide();
  paramListEditor_->verticalHeader()->setDefaultSectionSize(
      paramListEditor_->fontMetrics().height() + 8);
  paramListEditor_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  paramListEditor_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  paramListEditor_->horizontalHeader()->setStretchLastSection(true);
  // Edits here only mark the window edited. The descriptions reach the document through
  // TakeDescriptions.
  connect(paramListEditor_, &QTableWidget::itemChanged, this, [this] {
    if (!filling_) SetEdited();
  });
  layout->addWidget(paramListEditor_, 1);
  return panel;
}

QWidget* TfmMain::CreateStepPanel(int step, const QString& caption, int panelColour,
                                  const QList<QAction*>& actions, int buttonColour) {
  auto* panel = new QFrame(this);
  // The object name scopes the background rule to this frame, so child widgets do not inherit it.
  // The QToolButton rule applies to the buttons inside.
  panel->setObjectName(QStringLiteral("step%1").arg(step));
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setStyleSheet(QStringLiteral("QFrame#step%1 { background: %2; border-radius: 4px; }"
                                      "QToolButton { background: %3; border: 1px solid #606060;"
                                      " border-radius: 3px; padding: 3px 8px; }"
                                      "QToolButton:disabled { color: #707070; }")
                           .arg(step)
                           .arg(StyleColour(panelColour), StyleColour(buttonColour)));
  auto* layout = new QVBoxLayout(panel);
  auto* title = new QLabel(caption, panel);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  if (!actions.isEmpty()) {
    auto* buttons = new QHBoxLayout;
    for (QAction* action : actions) {
      auto* button = new QToolButton(panel);
      button->setDefaultAction(action);
      // The buttons of a step share the panel's width equally.
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      buttons->addWidget(button);
    }
    layout->addLayout(buttons);
  }
  return panel;
}

QWidget* TfmMain::CreateStepBar() {
  auto* bar = new QWidget(this);
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget* first = CreateStepPanel(1, tr("Step 1: Basic Information"), 16765136, {}, 16765136);
  // The hint is written with CR LF pairs. Removing the CRs leaves plain line breaks for the
  // tooltip.
  first->setToolTip(QString::fromLatin1(kStepOneHint).remove('\r'));
  auto* note =
      new QLabel(tr("Name the assessment, describe the fishery and list its gears."), first);
  note->setWordWrap(true);
  // The step 1 panel has no buttons, so the note goes into the layout CreateStepPanel gave it.
  first->layout()->addWidget(note);
  layout->addWidget(first);
  layout->addWidget(CreateStepPanel(2, tr("Step 2: Workbook Input Data"), 3190816,
                                    {openExcel_, selectExcel_}, 5292080));
  layout->addWidget(
      CreateStepPanel(3, tr("Step 3: Probability Models"), 4235519, {editProbability_}, 5288191));
  layout->addWidget(
      CreateStepPanel(4, tr("Step 4: Preferences"), 11587584, {editPrefer_}, 12640272));
  layout->addWidget(CreateStepPanel(5, tr("Step 5: Controls"), 14209489, {editControl_}, 15262177));
  layout->addWidget(CreateStepPanel(6, tr("Step 6: Analysis"), 57599, {analysis_}, 1110271));
  layout->addStretch();
  bar->setFixedWidth(240);
  return bar;
}

QWidget* TfmMain::CreateCheckLists() {
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(tr("CHECK LIST"), panel);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  title->setFont(bold);
  title->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title);
  // Each list is for display only. It takes no selection or focus, and FillChecklist leaves its
  // items without the checkable flag, so clicking cannot change a check.
  auto box = [&](const QString& label) {
    layout->addWidget(new QLabel(label, panel));
    auto* list = new QListWidget(panel);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(list, 1);
    return list;
  };
  cbProbComponents_ = box(tr("Probability Components Available"));
  cbPrefComponents_ = box(tr("Preference Components Available"));
  cbControlsComponents_ = box(tr("Control Components Available"));
  panel->setFixedWidth(260);
  return panel;
}

// -- Showing and taking over the document ----------------------------------------------------

void TfmMain::Refresh() {
  // With filling_ raised, the itemChanged signals from the setText calls below do not mark the
  // window edited.
  filling_ = true;
  edName_->setText(ToQt(document_->Title()));
  const std::string basic[6] = {document_->FisheryName(),  document_->FisheryArea(),
                                document_->SpeciesGroup(), document_->CatchUnit(),
                                document_->EffortUnit(),   document_->TimeUnit()};
  // Relies on the six value items created in CreateInformationPanel.
  for (int row = 0; row < 6; ++row) sgBasicInfo_->item(row, 1)->setText(ToQt(basic[row]));
  // With no model type, the gear group is hidden.
  gearGroup_->setVisible(document_->ModelType() != mtUndefined);
  FillParameterGrid();
  FillGearList();
  FillChecklist(cbProbComponents_, document_->FillProbabilityChecklist());
  FillChecklist(cbPrefComponents_, document_->FillPreferenceChecklist());
  FillChecklist(cbControlsComponents_, document_->FillControlChecklist());
  // The grids now match the document, so nothing counts as edited. UpdateActions runs after
  // filling_ is lowered.
  edited_ = false;
  filling_ = false;
  UpdateActions();
}

void TfmMain::FillParameterGrid() {
  // FillParameterGrid is called both inside Refresh, where filling_ is already raised, and on its
  // own. Restoring the old value, rather than clearing it, keeps Refresh's guard up until Refresh
  // ends.
  const bool wasFilling = filling_;
  filling_ = true;
  const int count = static_cast<int>(document_->ParameterList().size());
  paramListEditor_->setRowCount(count);
  for (int i = 0; i < count; ++i) {
    const QString cells[3] = {ToQt(document_->ParameterName(i)), ToQt(document_->ParameterMean(i)),
                              ToQt(document_->ParameterDescription(i))};
    for (int column = 0; column < 3; ++column) {
      // Only the description column can be edited. setItem replaces the items of the previous
      // fill.
      QTableWidgetItem* item =
          column == 2 ? new QTableWidgetItem(cells[column]) : FixedItem(cells[column]);
      item->setToolTip(ToQt(ParameterColumnDescriptions[static_cast<std::size_t>(column)]));
      paramListEditor_->setItem(i, column, item);
    }
  }
  filling_ = wasFilling;
}

void TfmMain::FillGearList() {
  const bool wasFilling = filling_;
  filling_ = true;
  const int count = document_->NumberOfGears();
  gearListEditor_->setRowCount(count);
  for (int i = 0; i < count; ++i)
    gearListEditor_->setItem(i, 0, new QTableWidgetItem(ToQt(document_->GearName(i))));
  // The first gear is made current only when no row is, so a current row is kept across refills.
  if (gearListEditor_->currentRow() < 0 && count > 0) gearListEditor_->setCurrentCell(0, 0);
  filling_ = wasFilling;
}

void TfmMain::FillChecklist(QListWidget* box, const std::vector<TCheckItem>& items) {
  box->clear();
  for (const TCheckItem& entry : items) {
    auto* item = new QListWidgetItem(ToQt(entry.Text), box);
    item->setFlags(Qt::ItemIsEnabled);
    item->setCheckState(entry.Checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TfmMain::UpdateModel() {
  // Open cell editors are committed first, or their text would not yet be in the items read below.
  FinishEditing();
  document_->ClearStatusMessage();
  document_->SetTitle(ToStd(edName_->text()));
  document_->SetFisheryName(ToStd(CellText(sgBasicInfo_, 0, 1)));
  document_->SetFisheryArea(ToStd(CellText(sgBasicInfo_, 1, 1)));
  document_->SetSpeciesGroup(ToStd(CellText(sgBasicInfo_, 2, 1)));
  document_->SetCatchUnit(ToStd(CellText(sgBasicInfo_, 3, 1)));
  document_->SetEffortUnit(ToStd(CellText(sgBasicInfo_, 4, 1)));
  document_->SetTimeUnit(ToStd(CellText(sgBasicInfo_, 5, 1)));
  // The probability model list is named after the assessment title.
  document_->ProbabilityModels().SetName(document_->Title());
  TakeDescriptions();
  TStringArray names;
  for (int row = 0; row < gearListEditor_->rowCount(); ++row)
    names.push_back(ToStd(CellText(gearListEditor_, row, 0)));
  // An empty gear grid leaves the document's gears as they are.
  if (!names.empty()) document_->SetGearNames(names);
  edited_ = false;
  UpdateActions();
}

void TfmMain::TakeDescriptions() {
  const int count =
      std::min(paramListEditor_->rowCount(), static_cast<int>(document_->ParameterList().size()));
  for (int i = 0; i < count; ++i)
    document_->SetParameterDescription(i, ToStd(CellText(paramListEditor_, i, 2)));
}

void TfmMain::SetEdited() {
  edited_ = true;
  UpdateActions();
}

void TfmMain::BasicInfoChanged(int row, int column) {
  // Only value cells count. Title cells cannot be edited, and a refill is ignored.
  if (filling_ || column != 1) return;
  SetEdited();
  if (row != 2) return;
  // A new species name renames the species' parameters: show them at once.
  TakeDescriptions();
  document_->SetSpeciesGroup(ToStd(CellText(sgBasicInfo_, 2, 1)));
  FillParameterGrid();
}

void TfmMain::GearNameChanged() {
  if (filling_) return;
  SetEdited();
  // As in BasicInfoChanged, descriptions are taken before the gear names change, so the refill
  // keeps them.
  TakeDescriptions();
  TStringArray names;
  for (int row = 0; row < gearListEditor_->rowCount(); ++row)
    names.push_back(ToStd(CellText(gearListEditor_, row, 0)));
  document_->SetGearNames(names);
  FillParameterGrid();
}

void TfmMain::FinishEditing() {
  // Commits any open cell editor in the three grids.
  for (TEditGrid* grid : {sgBasicInfo_, gearListEditor_, paramListEditor_}) grid->FinishEditing();
}

void TfmMain::UpdateActions() {
  // Update is enabled only while something is edited, and Refresh only while nothing is, so
  // Refresh cannot discard typed text.
  SetActionState(updateModel_, edited_, tr("Take the edited fields into the assessment"),
                 tr("Nothing has been edited"));
  SetActionState(refresh_, !edited_, tr("Show the assessment again"),
                 tr("Take over the edits with Update first"));
  const int gears = document_->NumberOfGears();
  SetActionState(addGear_, gears < kMaximumGears, tr("Add a new gear"),
                 tr("An assessment holds at most %1 gears").arg(kMaximumGears));
  SetActionState(deleteGear_, gears > 1, tr("Deletes last gear in the list"),
                 tr("An assessment needs at least one gear"));
  SetActionState(editProbability_, document_->ModelType() != mtUndefined,
                 tr("Set up the probability models"), tr("Choose a model type first"));
  SetActionState(editPrefer_, document_->ModelType() != mtUndefined,
                 tr("Enter the fishers' preferences"), tr("Choose a model type first"));
  const bool typed = document_->ModelType() != mtUndefined;
  SetActionState(editControl_, typed, tr("Set the management controls"),
                 tr("Choose a model type first"));
  // The analysis needs all four conditions. A typed model whose preferences are incomplete, for
  // example, keeps it disabled.
  SetActionState(analysis_,
                 typed && document_->ProbabilityModels().Included() &&
                     document_->Preferences().PreferenceSetComplete() && document_->ControlsSet(),
                 tr("Run the analysis and see its results"),
                 tr("The analysis needs every parameter covered, the preferences complete and "
                    "the controls set"));
}

// -- Gears -----------------------------------------------------------------------------------

bool TfmMain::DeleteConfirmed(const QString& question) {
  return question_(question);
}

bool TfmMain::GearChangeConfirmed() {
  // With no probability models there is nothing to lose, so no question is asked. After a Yes, the
  // models are deleted before the caller changes the gears. After a No, the caller stops.
  if (document_->ProbabilityModels().ModelCount() == 0) return true;
  if (!DeleteConfirmed(tr(kGearChangeQuestion))) return false;
  document_->DeleteProbabilityModels();
  return true;
}

void TfmMain::AddGear() {
  gearListEditor_->FinishEditing();
  UpdateModel();
  // UpdateModel runs first so the count and the typed names are current before the limit is
  // checked.
  if (document_->NumberOfGears() >= kMaximumGears || !GearChangeConfirmed()) return;
  document_->AddGear();
  Refresh();
  // The models may be gone with the question's Yes, and a gear choice entered in the new
  // model wizard may name another gear now: the screen shows the document afresh.
  if (probabilityScreen_) probabilityScreen_->DocumentReplaced();
  // After Refresh the last row is the new gear, and its name cell is opened for typing.
  const int last = gearListEditor_->rowCount() - 1;
  gearListEditor_->setFocus();
  gearListEditor_->EditCell(last, 0);
}

void TfmMain::DeleteGear() {
  // Typed fields are taken over first: the grid is shown again afterwards.
  UpdateModel();
  const int gears = document_->NumberOfGears();
  if (gears <= 1 || !GearChangeConfirmed()) return;
  int row = gearListEditor_->currentRow();
  // With no valid current row the last gear goes. For example, with 3 gears and nothing selected,
  // row 2 is deleted.
  if (row < 0 || row >= gears) row = gears - 1;
  document_->DeleteGear(row);
  Refresh();
  if (probabilityScreen_) probabilityScreen_->DocumentReplaced();
}

void TfmMain::Rename() {
  gearListEditor_->setFocus();
  // With no current row, the first gear is renamed.
  const int row = std::max(gearListEditor_->currentRow(), 0);
  gearListEditor_->EditCell(row, 0);
}

// -- Model files -----------------------------------------------------------------------------

void TfmMain::FileOpen() {
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Open"), ToQt(WorkingDirectory()),
                                   tr("Model files (*%1)").arg(QLatin1String(kModelExtension)));
  // A cancelled dialog returns an empty path, and nothing is opened.
  if (!path.isEmpty()) OpenFile(path);
}

bool TfmMain::OpenFile(const QString& path) {
  // Any failure, including a file that will not open, which is thrown as EOrvel, ends in the catch
  // block.
  try {
    std::ifstream stream(LocalPath(path), std::ios::binary);
    if (!stream) throw EOrvel("cannot open " + ToStd(path));
    TReader reader(stream);
    document_->LoadFromStream(reader);
  } catch (const std::exception&) {
    // Reset discards whatever the failed load left. Clearing filePath_ keeps a later Save from
    // writing over the file that failed to load.
    document_->Reset();
    document_->SetModelType(mtLogistic);
    ShowMessage(kOpenFailed);
    Refresh();
    if (probabilityScreen_) probabilityScreen_->DocumentReplaced();
    filePath_.clear();
    return false;
  }
  Refresh();
  // The probability screen, once created, is told to read the loaded document afresh.
  if (probabilityScreen_) probabilityScreen_->DocumentReplaced();
  const QFileInfo file(path);
  ShowStatus(path);
  filePath_ = file.absoluteFilePath();
  // The file's folder becomes the working directory, where the dialogs and later saves start.
  SetWorkingDirectory(ToStd(file.absolutePath()));
  return true;
}

QString TfmMain::FileName() const {
  return QFileInfo(filePath_).fileName();
}

QString TfmMain::SavePath() const {
  // The last opened or saved path comes first. Otherwise the name is made from the title in the
  // working directory, joined with no separator.
  if (!filePath_.isEmpty()) return filePath_;
  return ToQt(WorkingDirectory()) + ToQt(ModelFileNameFor(document_->Title()));
}

bool TfmMain::Save() {
  // UpdateModel runs first so the file holds the typed fields.
  UpdateModel();
  return WriteModelFile(SavePath());
}

void TfmMain::FileSaveAs() {
  // Replacing a file is asked about once, by SaveAs.
  const QString path = QFileDialog::getSaveFileName(
      this, tr("Save As"), ToQt(WorkingDirectory()) + ToQt(ModelFileNameFor(document_->Title())),
      tr("Model files (*%1)").arg(QLatin1String(kModelExtension)), nullptr,
      QFileDialog::DontConfirmOverwrite);
  if (!path.isEmpty()) SaveAs(path);
}

bool TfmMain::SaveAs(const QString& typed) {
  // "Run" becomes "Run.pfa", and "Run.PFA" is kept as typed.
  const QString path = HasModelExtension(typed) ? typed : typed + kModelExtension;
  const QFileInfo file(path);
  // The file holds the new title; a failed save gives the old one back.
  const QString shownName = edName_->text();
  const bool wasEdited = edited_;
  const std::string title = document_->Title();
  const std::string listName = document_->ProbabilityModels().Name();
  // The title becomes the file name without its extension. UpdateModel then puts it into the
  // document and the model list's name.
  edName_->setText(WithoutModelExtension(file.fileName()));
  UpdateModel();
  if (!WriteModelFile(file.absoluteFilePath())) {
    edName_->setText(shownName);
    document_->SetTitle(title);
    document_->ProbabilityModels().SetName(listName);
    edited_ = wasEdited;
    UpdateActions();
    return false;
  }
  SetWorkingDirectory(ToStd(file.absolutePath()));
  return true;
}

bool TfmMain::WriteModelFile(const QString& path) {
  // Every write to an existing file asks first, including a plain Save to the opened file. A No
  // returns false without writing.
  if (QFileInfo::exists(path) &&
      !DeleteConfirmed(tr("The data file will be replaced.") + tr(" Continue?")))
    return false;
  try {
    SaveModelFile(*document_, std::filesystem::path(LocalPath(path)));
  } catch (const std::exception& error) {
    ShowMessage(error.what());
    return false;
  }
  // The path is remembered only after a successful write.
  filePath_ = path;
  ShowStatus(path);
  // The workbook is saved beside the model only while it is open and working.
  if (SpreadsheetOpen && SpreadsheetWorking) {
    try {
      workbook_.SaveToFile(LocalPath(WorkbookPath()));
    } catch (const std::exception&) {
      // The model file is what matters; the workbook is saved again next time.
    }
  }
  return true;
}

// -- Controls and analysis --------------------------------------------------------------------

TfmControl& TfmMain::ControlScreen() {
  // OpenFile loads into the same document object, so the reference each screen keeps stays valid.
  if (!controlScreen_) controlScreen_ = new TfmControl(*document_, this);
  return *controlScreen_;
}

TfmAnalysis& TfmMain::AnalysisScreen() {
  if (!analysisScreen_) {
    // The analysis screen is given a clear-results check, the controls screen opened modally, the
    // summary, and a Refresh of this window when it changes the document.
    analysisScreen_ = new TfmAnalysis(*document_, [this] { return CheckClearResults(); }, this);
    analysisScreen_->SetControlsHandler([this] { ControlScreen().exec(); });
    analysisScreen_->SetSummaryHandler([this] { ShowSummary(); });
    analysisScreen_->SetChangedHandler([this] { Refresh(); });
  }
  return *analysisScreen_;
}

TfmMemo& TfmMain::SummaryWindow() {
  if (!summaryWindow_) summaryWindow_ = new TfmMemo(this);
  return *summaryWindow_;
}

void TfmMain::EditControl() {
  UpdateModel();
  ControlScreen().show();
  ControlScreen().raise();
}

void TfmMain::ShowAnalysis() {
  UpdateModel();
  AnalysisScreen().show();
  AnalysisScreen().raise();
}

void TfmMain::ShowSummary() {
  // The summary is rebuilt from the document on each showing.
  SummaryWindow().ShowSummary(*document_);
  SummaryWindow().show();
  SummaryWindow().raise();
}

// Without a model type there is nothing to set up, which matches the disabled action.
void TfmMain::EditProbability() {
  if (document_->ModelType() == mtUndefined) return;
  UpdateModel();
  if (!probabilityScreen_) {
    probabilityScreen_ = new TfmProbabAssess(
        [this]() -> TOrvelCatchEffort& { return *document_; }, workbook_, this);
    // The screen's opener opens the workbook only when it is not open, then reports whether it
    // works.
    probabilityScreen_->SetSpreadsheetOpener([this] {
      if (!SpreadsheetOpen) SelectExcel();
      return SpreadsheetWorking;
    });
    probabilityScreen_->SetSheetProvider([this] { return NewSheet(); });
    probabilityScreen_->SetClearResultsCheck([this] { return CheckClearResults(); });
    probabilityScreen_->SetWizardLinks(
        [this] { return selectExcel_->isEnabled(); }, [this](int context) { ShowHelp(context); },
        [this](const TChartData& chart) { return CopyChartData(chart); });
    // A change of models updates only the probability check list and the action states.
    connect(probabilityScreen_, &TfmProbabAssess::ModelsChanged, this, [this] {
      FillChecklist(cbProbComponents_, document_->FillProbabilityChecklist());
      UpdateActions();
    });
  }
  probabilityScreen_->show();
  probabilityScreen_->raise();
}

bool TfmMain::CheckClearResults() {
  TScenario* scenario = document_->CurrentScenarioRecord();
  // With no current scenario or no results, nothing needs clearing and the caller goes on.
  if (!scenario || !scenario->HasResults()) return false;
  // Returns true only when results exist and the user keeps them. After a Yes the results are
  // cleared and the call returns false.
  if (!DeleteConfirmed(tr(kClearResultsQuestion))) return true;
  scenario->ClearResults();
  return false;
}

// -- Workbook --------------------------------------------------------------------------------

QString TfmMain::WorkbookPath() {
  // The model path with ".xlsx" for ".pfa". For example, "/w/Run.pfa" gives "/w/Run.xlsx". Before
  // the first save, the name follows the title.
  return WithoutModelExtension(SavePath()) + kWorkbookExtension;
}

void TfmMain::ShowWorkbookWindow() {
  if (!workbookWindow_) {
    // The workbook window has no parent, so the destructor deletes it. The event filter lets
    // eventFilter see it close.
    workbookWindow_ = new TfmWorkbook(workbook_);
    workbookWindow_->installEventFilter(this);
  }
  workbookWindow_->show();
  workbookWindow_->raise();
  workbookWindow_->activateWindow();
}

void TfmMain::OpenExcel() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // UpdateModel runs first because the workbook path follows the title.
    UpdateModel();
    const std::string path = LocalPath(WorkbookPath());
    if (workbook_.FilePath() == path) {
      // Already this assessment's workbook: the sheets in memory, edited or not, are it.
    } else if (QFileInfo::exists(WorkbookPath())) {
      workbook_.LoadFromFile(path);
    } else {
      const QString templatePath = ToQt(InstallationDirectory()) + TemplateWorkbookFileName;
      // Without an installed template the built-in example sheets serve instead.
      if (QFileInfo::exists(templatePath))
        workbook_.LoadFromFile(LocalPath(templatePath));
      else
        workbook_.ReplaceSheets(TemplateSheets());
      workbook_.SaveToFile(path);
    }
    // The first sheet is made active.
    workbook_.SetActiveIndex(0);
    ShowWorkbookWindow();
    SpreadsheetOpen = true;
    SpreadsheetWorking = true;
  } catch (const std::exception&) {
    ShowMessage(kWorkbookOpenError);
    // After a failure the workbook counts as open but not working. NewSheet then returns null
    // without trying again, while SelectExcel calls OpenExcel again.
    SpreadsheetOpen = true;
    SpreadsheetWorking = false;
  }
  // The cursor is restored on both the success and the failure path.
  QApplication::restoreOverrideCursor();
}

void TfmMain::SelectExcel() {
  if (SpreadsheetOpen && SpreadsheetWorking && workbookWindow_) {
    ShowWorkbookWindow();
    return;
  }
  OpenExcel();
}

TSheet* TfmMain::NewSheet() {
  // Opens the workbook on demand. Returns null when it does not work or adding a sheet fails.
  if (!SpreadsheetOpen) OpenExcel();
  if (!SpreadsheetWorking) return nullptr;
  try {
    ShowWorkbookWindow();
    return &workbookWindow_->NewSheet();
  } catch (const std::exception&) {
    ShowMessage(kNewSheetError);
    return nullptr;
  }
}

void TfmMain::WorkbookClosing() {
  // Only SpreadsheetOpen is cleared. The next SelectExcel reopens the workbook, and since the
  // workbook still holds this path, its sheets in memory are reused.
  SpreadsheetOpen = false;
}

bool TfmMain::CopyChartData(const TChartData& chart) {
  // Returns false when the workbook was not working on entry or failed to open. Otherwise returns
  // true, even after the export error message.
  if (!SpreadsheetWorking) return false;
  try {
    TSheet* sheet = NewSheet();
    if (!sheet) return SpreadsheetWorking;
    WriteChartData(*sheet, chart);
  } catch (const std::exception&) {
    ShowMessage(kExportError);
  }
  return true;
}

void TfmMain::EditPrefer() {
  UpdateModel();
  // A window that is already visible is activated through its own Activate before being brought
  // forward.
  if (preferencesWindow_->isVisible()) preferencesWindow_->Activate();
  preferencesWindow_->show();
  preferencesWindow_->raise();
  preferencesWindow_->activateWindow();
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  // The close is passed on, not consumed, so the workbook window still closes.
  if (watched == workbookWindow_ && event->type() == QEvent::Close) WorkbookClosing();
  return QMainWindow::eventFilter(watched, event);
}

// -- Help, status and closing ----------------------------------------------------------------

void TfmMain::GetHelp() {
  ShowHelp(kMainWindowHelp);
}

void TfmMain::HelpContents() {
  ShowHelp(kHelpContents);
}

void TfmMain::ShowHelp(int context) {
  // ShowContext leaves the help window hidden when the file cannot be read. The message then names
  // the path tried.
  if (!helpWindow_->ShowContext(context))
    ShowMessage(ToStd(tr("The help file %1 cannot be read.").arg(HelpFilePath())));
}

void TfmMain::About() {
  QMessageBox::about(
      this, QStringLiteral("Sarvenna"),
      tr("<h3>Sarvenna %1</h3><p>Decision support for fishery assessment: evidence about a "
         "stock becomes one probability model over its parameters, fishers' preferences are "
         "recorded, and a management control is stepped over its range to show the risk of "
         "overfishing, the limit and target controls and the reference points.</p>")
          .arg(QCoreApplication::applicationVersion()));
}

void TfmMain::ShowStatus(const QString& text) {
  statusLabel_->setText(text);
}

QString TfmMain::StatusText() const {
  return statusLabel_->text();
}

void TfmMain::changeEvent(QEvent* event) {
  // Coming back from another window shows what it changed; typed fields and a cell being
  // edited (a new gear's name) are left alone.
  QMainWindow::changeEvent(event);
  // Returns while the panel is not yet built, and on any event other than gaining activation.
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !paramListEditor_) return;
  const bool editing =
      sgBasicInfo_->IsEditing() || gearListEditor_->IsEditing() || paramListEditor_->IsEditing();
  // The window is refreshed only when nothing is typed and no cell is open.
  if (!edited_ && !editing) Refresh();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  // A running analysis is asked about first: closing stops it and drops its results.
  if (analysisScreen_ && analysisScreen_->Running()) {
    // A No keeps the window open and the analysis running.
    if (!DeleteConfirmed(tr("An analysis is running. Stop it and close Sarvenna?"))) {
      event->ignore();
      return;
    }
    analysisScreen_->CancelRun();
    // Waiting after the cancel lets the run end before the window and its document go.
    analysisScreen_->WaitForRun();
  }
  // The save question is asked on every close, whether or not anything changed. Save may also ask
  // about replacing the file.
  if (DeleteConfirmed(tr(kSaveQuestion))) Save();
  // Closing the workbook window goes through eventFilter, which clears SpreadsheetOpen.
  if (workbookWindow_) workbookWindow_->close();
  event->accept();
}

}  // namespace sarvenna
