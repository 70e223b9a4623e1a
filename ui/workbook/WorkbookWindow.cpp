/*
 * Shows a TWorkbook as a window of tabbed grids and routes menu actions to the workbook. The tabs
 * follow the sheets through SyncTabs, which the workbook's sheets handler calls. Each grid's
 * selection model writes back into its sheet through StoreSelection, so copy, clear and the
 * imports see what the user selected. Opening and saving run the file work on a QThread inside
 * RunWithProgress, where a local event loop keeps the window responsive. UnsavedChangesSettled is
 * asked before anything would drop modified sheets.
 */
#include "ui/workbook/WorkbookWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>

#include "sheets/DelimitedText.h"
#include "ui/workbook/SheetTableModel.h"

namespace sarvenna {

namespace {

TSheetTableModel* ModelOf(const QTableView* grid) {
  // The cast holds for grids made by AddTab, each of which gets a TSheetTableModel.
  return grid ? static_cast<TSheetTableModel*>(grid->model()) : nullptr;
}

}  // namespace

TfmWorkbook::TfmWorkbook(TWorkbook& workbook, QWidget* parent)
    : QMainWindow(parent), workbook_(workbook), tabs_(new QTabWidget(this)) {
  setWindowTitle(tr("Workbook"));
  setCentralWidget(tabs_);
  tabs_->setDocumentMode(true);
  tabs_->setTabPosition(QTabWidget::South);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open Workbook..."), this, &TfmWorkbook::OpenWorkbookFile);
  open->setShortcut(QKeySequence::Open);
  file->addAction(tr("&Import CSV..."), this, &TfmWorkbook::ImportCsvFile);
  file->addAction(tr("&Save Workbook"), this, &TfmWorkbook::SaveWorkbookFile)
      ->setShortcut(QKeySequence::Save);
  QAction* saveAs =
      file->addAction(tr("Save Workbook &As..."), this, &TfmWorkbook::SaveWorkbookFileAs);
  saveAs->setShortcut(QKeySequence::SaveAs);
  file->addSeparator();
  file->addAction(tr("&Close"), this, &QWidget::close)->setShortcut(QKeySequence::Close);

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  edit->addAction(tr("&Copy"), this, &TfmWorkbook::CopySelection)->setShortcut(QKeySequence::Copy);
  edit->addAction(tr("&Paste"), this, &TfmWorkbook::PasteAtCurrentCell)
      ->setShortcut(QKeySequence::Paste);
  edit->addAction(tr("C&lear"), this, &TfmWorkbook::ClearSelection)
      ->setShortcut(QKeySequence::Delete);

  QMenu* sheet = menuBar()->addMenu(tr("&Sheet"));
  sheet->addAction(tr("&New Sheet"), this, [this] { NewSheet(); });

  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    // syncing_ skips the index changes that SyncTabs causes itself, so the active index is not
    // written back while the tabs are rebuilt. The index is -1 when no tab is left.
    if (syncing_ || index < 0) return;
    workbook_.SetActiveIndex(index);
    StoreSelection(ActiveGrid());
  });
  // From here on, each change the workbook reports to its sheets handler rebuilds the tabs; the
  // call below builds the first ones.
  workbook_.SetSheetsHandler([this] { SyncTabs(); });
  SyncTabs();
  resize(800, 500);
}

TfmWorkbook::~TfmWorkbook() {
  // Cleared before the tabs go, so the workbook never calls SyncTabs on a window that is being
  // destroyed.
  workbook_.SetSheetsHandler({});
  RemoveAllTabs();
}

TSheet& TfmWorkbook::NewSheet() {
  TWorkbookSheet& sheet = workbook_.AddSheet();
  workbook_.SetActiveIndex(workbook_.SheetCount() - 1);
  return sheet;
}

QTableView* TfmWorkbook::Grid(int index) const {
  return qobject_cast<QTableView*>(tabs_->widget(index));
}

QTableView* TfmWorkbook::ActiveGrid() const {
  return qobject_cast<QTableView*>(tabs_->currentWidget());
}

void TfmWorkbook::SyncTabs() {
  syncing_ = true;
  // Sheets are only ever appended, renamed or all replaced: keep the tabs whose sheets
  // are still the workbook's, in order, and rebuild from the first that is not.
  int kept = 0;
  // Tabs for sheets A and B with a workbook of A, B, C keep two tabs and add C. A workbook
  // replaced by X and Y keeps no tab, so every tab is rebuilt.
  while (kept < tabs_->count() && kept < workbook_.SheetCount() &&
         &ModelOf(Grid(kept))->Sheet() == &workbook_.Sheet(kept))
    ++kept;
  // A tab left over past the kept ones means the sheets were not only appended, so every tab is
  // rebuilt.
  if (kept < tabs_->count()) RemoveAllTabs(), kept = 0;
  for (int i = kept; i < workbook_.SheetCount(); ++i) AddTab(workbook_.Sheet(i));
  // Names are set on every tab, kept ones too, so renames show.
  for (int i = 0; i < tabs_->count(); ++i)
    tabs_->setTabText(i, QString::fromStdString(workbook_.Sheet(i).Name()));
  tabs_->setCurrentIndex(workbook_.ActiveIndex());
  syncing_ = false;
}

void TfmWorkbook::AddTab(TWorkbookSheet& sheet) {
  auto* grid = new QTableView;
  // The model is a child of the grid and goes when the grid is deleted.
  grid->setModel(new TSheetTableModel(sheet, grid));
  grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  grid->horizontalHeader()->setDefaultSectionSize(90);
  grid->verticalHeader()->setDefaultSectionSize(22);
  const TSheetSelection& selection = sheet.Selection();
  // Restores the sheet's stored selection: Top 2 with RowCount 3 selects rows 1 to 3 counted from
  // 0, which are sheet rows 2 to 4.
  grid->selectionModel()->select(
      QItemSelection(grid->model()->index(selection.Top - 1, selection.Left - 1),
                     grid->model()->index(selection.Top + selection.RowCount - 2,
                                          selection.Left + selection.ColumnCount - 2)),
      QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the current cell to the selection's corner without changing the selection just
  // made.
  grid->selectionModel()->setCurrentIndex(
      grid->model()->index(selection.Top - 1, selection.Left - 1), QItemSelectionModel::NoUpdate);
  const auto store = [this, grid] { StoreSelection(grid); };
  connect(grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, store);
  // Both signals store, so moving only the current cell also updates the sheet's selection.
  connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this, store);
  tabs_->addTab(grid, QString::fromStdString(sheet.Name()));
}

void TfmWorkbook::RemoveAllTabs() {
  while (tabs_->count() > 0) {
    QWidget* grid = tabs_->widget(0);
    tabs_->removeTab(0);
    delete grid;  // at once: its model must not outlive the sheet it shows
  }
}

void TfmWorkbook::StoreSelection(QTableView* grid) {
  TSheetTableModel* model = ModelOf(grid);
  if (!model) return;
  const QItemSelection selected = grid->selectionModel()->selection();
  TSheetSelection selection;
  if (selected.isEmpty()) {
    const QModelIndex current = grid->selectionModel()->currentIndex();
    // With neither a selection nor a current cell, the sheet keeps the selection it had.
    if (!current.isValid()) return;
    selection = {current.row() + 1, current.column() + 1, 1, 1};
  } else {
    // Takes the bounding rectangle of every range: rows 1–2 with columns 0–1, plus row 4 with
    // column 3, give Top 2, Left 1, 4 rows and 4 columns.
    int top = INT_MAX, left = INT_MAX, bottom = 0, right = 0;
    for (const QItemSelectionRange& range : selected) {
      top = std::min(top, range.top());
      left = std::min(left, range.left());
      bottom = std::max(bottom, range.bottom());
      right = std::max(right, range.right());
    }
    selection = {top + 1, left + 1, bottom - top + 1, right - left + 1};
  }
  model->Sheet().SetSelection(selection);
}

void TfmWorkbook::CopySelection() {
  if (!ActiveGrid()) return;
  // Stored first, so the copied range is the one shown in the grid.
  StoreSelection(ActiveGrid());
  QApplication::clipboard()->setText(
      QString::fromStdString(RangeToTabText(ModelOf(ActiveGrid())->Sheet().SelectedRange())));
}

void TfmWorkbook::PasteAtCurrentCell() {
  QTableView* grid = ActiveGrid();
  if (!grid) return;
  const QModelIndex current = grid->selectionModel()->currentIndex();
  // With no current cell, the paste starts at row 1, column 1.
  const int top = current.isValid() ? current.row() + 1 : 1;
  const int left = current.isValid() ? current.column() + 1 : 1;
  PutDelimitedText(ModelOf(grid)->Sheet(), top, left,
                   QApplication::clipboard()->text().toStdString(), '\t');
}

void TfmWorkbook::ClearSelection() {
  QTableView* grid = ActiveGrid();
  if (!grid) return;
  // Only cells that hold something: emptying a cell past the extent would extend the sheet.
  StoreSelection(grid);
  TWorkbookSheet& sheet = ModelOf(grid)->Sheet();
  const TSheetSelection& selection = sheet.Selection();
  const TMemoryRange range = sheet.SelectedRange();
  // Range cells count from 1 within the selection, so they are offset by the selection's top-left
  // corner.
  for (int row = 1; row <= range.RowCount(); ++row)
    for (int column = 1; column <= range.ColumnCount(); ++column)
      if (!range.Cell(row, column).IsEmpty())
        sheet.SetText(selection.Top + row - 1, selection.Left + column - 1, "");
}

void TfmWorkbook::OpenWorkbookFile() {
  if (!UnsavedChangesSettled()) return;
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Open Workbook"), {}, tr("Workbooks (*.xlsx)"));
  // A cancelled dialog returns an empty path, and nothing is read.
  if (!path.isEmpty()) OpenWorkbookPath(path);
}

bool TfmWorkbook::OpenWorkbookPath(const QString& path) {
  TSheetsRead read;
  // Only the file read runs on the worker; AdoptSheets runs on this thread after the worker ends.
  const QString error = RunWithProgress(tr("Reading %1").arg(path), [&](const TProgressHandler& progress) {
    read = ReadWorkbookFile(path.toStdString(), progress);
  });
  if (!error.isEmpty()) {
    ShowError(error);
    return false;
  }
  const std::string message = workbook_.AdoptSheets(std::move(read), path.toStdString());
  // A non-empty message reports what the read could not take; the sheets are still adopted, so the
  // result is true.
  if (!message.empty()) ShowError(QString::fromStdString(message));
  return true;
}

void TfmWorkbook::ImportCsvFile() {
  const QString path = QFileDialog::getOpenFileName(this, tr("Import CSV"), {},
                                                    tr("Comma-separated values (*.csv)"));
  if (path.isEmpty()) return;
  try {
    workbook_.ImportCsvFile(path.toStdString());
    if (!workbook_.ReadMessage().empty()) ShowError(QString::fromStdString(workbook_.ReadMessage()));
  } catch (const ESarvenna& error) {
    ShowError(QString::fromStdString(error.what()));
  }
}

void TfmWorkbook::SaveWorkbookFileAs() {
  QString path =
      QFileDialog::getSaveFileName(this, tr("Save Workbook As"), {}, tr("Workbooks (*.xlsx)"));
  if (path.isEmpty()) return;
  // "catch" becomes "catch.xlsx", while "Catch.XLSX" stays as it is.
  if (!path.endsWith(".xlsx", Qt::CaseInsensitive)) path += ".xlsx";
  SaveWorkbookPath(path);
}

bool TfmWorkbook::SaveWorkbookFile() {
  if (workbook_.FilePath().empty()) {
    SaveWorkbookFileAs();
    // SaveWorkbookFileAs returns nothing, so success is read from the workbook no longer being
    // modified; a cancelled dialog leaves modified sheets modified and gives false.
    return !workbook_.IsModified();
  }
  return SaveWorkbookPath(QString::fromStdString(workbook_.FilePath()));
}

bool TfmWorkbook::SaveWorkbookPath(const QString& path) {
  // The dialog is modal, so nothing changes the sheets while the working thread writes them.
  const QString error = RunWithProgress(tr("Saving %1").arg(path), [&](const TProgressHandler& progress) {
    workbook_.WriteFile(path.toStdString(), progress);
  });
  if (!error.isEmpty()) {
    ShowError(error);
    return false;
  }
  // Reached only when the write raised nothing.
  workbook_.MarkSaved(path.toStdString());
  return true;
}

bool TfmWorkbook::UnsavedChangesSettled() {
  if (!workbook_.IsModified()) return true;
  const QString question = tr("The workbook has changes that are not saved. Save them?");
  TUnsavedAnswer answer = TUnsavedAnswer::Cancel;
  if (unsavedQuestion_) {
    answer = unsavedQuestion_(question);
  } else {
    const auto button = QMessageBox::question(
        this, windowTitle(), question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // Any button other than Save or Discard counts as Cancel.
    answer = button == QMessageBox::Save      ? TUnsavedAnswer::Save
             : button == QMessageBox::Discard ? TUnsavedAnswer::Discard
                                              : TUnsavedAnswer::Cancel;
  }
  // Save counts as settled only when the save succeeds; a failed or cancelled save keeps the
  // changes and stops the caller.
  if (answer == TUnsavedAnswer::Save) return SaveWorkbookFile();
  return answer == TUnsavedAnswer::Discard;
}

void TfmWorkbook::closeEvent(QCloseEvent* event) {
  if (!UnsavedChangesSettled()) {
    event->ignore();
    return;
  }
  // Discarded changes are gone from the workbook too: it is the one the assessment reads.
  if (workbook_.IsModified() && !workbook_.FilePath().empty()) {
    try {
      // Reloading replaces the sheets with the file's saved contents. With no file path nothing is
      // reloaded, and the modified sheets stay.
      workbook_.LoadFromFile(workbook_.FilePath());
    } catch (const ESarvenna&) {
      // The file went away: the sheets stay as they are.
    }
  }
  event->accept();
}

QString TfmWorkbook::RunWithProgress(const QString& label,
                                     const std::function<void(const TProgressHandler&)>& work) {
  // Shared with the worker thread, which writes fraction and reads cancelled; the GUI thread does
  // the reverse.
  std::atomic<double> fraction{0};
  std::atomic<bool> cancelled{false};
  QString error;
  // Returning false once Cancel is pressed lets the work stop early; how it stops is up to the
  // work.
  const TProgressHandler progress = [&](double done) {
    fraction = done;
    return !cancelled.load();
  };
  QThread* thread = QThread::create([&] {
    try {
      work(progress);
    } catch (const std::exception& failure) {
      error = QString::fromStdString(failure.what());
    }
  });
  QProgressDialog dialog(label, tr("Cancel"), 0, 1000, this);
  dialog.setWindowModality(Qt::WindowModal);
  // Short work finishes without the dialog showing; it appears after about 400 ms.
  dialog.setMinimumDuration(400);
  QTimer timer;
  // Polled every 100 ms, so a fraction of 0.4 shows as 400 of 1000.
  connect(&timer, &QTimer::timeout, &dialog, [&] { dialog.setValue(int(fraction * 1000)); });
  connect(&dialog, &QProgressDialog::canceled, &dialog, [&] { cancelled = true; });
  QEventLoop loop;
  connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  thread->start();
  timer.start(100);
  // Runs until the thread finishes, keeping the window painted and the Cancel button live.
  loop.exec();
  timer.stop();
  // Waits for the thread to end fully before the locals it captured by reference go out of scope.
  thread->wait();
  delete thread;
  QApplication::restoreOverrideCursor();
  return error;
}

void TfmWorkbook::ShowError(const QString& message) {
  QMessageBox::critical(this, windowTitle(), message);
}

}  // namespace sarvenna
