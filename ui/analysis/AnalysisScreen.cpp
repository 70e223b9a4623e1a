/*
 * TfmAnalysis is a dialog that edits the document's current scenario and starts analysis runs on
 * it. Refresh copies the document into the widgets while filling_ is set, so the change signals
 * the widgets raise are ignored. UpdateScenario copies the widgets back into the document.
 * Handlers for user changes first call KeepResults; when that answers true, Refresh puts the old
 * value back. Runs go through TAnalysisRun: StartRun saves the widgets and locks the inputs, and
 * RunFinished unlocks them and refreshes. The optional callbacks open other screens or report a
 * change.
 */
#include "ui/analysis/AnalysisScreen.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QHeaderView>
#include <QVBoxLayout>
#include <numeric>

#include "assessment/Analysis.h"
#include "assessment/OrvelCatchEffort.h"
#include "assessment/Scenarios.h"
#include "numerics/NumberFormat.h"
#include "numerics/Vector.h"
#include "preferences/SocietySample.h"
#include "probability/KernelPDFList.h"
#include "ui/analysis/AnalysisRun.h"
#include "ui/analysis/ControlScreen.h"
#include "ui/plot/PlotFrame.h"
#include "ui/widgets/EditGrid.h"

namespace sarvenna {

namespace {

constexpr const char* kDeleteScenarioQuestion =
    "This will delete the selected scenario record. Do you wish to continue?";
constexpr const char* kCloseDuringRunQuestion =
    "An analysis is running. Stop it and close the screen? Its results will be lost.";

// An exclusive pair (or triple) of choices in a group box; item i has id i.
QButtonGroup* Choices(const QString& title, const QStringList& items, QWidget* parent,
                      QBoxLayout* into, const QString& hint = {}) {
  // The group box owns the button group; the ids 0, 1, 2 that the buttons get are the values
  // checkedId() returns everywhere else.
  auto* box = new QGroupBox(title, parent);
  box->setToolTip(hint);
  auto* layout = new QVBoxLayout(box);
  auto* group = new QButtonGroup(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], box);
    group->addButton(button, i);
    layout->addWidget(button);
  }
  into->addWidget(box);
  return group;
}

QSpinBox* SpinBox(int lowest, int highest, QWidget* parent, const QString& hint = {}) {
  auto* box = new QSpinBox(parent);
  box->setRange(lowest, highest);
  box->setToolTip(hint);
  box->setKeyboardTracking(false);  // one change per finished entry, not per key
  return box;
}

}  // namespace

TfmAnalysis::TfmAnalysis(TOrvelCatchEffort& document, TClearResults clearResults, QWidget* parent)
    : QDialog(parent), document_(document), clearResults_(std::move(clearResults)) {
  setWindowTitle(tr("Analysis"));
  // The run is a child of the dialog, so it is destroyed with the dialog, and its destructor
  // cancels and joins a run still going.
  run_ = new TAnalysisRun(this);
  // Progress is emitted on the worker thread; because the receiver lives on another thread, Qt's
  // automatic connection queues the call.
  connect(run_, &TAnalysisRun::Progress, this, [this](int position) { progress_->setValue(position); });
  connect(run_, &TAnalysisRun::Finished, this, &TfmAnalysis::RunFinished);
  CreateLayout();
  resize(1200, 760);
}

TfmAnalysis::~TfmAnalysis() = default;

void TfmAnalysis::CreateLayout() {
  auto* splitter = new QSplitter(this);
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);

  // Scenarios.
  auto* scenarioBox = new QGroupBox(tr("Scenario"), left);
  auto* scenarioLayout = new QGridLayout(scenarioBox);
  edScenarioName_ = new QLineEdit(scenarioBox);
  gdScenarios_ = new QListWidget(scenarioBox);
  gdScenarios_->setToolTip(tr("Scenario names. Click on a  name and press load you make it the current scenario"));
  gdScenarios_->setMaximumHeight(110);
  auto* newButton = new QPushButton(tr("New"), scenarioBox);
  auto* loadButton = new QPushButton(tr("Load"), scenarioBox);
  deleteButton_ = new QPushButton(tr("Delete"), scenarioBox);
  auto* refreshButton = new QPushButton(tr("Refresh List"), scenarioBox);
  scenarioLayout->addWidget(edScenarioName_, 0, 0, 1, 4);
  scenarioLayout->addWidget(gdScenarios_, 1, 0, 1, 4);
  scenarioLayout->addWidget(newButton, 2, 0);
  scenarioLayout->addWidget(loadButton, 2, 1);
  scenarioLayout->addWidget(deleteButton_, 2, 2);
  scenarioLayout->addWidget(refreshButton, 2, 3);
  connect(newButton, &QPushButton::clicked, this, &TfmAnalysis::NewScenario);
  // currentRow() is -1 when no row is selected, and LoadScenario ignores that.
  connect(loadButton, &QPushButton::clicked, this, [this] { LoadScenario(gdScenarios_->currentRow()); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] {
    // The scenario is deleted only after the user answers Yes.
    if (QMessageBox::question(this, windowTitle(), tr(kDeleteScenarioQuestion)) == QMessageBox::Yes)
      DeleteScenario(gdScenarios_->currentRow());
  });
  connect(refreshButton, &QPushButton::clicked, this, &TfmAnalysis::RefreshScenarioList);
  leftLayout->addWidget(scenarioBox);

  // Probability models and options.
  auto* modelsBox = new QGroupBox(tr("Probability Models Included"), left);
  auto* modelsLayout = new QVBoxLayout(modelsBox);
  cbProbComponents_ = new QListWidget(modelsBox);
  cbProbComponents_->setToolTip(tr("Select the probability components you wish to include"));
  cbProbComponents_->setMaximumHeight(90);
  modelsLayout->addWidget(cbProbComponents_);
  connect(cbProbComponents_, &QListWidget::itemChanged, this, [this] { OptionChanged(); });
  leftLayout->addWidget(modelsBox);

  auto* options = new QHBoxLayout;
  cbPreference_ = Choices(tr("Preference"), {tr("Fisher Preferences"), tr("Price-Cost Ratio")}, left, options);
  cbDiscount_ = Choices(tr("Discount"), {tr("Fisher Discount"), tr("Default")}, left, options);
  cbImportance_ = Choices(tr("Importance"), {tr("Fisher Importance"), tr("No Importance")}, left, options);
  cbCurrentControl_ = Choices(tr("Current Control"), {tr("Effort"), tr("Quotas"), tr("Refuge")},
                              left, options, tr("Select the current control to apply"));
  leftLayout->addLayout(options);
  for (QButtonGroup* group : {cbPreference_, cbDiscount_, cbImportance_})
    connect(group, &QButtonGroup::idClicked, this, [this] { OptionChanged(); });
  connect(cbCurrentControl_, &QButtonGroup::idClicked, this, &TfmAnalysis::ControlChoiceChanged);

  gdControl_ = new TEditGrid(left);
  // Five rows, matching the five row titles that Refresh writes into column 0.
  gdControl_->setRowCount(5);
  gdControl_->horizontalHeader()->hide();
  gdControl_->verticalHeader()->hide();
  gdControl_->setMaximumHeight(170);
  gdControl_->setToolTip(tr("New cntrol level is the control limit applied when it is not the current control. For example, the new effort level(s) would be applied as a limit on effort when quota is the current control."));
  // cellChanged also fires when Refresh puts new items into the grid; ControlCellChanged ignores
  // those through filling_.
  connect(gdControl_, &QTableWidget::cellChanged, this, &TfmAnalysis::ControlCellChanged);
  leftLayout->addWidget(gdControl_);

  // Simulation settings and limits.
  auto* settings = new QHBoxLayout;
  auto* simulationBox = new QGroupBox(tr("Simulation Variables"), left);
  auto* simulationForm = new QFormLayout(simulationBox);
  edControlInc_ = SpinBox(1, 100, simulationBox);
  edNoofSims_ = SpinBox(1, 20000, simulationBox);
  edProjectTime_ = SpinBox(5, 500, simulationBox);
  simulationForm->addRow(tr("Control Increments"), edControlInc_);
  simulationForm->addRow(tr("Number of Simulations"), edNoofSims_);
  simulationForm->addRow(tr("Projection Time"), edProjectTime_);
  auto* estimate = new QPushButton(tr("Estimate reasonable projection time based on discounting"), simulationBox);
  simulationForm->addRow(estimate);
  connect(estimate, &QPushButton::clicked, this, &TfmAnalysis::EstimateProjectionTime);
  for (QSpinBox* box : {edControlInc_, edNoofSims_, edProjectTime_})
    connect(box, &QSpinBox::valueChanged, this, [this] { SimulationSettingChanged(); });
  settings->addWidget(simulationBox);

  auto* limitBox = new QGroupBox(tr("Current Scenario"), left);
  auto* limitForm = new QFormLayout(limitBox);
  edLimitState_ = SpinBox(0, 99, limitBox, tr("Percentage of the unexploited biomass remaining below which the resource is considered overfished"));
  edLimitProb_ = SpinBox(0, 100, limitBox, tr("Highest acceptable probability of the resource being overfished"));
  edTarget_ = new QDoubleSpinBox(limitBox);
  edLimit_ = new QDoubleSpinBox(limitBox);
  edLimit_->setToolTip(tr("Control level required to reduce the chance of overfishing to the limit probability"));
  // Target and limit are shown only; the document computes them, and the dialog never writes them
  // back.
  for (QDoubleSpinBox* box : {edTarget_, edLimit_}) {
    box->setReadOnly(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
  }
  limitForm->addRow(tr("Limit Resource State %"), edLimitState_);
  limitForm->addRow(tr("Limit Probability %"), edLimitProb_);
  limitForm->addRow(tr("Target Control"), edTarget_);
  limitForm->addRow(tr("Limit Control"), edLimit_);
  connect(edLimitState_, &QSpinBox::valueChanged, this, &TfmAnalysis::LimitStateChanged);
  connect(edLimitProb_, &QSpinBox::valueChanged, this, &TfmAnalysis::LimitProbabilityChanged);
  settings->addWidget(limitBox);
  leftLayout->addLayout(settings);

  // Actions.
  auto* actions = new QGridLayout;
  runButton_ = new QPushButton(tr("Run Analysis"), left);
  cancelButton_ = new QPushButton(tr("Cancel Run"), left);
  auto* projections = new QPushButton(tr("Plot Projections"), left);
  auto* referencePoints = new QPushButton(tr("Recalculate Reference Points"), left);
  auto* redraw = new QPushButton(tr("Redraw random sample"), left);
  auto* summary = new QPushButton(tr("Summary"), left);
  auto* demographic = new QPushButton(tr("Demographic"), left);
  auto* controls = new QPushButton(tr("Controls"), left);
  controls->setToolTip(tr("Takes you to the controls form"));
  const QList<QPushButton*> buttons{runButton_, cancelButton_, projections, referencePoints,
                                    redraw, summary, demographic, controls};
  // Eight buttons in two rows of four: button i goes to row i/4 and column i%4, so the redraw
  // button (i = 4) starts the second row.
  for (int i = 0; i < buttons.size(); ++i) actions->addWidget(buttons[i], i / 4, i % 4);
  leftLayout->addLayout(actions);
  connect(runButton_, &QPushButton::clicked, this, [this] { RunAnalysis(); });
  connect(cancelButton_, &QPushButton::clicked, this, &TfmAnalysis::CancelRun);
  connect(projections, &QPushButton::clicked, this, &TfmAnalysis::PlotProjections);
  connect(referencePoints, &QPushButton::clicked, this, &TfmAnalysis::RecalculateReferencePoints);
  connect(redraw, &QPushButton::clicked, this, [this] { RedrawSample(); });
  connect(summary, &QPushButton::clicked, this, [this] {
    // The widgets are saved first, so the summary shows the values currently on screen.
    UpdateScenario();
    if (showSummary_) showSummary_();
  });
  connect(demographic, &QPushButton::clicked, this, [this] {
    if (showDemographic_) showDemographic_();
  });
  connect(controls, &QPushButton::clicked, this, [this] {
    UpdateScenario();
    if (showControls_) showControls_();
    // The Refresh afterwards reloads whatever the document holds once the controls screen has been
    // shown.
    Refresh();
  });

  auto* statusBar = new QHBoxLayout;
  progress_ = new QProgressBar(left);
  // 0 to 99 matches the range of the run's Progress signal, which wraps.
  progress_->setRange(0, 99);
  status_ = new QLabel(left);
  status_->setWordWrap(true);
  statusBar->addWidget(progress_, 1);
  statusBar->addWidget(status_, 2);
  leftLayout->addLayout(statusBar);

  // The widgets disabled during a run. Cancel, Summary and Demographic are not in the list, so a
  // run can still be stopped. Each radio button adds its group box, so a box may appear more than
  // once, which does no harm.
  inputs_ = {scenarioBox, modelsBox, gdControl_, simulationBox, limitBox, runButton_,
             projections, referencePoints, redraw, controls};
  for (QButtonGroup* group : {cbPreference_, cbDiscount_, cbImportance_, cbCurrentControl_})
    for (QAbstractButton* button : group->buttons()) inputs_ << button->parentWidget();

  plot_ = new TfrmPlot(splitter);
  plot_->SetDocument(&document_);
  splitter->addWidget(left);
  splitter->addWidget(plot_);
  splitter->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter);
  cancelButton_->setEnabled(false);
}

void TfmAnalysis::showEvent(QShowEvent* event) {
  // The grid has a column per gear or species, whichever there are more of.
  filling_ = true;
  // Column 0 holds the row titles; for example, 3 gears and 2 species give 4 columns.
  const int columns = std::max(document_.NumberOfGears(), document_.NumberOfSpecies()) + 1;
  gdControl_->clear();
  gdControl_->setColumnCount(columns);
  filling_ = false;
  Refresh();
  QDialog::showEvent(event);
}

QString TfmAnalysis::StatusText() const { return status_->text(); }

void TfmAnalysis::ShowStatus(const QString& text) { status_->setText(text); }

void TfmAnalysis::Refresh() {
  filling_ = true;
  const int projection = document_.ProjectionTime();
  edControlInc_->setValue(document_.NumberOfIncrements());
  edNoofSims_->setValue(document_.NumberOfSimulations());
  // A projection time of 0 counts as unset, and the document's estimate is shown instead.
  edProjectTime_->setValue(projection != 0 ? projection : document_.EstimateProjectionTime());
  cbCurrentControl_->button(document_.ControlType())->setChecked(true);
  // Each of the three control types is enabled only when the document allows it.
  for (int type = 0; type < 3; ++type)
    cbCurrentControl_->button(type)->setEnabled(document_.ControlTypeAllowed(type));

  cbProbComponents_->clear();
  for (const TCheckItem& item : document_.FillScenarioProbabilityChecklist()) {
    auto* entry = new QListWidgetItem(QString::fromStdString(item.Text), cbProbComponents_);
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    entry->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
  }
  cbPreference_->button(document_.UseFisherPreferences() ? 0 : 1)->setChecked(true);
  cbDiscount_->button(document_.UseFisherDiscount() ? 0 : 1)->setChecked(true);
  cbImportance_->button(document_.UseImportance() ? 0 : 1)->setChecked(true);
  // The fishers' own values are offered only when the included fishers can supply them;
  // the other choice of each list stays open, so a scenario is never stuck on one.
  const TSocietySample& fishers = document_.Preferences();
  cbPreference_->button(0)->setEnabled(fishers.HasFisherPreferences());
  // The fishers' discount can be chosen only when at least one fisher is included and every
  // discount is set.
  cbDiscount_->button(0)->setEnabled(fishers.IncludedCount() > 0 && fishers.AllDiscountsSet());
  cbImportance_->button(0)->setEnabled(fishers.AnyImportance());

  // The control grid: gear names over the new efforts, species names over the new quotas,
  // and the new closed proportion.
  const int columns = std::max(document_.NumberOfGears(), document_.NumberOfSpecies()) + 1;
  // showEvent sets the column count too; here it is set only when it differs.
  if (gdControl_->columnCount() != columns) gdControl_->setColumnCount(columns);
  const auto fixed = [](const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
  };
  // Rows: 0 gear names, 1 new efforts, 2 species names (untitled), 3 new quotas, 4 refuge in
  // column 1. Cells made with fixed are enabled but not editable; the value cells use default
  // flags and can be edited.
  const QStringList rowTitles{tr("New"), tr("Effort"), QString(), tr("Quota"), tr("Refuge")};
  for (int r = 0; r < 5; ++r) {
    gdControl_->setItem(r, 0, fixed(rowTitles[r]));
    for (int c = 1; c < columns; ++c) gdControl_->setItem(r, c, fixed(QString()));
  }
  for (int g = 0; g < document_.NumberOfGears(); ++g) {
    gdControl_->setItem(0, g + 1, fixed(QString::fromStdString(document_.GearName(g))));
    gdControl_->setItem(1, g + 1, new QTableWidgetItem(QString::fromStdString(FloatToStr(document_.EffortNew(g)))));
  }
  for (int s = 0; s < document_.NumberOfSpecies(); ++s) {
    gdControl_->setItem(2, s + 1, fixed(QString::fromStdString(document_.SpeciesName(s))));
    gdControl_->setItem(3, s + 1, new QTableWidgetItem(QString::fromStdString(FloatToStr(document_.QuotaNew(s)))));
  }
  // The refuge proportion is shown with two decimals.
  gdControl_->setItem(4, 1, new QTableWidgetItem(QString::number(document_.RefugeNew(), 'f', 2)));

  RefreshScenarioList();
  // Target and limit range from the sums of the minima to the sums of the maxima.
  const TVariateArray minima = document_.MinimumOfType(), maxima = document_.MaximumOfType();
  // A closed area is a proportion, so it gets two decimals; effort and quota controls are shown as
  // whole numbers.
  const int decimals = document_.ControlType() == ctClosedArea ? 2 : 0;
  for (QDoubleSpinBox* box : {edTarget_, edLimit_}) {
    box->setDecimals(decimals);
    // For example, minima {10, 5} and maxima {100, 50} give a range of 15 to 150. The range is set
    // before the values, so setValue is not clamped to an older range.
    box->setRange(std::accumulate(minima.begin(), minima.end(), 0.0),
                  std::accumulate(maxima.begin(), maxima.end(), 0.0));
  }
  edTarget_->setValue(document_.TargetControl());
  edLimit_->setValue(document_.LimitControl());
  edLimitState_->setValue(document_.LimitState());
  edLimitProb_->setValue(document_.LimitProbability());
  filling_ = false;
  ShowResults();
  UpdateButtons();
}

void TfmAnalysis::ShowResults() {
  const TScenario* scenario = document_.CurrentScenarioRecord();
  const bool results = scenario && scenario->HasResults();
  plot_->setVisible(results);
  if (results) {
    // A plot kind outside 0 to pkPreference is switched to the preference plot; otherwise the
    // current kind is redrawn.
    if (plot_->PlotKind() < 0 || plot_->PlotKind() > pkPreference) plot_->ShowKind(pkPreference);
    else plot_->Refresh();
  }
}

void TfmAnalysis::RefreshScenarioList() {
  // The old flag is restored, not simply cleared, because Refresh calls this while filling_ is
  // already set and the later widget updates must stay ignored.
  const bool wasFilling = filling_;
  filling_ = true;
  edScenarioName_->setText(QString::fromStdString(document_.CurrentScenarioName()));
  gdScenarios_->clear();
  for (int i = 0; i < document_.NumberOfScenarios(); ++i)
    gdScenarios_->addItem(QString::fromStdString(document_.ScenarioName(i)));
  // Selects the document's current scenario in the list, with the list's signals ignored through
  // filling_.
  gdScenarios_->setCurrentRow(document_.CurrentScenario());
  filling_ = wasFilling;
  UpdateButtons();
}

void TfmAnalysis::UpdateButtons() {
  // The last scenario cannot be deleted; DeleteScenario keeps the same rule.
  deleteButton_->setEnabled(!Running() && document_.NumberOfScenarios() > 1);
  // A run needs an included probability model, a complete preference set and the controls set.
  runButton_->setEnabled(!Running() && document_.ProbabilityModels().Included() &&
                         document_.Preferences().PreferenceSetComplete() && document_.ControlsSet());
  cancelButton_->setEnabled(Running());
}

void TfmAnalysis::UpdateScenario() {
  // Nothing is written while a run goes on: the run works on a copy taken at Start, and its
  // results overwrite the document when it finishes.
  if (Running()) return;
  // Commits a cell that is still being edited, so that its text is read below.
  gdControl_->FinishEditing();
  const std::string name = edScenarioName_->text().trimmed().toStdString();
  // A blank or unchanged name leaves the scenario's name as it is.
  if (!name.empty() && name != document_.CurrentScenarioName()) document_.RenameCurrentScenario(name);
  document_.SetNumberOfIncrements(edControlInc_->value());
  document_.SetNumberOfSimulations(edNoofSims_->value());
  document_.SetProjectionTime(edProjectTime_->value());
  document_.SetLimitState(edLimitState_->value());
  document_.SetLimitProbability(edLimitProb_->value());
  document_.SetUseFisherPreferences(cbPreference_->checkedId() == 0);
  document_.SetUseFisherDiscount(cbDiscount_->checkedId() == 0);
  document_.SetUseImportance(cbImportance_->checkedId() == 0);
  for (int g = 0; g < document_.NumberOfGears(); ++g)
    if (const auto value = CellNumber(*gdControl_, 1, g + 1)) document_.SetEffortNew(g, *value);
  for (int s = 0; s < document_.NumberOfSpecies(); ++s)
    if (const auto value = CellNumber(*gdControl_, 3, s + 1)) document_.SetQuotaNew(s, *value);
  if (const auto value = CellNumber(*gdControl_, 4, 1)) document_.SetRefugeNew(*value);
  RefreshScenarioList();
}

// Without a callback this is always false, and the change goes ahead; with one, its answer
// decides.
bool TfmAnalysis::KeepResults() { return clearResults_ && clearResults_(); }

void TfmAnalysis::SimulationSettingChanged() {
  if (filling_) return;
  if (KeepResults()) {
    Refresh();  // the old value comes back
    return;
  }
  UpdateScenario();
  ShowResults();
}

void TfmAnalysis::OptionChanged() {
  if (filling_) return;
  if (KeepResults()) {
    Refresh();
    return;
  }
  // The price-cost ratio goes with the default discount.
  if (cbPreference_->checkedId() == 1) cbDiscount_->button(1)->setChecked(true);
  // The checklist is rebuilt from each item's text and check state, in list order.
  TCheckList checks;
  for (int i = 0; i < cbProbComponents_->count(); ++i)
    checks.push_back({cbProbComponents_->item(i)->text().toStdString(),
                      cbProbComponents_->item(i)->checkState() == Qt::Checked});
  document_.ApplyProbabilityChecklist(checks);
  UpdateScenario();
  Refresh();
}

void TfmAnalysis::ControlChoiceChanged(int type) {
  if (filling_) return;
  if (KeepResults()) {
    Refresh();
    return;
  }
  UpdateScenario();
  // SetControlType may throw; the error is shown, and the Refresh below shows the type the
  // document actually kept.
  try {
    document_.SetControlType(type);
  } catch (const std::exception& error) {
    ShowStatus(QString::fromStdString(error.what()));
  }
  Refresh();
}

void TfmAnalysis::ControlCellChanged(int row, int column) {
  // Row 0 and column 0 hold titles; only value cells count.
  if (filling_ || row < 1 || column < 1) return;
  if (KeepResults()) {
    Refresh();
    return;
  }
  // The edited value is written to the document only by a later UpdateScenario.
  ShowResults();
}

void TfmAnalysis::LimitStateChanged(int value) {
  if (filling_) return;
  // Unlike the other handlers, these do not call KeepResults: the new limit goes straight into the
  // document, and the limit control shown is recomputed from it.
  document_.SetLimitState(value);
  plot_->Refresh();
  edLimit_->setValue(document_.LimitControl());
}

void TfmAnalysis::LimitProbabilityChanged(int value) {
  if (filling_) return;
  document_.SetLimitProbability(value);
  plot_->Refresh();
  edLimit_->setValue(document_.LimitControl());
}

void TfmAnalysis::NewScenario() {
  UpdateScenario();
  document_.AddScenario();
  // A new scenario has no results, so the old series are cleared from the plot.
  plot_->ClearAllSeries();
  Refresh();
}

void TfmAnalysis::LoadScenario(int index) {
  // An out-of-range index, including -1 when nothing is selected, does nothing.
  if (index < 0 || index >= document_.NumberOfScenarios()) return;
  UpdateScenario();
  document_.SelectScenario(index);
  Refresh();
}

void TfmAnalysis::DeleteScenario(int index) {
  if (document_.NumberOfScenarios() <= 1 || index < 0 || index >= document_.NumberOfScenarios()) return;
  document_.DeleteScenario(index);
  Refresh();
}

bool TfmAnalysis::Running() const { return run_->Running(); }

void TfmAnalysis::SetLocked(bool locked) {
  for (QWidget* widget : inputs_) widget->setEnabled(!locked);
  // Override cursors stack; each lock here is paired with the unlock in RunFinished.
  if (locked)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
  UpdateButtons();
}

bool TfmAnalysis::StartRun(int kind, std::optional<std::uint64_t> seed) {
  if (Running()) return false;
  // The widgets are saved before Start, so the copy the run works on includes what is on screen.
  UpdateScenario();
  progress_->setValue(0);
  ShowStatus(kind == 0 ? tr("Running the analysis...") : tr("Drawing a new random sample..."));
  if (!run_->Start(document_, kind == 0 ? TAnalysisRun::TKind::Analysis : TAnalysisRun::TKind::RedrawSample, seed))
    return false;
  // The inputs are locked only after Start has succeeded.
  SetLocked(true);
  return true;
}

bool TfmAnalysis::RunAnalysis(std::optional<std::uint64_t> seed) {
  return StartRun(0, seed);
}

bool TfmAnalysis::RedrawSample(std::optional<std::uint64_t> seed) {
  const TScenario* scenario = document_.CurrentScenarioRecord();
  // Redrawing replaces the sample, so approval is asked for only when the current scenario has
  // results; when the user keeps them, nothing starts.
  if (scenario && scenario->HasResults() && KeepResults()) {
    Refresh();
    return false;
  }
  return StartRun(1, seed);
}

// Cancelling is asynchronous: RunFinished follows later with the cancellation message.
void TfmAnalysis::CancelRun() { run_->Cancel(); }

void TfmAnalysis::WaitForRun() { run_->Wait(); }

void TfmAnalysis::RunFinished(bool succeeded, const QString& message) {
  // Unlocking first means UpdateButtons sees that the run has stopped, because the run clears its
  // flag before it emits Finished.
  SetLocked(false);
  progress_->setValue(0);
  ShowStatus(message);
  // The change callback is called only when the document really took the run's results.
  if (succeeded && changed_) changed_();
  Refresh();
  if (succeeded) plot_->ShowKind(pkPreference);
}

void TfmAnalysis::PlotProjections() {
  if (Running()) return;
  UpdateScenario();
  QApplication::setOverrideCursor(Qt::BusyCursor);
  try {
    TTrajectoryChart chart;
    document_.DrawTrajectories(chart);
    plot_->setVisible(true);
    plot_->ClearAllSeries();
    for (const TChartSeries& series : chart.Series) {
      // Only the Y of each point is plotted; its position in the series serves as x.
      TVector values(static_cast<int>(series.Points.size()));
      for (std::size_t i = 0; i < series.Points.size(); ++i) values[static_cast<int>(i)] = series.Points[i].Y;
      plot_->PlotLine(values, QString::fromStdString(series.Title));
    }
    plot_->SetAxisTitles(QString::fromStdString(chart.BottomAxisTitle), QString::fromStdString(chart.LeftAxisTitle));
    plot_->ShowLegend(chart.LegendVisible);
  } catch (const std::exception& error) {
    ShowStatus(QString::fromStdString(error.what()));
  }
  // Reached after an exception as well, since the catch above does not leave the method.
  QApplication::restoreOverrideCursor();
}

void TfmAnalysis::RecalculateReferencePoints() {
  if (Running()) return;
  try {
    document_.RecalculateReferencePoints();
  } catch (const std::exception& error) {
    ShowStatus(QString::fromStdString(error.what()));
  }
  Refresh();
}

void TfmAnalysis::EstimateProjectionTime() {
  // When the results are kept, the projection time stays as it was.
  if (KeepResults()) return;
  // filling_ stops valueChanged from running SimulationSettingChanged and asking a second time;
  // the value is then written directly.
  filling_ = true;
  edProjectTime_->setValue(document_.EstimateProjectionTime());
  filling_ = false;
  edProjectTime_->setFocus();
  UpdateScenario();
  ShowResults();
}

void TfmAnalysis::closeEvent(QCloseEvent* event) {
  if (Running()) {
    if (QMessageBox::question(this, windowTitle(), tr(kCloseDuringRunQuestion)) != QMessageBox::Yes) {
      event->ignore();
      return;
    }
    run_->Cancel();
    // Wait processes events until Finished has been delivered, so RunFinished unlocks the inputs
    // and restores the cursor before the dialog closes.
    run_->Wait();
  }
  // Runs only after any run has stopped, since UpdateScenario does nothing while a run goes on.
  UpdateScenario();
  QDialog::closeEvent(event);
}

}  // namespace sarvenna
