#pragma once

#include <QMainWindow>

#include "sheets/Workbook.h"

class QTabWidget;
class QTableView;

namespace sarvenna {

class TSheetTableModel;

// The workbook window: one tab per sheet, each a grid that can be typed into, pasted into
// from the clipboard (tab-separated text from any spreadsheet program, at the current
// cell) and copied out (the selection as tab-separated text). The selection of the active
// tab is the workbook's selection, which the imports read. The workbook is not owned and
// must outlive the window; the window follows its sheets as they are added or replaced.
class TfmWorkbook : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfmWorkbook(TWorkbook& workbook, QWidget* parent = nullptr);
  ~TfmWorkbook() override;

  TWorkbook& Workbook() const { return workbook_; }

  // Adds an empty sheet for an export, shows it and makes it active.
  TSheet& NewSheet();
  // The grid of a sheet (tab order), for the tests and the main window.
  QTableView* Grid(int index) const;

  // Clipboard exchange of the active grid.
  void CopySelection();
  void PasteAtCurrentCell();
  // Empties the selected cells of the active grid.
  void ClearSelection();

  // File actions with their dialogs; failures are shown in a message box.
  void OpenWorkbookFile();
  void ImportCsvFile();
  void SaveWorkbookFileAs();

 private:
  // Brings the tabs in line with the workbook's sheets and active sheet.
  void SyncTabs();
  void AddTab(TWorkbookSheet& sheet);
  void RemoveAllTabs();
  // Stores the grid's selection in its sheet: the bounding rectangle of the selected
  // cells, or the current cell when nothing is selected.
  void StoreSelection(QTableView* grid);
  QTableView* ActiveGrid() const;
  void ShowError(const QString& message);

  TWorkbook& workbook_;
  QTabWidget* tabs_ = nullptr;
  bool syncing_ = false;
};

}  // namespace sarvenna
