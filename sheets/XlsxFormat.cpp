#include "sheets/XlsxFormat.h"

#include <locale.h>
#include <clocale>

#include <cmath>
#include <exception>
#include <map>
#include <unordered_map>
#include <utility>

#include <xlsxwriter.h>
#include <orcus/exception.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include "numerics/NumberFormat.h"
#include "sheets/DelimitedText.h"
#include "sheets/Workbook.h"

namespace sarvenna {

namespace {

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

lxw_error WriteSheet(lxw_worksheet* worksheet, const TWorkbookSheet& sheet, lxw_format* bold) {
  for (int row = 1; row <= sheet.RowCount(); ++row) {
    for (int column = 1; column <= sheet.ColumnCount(); ++column) {
      const TCellValue cell = sheet.Cell(row, column);
      lxw_format* format = sheet.IsBold(row, column) ? bold : nullptr;
      const auto r = static_cast<lxw_row_t>(row - 1);
      const auto c = static_cast<lxw_col_t>(column - 1);
      lxw_error error = LXW_NO_ERROR;
      if (cell.IsNumber() && std::isfinite(cell.Number)) {
        error = worksheet_write_number(worksheet, r, c, cell.Number, format);
      } else if (cell.IsEmpty()) {
        if (format) error = worksheet_write_blank(worksheet, r, c, format);
      } else {
        // Text, values of other kinds by their display text, and a non-finite number,
        // which the file format cannot hold, as its text ("NAN" reads back as missing).
        error = worksheet_write_string(worksheet, r, c, cell.AsText().c_str(), format);
      }
      if (error != LXW_NO_ERROR) return error;
    }
  }
  return LXW_NO_ERROR;
}

// ---- Reading ------------------------------------------------------------------------------

namespace ss = orcus::spreadsheet;

// 2^53: the largest whole number below which every whole double is exact.
constexpr double LargestExactInteger = 9007199254740992.0;

// The importer's own text-to-number conversion can be a few units in the last place off
// for large or small exponents. Files hold at most 16 or 17 significant digits (ours 16):
// rounding to 16 digits and converting that text exactly gives back the value written.
double ExactNumber(double parsed) {
  if (!std::isfinite(parsed) || parsed == 0) return parsed;
  return TryStrToFloat(FormatGeneral(parsed, 16)).value_or(parsed);
}

TCellValue NumberCell(double value) {
  value = ExactNumber(value);
  if (std::isfinite(value) && value == std::floor(value) && std::abs(value) <= LargestExactInteger)
    return TCellValue::FromInteger(static_cast<long long>(value));
  return TCellValue::FromReal(value);
}

std::string TwoDigits(int value) {
  return (value < 10 ? "0" : "") + IntToStr(value);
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

std::string DateTimeText(int year, int month, int day, int hour, int minute, double second) {
  std::string text = IntToStr(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day);
  if (hour != 0 || minute != 0 || second != 0) {
    text += " " + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" +
            TwoDigits(static_cast<int>(std::lround(second)));
  }
  return text;
}

TCellValue OtherCell(std::string text) {
  return TCellValue{TCellKind::Other, std::move(text), 0};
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

class TSharedStrings : public ss::iface::import_shared_strings {
 public:
  const std::string& At(std::size_t index) const {
    static const std::string none;
    return index < strings_.size() ? strings_[index] : none;
  }

  std::size_t append(std::string_view s) override {
    strings_.emplace_back(s);
    return strings_.size() - 1;
  }
  std::size_t add(std::string_view s) override {
    const auto found = index_.find(std::string(s));
    if (found != index_.end()) return found->second;
    const std::size_t index = append(s);
    index_.emplace(std::string(s), index);
    return index;
  }
  void set_segment_font(std::size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                              ss::color_elem_t) override {}
  void append_segment(std::string_view s) override { segments_ += s; }
  std::size_t commit_segments() override { return append(std::exchange(segments_, {})); }

 private:
  std::vector<std::string> strings_;
  std::unordered_map<std::string, std::size_t> index_;
  std::string segments_;
};

// Of the styles only what the sheet model keeps: bold fonts, and the number formats that
// mark a number as a date.
class TStyles : public ss::iface::import_styles {
 public:
  bool IsBold(std::size_t xf) const {
    return xf < cellXfs_.size() && cellXfs_[xf].Font < fontBold_.size() &&
           fontBold_[cellXfs_[xf].Font];
  }
  bool IsDate(std::size_t xf) const {
    if (xf >= cellXfs_.size()) return false;
    const std::size_t id = cellXfs_[xf].NumberFormat;
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
    const auto code = numberFormats_.find(id);
    return code != numberFormats_.end() && IsDateFormatCode(code->second);
  }

  void set_font_count(std::size_t) override {}
  void set_font_bold(bool b) override { bold_ = b; }
  void set_font_italic(bool) override {}
  void set_font_name(std::string_view) override {}
  void set_font_size(double) override {}
  void set_font_underline(ss::underline_t) override {}
  void set_font_underline_width(ss::underline_width_t) override {}
  void set_font_underline_mode(ss::underline_mode_t) override {}
  void set_font_underline_type(ss::underline_type_t) override {}
  void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
  void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                      ss::color_elem_t) override {}
  void set_strikethrough_style(ss::strikethrough_style_t) override {}
  void set_strikethrough_type(ss::strikethrough_type_t) override {}
  void set_strikethrough_width(ss::strikethrough_width_t) override {}
  void set_strikethrough_text(ss::strikethrough_text_t) override {}
  std::size_t commit_font() override {
    fontBold_.push_back(std::exchange(bold_, false));
    return fontBold_.size() - 1;
  }

  void set_fill_count(std::size_t) override {}
  void set_fill_pattern_type(ss::fill_pattern_t) override {}
  void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                         ss::color_elem_t) override {}
  void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                         ss::color_elem_t) override {}
  std::size_t commit_fill() override { return fills_++; }

  void set_border_count(std::size_t) override {}
  void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
  void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
                        ss::color_elem_t, ss::color_elem_t) override {}
  void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
  std::size_t commit_border() override { return borders_++; }

  void set_cell_hidden(bool) override {}
  void set_cell_locked(bool) override {}
  void set_cell_print_content(bool) override {}
  void set_cell_formula_hidden(bool) override {}
  std::size_t commit_cell_protection() override { return protections_++; }

  void set_number_format_count(std::size_t) override {}
  void set_number_format_identifier(std::size_t id) override { formatId_ = id; }
  void set_number_format_code(std::string_view s) override { formatCode_ = s; }
  std::size_t commit_number_format() override {
    numberFormats_[formatId_] = std::exchange(formatCode_, {});
    return formatId_;
  }

  void set_cell_xf_count(std::size_t) override {}
  void set_cell_style_xf_count(std::size_t) override {}
  void set_dxf_count(std::size_t) override {}
  void set_xf_font(std::size_t index) override { xf_.Font = index; }
  void set_xf_fill(std::size_t) override {}
  void set_xf_border(std::size_t) override {}
  void set_xf_protection(std::size_t) override {}
  void set_xf_number_format(std::size_t index) override { xf_.NumberFormat = index; }
  void set_xf_style_xf(std::size_t) override {}
  void set_xf_apply_alignment(bool) override {}
  void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
  void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
  std::size_t commit_cell_xf() override {
    cellXfs_.push_back(std::exchange(xf_, {}));
    return cellXfs_.size() - 1;
  }
  std::size_t commit_cell_style_xf() override {
    xf_ = {};
    return styleXfs_++;
  }
  std::size_t commit_dxf() override {
    xf_ = {};
    return dxfs_++;
  }

  void set_cell_style_count(std::size_t) override {}
  void set_cell_style_name(std::string_view) override {}
  void set_cell_style_xf(std::size_t) override {}
  void set_cell_style_builtin(std::size_t) override {}
  void set_cell_style_parent_name(std::string_view) override {}
  std::size_t commit_cell_style() override { return cellStyles_++; }

 private:
  struct TXf {
    std::size_t Font = 0;
    std::size_t NumberFormat = 0;
  };
  bool bold_ = false;
  std::vector<bool> fontBold_;
  std::size_t formatId_ = 0;
  std::string formatCode_;
  std::map<std::size_t, std::string> numberFormats_;
  TXf xf_;
  std::vector<TXf> cellXfs_;
  std::size_t fills_ = 0, borders_ = 0, protections_ = 0, styleXfs_ = 0, dxfs_ = 0, cellStyles_ = 0;
};

class TGlobalSettings : public ss::iface::import_global_settings {
 public:
  // The day numbered 0 by the workbook's date system.
  long long OriginDays() const { return originDays_; }

  void set_origin_date(int year, int month, int day) override {
    originDays_ = DaysFromCivil(year, month, day);
  }
  void set_default_formula_grammar(ss::formula_grammar_t grammar) override { grammar_ = grammar; }
  ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
  void set_character_set(orcus::character_set_t) override {}

 private:
  long long originDays_ = DaysFromCivil(1899, 12, 30);
  ss::formula_grammar_t grammar_ = ss::formula_grammar_t::xlsx;
};

// A1 references ("B7", "$B$7", "A1:C9"), rows and columns from 0 as the importer wants.
class TA1Resolver : public ss::iface::import_reference_resolver {
 public:
  ss::src_address_t resolve_address(std::string_view address) override {
    ss::src_address_t result{0, 0, 0};
    std::size_t i = address.rfind('!');
    i = i == std::string_view::npos ? 0 : i + 1;
    if (i < address.size() && address[i] == '$') ++i;
    int column = 0;
    const std::size_t columnStart = i;
    for (; i < address.size() && address[i] >= 'A' && address[i] <= 'Z'; ++i)
      column = column * 26 + (address[i] - 'A' + 1);
    if (i < address.size() && address[i] == '$') ++i;
    const auto row = TryStrToInt(address.substr(i));
    if (i == columnStart || !row || *row < 1 || column > 16384)
      throw orcus::invalid_arg_error("invalid cell address: " + std::string(address));
    result.row = static_cast<ss::row_t>(*row - 1);
    result.column = column - 1;
    return result;
  }
  ss::src_range_t resolve_range(std::string_view range) override {
    const std::size_t colon = range.find(':');
    const ss::src_address_t first = resolve_address(range.substr(0, colon));
    return {first,
            colon == std::string_view::npos ? first : resolve_address(range.substr(colon + 1))};
  }
};

// What the importer said about one cell; turned into a cell once styles and shared
// strings are all known.
struct TRawCell {
  enum class TKind { Empty, SharedString, Text, Number, Other } Kind = TKind::Empty;
  double Number = 0;
  std::size_t StringIndex = 0;
  std::string Text;
  std::size_t Xf = 0;
  bool Formatted = false;

  static TRawCell Of(TKind kind, std::string text) {
    TRawCell cell;
    cell.Kind = kind;
    cell.Text = std::move(text);
    return cell;
  }
  static TRawCell OfNumber(double value) {
    TRawCell cell;
    cell.Kind = TKind::Number;
    cell.Number = value;
    return cell;
  }
  static TRawCell OfSharedString(std::size_t index) {
    TRawCell cell;
    cell.Kind = TKind::SharedString;
    cell.StringIndex = index;
    return cell;
  }
};

class TSheetImport;

// Stores the cached result of a formula cell as the cell's value.
class TFormulaImport : public ss::iface::import_formula {
 public:
  explicit TFormulaImport(TSheetImport& sheet) : sheet_(sheet) {}
  void set_position(ss::row_t row, ss::col_t col) override { row_ = row, column_ = col; }
  void set_formula(ss::formula_grammar_t, std::string_view) override {}
  void set_shared_formula_index(std::size_t) override {}
  void set_result_string(std::string_view value) override {
    result_ = TRawCell::Of(TRawCell::TKind::Text, std::string(value));
  }
  void set_result_value(double value) override { result_ = TRawCell::OfNumber(value); }
  void set_result_bool(bool value) override {
    result_ = TRawCell::Of(TRawCell::TKind::Other, value ? "TRUE" : "FALSE");
  }
  void set_result_empty() override { result_ = {}; }
  void commit() override;

 private:
  TSheetImport& sheet_;
  ss::row_t row_ = 0;
  ss::col_t column_ = 0;
  TRawCell result_;
};

class TSheetImport : public ss::iface::import_sheet {
 public:
  explicit TSheetImport(std::string name) : name_(std::move(name)), formula_(*this) {}

  ss::iface::import_formula* get_formula() override { return &formula_; }

  void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override {
    const TCellValue cell = CellFromText(s);
    if (cell.IsNumber()) {
      Put(row, col, TRawCell::OfNumber(cell.Number));
    } else {
      Put(row, col, TRawCell::Of(TRawCell::TKind::Text, cell.Text));
    }
  }
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t index) override {
    Put(row, col, TRawCell::OfSharedString(index));
  }
  void set_value(ss::row_t row, ss::col_t col, double value) override {
    Put(row, col, TRawCell::OfNumber(value));
  }
  void set_bool(ss::row_t row, ss::col_t col, bool value) override {
    Put(row, col, TRawCell::Of(TRawCell::TKind::Other, value ? "TRUE" : "FALSE"));
  }
  void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                     int minute, double second) override {
    Put(row, col,
        TRawCell::Of(TRawCell::TKind::Other, DateTimeText(year, month, day, hour, minute, second)));
  }
  void set_format(ss::row_t row, ss::col_t col, std::size_t xf) override {
    TRawCell& cell = cells_[{row, col}];
    cell.Xf = xf;
    cell.Formatted = true;
  }
  // Formats of whole rows or columns set no cell's value and are not kept.
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
  void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t count) override {
    const auto source = cells_.find({row, col});
    if (source == cells_.end()) return;
    const TRawCell copy = source->second;
    for (ss::row_t r = 1; r <= count; ++r) cells_[{row + r, col}] = copy;
  }
  ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

  // Keeps the cell's format when one was set before its value.
  void Put(ss::row_t row, ss::col_t col, TRawCell value) {
    TRawCell& cell = cells_[{row, col}];
    value.Xf = cell.Xf;
    value.Formatted = cell.Formatted;
    cell = std::move(value);
  }

  std::unique_ptr<TWorkbookSheet> Build(const TSharedStrings& strings, const TStyles& styles,
                                        const TGlobalSettings& settings) const {
    auto sheet = std::make_unique<TWorkbookSheet>(name_);
    for (const auto& [address, raw] : cells_) {
      const int row = address.first + 1;
      const int column = address.second + 1;
      switch (raw.Kind) {
        case TRawCell::TKind::Empty:
          break;
        case TRawCell::TKind::SharedString:
          sheet->SetCell(row, column, TCellValue::FromText(strings.At(raw.StringIndex)));
          break;
        case TRawCell::TKind::Text:
          sheet->SetCell(row, column, TCellValue::FromText(raw.Text));
          break;
        case TRawCell::TKind::Other:
          sheet->SetCell(row, column, OtherCell(raw.Text));
          break;
        case TRawCell::TKind::Number:
          sheet->SetCell(row, column,
                         raw.Formatted && styles.IsDate(raw.Xf)
                             ? OtherCell(DateText(raw.Number, settings))
                             : NumberCell(raw.Number));
          break;
      }
      if (raw.Formatted && styles.IsBold(raw.Xf)) sheet->SetBold(row, column);
    }
    return sheet;
  }

 private:
  static std::string DateText(double serial, const TGlobalSettings& settings) {
    if (!std::isfinite(serial) || std::abs(serial) > 1e7) return FloatToStr(serial);
    const double days = std::floor(serial);
    int year = 0, month = 0, day = 0;
    CivilFromDays(settings.OriginDays() + static_cast<long long>(days), year, month, day);
    const long long seconds = std::llround((serial - days) * 86400.0);
    return DateTimeText(year, month, day, static_cast<int>(seconds / 3600),
                        static_cast<int>(seconds / 60 % 60), static_cast<double>(seconds % 60));
  }

  std::string name_;
  TFormulaImport formula_;
  std::map<std::pair<ss::row_t, ss::col_t>, TRawCell> cells_;
};

void TFormulaImport::commit() {
  sheet_.Put(row_, column_, std::exchange(result_, {}));
}

class TImportFactory : public ss::iface::import_factory {
 public:
  ss::iface::import_global_settings* get_global_settings() override { return &settings_; }
  ss::iface::import_shared_strings* get_shared_strings() override { return &strings_; }
  ss::iface::import_styles* get_styles() override { return &styles_; }
  ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
    return &resolver_;
  }
  ss::iface::import_sheet* append_sheet(ss::sheet_t, std::string_view name) override {
    sheets_.push_back(std::make_unique<TSheetImport>(std::string(name)));
    names_.emplace_back(name);
    return sheets_.back().get();
  }
  ss::iface::import_sheet* get_sheet(std::string_view name) override {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return sheets_[i].get();
    return nullptr;
  }
  ss::iface::import_sheet* get_sheet(ss::sheet_t index) override {
    return index >= 0 && static_cast<std::size_t>(index) < sheets_.size()
               ? sheets_[static_cast<std::size_t>(index)].get()
               : nullptr;
  }
  void finalize() override {}

  std::vector<std::unique_ptr<TWorkbookSheet>> Sheets() const {
    std::vector<std::unique_ptr<TWorkbookSheet>> sheets;
    for (const auto& sheet : sheets_) sheets.push_back(sheet->Build(strings_, styles_, settings_));
    return sheets;
  }

 private:
  TGlobalSettings settings_;
  TSharedStrings strings_;
  TStyles styles_;
  TA1Resolver resolver_;
  std::vector<std::unique_ptr<TSheetImport>> sheets_;
  std::vector<std::string> names_;
};

}  // namespace

void WriteXlsxFile(const std::vector<const TWorkbookSheet*>& sheets, const std::string& path) {
  const TPointDecimalScope pointDecimal;
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (!workbook) throw EWorkbook("the file cannot be created");
  lxw_format* bold = workbook_add_format(workbook);
  format_set_bold(bold);
  lxw_error error = LXW_NO_ERROR;
  for (const TWorkbookSheet* sheet : sheets) {
    lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet->Name().c_str());
    if (!worksheet) {
      workbook_close(workbook);
      throw EWorkbook("invalid sheet name \"" + sheet->Name() + "\"");
    }
    error = WriteSheet(worksheet, *sheet, bold);
    if (error != LXW_NO_ERROR) {
      workbook_close(workbook);
      throw EWorkbook("sheet \"" + sheet->Name() + "\": " + lxw_strerror(error));
    }
  }
  error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) throw EWorkbook(lxw_strerror(error));
}

std::vector<std::unique_ptr<TWorkbookSheet>> ReadXlsx(std::string_view bytes) {
  try {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!orcus::orcus_xlsx::detect(data, bytes.size()))
      throw EWorkbook("the file is not an .xlsx workbook");
    TImportFactory factory;
    orcus::orcus_xlsx filter(&factory);
    filter.read_stream(bytes);
    auto sheets = factory.Sheets();
    if (sheets.empty()) throw EWorkbook("the workbook holds no sheet");
    return sheets;
  } catch (const EWorkbook&) {
    throw;
  } catch (const std::exception& error) {
    throw EWorkbook(std::string("the file is damaged (") + error.what() + ")");
  }
}

}  // namespace sarvenna
