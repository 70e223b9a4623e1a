#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "numerics/SheetRange.h"
#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// Cell text exchange of the workbook: typed cells, clipboard text and .csv files.

// The cell a typed or pasted text stands for: a whole number gives an integer cell, a
// finite decimal number with "." as decimal point a real cell (whatever the user's locale),
// blanks alone an empty cell, anything else a text cell holding the text as given.
TCellValue CellFromText(std::string_view text);

// Splits delimited text (tab-separated clipboard text, comma-separated files) into rows of
// fields. A field that starts with a double quote runs to the closing quote and may hold
// the delimiter and line breaks; "" inside it stands for one quote. Lines end with LF or
// CRLF; a line break at the very end starts no further row. A UTF-8 byte-order mark at the
// start is skipped.
std::vector<std::vector<std::string>> SplitDelimitedText(std::string_view text, char delimiter);

// Writes delimited text into the sheet with its first field at (top, left), each field
// through CellFromText; an empty field empties its cell. Bold flags are kept.
void PutDelimitedText(TWorkbookSheet& sheet, int top, int left, std::string_view text,
                      char delimiter);

// The range as text with fields separated by delimiter, each row ended by a line break;
// numbers in the general float-to-text form; a field holding the delimiter, a quote or a
// line break is quoted.
std::string RangeToDelimitedText(const TSheetRange& range, char delimiter);
// The same with tabs (the clipboard's form).
std::string RangeToTabText(const TSheetRange& range);

}  // namespace sarvenna
