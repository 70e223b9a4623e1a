#include "ui/probability/ProbabilityScreen.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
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
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <sstream>

#include "assessment/AssessmentBuilder.h"
#include "assessment/OrvelCatchEffort.h"
#include "numerics/Messages.h"
#include "numerics/ValueStream.h"
#include "probability/KernelPDFList.h"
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
#include "ui/probability/BackgroundTask.h"
#include "ui/probability/CatchEffortSelection.h"
#include "ui/widgets/CoreServices.h"
#include "ui/wizard/NewModelWizard.h"

namespace sarvenna {

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kObjectRole = Qt::UserRole + 1;

constexpr const char* kImportError =
    "Error importing from Excel: Check correct data range is selected on the active sheet";
constexpr const char* kCannotDelete = "You cannot delete this model";
constexpr const char* kStructureError = "Model structure error";

// The two ends of the screen's gradients (blue-green-red in the low three bytes).
QColor FromTriple(int value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}
constexpr int kGradientLow = 10053222;
constexpr int kGradientHigh = 14934203;

// The picture of each entry kind: a small coloured badge with a letter that says what the
// entry is.
QIcon KindIcon(int kind) {
  static const char* letters = "LPXDSsMCGcpfkIYyNn";
  static const QColor colours[] = {
      QColor(40, 70, 140),  QColor(30, 130, 60),  QColor(150, 150, 150), QColor(90, 60, 140),
      QColor(200, 120, 20), QColor(170, 150, 110), QColor(20, 110, 160), QColor(20, 140, 140),
      QColor(160, 40, 90),  QColor(110, 110, 110), QColor(190, 140, 40), QColor(60, 60, 60),
      QColor(120, 80, 30),  QColor(140, 50, 40),  QColor(60, 100, 170),  QColor(130, 130, 170),
      QColor(90, 60, 140),  QColor(80, 80, 80)};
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
  return static_cast<T*>(reinterpret_cast<void*>(item->data(0, kObjectRole).value<quintptr>()));
}

// The model an entry of kinds 0..3, 6..8, 13 or 14 carries, seen as a model.
TModel* ModelOf(const QTreeWidgetItem* item) {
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
  int level = -1;
  for (; item; item = item->parent()) ++level;
  return level;
}

// Position path of an entry from the top, for finding it again after a rebuild.
std::vector<int> PathOf(const QTreeWidgetItem* item) {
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
  for (int index : path) {
    QTreeWidgetItem* next = item ? item->child(index) : tree->topLevelItem(index);
    if (!next) break;
    item = next;
  }
  return item;
}

void CollectExpanded(QTreeWidgetItem* item, std::vector<std::vector<int>>& paths) {
  if (item->isExpanded()) paths.push_back(PathOf(item));
  for (int i = 0; i < item->childCount(); ++i) CollectExpanded(item->child(i), paths);
}

}  // namespace

TfmProbabAssess::TfmProbabAssess(std::function<TOrvelCatchEffort&()> document,
                                 TWorkbook& workbook, QWidget* parent)
    : QMainWindow(parent), document_(std::move(document)), workbook_(workbook) {
  setWindowTitle(tr("Probability Models"));
  setObjectName(QStringLiteral("fmProbabAssess"));
  openSpreadsheet_ = [] { return SpreadsheetWorking; };
  newSheet_ = [this]() -> TSheet* { return &workbook_.AddSheet(); };
  keepResults_ = [] { return false; };
  task_ = new TBackgroundTask(this);

  tvKernels_ = new QTreeWidget;
  tvKernels_->setObjectName(QStringLiteral("tvKernels"));
  tvKernels_->setHeaderHidden(true);
  tvKernels_->setContextMenuPolicy(Qt::CustomContextMenu);
  tvKernels_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(tvKernels_, &QTreeWidget::customContextMenuRequested, this,
          &TfmProbabAssess::ShowPopup);
  connect(tvKernels_, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  connect(tvKernels_, &QTreeWidget::itemChanged, this, &TfmProbabAssess::ItemRenamed);

  CreateActions();

  edModelDraws_ = new QSpinBox;
  edModelDraws_->setObjectName(QStringLiteral("edModelDraws"));
  edModelDraws_->setRange(50, 5000);
  edModelDraws_->setSingleStep(50);
  edModelDraws_->setAlignment(Qt::AlignRight);
  edModelDraws_->setToolTip(tr("Number of random draws to be made from probability"));
  connect(edModelDraws_, &QSpinBox::valueChanged, this, [this](int value) {
    if (!building_) Document().SetNumberOfSimulations(value);
  });

  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->addWidget(tvKernels_, 1);
  auto* drawsRow = new QHBoxLayout;
  drawsRow->addWidget(new QLabel(tr("Model Draws")));
  drawsRow->addWidget(edModelDraws_);
  leftLayout->addLayout(drawsRow);
  for (const char* name : {"ExpertNewModel", "Boot", "DrawPosteriorSample"}) {
    auto* button = new QPushButton;
    QAction* action = Action(QString::fromLatin1(name));
    button->setText(action->text());
    button->setToolTip(action->toolTip());
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    connect(action, &QAction::changed, button,
            [button, action] { button->setEnabled(action->isEnabled()); });
    leftLayout->addWidget(button);
  }

  plotPane_ = new QLabel(tr("Select a probability model and choose Plot"));
  plotPane_->setObjectName(QStringLiteral("frmPlot"));
  static_cast<QLabel*>(plotPane_)->setAlignment(Qt::AlignCenter);

  auto* splitter = new QSplitter;
  splitter->addWidget(left);
  splitter->addWidget(plotPane_);
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);

  progressFill_ = new QProgressBar;
  progressFill_->setRange(0, 100);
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

  CreateMenus();
  UpdateActions();
  resize(900, 600);
}

TfmProbabAssess::~TfmProbabAssess() {
  ClearTree();
}

// -- Actions ---------------------------------------------------------------------------------

void TfmProbabAssess::CreateActions() {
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
}

QAction* TfmProbabAssess::Action(const QString& name) const {
  return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

void TfmProbabAssess::CreateMenus() {
  const auto a = [this](const char* name) { return Action(QString::fromLatin1(name)); };
  QMenu* newMenu = menuBar()->addMenu(tr("&New"));
  newMenu->addAction(a("ExpertNewModel"));
  newMenu->addAction(a("Delete"));
  QMenu* model = menuBar()->addMenu(tr("&Model"));
  model->addAction(a("EditData"));
  model->addAction(a("EditModel"));
  model->addAction(a("FitModel"));
  model->addAction(a("Boot"));
  model->addAction(a("UpdateAll"));
  QMenu* probability = menuBar()->addMenu(tr("&Probability Model"));
  probability->addAction(a("DrawPosteriorSample"));
  QMenu* excel = probability->addMenu(tr("&Excel"));
  excel->addAction(a("AddFrequencyDataExcel"));
  excel->addAction(a("ExportSampleExcel"));
  probability->addAction(a("EnableKernel"));
  QMenu* population = menuBar()->addMenu(tr("P&opulation Model"));
  QMenu* populationExcel = population->addMenu(tr("&Excel"));
  populationExcel->addAction(a("AddCatchEffortModelExcel"));
}

void TfmProbabAssess::UpdateActions() {
  QTreeWidgetItem* item = Selected();
  const int k = item ? KindOf(item) : -1;
  const bool working = SpreadsheetWorking;
  const auto set = [this](const char* name, bool enabled) {
    Action(QString::fromLatin1(name))->setEnabled(enabled && !running_);
  };
  set("ExpertNewModel", true);
  set("Boot", KindIn(k, {1, 3, 6, 7, 8, 14}));
  set("DrawPosteriorSample", k == nkList);
  set("ExportSampleExcel", KindIn(k, {0, 3}) && working);
  set("FitModel", KindIn(k, {6, 7, 8, 14}));
  set("EnableKernel", KindIn(k, {1, 2, 4, 5}));
  Action(QStringLiteral("EnableKernel"))
      ->setText(KindIn(k, {nkExcluded, nkParam}) ? tr("Enable") : tr("Disable"));
  set("EditModel", KindIn(k, {1, 2, 3}));
  set("Delete", KindIn(k, {1, 2, 3, 5, 6, 7, 8, 12, 14}));
  set("AddFrequencyDataExcel", KindIn(k, {1, 2, 3}) && working);
  // At the root the selection becomes a new member with its own stock; on a stock it adds
  // the gears' catch-and-effort models.
  set("AddCatchEffortModelExcel", KindIn(k, {0, 6}) && working);
  set("EditData", !running_);
  set("UpdateAll", !running_);
  set("Rename", !running_);
}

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
      menu->addActions({a("EditData"), a("ExportSampleExcel"), a("DrawPosteriorSample"),
                        a("AddCatchEffortModelExcel"), a("Rename")});
      break;
    case nkIncluded:
    case nkExcluded: {
      menu = new QMenu(tr("Probability"), this);
      menu->addActions({a("EnableKernel"), a("EditData"), a("EditModel")});
      QMenu* excel = menu->addMenu(tr("Excel"));
      excel->addActions({a("AddFrequencyDataExcel"), a("ExportSampleExcel")});
      menu->addActions({a("Delete"), a("Rename")});
      break;
    }
    case nkNestedList:
      menu = new QMenu(tr("Dependent"), this);
      menu->addActions({a("EditData"), a("Delete"), a("Boot"), a("Rename")});
      break;
    case nkStock:
    case nkCommunity: {
      menu = new QMenu(tr("Population"), this);
      menu->addActions({a("EditData"), a("FitModel")});
      QMenu* excel = menu->addMenu(tr("Excel"));
      excel->addAction(a("AddCatchEffortModelExcel"));
      menu->addActions({a("Delete"), a("Boot"), a("Rename")});
      break;
    }
    case nkLinear:
      menu = new QMenu(tr("GLM"), this);
      menu->addActions({a("EditData"), a("FitModel"), a("Rename"), a("Boot"), a("Delete")});
      break;
    case nkInterview:
      menu = new QMenu(tr("Interview"), this);
      menu->addActions({a("EditData"), a("Rename")});
      break;
    default:
      return nullptr;
  }
  popups_.push_back(menu);
  return menu;
}

void TfmProbabAssess::ShowPopup(const QPoint& position) {
  // A right click selects the entry under the pointer first.
  if (QTreeWidgetItem* item = tvKernels_->itemAt(position)) tvKernels_->setCurrentItem(item);
  if (QMenu* menu = PopupFor(Selected())) menu->popup(tvKernels_->viewport()->mapToGlobal(position));
}

// -- Tree ------------------------------------------------------------------------------------

int TfmProbabAssess::KindOf(const QTreeWidgetItem* item) {
  return item ? item->data(0, kKindRole).toInt() : -1;
}

QTreeWidgetItem* TfmProbabAssess::Selected() const {
  return tvKernels_->currentItem();
}

QTreeWidgetItem* TfmProbabAssess::MemberEntry(QTreeWidgetItem* item) const {
  if (!item || !item->parent()) return nullptr;
  while (item->parent()->parent()) item = item->parent();
  return item;
}

QTreeWidgetItem* TfmProbabAssess::AddItem(QTreeWidgetItem* parent, int kind,
                                          const std::string& text, void* object) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvKernels_);
  item->setText(0, ToQt(text));
  item->setIcon(0, KindIcon(kind));
  item->setData(0, kKindRole, kind);
  item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
  return item;
}

void TfmProbabAssess::ClearTree() {
  building_ = true;
  tvKernels_->clear();
  building_ = false;
}

void TfmProbabAssess::DocumentReplaced() {
  // What the wizard holds was entered for the document that went.
  if (wizard_) wizard_->Cancel();
  ClearTree();
  if (isVisible()) BuildTree();
}

void TfmProbabAssess::BuildTree() {
  building_ = true;
  tvKernels_->clear();
  TKernelPDFList& list = Document().ProbabilityModels();
  QTreeWidgetItem* root = AddItem(nullptr, nkList, list.Name(), &list);
  QTreeWidgetItem* parameters = AddItem(root, nkSmoothedParam, "Parameters");
  for (int i = 0; i < list.Count(); ++i)
    AddItem(parameters, list.IsSmoothed(i) ? nkSmoothedParam : nkParam, list.ParameterText(i));
  AddItem(root, nkSampleSize, std::to_string(list.UsedRows()));
  for (int k = 0; k < list.ModelCount(); ++k) AddMemberNode(root, list.Member(k));
  root->setExpanded(true);
  tvKernels_->setCurrentItem(root);
  edModelDraws_->setValue(Document().NumberOfSimulations());
  building_ = false;
  UpdateActions();
}

void TfmProbabAssess::AddMemberNode(QTreeWidgetItem* parent, TKernelPDF* model) {
  if (!model) return;
  const int kind = dynamic_cast<TKernelPDFList*>(model) ? nkNestedList
                   : model->Included()  ? nkIncluded
                                        : nkExcluded;
  QTreeWidgetItem* entry = AddItem(parent, kind, model->Name(), model);
  AddParameterNodes(entry, *model);
  if (auto* nested = dynamic_cast<TKernelPDFList*>(model)) {
    if (nested->ParameterDataCount() > 0) {
      QTreeWidgetItem* data = AddItem(entry, nkGLMData, "GLM Data");
      for (int i = 0; i < nested->Count(); ++i) {
        if (!nested->HasParameterData(i)) continue;
        const std::string name = nested->ParameterData(i)->Name();
        if (TGLM* dependence = nested->IsDependent(i) ? nested->DependenceModel(i) : nullptr) {
          AddParameterNodes(AddItem(data, nkDependentParam, name, dependence), *dependence);
        } else {
          AddItem(data, nkIndependentParam, name);
        }
      }
    }
    AddSourceNodes(entry, nested->Source());
    for (int k = 0; k < nested->ModelCount(); ++k) AddMemberNode(entry, nested->Member(k));
  } else {
    AddSourceNodes(entry, model->Source());
  }
  tvKernels_->setCurrentItem(entry);
}

void TfmProbabAssess::AddParameterNodes(QTreeWidgetItem* entry, TModel& model) {
  auto* density = dynamic_cast<TKernelPDF*>(&model);
  for (int i = 0; i < model.Count(); ++i) {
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

void TfmProbabAssess::AddSourceNodes(QTreeWidgetItem* entry, TModel* model) {
  if (!model) return;
  const auto column = [this](QTreeWidgetItem* parent, TDataVector* data) {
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

void TfmProbabAssess::Rebuild() {
  std::vector<int> selected = PathOf(Selected());
  std::vector<std::vector<int>> expanded;
  for (int i = 0; i < tvKernels_->topLevelItemCount(); ++i)
    CollectExpanded(tvKernels_->topLevelItem(i), expanded);
  BuildTree();
  building_ = true;
  for (const auto& path : expanded)
    if (QTreeWidgetItem* item = ItemAt(tvKernels_, path)) item->setExpanded(true);
  if (QTreeWidgetItem* item = ItemAt(tvKernels_, selected)) tvKernels_->setCurrentItem(item);
  building_ = false;
  UpdateActions();
  emit ModelsChanged();
}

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
  BuildTree();
  if (wizard_ && wizard_->isVisible()) wizard_->raise();
}

// -- Long computations -----------------------------------------------------------------------

bool TfmProbabAssess::RunLong(const std::function<void(const TProgressCallback&)>& work) {
  TOrvelCatchEffort& document = Document();
  // The document as it was, to put back when the work is cancelled or fails part way.
  std::stringstream snapshot;
  {
    TWriter writer(snapshot);
    document.SaveToStream(writer);
    writer.FlushBuffer();
  }
  ClearTree();
  running_ = true;
  tvKernels_->setEnabled(false);
  UpdateActions();
  progressFill_->setValue(0);
  progressFill_->show();
  cancelButton_->show();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const TBackgroundTask::TOutcome outcome = task_->Run(work);
  QApplication::restoreOverrideCursor();
  progressFill_->hide();
  cancelButton_->hide();
  tvKernels_->setEnabled(true);
  running_ = false;
  if (outcome == TBackgroundTask::TOutcome::Cancelled ||
      outcome == TBackgroundTask::TOutcome::Failed) {
    // Stored state only: what the file does not keep (a fit's objective value, for one) is
    // what reopening the saved document would show.
    snapshot.seekg(0);
    TReader reader(snapshot);
    document.LoadFromStream(reader);
    if (outcome == TBackgroundTask::TOutcome::Failed) ShowFailure(task_->Message());
  }
  return outcome == TBackgroundTask::TOutcome::Done;
}

void TfmProbabAssess::CancelTask() {
  task_->Cancel();
}

void TfmProbabAssess::ShowFailure(const QString& message) {
  ShowMessage(ToStd(message));
}

void TfmProbabAssess::DrawPosteriorSample() {
  if (KindOf(Selected()) != nkList || running_) return;
  TOrvelCatchEffort& document = Document();
  RunLong([&document](const TProgressCallback& progress) { document.RedrawSample(progress); });
  Rebuild();
}

void TfmProbabAssess::Boot() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {1, 3, 6, 7, 8, 14}) || Level(selected) < 1) return;
  QTreeWidgetItem* entry = MemberEntry(selected);
  auto* member = ObjectOf<TKernelPDF>(entry);
  if (!member || entry->childCount() == 0) return;
  QTreeWidgetItem* last = entry->child(entry->childCount() - 1);
  if (!KindIn(KindOf(last), {1, 3, 6, 7, 8, 14})) return;
  TModel* source = ModelOf(last);
  TOrvelCatchEffort& document = Document();
  const int rows = document.NumberOfSimulations();
  RunLong([&document, member, source, rows](const TProgressCallback& progress) {
    if (dynamic_cast<TMSStock*>(source) && source == member->Source()) {
      // The stock's own bootstrap keeps the stock showing its fit afterwards.
      BootstrapStockMember(document, *member, rows, progress);
      return;
    }
    member->DropStandardisation();
    member->SetUsedRows(rows);
    source->Simulate(progress);
    document.ResetProbabilityModel();
  });
  Rebuild();
}

void TfmProbabAssess::FitModel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {6, 7, 8, 14}) || Level(selected) < 1) return;
  TModel* model = ModelOf(selected);
  std::string message;
  RunLong([model, &message](const TProgressCallback&) {
    if (auto* stock = dynamic_cast<TMSStock*>(model)) {
      if (!FitSourceStock(*stock, message)) throw EOrvel(message);
    } else {
      model->Fit();
    }
  });
  Rebuild();
}

// -- Members ---------------------------------------------------------------------------------

void TfmProbabAssess::SetWizardLinks(std::function<bool()> selectAvailable,
                                     std::function<void(int context)> help,
                                     std::function<bool(const TChartData&)> chartDataSink) {
  selectAvailable_ = std::move(selectAvailable);
  help_ = std::move(help);
  chartDataSink_ = std::move(chartDataSink);
}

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

void TfmProbabAssess::AddNewMember(TKernelPDF& model, bool boot) {
  if (QTreeWidgetItem* root = tvKernels_->topLevelItem(0)) {
    building_ = true;  // new entries are not renames
    AddMemberNode(root, &model);
    building_ = false;
  } else {
    // The tree was cleared meanwhile: built afresh it shows the new member last.
    BuildTree();
    QTreeWidgetItem* rebuilt = tvKernels_->topLevelItem(0);
    tvKernels_->setCurrentItem(rebuilt->child(rebuilt->childCount() - 1));
  }
  if (boot) {
    Boot();
    return;
  }
  // The list's own entries (its parameters and sample) now count the new member.
  Rebuild();
}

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

void TfmProbabAssess::Delete() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !selected || Level(selected) < 1) return;
  QTreeWidgetItem* parent = selected->parent();
  TKernelPDFList& list = Document().ProbabilityModels();
  const int kind = KindOf(selected);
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
        std::unique_ptr<TMSStock> removed = community->RemoveSpecies(*stock);
        if (auto* member = ObjectOf<TKernelPDF>(MemberEntry(selected)))
          removed->DetachDependents(*member);
        break;
      }
      if (kind == nkLinear && KindOf(parent) == nkStock) {
        auto* stock = ObjectOf<TMSStock>(parent);
        auto* glm = ObjectOf<TLinearModel>(selected);
        if (KindOf(parent->parent()) == nkCommunity)
          glm->DetachDependents(*ObjectOf<TSpAbModel>(parent->parent()));
        if (auto* member = ObjectOf<TKernelPDF>(MemberEntry(selected)))
          glm->DetachDependents(*member);
        if (auto* asGLM = dynamic_cast<TGLM*>(glm)) stock->RemoveGLM(*asGLM);
        break;
      }
      if (!KindIn(KindOf(parent), {1, 2, 3})) {
        ShowMessage(kStructureError);
        return;
      }
      dropSource(*ObjectOf<TKernelPDF>(parent));
      break;
    }
    case nkParam: {
      QTreeWidgetItem* owner = parent;
      if (!KindIn(KindOf(owner), {1, 2})) return;
      ObjectOf<TKernelPDF>(owner)->DeleteParameter(owner->indexOfChild(selected));
      break;
    }
    case nkLink: {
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

void TfmProbabAssess::AddCatchEffortModelExcel() {
  QTreeWidgetItem* selected = Selected();
  const int kind = KindOf(selected);
  if (running_ || !KindIn(kind, {nkList, nkStock}) || !SpreadsheetReady()) return;
  TOrvelCatchEffort& document = Document();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    const TMemoryRange range = workbook_.Selection();
    if (kind == nkList) {
      // Read and checked completely before the member is added: a bad selection adds nothing.
      const TCatchEffortTable table = ReadCatchEffortSelection(range, document.NumberOfGears());
      AddCatchEffortMember(document, table);
    } else {
      auto* stock = ObjectOf<TMSStock>(selected);
      stock->ImportColumns(range, stock->OwnsEffort(), true);
      std::vector<TDataVector*> columns;
      stock->AddGearGLMs(columns);
    }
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
}

void TfmProbabAssess::AddFrequencyDataExcel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {1, 2, 3}) || !SpreadsheetReady()) return;
  auto* model = ObjectOf<TKernelPDF>(selected);
  try {
    model->AddDataFromSheet(workbook_.Selection());
  } catch (const EModel& error) {
    ShowMessage(error.what());
    return;
  } catch (const std::exception&) {
    ShowMessage(kImportError);
    return;
  }
  Document().ProbabilityModels().RebuildCombination();
  Rebuild();
}

void TfmProbabAssess::ExportSampleExcel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !selected || !SpreadsheetReady()) return;
  auto* model = KindOf(selected) == nkList ? ObjectOf<TKernelPDF>(selected)
                                           : ObjectOf<TKernelPDF>(MemberEntry(selected));
  if (!model) return;
  if (TSheet* sheet = newSheet_()) model->ExportData(*sheet);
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
    default:
      return;
  }
  dialog.exec();
  Rebuild();
}

void TfmProbabAssess::EditModel() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !KindIn(KindOf(selected), {1, 2, 3})) return;
  TfmEditKernel editor(this);
  editor.ShowKernel(*ObjectOf<TKernelPDF>(selected));
  if (editor.exec() == QDialog::Accepted) editor.StoreKernel();
  Rebuild();
}

void TfmProbabAssess::Rename() {
  QTreeWidgetItem* selected = Selected();
  if (running_ || !selected) return;
  building_ = true;
  selected->setFlags(selected->flags() | Qt::ItemIsEditable);
  building_ = false;
  tvKernels_->editItem(selected);
}

void TfmProbabAssess::ItemRenamed(QTreeWidgetItem* item, int) {
  if (building_) return;
  building_ = true;
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  const std::string text = ToStd(item->text(0));
  const int kind = KindOf(item);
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
