#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// The .xlsx workbook format: written by libxlsxwriter, read by liborcus into our sheets.

// Writes the sheets in order to an .xlsx file at path (the library writes files only).
// Text, numbers and bold flags are written; numbers keep 16 significant digits and are
// written with "." as decimal point whatever the process locale. Raises EWorkbook.
void WriteXlsxFile(const std::vector<const TWorkbookSheet*>& sheets, const std::string& path);

// Reads the sheets of an .xlsx workbook from its bytes: text, numbers (a whole number of
// at most 2^53 as an integer cell, any other as a real cell), truth values and dates as
// Other cells with a display text, cached results of formulas, bold flags. Raises
// EWorkbook with the cause when the bytes are not a readable workbook.
std::vector<std::unique_ptr<TWorkbookSheet>> ReadXlsx(std::string_view bytes);

}  // namespace sarvenna
