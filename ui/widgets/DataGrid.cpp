/*
 * Shows a TDataGridModel in a table view, with cell editors chosen by what each cell holds, and
 * with actions that paste, insert and delete rows and add variables. The model counts rows and
 * columns from 1 and the view from 0, so each crossing adds or subtracts one. Rows below
 * HeaderRows are header rows: the type and transform rows get drop-down lists, and the other
 * header rows get free text. Data rows get a line edit limited by the column's format, or a list
 * of a factor column's levels. Every action first commits any open editor, so the model sees what
 * is being typed.
 */
#include "ui/widgets/DataGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <set>

#include "ui/widgets/DataGridModel.h"
#include "sheets/Workbook.h"

namespace sarvenna {

namespace {

// Cell editors by what the cell holds (see TfrmDataGrid).
class TDataGridDelegate : public QStyledItemDelegate {
 public:
  TDataGridDelegate(TDataGridModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // View row 0 is model row 1.
    const int row = index.row() + 1;
    const int column = index.column() + 1;
    // A non-empty list means a combo box. This holds for the type and transform rows and for data
    // cells of factor columns that have levels.
    const QStringList choices = Choices(row, column);
    if (!choices.isEmpty()) {
      auto* box = new QComboBox(parent);
      box->addItems(choices);
      box->setToolTip(QStringLiteral("Choose the factor from the list"));
      return box;
    }
    auto* edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignRight);
    // Header rows other than the type and transform rows take any text; only data rows are
    // limited.
    if (row >= model_.HeaderRows()) {
      // Keys a number or date of the column cannot contain never reach the cell.
      QString allowed;
      switch (model_.Format(column)) {
        // The patterns limit the characters, not the form: "1e-3" passes, but so does "1-e.".
        case ftFloat: allowed = QStringLiteral("[-+.0-9Ee ]*"); break;
        case ftInteger: allowed = QStringLiteral("[0-9 ]*"); break;
        case ftDate: allowed = QStringLiteral("[/0-9 ]*"); break;
        default: break;
      }
      if (!allowed.isEmpty()) {
        // The validator is parented to the editor and is deleted with it.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(allowed), edit));
      }
    }
    (void)option;
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // A cell holding none of the entries keeps its text unless one is chosen.
      box->setCurrentIndex(box->findText(index.data(Qt::EditRole).toString()));
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // With no entry chosen, the cell keeps its old text instead of being cleared.
      if (box->currentIndex() >= 0) model->setData(index, box->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  QStringList Choices(int row, int column) const {
    QStringList choices;
    if (row == model_.TypeRow()) {
      // The loop takes every kind number from varResponse to varFactor as a choice.
      for (int k = varResponse; k <= varFactor; ++k) {
        choices << QString::fromStdString(VariableKindName(k));
      }
    } else if (row == model_.TransformRow()) {
      for (const char* name : TransformNames) choices << QString::fromLatin1(name);
    } else if (row >= model_.HeaderRows() && model_.Format(column) == ftFactors) {
      // A factor column with no level list gets no choices, and so a plain line edit.
      if (const TLevelList levels = model_.LevelList(column)) {
        for (const std::string& level : *levels) choices << QString::fromStdString(level);
      }
    }
    return choices;
  }

  TDataGridModel& model_;
};

// A table view whose open cell editor can be committed from outside, so that an action
// that reads the grid first takes over what is being typed.
class TDataGridView : public QTableView {
 public:
  using QTableView::QTableView;

  void FinishEditing() {
    // Outside editing there is no open editor, so nothing is committed.
    if (state() != EditingState) return;
    if (QWidget* editor = indexWidget(currentIndex())) {
      // commitData writes the editor's text through the delegate's setModelData. closeEditor then
      // removes the editor without moving to another cell.
      commitData(editor);
      closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
  }
};

}  // namespace

TfrmDataGrid::TfrmDataGrid(QWidget* parent) : QWidget(parent) {
  model_ = new TDataGridModel(this);
  view_ = new TDataGridView(this);
  view_->setModel(model_);
  // The delegate holds a reference to the model, which the grid owns through model_.
  view_->setItemDelegate(new TDataGridDelegate(*model_, view_));
  view_->horizontalHeader()->setDefaultSectionSize(150);
  view_->horizontalHeader()->hide();
  view_->verticalHeader()->setDefaultSectionSize(22);
  view_->verticalHeader()->setMinimumWidth(50);
  view_->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Any key or click opens an editor, so typing into a cell starts editing at once.
  view_->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The selection is one rectangle, so DeleteSelectedRows sees a single run of rows.
  view_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  view_->setTabKeyNavigation(true);
  // Rows of a long table keep their fixed height: nothing is measured while scrolling.
  view_->setWordWrap(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  paste_ = new QAction(QStringLiteral("&Paste"), this);
  paste_->setShortcut(QKeySequence::Paste);
  // The paste shortcut works only while focus is inside the grid, not elsewhere in the window.
  paste_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  pasteWorkbook_ = new QAction(QStringLiteral("Paste from Workbook"), this);
  pasteWorkbook_->setToolTip(QStringLiteral("Paste the workbook's selection at the current row"));
  insertRow_ = new QAction(QStringLiteral("Insert Row"), this);
  insertRow_->setToolTip(QStringLiteral("Insert an empty row above the current row"));
  deleteRow_ = new QAction(QStringLiteral("Delete Rows"), this);
  deleteRow_->setToolTip(QStringLiteral("Delete the selected rows"));
  addVariable_ = new QAction(QStringLiteral("Add Variable"), this);
  // Only paste is added to the widget; the other actions do nothing until they are placed where a
  // user can trigger them.
  addAction(paste_);
  connect(paste_, &QAction::triggered, this, &TfrmDataGrid::PasteClipboard);
  connect(pasteWorkbook_, &QAction::triggered, this, &TfrmDataGrid::PasteWorkbook);
  connect(insertRow_, &QAction::triggered, this, &TfrmDataGrid::InsertRow);
  connect(deleteRow_, &QAction::triggered, this, &TfrmDataGrid::DeleteSelectedRows);
  connect(addVariable_, &QAction::triggered, this, &TfrmDataGrid::AddVariable);
  // Stays disabled until SetWorkbook supplies a workbook.
  pasteWorkbook_->setEnabled(false);
}

void TfrmDataGrid::SetWorkbook(TWorkbook* workbook) {
  workbook_ = workbook;
  // Passing null disables it again. PasteWorkbook checks for null as well, so a direct call does
  // nothing.
  pasteWorkbook_->setEnabled(workbook_ != nullptr);
}

int TfrmDataGrid::CurrentRow() const {
  const QModelIndex current = view_->currentIndex();
  // With no current cell, the first data row is used, so a paste lands at the top of the data.
  return current.isValid() ? current.row() + 1 : model_->HeaderRows();
}

int TfrmDataGrid::CurrentColumn() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? current.column() + 1 : 1;
}

void TfrmDataGrid::SetCurrentCell(int row, int column) {
  view_->setCurrentIndex(model_->index(row - 1, column - 1));
}

void TfrmDataGrid::FinishEditing() {
  // The constructor always creates view_ as a TDataGridView, so this cast holds.
  static_cast<TDataGridView*>(view_)->FinishEditing();
}

void TfrmDataGrid::PasteClipboard() {
  const QString text = QApplication::clipboard()->text();
  // An empty clipboard returns before the open editor is committed, so the cell being typed in
  // stays open.
  if (text.isEmpty()) return;
  FinishEditing();
  model_->Paste(text, CurrentRow(), CurrentColumn());
}

void TfrmDataGrid::PasteWorkbook() {
  if (!workbook_) return;
  FinishEditing();
  // The workbook selection goes in at the current row, whatever the current column.
  model_->PasteRange(workbook_->Selection(), CurrentRow());
}

void TfrmDataGrid::InsertRow() {
  FinishEditing();
  // Adds one empty row at the current row's number, moving that row down.
  model_->InsertRows(CurrentRow(), 1);
}

void TfrmDataGrid::DeleteSelectedRows() {
  FinishEditing();
  std::set<int> rows;
  // selectedIndexes lists each cell, so a row with several selected cells repeats; the set keeps
  // each row once, sorted.
  for (const QModelIndex& index : view_->selectionModel()->selectedIndexes()) {
    rows.insert(index.row() + 1);
  }
  // If nothing is selected, the current row is deleted. For example, rows {3, 5} are deleted as 5
  // and then 3; deleting 3 first would move the old row 5 to 4.
  if (rows.empty()) rows.insert(CurrentRow());
  // From the bottom, so that the rows still to delete keep their numbers.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) model_->DeleteRows(*row, 1);
}

void TfrmDataGrid::AddVariable() {
  FinishEditing();
  // The open editor is committed before the model gains a column.
  model_->AddVariable();
}

}  // namespace sarvenna
