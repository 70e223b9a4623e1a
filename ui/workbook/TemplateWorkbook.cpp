/*
 * Builds four example sheets in memory and returns them in tab order. Each builder writes a bold
 * header row and its data rows with PutRow, which fills a row from column 1 rightwards. It then
 * writes a note with PutNote, which fills one column from row 1 downwards. The note column leaves
 * one empty column after the table. TEntry lets each row be written as one brace list that mixes
 * text and numbers, and each entry becomes a cell value as it is built.
 */
#include "ui/workbook/TemplateWorkbook.h"

#include <initializer_list>
#include <string>

#include "numerics/NumberFormat.h"

namespace sarvenna {

namespace {

// One template cell: text or a number.
struct TEntry {
  // These constructors are implicit, so a brace list of mixed literals converts entry by entry; an
  // int literal such as 12 makes an integer cell, and 12.0 makes a real one.
  TEntry(const char* text) : Value(TCellValue::FromText(text)) {}
  // Takes built strings, such as "Card 3" or a single card letter.
  TEntry(std::string text) : Value(TCellValue::FromText(std::move(text))) {}
  TEntry(int value) : Value(TCellValue::FromInteger(value)) {}
  TEntry(double value) : Value(TCellValue::FromReal(value)) {}
  TCellValue Value;
};

void PutRow(TWorkbookSheet& sheet, int row, const std::vector<TEntry>& entries, bool bold = false) {
  int column = 1;
  for (const TEntry& entry : entries) {
    sheet.SetCell(row, column, entry.Value);
    // Bold is set cell by cell, so only the columns this row writes are bold.
    if (bold) sheet.SetBold(row, column);
    ++column;
  }
}

// A note in one column to the right of the table, its first line bold.
void PutNote(TWorkbookSheet& sheet, int column, std::initializer_list<const char*> lines) {
  int row = 1;
  for (const char* line : lines) {
    sheet.SetText(row, column, line);
    // Only the first line, the note's title, is bold.
    if (row == 1) sheet.SetBold(row, column);
    ++row;
  }
}

std::unique_ptr<TWorkbookSheet> CatchAndEffort() {
  auto sheet = std::make_unique<TWorkbookSheet>("Catch and Effort");
  PutRow(*sheet, 1,
         {"Effort Gillnet", "Effort Longline", "Total Catch", "Catch Gillnet", "Catch Longline"},
         true);
  const double gillnet[] = {120, 135, 150, 170, 185, 200, 210, 230, 240, 260};
  const double longline[] = {40, 42, 45, 50, 52, 55, 60, 61, 65, 70};
  const double gillnetCatch[] = {310, 335, 352, 377, 386, 392, 389, 398, 391, 395};
  const double longlineCatch[] = {96, 98, 101, 105, 103, 104, 106, 100, 101, 100};
  for (int i = 0; i < 10; ++i) {
    // Fills rows 2 to 11; the total column is the sum of the two gear catches, 310 + 96 = 406 in
    // row 2.
    PutRow(*sheet, i + 2,
           {gillnet[i], longline[i], gillnetCatch[i] + longlineCatch[i], gillnetCatch[i],
            longlineCatch[i]});
  }
  // Column 7, because the table fills columns 1 to 5 and column 6 stays empty.
  PutNote(*sheet, 7,
          {"Catch and effort", "One row per period, oldest first.",
           "Select from the header row down: the effort column of each gear,",
           "then the total catch (may be left out), then the catch of each gear.",
           "Several species: effort by gear, the total catch of each species,",
           "then the catches of each species gear by gear."});
  return sheet;
}

std::unique_ptr<TWorkbookSheet> Interviews() {
  auto sheet = std::make_unique<TWorkbookSheet>("Interviews");
  PutRow(*sheet, 1,
         {"Name", "Time Fishing", "Last Year CPUE", "Virgin CPUE Low", "Virgin CPUE High",
          "Recovery period", "CPUE"},
         true);
  // Whole numbers go in as integers and decimals as reals, so "Time Fishing" holds integers and
  // "CPUE" holds reals.
  PutRow(*sheet, 2, {"Amadou", 12, 14.5, 30, 45, 5, 12.0});
  PutRow(*sheet, 3, {"Beatrice", 25, 16.0, 35, 60, 8, 13.5});
  PutRow(*sheet, 4, {"Chidi", 6, 11.0, 20, 30, 4, 10.0});
  PutRow(*sheet, 5, {"Dalia", 18, 15.0, 28, 50, 6, 12.5});
  PutRow(*sheet, 6, {"Emeka", 30, 13.0, 40, 55, 10, 11.0});
  PutRow(*sheet, 7, {"Fatou", 9, 12.0, 25, 35, 5, 11.5});
  // Column 9, one past the empty column after the seven table columns.
  PutNote(*sheet, 9,
          {"Interview answers", "One fisher per row; the name must be text.",
           "Catch rates (CPUE) in the same unit for every fisher.",
           "Select the whole table with its header row."});
  return sheet;
}

std::unique_ptr<TWorkbookSheet> FrequencyData() {
  auto sheet = std::make_unique<TWorkbookSheet>("Frequency Data");
  PutRow(*sheet, 1, {"Bnow", "r", "Binf"}, true);
  const double values[][3] = {{0.45, 0.30, 5200}, {0.55, 0.25, 4800}, {0.50, 0.35, 6100},
                              {0.35, 0.40, 5500}, {0.60, 0.20, 4500}, {0.40, 0.28, 5000},
                              {0.52, 0.33, 5900}, {0.48, 0.31, 5300}};
  int row = 2;
  // Each parameter set fills one row, rows 2 to 9.
  for (const auto& set : values) PutRow(*sheet, row++, {set[0], set[1], set[2]});
  // Column 5: three table columns, then one empty column.
  PutNote(*sheet, 5,
          {"Frequency data", "One parameter set per row.",
           "Each header names a parameter of the model (here the logistic model).",
           "Select the header row and the rows below it."});
  return sheet;
}

std::unique_ptr<TWorkbookSheet> FishersCards() {
  auto sheet = std::make_unique<TWorkbookSheet>("Fishers' Cards");
  std::vector<TEntry> header = {"Name",          "Importance",  "Discount %",
                                "Effort Gear 1", "CPUE Gear 1", "Min CPUE",
                                "Min Catch",     "Max CPUE",    "Max Effort"};
  // The header has nine named columns, then Card 1 to Card 17 in columns 10 to 26 and Step 1 to
  // Step 16 in columns 27 to 42.
  for (int card = 1; card <= 17; ++card) header.emplace_back("Card " + IntToStr(card));
  for (int step = 1; step <= 16; ++step) header.emplace_back("Step " + IntToStr(step));
  PutRow(*sheet, 1, header, true);

  struct TFisherRow {
    const char* Name;
    double Importance, Discount, Effort, CPUE, MinCPUE, MinCatch, MaxCPUE, MaxEffort;
    const char* Cards;  // seventeen letters, best first: A always first and C always last
    int Steps[16];
  };
  const TFisherRow fishers[] = {
      {"Amadou",
       1,
       10,
       200,
       2.5,
       0.8,
       100,
       6,
       300,
       "ANBEOFJKIHMQPLDGC",
       {3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 2, 3}},
      {"Beatrice",
       2,
       15,
       150,
       3.0,
       1.0,
       120,
       8,
       250,
       "ABNJKOEIFHQMPDLGC",
       {2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
      {"Chidi",
       1,
       5,
       300,
       1.8,
       0.5,
       80,
       5,
       400,
       "AJNBKIOEHFQMPGDLC",
       {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 4}},
  };
  int row = 2;
  for (const TFisherRow& fisher : fishers) {
    std::vector<TEntry> entries = {fisher.Name,     fisher.Importance, fisher.Discount,
                                   fisher.Effort,   fisher.CPUE,       fisher.MinCPUE,
                                   fisher.MinCatch, fisher.MaxCPUE,    fisher.MaxEffort};
    // Writes one text cell per letter, spreading the seventeen letters over the Card columns.
    for (const char* letter = fisher.Cards; *letter; ++letter)
      entries.emplace_back(std::string(1, *letter));
    // The steps follow the cards as integer cells, so each row has 9 + 17 + 16 = 42 entries,
    // matching the header.
    for (const int step : fisher.Steps) entries.emplace_back(step);
    PutRow(*sheet, row++, entries);
  }
  // Column 44 leaves column 43 empty after the 42 table columns.
  PutNote(*sheet, 44,
          {"Fishers' cards", "One fisher per row, for one gear and one catch category.",
           "With more gears, an effort and a CPUE column for each gear; with more",
           "catch categories, one weight per category after the sixteen steps.",
           "Cards: the letters A to Q in the order the fisher ranked them, best first.",
           "Steps: the whole-number step in score between neighbouring cards.",
           "Select the whole table with its header row."});
  return sheet;
}

}  // namespace

std::vector<std::unique_ptr<TWorkbookSheet>> TemplateSheets() {
  std::vector<std::unique_ptr<TWorkbookSheet>> sheets;
  // The sheets come back in the order they are pushed here.
  sheets.push_back(CatchAndEffort());
  sheets.push_back(Interviews());
  sheets.push_back(FrequencyData());
  sheets.push_back(FishersCards());
  return sheets;
}

}  // namespace sarvenna
