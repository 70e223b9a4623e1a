/*
 * Reads a data file named by a description into a TTable, whose cells are then looked up by column
 * name. LoadTable picks the reader by extension, and both CSV and .xlsx files are read through a
 * TWorkbook sheet. SheetTable and MakeTable turn the sheet's cells into a heading and data rows,
 * keeping each row's sheet row number in Lines. CheckReadMessage decides whether the workbook's
 * read message is only a note or means cells were lost. The TTable members map a heading to a
 * column, read trimmed text or numbers, and build the 'file, line, column' place used in each
 * EDescription.
 */
#include "cli/TableFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <string_view>

#include "numerics/NumberFormat.h"
#include "sheets/Workbook.h"

namespace sarvenna::cli {

namespace {

std::string Trimmed(std::string text) {
  // The unsigned char parameter keeps negative char values out of isspace.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  // Reverse find_if_not finds the last non-blank character, and base() points just past it. Text
  // that was all blank is already empty after the first erase.
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlankRow(const std::vector<TCellValue>& row) {
  // A row with no cells also counts as blank, since all_of is true on an empty range.
  return std::all_of(row.begin(), row.end(),
                     [](const TCellValue& cell) { return Trimmed(cell.AsText()).empty(); });
}

// The heading row and the rows after it; blank rows at the end are dropped.
TTable MakeTable(std::string file, std::vector<std::vector<TCellValue>> cells,
                 std::vector<int> lines) {
  // Lines is kept in step with cells, one entry per row, so each pop removes from both.
  while (!cells.empty() && IsBlankRow(cells.back())) {
    cells.pop_back();
    lines.pop_back();
  }
  // A file made only of blank rows ends here too.
  if (cells.empty()) throw EDescription(file + " is empty: it needs a heading row");
  TTable table;
  table.File = std::move(file);
  for (const TCellValue& cell : cells.front()) table.Headings.push_back(Trimmed(cell.AsText()));
  // Rows and Lines both skip the heading, so Rows[i] came from Lines[i]. A heading on sheet row 1
  // and data from row 2 on gives Lines[0] = 2.
  table.Rows.assign(std::make_move_iterator(cells.begin() + 1), std::make_move_iterator(cells.end()));
  table.Lines.assign(lines.begin() + 1, lines.end());
  return table;
}

// The cells of a sheet, one row per sheet row.
TTable SheetTable(const std::string& file, const TWorkbookSheet& sheet) {
  std::vector<std::vector<TCellValue>> cells;
  std::vector<int> lines;
  // Sheet rows and columns count from 1, and each row gets ColumnCount cells, so every row has the
  // same width.
  for (int r = 1; r <= sheet.RowCount(); ++r) {
    std::vector<TCellValue> row;
    for (int c = 1; c <= sheet.ColumnCount(); ++c) row.push_back(sheet.Cell(r, c));
    cells.push_back(std::move(row));
    lines.push_back(r);
  }
  return MakeTable(file, std::move(cells), std::move(lines));
}

// The reader's message on what it could not read as written: one line per kind of
// problem after the first line. Only the guessed encoding and whole sheets that hold no
// cells (charts, sheets missing from the file) leave every cell of a table as written; a
// wanted sheet that is empty is refused later for having no heading row.
void CheckReadMessage(const std::string& file, const TWorkbook& workbook, std::ostream& notes) {
  const std::string& message = workbook.ReadMessage();
  if (message.empty()) return;
  constexpr std::string_view kLine = "\n- ";
  bool cellsLost = false;
  // Each problem follows a line break and "- "; the first line is the message's heading and is
  // never tested. Searching again from at + 1 moves past the current marker.
  for (auto at = message.find(kLine); at != std::string::npos; at = message.find(kLine, at + 1)) {
    const std::string_view problem = std::string_view(message).substr(at + kLine.size());
    // A message whose only item starts "the text is not UTF-8" goes to notes. One more item of any
    // other kind refuses the whole file.
    if (!problem.starts_with("the text is not UTF-8") && !problem.starts_with("sheet \""))
      cellsLost = true;
  }
  // The raise comes before anything is written to notes, so a refused file leaves no note.
  if (cellsLost) throw EDescription(file + ": " + message);
  notes << file << ": " << message << '\n';
}

// Read through the workbook, so that a file gives the same cells here as in the window.
TTable LoadCsv(const std::filesystem::path& path, std::ostream& notes) {
  const std::string file = path.filename().string();
  TWorkbook workbook;
  try {
    const TWorkbookSheet& sheet = workbook.ImportCsvFile(path.string());
    CheckReadMessage(file, workbook, notes);
    return SheetTable(file, sheet);
  } catch (const EWorkbook& error) {
    // Import errors are rewrapped with the file's name, so callers see an EDescription.
    throw EDescription(file + ": " + error.what());
  }
}

TTable LoadXlsx(const std::filesystem::path& path, const std::string& sheetName,
                std::ostream& notes) {
  const std::string file = path.filename().string();
  TWorkbook workbook;
  try {
    workbook.LoadFromFile(path.string());
  } catch (const EWorkbook& error) {
    throw EDescription(file + ": " + error.what());
  }
  CheckReadMessage(file, workbook, notes);
  // An empty sheetName takes the first sheet; otherwise the name must match exactly, letter case
  // included. A workbook with no sheets reaches the throw even when no name was asked for.
  for (int i = 0; i < workbook.SheetCount(); ++i) {
    const TWorkbookSheet& sheet = workbook.Sheet(i);
    if (sheetName.empty() || sheet.Name() == sheetName)
      return SheetTable(file + " (sheet " + sheet.Name() + ")", sheet);
  }
  throw EDescription(file + " has no sheet named '" + sheetName + "'");
}

}  // namespace

int TTable::Column(const std::string& name) const {
  for (std::size_t c = 0; c < Headings.size(); ++c)
    if (Lower(Headings[c]) == Lower(name)) return static_cast<int>(c);
  throw EDescription(File + " has no column headed '" + name + "'");
}

std::string TTable::Text(std::size_t row, int column) const {
  // Rows.at throws std::out_of_range for a row past the end. A column outside the row, including a
  // negative one, reads as empty text.
  const auto& cells = Rows.at(row);
  if (column < 0 || column >= static_cast<int>(cells.size())) return {};
  return Trimmed(cells[static_cast<std::size_t>(column)].AsText());
}

double TTable::Number(std::size_t row, int column, bool blankAllowed) const {
  const auto& cells = Rows.at(row);
  // A typed number cell from a workbook is returned as it is. Any other cell is read from its
  // text, so a CSV cell '3.5' gives 3.5 through TryStrToFloat.
  if (column >= 0 && column < static_cast<int>(cells.size()) &&
      cells[static_cast<std::size_t>(column)].IsNumber())
    return cells[static_cast<std::size_t>(column)].Number;
  const std::string text = Text(row, column);
  if (text.empty()) {
    if (blankAllowed) return std::nan("");
    throw EDescription(Place(row, column) + ": a blank where a number belongs");
  }
  const auto value = TryStrToFloat(text);
  // Text that parses to an infinity or NaN is also refused as not a number.
  if (!value || !std::isfinite(*value))
    throw EDescription(Place(row, column) + ": '" + text + "' is not a number");
  return *value;
}

std::string TTable::Place(std::size_t row, int column) const {
  // A column outside the headings gives an empty name in the message, as column ''.
  const std::string heading =
      column >= 0 && column < static_cast<int>(Headings.size()) ? Headings[static_cast<std::size_t>(column)] : "";
  return File + ", line " + std::to_string(Lines.at(row)) + ", column '" + heading + "'";
}

TTable LoadTable(const std::filesystem::path& path, const std::string& sheet, std::ostream& notes) {
  // is_regular_file is false both for a missing path and for a folder, so either one gives this
  // message with the full path that was tried.
  if (!std::filesystem::is_regular_file(path))
    throw EDescription(path.filename().string() + " cannot be found (looked for " + path.string() + ")");
  // The extension is lowered, so .XLSX and .Csv are accepted. .txt and .tsv files also go to the
  // CSV reader.
  const std::string extension = Lower(path.extension().string());
  if (extension == ".xlsx") return LoadXlsx(path, sheet, notes);
  if (extension == ".csv" || extension == ".txt" || extension == ".tsv") return LoadCsv(path, notes);
  throw EDescription(path.filename().string() + " is neither a .csv nor an .xlsx file");
}

}  // namespace sarvenna::cli
