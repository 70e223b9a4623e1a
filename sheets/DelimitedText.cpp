#include "sheets/DelimitedText.h"

#include <cmath>

#include "numerics/NumberFormat.h"

namespace sarvenna {

TCellValue CellFromText(std::string_view text) {
  if (const auto integer = TryStrToInt(text)) return TCellValue::FromInteger(*integer);
  if (const auto real = TryStrToFloat(text); real && std::isfinite(*real))
    return TCellValue::FromReal(*real);
  if (text.find_first_not_of(" \t") == std::string_view::npos) return {};
  return TCellValue::FromText(std::string(text));
}

std::vector<std::vector<std::string>> SplitDelimitedText(std::string_view text, char delimiter) {
  constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());

  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  std::size_t i = 0;
  const auto endField = [&] { row.push_back(std::move(field)), field.clear(); };
  const auto endRow = [&] { endField(), rows.push_back(std::move(row)), row.clear(); };
  bool atFieldStart = true;
  while (i < text.size()) {
    const char c = text[i];
    if (atFieldStart && c == '"') {
      // A quoted field: up to the closing quote, doubled quotes standing for one.
      for (++i; i < text.size(); ++i) {
        if (text[i] != '"') {
          field += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"', ++i;
        } else {
          ++i;
          break;
        }
      }
      atFieldStart = false;
      continue;
    }
    atFieldStart = false;
    if (c == delimiter) {
      endField();
      atFieldStart = true;
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      endRow();
      atFieldStart = true;
    } else {
      field += c;
    }
    ++i;
  }
  if (!atFieldStart || !row.empty()) endRow();
  return rows;
}

void PutDelimitedText(TWorkbookSheet& sheet, int top, int left, std::string_view text,
                      char delimiter) {
  const auto rows = SplitDelimitedText(text, delimiter);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      sheet.SetCell(top + static_cast<int>(r), left + static_cast<int>(c),
                    CellFromText(rows[r][c]));
    }
  }
}

std::string RangeToTabText(const TSheetRange& range) {
  return RangeToDelimitedText(range, '\t');
}

std::string RangeToDelimitedText(const TSheetRange& range, char delimiter) {
  const std::string special = std::string(1, delimiter) + "\"\r\n";
  std::string out;
  for (int row = 1; row <= range.RowCount(); ++row) {
    for (int column = 1; column <= range.ColumnCount(); ++column) {
      if (column > 1) out += delimiter;
      const std::string text = range.Cell(row, column).AsText();
      if (text.find_first_of(special) == std::string::npos) {
        out += text;
        continue;
      }
      out += '"';
      for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

}  // namespace sarvenna
