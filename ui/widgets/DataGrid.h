#pragma once

#include <QWidget>

class QAction;
class QTableView;

namespace sarvenna {

class TDataGridModel;
class TWorkbook;

// The data edit grid: a table view over a TDataGridModel (so that tables of tens of
// thousands of rows stay quick) whose cell editors follow the column's format: number
// cells accept only what can make a number, date cells only digits and "/", factor
// columns and the Type and Tran rows choose from their lists. Paste (Ctrl+V) takes a
// tab-separated block from the clipboard at the current row; Paste from Workbook takes
// the workbook's selection the same way.
class TfrmDataGrid : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmDataGrid(QWidget* parent = nullptr);

  TDataGridModel& Model() const { return *model_; }
  QTableView* View() const { return view_; }
  // The workbook whose selection Paste from Workbook takes; not owned, may be null.
  void SetWorkbook(TWorkbook* workbook);

  // The current cell as a grid row and column (the first value cell when none).
  int CurrentRow() const;
  int CurrentColumn() const;
  // Makes a grid cell current.
  void SetCurrentCell(int row, int column);
  // Commits the open cell editor, if any.
  void FinishEditing();

  void PasteClipboard();
  void PasteWorkbook();
  void InsertRow();
  void DeleteSelectedRows();
  void AddVariable();

  QAction* PasteAction() const { return paste_; }
  QAction* PasteWorkbookAction() const { return pasteWorkbook_; }
  QAction* InsertRowAction() const { return insertRow_; }
  QAction* DeleteRowAction() const { return deleteRow_; }
  QAction* AddVariableAction() const { return addVariable_; }

 private:
  TDataGridModel* model_ = nullptr;  // owned through Qt's parent
  QTableView* view_ = nullptr;
  TWorkbook* workbook_ = nullptr;
  QAction* paste_ = nullptr;
  QAction* pasteWorkbook_ = nullptr;
  QAction* insertRow_ = nullptr;
  QAction* deleteRow_ = nullptr;
  QAction* addVariable_ = nullptr;
};

}  // namespace sarvenna
