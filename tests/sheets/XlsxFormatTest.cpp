/*
 * Checks ReadXlsx against workbooks written by other programs and against zip archives built byte
 * by byte here. It also checks that TWorkbook saves awkward texts as valid XML that loads back
 * unchanged. StoredZip lays out uncompressed parts with a central directory and an end record, so
 * a test controls every byte. WorkbookWithRows wraps rows of sheet XML in a fixed one-sheet
 * workbook that has a bold style. Readable oddities must be reported in TSheetsRead::Problems, one
 * line each, while damage must throw EWorkbook naming its cause.
 */
#include "sheets/XlsxFormat.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sheets/TextEncoding.h"
#include "sheets/Workbook.h"
#include "sheets/ZipArchive.h"

namespace sarvenna {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty string rather
// than an error.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Ends every line with a newline, so an empty list gives an empty string and each expected problem
// text below ends in a newline.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += line + "\n";
  return joined;
}

// A zip archive of stored (uncompressed) parts, enough for hand-made workbooks. The
// checksums are left 0: the reader does not use them.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& parts) {
  // out collects the local headers followed by their contents, and directory collects the
  // central-directory entries. The entries are appended after the last part, so directoryOffset is
  // the size of out at that moment.
  std::string out, directory;
  // These are little-endian writers. u16 keeps only the low 16 bits of v, so a name length or part
  // count above 65535 would wrap.
  const auto u16 = [](std::string& s, std::uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
  const auto u32 = [&](std::string& s, std::uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
  for (const auto& [name, content] : parts) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto size = static_cast<std::uint32_t>(content.size());
    // Local file header: signature, version needed 20, flags 0, method 0 (stored), time and date
    // 0, CRC 0, then the compressed and uncompressed sizes, both equal to the content size because
    // nothing is compressed.
    u32(out, 0x04034b50), u16(out, 20), u16(out, 0), u16(out, 0), u32(out, 0), u32(out, 0);
    u32(out, size), u32(out, size), u16(out, static_cast<std::uint32_t>(name.size())), u16(out, 0);
    out += name + content;
    // Central-directory entry with the same sizes. The fields before the uncompressed size take 24
    // bytes, which is why the oversize case below patches offset 24 of such an entry.
    u32(directory, 0x02014b50), u16(directory, 20), u16(directory, 20), u16(directory, 0);
    u16(directory, 0), u32(directory, 0), u32(directory, 0), u32(directory, size);
    u32(directory, size), u16(directory, static_cast<std::uint32_t>(name.size()));
    u16(directory, 0), u16(directory, 0), u16(directory, 0), u16(directory, 0), u32(directory, 0);
    // Points back at this part's local header, whose position was taken before the header was
    // written.
    u32(directory, offset);
    directory += name;
  }
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  out += directory;
  // End-of-central-directory record: disk numbers 0, the part count twice, the directory's size
  // and offset, and an empty comment.
  u32(out, 0x06054b50), u16(out, 0), u16(out, 0);
  u16(out, static_cast<std::uint32_t>(parts.size())), u16(out, static_cast<std::uint32_t>(parts.size()));
  u32(out, static_cast<std::uint32_t>(directory.size())), u32(out, directoryOffset), u16(out, 0);
  return out;
}

// The only sheet's r:id matches the relationship rId1, whose relative target resolves under xl/.
// rId2 names the styles part.
constexpr const char* WorkbookXml =
    R"(<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)";
constexpr const char* WorkbookRels =
    R"(<Relationships><Relationship Id="rId1" Type="http://x/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://x/relationships/styles" Target="styles.xml"/></Relationships>)";
// cellXfs entry 1 uses font 1, the one with b, so s="1" marks a bold cell.
constexpr const char* BoldStyles =
    R"(<styleSheet><fonts count="2"><font/><font><b/></font></fonts>)"
    R"(<cellXfs count="2"><xf fontId="0"/><xf fontId="1"/></cellXfs></styleSheet>)";

// A one-sheet workbook "Data" whose sheetData is the given rows.
std::string WorkbookWithRows(const std::string& rows) {
  // No sharedStrings part is included, so any t="s" cell in these rows names a shared text that is
  // not in the file.
  return StoredZip({{"xl/workbook.xml", WorkbookXml},
                    {"xl/_rels/workbook.xml.rels", WorkbookRels},
                    {"xl/styles.xml", BoldStyles},
                    {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}});
}

TEST(XlsxFormatTest, ReadsWhatOtherWritersWrote) {
  // Written by make_fixtures.py: openpyxl uses absolute part names and inline strings and
  // stores no formula results; xlsxwriter relative names, shared strings and results.
  struct Case {
    const char* file;
    TCellValue formula;
    const char* problem;
  };
  // The openpyxl file has no stored result for the formula at B9, so that cell reads empty and
  // yields one problem line. The xlsxwriter file stored 84 and yields no problem.
  const std::vector<Case> cases = {
      {"openpyxl.xlsx", {}, "formulas without a stored result left empty (at sheet \"Catch\" cell B9)"},
      {"xlsxwriter.xlsx", TCellValue::FromInteger(84), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // SARVENNA_SHEETS_FIXTURES is a macro giving the folder that holds the fixture files.
    const TSheetsRead read = ReadXlsx(ReadBytes(std::string(SARVENNA_SHEETS_FIXTURES) + "/" + c.file));
    ASSERT_EQ(read.Sheets.size(), 2u);
    const TWorkbookSheet& sheet = *read.Sheets[0];
    EXPECT_EQ(sheet.Name(), "Catch");
    EXPECT_EQ(read.Sheets[1]->Name(), "Notes");
    EXPECT_EQ(read.Sheets[1]->Cell(1, 1).Text, "see Catch");
    struct Cell {
      int row;
      TCellKind kind;
      std::string text;
      double number;
    };
    // Each row of column B covers one kind of cell. Row 3 holds an empty text, which reads as
    // Empty, and row 11 checks that the cells after it did not move.
    const std::vector<Cell> cells = {
        {1, TCellKind::Text, "Value", 0},
        {2, TCellKind::Text, "Grouper", 0},
        {3, TCellKind::Empty, "", 0},
        {4, TCellKind::Integer, "", 42},
        {5, TCellKind::Real, "", 0.1},
        {6, TCellKind::Other, "TRUE", 0},
        {7, TCellKind::Other, "2024-05-01", 45413},
        // 23:59:59.7 rounds to the next midnight, not to "24:00:00".
        {8, TCellKind::Other, "2024-05-02", 45413.99999652777},
        {9, c.formula.Kind, c.formula.Text, c.formula.Number},
        {10, TCellKind::Other, "#DIV/0!", 0},
        {11, TCellKind::Text, "last", 0},  // after the empty string, not shifted
    };
    // The 1e-9 tolerance is also applied to text and other cells, whose Number is expected to be 0
    // unless a number is listed.
    for (const Cell& want : cells) {
      const TCellValue got = sheet.Cell(want.row, 2);
      EXPECT_EQ(got.Kind, want.kind) << "B" << want.row;
      EXPECT_EQ(got.Text, want.text) << "B" << want.row;
      EXPECT_NEAR(got.Number, want.number, 1e-9) << "B" << want.row;
    }
    EXPECT_EQ(sheet.Cell(1, 1).Text, "Name");
    EXPECT_TRUE(sheet.IsBold(1, 1));
    EXPECT_FALSE(sheet.IsBold(1, 2));
    // The expected problem gets the trailing newline that JoinLines adds, and a file with no
    // problem expects an empty string.
    EXPECT_EQ(JoinLines(read.Problems), c.problem ? std::string(c.problem) + "\n" : "");
  }
}

TEST(XlsxFormatTest, ReadsCellsAsWrittenOrNamesWhatItLeftOut) {
  // Row 1: 1e999 overflows a double. Row 2: a column reference far past the sheet's columns, and
  // an inline string with an _x000D_ escape. Row 3: cells without an r attribute. Row 4:
  // shared-text index 3, with no shared-text part present.
  const TSheetsRead read = ReadXlsx(WorkbookWithRows(
      R"(<row r="1"><c r="A1"><v>1e999</v></c><c r="B1"><v>2.5</v></c></row>)"
      R"(<row r="2"><c r="MWLQKWX2"><v>5</v></c><c r="C2" t="inlineStr"><is><t>a_x000D_b</t></is></c></row>)"
      R"(<row r="3"><c><v>7</v></c><c><v>8</v></c></row>)"
      R"(<row r="4"><c r="A4" t="s"><v>3</v></c></row>)"));
  ASSERT_EQ(read.Sheets.size(), 1u);
  const TWorkbookSheet& sheet = *read.Sheets[0];
  EXPECT_EQ(sheet.Cell(1, 1).Kind, TCellKind::Text);  // not 1, not infinity
  EXPECT_EQ(sheet.Cell(1, 1).Text, "1e999");
  EXPECT_EQ(sheet.Cell(1, 2).Number, 2.5);
  EXPECT_TRUE(sheet.Cell(2, 2).IsEmpty());  // the overflowing column lands nowhere
  EXPECT_EQ(sheet.Cell(2, 3).Text, "a\rb");
  EXPECT_EQ(sheet.Cell(3, 1).Number, 7);  // cells without a reference follow each other
  EXPECT_EQ(sheet.Cell(3, 2).Number, 8);
  EXPECT_TRUE(sheet.Cell(4, 1).IsEmpty());
  // Only columns A to C hold values, C coming from C2, so the dropped cell does not widen the
  // sheet.
  EXPECT_EQ(sheet.ColumnCount(), 3);
  // The problems are listed in row order, and each names the sheet, the cell and, for the number,
  // its text.
  EXPECT_EQ(JoinLines(read.Problems),
            "numbers that cannot be read kept as their text (at sheet \"Data\" cell A1 \"1e999\")\n"
            "cells with a reference outside the sheet left out (at sheet \"Data\" cell MWLQKWX2)\n"
            "cells naming a shared text that is not in the file left empty (at sheet \"Data\" cell A4)\n");
}

TEST(XlsxFormatTest, FormattedCellsAndArrayFormulasAllocateNothingBeyondTheValues) {
  // Bold blank cells out to the last column on many rows, and an array formula whose range
  // is the whole sheet: only the cells holding values are kept.
  std::string rows = R"(<row r="1"><c r="A1"><f t="array" ref="A1:XFD1048576">1</f><v>1</v></c>)"
                     R"(<c r="B1" s="1"/></row>)";
  // Rows 2 to 2000 each get one bold blank cell in column XFD, and none of these cells holds a
  // value.
  for (int row = 2; row <= 2000; ++row)
    rows += "<row r=\"" + std::to_string(row) + "\"><c r=\"XFD" + std::to_string(row) + "\" s=\"1\"/></row>";
  const TSheetsRead read = ReadXlsx(WorkbookWithRows(rows));
  const TWorkbookSheet& sheet = *read.Sheets[0];
  EXPECT_EQ(sheet.Cell(1, 1).Number, 1);
  // Neither the formatting nor the array formula's range extends the sheet: only A1 holds a value,
  // so the sheet is one row by one column.
  EXPECT_EQ(sheet.RowCount(), 1);
  EXPECT_EQ(sheet.ColumnCount(), 1);
  // At most A1 and the bold blank B1 may be stored, not the thousands of formatted blanks.
  EXPECT_LE(sheet.StoredCellCount(), 2u);
  EXPECT_TRUE(read.Problems.empty()) << JoinLines(read.Problems);
}

TEST(XlsxFormatTest, RefusesDamagedOrOversizedFilesWithTheCause) {
  // good must read without error, so each failure below is due only to what was changed from these
  // parts.
  const std::string good = WorkbookWithRows(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
  ASSERT_NO_THROW(ReadXlsx(good));
  // A sheet cut off in the middle, as a truncated download leaves it.
  const std::string cut = StoredZip({{"xl/workbook.xml", WorkbookXml},
                                     {"xl/_rels/workbook.xml.rels", WorkbookRels},
                                     {"xl/worksheets/sheet1.xml",
                                      R"(<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c>)"}});
  // A part that declares 4 GiB - 2 uncompressed: refused before anything is inflated.
  std::string huge = good;
  // rfind finds the last central-directory entry, the worksheet's. Its uncompressed size, 24 bytes
  // in, is overwritten with 0xFFFFFFFE in little-endian order.
  const std::size_t entry = huge.rfind(std::string("\x50\x4b\x01\x02", 4));
  huge.replace(entry + 24, 4, std::string("\xfe\xff\xff\xff", 4));
  struct Case {
    std::string name, bytes, cause;
  };
  // Each cause only has to appear inside the message. The first half of good lacks the central
  // directory and the end record, so that archive cannot be opened at all.
  const std::vector<Case> cases = {
      {"cut off", cut, "xl/worksheets/sheet1.xml is damaged: it is cut off"},
      {"declares 4 GiB", huge, "too large to read"},
      {"not a zip", "PK but nothing more", "not a readable workbook"},
      {"truncated zip", good.substr(0, good.size() / 2), "not a readable workbook"},
  };
  for (const Case& c : cases) {
    try {
      ReadXlsx(c.bytes);
      // Reached only when ReadXlsx returned normally. An exception other than EWorkbook escapes
      // the loop and fails the test.
      ADD_FAILURE() << c.name << ": read without complaint";
    } catch (const EWorkbook& error) {
      EXPECT_NE(std::string(error.what()).find(c.cause), std::string::npos)
          << c.name << ": " << error.what();
    }
  }
}

TEST(XlsxFormatTest, MissingSheetPartIsNamed) {
  // The Data sheet's target starts with a slash and is taken from the archive root. Gone points at
  // worksheets/sheet2.xml, which the archive does not contain.
  const std::string bytes = StoredZip(
      {{"xl/workbook.xml",
        R"(<workbook><sheets><sheet name="Data" r:id="rId1"/><sheet name="Gone" r:id="rId3"/></sheets></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="/xl/worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId3" Type="x/worksheet" Target="worksheets/sheet2.xml"/></Relationships>)"},
       {"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1"><v>3</v></c></row></sheetData></worksheet>)"}});
  const TSheetsRead read = ReadXlsx(bytes);
  // The missing sheet is still counted as a sheet, so the workbook has two.
  ASSERT_EQ(read.Sheets.size(), 2u);
  EXPECT_EQ(read.Sheets[0]->Cell(1, 1).Number, 3);
  EXPECT_EQ(JoinLines(read.Problems), "sheet \"Gone\" is missing from the file and was left empty\n");
}

TEST(XlsxFormatTest, AwkwardTextsSurviveASaveAndWriteValidXml) {
  // The process id in the folder name keeps runs of the test in separate processes from sharing a
  // folder.
  const std::string folder = std::filesystem::temp_directory_path() /
                             ("sarvenna-xlsx-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/awkward.xlsx";
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"lone CR", "a\rb"},
      {"CRLF", "a\r\nb"},
      {"NUL", std::string("a\0b", 3)},
      {"control", "bell\x07"},
      {"escape-like text", "_x000D_ stays"},
      {"Latin-1 byte", "caf\xE9"},  // read as Windows-1252
      {"line break and tab", "a\n\tb"},
      {"leading zeros", "007"},
  };
  TWorkbook workbook;
  // Text i goes to row i + 1, column A, of the first sheet.
  for (std::size_t i = 0; i < texts.size(); ++i)
    workbook.Sheet(0).SetText(static_cast<int>(i) + 1, 1, texts[i].second);
  workbook.SaveToFile(path);

  TWorkbook read;
  EXPECT_EQ(read.LoadFromFile(path), "");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The single invalid UTF-8 input is expected back as the UTF-8 encoding of that character.
    // Every other text must come back byte for byte, including NUL, the lone CR and the literal
    // _x000D_ text.
    const std::string want = texts[i].first == "Latin-1 byte" ? "caf\xC3\xA9" : texts[i].second;
    EXPECT_EQ(read.Sheet(0).Cell(static_cast<int>(i) + 1, 1).Text, want) << texts[i].first;
  }
  const std::string bytes = ReadBytes(path);
  const TZipArchive zip(bytes);
  // The saved XML must be valid UTF-8 and hold no byte below 0x20 other than tab, LF and CR, the
  // only such characters XML 1.0 allows. NUL and bell therefore cannot appear as raw bytes.
  for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml"}) {
    if (!zip.Contains(part)) continue;  // texts may be written in the sheet itself
    const std::string xml = zip.Extract(part);
    EXPECT_TRUE(IsValidUtf8(xml)) << part;
    for (const char c : xml)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          << part << " holds control character " << int(c);
  }
  // Reached unless an earlier statement threw. Failed EXPECT checks do not stop the test, so
  // cleanup still runs.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace sarvenna
