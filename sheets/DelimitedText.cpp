/*
 * Turns text into cells and cells back into text. SplitDelimitedText breaks the text into rows of
 * fields, CellFromText gives each field a type, and PutDelimitedText writes them into a sheet;
 * ReadCsv first settles the encoding and, through DetectDelimiter, the delimiter.
 * RangeToDelimitedText goes the other way and quotes only the fields that need it. Problems found
 * while splitting are counted in the caller's TReadProblems, so ReadCsv reports the encoding
 * fallback and unclosed quotes together.
 */
#include "sheets/DelimitedText.h"

#include <cmath>

#include "numerics/NumberFormat.h"
#include "sheets/TextEncoding.h"

namespace sarvenna {

namespace {

// A number with a leading zero before another digit ("007", " -00.5").
bool HasLeadingZero(std::string_view text) {
  // Blanks before the number and one sign are skipped, so " -007" counts; "0", "0.5" and "-0" do
  // not, because the zero must be followed by another digit.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  text.remove_prefix(first);
  if (text.starts_with('-') || text.starts_with('+')) text.remove_prefix(1);
  return text.size() >= 2 && text[0] == '0' && text[1] >= '0' && text[1] <= '9';
}

// Number of delimiters outside quotes on each of the first lines.
std::vector<int> DelimitersPerLine(std::string_view text, char delimiter, int lines) {
  // The counts start with one entry for the first line. Each line break outside quotes opens the
  // next entry, so a break inside a quoted field does not.
  std::vector<int> counts(1, 0);
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '\n') {
      // Stops at the line break that would open line lines+1, so at most lines entries are
      // counted.
      if (static_cast<int>(counts.size()) == lines) break;
      counts.push_back(0);
    } else if (!quoted && c == delimiter) {
      ++counts.back();
    }
  }
  // A last line that is empty (the text ends with a line break) says nothing.
  if (counts.size() > 1 && counts.back() == 0 && text.ends_with('\n')) counts.pop_back();
  return counts;
}

}  // namespace

TCellValue CellFromText(std::string_view text) {
  // The leading-zero test comes first so that "007" is not taken as the integer 7.
  if (HasLeadingZero(text)) return TCellValue::FromText(std::string(text));
  if (const auto integer = TryStrToInt(text)) return TCellValue::FromInteger(*integer);
  // A value that parses but is infinite or not a number gives no real cell; it falls through to
  // the blank test and then becomes text.
  if (const auto real = TryStrToFloat(text); real && std::isfinite(*real))
    return TCellValue::FromReal(*real);
  if (text.find_first_not_of(" \t") == std::string_view::npos) return {};
  return TCellValue::FromText(std::string(text));
}

std::vector<std::vector<std::string>> SplitDelimitedText(std::string_view text, char delimiter,
                                                         TReadProblems* problems) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  std::size_t i = 0;
  long long line = 1;
  // field is cleared after the move so that it is known to be empty for the next field.
  const auto endField = [&] { row.push_back(std::move(field)), field.clear(); };
  const auto endRow = [&] { endField(), rows.push_back(std::move(row)), row.clear(); };
  bool atFieldStart = true;
  while (i < text.size()) {
    const char c = text[i];
    // Only a quote that opens a field starts a quoted field; a quote later in a field stays an
    // ordinary character.
    if (atFieldStart && c == '"') {
      // A quoted field: up to the closing quote, doubled quotes standing for one.
      const std::size_t start = i;
      const long long startLine = line;
      bool closed = false;
      for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
          // Line breaks inside the quotes are counted so that later problems name the right line.
          if (text[i] == '\n') ++line;
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"', ++i;
        } else {
          ++i;
          closed = true;
          break;
        }
      }
      // Characters after the closing quote and before the next delimiter join the same field:
      // "ab"c reads as abc.
      atFieldStart = false;
      if (!closed) {
        // Read again from the quote as plain text, the quote included.
        if (problems)
          problems->Add("a quoted field is not closed; it was read as plain text to the end "
                        "of its line",
                        "line " + std::to_string(startLine));
        field.clear();
        // Rewinding to the quote and going on in plain mode lets the delimiter and the line break
        // end the field again; the quote itself becomes the field's first character.
        i = start;
        line = startLine;
        field += text[i++];
      }
      continue;
    }
    atFieldStart = false;
    if (c == delimiter) {
      endField();
      atFieldStart = true;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      endRow();
      ++line;
      atFieldStart = true;
    } else {
      field += c;
    }
    ++i;
  }
  // A trailing delimiter leaves an empty last field, so "a," gives the row "a" and "". Text that
  // ends with a line break leaves atFieldStart true and row empty, so no empty row is added; empty
  // text gives no rows.
  if (!atFieldStart || !row.empty()) endRow();
  return rows;
}

char DetectDelimiter(std::string_view text) {
  constexpr char candidates[] = {'\t', ';', ','};
  for (const char delimiter : candidates) {
    const std::vector<int> counts = DelimitersPerLine(text, delimiter, 20);
    // A candidate qualifies only when the first line holds it and each of up to 20 lines holds it
    // the same number of times; tab is tried before ";" and ",".
    bool same = counts.front() > 0;
    for (const int count : counts) same = same && count == counts.front();
    if (same) return delimiter;
  }
  char best = ',';
  int most = 0;
  for (const char delimiter : candidates) {
    const int count = DelimitersPerLine(text, delimiter, 1).front();
    // The strict comparison keeps the earlier candidate on a tie, and "," stays when no candidate
    // occurs on the first line.
    if (count > most) best = delimiter, most = count;
  }
  return best;
}

void PutDelimitedText(TWorkbookSheet& sheet, int top, int left, std::string_view text,
                      char delimiter, TReadProblems* problems) {
  const auto rows = SplitDelimitedText(text, delimiter, problems);
  // Rows may differ in length; only the cells of fields that are present are set, so cells beyond
  // a short row keep their values.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      sheet.SetCell(top + static_cast<int>(r), left + static_cast<int>(c),
                    CellFromText(rows[r][c]));
    }
  }
}

TSheetsRead ReadCsv(std::string_view bytes, std::string_view sheetName) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  TReadProblems problems;
  std::string decoded;
  // The mark is removed before the UTF-8 test; the whole text is then either kept as it is or
  // converted byte by byte.
  if (bytes.starts_with(byteOrderMark)) bytes.remove_prefix(byteOrderMark.size());
  if (IsValidUtf8(bytes)) {
    decoded.assign(bytes);
  } else {
    decoded = Windows1252ToUtf8(bytes);
    problems.Add("the text is not UTF-8; it was read as Windows-1252 (Western European)");
  }
  TSheetsRead read;
  read.Sheets.push_back(std::make_unique<TWorkbookSheet>(std::string(sheetName)));
  // The text is placed from row 1, column 1 of the new sheet.
  PutDelimitedText(*read.Sheets.back(), 1, 1, decoded, DetectDelimiter(decoded), &problems);
  read.Problems = problems.Lines();
  return read;
}

std::string RangeToDelimitedText(const TSheetRange& range, char delimiter) {
  // The characters that force quoting: the delimiter, a quote, CR and LF.
  const std::string special = std::string(1, delimiter) + "\"\r\n";
  std::string out;
  for (int row = 1; row <= range.RowCount(); ++row) {
    for (int column = 1; column <= range.ColumnCount(); ++column) {
      if (column > 1) out += delimiter;
      const TCellValue cell = range.Cell(row, column);
      // Numbers keep every digit: whatever reads the text gets the same doubles back.
      const std::string text = cell.IsNumber() ? FormatShortest(cell.Number) : cell.AsText();
      if (text.find_first_of(special) == std::string::npos) {
        out += text;
        continue;
      }
      out += '"';
      for (const char c : text) {
        // Each quote is doubled inside the quotes: a"b is written "a""b", which SplitDelimitedText
        // reads back as a"b.
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

std::string RangeToTabText(const TSheetRange& range) {
  return RangeToDelimitedText(range, '\t');
}

}  // namespace sarvenna
