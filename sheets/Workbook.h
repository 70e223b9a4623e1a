#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Exceptions.h"
#include "numerics/MemorySheet.h"
#include "sheets/ReadReport.h"
#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// Failures of reading or saving a workbook file; the message names the file and the cause.
SARVENNA_EXCEPTION(EWorkbook);

// The built-in workbook: named sheets in order, one of them active. Data tables enter the
// assessment as the selection of the active sheet and exports are written on fresh sheets.
// Sheets are owned here and keep their address while they belong to the workbook.
class TWorkbook {
 public:
  // Called after sheets were added or replaced or another sheet became active: the window.
  using TSheetsHandler = std::function<void()>;

  // A workbook with one empty sheet "Sheet1", active.
  TWorkbook();
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

  int SheetCount() const { return static_cast<int>(sheets_.size()); }
  TWorkbookSheet& Sheet(int index) { return *sheets_.at(static_cast<std::size_t>(index)); }
  const TWorkbookSheet& Sheet(int index) const {
    return *sheets_.at(static_cast<std::size_t>(index));
  }
  // Index of the sheet of that name, compared without regard to case; -1 when none.
  int IndexOfSheet(std::string_view name) const;

  // Appends an empty sheet and returns it. The name is made valid for a workbook file
  // (ValidSheetName) and unique; an empty name becomes the first free "SheetN".
  TWorkbookSheet& AddSheet(std::string_view name = {});
  // Renames a sheet with the same rules as AddSheet.
  void RenameSheet(int index, std::string_view name);

  int ActiveIndex() const { return active_; }
  // An index outside the sheets is ignored.
  void SetActiveIndex(int index);
  TWorkbookSheet& ActiveSheet() { return Sheet(active_); }
  const TWorkbookSheet& ActiveSheet() const { return Sheet(active_); }
  // The current selection of the active sheet (TWorkbookSheet::SelectedRange).
  TMemoryRange Selection() const { return ActiveSheet().SelectedRange(); }

  // Replaces every sheet by the given ones (at least one) and activates the first. The old
  // sheets are freed only after the handler has run, so that views of them can be dropped.
  // The workbook counts as changed afterwards.
  void ReplaceSheets(std::vector<std::unique_ptr<TWorkbookSheet>> sheets);

  // True when sheets were added, renamed or replaced, or a cell written, since the workbook
  // was made, last read from a file or saved.
  bool IsModified() const;
  // The file the workbook was last read from or saved to; "" before either.
  const std::string& FilePath() const { return filePath_; }

  // Writes every sheet to an .xlsx file: to a temporary file beside the target, read back
  // to check it, then renamed over the target, so a failed save leaves an existing file as
  // it was. Afterwards the workbook is unchanged and belongs to path. Raises EWorkbook.
  void SaveToFile(const std::string& path, const TProgressHandler& progress = {});
  // The writing and checking of SaveToFile without marking the workbook saved, so that it
  // can run on a working thread while nothing changes the sheets; MarkSaved(path) follows.
  void WriteFile(const std::string& path, const TProgressHandler& progress = {}) const;
  void MarkSaved(const std::string& path);

  // Replaces the sheets by those of an .xlsx file. Raises EWorkbook and leaves the
  // workbook unchanged when the file cannot be read. Returns the message naming what the
  // file held that could not be read, "" when everything was (also ReadMessage()).
  std::string LoadFromFile(const std::string& path);
  // LoadFromFile in two steps: the reading (ReadWorkbookFile, on any thread), then taking
  // the sheets read from path.
  std::string AdoptSheets(TSheetsRead read, const std::string& path);
  // Reads a .csv file (ReadCsv: UTF-8 or Windows-1252, ",", ";" or tab between fields, "."
  // as decimal point) into a new sheet named after the file, which becomes active; what
  // could not be read as written is in ReadMessage(). Raises EWorkbook when the file
  // cannot be read.
  TWorkbookSheet& ImportCsvFile(const std::string& path);
  // The same for bytes already in memory.
  TWorkbookSheet& ImportCsv(std::string_view bytes, std::string_view sheetName);
  // What the last load or import could not read as written, one message; "" when nothing.
  const std::string& ReadMessage() const { return readMessage_; }

  void SetSheetsHandler(TSheetsHandler handler) { onSheets_ = std::move(handler); }

 private:
  std::string UniqueSheetName(std::string_view name, int ignoredIndex) const;
  void SheetsChanged() const;

  std::vector<std::unique_ptr<TWorkbookSheet>> sheets_;
  int active_ = 0;
  TSheetsHandler onSheets_;
  bool structureModified_ = false;
  std::string filePath_;
  std::string readMessage_;
  std::vector<std::string> csvProblems_;
};

// Reads the sheets of an .xlsx file (ReadXlsx). Raises EWorkbook naming the file and the
// cause. Touches no workbook, so it may run on a working thread.
TSheetsRead ReadWorkbookFile(const std::string& path, const TProgressHandler& progress = {});

// A sheet name a workbook file accepts: bytes that are not UTF-8 read as Windows-1252,
// control characters and the characters []:*?/\ removed, leading and trailing apostrophes
// and blanks removed, at most 31 characters; "" when nothing remains.
std::string ValidSheetName(std::string_view name);

}  // namespace sarvenna
