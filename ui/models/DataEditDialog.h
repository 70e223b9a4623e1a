#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "numerics/ArrayTypes.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QStatusBar;
class QTableWidget;

namespace sarvenna {

class TfrmDataGrid;
class TKernelPDF;
class TKernelPDFList;
class TLinearModel;
class TModel;
class TMSStock;
class TOrvelCatchEffort;
class TSpAbModel;
class TStockAssessmentInterview;

// "Data Edit": the data of one source model in the data edit grid, handed back to the
// model by Save and left alone by Cancel. Each Edit operation fills the grid from its
// model; the caller then shows the dialog. Save first checks every number cell: a cell
// that holds no number is selected and named (row and column) in the status bar, and
// nothing is written back. Failures of the model's own reader are reported the same way
// and the dialog stays open, so that nothing typed is lost.
class TfmDataEdit : public QDialog {
  Q_OBJECT

 public:
  // Called after a successful Save, so that the screen that opened the dialog can show the
  // edited model again.
  using TSavedHandler = std::function<void()>;

  // The document is not owned; it must outlive the dialog.
  explicit TfmDataEdit(TOrvelCatchEffort& document, QWidget* parent = nullptr);

  // A linear model's table: names, kinds and transforms in the header rows, which may be
  // edited, and one grid column per data column.
  void EditLinearModel(TLinearModel& model);
  // A stock's catch and effort columns (header rows fixed).
  void EditStock(TMSStock& stock);
  // A community's effort table, one column per gear.
  void EditCommunity(TSpAbModel& community);
  // Interview answers (with showTable) and the fishery's main gear and total effort; the
  // enclosing probability model density is refitted to the answers on Save.
  void EditInterview(TStockAssessmentInterview& interview, TKernelPDF& density, bool showTable);
  // A probability model's frequency table, one column per parameter (in own units).
  void EditDensity(TKernelPDF& density);
  // The probability model list's parameter observations (the dependent parameters' data).
  void EditDensityList(TKernelPDFList& list);

  // Hands the grid back to the model (see the class comment); true and the dialog accepted
  // when it was saved.
  bool Save();
  // Closes without saving.
  void CloseForm();

  void SetSavedHandler(TSavedHandler handler) { saved_ = std::move(handler); }

  TfrmDataGrid& Grid() const { return *grid_; }
  QString StatusText() const;
  QTableWidget* TotalEffortGrid() const { return sgTotalEffort_; }
  QComboBox* MainGearBox() const { return cbMainGear_; }
  QGroupBox* InterviewGroup() const { return gpInterview_; }

 private:
  enum class TEdited { None, LinearModel, Stock, Community, Interview, Density, DensityList };

  // Prepares the grid with the given header rows for a new edit.
  void Begin(TEdited kind, TModel* model, bool nameRow, bool typeRow, bool transformRow);
  // Shows a failure in the status bar and as the grid's current cell when it has one.
  void ShowFailure(const QString& text);
  void SetStatus(const QString& text);
  // Writes the grid back; raises the model's failures.
  void HandBack();
  void HandBackInterview();
  // The grid's value columns as a sheet (names in row 1, numbers below), for the readers
  // of the probability models.
  void ReadDensityTable();

  TOrvelCatchEffort& document_;
  TEdited edited_ = TEdited::None;
  TModel* editedModel_ = nullptr;       // not owned
  TKernelPDF* ownerDensity_ = nullptr;  // not owned
  bool showTable_ = true;
  TIntegerArray rowMaps_;
  TSavedHandler saved_;

  TfrmDataGrid* grid_ = nullptr;
  QStatusBar* status_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QGroupBox* gpInterview_ = nullptr;
  QComboBox* cbMainGear_ = nullptr;
  QTableWidget* sgTotalEffort_ = nullptr;
  QCheckBox* cbEquilibrium_ = nullptr;
  QAction* addVariable_ = nullptr;
};

}  // namespace sarvenna
