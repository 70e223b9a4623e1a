#pragma once

#include <QMainWindow>

#include <functional>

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
// Before unsaved sheets would be lost (closing the window, opening another workbook) the
// user is asked whether to save them. Files are read and written on a working thread while
// a progress dialog with Cancel shows.
class TfmWorkbook : public QMainWindow {
  Q_OBJECT

 public:
  enum class TUnsavedAnswer { Save, Discard, Cancel };
  // Asks what to do with unsaved sheets; a Save/Discard/Cancel box by default.
  using TUnsavedQuestion = std::function<TUnsavedAnswer(const QString& question)>;
  void SetUnsavedQuestion(TUnsavedQuestion question) { unsavedQuestion_ = std::move(question); }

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
  // Saves to the file the workbook was read from or last saved to; Save As without one.
  bool SaveWorkbookFile();

  // The steps of those actions once the path is known. Each returns true on success and
  // shows failures, and what a read could not take, in a message box.
  bool OpenWorkbookPath(const QString& path);
  bool SaveWorkbookPath(const QString& path);
  // True when there are no unsaved changes, or the user saved them or chose to discard
  // them; false when the user cancelled or the save failed.
  bool UnsavedChangesSettled();

 protected:
  void closeEvent(QCloseEvent* event) override;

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
  // Runs work on a working thread while a progress dialog with Cancel shows and the busy
  // cursor is set; work gets a progress handler. Returns what work raised, "" on success.
  QString RunWithProgress(const QString& label,
                          const std::function<void(const TProgressHandler&)>& work);

  TWorkbook& workbook_;
  TUnsavedQuestion unsavedQuestion_;
  QTabWidget* tabs_ = nullptr;
  bool syncing_ = false;
};

}  // namespace sarvenna
