/*
 * Shows the document's probability model list as a tree and carries out the screen's actions on
 * it. Each entry stores a kind and the raw address of the document object it stands for; the kind
 * decides what UpdateActions enables and what PopupFor offers, and ObjectOf and ModelOf turn the
 * address back into the object. Actions change the document and then call Rebuild, which makes the
 * tree afresh and finds the old selection and expanded entries again by position path. Long
 * computations run on a TBackgroundTask with the tree cleared, and failed imports or edits are
 * undone from a TDocumentSnapshot.
 */
#include "ui/probability/ProbabilityScreen.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <sstream>

#include "assessment/AssessmentBuilder.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/Messages.h"
#include "numerics/ValueStream.h"
#include "probability/KernelPDFList.h"
#include "probability/WeightedNormalKernel.h"
#include "numerics/MemorySheet.h"
#include "sheets/Workbook.h"
#include "statistics/DataVectors.h"
#include "statistics/GLM.h"
#include "statistics/LinearModel.h"
#include "stock/Community.h"
#include "stock/MSStock.h"
#include "stock/StockAssessmentInterview.h"
#include "ui/models/DataEditDialog.h"
#include "ui/models/KernelEditor.h"
#include "ui/models/ModelEditor.h"
#include "ui/models/ParameterChooser.h"
#include "ui/plot/PlotFrame.h"
#include "ui/probability/BackgroundTask.h"
#include "ui/probability/CatchEffortSelection.h"
#include "ui/probability/DocumentSnapshot.h"
#include "ui/probability/SelectionImports.h"
#include "ui/widgets/CoreServices.h"
#include "ui/wizard/NewModelWizard.h"

namespace sarvenna {

namespace {

// Item data roles: the entry's kind, and the address of the document object it shows, stored as an
// integer.
constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

constexpr const char* kCannotDelete = "You cannot delete this model";
// The screen's topic in the help file.
constexpr int kHelpContext = 5000;
constexpr const char* kNotFitted =
    "The model has no fitted values to plot: fit the model first (Fit Model)";
constexpr const char* kStructureError = "Model structure error";

// The two ends of the screen's gradients (blue-green-red in the low three bytes).
QColor FromTriple(int value) {
  // Red comes from the lowest byte, green from the next and blue from the third; the top byte is
  // ignored. For example 0x00FF0000 gives QColor(0, 0, 255).
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
constexpr int kGradientLow = 10053222;
constexpr int kGradientHigh = 14934203;

// The picture of each entry kind: a small coloured badge with a letter that says what the
// entry is.
QIcon KindIcon(int kind) {
  // The kind indexes both tables directly, so it has to lie between 0 and 17: there are 18 letters
  // and 18 colours.
  static const char* letters = "LPXDSsMCGcpfkIYyNn";
  static const QColor colours[] = {
      QColor(40, 70, 140),  QColor(30, 130, 60),  QColor(150, 150, 150), QColor(90, 60, 140),
      QColor(200, 120, 20), QColor(170, 150, 110), QColor(20, 110, 160), QColor(20, 140, 140),
      QColor(160, 40, 90),  QColor(110, 110, 110), QColor(190, 140, 40), QColor(60, 60, 60),
      QColor(120, 80, 30),  QColor(140, 50, 40),  QColor(60, 100, 170),  QColor(130, 130, 170),
      QColor(90, 60, 140),  QColor(80, 80, 80)};
  // A 16-pixel transparent square, a rounded badge inset by one pixel, and the letter drawn in
  // white in the centre.
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colours[kind]);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(1, 1, 14, 14, 3, 3);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(10);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(QChar(letters[kind])));
  return QIcon(picture);
}

template <typename T>
T* ObjectOf(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  // Gives null for a null item, and also for entries that AddItem made without an object, since
  // those store 0.
  return static_cast<T*>(reinterpret_cast<void*>(item->data(0, kObjectRole).value<quintptr>()));
}

// The model an entry of kinds 0..3, 6..8, 13 or 14 carries, seen as a model.
TModel* ModelOf(const QTreeWidgetItem* item) {
  // Every other kind gives null, including column entries, which carry a data vector rather than a
  // model.
  switch (TfmProbabAssess::KindOf(item)) {
    case nkList:
    case nkIncluded:
    case nkExcluded:
    case nkNestedList:
      return ObjectOf<TKernelPDF>(item);
    case nkStock:
      return ObjectOf<TMSStock>(item);
    case nkCommunity:
      return ObjectOf<TSpAbModel>(item);
    case nkLinear:
      return ObjectOf<TLinearModel>(item);
    case nkDependentParam:
      return ObjectOf<TGLM>(item);
    case nkInterview:
      return ObjectOf<TStockAssessmentInterview>(item);
    default:
      return nullptr;
  }
}

bool KindIn(int kind, std::initializer_list<int> kinds) {
  for (int k : kinds)
    if (k == kind) return true;
  return false;
}

int Level(const QTreeWidgetItem* item) {
  // Top-level entries are level 0 and their children level 1; a null item gives -1.
  int level = -1;
  for (; item; item = item->parent()) ++level;
  return level;
}

// Position path of an entry from the top, for finding it again after a rebuild.
std::vector<int> PathOf(const QTreeWidgetItem* item) {
  // Each step puts the entry's index within its parent, or within the top level at the top, in
  // front, so the path reads from the root: the second child of the root's first child gives {0,
  // 0, 1}.
  std::vector<int> path;
  for (; item; item = item->parent()) {
    path.insert(path.begin(), item->parent() ? item->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(item))
                                             : item->treeWidget()->indexOfTopLevelItem(
                                                   const_cast<QTreeWidgetItem*>(item)));
  }
  return path;
}

QTreeWidgetItem* ItemAt(QTreeWidget* tree, const std::vector<int>& path) {
  QTreeWidgetItem* item = nullptr;
  // Stops at the deepest entry that still exists when the tree is now shallower than the path; an
  // empty path or a missing top-level entry gives null.
  for (int index : path) {
    QTreeWidgetItem* next = item ? item->child(index) : tree->topLevelItem(index);
    if (!next) break;
    item = next;
  }
  return item;
}

// Parents are recorded before their children, so re-expanding in this order opens each entry after
// its parent.
void CollectExpanded(QTreeWidgetItem* item, std::vector<std::vector<int>>& paths) {
  if (item->isExpanded()) paths.push_back(PathOf(item));
  for (int i = 0; i < item->childCount(); ++i) CollectExpanded(item->child(i), paths);
}

}  // namespace

// The document is reached through a callable rather than held as a reference, and the wizard is
// given the same callable.
TfmProbabAssess::TfmProbabAssess(std::function<TOrvelCatchEffort&()> document,
                                 TWorkbook& workbook, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)), workbook_(workbook) {
  setWindowTitle(tr("Probability Models"));
  setObjectName(QStringLiteral("fmProbabAssess"));
  // Until replaced, SpreadsheetReady reports the global SpreadsheetWorking flag, exports write to
  // a sheet newly added to the workbook, and keepResults_ gives false so EnableKernel is never
  // held back.
  openSpreadsheet_ = [] { return SpreadsheetWorking; };
  newSheet_ = [this]() -> TSheet* { return &workbook_.AddSheet(); };
  keepResults_ = [] { return false; };
  // Owned through Qt parenting; its Progressed signal drives the status-bar progress bar connected
  // further down.
  task_ = new TBackgroundTask(this);

  tvKernels_ = new QTreeWidget;
  tvKernels_->setObjectName(QStringLiteral("tvKernels"));
  tvKernels_->setHeaderHidden(true);
  tvKernels_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Entries are never opened for editing by the usual triggers; Rename makes one entry editable
  // and opens it explicitly.
  tvKernels_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(tvKernels_, &QTreeWidget::customContextMenuRequested, this,
          &TfmProbabAssess::ShowPopup);
  connect(tvKernels_, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  // itemChanged also fires when entries are built or their flags change, so ItemRenamed ignores it
  // while building_ is set.
  connect(tvKernels_, &QTreeWidget::itemChanged, this, &TfmProbabAssess::ItemRenamed);
  tvKernels_->setDragEnabled(true);
  tvKernels_->setAcceptDrops(true);
  tvKernels_->setDragDropMode(QAbstractItemView::DragDrop);
  // The viewport filter handles drags itself, asking CanDrop about each pair of entries and
  // queuing the drop.
  tvKernels_->viewport()->installEventFilter(this);
  // Every chooser and editor dialog is run through this callable rather than by calling exec
  // directly.
  runDialog_ = [](QDialog& dialog) { return dialog.exec(); };

  // The actions have to exist first: the buttons below and the menus look them up by object name.
  CreateActions();

  edModelDraws_ = new QSpinBox;
  edModelDraws_->setObjectName(QStringLiteral("edModelDraws"));
  edModelDraws_->setRange(50, 5000);
  edModelDraws_->setSingleStep(50);
  edModelDraws_->setAlignment(Qt::AlignRight);
  edModelDraws_->setToolTip(tr("Number of random draws to be made from probability"));
  connect(edModelDraws_, &QSpinBox::valueChanged, this, [this](int value) {
    // building_ is set while BuildTree loads the document's value into the box, so that load is
    // not written back into the document.
    if (!building_) Document().SetNumberOfSimulations(value);
  });

  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->addWidget(tvKernels_, 1);
  auto* drawsRow = new QHBoxLayout;
  drawsRow->addWidget(new QLabel(tr("Model Draws")));
  drawsRow->addWidget(edModelDraws_);
  leftLayout->addLayout(drawsRow);
  // Each button mirrors one action: it copies the caption and hint, triggers the action when
  // clicked and follows the action's enabled state through its changed signal.
  for (const char* name : {"ExpertNewModel", "Boot", "DrawPosteriorSample", "PlotKernel"}) {
    auto* button = new QPushButton;
    QAction* action = Action(QString::fromLatin1(name));
    button->setText(action->text());
    button->setToolTip(action->toolTip());
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button,
            [button, action] { button->setEnabled(action->isEnabled()); });
    leftLayout->addWidget(button);
  }

  frmPlot_ = new TfrmPlot;
  frmPlot_->setObjectName(QStringLiteral("frmPlot"));
  // Hidden until the screen is shown or something is plotted.
  frmPlot_->hide();

  auto* splitter = new QSplitter;
  splitter->addWidget(left);
  splitter->addWidget(frmPlot_);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  progressFill_ = new QProgressBar;
  progressFill_->setRange(0, 100);
  // The filled part of the bar runs as a horizontal gradient between the two colours made by
  // FromTriple.
  progressFill_->setStyleSheet(
      QStringLiteral("QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, "
                     "y2:0, stop:0 %1, stop:1 %2); }")
          .arg(FromTriple(kGradientLow).name(), FromTriple(kGradientHigh).name()));
  progressFill_->hide();
  cancelButton_ = new QPushButton(tr("Cancel"));
  cancelButton_->hide();
  connect(cancelButton_, &QPushButton::clicked, this, &TfmProbabAssess::CancelTask);
  statusBar()->addPermanentWidget(progressFill_);
  statusBar()->addPermanentWidget(cancelButton_);
  // The bar wraps around during long runs.
  connect(task_, &TBackgroundTask::Progressed, progressFill_,
          [this](int steps) { progressFill_->setValue(steps % 101); });

  // UpdateActions after the menus, so the forwarding menu items and buttons receive the initial
  // enabled states.
  CreateMenus();
  UpdateActions();
  resize(900, 600);
}

TfmProbabAssess::~TfmProbabAssess() {
  // Clearing under building_ keeps removal of the entries from reaching ItemRenamed.
  ClearTree();
}

// -- Actions ---------------------------------------------------------------------------------

void TfmProbabAssess::CreateActions() {
  // Each action becomes a direct child of the window, named as in the string; Action finds it by
  // that exact name, so a misspelt lookup gives null.
  const auto add = [this](const char* name, const QString& caption, const QString& hint,
                          void (TfmProbabAssess::*slot)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setStatusTip(hint);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  add("ExpertNewModel", tr("Add New Model"), tr("Add a new probability and source model"),
      &TfmProbabAssess::ExpertNewModel);
  add("DrawPosteriorSample", tr("Draw Posterior Sample"),
      tr("Draw a new random sample from the model distribution"),
      &TfmProbabAssess::DrawPosteriorSample);
  // The caption's line break is kept as \r\n in the translatable text and turned into \n, so the
  // button shows the caption on two lines.
  add("Boot", tr("Generate Parameter \r\nFrequency").replace(QStringLiteral("\r\n"), "\n"),
      tr("Generates a frequency sample from a source model: this may take a long time"),
      &TfmProbabAssess::Boot);
  add("FitModel", tr("Fit Model"), tr("Fit the selected model to the available data"),
      &TfmProbabAssess::FitModel);
  add("EnableKernel", tr("Disable"), tr("Enable or disable the selected frequency"),
      &TfmProbabAssess::EnableKernel);
  add("Delete", tr("Delete"), tr("Delete the selected model and all dependents"),
      &TfmProbabAssess::Delete);
  add("UpdateAll", tr("Update All Models"), tr("Updates all models after changes have been made"),
      &TfmProbabAssess::UpdateAll);
  add("AddCatchEffortModelExcel", tr("Add Catch and Effort Model"),
      tr("Reads in data from Excel and then creates standard models"),
      &TfmProbabAssess::AddCatchEffortModelExcel);
  add("AddFrequencyDataExcel", tr("Add Frequency Data"),
      tr("Add selected data from an active Excel worksheet to frequency"),
      &TfmProbabAssess::AddFrequencyDataExcel);
  add("ExportSampleExcel", tr("Export Sample to Excel"), tr("Export the frequency data to Excel"),
      &TfmProbabAssess::ExportSampleExcel);
  add("EditData", tr("Edit Data"), tr("Edit selected frequency data "), &TfmProbabAssess::EditData);
  add("EditModel", tr("Edit Model       "), tr("Edit the selected model"),
      &TfmProbabAssess::EditModel);
  add("Rename", tr("Rename"), tr("Rename selected item"), &TfmProbabAssess::Rename);
  add("PlotKernel", tr("Plot Probability"),
      tr("Plot marginal PDF and frequencies for the selected PDF"), &TfmProbabAssess::PlotKernel);
  add("PlotObsExp", tr("Plot Observed Expected"),
      tr("Plot the observed-expected values for the current fit"), &TfmProbabAssess::PlotObsExp);
  add("Help", tr("Help"), tr("Mayday Mayday"), &TfmProbabAssess::Help);
  add("NewProbability", tr("Frequency Data"),
      tr("Create a new prior or likelihood frequency model"), &TfmProbabAssess::NewProbability);
  add("NewSourceModel", tr("Source Model"),
      tr("Adds / replaces source likelihood model to supply frequency data"),
      &TfmProbabAssess::NewSourceModel);
  add("NewFrequencyDataExcel", tr("Frequency Data from Excel"),
      tr("Create and load parameter frequency data from the selected  cells on an Excel "
         "spreadsheet"),
      &TfmProbabAssess::NewFrequencyDataExcel);
  add("AddCatchEffortModel", tr("Add Catch Effort Model"),
      tr("Add standard catch-effort model using current data"),
      &TfmProbabAssess::AddCatchEffortModel);
  add("AddGLMPopIndex", tr("Add Population Index GLM"),
      tr("Add an index model to the selected population model"),
      &TfmProbabAssess::AddGLMPopIndex);
  add("AddPopIndex", tr("Add Population Index Model"),
      tr("Add single parameter population index model"), &TfmProbabAssess::AddPopIndex);
  add("AddCatchEffortExcel", tr("Add Catch and Effort Data"),
      tr("Add catch and effort data to a population model. \nThe selected area on the "
         "spreadsheet must list the effort data for each gear, \nthen the catch data for each "
         "species and gear. "),
      &TfmProbabAssess::AddCatchEffortExcel);
  add("AddEffortExcel", tr("Add Effort"), tr("Add effort data to population model"),
      &TfmProbabAssess::AddEffortExcel);
  add("AddCatchExcel", tr("Add Catches"),
      tr("Add catch data to a population model. \nThe catch data should be organised by "
         "species, then by gear within each species."),
      &TfmProbabAssess::AddCatchExcel);
  add("AddInterviewDataExcel", tr("Add Interview Data"),
      tr("Add data to the interview model from Excel"), &TfmProbabAssess::AddInterviewDataExcel);
  add("AddIndexModelExcel", tr("Add Index Model"), tr("Add index model using data from Excel"),
      &TfmProbabAssess::AddIndexModelExcel);
  add("AddGLMDataExcel", tr("Add Data to GLM"), tr("Add new data to the current GLM data vectors"),
      &TfmProbabAssess::AddGLMDataExcel);
  add("AddParamGLMDataExcel", tr("Add Parameter GLM Data from Excel"),
      tr("Add data suitable for GLM estimation of parameters "),
      &TfmProbabAssess::AddParamGLMDataExcel);
  add("AddSmoothingMatrixExcel", tr("Add Smoothing Matrix"),
      tr("Load the selected data to the matrix. The selected data \nmust be a symmetric matrix "
         "with row and columns the \nsame as the number of parameters no text."),
      &TfmProbabAssess::AddSmoothingMatrixExcel);
  add("ExportSmoothingMatrixExcel", tr("Export Smoothing Matrix"),
      tr("Export the smoothing matrix to a new worksheet in Excel"),
      &TfmProbabAssess::ExportSmoothingMatrixExcel);
  add("MakeParamGLM", tr("Add To / Remove from Dependent Data List"),
      tr("Add / remove from dependent data list"), &TfmProbabAssess::MakeParamGLM);
  add("SwitchParameterDependence", tr("Make Parameter Independent"),
      tr("Switch the parameter from independent to dependent variable"),
      &TfmProbabAssess::SwitchParameterDependence);
}

// Direct children only, so the separate menu items that CreateMenus makes, which belong to their
// menus, are not returned.
QAction* TfmProbabAssess::Action(const QString& name) const {
  return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

void TfmProbabAssess::CreateMenus() {
  const auto a = [this](const char* name) { return Action(QString::fromLatin1(name)); };
  // The menu item gets its own caption with an accelerator letter, forwards triggering to the
  // action and copies its enabled state now and on each later change.
  const auto entry = [&](QMenu* menu, const char* name, const QString& caption) {
    QAction* action = a(name);
    // The menu's own caption; the popups show the action's.
    QAction* item = menu->addAction(caption);
    item->setToolTip(action->toolTip());
    item->setStatusTip(action->statusTip());
    connect(item, &QAction::triggered, action, &QAction::trigger);
    connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
    item->setEnabled(action->isEnabled());
  };
  QMenu* newMenu = menuBar()->addMenu(tr("&New"));
  // Actions added directly show their own caption and need no forwarding.
  newMenu->addAction(a("ExpertNewModel"));
  entry(newMenu, "NewProbability", tr("&Frequency Data"));
  entry(newMenu, "NewSourceModel", tr("&Source Model"));
  entry(newMenu, "NewFrequencyDataExcel", tr("F&requency Data from Excel"));
  entry(newMenu, "Delete", tr("&Delete"));
  QMenu* model = menuBar()->addMenu(tr("&Model"));
  entry(model, "EditData", tr("&Edit Data"));
  model->addAction(a("EditModel"));
  entry(model, "FitModel", tr("&Fit Model"));
  entry(model, "Boot", tr("&Generate Parameter Frequency"));
  model->addAction(a("UpdateAll"));
  QMenu* probability = menuBar()->addMenu(tr("&Probability Model"));
  entry(probability, "DrawPosteriorSample", tr("&Draw Posterior Sample"));
  QMenu* excel = probability->addMenu(tr("&Excel"));
  entry(excel, "AddFrequencyDataExcel", tr("&Add Frequency Data"));
  entry(excel, "ExportSampleExcel", tr("&Export Sample to Excel"));
  entry(excel, "AddSmoothingMatrixExcel", tr("A&dd Smoothing Matrix"));
  entry(excel, "ExportSmoothingMatrixExcel", tr("E&xport Smoothing Matrix"));
  probability->addAction(a("EnableKernel"));
  QMenu* population = menuBar()->addMenu(tr("P&opulation Model"));
  entry(population, "AddCatchEffortModel", tr("&Add Catch Effort Model"));
  entry(population, "AddPopIndex", tr("A&dd Population Index Model"));
  entry(population, "AddGLMPopIndex", tr("Add &Population Index GLM"));
  QMenu* populationExcel = population->addMenu(tr("&Excel"));
  entry(populationExcel, "AddCatchEffortExcel", tr("&Add Catch and Effort Data"));
  entry(populationExcel, "AddEffortExcel", tr("A&dd Effort"));
  entry(populationExcel, "AddCatchExcel", tr("Add &Catches"));
  entry(populationExcel, "AddInterviewDataExcel", tr("Add &Interview Data"));
  entry(populationExcel, "AddCatchEffortModelExcel", tr("Add Ca&tch and Effort Model"));
  entry(populationExcel, "AddIndexModelExcel", tr("Add I&ndex Model"));
  entry(populationExcel, "AddGLMDataExcel", tr("Add Data t&o GLM"));
  QMenu* plot = menuBar()->addMenu(tr("P&lot"));
  plot->addAction(a("PlotKernel"));
  entry(plot, "PlotObsExp", tr("Pl&ot Observed Expected"));
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  entry(help, "Help", tr("&Help"));
}

// The enabled state follows the kind of the selected entry; with nothing selected k is -1 and only
// the always-on actions stay enabled. While running_ is set every action is disabled, which also
// greys the forwarding menu items and buttons.
void TfmProbabAssess::UpdateActions() {
  QTreeWidgetItem* item = Selected();
  const int k = item ? KindOf(item) : -1;
  // Actions that use the workbook also need the SpreadsheetWorking flag as it stands at the time
  // of this update.
  const bool working = SpreadsheetWorking;
  const auto set = [this](const char* name, bool enabled) {
    Action(QString::fromLatin1(name))->setEnabled(enabled && !running_);
  };
  set("ExpertNewModel", true);
  set("Boot", KindIn(k, {1, 3, 6, 7, 8, 14}));
  set("DrawPosteriorSample", k == nkList);
  // The exports write the list or the member above the selection; the smoothing matrix
  // is read into the selected probability model.
  set("ExportSampleExcel", KindIn(k, {0, 1, 2, 3}) && working);
  set("ExportSmoothingMatrixExcel", KindIn(k, {0, 1, 2, 3}) && working);
  set("AddSmoothingMatrixExcel", KindIn(k, {1, 2, 3}) && working);
  set("AddGLMDataExcel", KindIn(k, {8, 14}) && working);
  set("PlotKernel", KindIn(k, {0, 1, 2, 3}));
  set("PlotObsExp", KindIn(k, {8, 14}));
  set("FitModel", KindIn(k, {6, 7, 8, 14}));
  set("EnableKernel", KindIn(k, {1, 2, 4, 5}));
  // The caption follows the selection: excluded members and plain parameters offer Enable,
  // anything else Disable.
  Action(QStringLiteral("EnableKernel"))
      ->setText(KindIn(k, {nkExcluded, nkParam}) ? tr("Enable") : tr("Disable"));
  set("MakeParamGLM", KindIn(k, {4, 5, 14, 15}) && Level(item) > 1);
  set("SwitchParameterDependence", KindIn(k, {14, 15}));
  // The caption names the switch the selected entry would get: an independent parameter offers to
  // become dependent.
  Action(QStringLiteral("SwitchParameterDependence"))
      ->setText(k == nkIndependentParam ? tr("Make Parameter Dependent")
                                        : tr("Make Parameter Independent"));
  set("EditModel", KindIn(k, {1, 2, 3, 6, 7, 8, 14}));
  set("AddGLMPopIndex", k == nkStock);
  set("Delete", KindIn(k, {1, 2, 3, 5, 6, 7, 8, 12, 14}));
  set("AddParamGLMDataExcel", KindIn(k, {3, 16}) && working);
  set("AddFrequencyDataExcel", KindIn(k, {1, 2, 3}) && working);
  set("AddInterviewDataExcel", k == nkInterview && working);
  set("AddEffortExcel", KindIn(k, {6, 7}));
  set("AddCatchExcel", KindIn(k, {6, 7}) && working);
  set("AddCatchEffortExcel", KindIn(k, {6, 7}) && working);
  set("AddIndexModelExcel", KindIn(k, {6, 7}) && working);
  set("AddPopIndex", KindIn(k, {6, 7}));
  set("AddCatchEffortModel", KindIn(k, {6, 7}));
  // At the root the selection becomes a new member with its own stock; on a stock or a
  // community it adds the gears' catch-and-effort models.
  set("AddCatchEffortModelExcel", KindIn(k, {0, 6, 7}) && working);
  set("NewFrequencyDataExcel", true);
  set("NewProbability", true);
  set("NewSourceModel", KindIn(k, {1, 2, 3}));
  set("EditData", true);
  set("UpdateAll", true);
  set("Rename", true);
  set("Help", true);
}

// The popups of the previous call are deleted first, so each call leaves at most one menu in
// popups_; the menu returned stays owned there until the next call. Kinds without a menu give
// null.
QMenu* TfmProbabAssess::PopupFor(QTreeWidgetItem* item) {
  for (QMenu* popup : popups_) delete popup;
  popups_.clear();
  if (!item) return nullptr;
  const auto a = [this](const char* name) { return Action(QString::fromLatin1(name)); };
  const int k = KindOf(item);
  QMenu* menu = nullptr;
  switch (k) {
    case nkList:
      menu = new QMenu(tr("Posterior"), this);
      menu->addActions({a("EditData"), a("ExportSampleExcel"), a("PlotKernel"),
                        a("DrawPosteriorSample"), a("AddCatchEffortModelExcel"), a("Rename")});
      break;
    case nkIncluded:
    case nkExcluded: {
      menu = new QMenu(tr("Probability"), this);
      menu->addActions({a("EnableKernel"), a("EditData"), a("EditModel")});
      AddNewSubmenu(menu);
      QMenu* excel = menu->addMenu(tr("Excel"));
      excel->addActions({a("AddFrequencyDataExcel"), a("ExportSampleExcel"),
                         a("AddSmoothingMatrixExcel"), a("ExportSmoothingMatrixExcel")});
      menu->addActions({a("PlotKernel"), a("Delete"), a("Rename")});
      break;
    }
    case nkNestedList: {
      menu = new QMenu(tr("Dependent"), this);
      menu->addAction(a("EditData"));
      AddNewSubmenu(menu);
      QMenu* excel = menu->addMenu(tr("Excel"));
      excel->addActions({a("AddParamGLMDataExcel"), a("AddFrequencyDataExcel")});
      menu->addActions({a("Delete"), a("Boot"), a("Rename")});
      break;
    }
    case nkSmoothedParam:
    case nkParam:
      // Parameters only have a menu when they belong to a nested list, where they can join or
      // leave the dependent data list.
      if (KindOf(item->parent()) != nkNestedList) return nullptr;
      menu = new QMenu(tr(" "), this);
      menu->addAction(a("MakeParamGLM"));
      break;
    case nkStock:
    case nkCommunity: {
      menu = new QMenu(tr("Population"), this);
      menu->addActions({a("EditData"), a("EditModel"), a("FitModel")});
      QMenu* excel = menu->addMenu(tr("Excel"));
      excel->setToolTip(a("AddCatchEffortExcel")->toolTip());
      excel->addActions({a("AddCatchEffortExcel"), a("AddCatchEffortModelExcel"),
                         a("AddIndexModelExcel"), a("AddCatchExcel"), a("AddEffortExcel")});
      menu->addActions({a("Delete"), a("Boot"), a("Rename")});
      break;
    }
    case nkLinear: {
      menu = new QMenu(tr("GLM"), this);
      menu->addActions({a("EditData"), a("EditModel"), a("FitModel")});
      QMenu* excel = menu->addMenu(tr("Excel"));
      excel->setToolTip(a("AddGLMDataExcel")->toolTip());
      excel->addAction(a("AddGLMDataExcel"));
      menu->addActions({a("Rename"), a("Boot"), a("PlotObsExp"), a("Delete")});
      break;
    }
    case nkLink:
      // A link entry gets a menu of column transforms instead of actions.
      return TransformPopup(item);
    case nkInterview: {
      menu = new QMenu(tr("Interview"), this);
      menu->addActions({a("EditData"), a("EditModel")});
      QMenu* excel = menu->addMenu(tr("Excel"));
      excel->addAction(a("AddInterviewDataExcel"));
      menu->addAction(a("Rename"));
      break;
    }
    case nkDependentParam:
    case nkIndependentParam:
      menu = new QMenu(tr("XY"), this);
      menu->addActions({a("SwitchParameterDependence"), a("MakeParamGLM")});
      break;
    case nkGLMData:
      menu = new QMenu(tr(" "), this);
      menu->addAction(a("EditData"));
      break;
    default:
      return nullptr;
  }
  popups_.push_back(menu);
  return menu;
}

void TfmProbabAssess::AddNewSubmenu(QMenu* menu) {
  // The submenu is parented to menu, so it is deleted together with it.
  QMenu* submenu = menu->addMenu(tr("New"));
  submenu->setToolTip(tr("Adds / replaces source likelihood model to supply frequency data"));
  submenu->addAction(Action(QStringLiteral("NewSourceModel")));
}

void TfmProbabAssess::ShowPopup(const QPoint& position) {
  // A right click selects the entry under the pointer first.
  if (QTreeWidgetItem* item = tvKernels_->itemAt(position)) tvKernels_->setCurrentItem(item);
  // The requested position is in viewport coordinates, hence the mapping from the viewport.
  if (QMenu* menu = PopupFor(Selected())) menu->popup(tvKernels_->viewport()->mapToGlobal(position));
}

// -- Tree ------------------------------------------------------------------------------------

int TfmProbabAssess::KindOf(const QTreeWidgetItem* item) {
  // The kind AddItem stored, so an entry made with kind k reads k; a null item gives -1.
  return item ? item->data(0, kKindRole).toInt() : -1;
}

QTreeWidgetItem* TfmProbabAssess::Selected() const {
  return tvKernels_->currentItem();
}

// Climbs to the ancestor just below the top level, which is the member entry under the root: a
// parameter under a stock under member M returns M's entry. The root itself and null give null.
QTreeWidgetItem* TfmProbabAssess::MemberEntry(QTreeWidgetItem* item) const {
  if (!item || !item->parent()) return nullptr;
  while (item->parent()->parent()) item = item->parent();
  return item;
}

QTreeWidgetItem* TfmProbabAssess::AddItem(QTreeWidgetItem* parent, int kind,
                                          const std::string& text, void* object) {
  // Without a parent the item becomes a top-level entry. It is already in the tree when its text
  // and data are set, so those calls emit itemChanged; callers hold building_ around them.
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvKernels_);
  item->setText(0, ToQt(text));
  item->setIcon(0, KindIcon(kind));
  item->setData(0, kKindRole, kind);
  // The entry does not own the object: whenever the document frees it, the tree must be rebuilt
  // before the entry is used again.
  item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
  return item;
}

void TfmProbabAssess::ClearTree() {
  building_ = true;
  // clear deletes every entry, so any address held from them is no longer usable.
  tvKernels_->clear();
  building_ = false;
}

// Every entry points into the old document, so the tree goes and the plot frame turns to the new
// document. The tree is only rebuilt when the screen is visible, because showEvent builds it
// anyway.
void TfmProbabAssess::DocumentReplaced() {
  // What the wizard holds was entered for the document that went.
  if (wizard_) wizard_->Cancel();
  ClearTree();
  plotted_ = nullptr;
  frmPlot_->SetDocument(&Document());
  if (isVisible()) BuildTree();
}

// Makes the whole tree from the document: the root for the model list, a Parameters entry with one
// child per parameter, the list's used row count, then each member in order. building_ is held
// throughout, so neither the renaming handler nor the draws box writes back.
void TfmProbabAssess::BuildTree() {
  building_ = true;
  tvKernels_->clear();
  TKernelPDFList& list = Document().ProbabilityModels();
  QTreeWidgetItem* root = AddItem(nullptr, nkList, list.Name(), &list);
  // The Parameters entry uses the smoothed-parameter kind and carries no object.
  QTreeWidgetItem* parameters = AddItem(root, nkSmoothedParam, "Parameters");
  for (int i = 0; i < list.Count(); ++i)
    AddItem(parameters, list.IsSmoothed(i) ? nkSmoothedParam : nkParam, list.ParameterText(i));
  AddItem(root, nkSampleSize, std::to_string(list.UsedRows()));
  // AddMemberNode makes each new member current in turn; the root is made current again
  // afterwards.
  for (int k = 0; k < list.ModelCount(); ++k) AddMemberNode(root, list.Member(k));
  root->setExpanded(true);
  tvKernels_->setCurrentItem(root);
  // Under building_, so loading the value does not call SetNumberOfSimulations.
  edModelDraws_->setValue(Document().NumberOfSimulations());
  building_ = false;
  UpdateActions();
}

void TfmProbabAssess::AddMemberNode(QTreeWidgetItem* parent, TKernelPDF* model) {
  if (!model) return;
  // A nested list keeps its own kind whether it is included or not.
  const int kind = dynamic_cast<TKernelPDFList*>(model) ? nkNestedList
                   : model->Included()  ? nkIncluded
                                        : nkExcluded;
  QTreeWidgetItem* entry = AddItem(parent, kind, model->Name(), model);
  // Parameters go first so that child i of a member is its parameter i: Delete, Drop and
  // MakeParamGLM read the parameter number from the entry's position.
  AddParameterNodes(entry, *model);
  if (auto* nested = dynamic_cast<TKernelPDFList*>(model)) {
    // The GLM Data entry appears only when the list has parameter data; each parameter with data
    // shows as dependent, with its GLM's parameters below, or as independent.
    if (nested->ParameterDataCount() > 0) {
      QTreeWidgetItem* data = AddItem(entry, nkGLMData, "GLM Data");
      for (int i = 0; i < nested->Count(); ++i) {
        if (!nested->HasParameterData(i)) continue;
        // The entry is named after the parameter's data vector, and SwitchParameterDependence
        // looks the parameter up by that name.
        const std::string name = nested->ParameterData(i)->Name();
        if (TGLM* dependence = nested->IsDependent(i) ? nested->DependenceModel(i) : nullptr) {
          AddParameterNodes(AddItem(data, nkDependentParam, name, dependence), *dependence);
        } else {
          AddItem(data, nkIndependentParam, name);
        }
      }
    }
    // A nested list shows its source first and then its own members, each built by this same
    // function.
    AddSourceNodes(entry, nested->Source());
    for (int k = 0; k < nested->ModelCount(); ++k) AddMemberNode(entry, nested->Member(k));
  } else {
    AddSourceNodes(entry, model->Source());
  }
  // Making each new member current lets callers adding a single member find it selected.
  tvKernels_->setCurrentItem(entry);
}

// One entry per parameter, in order, so child i is parameter i; a parameter linked to another
// model's column gets a link child labelled by its source. A density then shows its used row
// count, and any other model except an interview its goodness-of-fit line.
void TfmProbabAssess::AddParameterNodes(QTreeWidgetItem* entry, TModel& model) {
  auto* density = dynamic_cast<TKernelPDF*>(&model);
  for (int i = 0; i < model.Count(); ++i) {
    // Parameters of a source model are of the source kind; those of a density are smoothed or
    // plain as the density says.
    const int kind = !density                ? nkSourceParam
                     : density->IsSmoothed(i) ? nkSmoothedParam
                                              : nkParam;
    QTreeWidgetItem* parameter = AddItem(entry, kind, model.ParameterText(i));
    if (model.Column(i).Source()) AddItem(parameter, nkLink, model.SourceLabel(i));
  }
  if (density) {
    AddItem(entry, nkSampleSize, std::to_string(density->UsedRows()));
  } else if (!dynamic_cast<TStockAssessmentInterview*>(&model)) {
    AddItem(entry, nkGoF, model.GoFText());
  }
}

// Shows a source model by its runtime type: a community with its gears' effort columns and species
// stocks, a stock with its effort columns when it owns them, its catch columns and GLMs, a linear
// model with its columns, an interview, or a nested list as a member. A null model adds nothing.
void TfmProbabAssess::AddSourceNodes(QTreeWidgetItem* entry, TModel* model) {
  if (!model) return;
  const auto column = [this](QTreeWidgetItem* parent, TDataVector* data) {
    // A null data vector adds no entry, so optional columns that are not set leave no trace.
    if (data) AddItem(parent, nkColumn, data->Name(), data);
  };
  if (auto* community = dynamic_cast<TSpAbModel*>(model)) {
    QTreeWidgetItem* item = AddItem(entry, nkCommunity, community->Name(), community);
    AddParameterNodes(item, *community);
    for (int g = 0; g < community->NumberOfGears(); ++g)
      column(item, community->GearEffortColumn(g));
    for (int s = 0; s < community->NumberOfSpecies(); ++s)
      AddSourceNodes(item, community->SpeciesStock(s));
  } else if (auto* stock = dynamic_cast<TMSStock*>(model)) {
    QTreeWidgetItem* item = AddItem(entry, nkStock, stock->Name(), stock);
    AddParameterNodes(item, *stock);
    // A stock that shares its effort columns shows only its catch columns.
    if (stock->OwnsEffort())
      for (int g = 0; g < stock->NumberOfGears(); ++g) column(item, &stock->EffortColumn(g));
    for (int g = 0; g < stock->NumberOfGears(); ++g) column(item, &stock->CatchColumn(g));
    for (int i = 0; i < stock->NumberOfGLMs(); ++i) AddSourceNodes(item, &stock->GLM(i));
  } else if (auto* linear = dynamic_cast<TLinearModel*>(model)) {
    QTreeWidgetItem* item = AddItem(entry, nkLinear, linear->Name(), linear);
    AddParameterNodes(item, *linear);
    column(item, linear->YColumn());
    column(item, linear->TrialsColumn());
    column(item, linear->OffsetColumn());
    column(item, linear->VarianceColumn());
    for (const auto& x : linear->XColumns()) column(item, x.get());
  } else if (auto* interview = dynamic_cast<TStockAssessmentInterview*>(model)) {
    AddParameterNodes(AddItem(entry, nkInterview, interview->Name(), interview), *interview);
  } else if (auto* nested = dynamic_cast<TKernelPDFList*>(model)) {
    AddMemberNode(entry, nested);
  }
  entry->setExpanded(true);
}

// Rebuilds the tree while keeping what the user saw: the selection and the expanded entries are
// recorded as position paths before, and found again after. The paths are positions rather than
// objects, so after an entry is removed or added above, they may land on the neighbouring entry.
void TfmProbabAssess::Rebuild() {
  std::vector<int> selected = PathOf(Selected());
  std::vector<std::vector<int>> expanded;
  for (int i = 0; i < tvKernels_->topLevelItemCount(); ++i)
    CollectExpanded(tvKernels_->topLevelItem(i), expanded);
  BuildTree();
  // BuildTree clears building_ at its end; it is set again while the old view is restored.
  building_ = true;
  for (const auto& path : expanded)
    if (QTreeWidgetItem* item = ItemAt(tvKernels_, path)) item->setExpanded(true);
  if (QTreeWidgetItem* item = ItemAt(tvKernels_, selected)) tvKernels_->setCurrentItem(item);
  building_ = false;
  // The change may have freed the plotted model; checked against the tree, which now shows only
  // live objects.
  ForgetFreedPlotModel();
  UpdateActions();
  emit ModelsChanged();
}

// Looks for plotted_ among the density entries of the new tree; when no entry carries that address
// the model is treated as gone, and the frame is reset to the document so it is not left holding
// it.
void TfmProbabAssess::ForgetFreedPlotModel() {
  if (!plotted_) return;
  bool shown = false;
  const std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
    if (KindIn(KindOf(item), {nkList, nkIncluded, nkExcluded, nkNestedList}) &&
        ObjectOf<TKernelPDF>(item) == plotted_)
      shown = true;
    for (int i = 0; !shown && i < item->childCount(); ++i) visit(item->child(i));
  };
  for (int i = 0; !shown && i < tvKernels_->topLevelItemCount(); ++i)
    visit(tvKernels_->topLevelItem(i));
  if (shown) return;
  plotted_ = nullptr;
  frmPlot_->SetDocument(&Document());
}

// Each entry becomes one line, depth first: two spaces per level, its kind number, a colon and its
// text. A root of kind 0 named Models with one child of kind 5 named x gives "0:Models" and then "
// 5:x".
std::vector<std::string> TfmProbabAssess::TreeOutline() const {
  std::vector<std::string> lines;
  const std::function<void(QTreeWidgetItem*, int)> visit = [&](QTreeWidgetItem* item, int level) {
    lines.push_back(std::string(2 * level, ' ') + std::to_string(KindOf(item)) + ":" +
                    ToStd(item->text(0)));
    for (int i = 0; i < item->childCount(); ++i) visit(item->child(i), level + 1);
  };
  for (int i = 0; i < tvKernels_->topLevelItemCount(); ++i) visit(tvKernels_->topLevelItem(i), 0);
  return lines;
}

void TfmProbabAssess::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Built on every showing, so changes made to the document while the screen was hidden appear.
  BuildTree();
  // The frame shows the document afresh: the model it plotted may have gone meanwhile.
  plotted_ = nullptr;
  frmPlot_->SetDocument(&Document());
  frmPlot_->show();
  // Keeps an open wizard in front of the screen.
  if (wizard_ && wizard_->isVisible()) wizard_->raise();
}

// -- Long computations -----------------------------------------------------------------------

bool TfmProbabAssess::RunLong(const std::function<void(const TProgressCallback&)>& work) {
  // Runs work on the background task with the screen locked: the tree is cleared because the
  // worker may free or replace the objects its entries point to, and the tree, the plot frame and
  // every action stay disabled until Run returns. Callers rebuild the tree in every case. True
  // only when the work completed; a skipped run gives false with nothing restored.
  TOrvelCatchEffort& document = Document();
  // The document as it was, to put back when the work is cancelled or fails part way.
  TDocumentSnapshot snapshot(document);
  ClearTree();
  running_ = true;
  tvKernels_->setEnabled(false);
  // The worker changes the models the frame may be drawing from.
  frmPlot_->setEnabled(false);
  UpdateActions();
  // Each run starts the bar from empty.
  progressFill_->setValue(0);
  progressFill_->show();
  cancelButton_->show();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const TBackgroundTask::TOutcome outcome = task_->Run(work);
  QApplication::restoreOverrideCursor();
  progressFill_->hide();
  cancelButton_->hide();
  tvKernels_->setEnabled(true);
  frmPlot_->setEnabled(true);
  running_ = false;
  if (outcome == TBackgroundTask::TOutcome::Cancelled ||
      outcome == TBackgroundTask::TOutcome::Failed) {
    // Stored state only: what the file does not keep (a fit's objective value, for one) is
    // what reopening the saved document would show.
    snapshot.Restore();
    // The failure's text is shown after the restore, so the message appears with the document back
    // in its earlier state.
    if (outcome == TBackgroundTask::TOutcome::Failed) ShowFailure(task_->Message());
  }
  return outcome == TBackgroundTask::TOutcome::Done;
}

void TfmProbabAssess::CancelTask() {
  // Only raises the flag; the computation stops at its next progress call. The button that calls
  // this is shown only while a run is in progress.
  task_->Cancel();
}

void TfmProbabAssess::ShowFailure(const QString& message) {
  ShowMessage(ToStd(message));
}

void TfmProbabAssess::DrawPosteriorSample() {
  // Only from the root entry.
  if (KindOf(Selected()) != nkList || running_) return;
  TOrvelCatchEffort& document = Document();
  RunLong([&document](const TProgressCallback& progress) { document.RedrawSample(progress); });
  // RunLong cleared the tree, so it is rebuilt whatever the outcome.
  Rebuild();
}

void TfmProbabAssess::Boot() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {1, 3, 6, 7, 8, 14}) || Level(selected) < 1) return;
  // The selection may be any entry inside a member; the member is the first-level entry above it.
  QTreeWidgetItem* entry = MemberEntry(selected);
  auto* member = ObjectOf<TKernelPDF>(entry);
  if (!member || entry->childCount() == 0) return;
  // The last entry under the member is the model to simulate: for a plain member that is its
  // source, which AddMemberNode adds after the parameters and the sample size.
  QTreeWidgetItem* last = entry->child(entry->childCount() - 1);
  if (!KindIn(KindOf(last), {1, 3, 6, 7, 8, 14})) return;
  TModel* source = ModelOf(last);
  TOrvelCatchEffort& document = Document();
  // Read on this thread before the worker starts.
  const int rows = document.NumberOfSimulations();
  RunLong([&document, member, source, rows](const TProgressCallback& progress) {
    // A stock that is the member's own source uses the stock bootstrap; any other model is
    // simulated directly and the combined probability model is then reset.
    if (dynamic_cast<TMSStock*>(source) && source == member->Source()) {
      // The stock's own bootstrap keeps the stock showing its fit afterwards.
      BootstrapStockMember(document, *member, rows, progress);
      return;
    }
    // The member drops its standardisation and takes the draw count as its used rows before the
    // source simulates.
    member->DropStandardisation();
    member->SetUsedRows(rows);
    source->Simulate(progress);
    document.ResetProbabilityModel();
  });
  Rebuild();
}

// Fits the selected source model on the worker. A stock goes through FitSourceStock, whose refusal
// becomes an EOrvel with its message, so RunLong reports it and restores the snapshot; other
// models use their own Fit.
void TfmProbabAssess::FitModel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {6, 7, 8, 14}) || Level(selected) < 1) return;
  TModel* model = ModelOf(selected);
  std::string message;
  // The progress callback is not passed on, so once the fit has started Cancel has no effect;
  // message lives until RunLong returns.
  RunLong([model, &message](const TProgressCallback&) {
    if (auto* stock = dynamic_cast<TMSStock*>(model)) {
      if (!FitSourceStock(*stock, message)) throw EOrvel(message);
    } else {
      model->Fit();
    }
  });
  Rebuild();
}

// -- Plots -----------------------------------------------------------------------------------

void TfmProbabAssess::PlotKernel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {nkList, nkIncluded, nkExcluded, nkNestedList})) return;
  auto* model = ObjectOf<TKernelPDF>(selected);
  frmPlot_->SetDocument(&Document());
  frmPlot_->show();
  plotted_ = model;
  try {
    frmPlot_->PlotDensity(model);
  } catch (const std::exception& error) {
    plotted_ = nullptr;
    frmPlot_->SetDocument(&Document());
    ShowMessage(error.what());
  }
}

void TfmProbabAssess::PlotObsExp() {
  QTreeWidgetItem* selected = Selected();
  // Linear models and dependent parameters, at level two or deeper.
  if (running_ || !KindIn(KindOf(selected), {nkLinear, nkDependentParam}) || Level(selected) < 2)
    return;
  // Only a TLinearModel has observed and fitted columns to plot; any other model ends here.
  auto* model = dynamic_cast<TLinearModel*>(ModelOf(selected));
  if (!model) return;
  if (!model->YColumn()) {
    ShowMessage("Data vector not found");
    return;
  }
  // A model read from a file keeps no fitted values (they read as zeros): zeros against
  // non-zero data would be a wrong picture of the fit.
  const TDataVector& observed = *model->YColumn();
  const TVector& fitted = model->Fitted();
  bool anyData = false;
  bool anyFitted = false;
  // Missing values and zeros do not count as data.
  for (int i = 0; i < observed.Count(); ++i)
    anyData = anyData || (!IsMissing(observed[i]) && observed[i] != 0);
  for (int i = 0; i < fitted.Count(); ++i) anyFitted = anyFitted || fitted[i] != 0;
  if (anyData && !anyFitted) {
    ShowMessage(kNotFitted);
    return;
  }
  frmPlot_->show();
  // Observed-expected plots hold no density, so there is nothing for ForgetFreedPlotModel to
  // check.
  plotted_ = nullptr;
  frmPlot_->PlotObservedExpected(observed, fitted);
}

// -- Members ---------------------------------------------------------------------------------

void TfmProbabAssess::SetWizardLinks(std::function<bool()> selectAvailable,
                                     std::function<void(int context)> help,
                                     std::function<bool(const TChartData&)> chartDataSink) {
  selectAvailable_ = std::move(selectAvailable);
  help_ = std::move(help);
  chartDataSink_ = std::move(chartDataSink);
  // The plot frame's help and data copy go the same ways.
  frmPlot_->SetHelpHandler(help_);
  frmPlot_->SetChartDataSink(chartDataSink_);
}

void TfmProbabAssess::Help() {
  if (help_) help_(kHelpContext);
}

// The wizard is made once and kept; later calls only restart it. It shares the document callable,
// so it always works on the document now open.
void TfmProbabAssess::ExpertNewModel() {
  if (running_) return;
  if (!wizard_) {
    wizard_ = new TfmAssistProbModel(*this, document_, workbook_, this);
    wizard_->SetSpreadsheetOpener([this] { return SpreadsheetReady(); });
    if (selectAvailable_) wizard_->SetSelectAvailable(selectAvailable_);
    wizard_->SetHelpHandler(help_);
    wizard_->SetChartDataSink(chartDataSink_);
  }
  wizard_->Start();
}

// Called with a member already added to the document: shows it under the root, or rebuilds the
// whole tree when the tree was cleared, leaving the new member selected. With boot, Boot runs on
// that selection and its own rebuild takes the place of the one below.
void TfmProbabAssess::AddNewMember(TKernelPDF& model, bool boot) {
  if (QTreeWidgetItem* root = tvKernels_->topLevelItem(0)) {
    building_ = true;  // new entries are not renames
    AddMemberNode(root, &model);
    building_ = false;
  } else {
    // The tree was cleared meanwhile: built afresh it shows the new member last.
    BuildTree();
    QTreeWidgetItem* rebuilt = tvKernels_->topLevelItem(0);
    // The root always has children (the Parameters entry and the sample size), so its last child
    // exists.
    tvKernels_->setCurrentItem(rebuilt->child(rebuilt->childCount() - 1));
  }
  if (boot) {
    Boot();
    return;
  }
  // The list's own entries (its parameters and sample) now count the new member.
  Rebuild();
}

// Switches the member above the selection in or out; the selection may also be a parameter of that
// member. Afterwards the list's used rows are set to 0 and the model selection stored.
void TfmProbabAssess::EnableKernel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {1, 2, 4, 5})) return;
  auto* member = ObjectOf<TKernelPDF>(MemberEntry(selected));
  // The list's own parameters carry no member.
  if (!member || keepResults_()) return;
  member->SetIncluded(!member->Included());
  TOrvelCatchEffort& document = Document();
  document.ProbabilityModels().SetUsedRows(0);
  document.StoreModelSelection();
  Rebuild();
}

// Removes what the selection stands for, by kind: a member from the list holding it, a stock from
// its community or a GLM from its stock after undoing the links on it, any other source from its
// member, a parameter from its density, or a link by attaching no column.
void TfmProbabAssess::Delete() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !selected || Level(selected) < 1) return;
  QTreeWidgetItem* parent = selected->parent();
  TKernelPDFList& list = Document().ProbabilityModels();
  const int kind = KindOf(selected);
  // The list holding the entry is the nearest nested list above it, else the document's top list.
  const auto owningList = [&]() -> TKernelPDFList& {
    for (QTreeWidgetItem* up = parent; up; up = up->parent())
      if (KindOf(up) == nkNestedList) return *ObjectOf<TKernelPDFList>(up);
    return list;
  };
  // Frees the source a probability model holds, with every column of the model that views it.
  const auto dropSource = [](TKernelPDF& owner) {
    owner.DetachAll();
    owner.SetSource(nullptr);
  };
  switch (kind) {
    case nkIncluded:
    case nkExcluded:
      // DeleteModel removes the member; the entry's address is stale from here on, so only the
      // rebuild below may read the tree again.
      owningList().DeleteModel(ObjectOf<TKernelPDF>(selected));
      Document().StoreModelSelection();
      break;
    case nkNestedList:
    case nkCommunity:
    case nkStock:
    case nkLinear: {
      if (kind == nkStock && KindOf(parent) == nkCommunity) {
        auto* community = ObjectOf<TSpAbModel>(parent);
        auto* stock = ObjectOf<TMSStock>(selected);
        // The community hands the stock over; it lives until this case ends, long enough for the
        // member's links to it to be undone.
        std::unique_ptr<TMSStock> removed = community->RemoveSpecies(*stock);
        if (auto* member = ObjectOf<TKernelPDF>(MemberEntry(selected)))
          removed->DetachDependents(*member);
        break;
      }
      if (kind == nkLinear && KindOf(parent) == nkStock) {
        auto* stock = ObjectOf<TMSStock>(parent);
        auto* glm = ObjectOf<TLinearModel>(selected);
        // A GLM of a stock inside a community may be linked from the community and from the
        // member; both are unlinked before the stock drops it.
        if (KindOf(parent->parent()) == nkCommunity)
          glm->DetachDependents(*ObjectOf<TSpAbModel>(parent->parent()));
        if (auto* member = ObjectOf<TKernelPDF>(MemberEntry(selected)))
          glm->DetachDependents(*member);
        if (auto* asGLM = dynamic_cast<TGLM*>(glm)) stock->RemoveGLM(*asGLM);
        break;
      }
      // Any other source is a member's direct source, so its parent has to be a density entry.
      if (!KindIn(KindOf(parent), {1, 2, 3})) {
        ShowMessage(kStructureError);
        return;
      }
      dropSource(*ObjectOf<TKernelPDF>(parent));
      break;
    }
    case nkParam: {
      QTreeWidgetItem* owner = parent;
      // Only parameters of an included or excluded member can be deleted; the root list's and a
      // nested list's parameters are left alone.
      if (!KindIn(KindOf(owner), {1, 2})) return;
      // The entry's position under the member is the parameter number, as AddParameterNodes keeps
      // it.
      ObjectOf<TKernelPDF>(owner)->DeleteParameter(owner->indexOfChild(selected));
      break;
    }
    case nkLink: {
      // A link sits below its parameter, so the density is two levels up and the parameter number
      // is the parameter entry's position.
      QTreeWidgetItem* owner = parent->parent();
      if (!KindIn(KindOf(owner), {1, 2, 3})) {
        ShowMessage(kStructureError);
        return;
      }
      ObjectOf<TKernelPDF>(owner)->AttachParameterColumn(owner->indexOfChild(parent), nullptr);
      break;
    }
    default:
      ShowMessage(kCannotDelete);
      return;
  }
  // The entry went with its model: select its parent before the rebuild.
  tvKernels_->setCurrentItem(parent);
  // Rebuild finds the parent again by its position path, not by its stale address.
  Rebuild();
}

void TfmProbabAssess::UpdateAll() {
  if (running_) return;
  Document().ResetProbabilityModel();
  Rebuild();
}

// -- Workbook --------------------------------------------------------------------------------

bool TfmProbabAssess::SpreadsheetReady() {
  return openSpreadsheet_();
}

// Imports the workbook selection into target with a snapshot taken first. On any exception the
// document is put back, and rebuilt only when the reader had changed it, and the message is shown;
// a notice from a successful import is shown too. False when the workbook is not ready or the
// import failed.
bool TfmProbabAssess::ImportFromSelection(TSelectionImport what, TModel& target) {
  if (!SpreadsheetReady()) return false;
  TDocumentSnapshot snapshot(Document());
  std::string failure;
  std::string notice;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    notice = ImportSelection(what, target, workbook_.Selection());
  } catch (const std::exception& error) {
    failure = ImportFailureMessage(what, error);
  }
  QApplication::restoreOverrideCursor();
  if (!failure.empty()) {
    // A reader may stop part way: the document goes back to what it was.
    if (snapshot.Restore()) Rebuild();
    ShowMessage(failure);
    return false;
  }
  if (!notice.empty()) ShowMessage(notice);
  return true;
}

void TfmProbabAssess::AddCatchEffortModelExcel() {
  QTreeWidgetItem* selected = Selected();
  const int kind = KindOf(selected);
  if (running_ || !KindIn(kind, {nkList, nkStock, nkCommunity})) return;
  if (kind == nkList) {
    // A new member with its own stock. Read and checked completely before the member is
    // added: a bad selection adds nothing.
    if (!SpreadsheetReady()) return;
    TOrvelCatchEffort& document = Document();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Errors of type EModel show their own text; any other exception shows the general import
    // message.
    try {
      const TCatchEffortTable table =
          ReadCatchEffortSelection(workbook_.Selection(), document.NumberOfGears());
      AddCatchEffortMember(document, table);
    } catch (const EModel& error) {
      QApplication::restoreOverrideCursor();
      ShowMessage(error.what());
      return;
    } catch (const std::exception&) {
      QApplication::restoreOverrideCursor();
      ShowMessage(kImportError);
      return;
    }
    QApplication::restoreOverrideCursor();
    Rebuild();
    return;
  }
  // On a stock or community only entries at level two or deeper, below a member, are used.
  if (Level(selected) < 2) return;
  // A stock that shares its effort columns reads its catches.
  auto* stock = kind == nkStock ? ObjectOf<TMSStock>(selected) : nullptr;
  const TSelectionImport what = stock && !stock->OwnsEffort() ? TSelectionImport::Catch
                                                              : TSelectionImport::CatchEffort;
  if (!ImportFromSelection(what, *ModelOf(selected))) return;
  // A successful import does not rebuild the tree, so the selection still stands for the same
  // stock or community and AddCatchEffortModel adds the gear models there.
  AddCatchEffortModel();
}

void TfmProbabAssess::AddCatchEffortModel() {
  QTreeWidgetItem* selected = Selected();
  const int kind = KindOf(selected);
  if (running_ || !KindIn(kind, {nkStock, nkCommunity}) || Level(selected) < 2) return;
  std::vector<TDataVector*> columns;
  if (kind == nkStock) {
    ObjectOf<TMSStock>(selected)->AddGearGLMs(columns);
  } else {
    ObjectOf<TSpAbModel>(selected)->AddCatchEffortGLMs(columns);
  }
  Rebuild();
}

void TfmProbabAssess::AddPopIndex() {
  QTreeWidgetItem* selected = Selected();
  const int kind = KindOf(selected);
  if (running_ || !KindIn(kind, {nkStock, nkCommunity})) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (kind == nkStock) {
    // The new index starts with an empty data vector.
    ObjectOf<TMSStock>(selected)->AddIndex(std::make_unique<TDataVector>());
  } else {
    ObjectOf<TSpAbModel>(selected)->AddEmptyIndices();
  }
  QApplication::restoreOverrideCursor();
  Rebuild();
}

// Shared path of the Excel actions that read into the model of the selected entry: the kind must
// be one of kinds and the entry below the root.
void TfmProbabAssess::ImportIntoSelected(TSelectionImport what, std::initializer_list<int> kinds) {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), kinds) || Level(selected) < 1) return;
  TModel* target = ModelOf(selected);
  if (!target || !ImportFromSelection(what, *target)) return;
  // Frequency data changes a member's rows, so the list's combined model is rebuilt.
  if (what == TSelectionImport::FrequencyData) Document().ProbabilityModels().RebuildCombination();
  // The smoothing matrix shows nowhere in the tree.
  if (what != TSelectionImport::SmoothingMatrix) Rebuild();
}

void TfmProbabAssess::AddFrequencyDataExcel() {
  ImportIntoSelected(TSelectionImport::FrequencyData, {nkIncluded, nkExcluded, nkNestedList});
}

void TfmProbabAssess::AddCatchExcel() {
  ImportIntoSelected(TSelectionImport::Catch, {nkStock, nkCommunity});
}

void TfmProbabAssess::AddEffortExcel() {
  ImportIntoSelected(TSelectionImport::Effort, {nkStock, nkCommunity});
}

void TfmProbabAssess::AddCatchEffortExcel() {
  ImportIntoSelected(TSelectionImport::CatchEffort, {nkStock, nkCommunity});
}

void TfmProbabAssess::AddIndexModelExcel() {
  ImportIntoSelected(TSelectionImport::IndexModel, {nkStock, nkCommunity});
}

void TfmProbabAssess::AddGLMDataExcel() {
  ImportIntoSelected(TSelectionImport::GLMData, {nkLinear, nkDependentParam});
}

void TfmProbabAssess::AddParamGLMDataExcel() {
  ImportIntoSelected(TSelectionImport::ParameterGLMData, {nkNestedList});
}

void TfmProbabAssess::AddSmoothingMatrixExcel() {
  ImportIntoSelected(TSelectionImport::SmoothingMatrix, {nkIncluded, nkExcluded, nkNestedList});
}

void TfmProbabAssess::AddInterviewDataExcel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || KindOf(selected) != nkInterview) return;
  auto* interview = ObjectOf<TStockAssessmentInterview>(selected);
  // The interview's density is the nearest included, excluded or nested-list entry above it;
  // without one nothing is imported.
  QTreeWidgetItem* owner = selected->parent();
  while (owner && !KindIn(KindOf(owner), {nkIncluded, nkExcluded, nkNestedList}))
    owner = owner->parent();
  if (!owner) return;
  auto* density = ObjectOf<TKernelPDF>(owner);
  if (!ImportFromSelection(TSelectionImport::InterviewData, *interview)) return;
  Rebuild();
  // The answers read, for checking, beside the screen.
  auto* dialog = new TfmDataEdit(Document(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->EditInterview(*interview, *density, false);
  dialog->open();
}

void TfmProbabAssess::NewFrequencyDataExcel() {
  // Needs a built tree, since the new member is selected under its root afterwards.
  if (running_ || tvKernels_->topLevelItemCount() == 0 || !SpreadsheetReady()) return;
  TKernelPDFList& list = Document().ProbabilityModels();
  TDocumentSnapshot snapshot(Document());
  std::string failure;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    list.NewFrequencyFromSheet(workbook_.Selection(), nullptr);
  } catch (const EKernel& error) {
    // Unknown names, too many columns, rows outside the bounds: no new member.
    failure = error.what();
  } catch (const std::exception&) {
    failure = kImportError;
  }
  QApplication::restoreOverrideCursor();
  if (!failure.empty()) {
    if (snapshot.Restore()) Rebuild();
    ShowMessage(failure);
    return;
  }
  // The selection is stored only after a successful read.
  Document().StoreModelSelection();
  Rebuild();
  // The new member is the last entry under the root.
  QTreeWidgetItem* root = tvKernels_->topLevelItem(0);
  tvKernels_->setCurrentItem(root->child(root->childCount() - 1));
}

// The probability model an export writes: the list for the root, else the member of the
// first-level entry above the selection.
TKernelPDF* TfmProbabAssess::ExportedModel() const {
  QTreeWidgetItem* selected = Selected();
  if (!selected) return nullptr;
  return KindOf(selected) == nkList ? ObjectOf<TKernelPDF>(selected)
                                    : ObjectOf<TKernelPDF>(MemberEntry(selected));
}

void TfmProbabAssess::ExportSampleExcel() {
  if (running_ || !ExportedModel() || !SpreadsheetReady()) return;
  // ExportedModel is read again; the selection cannot change between the check and the export. A
  // null sheet exports nothing.
  if (TSheet* sheet = newSheet_()) ExportedModel()->ExportData(*sheet);
}

void TfmProbabAssess::ExportSmoothingMatrixExcel() {
  if (running_ || !ExportedModel() || !SpreadsheetReady()) return;
  if (TSheet* sheet = newSheet_()) ExportedModel()->ExportSmoothing(*sheet);
}

// -- New models --------------------------------------------------------------------------------

void TfmProbabAssess::NewProbability() {
  // With nothing selected the root is used.
  QTreeWidgetItem* node = Selected() ? Selected() : tvKernels_->topLevelItem(0);
  if (running_ || !node) return;
  while (node->parent() && KindOf(node) != nkNestedList) node = node->parent();
  node->setExpanded(true);
  auto* target = ObjectOf<TKernelPDFList>(node);
  if (!target) return;
  TfmParameters chooser(this);
  chooser.ListParameters(*target);
  if (runDialog_(chooser) != QDialog::Accepted) return;
  // Starts without parameters; the chooser adds the ticked ones.
  auto kernel = std::make_unique<TKernelPDF>(0);
  chooser.DefineKernel(*kernel);
  // Nothing ticked: no model.
  if (kernel->Count() == 0) return;
  TKernelPDF& added = target->AddModel(std::move(kernel));
  Document().StoreModelSelection();
  Rebuild();
  // Rebuild keeps the old selection by position; the new model's entry is then found by its
  // address.
  SelectEntryOf(&added);
}

void TfmProbabAssess::NewSourceModel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {nkIncluded, nkExcluded, nkNestedList})) return;
  auto* member = ObjectOf<TKernelPDF>(selected);
  TOrvelCatchEffort& document = Document();
  TfmModelEdit editor(document, this);
  TSourceKinds offered;
  for (int kind : {ekDependent, ekStock, ekGLM, ekInterview}) offered.set(kind);
  // A community source is offered only when the document's model type is not logistic.
  if (document.ModelType() != mtLogistic) offered.set(ekCommunity);
  editor.SetupEditor(*member, nullptr, offered, nullptr);
  if (runDialog_(editor) != QDialog::Accepted) return;
  // Taken after the dialog, so a cancelled dialog costs nothing; any exception while the sources
  // are swapped puts the document back.
  TDocumentSnapshot snapshot(document);
  try {
    // The old source goes first, with the member's views of it; the editor's links then
    // attach the member to the new one.
    member->DetachAll();
    member->SetSource(nullptr);
    std::unique_ptr<TModel> created = editor.StoreModel(nullptr, nullptr);
    const bool interview = dynamic_cast<TStockAssessmentInterview*>(created.get()) != nullptr;
    member->SetSource(std::move(created));
    if (interview) document.InterviewCatchability();
  } catch (const std::exception& error) {
    snapshot.Restore();
    Rebuild();
    ShowMessage(error.what());
    return;
  }
  Rebuild();
}

// Searches depth first for the first entry whose stored address equals object; when none matches
// the selection stays as it was.
void TfmProbabAssess::SelectEntryOf(const void* object) {
  const std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find =
      [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
    if (ObjectOf<void>(item) == object) return item;
    for (int i = 0; i < item->childCount(); ++i)
      if (QTreeWidgetItem* found = find(item->child(i))) return found;
    return nullptr;
  };
  for (int i = 0; i < tvKernels_->topLevelItemCount(); ++i) {
    if (QTreeWidgetItem* found = find(tvKernels_->topLevelItem(i))) {
      tvKernels_->setCurrentItem(found);
      return;
    }
  }
}

// -- Drag and drop -------------------------------------------------------------------------------

namespace {

// The nearest probability model entry (kinds 1..3) above item.
QTreeWidgetItem* EnclosingDensity(QTreeWidgetItem* item) {
  for (QTreeWidgetItem* up = item ? item->parent() : nullptr; up; up = up->parent())
    if (KindIn(TfmProbabAssess::KindOf(up), {nkIncluded, nkExcluded, nkNestedList})) return up;
  return nullptr;
}

}  // namespace

// Two drops are allowed, in either direction since the shallower entry is the target: a parameter
// onto a member's parameter, linking it to that column, when the column comes from below the same
// member; or a member onto another with as many parameters, to share the smoothing matrix.
bool TfmProbabAssess::CanDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* under) const {
  if (running_ || !dragged || !under || dragged == under) return false;
  if (dragged->treeWidget() != tvKernels_ || under->treeWidget() != tvKernels_) return false;
  // The shallower entry is the target; on equal levels the one under the pointer.
  const bool draggedIsTarget = Level(dragged) < Level(under);
  QTreeWidgetItem* target = draggedIsTarget ? dragged : under;
  QTreeWidgetItem* source = draggedIsTarget ? under : dragged;
  const int targetKind = KindOf(target);
  const int sourceKind = KindOf(source);
  if (KindIn(targetKind, {nkSmoothedParam, nkParam})) {
    // The source may be a plain, smoothed or source-model parameter.
    if (!KindIn(sourceKind, {nkSmoothedParam, nkParam, nkSourceParam})) return false;
    QTreeWidgetItem* owner = target->parent();
    if (!KindIn(KindOf(owner), {nkIncluded, nkExcluded, nkNestedList})) return false;
    // The column has to come from below the same member, for example a parameter of its stock.
    if (EnclosingDensity(source) != owner) return false;
    // The source's parent must carry a model, whose column is what gets attached.
    return ModelOf(source->parent()) != nullptr;
  }
  if (KindIn(targetKind, {nkIncluded, nkExcluded, nkNestedList}) &&
      KindIn(sourceKind, {nkIncluded, nkExcluded, nkNestedList})) {
    // Smoothing matrices of another size cannot be shared.
    return ObjectOf<TKernelPDF>(target)->Count() == ObjectOf<TKernelPDF>(source)->Count();
  }
  return false;
}

bool TfmProbabAssess::Drop(QTreeWidgetItem* dragged, QTreeWidgetItem* under) {
  if (!CanDrop(dragged, under)) return false;
  const bool draggedIsTarget = Level(dragged) < Level(under);
  QTreeWidgetItem* target = draggedIsTarget ? dragged : under;
  QTreeWidgetItem* source = draggedIsTarget ? under : dragged;
  try {
    if (KindIn(KindOf(target), {nkSmoothedParam, nkParam})) {
      QTreeWidgetItem* owner = target->parent();
      TModel* from = ModelOf(source->parent());
      // The column number is the source's position under its model; positions past the parameters
      // (sample size, goodness of fit, columns) are refused below.
      const int column = source->parent()->indexOfChild(source);
      if (column >= from->Count()) return false;
      ObjectOf<TKernelPDF>(owner)->AttachParameterColumn(owner->indexOfChild(target),
                                                          &from->Column(column));
    } else {
      // Target first, source second, as CanDrop chose them.
      TKernelPDF::ShareSmoothing(*ObjectOf<TKernelPDF>(target), *ObjectOf<TKernelPDF>(source));
    }
  } catch (const std::exception& error) {
    ShowMessage(error.what());
    // The tree is rebuilt even on failure, since the attempt may have changed the document part
    // way.
    Rebuild();
    return false;
  }
  Rebuild();
  return true;
}

// Drags entering or moving over the viewport are accepted, as links, only when they come from this
// tree and CanDrop allows the pair; drops are accepted with no action and the real work queued.
bool TfmProbabAssess::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tvKernels_->viewport()) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      const QPoint at = drag->position().toPoint();
      // Over the topmost visible entry the tree scrolls up by one.
      if (event->type() == QEvent::DragMove && tvKernels_->itemAt(at) == tvKernels_->itemAt(0, 1))
        tvKernels_->verticalScrollBar()->setValue(tvKernels_->verticalScrollBar()->value() - 1);
      // The dragged entry is the current one, since a drag starts from the entry the user pressed.
      const bool accepted = drag->source() == tvKernels_ &&
                            CanDrop(tvKernels_->currentItem(), tvKernels_->itemAt(at));
      if (accepted) {
        drag->setDropAction(Qt::LinkAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (drop->source() == tvKernels_) {
        // The drop rebuilds the tree: it runs once the drag is done with the entries.
        const std::vector<int> dragged = PathOf(tvKernels_->currentItem());
        const std::vector<int> under = PathOf(tvKernels_->itemAt(drop->position().toPoint()));
        // Positions rather than pointers are passed on and looked up again when the timer fires,
        // so an entry freed meanwhile is never dereferenced.
        QTimer::singleShot(0, this, [this, dragged, under] {
          if (!dragged.empty() && !under.empty())
            Drop(ItemAt(tvKernels_, dragged), ItemAt(tvKernels_, under));
        });
      }
      // IgnoreAction keeps the view from moving or removing the dragged entry itself.
      drop->setDropAction(Qt::IgnoreAction);
      drop->accept();
      return true;
    }
    default:
      return QMainWindow::eventFilter(watched, event);
  }
}

// -- Parameter data, dependence and transforms ------------------------------------------------

void TfmProbabAssess::MakeParamGLM() {
  // Toggles whether parameter i of the nested list has parameter data; i is the parameter entry's
  // position under the list, which equals its number.
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {nkSmoothedParam, nkParam})) return;
  QTreeWidgetItem* entry = selected->parent();
  if (KindOf(entry) != nkNestedList) return;
  auto* list = ObjectOf<TKernelPDFList>(entry);
  const int i = entry->indexOfChild(selected);
  if (i >= list->Count()) return;
  // The list's path is taken before the rebuild, which frees its entry, and used afterwards to
  // expand it and its children.
  const std::vector<int> path = PathOf(entry);
  list->SetParameterData(i, !list->HasParameterData(i));
  Rebuild();
  if (QTreeWidgetItem* shown = ItemAt(tvKernels_, path)) {
    shown->setExpanded(true);
    for (int c = 0; c < shown->childCount(); ++c) shown->child(c)->setExpanded(true);
  }
}

void TfmProbabAssess::SwitchParameterDependence() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {nkDependentParam, nkIndependentParam})) return;
  QTreeWidgetItem* data = selected->parent();
  if (KindOf(data) != nkGLMData) return;
  auto* list = ObjectOf<TKernelPDFList>(data->parent());
  // Entries under GLM Data skip parameters without data, so their position is not the parameter
  // number; the parameter is looked up by the entry's text.
  const int i = list->IndexOfName(ToStd(selected->text(0)));
  try {
    list->SetDependent(i, !list->IsDependent(i));
  } catch (const std::exception& error) {
    ShowMessage(error.what());
    return;
  }
  // Path taken before the rebuild, which frees the entry.
  const std::vector<int> path = PathOf(data);
  Rebuild();
  if (QTreeWidgetItem* shown = ItemAt(tvKernels_, path)) shown->setExpanded(true);
}

// One checkable entry per transform in an exclusive group, with the column's current transform
// checked; choosing one calls ChangeLinkTransform for this link.
QMenu* TfmProbabAssess::TransformPopup(QTreeWidgetItem* link) {
  QTreeWidgetItem* parameter = link->parent();
  QTreeWidgetItem* owner = parameter ? parameter->parent() : nullptr;
  TModel* model = ModelOf(owner);
  if (!model) return nullptr;
  const int i = owner->indexOfChild(parameter);
  if (i >= model->Count()) return nullptr;
  auto* menu = new QMenu(tr("Transform"), this);
  auto* group = new QActionGroup(menu);
  // t is the transform number the column stores.
  for (int t = 0; t < kTransformCount; ++t) {
    QAction* item = menu->addAction(QString::fromLatin1(TransformNames[t]));
    item->setCheckable(true);
    item->setChecked(model->Column(i).GetTransform() == t);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, link, t] { ChangeLinkTransform(link, t); });
  }
  popups_.push_back(menu);
  return menu;
}

void TfmProbabAssess::ChangeLinkTransform(QTreeWidgetItem* link, int transform) {
  // Checked again in case the tree changed since the popup was built.
  if (running_ || KindOf(link) != nkLink) return;
  QTreeWidgetItem* parameter = link->parent();
  QTreeWidgetItem* owner = parameter->parent();
  TModel* model = ModelOf(owner);
  if (!model) return;
  const int i = owner->indexOfChild(parameter);
  if (i >= model->Count()) return;
  // Data the transform does not suit leave the column untransformed, without a message.
  model->SetColumnTransform(i, transform);
  Rebuild();
}

// -- Editing ---------------------------------------------------------------------------------

void TfmProbabAssess::EditData() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !selected) return;
  TfmDataEdit dialog(Document(), this);
  switch (KindOf(selected)) {
    case nkList:
    case nkIncluded:
    case nkExcluded:
    case nkNestedList:
      dialog.EditDensity(*ObjectOf<TKernelPDF>(selected));
      break;
    case nkStock:
      dialog.EditStock(*ObjectOf<TMSStock>(selected));
      break;
    case nkCommunity:
      dialog.EditCommunity(*ObjectOf<TSpAbModel>(selected));
      break;
    case nkLinear:
    case nkDependentParam:
      // A dependent parameter's model is its GLM, seen here as a linear model.
      dialog.EditLinearModel(*dynamic_cast<TLinearModel*>(ModelOf(selected)));
      break;
    case nkInterview: {
      QTreeWidgetItem* owner = selected->parent();
      while (owner && !KindIn(KindOf(owner), {nkIncluded, nkExcluded, nkNestedList}))
        owner = owner->parent();
      if (!owner) return;
      dialog.EditInterview(*ObjectOf<TStockAssessmentInterview>(selected),
                           *ObjectOf<TKernelPDF>(owner), true);
      break;
    }
    case nkGLMData:
      // The GLM Data entry carries no object; the data belong to the nested list above it.
      dialog.EditDensityList(*ObjectOf<TKernelPDFList>(selected->parent()));
      break;
    default:
      return;
  }
  dialog.exec();
  Rebuild();
}

void TfmProbabAssess::EditModel() {
  QTreeWidgetItem* selected = Selected();
  const int kind = KindOf(selected);
  if (running_ || !KindIn(kind, {1, 2, 3, 6, 7, 8, 14})) return;
  // A member is edited with the kernel editor; its changes are taken over only on OK, but the tree
  // is rebuilt either way.
  if (KindIn(kind, {nkIncluded, nkExcluded, nkNestedList})) {
    TfmEditKernel editor(this);
    editor.ShowKernel(*ObjectOf<TKernelPDF>(selected));
    if (runDialog_(editor) == QDialog::Accepted) editor.StoreKernel();
    Rebuild();
    return;
  }
  // A source model: its kind stays; a GLM under a stock is edited with the stock.
  auto* member = ObjectOf<TKernelPDF>(MemberEntry(selected));
  if (!member) return;
  // When the source's parent is a stock, the model is a GLM of that stock and the stock goes to
  // the editor with it.
  TMSStock* stock =
      KindOf(selected->parent()) == nkStock ? ObjectOf<TMSStock>(selected->parent()) : nullptr;
  TModel* model = ModelOf(selected);
  TfmModelEdit editor(Document(), this);
  // An empty set of kinds: the editor keeps the model's kind.
  editor.SetupEditor(*member, stock, TSourceKinds{}, model);
  if (runDialog_(editor) == QDialog::Accepted) {
    try {
      editor.StoreModel(stock, model);
    } catch (const std::exception& error) {
      ShowMessage(error.what());
    }
  }
  Rebuild();
}

void TfmProbabAssess::AddGLMPopIndex() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || KindOf(selected) != nkStock) return;
  auto* member = ObjectOf<TKernelPDF>(MemberEntry(selected));
  if (!member) return;
  auto* stock = ObjectOf<TMSStock>(selected);
  auto glm = std::make_unique<TGLM>();
  // The new GLM starts with an empty response column.
  glm->SetYColumn(std::make_unique<TDataVector>());
  TfmModelEdit editor(Document(), this);
  TSourceKinds offered;
  offered.set(ekGLM);
  // The editor keeps the new model: into the stock on OK, freed with the editor otherwise.
  editor.SetupNewModel(*member, stock, offered, std::move(glm));
  if (runDialog_(editor) != QDialog::Accepted) return;
  try {
    editor.StoreModel(stock, nullptr);
  } catch (const std::exception& error) {
    ShowMessage(error.what());
  }
  Rebuild();
}

void TfmProbabAssess::Rename() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !selected) return;
  building_ = true;
  // setFlags emits itemChanged, so building_ keeps it from counting as a rename.
  selected->setFlags(selected->flags() | Qt::ItemIsEditable);
  building_ = false;
  // When the edit is committed itemChanged arrives and ItemRenamed takes the text over.
  tvKernels_->editItem(selected);
}

// Takes the edited text into the object behind the entry: a model other than an interview, or a
// data column; for any other entry the text lasts only until the rebuild. Editing is switched off
// again first, under building_, because setFlags emits itemChanged itself.
void TfmProbabAssess::ItemRenamed(QTreeWidgetItem* item, int) {
  if (building_) return;
  building_ = true;
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  const std::string text = ToStd(item->text(0));
  const int kind = KindOf(item);
  // An interview keeps its name: its entry's text is only shown.
  if (TModel* model = ModelOf(item); model && kind != nkInterview) {
    model->SetName(text);
  } else if (kind == nkColumn) {
    ObjectOf<TDataVector>(item)->SetName(text);
  }
  building_ = false;
  // Parameter entries show a name and a value: the rebuild puts their text back.
  Rebuild();
}

}  // namespace sarvenna
