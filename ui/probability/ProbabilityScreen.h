#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "numerics/MathFunctions.h"
#include "ui/probability/SelectionImports.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace sarvenna {

class TBackgroundTask;
class TfmAssistProbModel;
class TKernelPDF;
class TModel;
class TOrvelCatchEffort;
class TSheet;
class TfrmPlot;
class TWorkbook;
struct TChartData;

// Kinds of the entries of the probability model tree; each is also its picture.
enum TNodeKind : int {
  nkList = 0,             // the document's probability model list (root)
  nkIncluded = 1,         // a probability model in use
  nkExcluded = 2,         // a probability model switched off
  nkNestedList = 3,       // a nested probability model list that is a source
  nkSmoothedParam = 4,    // a probability model's parameter that is smoothed
  nkParam = 5,            // a probability model's parameter that is not smoothed
  nkStock = 6,            // a stock model
  nkCommunity = 7,        // a community (species abundance) model
  nkLinear = 8,           // a linear or generalised linear model
  nkColumn = 9,           // a data column of a source model
  nkSourceParam = 10,     // a parameter of a source model
  nkGoF = 11,             // a source model's goodness of fit
  nkLink = 12,            // the link of a parameter's column to another model's column
  nkInterview = 13,       // an interview model
  nkDependentParam = 14,  // a dependent parameter under "GLM Data"
  nkIndependentParam = 15,
  nkGLMData = 16,         // a nested list's parameter data
  nkSampleSize = 17,      // the sample size of a probability model or list
};

// Step 3 of the workflow: the document's probability models as a tree of members, their
// source models, data columns, parameters and links, with the actions that build, fit,
// bootstrap and draw them. Long computations run on a worker thread with progress in the
// status bar and a Cancel button; a cancelled or failed computation leaves the document as
// it was before it started. The tree only refers to the document's models: every action
// that changes them rebuilds it.
class TfmProbabAssess : public QMainWindow {
  Q_OBJECT

 public:
  // document gives the current document (the main window may replace it); workbook is the
  // built-in workbook whose active selection the imports read.
  TfmProbabAssess(std::function<TOrvelCatchEffort&()> document, TWorkbook& workbook,
                  QWidget* parent = nullptr);
  ~TfmProbabAssess() override;

  // The opening step of the workbook actions: true when the workbook can be used. By
  // default true while the workbook link works (SpreadsheetWorking).
  void SetSpreadsheetOpener(std::function<bool()> opener) { openSpreadsheet_ = std::move(opener); }
  // A fresh sheet for an export, null when none can be had. By default a new sheet of the
  // workbook.
  void SetSheetProvider(std::function<TSheet*()> provider) { newSheet_ = std::move(provider); }
  // Runs a modal dialog of an action (the parameters chooser, the model editor) and gives
  // its result; by default QDialog::exec. Tests answer the dialogs through it.
  void SetDialogRunner(std::function<int(QDialog&)> runner) { runDialog_ = std::move(runner); }
  // The main window's clear-results check: true when the input must stay as it is.
  void SetClearResultsCheck(std::function<bool()> check) { keepResults_ = std::move(check); }
  // The main window's pieces the new model wizard uses: whether its workbook Select is
  // available, its help, and its copy of a chart's data onto a new sheet. Set before the
  // wizard is first opened.
  void SetWizardLinks(std::function<bool()> selectAvailable,
                      std::function<void(int context)> help,
                      std::function<bool(const TChartData&)> chartDataSink);

  // Removes every entry; the next BuildTree shows the document afresh.
  void ClearTree();
  // The main window opened another file into the document: the tree is emptied and, while
  // the screen is shown, built afresh.
  void DocumentReplaced();
  // Fills the tree from the document's probability model list and selects the root.
  void BuildTree();

  // Actions, each checking its own conditions on the selected entry.
  // Shows the new model wizard without waiting for it.
  void ExpertNewModel();
  void DrawPosteriorSample();
  void Boot();
  void FitModel();
  void EnableKernel();
  void Delete();
  void UpdateAll();
  // A new probability model over the parameters ticked in the parameters chooser, in the
  // list of the selection (the nearest nested list above it, or the document's list).
  void NewProbability();
  // The selected probability model's source replaced by a new one from the model editor.
  void NewSourceModel();
  void NewFrequencyDataExcel();
  void AddCatchEffortModelExcel();
  void AddCatchEffortModel();
  void AddPopIndex();
  // A new index GLM of the selected stock, set up in the model editor.
  void AddGLMPopIndex();
  // The screen's help topic through the main window's help.
  void Help();
  void AddFrequencyDataExcel();
  void AddCatchExcel();
  void AddEffortExcel();
  void AddCatchEffortExcel();
  void AddIndexModelExcel();
  void AddInterviewDataExcel();
  void AddGLMDataExcel();
  void AddParamGLMDataExcel();
  void AddSmoothingMatrixExcel();
  void ExportSampleExcel();
  void ExportSmoothingMatrixExcel();
  void EditData();
  void EditModel();
  void Rename();
  void MakeParamGLM();
  void SwitchParameterDependence();
  // The transform of the column a link entry shows becomes transform (0..4); the
  // parameter's mean follows. Data the transform does not suit leave it at "None".
  void ChangeLinkTransform(QTreeWidgetItem* link, int transform);
  // Drag and drop inside the tree: true when dropping dragged on under is accepted (a
  // source parameter onto a parameter of its own probability model, a probability model
  // onto another with as many parameters), and the drop itself, which links the
  // parameter's column, respectively gives the shallower model a fixed copy of the other's
  // smoothing. A refused drop changes nothing.
  bool CanDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* under) const;
  bool Drop(QTreeWidgetItem* dragged, QTreeWidgetItem* under);
  // The selected probability model's density and marginals on the plot frame.
  void PlotKernel();
  // The selected linear model's response against its fitted values on the plot frame.
  void PlotObsExp();
  // Stops the running computation at its next progress point; before a run, the next run
  // stops at its first.
  void CancelTask();

  // The new model wizard's finished member, already in the document's list: shown under
  // the root (AddMemberNode) and selected, then bootstrapped (Boot) when boot is set.
  void AddNewMember(TKernelPDF& model, bool boot);
  // The new model wizard; null until first shown.
  TfmAssistProbModel* Wizard() const { return wizard_; }

  QTreeWidget* Tree() const { return tvKernels_; }
  QSpinBox* ModelDrawsEdit() const { return edModelDraws_; }
  QProgressBar* ProgressBar() const { return progressFill_; }
  TfrmPlot* Plot() const { return frmPlot_; }
  // The action of that object name (e.g. "Boot"), null when there is none.
  QAction* Action(const QString& name) const;
  // The popup menu the selected entry offers, null for kinds without one.
  QMenu* PopupFor(QTreeWidgetItem* item);

  static int KindOf(const QTreeWidgetItem* item);
  // The tree's texts, kinds and levels as "kind:text" lines indented by level (tests and
  // the screenshot tool compare them).
  std::vector<std::string> TreeOutline() const;

 signals:
  // The probability models changed: the main window updates its check list.
  void ModelsChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  // Drags inside the tree go to CanDrop and Drop; the tree never moves entries itself.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TOrvelCatchEffort& Document() const { return document_(); }
  void CreateActions();
  void CreateMenus();
  void UpdateActions();
  void ShowPopup(const QPoint& position);
  // The popups' "New" submenu with NewSourceModel.
  void AddNewSubmenu(QMenu* menu);
  // The transforms of a link entry's column, the current one checked.
  QMenu* TransformPopup(QTreeWidgetItem* link);
  void ItemRenamed(QTreeWidgetItem* item, int column);

  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, int kind, const std::string& text,
                           void* object = nullptr);
  void AddMemberNode(QTreeWidgetItem* parent, TKernelPDF* model);
  void AddParameterNodes(QTreeWidgetItem* entry, TModel& model);
  void AddSourceNodes(QTreeWidgetItem* entry, TModel* model);
  // Rebuilds the tree keeping the selected entry (by its position path) and the expanded
  // entries, and tells the main window.
  void Rebuild();
  // Forgets the plotted model when the tree no longer shows it (it was freed or replaced).
  void ForgetFreedPlotModel();

  QTreeWidgetItem* Selected() const;
  // Selects the first entry carrying object.
  void SelectEntryOf(const void* object);
  // The first-level entry at or above item; null for the root or without an item.
  QTreeWidgetItem* MemberEntry(QTreeWidgetItem* item) const;
  // The opening step of the workbook actions; false when the workbook cannot be had.
  bool SpreadsheetReady();
  // Reads the selection into target after the opening step. A refused selection shows its
  // message and leaves the document as it was (and false is returned); a notice of the
  // reader is shown after a successful import.
  bool ImportFromSelection(TSelectionImport what, TModel& target);
  // The import into the selected entry's model when its kind is one of kinds; then the
  // tree follows.
  void ImportIntoSelected(TSelectionImport what, std::initializer_list<int> kinds);
  TKernelPDF* ExportedModel() const;
  // Runs work off the user-interface thread with progress; on cancel or failure the
  // document is put back as it was. True when the work completed.
  bool RunLong(const std::function<void(const TProgressCallback&)>& work);
  void ShowFailure(const QString& message);

  std::function<TOrvelCatchEffort&()> document_;
  TWorkbook& workbook_;
  std::function<bool()> openSpreadsheet_;
  std::function<TSheet*()> newSheet_;
  std::function<bool()> keepResults_;
  std::function<bool()> selectAvailable_;
  std::function<void(int)> help_;
  std::function<bool(const TChartData&)> chartDataSink_;
  std::function<int(QDialog&)> runDialog_;

  QTreeWidget* tvKernels_ = nullptr;
  QSpinBox* edModelDraws_ = nullptr;
  QProgressBar* progressFill_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  TfrmPlot* frmPlot_ = nullptr;
  TKernelPDF* plotted_ = nullptr;  // the model of the density plot, not owned
  TBackgroundTask* task_ = nullptr;
  TfmAssistProbModel* wizard_ = nullptr;  // owned through Qt's parent
  bool running_ = false;
  bool building_ = false;
  std::vector<QMenu*> popups_;
};

}  // namespace sarvenna
