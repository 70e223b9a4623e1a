#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "probability/ChartSeries.h"
#include "sheets/Workbook.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace sarvenna {

class TEditGrid;
class TOrvelCatchEffort;
class TfmAnalysis;
class TfmControl;
class TfmDemographic;
class TfmHelp;
class TfmMemo;
class TfmUtility;
class TfmProbabAssess;
class TfmWorkbook;
struct TCheckItem;

// A chart's data as the workbook export takes it: the result kind it shows, the chart's
// title (the kind's description unless the host titled the chart), the axis titles and the
// series in order.
struct TChartData {
  int ResultKind = 0;
  std::string Title;
  std::string BottomAxisTitle;
  std::string LeftAxisTitle;
  std::vector<TChartSeries> Series;
};

// Writes a chart's data onto a sheet: (1,1) the first line of the title (the result kind's
// description when the title is blank) and (2,1) the bottom axis title, both bold; series s in columns c = 2s+1 and c+1 with its title (or the
// left axis title when it has none or only blanks) bold in row 3, bold "X" and "Y" in row 4 and its
// points from row 5.
void WriteChartData(TSheet& sheet, const TChartData& chart);

// The model file name an assessment title gives: the title, or "S" and today's date when
// it is empty, with every blank and each of # , / : ; replaced by "_", and ".pfa".
std::string ModelFileNameFor(const std::string& title);

// The main window: owns the assessment document for the whole run and shows its basic
// information, gears, parameters and check lists; leads through the six steps; opens and
// saves model files and keeps the link to the built-in workbook. Questions go through
// SetQuestionHandler (a Yes/No box by default); failures and notices through the core's
// message sink (ShowMessage).
class TfmMain : public QMainWindow {
  Q_OBJECT

 public:
  // Answers a Yes/No question: true on Yes.
  using TQuestion = std::function<bool(const QString& question)>;

  // Creates the document with model type 1 and the window, then opens the model file named
  // by the first argument (its ".pfa" in any letter case). A named file that is missing or
  // not a model file is reported and the new document stays.
  explicit TfmMain(const QStringList& arguments = {}, QWidget* parent = nullptr);
  ~TfmMain() override;

  TOrvelCatchEffort& Document() const { return *document_; }
  // The model file the document came from or was last saved as; empty for a new document.
  const QString& FilePath() const { return filePath_; }
  // The same without its directory.
  QString FileName() const;
  // True while a field was typed into and not yet taken over by UpdateModel.
  bool Edited() const { return edited_; }

  void SetQuestionHandler(TQuestion question) { question_ = std::move(question); }
  // Asks a Yes/No question through the handler; true on Yes.
  bool Ask(const QString& question) { return question_(question); }

  // Shows the document in the window; Edited becomes false.
  void Refresh();
  // Takes the window's fields into the document; Edited becomes false.
  void UpdateModel();

  // Gear list editing. Adding or deleting with probability models present asks first, and
  // on Yes deletes all frequency data and models.
  void AddGear();
  void DeleteGear();
  // Starts editing the selected gear name.
  void Rename();

  // Asks for a model file and opens it (OpenFile).
  void FileOpen();
  // Reads the document from path. On failure the document is a fresh logistic one, the
  // message "Open failed: File of incorrect type or corrupt" is shown and false returned.
  bool OpenFile(const QString& path);
  // Saves to the document's file (FilePath); a new document goes to the working directory
  // under the title's file name (ModelFileNameFor). Returns false when the user declines
  // replacing a file or writing fails.
  bool Save();
  // Asks for a path and saves there (SaveAs).
  void FileSaveAs();
  // Saves to path as typed, ".pfa" added when it does not end so (in any letter case); the
  // file name without ".pfa" becomes the title. On success the path's directory becomes the
  // working directory and the path the document's file. Returns false when the user
  // declines replacing a file or writing fails; the title, the working directory and the
  // document's file then stay as they were.
  bool SaveAs(const QString& path);

  // Step 3: hands the probability models screen the document and shows it.
  void EditProbability();
  TfmProbabAssess* ProbabilityScreen() const { return probabilityScreen_; }

  // Before an input that invalidates results changes: false when there are no results or
  // the user agrees to clear them (they are cleared); true when the input must stay.
  bool CheckClearResults();

  // The built-in workbook link.
  void OpenExcel();
  void SelectExcel();
  // A fresh sheet for an export, or null when the workbook is not available.
  TSheet* NewSheet();
  // The user closed the workbook window.
  void WorkbookClosing();
  // Writes a chart's data on a new sheet (WriteChartData). Returns false when the workbook
  // is not working, so that the caller disables its action.
  bool CopyChartData(const TChartData& chart);
  TWorkbook& Workbook() { return workbook_; }
  TfmWorkbook* WorkbookWindow() const { return workbookWindow_; }
  // The workbook beside the model file Save writes, with ".xlsx" for ".pfa".
  QString WorkbookPath();

  // Steps 5 and 6: the controls screen, the analysis screen and its summary window, made
  // when first needed and kept for the whole run.
  void EditControl();
  void ShowAnalysis();
  void ShowSummary();
  TfmControl& ControlScreen();
  TfmAnalysis& AnalysisScreen();
  TfmMemo& SummaryWindow();

  void GetHelp();
  void HelpContents();
  // Shows the help at a context; a help file that cannot be read is reported.
  void ShowHelp(int context);
  void About();
  TfmHelp* HelpWindow() const { return helpWindow_; }

  // The screens of the later steps, created with the window.
  TfmUtility* PreferencesWindow() const { return preferencesWindow_; }
  TfmDemographic* DemographicWindow() const { return demographicWindow_; }
  // Takes the window's fields over and shows the preferences screen.
  void EditPrefer();

  // Controls, for the tests.
  QLineEdit* NameEdit() const { return edName_; }
  TEditGrid* BasicInfoGrid() const { return sgBasicInfo_; }
  TEditGrid* GearList() const { return gearListEditor_; }
  TEditGrid* ParameterGrid() const { return paramListEditor_; }
  QGroupBox* GearGroup() const { return gearGroup_; }
  QListWidget* ProbabilityChecklist() const { return cbProbComponents_; }
  QListWidget* PreferenceChecklist() const { return cbPrefComponents_; }
  QListWidget* ControlChecklist() const { return cbControlsComponents_; }
  QAction* AddGearAction() const { return addGear_; }
  QAction* DeleteGearAction() const { return deleteGear_; }
  QAction* UpdateAction() const { return updateModel_; }
  QAction* RefreshAction() const { return refresh_; }
  QAction* EditPreferAction() const { return editPrefer_; }
  QString StatusText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  QWidget* CreateInformationPanel();
  QWidget* CreateStepPanel(int step, const QString& caption, int panelColour,
                           const QList<QAction*>& actions, int buttonColour);
  QWidget* CreateStepBar();
  QWidget* CreateCheckLists();

  // Re-evaluates which actions are enabled and explains disabled ones in their tooltips.
  void UpdateActions();
  void SetEdited();
  // Column 2 of the parameter grid into the document's parameter descriptions.
  void TakeDescriptions();
  void FillParameterGrid();
  void FillGearList();
  void FillChecklist(QListWidget* box, const std::vector<TCheckItem>& items);
  void BasicInfoChanged(int row, int column);
  void GearNameChanged();
  // Finishes the cell edits in progress in every grid.
  void FinishEditing();
  // Yes/No question; true on Yes.
  bool DeleteConfirmed(const QString& question);
  // The gear change warning when probability models exist: true to continue, after the
  // models were deleted on Yes.
  bool GearChangeConfirmed();
  // The model file Save writes: the document's file, or for a new document the title's
  // file name (ModelFileNameFor) in the working directory.
  QString SavePath() const;
  // Writes the document to path, asking before replacing a file; on success path becomes
  // the document's file.
  bool WriteModelFile(const QString& path);
  void ShowStatus(const QString& text);
  void ShowWorkbookWindow();

  std::unique_ptr<TOrvelCatchEffort> document_;
  QString filePath_;
  bool edited_ = false;
  bool filling_ = false;  // the grids are being filled: their edit handlers stay quiet
  TQuestion question_;

  TWorkbook workbook_;
  TfmWorkbook* workbookWindow_ = nullptr;  // owned (deleted with this window)
  TfmHelp* helpWindow_ = nullptr;          // owned through Qt's parent
  TfmControl* controlScreen_ = nullptr;    // owned through Qt's parent
  TfmAnalysis* analysisScreen_ = nullptr;  // owned through Qt's parent
  TfmMemo* summaryWindow_ = nullptr;       // owned through Qt's parent
  TfmUtility* preferencesWindow_ = nullptr;        // owned through Qt's parent
  TfmDemographic* demographicWindow_ = nullptr;    // owned through Qt's parent
  TfmProbabAssess* probabilityScreen_ = nullptr;  // owned through Qt's parent

  QLineEdit* edName_ = nullptr;
  TEditGrid* sgBasicInfo_ = nullptr;
  QGroupBox* gearGroup_ = nullptr;
  TEditGrid* gearListEditor_ = nullptr;
  QGroupBox* speciesGroup_ = nullptr;
  TEditGrid* speciesListEditor_ = nullptr;
  QGroupBox* modelTypeGroup_ = nullptr;
  QComboBox* cbModelType_ = nullptr;
  TEditGrid* paramListEditor_ = nullptr;
  QListWidget* cbProbComponents_ = nullptr;
  QListWidget* cbPrefComponents_ = nullptr;
  QListWidget* cbControlsComponents_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QProgressBar* progressBar_ = nullptr;

  QAction* fileOpen_ = nullptr;
  QAction* save_ = nullptr;
  QAction* fileSaveAs_ = nullptr;
  QAction* closeProgram_ = nullptr;
  QAction* getHelp_ = nullptr;
  QAction* helpContents_ = nullptr;
  QAction* about_ = nullptr;
  QAction* updateModel_ = nullptr;
  QAction* refresh_ = nullptr;
  QAction* editProbability_ = nullptr;
  QAction* editPrefer_ = nullptr;
  QAction* editControl_ = nullptr;
  QAction* analysis_ = nullptr;
  QAction* openExcel_ = nullptr;
  QAction* selectExcel_ = nullptr;
  QAction* addGear_ = nullptr;
  QAction* deleteGear_ = nullptr;
  QAction* rename_ = nullptr;
};

}  // namespace sarvenna
