#include "sheets/XlsxFormat.h"

#include <locale.h>
#include <clocale>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include <xlsxwriter.h>

#include "numerics/NumberFormat.h"
#include "sheets/TextEncoding.h"
#include "sheets/Workbook.h"
#include "sheets/XmlReader.h"
#include "sheets/ZipArchive.h"
#include "sheets/ZipWriter.h"

namespace sarvenna {

namespace {

// ---- Dates --------------------------------------------------------------------------------

std::string TwoDigits(int value) {
  std::string text = IntToStr(value);
  if (value < 10) text.insert(text.begin(), '0');
  return text;
}

// Days since 1970-01-01 to a civil date (H. Hinnant's days_from_civil inverse).
void CivilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

long long DaysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

std::string DateTimeText(int year, int month, int day, int hour, int minute, int second) {
  // Appended piece by piece: chains of short temporaries draw a false overlap warning from
  // the optimiser.
  std::string text = IntToStr(year);
  text.append("-").append(TwoDigits(month)).append("-").append(TwoDigits(day));
  if (hour != 0 || minute != 0 || second != 0) {
    text.append(" ").append(TwoDigits(hour)).append(":").append(TwoDigits(minute));
    text.append(":").append(TwoDigits(second));
  }
  return text;
}

// The parts of a date display as DateTimeText writes it ("2024-05-01" or
// "2024-05-01 06:30:00"); nullopt for any other text.
struct TDateTime {
  lxw_datetime Value;
  bool HasTime;
};
std::optional<TDateTime> ParseDateTimeText(std::string_view text) {
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  const std::string_view pattern = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return std::nullopt;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    return static_cast<int>(TryStrToInt(text.substr(at, length)).value_or(0));
  };
  TDateTime date{{number(0, 4), number(5, 2), number(8, 2), 0, 0, 0}, text.size() == 19};
  if (date.HasTime) {
    date.Value.hour = number(11, 2);
    date.Value.min = number(14, 2);
    date.Value.sec = number(17, 2);
  }
  const lxw_datetime& d = date.Value;
  if (d.year < 1900 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.hour > 23 ||
      d.min > 59 || d.sec > 59)
    return std::nullopt;
  return date;
}

// ---- Writing ------------------------------------------------------------------------------

// libxlsxwriter prints numbers with printf, which follows the process locale (a Qt program
// takes the user's). This pins "." as decimal point for the calling thread while it lives.
class TPointDecimalScope {
 public:
  TPointDecimalScope()
      : pointLocale_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))),
        previous_(pointLocale_ ? uselocale(pointLocale_) : static_cast<locale_t>(nullptr)) {}
  ~TPointDecimalScope() {
    if (!pointLocale_) return;
    uselocale(previous_);
    freelocale(pointLocale_);
  }
  TPointDecimalScope(const TPointDecimalScope&) = delete;
  TPointDecimalScope& operator=(const TPointDecimalScope&) = delete;

 private:
  locale_t pointLocale_;
  locale_t previous_;
};

// The cell formats a sheet needs: bold or not, times plain, a date or a date with time.
class TCellFormats {
 public:
  explicit TCellFormats(lxw_workbook* workbook) {
    for (int bold = 0; bold < 2; ++bold) {
      for (int kind = 0; kind < 3; ++kind) {
        if (bold == 0 && kind == 0) continue;
        lxw_format* format = workbook_add_format(workbook);
        if (bold) format_set_bold(format);
        if (kind == 1) format_set_num_format(format, "yyyy-mm-dd");
        if (kind == 2) format_set_num_format(format, "yyyy-mm-dd hh:mm:ss");
        formats_[bold][kind] = format;
      }
    }
  }
  // kind: 0 plain, 1 date, 2 date and time.
  lxw_format* Of(bool bold, int kind) const { return formats_[bold ? 1 : 0][kind]; }

 private:
  lxw_format* formats_[2][3] = {};
};

lxw_error WriteCell(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t column,
                    const TCellValue& cell, bool bold, const TCellFormats& formats) {
  if (cell.IsNumber() && std::isfinite(cell.Number))
    return worksheet_write_number(worksheet, row, column, cell.Number, formats.Of(bold, 0));
  if (cell.IsEmpty())
    return bold ? worksheet_write_blank(worksheet, row, column, formats.Of(true, 0)) : LXW_NO_ERROR;
  if (cell.Kind == TCellKind::Other) {
    if (cell.Text == "TRUE" || cell.Text == "FALSE")
      return worksheet_write_boolean(worksheet, row, column, cell.Text == "TRUE", formats.Of(bold, 0));
    if (auto date = ParseDateTimeText(cell.Text))
      return worksheet_write_datetime(worksheet, row, column, &date->Value,
                                      formats.Of(bold, date->HasTime ? 2 : 1));
  }
  // Text, values of other kinds by their display text, and a non-finite number, which the
  // file format cannot hold, as its text ("NAN" reads back as missing).
  return worksheet_write_string(worksheet, row, column, XlsxEscapedText(cell.AsText()).c_str(),
                                formats.Of(bold, 0));
}

// ---- Reading ------------------------------------------------------------------------------

constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;

// 2^53: the largest whole number below which every whole double is exact.
constexpr double LargestExactInteger = 9007199254740992.0;

TCellValue NumberCell(double value) {
  if (value == std::floor(value) && std::abs(value) <= LargestExactInteger)
    return TCellValue::FromInteger(static_cast<long long>(value));
  return TCellValue::FromReal(value);
}

// A number format code shows a date or time when it holds a date or time letter outside
// quoted text, escapes and [colour] brackets.
bool IsDateFormatCode(std::string_view code) {
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      i = code.find('"', i + 1);
      if (i == std::string_view::npos) return false;
    } else if (c == '[') {
      i = code.find(']', i + 1);
      if (i == std::string_view::npos) return false;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (std::string_view("dmyhsDMYHS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// "A1" to row and column from 1; false when it is not a cell of a sheet (column letters
// past XFD, rows past 1048576).
bool ParseCellReference(std::string_view reference, int& row, int& column) {
  std::size_t i = 0;
  column = 0;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
    column = column * 26 + (reference[i] - 'A' + 1);
    if (column > MaxColumns) return false;
  }
  if (i == 0 || i == reference.size() || reference.size() - i > 7) return false;
  row = 0;
  for (; i < reference.size(); ++i) {
    if (reference[i] < '0' || reference[i] > '9') return false;
    row = row * 10 + (reference[i] - '0');
  }
  return row >= 1 && row <= MaxRows;
}

std::string ColumnLetters(int column) {
  std::string letters;
  for (; column > 0; column = (column - 1) / 26)
    letters.insert(letters.begin(), char('A' + (column - 1) % 26));
  return letters;
}

std::string CellName(int row, int column) {
  return ColumnLetters(column) + std::to_string(row);
}

// A count or index attribute; -1 when it is missing, not a whole number or past int.
int IndexAttribute(const std::optional<std::string>& value) {
  const auto number = value ? TryStrToInt(*value) : std::nullopt;
  return number && *number >= 0 && *number <= INT_MAX ? static_cast<int>(*number) : -1;
}

bool TruthAttribute(const std::optional<std::string>& value) {
  return value && (*value == "1" || *value == "true");
}

// The folder of a part name ("xl/workbook.xml" -> "xl/").
std::string FolderOf(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target as a part name: absolute ("/xl/worksheets/sheet1.xml") from the
// archive's root, relative ("worksheets/sheet1.xml", "../x.xml") from the source's folder.
std::string ResolveTarget(std::string_view sourceFolder, std::string_view target) {
  std::vector<std::string> segments;
  std::string path = target.starts_with('/') ? std::string(target.substr(1))
                                            : std::string(sourceFolder) + std::string(target);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string segment = path.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string resolved;
  for (const std::string& segment : segments) resolved += (resolved.empty() ? "" : "/") + segment;
  return resolved;
}

struct TRelationship {
  std::string Id;
  std::string Type;
  std::string Part;
};

// The relationships of a part, from its .rels part; none when that is missing.
std::vector<TRelationship> ReadRelationships(const TZipArchive& zip, std::string_view part) {
  const std::string folder = FolderOf(part);
  const std::string relsName =
      folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
  std::vector<TRelationship> relationships;
  if (!zip.Contains(relsName)) return relationships;
  const std::string xml = zip.Extract(relsName);
  TXmlReader reader(xml, relsName);
  for (auto event = reader.Next(); event != TXmlReader::TEvent::Finished; event = reader.Next()) {
    if (event != TXmlReader::TEvent::Start || reader.Name() != "Relationship") continue;
    if (reader.Attribute("TargetMode").value_or("") == "External") continue;
    relationships.push_back({reader.Attribute("Id").value_or(""),
                             reader.Attribute("Type").value_or(""),
                             ResolveTarget(folder, reader.Attribute("Target").value_or(""))});
  }
  return relationships;
}

const TRelationship* FindByType(const std::vector<TRelationship>& relationships,
                                std::string_view typeEnd) {
  for (const TRelationship& relationship : relationships)
    if (relationship.Type.ends_with(typeEnd)) return &relationship;
  return nullptr;
}

// The text of a shared or inline string: its <t> runs, not its phonetic guides (<rPh>).
std::string StringItemText(TXmlReader& reader) {
  std::string text;
  const int depth = reader.Depth();
  bool inText = false;
  for (;;) {
    const auto event = reader.Next();
    if (event == TXmlReader::TEvent::Finished) break;
    if (event == TXmlReader::TEvent::End) {
      if (reader.Depth() < depth) break;
      if (reader.Name() == "t") inText = false;
    } else if (event == TXmlReader::TEvent::Start) {
      if (reader.Name() == "rPh") reader.SkipElement();
      else if (reader.Name() == "t") inText = true;
    } else if (inText) {
      text += reader.Text();
    }
  }
  return XlsxUnescapedText(text);
}

std::vector<std::string> ReadSharedStrings(const std::string& xml, const std::string& part) {
  std::vector<std::string> strings;
  TXmlReader reader(xml, part);
  for (auto event = reader.Next(); event != TXmlReader::TEvent::Finished; event = reader.Next())
    if (event == TXmlReader::TEvent::Start && reader.Name() == "si")
      strings.push_back(StringItemText(reader));
  return strings;
}

// Of the styles only what the sheets keep: bold fonts, and the number formats that show a
// number as a date.
class TStyles {
 public:
  TStyles() = default;
  TStyles(const std::string& xml, const std::string& part) {
    TXmlReader reader(xml, part);
    std::string_view section;
    for (auto event = reader.Next(); event != TXmlReader::TEvent::Finished;
         event = reader.Next()) {
      if (event == TXmlReader::TEvent::End && reader.Depth() == 1) section = {};
      if (event != TXmlReader::TEvent::Start) continue;
      const std::string_view name = reader.Name();
      if (reader.Depth() == 2) {
        section = name;
      } else if (section == "numFmts" && name == "numFmt") {
        const int id = IndexAttribute(reader.Attribute("numFmtId"));
        if (id >= 0) dateFormats_[id] = IsDateFormatCode(reader.Attribute("formatCode").value_or(""));
      } else if (section == "fonts" && name == "font") {
        fontBold_.push_back(false);
      } else if (section == "fonts" && name == "b" && !fontBold_.empty()) {
        const auto value = reader.Attribute("val");
        fontBold_.back() = !value || TruthAttribute(value);
      } else if (section == "cellXfs" && name == "xf") {
        cellXfs_.push_back({IndexAttribute(reader.Attribute("fontId")),
                            IndexAttribute(reader.Attribute("numFmtId"))});
      }
    }
  }

  bool IsBold(int xf) const {
    if (xf < 0 || static_cast<std::size_t>(xf) >= cellXfs_.size()) return false;
    const int font = cellXfs_[static_cast<std::size_t>(xf)].Font;
    return font >= 0 && static_cast<std::size_t>(font) < fontBold_.size() &&
           fontBold_[static_cast<std::size_t>(font)];
  }
  bool IsDate(int xf) const {
    if (xf < 0 || static_cast<std::size_t>(xf) >= cellXfs_.size()) return false;
    const int id = cellXfs_[static_cast<std::size_t>(xf)].NumberFormat;
    const auto custom = dateFormats_.find(id);
    if (custom != dateFormats_.end()) return custom->second;
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
  }

 private:
  struct TXf {
    int Font = 0;
    int NumberFormat = 0;
  };
  std::vector<bool> fontBold_;
  std::map<int, bool> dateFormats_;
  std::vector<TXf> cellXfs_;
};

// A date's day number as its display: "2024-05-01", with the time of day when it has one.
std::string DateText(double serial, long long originDays) {
  // Rounded to the second first, so that 23:59:59.7 becomes the next day, not "24:00:00".
  const long long seconds = std::llround(serial * 86400.0);
  long long days = seconds / 86400;
  long long secondOfDay = seconds % 86400;
  if (secondOfDay < 0) secondOfDay += 86400, --days;
  int year = 0, month = 0, day = 0;
  CivilFromDays(originDays + days, year, month, day);
  return DateTimeText(year, month, day, static_cast<int>(secondOfDay / 3600),
                      static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
}

// What one workbook's parts say in common to every sheet.
struct TWorkbookParts {
  std::vector<std::string> SharedStrings;
  TStyles Styles;
  long long OriginDays = DaysFromCivil(1899, 12, 30);
};

// Reads the cells of a worksheet part into the sheet.
class TWorksheetReader {
 public:
  TWorksheetReader(const TWorkbookParts& parts, TWorkbookSheet& sheet, TReadProblems& problems)
      : parts_(parts), sheet_(sheet), problems_(problems) {}

  void Read(const std::string& xml, const std::string& part, const std::function<bool(double)>& tick) {
    TXmlReader reader(xml, part);
    int row = 0;
    long long events = 0;
    for (auto event = reader.Next(); event != TXmlReader::TEvent::Finished;
         event = reader.Next()) {
      if (event != TXmlReader::TEvent::Start) continue;
      if (reader.Name() == "row") {
        const auto number = reader.Attribute("r");
        row = number ? IndexAttribute(number) : row + 1;
        column_ = 0;
        if (row < 1 || row > MaxRows) {
          problems_.Add("rows outside the sheet left out",
                        Where("row " + reader.Attribute("r").value_or(std::to_string(row))));
          reader.SkipElement();
          row = std::clamp(row, 0, MaxRows);
        }
      } else if (reader.Name() == "c") {
        ReadCell(reader, row);
        if (++events % 4096 == 0 && !tick(reader.Progress())) throw EWorkbook("cancelled");
      }
    }
    // Bold on cells without a value counts only inside the cells that hold one, so that a
    // formatted row to the last column adds no columns.
    for (const auto& [r, c] : boldBlanks_)
      if (r <= usedRows_ && c <= usedColumns_) sheet_.SetBold(r, c);
  }

 private:
  std::string Where(const std::string& place) const {
    return "sheet \"" + sheet_.Name() + "\" " + place;
  }

  void ReadCell(TXmlReader& reader, int row) {
    int column = column_ + 1;
    if (const auto reference = reader.Attribute("r")) {
      int referencedRow = 0;
      if (!ParseCellReference(*reference, referencedRow, column)) {
        problems_.Add("cells with a reference outside the sheet left out",
                      Where("cell " + *reference));
        reader.SkipElement();
        return;
      }
      row = referencedRow;
    }
    if (row < 1 || column > MaxColumns) {
      problems_.Add("cells outside the sheet left out", Where("row " + std::to_string(row)));
      reader.SkipElement();
      return;
    }
    column_ = column;
    const std::string type = reader.Attribute("t").value_or("n");
    const int style = IndexAttribute(reader.Attribute("s"));
    std::optional<std::string> value;
    bool formula = false;
    const int depth = reader.Depth();
    for (;;) {
      const auto event = reader.Next();
      if (event == TXmlReader::TEvent::Finished) break;
      if (event == TXmlReader::TEvent::End && reader.Depth() < depth) break;
      if (event != TXmlReader::TEvent::Start) continue;
      if (reader.Name() == "v") {
        value = reader.ElementText();
      } else if (reader.Name() == "is") {
        value = StringItemText(reader);
      } else {
        formula = formula || reader.Name() == "f";
        reader.SkipElement();
      }
    }
    const bool bold = parts_.Styles.IsBold(style);
    // An empty <v> holds no value (a formula written without its result).
    if (value && value->empty() && type != "str" && type != "inlineStr") value.reset();
    if (!value) {
      if (formula) problems_.Add("formulas without a stored result left empty", Where("cell " + CellName(row, column)));
      if (bold) boldBlanks_.emplace_back(row, column);
      return;
    }
    TCellValue cell;
    if (type == "s") {
      const auto index = TryStrToInt(*value);
      if (!index || *index < 0 || static_cast<std::size_t>(*index) >= parts_.SharedStrings.size()) {
        problems_.Add("cells naming a shared text that is not in the file left empty",
                      Where("cell " + CellName(row, column)));
        return;
      }
      cell = TCellValue::FromText(parts_.SharedStrings[static_cast<std::size_t>(*index)]);
    } else if (type == "inlineStr") {
      cell = TCellValue::FromText(*value);
    } else if (type == "str") {
      cell = TCellValue::FromText(XlsxUnescapedText(*value));
    } else if (type == "b") {
      cell = TCellValue{TCellKind::Other, *value == "1" || *value == "true" ? "TRUE" : "FALSE", 0};
    } else if (type == "e" || type == "d") {
      cell = TCellValue{TCellKind::Other, *value, 0};
    } else {
      const auto number = TryStrToFloat(*value);
      if (!number || !std::isfinite(*number)) {
        problems_.Add("numbers that cannot be read kept as their text",
                      Where("cell " + CellName(row, column) + " \"" + *value + "\""));
        cell = TCellValue::FromText(*value);
      } else if (parts_.Styles.IsDate(style) && std::abs(*number) < 3e6) {
        cell = TCellValue{TCellKind::Other, DateText(*number, parts_.OriginDays), *number};
      } else {
        cell = NumberCell(*number);
      }
    }
    sheet_.SetCell(row, column, std::move(cell));
    if (bold) sheet_.SetBold(row, column);
    usedRows_ = std::max(usedRows_, row);
    usedColumns_ = std::max(usedColumns_, column);
  }

  const TWorkbookParts& parts_;
  TWorkbookSheet& sheet_;
  TReadProblems& problems_;
  int column_ = 0;
  int usedRows_ = 0;
  int usedColumns_ = 0;
  std::vector<std::pair<int, int>> boldBlanks_;
};

}  // namespace

namespace {

// ---- Exact numbers ------------------------------------------------------------------------
// libxlsxwriter prints a number with 16 significant digits ("%.16G"): one double in four
// then reads back one bit off, and the largest ones overflow to a text that reads as no
// number at all. Its worksheet parts are therefore rewritten, every number cell's value in
// the shortest text that reads back to the same double.

// The worksheet part xml as libxlsxwriter writes it from sheet (a cell as
// <c r="B2" s="1"><v>value</v></c>, a type attribute on every cell that is no number),
// with the value of each number cell replaced by FormatShortest of the sheet's number.
std::string WithExactNumbers(std::string_view xml, const TWorkbookSheet& sheet) {
  constexpr auto npos = std::string_view::npos;
  std::string out;
  out.reserve(xml.size() + xml.size() / 4);
  std::size_t at = 0;  // the first byte not yet copied
  for (std::size_t open = xml.find("<c "); open != npos; open = xml.find("<c ", open + 1)) {
    const std::size_t tagEnd = xml.find('>', open);
    if (tagEnd == npos) break;
    const std::string_view tag = xml.substr(open, tagEnd - open);
    const std::size_t valueStart = tagEnd + 1 + 3;  // after "<v>"
    if (tag.back() == '/' || tag.find(" t=\"") != npos || xml.substr(tagEnd + 1, 3) != "<v>")
      continue;
    const std::size_t valueEnd = xml.find("</v>", valueStart);
    const std::size_t reference = tag.find(" r=\"");
    if (valueEnd == npos || reference == npos) continue;
    const std::size_t referenceEnd = tag.find('"', reference + 4);
    int row = 0, column = 0;
    if (referenceEnd == npos ||
        !ParseCellReference(tag.substr(reference + 4, referenceEnd - reference - 4), row, column))
      continue;
    const TCellValue cell = sheet.Cell(row, column);
    if (!cell.IsNumber() || !std::isfinite(cell.Number)) continue;  // a date, a truth value
    out.append(xml.substr(at, valueStart - at));
    out += FormatShortest(cell.Number);
    at = valueEnd;
  }
  out.append(xml.substr(at));
  return out;
}

// Rewrites the workbook libxlsxwriter wrote at path with exact numbers in the worksheet
// parts, which it names xl/worksheets/sheet1.xml, sheet2.xml, ... in the order of sheets.
void WriteExactNumbers(const std::vector<const TWorkbookSheet*>& sheets, const std::string& path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) throw EWorkbook("the written file cannot be read");
  }
  std::map<std::string, const TWorkbookSheet*, std::less<>> worksheets;
  for (std::size_t i = 0; i < sheets.size(); ++i)
    worksheets["xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"] = sheets[i];
  const TZipArchive written(bytes);
  TZipWriter rewritten;
  for (const std::string& name : written.Names()) {
    const auto sheet = worksheets.find(name);
    rewritten.Add(name, sheet == worksheets.end()
                            ? written.Extract(name)
                            : WithExactNumbers(written.Extract(name), *sheet->second));
  }
  bytes = rewritten.Finish();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw EWorkbook("the file cannot be written");
}

}  // namespace

void WriteXlsxFile(const std::vector<const TWorkbookSheet*>& sheets, const std::string& path,
                   const TProgressHandler& progress) {
  const TPointDecimalScope pointDecimal;
  // Cells are written in row order, so each row can go straight to the file instead of
  // being held in memory until the end: quicker and lighter for large sheets.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (!workbook) throw EWorkbook("the file cannot be created");
  const TCellFormats formats(workbook);
  std::size_t total = 0, written = 0;
  for (const TWorkbookSheet* sheet : sheets) total += sheet->StoredCellCount();
  const auto fail = [&](const std::string& message) {
    workbook_close(workbook);
    throw EWorkbook(message);
  };
  for (const TWorkbookSheet* sheet : sheets) {
    const std::string name = ValidSheetName(sheet->Name());
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, name.c_str());
    if (!worksheet) fail("invalid sheet name \"" + name + "\"");
    lxw_error error = LXW_NO_ERROR;
    bool cancelled = false;
    sheet->ForEachCell([&](int row, int column, const TCellValue& value, bool bold) {
      if (error != LXW_NO_ERROR || cancelled) return;
      error = WriteCell(worksheet, static_cast<lxw_row_t>(row - 1),
                        static_cast<lxw_col_t>(column - 1), value, bold, formats);
      if (++written % 8192 == 0 && progress)
        cancelled = !progress(0.6 * static_cast<double>(written) / static_cast<double>(total));
    });
    if (cancelled) fail("cancelled");
    if (error != LXW_NO_ERROR) fail("sheet \"" + name + "\": " + lxw_strerror(error));
  }
  const lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) throw EWorkbook(lxw_strerror(error));
  WriteExactNumbers(sheets, path);
  if (progress) progress(1);
}

TSheetsRead ReadXlsx(std::string_view bytes, const TProgressHandler& progress) {
  const TZipArchive zip(bytes);
  TReadProblems problems;

  // The workbook part, named by the package's relationships ("xl/workbook.xml" usually).
  std::string workbookPart = "xl/workbook.xml";
  const std::vector<TRelationship> package = ReadRelationships(zip, "/");
  if (const TRelationship* document = FindByType(package, "/officeDocument"))
    workbookPart = document->Part;
  if (!zip.Contains(workbookPart)) throw EWorkbook("the file is not an .xlsx workbook");
  const std::vector<TRelationship> relationships = ReadRelationships(zip, workbookPart);

  TWorkbookParts parts;
  struct TSheetEntry {
    std::string Name;
    std::string RelationshipId;
  };
  std::vector<TSheetEntry> entries;
  {
    const std::string xml = zip.Extract(workbookPart);
    TXmlReader reader(xml, workbookPart);
    for (auto event = reader.Next(); event != TXmlReader::TEvent::Finished;
         event = reader.Next()) {
      if (event != TXmlReader::TEvent::Start) continue;
      if (reader.Name() == "workbookPr" && TruthAttribute(reader.Attribute("date1904")))
        parts.OriginDays = DaysFromCivil(1904, 1, 1);
      if (reader.Name() == "sheet")
        entries.push_back({reader.Attribute("name").value_or(""), reader.Attribute("id").value_or("")});
    }
  }
  if (entries.empty()) throw EWorkbook("the workbook holds no sheet");

  if (const TRelationship* strings = FindByType(relationships, "/sharedStrings")) {
    if (zip.Contains(strings->Part))
      parts.SharedStrings = ReadSharedStrings(zip.Extract(strings->Part), strings->Part);
    else
      problems.Add("the shared texts part " + strings->Part + " is missing");
  }
  if (const TRelationship* styles = FindByType(relationships, "/styles"); styles && zip.Contains(styles->Part))
    parts.Styles = TStyles(zip.Extract(styles->Part), styles->Part);

  TSheetsRead read;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto sheet = std::make_unique<TWorkbookSheet>(entries[i].Name);
    const auto relationship =
        std::find_if(relationships.begin(), relationships.end(),
                     [&](const TRelationship& r) { return r.Id == entries[i].RelationshipId; });
    if (relationship == relationships.end() || !zip.Contains(relationship->Part)) {
      problems.Add("sheet \"" + entries[i].Name + "\" is missing from the file and was left empty");
    } else if (!relationship->Type.ends_with("/worksheet")) {
      problems.Add("sheet \"" + entries[i].Name + "\" is not a worksheet (a chart or dialog) and was left empty");
    } else {
      const std::string xml = zip.Extract(relationship->Part);
      TWorksheetReader(parts, *sheet, problems)
          .Read(xml, relationship->Part, [&](double fraction) {
            return !progress || progress((static_cast<double>(i) + fraction) /
                                         static_cast<double>(entries.size()));
          });
    }
    sheet->SetModified(false);
    read.Sheets.push_back(std::move(sheet));
  }
  read.Problems = problems.Lines();
  return read;
}

}  // namespace sarvenna
