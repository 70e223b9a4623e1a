#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assessment/AssessmentBuilder.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace sarvenna {

class TBackgroundTask;
class TMSStock;
class TOrvelCatchEffort;
class TWorkbook;
class TfmProbabAssess;
class TfrmPlot;
struct TChartData;

// The new model wizard: builds one probability model from data in a few pages instead of
// assembling members, source models and links by hand on the probability models screen.
// Three routes: interview answers for a logistic model, a long-term catch-effort series for a
// logistic model, and a fishing experiment (a depletion model). The data come from the
// workbook's selection; every modelling step goes through the core's assessment builder,
// the same steps as the command line's description files. Nothing reaches the document
// before Finish, which hands the new member to the probability models screen (and has the
// screen bootstrap it when asked); Back undoes what leaving a page did, and Cancel drops
// everything. The stock fit runs on a worker thread with a progress bar and Cancel.
class TfmAssistProbModel : public QDialog {
  Q_OBJECT

 public:
  // The pages in order; a route skips the pages it does not need.
  enum TPage {
    pgDataModelType,
    pgTotalCatch,
    pgIndexData,
    pgErrorModel,
    pgAnotherIndex,
    pgGraph,
    pgGenerateParam,
    pgInterview,
    pgInterviewTotalEffort,
  };
  // The choices of the first page.
  enum TRoute { rtInterview, rtCatchEffort, rtExperiment };

  // screen receives the finished member; document gives the current document; workbook is
  // the built-in workbook whose active selection Load reads. None is owned.
  TfmAssistProbModel(TfmProbabAssess& screen, std::function<TOrvelCatchEffort&()> document,
                     TWorkbook& workbook, QWidget* parent = nullptr);
  ~TfmAssistProbModel() override;

  // The opening step of Select and Load: true when the workbook can be read (by default
  // while its link works). Select only opens it.
  void SetSpreadsheetOpener(std::function<bool()> opener) { openSpreadsheet_ = std::move(opener); }
  // Whether the main window's workbook Select is available: Select and Load take its state
  // each time the wizard is shown (available by default).
  void SetSelectAvailable(std::function<bool()> available) {
    selectAvailable_ = std::move(available);
  }
  // The main window's help (Help shows the wizard's topic) and the graph page's copy of its
  // data onto a new workbook sheet.
  void SetHelpHandler(std::function<void(int context)> handler) {
    helpHandler_ = std::move(handler);
  }
  void SetChartDataSink(std::function<bool(const TChartData&)> sink);

  // Shows the wizard at its first page with nothing entered, without waiting for it; while
  // a fit runs, only brings it to the front.
  void Start();
  // The buttons. Next and Finish return false when they stay on the page (a missing choice
  // or bad data, which is reported).
  bool Next();
  void Back();
  bool Finish();
  // Drops everything entered and closes; while the fit runs, stops the fit instead.
  void Cancel();
  // The Excel group: Select opens the workbook, Load reads its selection into the page.
  void SelectExcel();
  void LoadExcel();
  void ShowHelp();

  TPage CurrentPage() const { return page_; }
  bool Fitting() const { return running_; }
  // The stock fitted on the way to the graph page; null before and after.
  const TMSStock* Stock() const { return stock_.get(); }
  // The index model the graph page shows.
  int ShownIndexModel() const { return shownModel_; }

  // Controls, for the tests.
  QButtonGroup* PopModelChoice() const { return rgPopModel_; }
  QButtonGroup* IndexTypeChoice() const { return rgIndexType_; }
  QButtonGroup* IndexModelChoice() const { return rgIndexModel_; }
  QButtonGroup* AnotherIndexChoice() const { return rgAnotherIndexModel_; }
  QComboBox* GearBox() const { return cbGearType_; }
  QLineEdit* ModelNameEdit() const { return edModelName_; }
  QTableWidget* DataGrid() const { return dataGrid_; }
  QTableWidget* TotalEffortGrid() const { return sgTotalEffort_; }
  QCheckBox* GenerateCheck() const { return cbGenerate_; }
  QPushButton* BackButton() const { return backButton_; }
  QPushButton* NextButton() const { return nextButton_; }
  QPushButton* FinishButton() const { return finishButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* HelpButton() const { return helpButton_; }
  QPushButton* SelectButton() const { return selectButton_; }
  QPushButton* LoadButton() const { return loadButton_; }
  QProgressBar* ProgressBar() const { return progress_; }
  TfrmPlot* Chart() const { return chart_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // What the user entered so far: plain data, copied into the history at every Next so
  // that Back restores the page as it was left and undoes what leaving it did.
  struct TEntries {
    int Route = -1;
    TVariateArray TotalCatch;
    std::string TotalCatchName;
    // The index series taken over so far (IndexNumber is their count) and, for each, the
    // gear list item chosen (0 "None", g + 1 gear g; population indices keep 0).
    std::vector<TIndexSeries> Series;
    // The series being entered, with the names of its loaded columns.
    TIndexSeries Work;
    std::string EffortName = "Effort", CatchName = "Catch", IndexName = "Index";
    int GearItem = 0;
  };

  QWidget* CreateTypePage();
  QWidget* CreateTextPage(const QString& text);
  QWidget* CreateIndexPage();
  QWidget* CreateErrorModelPage();
  QWidget* CreateAnotherIndexPage();
  QWidget* CreateGraphPage();
  QWidget* CreateGeneratePage();
  QWidget* CreateTotalEffortPage();

  TOrvelCatchEffort& Document() const { return document_(); }
  // Shows page with its "before showing" set-up from the entries.
  void ShowPage(TPage page);
  // The page's controls into the entries.
  void TakeControls();
  void ShowColumns(const std::vector<std::pair<std::string, const TVariateArray*>>& columns);
  void ShowIndexColumns();
  void ShowInterviewTable(const std::vector<std::vector<QString>>& rows, int cpueColumns);
  void ShowIndexModel();
  void FillGearBox();
  void UpdateButtons();
  // Leaving a page forward: the next page, or the same page when the wizard stays.
  TPage Leave(TPage page);
  // The stock of the entries, built (not fitted) through the assessment builder; raises
  // EOrvel for data the builder refuses.
  std::unique_ptr<TMSStock> BuildStock(const TEntries& entries) const;
  // Builds and fits the stock on the worker thread; false when cancelled or failed.
  bool FitStock();
  // The interview table and the total effort as the builder takes them; raise EOrvel
  // naming a cell that holds no number.
  std::vector<TInterviewAnswer> InterviewAnswers() const;
  TVariateArray TotalEffort() const;
  int InterviewCPUEColumns() const;
  bool FinishCatchEffort();
  bool FinishInterview();
  // Drops everything entered, the fitted stock and the history.
  void Reset();
  // Shows the message; Refuse gives false, Stay the page the wizard stays on.
  bool Refuse(const std::string& message);
  TPage Stay(const std::string& message);

  TfmProbabAssess& screen_;
  std::function<TOrvelCatchEffort&()> document_;
  TWorkbook& workbook_;
  std::function<bool()> openSpreadsheet_;
  std::function<bool()> selectAvailable_ = [] { return true; };
  std::function<void(int)> helpHandler_;

  TEntries entries_;
  std::vector<std::pair<TPage, TEntries>> history_;
  TPage page_ = pgDataModelType;
  std::unique_ptr<TMSStock> stock_;
  bool generateIncluded_ = true;
  int shownModel_ = 0;
  bool running_ = false;
  TBackgroundTask* task_ = nullptr;

  QLabel* title_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QButtonGroup* rgPopModel_ = nullptr;
  QButtonGroup* rgIndexType_ = nullptr;
  QButtonGroup* rgIndexModel_ = nullptr;
  QButtonGroup* rgAnotherIndexModel_ = nullptr;
  QLineEdit* edModelName_ = nullptr;
  QGroupBox* excelGroup_ = nullptr;
  QWidget* gearPanel_ = nullptr;
  QComboBox* cbGearType_ = nullptr;
  QTableWidget* dataGrid_ = nullptr;
  QTableWidget* sgTotalEffort_ = nullptr;
  QCheckBox* cbGenerate_ = nullptr;
  TfrmPlot* chart_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* backButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QPushButton* finishButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QPushButton* selectButton_ = nullptr;
  QPushButton* loadButton_ = nullptr;
};

}  // namespace sarvenna
