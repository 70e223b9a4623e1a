#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "numerics/SheetRange.h"
#include "sheets/ReadReport.h"
#include "sheets/WorkbookSheet.h"

namespace sarvenna {

// Cell text exchange of the workbook: typed cells, clipboard text and .csv files.

// The cell a typed or pasted text stands for: a whole number gives an integer cell, a
// finite decimal number with "." as decimal point a real cell (whatever the user's locale),
// blanks alone an empty cell, anything else a text cell holding the text as given. A
// number written with a leading zero ("007", "-01.5") is a code, not a number: it stays text.
TCellValue CellFromText(std::string_view text);

// Splits delimited text (tab-separated clipboard text, comma-separated files) into rows of
// fields. A field that starts with a double quote runs to the closing quote and may hold
// the delimiter and line breaks; "" inside it stands for one quote. A quote that is never
// closed is taken as plain text up to the end of its line, so that it cannot swallow the
// rest of the text, and is counted in problems when given. Lines end with LF or CRLF (a
// lone CR is part of the field); a line break at the very end starts no further row. A
// UTF-8 byte-order mark at the start is skipped.
std::vector<std::vector<std::string>> SplitDelimitedText(std::string_view text, char delimiter,
                                                         TReadProblems* problems = nullptr);

// The field delimiter of a delimited file: tab, ";" or "," (the first that splits the
// first lines into the same number of fields, more than one), else the one found most on
// the first line, else ",".
char DetectDelimiter(std::string_view text);

// Writes delimited text into the sheet with its first field at (top, left), each field
// through CellFromText; an empty field empties its cell. Bold flags are kept.
void PutDelimitedText(TWorkbookSheet& sheet, int top, int left, std::string_view text,
                      char delimiter, TReadProblems* problems = nullptr);

// Reads a .csv file's bytes into one sheet of that name: UTF-8 with or without its
// byte-order mark, or Windows-1252 when the bytes are not valid UTF-8; the delimiter as
// DetectDelimiter finds it; fields through CellFromText. Problems name what was read in a
// way the file may not have meant (an unclosed quote, the Windows-1252 reading).
TSheetsRead ReadCsv(std::string_view bytes, std::string_view sheetName);

// The range as delimited text, each row ended by a line break; numbers in the shortest
// form that reads back to the same double (FormatShortest); a field holding the delimiter,
// a quote, a line break or a carriage return is quoted.
std::string RangeToDelimitedText(const TSheetRange& range, char delimiter);
// RangeToDelimitedText with tabs: the clipboard's form.
std::string RangeToTabText(const TSheetRange& range);

}  // namespace sarvenna
