/*
 * Holds the workbook's list of sheets and moves it to and from files. Reading goes through
 * ReadFileBytes and then ReadXlsx or ReadCsv, and names from a file are made unique with
 * UniqueName, ignoring case as IndexOfSheet does. Saving writes the .xlsx to a scratch file, takes
 * its bytes and hands them to ReplaceFile together with a read-back check. Changes are tracked in
 * structureModified_ and in each sheet's own flag, which MarkSaved clears together; each change to
 * the list or to the active sheet calls SheetsChanged.
 */
#include "sheets/Workbook.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <utility>

#include "numerics/FileReplace.h"
#include "numerics/NumberFormat.h"
#include "sheets/DelimitedText.h"
#include "sheets/TextEncoding.h"
#include "sheets/XlsxFormat.h"

namespace sarvenna {

namespace {

constexpr std::size_t MaxSheetNameLength = 31;

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // Only ASCII A–Z are folded; all other bytes, UTF-8 ones included, must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// The wanted name made valid, with " (2)", " (3)", ... added while it is taken; an empty
// name becomes the first free "SheetN".
std::string UniqueName(std::string_view wanted,
                       const std::function<bool(std::string_view)>& taken) {
  // For example, when "Data" is taken the result is "Data (2)", then "Data (3)"; a name with no
  // valid character left becomes the first free SheetN.
  const std::string base = ValidSheetName(wanted);
  if (base.empty()) {
    for (int n = 1;; ++n)
      if (std::string candidate = "Sheet" + IntToStr(n); !taken(candidate)) return candidate;
  }
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    const std::string suffix = " (" + IntToStr(n) + ")";
    // The base is cut to leave room for the suffix, to 27 bytes for " (2)", and made valid again;
    // the outer call trims the joined name and caps it at 31 characters.
    std::string candidate =
        ValidSheetName(ValidSheetName(base.substr(0, MaxSheetNameLength - suffix.size())) + suffix);
    if (!taken(candidate)) return candidate;
  }
}

// The largest file read: beyond it a workbook or text file would not fit a sheet anyway.
constexpr std::uintmax_t MaxFileSize = 512ull << 20;

// The whole content of a file as bytes; EWorkbook with the cause when it cannot be read.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw EWorkbook("the file cannot be opened");
  // The file is opened at its end, so tellg gives its size.
  const std::streamoff size = in.tellg();
  if (size < 0) throw EWorkbook("the file cannot be read");
  // 512 << 20 bytes is 512 MiB; a larger file fails before any buffer is allocated for it.
  if (static_cast<std::uintmax_t>(size) > MaxFileSize)
    throw EWorkbook("the file is too large to read (more than " +
                    std::to_string(MaxFileSize >> 20) + " MiB)");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Reading starts again from the beginning after the size was taken at the end.
  in.seekg(0);
  if (!in.read(bytes.data(), size)) throw EWorkbook("the file cannot be read");
  return bytes;
}

// The .xlsx bytes of sheets, written through a scratch file in the temporary folder, which is
// removed again whatever happens.
std::string WrittenXlsxBytes(const std::vector<const TWorkbookSheet*>& sheets,
                             const TProgressHandler& progress) {
  // mkstemp replaces the trailing XXXXXX in place and creates the file, so scratch then holds the
  // real name.
  std::string scratch = (std::filesystem::temp_directory_path() / "sarvenna-XXXXXX").string();
  const int fd = ::mkstemp(scratch.data());
  if (fd < 0) throw EWorkbook("a temporary file cannot be created");
  ::close(fd);
  struct TRemover {
    std::string path;
    // The remover exists only once the file does, and it unlinks the file on return and also when
    // WriteXlsxFile or ReadFileBytes throws.
    ~TRemover() { ::unlink(path.c_str()); }
  } remover{scratch};
  WriteXlsxFile(sheets, scratch, progress);
  return ReadFileBytes(scratch);
}

// The message for what a file held that could not be read; "" when nothing.
std::string ReadMessageFor(const std::string& path, const std::vector<std::string>& problems) {
  if (problems.empty()) return {};
  // Each problem follows on its own line after "- ".
  std::string message = "Some of " + Quoted(path) + " could not be read as written:";
  for (const std::string& problem : problems) message += "\n- " + problem;
  return message;
}

}  // namespace

TSheetsRead ReadWorkbookFile(const std::string& path, const TProgressHandler& progress) {
  try {
    return ReadXlsx(ReadFileBytes(path), progress);
  } catch (const EWorkbook& error) {
    // Any EWorkbook, a cancellation through progress included, is raised again with the path in
    // front.
    throw EWorkbook("Error reading workbook " + Quoted(path) + ": " + error.what());
  }
}

std::string ValidSheetName(std::string_view name) {
  std::string kept;
  for (const char c : ValidUtf8(name)) {
    // Every byte of a multi-byte character is 0x80 or above, so only ASCII control characters are
    // removed here.
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    if (!control && std::string_view("[]:*?/\\").find(c) == std::string_view::npos) kept += c;
  }
  // Spaces and apostrophes are trimmed at both ends; a name made of nothing else becomes empty.
  const auto first = kept.find_first_not_of(" '");
  if (first == std::string::npos) return {};
  kept = kept.substr(first, kept.find_last_not_of(" '") - first + 1);
  // Count characters, not bytes: a UTF-8 continuation byte starts no character.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if ((static_cast<unsigned char>(kept[i]) & 0xC0) == 0x80) continue;
    // The name is cut before the byte that starts the 32nd character, so no character is split.
    if (++characters > MaxSheetNameLength) return kept.substr(0, i);
  }
  return kept;
}

TWorkbook::TWorkbook() {
  // A new workbook starts with one sheet.
  sheets_.push_back(std::make_unique<TWorkbookSheet>("Sheet1"));
}

int TWorkbook::IndexOfSheet(std::string_view name) const {
  for (int i = 0; i < SheetCount(); ++i)
    if (SameNameIgnoringCase(Sheet(i).Name(), name)) return i;
  return -1;
}

std::string TWorkbook::UniqueSheetName(std::string_view name, int ignoredIndex) const {
  return UniqueName(name, [&](std::string_view candidate) {
    const int index = IndexOfSheet(candidate);
    // The sheet at ignoredIndex does not count, so renaming a sheet to a case variant of its own
    // name keeps that name.
    return index >= 0 && index != ignoredIndex;
  });
}

TWorkbookSheet& TWorkbook::AddSheet(std::string_view name) {
  sheets_.push_back(std::make_unique<TWorkbookSheet>(UniqueSheetName(name, -1)));
  structureModified_ = true;
  SheetsChanged();
  return *sheets_.back();
}

void TWorkbook::RenameSheet(int index, std::string_view name) {
  Sheet(index).SetName(UniqueSheetName(name, index));
  structureModified_ = true;
  SheetsChanged();
}

void TWorkbook::SetActiveIndex(int index) {
  // An index out of range, or the index already active, changes nothing and calls no handler.
  if (index < 0 || index >= SheetCount() || index == active_) return;
  active_ = index;
  SheetsChanged();
}

void TWorkbook::ReplaceSheets(std::vector<std::unique_ptr<TWorkbookSheet>> sheets) {
  // An empty list is replaced by a single "Sheet1", so the workbook never has no sheets.
  if (sheets.empty()) sheets.push_back(std::make_unique<TWorkbookSheet>("Sheet1"));
  // The old sheets stay alive in old until return, so they are destroyed only after the handler
  // has run.
  const auto old = std::exchange(sheets_, std::move(sheets));
  active_ = 0;
  structureModified_ = true;
  SheetsChanged();
}

bool TWorkbook::IsModified() const {
  // The workbook counts as modified when the list changed or any sheet holds its own modified
  // flag.
  return structureModified_ || std::any_of(sheets_.begin(), sheets_.end(), [](const auto& sheet) {
           return sheet->IsModified();
         });
}

void TWorkbook::MarkSaved(const std::string& path) {
  filePath_ = path;
  structureModified_ = false;
  for (const auto& sheet : sheets_) sheet->SetModified(false);
}

void TWorkbook::SaveToFile(const std::string& path, const TProgressHandler& progress) {
  WriteFile(path, progress);
  // MarkSaved is reached only when WriteFile did not throw, so a failed save leaves the workbook
  // modified and its path unchanged.
  MarkSaved(path);
}

void TWorkbook::WriteFile(const std::string& path, const TProgressHandler& progress) const {
  std::vector<const TWorkbookSheet*> sheets;
  for (const auto& sheet : sheets_) sheets.push_back(sheet.get());
  // Maps a step's 0 to 1 onto from to to of the caller's progress: writing reports 0 to 0.6 and
  // the read-back check 0.6 to 1, so a writer at 0.5 shows 0.3; without a handler the steps get
  // none.
  const auto part = [&](double from, double to) -> TProgressHandler {
    if (!progress) return {};
    return [&progress, from, to](double fraction) { return progress(from + (to - from) * fraction); };
  };
  try {
    // The writer wants a file of its own; its bytes then go to the target through the same
    // replacement as every other save (links followed, permissions kept, flushed to disk).
    const std::string bytes = WrittenXlsxBytes(sheets, part(0, 0.6));
    ReplaceFile(
        path, [&](std::ostream& out) { out.write(bytes.data(), std::streamsize(bytes.size())); },
        [&](std::istream& in) {
          // What was written must read back, with every sheet, before it replaces the target.
          const std::string written{std::istreambuf_iterator<char>(in), {}};
          const TSheetsRead check = ReadXlsx(written, part(0.6, 1));
          // The check needs the same number of sheets and no problems at all.
          if (check.Sheets.size() != sheets.size() || !check.Problems.empty())
            throw EWorkbook("the written file does not read back");
        });
  } catch (const EFileReplace& error) {
    throw EWorkbook("Error saving workbook " + Quoted(path) + ": " + error.what());
  } catch (const EWorkbook& error) {
    throw EWorkbook("Error saving workbook " + Quoted(path) + ": " + error.what());
  }
}

std::string TWorkbook::LoadFromFile(const std::string& path) {
  return AdoptSheets(ReadWorkbookFile(path), path);
}

std::string TWorkbook::AdoptSheets(TSheetsRead read, const std::string& path) {
  std::vector<std::unique_ptr<TWorkbookSheet>>& sheets = read.Sheets;
  // Names from the file may clash once made valid; rename them as AddSheet would.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Each name is checked only against the sheets before it, so the first of two clashing names
    // keeps its name and later ones get " (2)" and on.
    sheets[i]->SetName(UniqueName(sheets[i]->Name(), [&](std::string_view candidate) {
      return std::any_of(
          sheets.begin(), sheets.begin() + static_cast<std::ptrdiff_t>(i),
          [&](const auto& earlier) { return SameNameIgnoringCase(earlier->Name(), candidate); });
    }));
  }
  ReplaceSheets(std::move(sheets));
  // MarkSaved comes after ReplaceSheets, which sets structureModified_, so the loaded workbook
  // starts unmodified with path as its file.
  MarkSaved(path);
  readMessage_ = ReadMessageFor(path, read.Problems);
  return readMessage_;
}

TWorkbookSheet& TWorkbook::ImportCsvFile(const std::string& path) {
  std::string bytes;
  try {
    // Only failures to read the bytes get the path here; ImportCsv itself runs outside the try.
    bytes = ReadFileBytes(path);
  } catch (const EWorkbook& error) {
    throw EWorkbook("Error reading " + Quoted(path) + ": " + error.what());
  }
  // The sheet is named after the file name without folder and extension: "/tmp/data.csv" gives
  // "data".
  TWorkbookSheet& sheet = ImportCsv(bytes, std::filesystem::path(path).stem().string());
  // Replaces the message ImportCsv made with the sheet name by one that names the file.
  readMessage_ = ReadMessageFor(path, csvProblems_);
  return sheet;
}

TWorkbookSheet& TWorkbook::ImportCsv(std::string_view bytes, std::string_view sheetName) {
  // The name is made unique before reading; ReadCsv always makes exactly one sheet, so front
  // exists.
  TSheetsRead read = ReadCsv(bytes, UniqueSheetName(sheetName, -1));
  csvProblems_ = read.Problems;
  readMessage_ = ReadMessageFor(std::string(sheetName), read.Problems);
  sheets_.push_back(std::move(read.Sheets.front()));
  // The imported sheet becomes the active one.
  active_ = SheetCount() - 1;
  structureModified_ = true;
  SheetsChanged();
  return *sheets_.back();
}

void TWorkbook::SheetsChanged() const {
  // Without a handler the change is not reported.
  if (onSheets_) onSheets_();
}

}  // namespace sarvenna
