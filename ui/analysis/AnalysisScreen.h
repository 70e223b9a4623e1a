#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QButtonGroup;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace sarvenna {

class TAnalysisRun;
class TEditGrid;
class TOrvelCatchEffort;
class TfrmPlot;

// The analysis screen: the scenario list, the probability models included, the preference
// options, the current control and the new controls, the simulation settings, the limit
// definitions and the results, with the plot frame. The run goes on a worker thread over a
// copy of the document (TAnalysisRun): the progress bar moves, Cancel stops it and keeps
// the earlier results, and while it runs the inputs are locked.
class TfmAnalysis : public QDialog {
  Q_OBJECT

 public:
  // Answers the clear-results question: true when the input must stay (see
  // TfmMain::CheckClearResults).
  using TClearResults = std::function<bool()>;

  TfmAnalysis(TOrvelCatchEffort& document, TClearResults clearResults, QWidget* parent = nullptr);
  ~TfmAnalysis() override;

  // Everything from the document's current scenario.
  void Refresh();
  // The screen's inputs into the scenario.
  void UpdateScenario();
  void RefreshScenarioList();

  // Actions.
  void NewScenario();
  void LoadScenario(int index);
  void DeleteScenario(int index);
  // Starts the analysis (with the seed when given); false when it cannot start.
  bool RunAnalysis(std::optional<std::uint64_t> seed = {});
  bool RedrawSample(std::optional<std::uint64_t> seed = {});
  void CancelRun();
  bool Running() const;
  // Waits for a run to end (tests and tools).
  void WaitForRun();
  void PlotProjections();
  void RecalculateReferencePoints();
  void EstimateProjectionTime();

  // Hooks to the other screens.
  void SetSummaryHandler(std::function<void()> handler) { showSummary_ = std::move(handler); }
  void SetDemographicHandler(std::function<void()> handler) { showDemographic_ = std::move(handler); }
  void SetControlsHandler(std::function<void()> handler) { showControls_ = std::move(handler); }
  // Called after a run or a redraw changed the document.
  void SetChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  // Controls, for the tests.
  QLineEdit* ScenarioName() const { return edScenarioName_; }
  QListWidget* ScenarioList() const { return gdScenarios_; }
  QListWidget* ProbabilityChecklist() const { return cbProbComponents_; }
  TEditGrid* ControlGrid() const { return gdControl_; }
  QSpinBox* Increments() const { return edControlInc_; }
  QSpinBox* Simulations() const { return edNoofSims_; }
  // Item 0 is the fishers' own choice, item 1 the common one.
  QButtonGroup* PreferenceOptions() const { return cbPreference_; }
  QButtonGroup* DiscountOptions() const { return cbDiscount_; }
  QButtonGroup* ImportanceOptions() const { return cbImportance_; }
  QSpinBox* ProjectionTime() const { return edProjectTime_; }
  QSpinBox* LimitState() const { return edLimitState_; }
  QSpinBox* LimitProbability() const { return edLimitProb_; }
  QDoubleSpinBox* Target() const { return edTarget_; }
  QDoubleSpinBox* Limit() const { return edLimit_; }
  QPushButton* RunButton() const { return runButton_; }
  QPushButton* DeleteButton() const { return deleteButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QProgressBar* Progress() const { return progress_; }
  TfrmPlot* Plot() const { return plot_; }
  QString StatusText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void CreateLayout();
  // The clear-results question before an input change; true when the old input must stay.
  bool KeepResults();
  void SimulationSettingChanged();
  void OptionChanged();
  void ControlChoiceChanged(int type);
  void LimitStateChanged(int value);
  void LimitProbabilityChanged(int value);
  void ControlCellChanged(int row, int column);
  void RunFinished(bool succeeded, const QString& message);
  bool StartRun(int kind, std::optional<std::uint64_t> seed);
  void SetLocked(bool locked);
  void UpdateButtons();
  void ShowResults();
  void ShowStatus(const QString& text);

  TOrvelCatchEffort& document_;
  TClearResults clearResults_;
  TAnalysisRun* run_ = nullptr;
  bool filling_ = false;
  std::function<void()> showSummary_, showDemographic_, showControls_, changed_;

  QLineEdit* edScenarioName_ = nullptr;
  QListWidget* gdScenarios_ = nullptr;
  QListWidget* cbProbComponents_ = nullptr;
  QButtonGroup* cbPreference_ = nullptr;
  QButtonGroup* cbDiscount_ = nullptr;
  QButtonGroup* cbImportance_ = nullptr;
  QButtonGroup* cbCurrentControl_ = nullptr;
  TEditGrid* gdControl_ = nullptr;
  QSpinBox* edControlInc_ = nullptr;
  QSpinBox* edNoofSims_ = nullptr;
  QSpinBox* edProjectTime_ = nullptr;
  QSpinBox* edLimitState_ = nullptr;
  QSpinBox* edLimitProb_ = nullptr;
  QDoubleSpinBox* edTarget_ = nullptr;
  QDoubleSpinBox* edLimit_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QList<QWidget*> inputs_;  // locked while a run goes
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  TfrmPlot* plot_ = nullptr;
};

}  // namespace sarvenna
