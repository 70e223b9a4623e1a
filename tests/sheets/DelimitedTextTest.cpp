/*
 * Tests the delimited-text layer of the sheets code: turning one field's text into a typed cell,
 * splitting text into rows and fields, pasting text into a sheet at a given cell, copying a
 * selection out as tab text, and reading CSV bytes with encoding and delimiter detection. Most
 * tests are table-driven: a Case list of inputs and expected results is checked in a loop, and the
 * input goes into each failure message. Copy and paste are checked as a round trip, so the quoting
 * RangeToTabText writes must be exactly what SplitDelimitedText undoes.
 */
#include "sheets/DelimitedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sheets/SheetCompare.h"
#include "sheets/WorkbookSheet.h"

namespace sarvenna {
namespace {

TEST(DelimitedTextTest, TypedTextBecomesTheCellItStandsFor) {
  // Only one of number and cellText is checked for each case, chosen by the expected kind; the
  // unused one is left 0 or empty.
  struct Case {
    const char* text;
    TCellKind kind;
    double number;
    const char* cellText;
  };
  const std::vector<Case> cases = {
      {"42", TCellKind::Integer, 42, ""},
      {" -7 ", TCellKind::Integer, -7, ""},
      {"2.5", TCellKind::Real, 2.5, ""},
      {"-1.25e-12", TCellKind::Real, -1.25e-12, ""},
      {"+.5", TCellKind::Real, 0.5, ""},
      {"2,5", TCellKind::Text, 0, "2,5"},  // a comma is never a decimal point
      {"1,234", TCellKind::Text, 0, "1,234"},
      {"inf", TCellKind::Text, 0, "inf"},  // only finite numbers count
      {"nan", TCellKind::Text, 0, "nan"},
      {"12 kg", TCellKind::Text, 0, "12 kg"},
      {"Catch", TCellKind::Text, 0, "Catch"},
      {"", TCellKind::Empty, 0, ""},
      {"   ", TCellKind::Empty, 0, ""},
      {"007", TCellKind::Text, 0, "007"},  // a code with leading zeros, not a number
      {"-00.5", TCellKind::Text, 0, "-00.5"},
      {"0", TCellKind::Integer, 0, ""},
      {"0.07", TCellKind::Real, 0.07, ""},
  };
  for (const Case& c : cases) {
    const TCellValue cell = CellFromText(c.text);
    EXPECT_EQ(cell.Kind, c.kind) << '"' << c.text << '"';
    // IsNumber picks the field to compare: Integer and Real compare Number, while Text and Empty
    // compare Text, so an Empty cell must also hold empty text.
    if (cell.IsNumber()) {
      // Exact equality is intended: "-1.25e-12" must give the very double the literal -1.25e-12
      // gives.
      EXPECT_EQ(cell.Number, c.number) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(cell.Text, c.cellText) << '"' << c.text << '"';
    }
  }
}

TEST(DelimitedTextTest, SplitsQuotedFieldsLineEndsAndByteOrderMark) {
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    std::string text;
    char delimiter;
    Rows rows;
  };
  // An empty input gives no rows at all, while "\n" gives one row with one empty field, so a final
  // line end adds no extra row.
  const std::vector<Case> cases = {
      {"a\tb\r\nc\td\r\n", '\t', {{"a", "b"}, {"c", "d"}}},
      {"a,b\nc", ',', {{"a", "b"}, {"c"}}},
      {"a,,\n,b", ',', {{"a", "", ""}, {"", "b"}}},
      {"\"x, y\",\"say \"\"hi\"\"\"\n", ',', {{"x, y", "say \"hi\""}}},
      {"\"two\nlines\"\tz", '\t', {{"two\nlines", "z"}}},
      {"\xEF\xBB\xBFName,1.5", ',', {{"Name", "1.5"}}},
      {"12\"\t3", '\t', {{"12\"", "3"}}},  // a quote inside a field is kept
      {"", ',', {}},
      {"\n", ',', {{""}}},
      {"a\rb,c\n", ',', {{"a\rb", "c"}}},  // a lone CR is text, not a line end
      // A quote never closed is plain text to its line end; the next lines stay rows.
      {"1,\"open\n2,3\n", ',', {{"1", "\"open"}, {"2", "3"}}},
  };
  // Comparing whole vectors checks the row count and each row's field count too, so trailing empty
  // fields such as those of "a,," must be kept.
  for (const Case& c : cases) EXPECT_EQ(SplitDelimitedText(c.text, c.delimiter), c.rows) << c.text;
}

TEST(DelimitedTextTest, PastedTextLandsAtTheGivenCellWithNumbersAsNumbers) {
  TWorkbookSheet sheet("Paste");
  sheet.SetText(3, 2, "old");
  sheet.SetBold(3, 2);
  // Three lines of two fields pasted at row 3, column 2 fill rows 3 to 5 and columns 2 to 3, so
  // the sheet's extent becomes 5 rows by 3 columns.
  PutDelimitedText(sheet, 3, 2, "Effort\tCatch\r\n12\t3.5\r\n\t-0.001\r\n", '\t');

  EXPECT_EQ(sheet.RowCount(), 5);
  EXPECT_EQ(sheet.ColumnCount(), 3);
  EXPECT_EQ(sheet.Cell(3, 2).Text, "Effort");
  EXPECT_TRUE(sheet.IsBold(3, 2)) << "pasting keeps the cell's bold flag";
  EXPECT_EQ(sheet.Cell(3, 3).Text, "Catch");
  EXPECT_EQ(sheet.Cell(4, 2).Kind, TCellKind::Integer);
  EXPECT_EQ(sheet.Cell(4, 2).Number, 12);
  EXPECT_EQ(sheet.Cell(4, 3).Kind, TCellKind::Real);
  EXPECT_EQ(sheet.Cell(4, 3).Number, 3.5);
  // The empty first field of the last line leaves an empty cell, not a text cell holding "".
  EXPECT_TRUE(sheet.Cell(5, 2).IsEmpty());
  EXPECT_EQ(sheet.Cell(5, 3).Number, -0.001);
  // The cells above and to the left of the paste point stay untouched and empty.
  EXPECT_TRUE(sheet.Cell(2, 2).IsEmpty());
  EXPECT_TRUE(sheet.Cell(3, 1).IsEmpty());
}

TEST(DelimitedTextTest, CopiedTextPastesBackToTheSameCells) {
  TWorkbookSheet source("Source");
  source.SetText(1, 1, "Name");
  source.SetText(1, 2, "note\twith tab");
  source.SetText(2, 1, "say \"hi\"");
  source.SetText(2, 2, "two\nlines");
  source.SetNumber(3, 1, -2.5e-9);
  source.SetCell(3, 2, TCellValue::FromInteger(17));
  source.SetSelection({1, 1, 4, 2});  // row 4 lies past the extent and is left out

  const std::string text = RangeToTabText(source.SelectedRange());
  // Fields holding a tab, a quote or a line end are wrapped in quotes with inner quotes doubled;
  // the real prints as -2.5E-9 and the integer as 17 with no decimal point.
  EXPECT_EQ(text, "Name\t\"note\twith tab\"\n\"say \"\"hi\"\"\"\t\"two\nlines\"\n-2.5E-9\t17\n");

  TWorkbookSheet target("Target");
  PutDelimitedText(target, 1, 1, text, '\t');
  // ASSERT stops the test here, so the loop below never reads rows the paste did not make.
  ASSERT_EQ(target.RowCount(), 3);
  for (int row = 1; row <= 3; ++row)
    for (int column = 1; column <= 2; ++column)
      EXPECT_EQ(target.Cell(row, column).AsText(), source.Cell(row, column).AsText())
          << "cell " << row << "," << column;
}

// Delimited text keeps every digit: the C library and our own reading of each field give
// back the same double.
TEST(DelimitedTextTest, NumbersKeepEveryBit) {
  const std::vector<double>& values = AwkwardDoubles();
  TWorkbookSheet source("Numbers");
  for (std::size_t i = 0; i < values.size(); ++i)
    source.SetNumber(static_cast<int>(i) + 1, 1, values[i]);
  // The sheet has a single column, so each line of text holds one number and line i pairs with
  // values[i].
  const std::string text = RangeToDelimitedText(source, ',');
  TWorkbookSheet target("Read");
  PutDelimitedText(target, 1, 1, text, ',');
  std::istringstream lines(text);
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    // Bits compares the raw 64-bit patterns, so a value one rounding step off fails even where ==
    // would be close enough to miss it.
    EXPECT_EQ(Bits(std::strtod(line.c_str(), nullptr)), Bits(values[i])) << line;
    EXPECT_EQ(Bits(target.Cell(static_cast<int>(i) + 1, 1).Number), Bits(values[i])) << line;
  }
}

TEST(DelimitedTextTest, CsvFilesAreDecodedAndTheirDelimiterFound) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::vector<std::string>> cells;  // as text (AsText)
    // All problem lines, each ended by a newline, joined into one string; an empty string means no
    // problems were reported.
    std::string problems;
  };
  const std::vector<Case> cases = {
      {"UTF-8 with BOM", "\xEF\xBB\xBFName,Catch\ncaf\xC3\xA9,2.5\n", {{"Name", "Catch"}, {"caf\xC3\xA9", "2.5"}}, ""},
      {"Windows-1252", "Name,Catch\ncaf\xE9 \x80,1\n", {{"Name", "Catch"}, {"caf\xC3\xA9 \xE2\x82\xAC", "1"}},
       "the text is not UTF-8; it was read as Windows-1252 (Western European)\n"},
      {"semicolons", "Year;Catch;Note\n2020;1,5;a\n2021;2;b\n", {{"Year", "Catch", "Note"}, {"2020", "1,5", "a"}, {"2021", "2", "b"}}, ""},
      {"tabs", "Year\tCatch\n2020\t1.5\n", {{"Year", "Catch"}, {"2020", "1.5"}}, ""},
      {"commas in a semicolon-free file", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}, ""},
      {"unclosed quote", "id,name\n007,\"Smith\n008,Jones\n", {{"id", "name"}, {"007", "\"Smith"}, {"008", "Jones"}},
       "a quoted field is not closed; it was read as plain text to the end of its line (at line 2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ReadCsv takes the raw file bytes and a sheet name and returns the sheets read together with
    // the problems found.
    const TSheetsRead read = ReadCsv(c.bytes, "Data");
    ASSERT_EQ(read.Sheets.size(), 1u);
    const TWorkbookSheet& sheet = *read.Sheets[0];
    // Row counts must match exactly; in the semicolon case "1,5" stays text, because a comma is
    // never a decimal point and the semicolon was picked as the delimiter.
    EXPECT_EQ(sheet.RowCount(), static_cast<int>(c.cells.size()));
    for (std::size_t r = 0; r < c.cells.size(); ++r)
      for (std::size_t k = 0; k < c.cells[r].size(); ++k)
        EXPECT_EQ(sheet.Cell(int(r) + 1, int(k) + 1).AsText(), c.cells[r][k]) << r + 1 << "," << k + 1;
    std::string problems;
    for (const std::string& line : read.Problems) problems += line + "\n";
    EXPECT_EQ(problems, c.problems);
  }
  // Leading zeros stay as written.
  EXPECT_EQ(ReadCsv("id\n007\n", "x").Sheets[0]->Cell(2, 1).Kind, TCellKind::Text);
}

}  // namespace
}  // namespace sarvenna
