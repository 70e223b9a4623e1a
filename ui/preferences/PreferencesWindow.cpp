/*
 * Edits the document's preference sample one fisher, or household, at a time: a fishery box, a
 * fisher box, and tabs for per-gear reference points, ranked catch-and-effort cards with a utility
 * chart, and category weights. Refresh copies the sample and the shown fisher into the widgets
 * with filling_ set, so their change signals are not taken as edits; later changes set edited_.
 * UpdateHH checks every grid number before writing any fisher data, then recomputes the fisher and
 * redraws. Navigation, adding, saving and hiding first flush pending edits through UpdateHH.
 * currentFisher_ is the zero-based shown index, or -1 when there are no fishers.
 */
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <sstream>

#include "assessment/OrvelCatchEffort.h"
#include "assessment/OrvelCommon.h"
#include "assessment/Scenarios.h"
#include "numerics/Exceptions.h"
#include "numerics/Messages.h"
#include "numerics/NumberFormat.h"
#include "preferences/Fisher.h"
#include "preferences/PreferenceFile.h"
#include "preferences/SocietySample.h"
#include "ui/main/MainWindow.h"
#include "ui/plot/HeatMapView.h"
#include "ui/plot/PlotFrame.h"
#include "ui/plot/SurfaceView.h"
#include "ui/widgets/CoreServices.h"
#include "ui/widgets/EditGrid.h"

namespace sarvenna {

namespace {

constexpr int kHelpContext = 6000;
constexpr const char* kDeleteQuestion = "The information will be deleted.";
constexpr const char* kImportError =
    "Error importing from Excel: Check correct data range is selected on the active sheet";
// Appended by PreferenceFileNameFor, and by SaveAsDialog when the chosen name lacks it in any
// letter case.
constexpr const char* kPreferenceExtension = ".UTL";
// Rows of the card grid: the fixed first and last cards around fifteen ranked ones.
constexpr int kCardRows = CardCount;
// Nodes per axis of the utility chart.
constexpr int kChartNodes = 9;

// The usual tooltips of the four constraint boxes; CheckConstraints puts them back whenever a
// limit holds.
constexpr const char* kMinCPUEHint = "Minimum CPUE before fisher leaves the fishery";
constexpr const char* kMaxEffortHint = "Maximum effort fisher can apply";
constexpr const char* kMinCatchHint =
    "Minimum catch in a unit time before fisher leaves the fishery";
constexpr const char* kMaxCPUEHint = "The maximum CPUE possible this fisher can cope with";

// Cells are filled, and later compared, using this same formatting; that is how UpdateHH tells an
// untouched cell from an edited one.
QString Number(double value) {
  return QString::fromStdString(FloatToStr(value));
}

QTableWidgetItem* Item(const QString& text, bool editable = true) {
  auto* item = new QTableWidgetItem(text);
  // Clears only the editable flag, so the item stays selectable.
  if (!editable) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

QString CellText(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  // A cell with no item reads as empty, which UpdateHH takes as 0.
  return item ? item->text().trimmed() : QString();
}

// Gear g's usual effort and its catch per unit effort over all catch categories (0 without
// effort).
std::pair<double, double> GearEffortAndRate(const TFisher& fisher, int g) {
  const double effort = fisher.CurrentEffort(g);
  double catches = 0;
  for (int k = 0; k < fisher.NumberOfCategories(); ++k) catches += fisher.CurrentCatch(g, k);
  // For example, effort 4 with catches 2 and 6 over two categories gives (4, 2).
  return {effort, effort > 0 ? catches / effort : 0.0};
}

// The box's value, or stored when the box still shows stored as Refresh put it there: a
// box rounds to its decimals, and taking the rounded value back would change the data.
double BoxValue(const QDoubleSpinBox* box, double stored) {
  // Example: stored 0.12345 in a 3-decimal box shows 0.123, so a box still at 0.123 returns
  // 0.12345, while 0.124 returns 0.124. The clamp matches what setValue did to an out-of-range
  // value: stored 150 in a 0..100 box shows 100, and a box left at 100 returns 150.
  const double shown = QString::number(stored, 'f', box->decimals()).toDouble();
  return box->value() == std::clamp(shown, box->minimum(), box->maximum()) ? stored : box->value();
}

QDoubleSpinBox* NumberBox(double maximum, int decimals, const QString& hint) {
  auto* box = new QDoubleSpinBox;
  // Zero is the floor, so none of these boxes takes a negative value.
  box->setRange(0, maximum);
  box->setDecimals(decimals);
  box->setToolTip(hint);
  return box;
}

}  // namespace

QString PreferenceFileNameFor(const std::string& sampleFileName) {
  // With no sample file name, the base is S followed by today's date in the locale's short format.
  QString name =
      sampleFileName.empty()
          ? QStringLiteral("S") + QLocale().toString(QDate::currentDate(), QLocale::ShortFormat)
          : QString::fromStdString(sampleFileName);
  // Spaces, slashes, colons and the other listed characters become underscores, so 'my sample'
  // gives my_sample.UTL and a date's separators do not end up in the file name.
  for (QChar& c : name) {
    if (c == ' ' || c == '#' || c == ',' || c == '/' || c == ':' || c == ';') c = '_';
  }
  return name + kPreferenceExtension;
}

// -- Construction -------------------------------------------------------------------------------

TfmUtility::TfmUtility(TfmMain& main, QWidget* parent) : QMainWindow(parent), main_(main) {
  setWindowTitle(tr("Preferences"));
  // Actions come first: the menus, the toolbar and the workbook buttons in CreateFisheryGroup all
  // use the action pointers made here.
  CreateActions();
  CreateMenus();
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  auto* top = new QHBoxLayout;
  top->addWidget(CreateFisheryGroup());
  top->addWidget(CreateFisherGroup(), 1);
  layout->addLayout(top);
  layout->addWidget(CreatePages(), 1);
  setCentralWidget(central);
  auto* bar = addToolBar(tr("Households"));
  bar->setObjectName(QStringLiteral("households"));
  // The toolbar and the menus hold the same QAction objects, so enabling one enables every place
  // it appears.
  for (QAction* action : {first_, prior_, next_, last_, add_, delete_, update_, cancel_}) {
    bar->addAction(action);
  }
  resize(900, 640);
}

TfmUtility::~TfmUtility() = default;

void TfmUtility::CreateActions() {
  // Makes an action owned by the window, with the hint as both tooltip and status tip and with
  // name as its object name for Action to find. The handler is either a member function or a
  // lambda, run with the window as the connection context.
  auto action = [this](const QString& text, const QString& hint, const char* name, auto handler) {
    auto* created = new QAction(text, this);
    created->setToolTip(hint);
    created->setStatusTip(hint);
    created->setObjectName(QString::fromLatin1(name));
    connect(created, &QAction::triggered, this, handler);
    return created;
  };
  first_ = action(tr("First"), tr("Goto first household"), "First", [this] { Nav(mvFirst); });
  prior_ = action(tr("Prior"), tr("Prior household"), "Prior", [this] { Nav(mvPrior); });
  next_ = action(tr("Next"), tr("Next household"), "Next", [this] { Nav(mvNext); });
  last_ = action(tr("Last"), tr("Goto last household"), "Last", [this] { Nav(mvLast); });
  add_ = action(tr("Add"), tr("Add new household"), "Add", &TfmUtility::AddFisher);
  delete_ = action(tr("Delete"), tr("Delete this household"), "Delete", [this] { DeleteFisher(); });
  update_ = action(tr("Update"), tr("Save household data edits"), "Update", [this] { UpdateHH(); });
  cancel_ = action(tr("Cancel"), tr("Cancel edits"), "Cancel", &TfmUtility::Refresh);
  open_ = action(tr("&Open..."), tr("Open a preferences file"), "Open", &TfmUtility::OpenDialog);
  open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  saveAs_ = action(tr("Save &As..."), tr("Save the preferences under a new name"), "SaveAs",
                   &TfmUtility::SaveAsDialog);
  // Saves to the last opened or saved path, or else to a name derived from the sample's file name.
  save_ = action(tr("&Save"), tr("Saves current data to disk"), "Save",
                 [this] { SaveFile(SavePath()); });
  copyGraph_ = action(tr("Copy Graph"), tr("Copy graph picture to the clipboard"), "CopyGraph",
                      &TfmUtility::CopyGraph);
  deleteAll_ = action(tr("Delete All"), tr("Delete all fishers"), "DeleteAll",
                      [this] { DeleteAllFishers(); });
  loadExcel_ = action(tr("&Load"), tr("Load selected data from the workbook"), "LoadExcel",
                      &TfmUtility::LoadExcel);
  selectExcel_ = action(tr("Select"), tr("Select the workbook to highlight preferences data"),
                        "SelectExcel", [this] { main_.SelectExcel(); });
  help_ = action(tr("Help"), tr("Help on preferences"), "Help",
                 [this] { main_.ShowHelp(kHelpContext); });
  help_->setShortcut(QKeySequence::HelpContents);
}

QAction* TfmUtility::Action(const char* name) const {
  // Returns null when no child action has that object name.
  return findChild<QAction*>(QString::fromLatin1(name));
}

void TfmUtility::CreateMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(open_);
  file->addAction(saveAs_);
  file->addAction(save_);
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  edit->addAction(copyGraph_);
  edit->addAction(deleteAll_);
  edit->addAction(loadExcel_);
  QMenu* workbook = menuBar()->addMenu(tr("&Workbook"));
  workbook->addAction(selectExcel_);
  // The same load action also sits in the Edit menu, so both entries share its state.
  workbook->addAction(loadExcel_);
  menuBar()->addMenu(tr("&Help"))->addAction(help_);
}

QWidget* TfmUtility::CreateFisheryGroup() {
  auto* group = new QGroupBox(tr("Fishery"));
  group->setToolTip(tr("Overall fishery default variables"));
  edDefaultDiscount_ = NumberBox(100, 2, tr("Default discount rate in % per unit time"));
  edDefaultDiscount_->setSuffix(tr(" % per unit time"));
  edPriceCostRatio_ =
      NumberBox(1000, 3, tr("Default relative weight given to catch versus effort"));
  cbPriceCostRatio_ = new QCheckBox(tr("Use Price : Cost Ratio"));
  cbPriceCostRatio_->setToolTip(tr("Whether to use the default price:cost ratio"));
  cbUseImportance_ = new QCheckBox(tr("Use Fisher Importance"));
  cbUseImportance_->setToolTip(tr("Whether the fisher importance is used to weight preferences"));
  cbUseDefaultDiscount_ = new QCheckBox(tr("Use Default Discount"));
  auto* layout = new QFormLayout(group);
  layout->addRow(tr("Default Discount Rate"), edDefaultDiscount_);
  layout->addRow(tr("Price : Cost ratio"), edPriceCostRatio_);
  layout->addRow(cbPriceCostRatio_);
  layout->addRow(cbUseImportance_);
  layout->addRow(cbUseDefaultDiscount_);
  auto* workbook = new QGroupBox(tr("Workbook"));
  auto* buttons = new QHBoxLayout(workbook);
  for (QAction* action : {selectExcel_, loadExcel_}) {
    // The '&' mnemonic marker is dropped from the button text, so &Load shows as Load.
    auto* button = new QPushButton(action->text().remove('&'));
    button->setToolTip(action->toolTip());
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    buttons->addWidget(button);
  }
  layout->addRow(workbook);
  for (QDoubleSpinBox* box : {edDefaultDiscount_, edPriceCostRatio_}) {
    // The new value is dropped: SetEdited only notes that something changed.
    connect(box, &QDoubleSpinBox::valueChanged, this, &TfmUtility::SetEdited);
  }
  for (QCheckBox* box : {cbPriceCostRatio_, cbUseImportance_, cbUseDefaultDiscount_}) {
    connect(box, &QCheckBox::toggled, this, &TfmUtility::SetEdited);
  }
  return group;
}

QWidget* TfmUtility::CreateFisherGroup() {
  fisherGroup_ = new QGroupBox(tr("Fisher"));
  lbFisherNo_ = new QLabel;
  edFisherName_ = new QLineEdit;
  edFisherName_->setToolTip(tr("Optional name or identifier of this household"));
  edImportance_ = NumberBox(99999999, 3, tr("Importance weight for this household"));
  edDiscount_ = NumberBox(100, 2, tr("Discount rate in % per unit time"));
  edDiscount_->setSuffix(tr(" % per unit time"));
  cbFisherEnabled_ = new QCheckBox(tr("Enabled"));
  edMaxEffort_ = NumberBox(99999999, 3, tr(kMaxEffortHint));
  edMaxCPUE_ = NumberBox(99999999, 3, tr(kMaxCPUEHint));
  edMinCatch_ = NumberBox(99999999, 3, tr(kMinCatchHint));
  edMinCPUE_ = NumberBox(99999999, 3, tr(kMinCPUEHint));
  auto* own = new QFormLayout;
  own->addRow(tr("Number"), lbFisherNo_);
  own->addRow(tr("Name"), edFisherName_);
  own->addRow(tr("Importance"), edImportance_);
  own->addRow(tr("Discount Rate"), edDiscount_);
  own->addRow(cbFisherEnabled_);
  auto* constraints = new QGroupBox(tr("Constraints"));
  auto* limits = new QFormLayout(constraints);
  limits->addRow(tr("Maximum Effort"), edMaxEffort_);
  limits->addRow(tr("Maximum CPUE"), edMaxCPUE_);
  limits->addRow(tr("Minimum Catch"), edMinCatch_);
  limits->addRow(tr("Minimum CPUE"), edMinCPUE_);
  auto* layout = new QHBoxLayout(fisherGroup_);
  layout->addLayout(own);
  layout->addWidget(constraints);
  for (QDoubleSpinBox* box :
       {edImportance_, edDiscount_, edMaxEffort_, edMaxCPUE_, edMinCatch_, edMinCPUE_}) {
    connect(box, &QDoubleSpinBox::valueChanged, this, &TfmUtility::SetEdited);
  }
  connect(edFisherName_, &QLineEdit::textChanged, this, &TfmUtility::SetEdited);
  connect(cbFisherEnabled_, &QCheckBox::toggled, this, &TfmUtility::SetEdited);
  return fisherGroup_;
}

QWidget* TfmUtility::CreatePages() {
  // Tab indexes matter: 0 is the reference point, 1 the card page and 2 the category page, and
  // UpdateActions and Refresh enable, hide and select tabs by these numbers.
  pgPref_ = new QTabWidget;
  gdRefPoint_ = new TEditGrid;
  // Two rows, usual effort and CPUE, with one column per gear set by Refresh.
  gdRefPoint_->setRowCount(2);
  gdRefPoint_->setVerticalHeaderLabels({tr("Usual effort"), tr("CPUE")});
  gdRefPoint_->SetInputPattern(-1, QStringLiteral("[-0-9.]*"));
  pgPref_->addTab(gdRefPoint_, tr("Current Catch and Effort Reference Point"));

  gdCatchEffort_ = new TEditGrid;
  // One row per card rank; Refresh makes the first and last rows, which hold fixed cards,
  // read-only.
  gdCatchEffort_->setRowCount(kCardRows);
  gdCatchEffort_->setColumnCount(2);
  gdCatchEffort_->setToolTip(tr("List scenarios and scores"));
  gdCatchEffort_->setHorizontalHeaderLabels({tr("Scenario"), tr("Score")});
  QStringList ranks;
  for (int r = 1; r <= kCardRows; ++r) ranks << QString::number(r);
  gdCatchEffort_->setVerticalHeaderLabels(ranks);
  // Ranked cards are B and D to Q (A and C are fixed); scores are whole numbers.
  gdCatchEffort_->SetInputPattern(0, QStringLiteral("[BbD-Qd-q ]?"));
  gdCatchEffort_->SetInputPattern(1, QStringLiteral("[0-9]*"));
  heatMap_ = new THeatMapView;
  chartPref_ = new QStackedWidget;
  chartPref_->addWidget(heatMap_);
  // When 3D is available the surface is shown first and the heat map stays in the stack as its
  // fallback; otherwise surface_ stays null and only the heat map is used.
  if (TfrmPlot::ThreeDAvailable()) {
    surface_ = new TSurfaceView;
    chartPref_->addWidget(surface_);
    chartPref_->setCurrentWidget(surface_);
  }
  spin_ = new QSpinBox;
  spin_->setRange(0, 360);
  spin_->setSingleStep(2);
  spin_->setWrapping(true);
  // Set before the connection below, so the starting value does not move the camera; each later
  // change does.
  spin_->setValue(170);
  spin_->setToolTip(tr("Rotate graph"));
  spin_->setVisible(surface_ != nullptr);
  connect(spin_, &QSpinBox::valueChanged, this, [this](int value) {
    // Only the rotation follows the spin box; elevation stays at 340 and zoom at 100.
    if (surface_) surface_->SetCamera(value, 340, 100);
  });
  auto* chartSide = new QVBoxLayout;
  chartSide->addWidget(chartPref_, 1);
  chartSide->addWidget(spin_);
  auto* cardsPage = new QWidget;
  auto* cardsLayout = new QHBoxLayout(cardsPage);
  cardsLayout->addWidget(gdCatchEffort_);
  cardsLayout->addLayout(chartSide, 1);
  pgPref_->addTab(cardsPage, tr("Catch and Effort Preference"));

  gdCatchCat_ = new TEditGrid;
  gdCatchCat_->setColumnCount(2);
  gdCatchCat_->setHorizontalHeaderLabels({tr("Category"), tr("Score")});
  categoryPage_ = gdCatchCat_;
  pgPref_->addTab(categoryPage_, tr("Catch Category Preference"));

  for (TEditGrid* grid : {gdRefPoint_, gdCatchEffort_, gdCatchCat_}) {
    connect(grid, &QTableWidget::itemChanged, this, [this, grid](QTableWidgetItem* item) {
      // Changes made by Refresh or LetterTyped happen with filling_ set and are ignored here.
      if (filling_) return;
      // A typed card letter is normalized before the edit is recorded.
      if (grid == gdCatchEffort_ && item->column() == 0) LetterTyped(item->row());
      SetEdited();
    });
  }
  return pgPref_;
}

// -- State --------------------------------------------------------------------------------------

TSocietySample& TfmUtility::Sample() const {
  return main_.Document().Preferences();
}

TFisher* TfmUtility::Shown() const {
  // FisherHigh is the highest valid index, so -1 or any index past it means no fisher is shown.
  if (currentFisher_ < 0 || currentFisher_ > Sample().FisherHigh()) return nullptr;
  return &Sample().Fisher(currentFisher_);
}

void TfmUtility::SelectFisher(int j) {
  // j is one-based and clamped to the fishers there are: with three fishers, j of 0 or 1 shows
  // index 0 and j of 5 shows index 2; with none, currentFisher_ becomes -1.
  currentFisher_ = std::clamp(j - 1, 0, std::max(0, Sample().FisherHigh()));
  if (Sample().NumberOfFishers() == 0) currentFisher_ = -1;
  Refresh();
}

void TfmUtility::SetEdited() {
  // Ignored while filling and after the first edit, so UpdateActions runs once per run of edits.
  if (filling_ || edited_) return;
  edited_ = true;
  UpdateActions();
}

void TfmUtility::UpdateActions() {
  const int high = Sample().FisherHigh();
  const bool any = high >= 0;
  // With no fishers the fisher box is hidden and the view falls back to the first tab, since the
  // card tab is disabled.
  fisherGroup_->setVisible(any);
  // First and Prior need a fisher before the current one; Next and Last need one after it.
  first_->setEnabled(any && currentFisher_ > 0);
  prior_->setEnabled(any && currentFisher_ > 0);
  next_->setEnabled(any && currentFisher_ < high);
  last_->setEnabled(any && currentFisher_ < high);
  delete_->setEnabled(any);
  if (!any) pgPref_->setCurrentIndex(0);
  pgPref_->setTabEnabled(1, any);
  update_->setEnabled(edited_);
  save_->setEnabled(true);
  cancel_->setEnabled(edited_);
}

void TfmUtility::Activate() {
  // The options are loaded before Refresh reads them into the fishery box.
  main_.Document().LoadPreferenceOptions();
  Refresh();
}

void TfmUtility::Deactivate() {
  // Pending edits are written before the options are stored, so leaving the window keeps the edits
  // whenever they pass validation.
  if (edited_) UpdateHH();
  main_.Document().StorePreferenceOptions();
}

void TfmUtility::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  Activate();
}

void TfmUtility::hideEvent(QHideEvent* event) {
  Deactivate();
  QMainWindow::hideEvent(event);
}

// -- Filling and taking over ---------------------------------------------------------------------

void TfmUtility::Refresh() {
  TSocietySample& sample = Sample();
  // Every setValue, setChecked and setItem below emits a change signal; filling_ keeps these from
  // marking the fisher as edited.
  filling_ = true;
  // Keeps the index in range after deletions or loads: an index past the end moves to the last
  // fisher, and -1 moves to 0 once there are fishers.
  if (currentFisher_ > sample.FisherHigh()) currentFisher_ = sample.FisherHigh();
  if (currentFisher_ < 0 && sample.NumberOfFishers() > 0) currentFisher_ = 0;
  edPriceCostRatio_->setValue(sample.PriceCostRatio());
  edDefaultDiscount_->setValue(sample.DefaultDiscountPercent());
  cbPriceCostRatio_->setChecked(sample.CommonPriceCost);
  cbUseImportance_->setChecked(sample.ImportanceWeighting());
  cbUseDefaultDiscount_->setChecked(sample.DefaultDiscountForAll());

  const TOrvelCatchEffort& document = main_.Document();
  const int gears = document.NumberOfGears();
  // One column per gear of the document, headed with the gear names.
  gdRefPoint_->setColumnCount(gears);
  QStringList gearNames;
  for (int g = 0; g < gears; ++g) gearNames << QString::fromStdString(document.GearName(g));
  gdRefPoint_->setHorizontalHeaderLabels(gearNames);
  gdRefPoint_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

  if (TFisher* fisher = Shown()) {
    lbFisherNo_->setText(QString::number(currentFisher_ + 1));
    edFisherName_->setText(QString::fromStdString(fisher->Name()));
    edImportance_->setValue(fisher->Importance);
    edDiscount_->setValue(fisher->DiscountPercent());
    cbFisherEnabled_->setChecked(fisher->Included());
    edMaxEffort_->setValue(fisher->MaxEffort);
    edMaxCPUE_->setValue(fisher->MaxCPUE);
    edMinCatch_->setValue(fisher->MinCatch);
    edMinCPUE_->setValue(fisher->MinCPUE);
    // Only gears that both the document and the fisher have are filled.
    for (int g = 0; g < std::min(gears, fisher->NumberOfGears()); ++g) {
      const auto [effort, rate] = GearEffortAndRate(*fisher, g);
      gdRefPoint_->setItem(0, g, Item(Number(effort)));
      gdRefPoint_->setItem(1, g, Item(Number(rate)));
    }
    for (int row = 0; row < kCardRows; ++row) {
      // The first and last rows hold fixed cards: they are read-only and show their letter even
      // for card 0, whereas a ranked row with card 0 shows a blank.
      const bool fixed = row == 0 || row == kCardRows - 1;
      const int card = fisher->Ranking.at(static_cast<std::size_t>(row));
      QString letter = QString::fromStdString(CardLetter(card));
      if (!fixed && card == 0) letter = QStringLiteral(" ");
      gdCatchEffort_->setItem(row, 0, Item(letter, !fixed));
      // Rows below ScoreStepCount show the score steps; the others get a blank, read-only score
      // cell.
      gdCatchEffort_->setItem(
          row, 1,
          row < ScoreStepCount
              ? Item(QString::number(fisher->ScoreSteps.at(static_cast<std::size_t>(row))))
              : Item(QString(), false));
    }
    const int categories = fisher->NumberOfCategories();
    // The category page appears only for fishers with two or more categories.
    pgPref_->setTabVisible(2, categories >= 2);
    if (categories >= 2) {
      gdCatchCat_->setRowCount(categories);
      const TStringArray& names = sample.CategoryNames();
      const TStringArray species = document.SpeciesNames();
      for (int k = 0; k < categories; ++k) {
        // Each name comes from the sample's category names, then from the document's species
        // names, and is left empty when neither has an entry for k.
        const std::string name = k < int(names.size())     ? names[std::size_t(k)]
                                 : k < int(species.size()) ? species[std::size_t(k)]
                                                           : std::string();
        gdCatchCat_->setItem(k, 0, Item(QString::fromStdString(name), false));
        gdCatchCat_->setItem(k, 1, Item(Number(fisher->CategoryWeights().at(std::size_t(k)))));
      }
    }
  } else {
    pgPref_->setTabVisible(2, false);
  }
  filling_ = false;
  // The constraints and chart are drawn after filling, and edited_ is cleared last, so nothing
  // done while filling counts as an edit.
  CheckConstraints();
  DrawChart();
  edited_ = false;
  UpdateActions();
}

bool TfmUtility::UpdateHH() {
  for (TEditGrid* grid : {gdRefPoint_, gdCatchEffort_, gdCatchCat_}) grid->FinishEditing();
  TSocietySample& sample = Sample();
  sample.SetPriceCostRatio(BoxValue(edPriceCostRatio_, sample.PriceCostRatio()));
  const double discount = sample.DefaultDiscountPercent();
  // The default discount is set only when the box differs from the stored value under BoxValue's
  // rounding rule.
  if (BoxValue(edDefaultDiscount_, discount) != discount)
    sample.SetDefaultDiscountPercent(edDefaultDiscount_->value());
  sample.CommonPriceCost = cbPriceCostRatio_->isChecked();
  sample.SetImportanceWeighting(cbUseImportance_->isChecked());
  sample.SetDefaultDiscountForAll(cbUseDefaultDiscount_->isChecked());
  if (TFisher* fisher = Shown()) {
    // Every grid number is read before anything changes, so a bad cell changes nothing.
    const int gears = std::min(gdRefPoint_->columnCount(), fisher->NumberOfGears());
    std::vector<double> efforts, rates, scores, weights;
    std::vector<int> cards;
    const auto number = [this](const QTableWidget* grid, int row, int column,
                               std::vector<double>& into) {
      const QString text = CellText(grid, row, column);
      // Empty cells count as 0. A cell that does not parse shows a message and returns false,
      // leaving the fisher unchanged and edited_ still set, which makes Nav, AddFisher and
      // SaveFile stop.
      const auto value =
          text.isEmpty() ? std::optional<double>(0.0) : TryStrToFloat(text.toStdString());
      if (!value) {
        ShowMessage(tr("'%1' is not a valid number").arg(text).toStdString());
        return false;
      }
      into.push_back(*value);
      return true;
    };
    std::vector<bool> gearEdited;
    // Only gears present both as grid columns and in the fisher are read.
    for (int g = 0; g < gears; ++g) {
      if (!number(gdRefPoint_, 0, g, efforts) || !number(gdRefPoint_, 1, g, rates)) return false;
      // Texts as Refresh wrote them keep the stored values, which they may show rounded.
      const auto [effort, rate] = GearEffortAndRate(*fisher, g);
      // Parsing an untouched cell back could differ from the stored value, so a gear counts as
      // edited only when either cell's text differs from what Refresh wrote.
      gearEdited.push_back(CellText(gdRefPoint_, 0, g) != Number(effort) ||
                           CellText(gdRefPoint_, 1, g) != Number(rate));
    }
    for (int row = 0; row < ScoreStepCount; ++row) {
      if (!number(gdCatchEffort_, row, 1, scores)) return false;
    }
    const bool categoriesShown = fisher->NumberOfCategories() >= 2;
    if (categoriesShown) {
      for (int k = 0; k < fisher->NumberOfCategories(); ++k) {
        if (!number(gdCatchCat_, k, 1, weights)) return false;
      }
    }
    // Only the ranked rows, 1 to kCardRows - 2, are read; a blank row goes through CardFromLetter
    // like any letter.
    for (int row = 1; row < kCardRows - 1; ++row) {
      cards.push_back(CardFromLetter(CellText(gdCatchEffort_, row, 0).toStdString()));
    }

    fisher->SetName(edFisherName_->text().toStdString());
    fisher->Importance = BoxValue(edImportance_, fisher->Importance);
    // SetIncluded and SetDiscountPercent are called only when the value actually changes.
    if (fisher->Included() != cbFisherEnabled_->isChecked())
      fisher->SetIncluded(cbFisherEnabled_->isChecked());
    const double percent = fisher->DiscountPercent();
    if (BoxValue(edDiscount_, percent) != percent) fisher->SetDiscountPercent(edDiscount_->value());
    fisher->MinCPUE = BoxValue(edMinCPUE_, fisher->MinCPUE);
    fisher->MaxEffort = BoxValue(edMaxEffort_, fisher->MaxEffort);
    fisher->MinCatch = BoxValue(edMinCatch_, fisher->MinCatch);
    fisher->MaxCPUE = BoxValue(edMaxCPUE_, fisher->MaxCPUE);
    const int categories = fisher->NumberOfCategories();
    for (int g = 0; g < gears; ++g) {
      const std::size_t at = static_cast<std::size_t>(g);
      if (!gearEdited[at]) continue;
      // The row shows the gear's catch rate over all categories; a new rate scales the
      // categories' catches together, keeping their shares.
      double before = 0;
      for (int k = 0; k < categories; ++k) before += fisher->CurrentCatch(g, k);
      // Example: catches 3 and 1 (before 4) with new effort 5 and rate 2 give after 10, split as
      // 7.5 and 2.5 by the old 75 % and 25 % shares.
      const double after = rates[at] * efforts[at];
      fisher->SetCurrentEffort(g, efforts[at]);
      for (int k = 0; k < categories; ++k) {
        // With no catch before, all of the new catch goes to category 0.
        const double share =
            before > 0 ? fisher->CurrentCatch(g, k) / before : (k == 0 ? 1.0 : 0.0);
        fisher->SetCurrentCatch(g, k, after * share);
      }
    }
    for (int row = 0; row < ScoreStepCount; ++row) {
      // Scores are cut to whole numbers, so 2.7 becomes 2.
      fisher->ScoreSteps.at(static_cast<std::size_t>(row)) =
          static_cast<int>(scores[static_cast<std::size_t>(row)]);
    }
    for (int row = 1; row < kCardRows - 1; ++row) {
      fisher->Ranking.at(static_cast<std::size_t>(row)) = cards[static_cast<std::size_t>(row - 1)];
    }
    if (categoriesShown) {
      for (int k = 0; k < fisher->NumberOfCategories(); ++k) {
        const double stored = fisher->CategoryWeights().at(std::size_t(k));
        // A weight is written only when its cell text differs from how Refresh showed it.
        if (CellText(gdCatchCat_, k, 1) != Number(stored))
          fisher->SetCategoryWeight(k, weights[std::size_t(k)]);
      }
    }
    try {
      // A failed recompute is reported, but the edits stay taken: the method still clears edited_
      // and returns true.
      fisher->Recompute();
    } catch (const std::exception& error) {
      ShowMessage(error.what());
    }
    CheckConstraints();
    DrawChart();
  }
  edited_ = false;
  UpdateActions();
  return true;
}

// Keeps the edited card cell to a single upper-case letter or a blank, and removes that letter
// from every other ranked row. filling_ is set so that this method's own setText calls do not come
// back through the itemChanged handler. Example: typing e in row 3 while row 7 holds E makes row 3
// E and row 7 blank.
void TfmUtility::LetterTyped(int row) {
  QTableWidgetItem* item = gdCatchEffort_->item(row, 0);
  if (!item) return;
  filling_ = true;
  const QString letter = item->text().trimmed().toUpper().left(1);
  item->setText(letter.isEmpty() ? QStringLiteral(" ") : letter);
  // Each card stands in one rank only.
  if (!letter.isEmpty()) {
    for (int other = 1; other < kCardRows - 1; ++other) {
      QTableWidgetItem* cell = gdCatchEffort_->item(other, 0);
      if (other != row && cell && cell->text().trimmed().toUpper() == letter)
        cell->setText(QStringLiteral(" "));
    }
  }
  filling_ = false;
}

void TfmUtility::CheckConstraints() {
  const TFisher* fisher = Shown();
  if (!fisher) return;
  const double totalCatch = fisher->TotalCatch();
  const double totalEffort = fisher->TotalEffort();
  // CPUE is total catch over total effort, or 0 with no effort; e.g. catch 20 and effort 10 give
  // 2, so a minimum CPUE of 3 or a maximum of 1.5 is marked.
  const double cpue = totalEffort == 0 ? 0 : totalCatch / totalEffort;
  const auto mark = [](QDoubleSpinBox* box, bool error, const char* errorHint, const char* hint) {
    // A broken limit turns the box text red and replaces its tooltip with the error; otherwise the
    // application's text colour and the usual hint come back.
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text,
                     error ? QColor(255, 0, 0) : QApplication::palette().color(QPalette::Text));
    box->setPalette(palette);
    box->setToolTip(QString::fromLatin1(error ? errorHint : hint));
  };
  mark(edMinCPUE_, fisher->MinCPUE > cpue, "Error: Minimum is above current CPUE", kMinCPUEHint);
  mark(edMaxEffort_, fisher->MaxEffort < totalEffort, "Error: Max effort is below current effort",
       kMaxEffortHint);
  mark(edMinCatch_, fisher->MinCatch > totalCatch,
       "Error: Minimum catch is greater than current catch", kMinCatchHint);
  mark(edMaxCPUE_, fisher->MaxCPUE < cpue, "Error: Maximum CPUE is below current CPUE",
       kMaxCPUEHint);
}

void TfmUtility::DrawChart() {
  const TFisher* fisher = Shown();
  std::vector<TChartSeries> rows;
  std::vector<double> catches;
  // Without a fisher, or without catch and effort levels, rows stays empty: the heat map gets
  // empty data and the surface rejects it.
  if (fisher && !fisher->CatchLevels().empty() && !fisher->EffortLevels().empty()) {
    for (int i = 0; i < kChartNodes; ++i) {
      // Nine nodes 0.125 apart cover one unit from the first level: with a first catch level of 2,
      // catches run 2, 2.125, …, 3.
      const double c = fisher->CatchLevels()[0] + 0.125 * i;
      TChartSeries row;
      for (int j = 0; j < kChartNodes; ++j) {
        const double e = fisher->EffortLevels()[0] + 0.125 * j;
        row.AddPoint(e, fisher->Utility(c, e), kSeriesOwnColour);
      }
      rows.push_back(row);
      catches.push_back(c);
    }
  }
  heatMap_->SetData(rows, catches, tr("Catch"), tr("Effort"), tr("Preference"));
  // The surface puts point X (effort) across, utility up and catch as depth, hence its different
  // title order; when it rejects the rows, the stack shows the heat map instead.
  if (surface_ && !surface_->SetData(rows, catches, tr("Effort"), tr("Preference"), tr("Catch"))) {
    chartPref_->setCurrentWidget(heatMap_);
  }
}

// -- Navigation and editing ----------------------------------------------------------------------

void TfmUtility::Nav(TMove move) {
  // Pending edits are taken first; if they are invalid, the current fisher stays on screen.
  if (edited_ && !UpdateHH()) return;
  const int high = Sample().FisherHigh();
  if (high < 0) return;
  switch (move) {
    case mvFirst:
      currentFisher_ = 0;
      break;
    case mvPrior:
      // Prior at the first fisher and Next at the last leave the index where it is.
      currentFisher_ = std::max(0, currentFisher_ - 1);
      break;
    case mvNext:
      currentFisher_ = std::min(high, currentFisher_ + 1);
      break;
    case mvLast:
      currentFisher_ = high;
      break;
  }
  Refresh();
}

void TfmUtility::AddFisher() {
  if (edited_ && !UpdateHH()) return;
  // Shows the newly added fisher, at the index the sample's AddFisher returns.
  currentFisher_ = Sample().AddFisher();
  Refresh();
}

bool TfmUtility::Ask(const QString& question) {
  return main_.Ask(question);
}

bool TfmUtility::DeleteFisher() {
  // Nothing is asked or deleted unless a fisher is shown.
  if (!Shown() || !Ask(tr(kDeleteQuestion) + tr(" Continue?"))) return false;
  Sample().DeleteFisher(currentFisher_);
  // The view moves back one, so deleting the first of three keeps index 0, now showing the next
  // fisher; deleting the only fisher leaves -1.
  if (currentFisher_ > 0) --currentFisher_;
  if (Sample().NumberOfFishers() == 0) currentFisher_ = -1;
  Refresh();
  return true;
}

bool TfmUtility::DeleteAllFishers() {
  // Asked without the ' Continue?' that single deletes add.
  if (!Ask(tr(kDeleteQuestion))) return false;
  Sample().DeleteAllFishers();
  currentFisher_ = -1;
  Refresh();
  return true;
}

// -- Files and the workbook ----------------------------------------------------------------------

bool TfmUtility::OpenFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ShowMessage(tr("Cannot read the preferences file %1").arg(path).toStdString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  // The whole file is read into memory and parsed from a string stream.
  std::istringstream stream(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  try {
    // The sample reads into a new record and keeps its own on failure.
    Sample().LoadFromStream(stream);
  } catch (const std::exception& error) {
    ShowMessage(tr("Open failed: %1 is not a preferences file or is damaged (%2)")
                    .arg(QDir::toNativeSeparators(path), QString::fromUtf8(error.what()))
                    .toStdString());
    return false;
  }
  // The path and the current fisher change only after a successful load.
  filePath_ = path;
  currentFisher_ = Sample().NumberOfFishers() > 0 ? 0 : -1;
  Refresh();
  return true;
}

bool TfmUtility::SaveFile(const QString& path) {
  // Edits that fail validation stop the save.
  if (edited_ && !UpdateHH()) return false;
  // The core's save: written beside the target, read back, then moved over it.
  try {
    SavePreferenceFile(Sample(), path.toStdString());
  } catch (const std::exception&) {
    ShowMessage(tr("Cannot write the preferences file %1")
                    .arg(QDir::toNativeSeparators(path))
                    .toStdString());
    return false;
  }
  // Remembered only after a successful write, so Save keeps using it.
  filePath_ = path;
  statusBar()->showMessage(QDir::toNativeSeparators(path));
  return true;
}

QString TfmUtility::SavePath() const {
  // Without a remembered path, the working directory is joined with a name built from the sample's
  // file name.
  if (!filePath_.isEmpty()) return filePath_;
  return QString::fromStdString(WorkingDirectory()) + PreferenceFileNameFor(Sample().FileName);
}

void TfmUtility::OpenDialog() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Open preferences"), QString::fromStdString(WorkingDirectory()),
      tr("Preference files (*.UTL *.utl);;All files (*)"));
  if (!path.isEmpty()) OpenFile(path);
}

void TfmUtility::SaveAsDialog() {
  QString path = QFileDialog::getSaveFileName(this, tr("Save preferences"), SavePath(),
                                              tr("Preference files (*.UTL *.utl)"));
  if (path.isEmpty()) return;
  // The check ignores case, so a typed name ending in .utl is kept as it is.
  if (!path.endsWith(QLatin1String(kPreferenceExtension), Qt::CaseInsensitive))
    path += kPreferenceExtension;
  SaveFile(path);
}

void TfmUtility::LoadExcel() {
  // With no workbook open, the main window is asked to select one; the import goes ahead only if
  // the workbook is then working.
  if (!SpreadsheetOpen) main_.SelectExcel();
  if (!SpreadsheetWorking) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    Sample().ImportFromRange(main_.Workbook().Selection());
    // Moves to the first fisher only when the import succeeded; after the handlers, an empty
    // sample falls back to -1.
    currentFisher_ = 0;
  } catch (const ESarvenna& error) {
    // A sarvenna error shows its own message; any other exception shows the general hint about the
    // selected range.
    ShowMessage(error.what());
  } catch (const std::exception&) {
    ShowMessage(kImportError);
  }
  // The cursor is restored on every path, since both handlers catch.
  QApplication::restoreOverrideCursor();
  if (Sample().NumberOfFishers() == 0) currentFisher_ = -1;
  Refresh();
}

void TfmUtility::CopyGraph() {
  // Copies whichever chart the stack currently shows, the surface or the heat map.
  QApplication::clipboard()->setImage(chartPref_->currentWidget()->grab().toImage());
}

}  // namespace sarvenna
