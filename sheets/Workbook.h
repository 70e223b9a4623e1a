#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Exceptions.h"
#include "numerics/MemorySheet.h"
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
  void ReplaceSheets(std::vector<std::unique_ptr<TWorkbookSheet>> sheets);

  // Writes every sheet to an .xlsx file: to a temporary file beside the target, renamed
  // over it once complete, so a failed save leaves an existing file as it was. Raises
  // EWorkbook.
  void SaveToFile(const std::string& path) const;
  // Replaces the sheets by those of an .xlsx file. Raises EWorkbook and leaves the
  // workbook unchanged when the file cannot be read.
  void LoadFromFile(const std::string& path);
  // Reads a .csv file ("," between fields, "." as decimal point) into a new sheet named
  // after the file, which becomes active. Raises EWorkbook when the file cannot be read.
  TWorkbookSheet& ImportCsvFile(const std::string& path);
  // The same for text already in memory.
  TWorkbookSheet& ImportCsv(std::string_view text, std::string_view sheetName);

  void SetSheetsHandler(TSheetsHandler handler) { onSheets_ = std::move(handler); }

 private:
  std::string UniqueSheetName(std::string_view name, int ignoredIndex) const;
  void SheetsChanged() const;

  std::vector<std::unique_ptr<TWorkbookSheet>> sheets_;
  int active_ = 0;
  TSheetsHandler onSheets_;
};

// A sheet name a workbook file accepts: the characters []:*?/\ removed, leading and
// trailing apostrophes and blanks removed, at most 31 characters (UTF-8 aware); "" when
// nothing remains.
std::string ValidSheetName(std::string_view name);

}  // namespace sarvenna
