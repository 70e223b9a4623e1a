#pragma once

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "numerics/SheetRange.h"

namespace sarvenna::cli {

// A failure in the input of a description: the message names the file, the line and the
// field or column at fault.
class EDescription : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table of a data file: a heading row, then rows of cells (texts from CSV files, typed
// cells from workbooks). Line gives the line of
// the file (CSV) or the row of the sheet (.xlsx) that each row came from, for messages.
struct TTable {
  std::string File;
  std::vector<std::string> Headings;
  std::vector<std::vector<TCellValue>> Rows;
  std::vector<int> Lines;

  // The column headed name (any letter case); raises EDescription naming the file when
  // there is none.
  int Column(const std::string& name) const;
  // The text of a cell, trimmed; "" beyond the row's end.
  std::string Text(std::size_t row, int column) const;
  // The number in a cell. An empty cell gives NaN when blanks are allowed and raises
  // otherwise; text that is not a number raises EDescription naming the file, the line and
  // the column.
  double Number(std::size_t row, int column, bool blankAllowed = false) const;
  // "file, line N, column 'name'", the place of a cell in messages.
  std::string Place(std::size_t row, int column) const;
};

// Reads a .csv file (comma, semicolon or tab separated, UTF-8 or Windows-1252) or a sheet
// of an .xlsx workbook (the first sheet when sheet is empty). Blank rows at the end are
// dropped. Raises EDescription when the file cannot be read, and when the reader had to
// leave out or misread cells (an unclosed quote, an unreadable cell): a table built from
// part of a file would give a wrong assessment without a word. What the reader only notes
// (the text's encoding, a chart sheet) goes to notes with the file's name.
TTable LoadTable(const std::filesystem::path& path, const std::string& sheet, std::ostream& notes);

}  // namespace sarvenna::cli
