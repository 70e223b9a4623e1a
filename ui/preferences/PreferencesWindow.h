#pragma once

#include <QMainWindow>
#include <QString>
#include <array>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QSpinBox;

namespace sarvenna {

class TFisher;
class THeatMapView;
class TOrvelCatchEffort;
class TSocietySample;
class TEditGrid;
class TSurfaceView;
class TfmMain;

// Preference file name of a sample: its file name, or "S" and today's date when it has
// none, with every blank and each of # , / : ; replaced by "_", and ".UTL".
QString PreferenceFileNameFor(const std::string& sampleFileName);

// The preferences screen: the fishery-wide preference options and one fisher at a time
// (current catch and effort per gear, constraints, ranking of the seventeen cards and
// category scores), loading fishers from the workbook selection and reading and writing
// preference files. Edits are held in the fields until Update (or a move to another
// fisher) takes them into the sample.
class TfmUtility : public QMainWindow {
  Q_OBJECT

 public:
  // The main window (not owned) gives the document, the workbook and the questions.
  explicit TfmUtility(TfmMain& main, QWidget* parent = nullptr);
  ~TfmUtility() override;

  // Fisher number j counted from 1, clamped to the fishers.
  void SelectFisher(int j);
  int FisherNumber() const { return currentFisher_ + 1; }
  int CurrentFisher() const { return currentFisher_; }
  bool Edited() const { return edited_; }

  // Fills every field from the sample and clears Edited.
  void Refresh();
  // Takes every field into the sample and the shown fisher, recomputes its utility.
  // Returns false (nothing more taken over) when a grid cell holds no number.
  bool UpdateHH();
  // First, prior, next, last; the edits are taken over first.
  enum TMove { mvFirst, mvPrior, mvNext, mvLast };
  void Nav(TMove move);
  void AddFisher();
  // Both ask first; false when the user declines.
  bool DeleteFisher();
  bool DeleteAllFishers();
  // Reads a preference file into the sample. A file that cannot be read or is not a
  // preference file is reported and the sample stays as it was; returns false then.
  bool OpenFile(const QString& path);
  // Writes the sample to path through a temporary file; false (reported) on failure.
  bool SaveFile(const QString& path);
  // The file last opened or saved, else PreferenceFileNameFor in the working directory.
  QString SavePath() const;
  // The workbook's selection as fishers; failures reported.
  void LoadExcel();
  void CopyGraph();

  // Runs when the screen is shown and hidden (the scenario's options in and out).
  void Activate();
  void Deactivate();

  // Controls, for the tests.
  QDoubleSpinBox* DefaultDiscountBox() const { return edDefaultDiscount_; }
  QDoubleSpinBox* PriceCostRatioBox() const { return edPriceCostRatio_; }
  QCheckBox* PriceCostRatioCheck() const { return cbPriceCostRatio_; }
  QCheckBox* ImportanceCheck() const { return cbUseImportance_; }
  QCheckBox* DefaultDiscountCheck() const { return cbUseDefaultDiscount_; }
  QGroupBox* FisherGroup() const { return fisherGroup_; }
  QLineEdit* FisherNameEdit() const { return edFisherName_; }
  QDoubleSpinBox* ImportanceBox() const { return edImportance_; }
  QDoubleSpinBox* DiscountBox() const { return edDiscount_; }
  QCheckBox* EnabledCheck() const { return cbFisherEnabled_; }
  QDoubleSpinBox* MinCatchBox() const { return edMinCatch_; }
  QDoubleSpinBox* MinCPUEBox() const { return edMinCPUE_; }
  QDoubleSpinBox* MaxCPUEBox() const { return edMaxCPUE_; }
  QDoubleSpinBox* MaxEffortBox() const { return edMaxEffort_; }
  TEditGrid* RefPointGrid() const { return gdRefPoint_; }
  TEditGrid* CatchEffortGrid() const { return gdCatchEffort_; }
  TEditGrid* CategoryGrid() const { return gdCatchCat_; }
  QTabWidget* Pages() const { return pgPref_; }
  QAction* Action(const char* name) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  QWidget* CreateFisheryGroup();
  QWidget* CreateFisherGroup();
  QWidget* CreatePages();
  TSocietySample& Sample() const;
  TFisher* Shown() const;
  void SetEdited();
  void UpdateActions();
  void CheckConstraints();
  void DrawChart();
  void LetterTyped(int row);
  void OpenDialog();
  void SaveAsDialog();
  bool Ask(const QString& question);

  TfmMain& main_;
  int currentFisher_ = -1;
  bool edited_ = false;
  bool filling_ = false;
  QString filePath_;

  QDoubleSpinBox* edDefaultDiscount_ = nullptr;
  QDoubleSpinBox* edPriceCostRatio_ = nullptr;
  QCheckBox* cbPriceCostRatio_ = nullptr;
  QCheckBox* cbUseImportance_ = nullptr;
  QCheckBox* cbUseDefaultDiscount_ = nullptr;
  QGroupBox* fisherGroup_ = nullptr;
  QLabel* lbFisherNo_ = nullptr;
  QLineEdit* edFisherName_ = nullptr;
  QDoubleSpinBox* edImportance_ = nullptr;
  QDoubleSpinBox* edDiscount_ = nullptr;
  QCheckBox* cbFisherEnabled_ = nullptr;
  QDoubleSpinBox* edMaxEffort_ = nullptr;
  QDoubleSpinBox* edMaxCPUE_ = nullptr;
  QDoubleSpinBox* edMinCatch_ = nullptr;
  QDoubleSpinBox* edMinCPUE_ = nullptr;
  QTabWidget* pgPref_ = nullptr;
  QWidget* categoryPage_ = nullptr;
  TEditGrid* gdRefPoint_ = nullptr;
  TEditGrid* gdCatchEffort_ = nullptr;
  TEditGrid* gdCatchCat_ = nullptr;
  QStackedWidget* chartPref_ = nullptr;
  THeatMapView* heatMap_ = nullptr;
  TSurfaceView* surface_ = nullptr;
  QSpinBox* spin_ = nullptr;

  QAction* first_ = nullptr;
  QAction* prior_ = nullptr;
  QAction* next_ = nullptr;
  QAction* last_ = nullptr;
  QAction* add_ = nullptr;
  QAction* delete_ = nullptr;
  QAction* update_ = nullptr;
  QAction* cancel_ = nullptr;
  QAction* open_ = nullptr;
  QAction* saveAs_ = nullptr;
  QAction* save_ = nullptr;
  QAction* copyGraph_ = nullptr;
  QAction* deleteAll_ = nullptr;
  QAction* loadExcel_ = nullptr;
  QAction* selectExcel_ = nullptr;
  QAction* help_ = nullptr;
};

}  // namespace sarvenna
