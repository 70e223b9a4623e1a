/*
 * Tests TWorkbook's file handling and sheet management: saving to .xlsx and reading back, keeping
 * doubles bit for bit, reading values written by libxlsxwriter, leaving the workbook and any
 * existing file unchanged when a load or save fails, saving through links with the file's
 * permissions, importing CSV files as new sheets, naming sheets, and reading the selection as a
 * memory range. File tests use the WorkbookFileTest fixture, which gives each test its own
 * temporary folder. Cell-by-cell checks go through ExpectSameCells, whose throughFile flag decides
 * whether a whole real may come back as an integer.
 */
#include "sheets/Workbook.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "sheets/SheetCompare.h"
#include "sheets/ZipArchive.h"

namespace sarvenna {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class WorkbookFileTest : public testing::Test {
 protected:
  // The test name keeps tests of one run in separate folders, just as the process id keeps runs
  // apart.
  void SetUp() override {
    // The process id keeps test runs of several build folders apart.
    folder_ = fs::temp_directory_path() /
              ("sarvenna-workbook-" + std::to_string(::getpid()) + "-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clearing first removes anything left by an earlier run that had the same process id and test
    // name.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  void WriteBytes(const std::string& path, const std::string& bytes) const {
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are on
    // disk before the next line reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string ReadBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator copies raw bytes, whitespace included; a file that cannot be opened
    // yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
};

// Three sheets with every kind of cell the workbook holds.
void FillSample(TWorkbook& workbook) {
  // A new workbook already holds one sheet, so Sheet(0) exists before any AddSheet.
  TWorkbookSheet& data = workbook.Sheet(0);
  data.SetText(1, 1, "Effort");
  data.SetBold(1, 1);
  data.SetText(1, 2, "Pêche – 鱼");
  data.SetBold(1, 2);
  data.SetCell(2, 1, TCellValue::FromInteger(0));
  data.SetCell(3, 1, TCellValue::FromInteger(-3));
  // This integer lies past the 32-bit range, so a reader that stores integers in 32 bits would
  // corrupt it.
  data.SetCell(4, 1, TCellValue::FromInteger(2147483648123));
  data.SetNumber(2, 2, 2.5);
  data.SetNumber(3, 2, -0.125);
  data.SetNumber(4, 2, 1.5e-300);
  data.SetNumber(5, 2, -4.25e-12);
  data.SetNumber(6, 2, 123456.789012345);
  data.SetNumber(7, 2, 4.0);  // a whole real: an integer once read back
  data.SetText(7, 4, "far corner");
  data.SetBold(6, 3);  // bold but empty
  TWorkbookSheet& second = workbook.AddSheet("Second");
  second.SetText(2, 2, "B2 only");
  // A sheet with no cells must still be saved and read back, which keeps the sheet count at 3.
  workbook.AddSheet("Empty");
}

TEST_F(WorkbookFileTest, SavedWorkbookReadsBackWithTheSameCells) {
  TWorkbook saved;
  FillSample(saved);
  const std::string path = PathOf("sample.xlsx");
  saved.SaveToFile(path);
  EXPECT_FALSE(fs::exists(path + ".saving")) << "the temporary file is renamed";

  TWorkbook read;
  read.LoadFromFile(path);
  ASSERT_EQ(read.SheetCount(), 3);
  // ExpectSameCells uses throughFile by default, so the whole real 4.0 at row 7, column 2 is
  // expected back as an Integer.
  for (int i = 0; i < 3; ++i) ExpectSameCells(saved.Sheet(i), read.Sheet(i));
  // A loaded workbook starts with its first sheet active.
  EXPECT_EQ(read.ActiveIndex(), 0);
}

TEST_F(WorkbookFileTest, NumbersKeepSixteenSignificantDigits) {
  TWorkbook saved;
  const double third = 1.0 / 3.0;
  saved.Sheet(0).SetNumber(1, 1, third);
  saved.SaveToFile(PathOf("third.xlsx"));
  TWorkbook read;
  read.LoadFromFile(PathOf("third.xlsx"));
  // Doubles near 1/3 are about 5.6e-17 apart, so a tolerance of 1e-16 allows at most one step
  // either way.
  EXPECT_NEAR(read.Sheet(0).Cell(1, 1).Number, third, 1e-16);
}

// The value texts of the cells of column A in the first worksheet part, by row: read from
// the file's XML by hand, so that no part of our reader stands between.
std::map<int, std::string> ColumnAValueTexts(const std::string& workbookBytes) {
  const TZipArchive zip(workbookBytes);
  const std::string xml = zip.Extract("xl/worksheets/sheet1.xml");
  std::map<int, std::string> texts;
  // Each match is the start of a cell whose reference begins with column A; the next search starts
  // one byte further on.
  for (std::size_t at = xml.find("<c r=\"A"); at != std::string::npos;
       at = xml.find("<c r=\"A", at + 1)) {
    // The value taken is the first <v> after the cell start, and the scan ends once no further
    // value is found.
    const std::size_t value = xml.find("<v>", at);
    const std::size_t end = xml.find("</v>", value);
    if (value == std::string::npos || end == std::string::npos) break;
    // Seven characters cover <c r="A, so atoi reads the row digits and stops at the closing quote:
    // <c r="A12" gives row 12.
    texts[std::atoi(xml.c_str() + at + 7)] = xml.substr(value + 3, end - value - 3);
  }
  return texts;
}

// Every double comes back bit for bit: from our reader, from the C library's reading of the
// file's own text, and from openpyxl's (fixtures/exact_numbers.*). 16 digits had turned one
// double in four one bit off and refused to save the largest double at all.
TEST_F(WorkbookFileTest, NumbersReadBackBitForBit) {
  const std::vector<double>& values = AwkwardDoubles();
  TWorkbook saved;
  for (std::size_t i = 0; i < values.size(); ++i)
    saved.Sheet(0).SetNumber(static_cast<int>(i) + 1, 1, values[i]);
  const std::string path = PathOf("exact.xlsx");
  // Saving the largest double is part of the check, so any throw fails the test here.
  ASSERT_NO_THROW(saved.SaveToFile(path));
  // The fixture for another reader is this workbook (fixtures/read_exact_numbers.py).
  if (const char* fixture = std::getenv("SARVENNA_WRITE_FIXTURE")) fs::copy_file(path, fixture);

  TWorkbook read;
  // Loading this file must return empty text.
  EXPECT_EQ(read.LoadFromFile(path), "");
  const std::map<int, std::string> texts = ColumnAValueTexts(ReadBytes(path));
  // There must be exactly one value text per row, one for each awkward double.
  ASSERT_EQ(texts.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(Bits(read.Sheet(0).Cell(row, 1).Number), Bits(values[i])) << "row " << row;
    // The C library's reading of the text in the XML must give the same bits as well, not just our
    // own reader.
    EXPECT_EQ(Bits(std::strtod(texts.at(row).c_str(), nullptr)), Bits(values[i]))
        << "row " << row << ": " << texts.at(row);
  }

  // openpyxl read the fixture, whose numbers are written as this workbook's are.
  const std::string fixtures = SARVENNA_SHEETS_FIXTURES;
  // The saved fixture's value texts must equal this run's, or openpyxl's results below would
  // describe other text.
  EXPECT_EQ(ColumnAValueTexts(ReadBytes(fixtures + "/exact_numbers.xlsx")), texts)
      << "the numbers are written otherwise now: write the fixture again";
  // Each line holds a row number followed by the bit pattern openpyxl read for it, written in
  // hexadecimal.
  std::ifstream openpyxl(fixtures + "/exact_numbers_openpyxl.txt");
  int row = 0;
  std::string bits;
  std::size_t lines = 0;
  while (openpyxl >> row >> bits) {
    ASSERT_GE(row, 1);
    ASSERT_LE(row, static_cast<int>(values.size()));
    EXPECT_EQ(std::stoull(bits, nullptr, 16), Bits(values[static_cast<std::size_t>(row) - 1]))
        << "openpyxl, row " << row;
    ++lines;
  }
  // Every value must have been read by openpyxl, one line per row.
  EXPECT_EQ(lines, values.size());
}

TEST_F(WorkbookFileTest, ReadsValuesWrittenByOtherProgramsAsTheirKinds) {
  // Dates, truth values and formulas as another spreadsheet program stores them.
  const std::string path = PathOf("foreign.xlsx");
  lxw_workbook* workbook = workbook_new(path.c_str());
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, "Data");
  lxw_format* date = workbook_add_format(workbook);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_format* decimals = workbook_add_format(workbook);
  format_set_num_format(decimals, "0.00");
  // A number with a date format is read as an Other cell whose text is the date, as checked below.
  worksheet_write_number(worksheet, 0, 0, 45000, date);
  // A plain "0.00" format does not change the kind, so the number stays Real.
  worksheet_write_number(worksheet, 0, 1, 45000.5, decimals);
  worksheet_write_boolean(worksheet, 0, 2, 1, nullptr);
  // The formula's stored result 6 is what is read, and it is read as an Integer.
  worksheet_write_formula_num(worksheet, 0, 3, "=2*3", nullptr, 6);
  worksheet_write_formula_str(worksheet, 0, 4, "=\"a\"&\"b\"", nullptr, "ab");
  // The file is only written when workbook_close runs, so the read below needs it to succeed.
  ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

  TWorkbook read;
  read.LoadFromFile(path);
  const TWorkbookSheet& sheet = read.Sheet(0);
  EXPECT_EQ(sheet.Cell(1, 1).Kind, TCellKind::Other);
  EXPECT_EQ(sheet.Cell(1, 1).Text, "2023-03-15");
  EXPECT_EQ(sheet.Cell(1, 2).Kind, TCellKind::Real);
  EXPECT_EQ(sheet.Cell(1, 2).Number, 45000.5);
  EXPECT_EQ(sheet.Cell(1, 3).Kind, TCellKind::Other);
  EXPECT_EQ(sheet.Cell(1, 3).Text, "TRUE");
  EXPECT_EQ(sheet.Cell(1, 4).Kind, TCellKind::Integer);
  EXPECT_EQ(sheet.Cell(1, 4).Number, 6);
  EXPECT_EQ(sheet.Cell(1, 5).Text, "ab");
}

TEST_F(WorkbookFileTest, UnreadableFileRaisesAndLeavesTheWorkbookAsItWas) {
  TWorkbook good;
  FillSample(good);
  good.SaveToFile(PathOf("good.xlsx"));
  const std::string bytes = ReadBytes(PathOf("good.xlsx"));

  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each case covers a different failure: no bytes, text that is not an archive, an archive cut in
  // half, and one whose first and last 40 bytes survive around a filling of 'x'.
  const std::vector<Case> cases = {
      {"empty.xlsx", ""},
      {"text.xlsx", "Effort,Catch\n1,2\n"},
      {"truncated.xlsx", bytes.substr(0, bytes.size() / 2)},
      {"scrambled.xlsx",
       bytes.substr(0, 40) + std::string(bytes.size() - 80, 'x') + bytes.substr(bytes.size() - 40)},
  };
  for (const Case& c : cases) {
    TWorkbook workbook;
    FillSample(workbook);
    // Setting a non-default active sheet shows that a failed load does not even reset the active
    // index.
    workbook.SetActiveIndex(1);
    const std::string path = PathOf(c.name);
    WriteBytes(path, c.bytes);
    try {
      workbook.LoadFromFile(path);
      ADD_FAILURE() << c.name << " was read";
    } catch (const EWorkbook& error) {
      // rfind with start 0 returning 0 means the message begins with the prefix naming the path.
      EXPECT_EQ(std::string(error.what()).rfind("Error reading workbook \"" + path + "\": ", 0), 0u)
          << error.what();
    }
    ASSERT_EQ(workbook.SheetCount(), 3) << c.name;
    EXPECT_EQ(workbook.ActiveIndex(), 1) << c.name;
    // throughFile is false because these sheets never went through a file, so kinds must match
    // exactly.
    for (int i = 0; i < 3; ++i) ExpectSameCells(good.Sheet(i), workbook.Sheet(i), false);
  }

  TWorkbook workbook;
  EXPECT_THROW(workbook.LoadFromFile(PathOf("missing.xlsx")), EWorkbook);
  // A failed load leaves a new workbook with its single sheet.
  EXPECT_EQ(workbook.SheetCount(), 1);
}

TEST_F(WorkbookFileTest, FailedSaveLeavesTheExistingFileAndNoTemporary) {
  TWorkbook first;
  first.Sheet(0).SetText(1, 1, "first version");
  const std::string path = PathOf("kept.xlsx");
  first.SaveToFile(path);
  const std::string before = ReadBytes(path);

  TWorkbook second;
  second.Sheet(0).SetText(1, 1, std::string(40000, 'x'));  // longer than a cell may hold
  EXPECT_THROW(second.SaveToFile(path), EWorkbook);
  // The failed save must leave the existing file's bytes unchanged.
  EXPECT_EQ(ReadBytes(path), before);
  EXPECT_FALSE(fs::exists(path + ".saving"));

  // A path in a folder that does not exist must throw EWorkbook.
  EXPECT_THROW(first.SaveToFile(PathOf("no such folder/book.xlsx")), EWorkbook);
}

// A workbook is saved the way model files are: through a link to the file it names, with the
// file's permission bits, never over a read-only file, and past a killed save's leftover.
TEST_F(WorkbookFileTest, SaveFollowsLinksKeepsPermissionsAndRefusesReadOnlyFiles) {
  TWorkbook workbook;
  workbook.Sheet(0).SetText(1, 1, "saved");
  const std::string file = PathOf("book.xlsx");
  const std::string link = PathOf("link.xlsx");
  WriteBytes(file, "old");
  fs::permissions(file, fs::perms(0640));
  fs::create_symlink(file, link);
  // A leftover temporary file from an earlier save must not block this one, and it is gone
  // afterwards.
  WriteBytes(file + ".saving", "left by a killed save");

  // Saving through the link must write the file it points to and leave the link itself a link.
  workbook.SaveToFile(link);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  EXPECT_FALSE(fs::exists(file + ".saving"));
  TWorkbook read;
  read.LoadFromFile(link);
  ExpectSameCells(read.Sheet(0), workbook.Sheet(0), false);

  // With the file read-only, the save must throw and the file's bytes must stay as they were.
  fs::permissions(file, fs::perms(0444));
  const std::string before = ReadBytes(file);
  workbook.Sheet(0).SetText(1, 1, "not saved");
  EXPECT_THROW(workbook.SaveToFile(file), EWorkbook);
  EXPECT_EQ(ReadBytes(file), before);
}

TEST_F(WorkbookFileTest, CsvBecomesANewActiveSheetNamedAfterTheFile) {
  TWorkbook workbook;
  workbook.Sheet(0).SetText(1, 1, "kept");
  const std::string path = PathOf("catches 2023.csv");
  WriteBytes(path, "Year,Effort,Note\r\n2021,12.5,\"dry, windy\"\r\n2022,-3,\r\n");
  // ImportCsvFile returns the new sheet, which must be the one the workbook now holds as active.
  TWorkbookSheet& sheet = workbook.ImportCsvFile(path);

  EXPECT_EQ(workbook.SheetCount(), 2);
  EXPECT_EQ(workbook.ActiveIndex(), 1);
  EXPECT_EQ(&workbook.ActiveSheet(), &sheet);
  EXPECT_EQ(sheet.Name(), "catches 2023");
  EXPECT_EQ(sheet.RowCount(), 3);
  EXPECT_EQ(sheet.ColumnCount(), 3);
  EXPECT_EQ(sheet.Cell(1, 2).Text, "Effort");
  EXPECT_EQ(sheet.Cell(2, 1).Kind, TCellKind::Integer);
  EXPECT_EQ(sheet.Cell(2, 2).Kind, TCellKind::Real);
  EXPECT_EQ(sheet.Cell(2, 2).Number, 12.5);
  EXPECT_EQ(sheet.Cell(2, 3).Text, "dry, windy");
  EXPECT_EQ(sheet.Cell(3, 2).Number, -3);
  // The empty last field of a line gives an empty cell.
  EXPECT_TRUE(sheet.Cell(3, 3).IsEmpty());
  EXPECT_EQ(workbook.Sheet(0).Cell(1, 1).Text, "kept");

  // A second import of the same file gets a name of its own.
  EXPECT_EQ(workbook.ImportCsvFile(path).Name(), "catches 2023 (2)");
  EXPECT_THROW(workbook.ImportCsvFile(PathOf("missing.csv")), EWorkbook);
  // The failed import of a missing file adds no sheet, so the count stays 3.
  EXPECT_EQ(workbook.SheetCount(), 3);
}

TEST(WorkbookTest, SheetNamesAreMadeValidAndUnique) {
  struct Case {
    const char* wanted;
    const char* name;
  };
  // The cases run in order against one workbook, so each name must also differ from those made
  // before it: "" becomes Sheet2 because the first sheet exists already. The last case clashes
  // with the fifth case's 31-character name, so its 27-character base plus " (2)" keeps it at 31
  // characters.
  const std::vector<Case> cases = {
      {"", "Sheet2"},
      {"sheet1", "sheet1 (2)"},  // names compare without regard to case
      {"Catch/Effort [2023]?", "CatchEffort 2023"},
      {"'quoted'", "quoted"},
      {"A name far longer than thirty-one characters", "A name far longer than thirty-o"},
      {"Ünïcödé names count characters!!", "Ünïcödé names count characters!"},
      {"A name far longer than thirty-one characters", "A name far longer than thir (2)"},
  };
  TWorkbook workbook;
  for (const Case& c : cases) EXPECT_EQ(workbook.AddSheet(c.wanted).Name(), c.name) << c.wanted;
}

TEST(WorkbookTest, SelectionReadsLikeAMemoryRangeClippedToTheSheet) {
  TWorkbook workbook;
  TWorkbookSheet& sheet = workbook.AddSheet("Data");
  TMemorySheet memory;
  for (int row = 1; row <= 6; ++row) {
    for (int column = 1; column <= 4; ++column) {
      // The sheet and the memory sheet hold the same numbers, so any range of one must read like
      // the same range of the other.
      sheet.SetNumber(row, column, row * 10 + column);
      memory.SetNumber(row, column, row * 10 + column);
    }
  }
  // Selection reads the active sheet, and the Data sheet is index 1 because the workbook starts
  // with a sheet of its own.
  workbook.SetActiveIndex(1);

  struct Case {
    TSheetSelection selection;
    int top, left, rows, columns;  // the memory range that must read the same
  };
  // Selections give top, left, row count and column count: {5, 3, 1, 26} keeps columns 3 and 4
  // only, since the sheet is 4 columns wide.
  const std::vector<Case> cases = {
      {{2, 2, 3, 2}, 2, 2, 3, 2},
      {{1, 1, 100, 2}, 1, 1, 6, 2},  // whole columns: only the rows in use
      {{5, 3, 1, 26}, 5, 3, 1, 2},
      {{9, 9, 4, 4}, 9, 9, 1, 1},  // wholly outside: one empty cell
  };
  for (const Case& c : cases) {
    sheet.SetSelection(c.selection);
    const TMemoryRange selected = workbook.Selection();
    const TMemoryRange want(memory, c.top, c.left, c.rows, c.columns);
    ASSERT_EQ(selected.RowCount(), want.RowCount()) << c.selection.Top << "," << c.selection.Left;
    ASSERT_EQ(selected.ColumnCount(), want.ColumnCount());
    // The loops run one past each extent, so the cells outside the range must read alike too.
    for (int row = 1; row <= want.RowCount() + 1; ++row)
      for (int column = 1; column <= want.ColumnCount() + 1; ++column)
        EXPECT_EQ(selected.Cell(row, column).AsText(), want.Cell(row, column).AsText());
  }
}

}  // namespace
}  // namespace sarvenna
