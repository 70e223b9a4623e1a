#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sheets/ReadReport.h"
#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// The .xlsx workbook format: written by libxlsxwriter (its numbers then made exact in our
// own zip container), read by our own reader of the zip container and its XML parts.

// Writes the sheets in order to an .xlsx file at path (the library writes files only).
// Text (made valid for the file: TextEncoding's XlsxEscapedText), numbers, truth values,
// dates shown as year-month-day and bold flags are written; every number is written in the
// shortest form that reads back to the same double (FormatShortest, "." as decimal point
// whatever the process locale), so any reader gets it back bit for bit. Raises EWorkbook,
// also when progress cancels.
void WriteXlsxFile(const std::vector<const TWorkbookSheet*>& sheets, const std::string& path,
                   const TProgressHandler& progress = {});

// Reads the sheets of an .xlsx workbook from its bytes: text from shared and inline
// strings, numbers (a whole number of at most 2^53 as an integer cell, any other as a real
// cell), truth values and error values as Other cells with their text, dates as Other
// cells with their display text and their day number, formulas by their stored result,
// bold flags. Whatever cannot be read is left out and named in Problems. Raises EWorkbook
// with the cause when the bytes are not a readable workbook, a part is cut off or damaged,
// the parts are too large, or progress cancels.
TSheetsRead ReadXlsx(std::string_view bytes, const TProgressHandler& progress = {});

}  // namespace sarvenna
