/*
 * Holds the program-wide name tables and the working and installation directories read at start.
 * ReadStartupSettings fills both directories from a TSettingsReader, falling back to the current
 * directory. Until it runs, WorkingDirectory and InstallationDirectory return empty strings, and
 * SetWorkingDirectory can later replace the working one. Both directories live in function-local
 * statics and end in '/' once set.
 */
#include "assessment/OrvelCommon.h"

#include <filesystem>

#include "assessment/OrvelCatchEffort.h"

namespace sarvenna {

// Index k is result kind k, and the array length is fixed by kResultKindCount.
const std::array<TResultKind, kResultKindCount> ResultKinds = {{
    {"Resource States", "Resource States"},
    {"CPUE Projection", "Projected CPUE"},
    {"Preference Projection", "Projected Preference"},
    {"Current State", "Current Resource State"},
    {"Unexploited CPUE", "Unexploited CPUE (Proportion of Current)"},
    {"Recovery Time", "Time to Unexploited State"},
    {"MSY", "Maximum Sustainable Yield"},
    {"Relative MSY", "Current Catch : Maximum Sustainable Yield"},
    {"F at MSY", "Fishing Mortality at MSY"},
    {"Relative F at MSY", "Fishing Mortality Current : MSY"},
    {"Effort at MSY", "Effort at MSY"},
    {"F at Optimum", "Fishing Mortality at Optimum"},
    {"Relative F at Optimum", "Fishing Mortality Current : Optimum"},
    {"Ref. Pt. Prob", "Probability Above Limit"},
    {"Preference", "Fisher Preference"},
    {"Data", "Data"},
    {"Obs-Exp", "Observed Expected"},
    {"PDF", "Probability Density Function"},
    {"Other", ""},
}};

const std::array<const char*, 6> BasicInformationDescriptions = {
    "Name given to this fishery / management unit",
    "The fishing area forming the management unit",
    "The species, species group or commercial group",
    "The catch units of measurement - kg, t, lbs, numbers etc.",
    "The effort units of measurement - boat days, line set, hauls etc.",
    "The time units of measurement - years, months",
};

const std::array<const char*, 3> ParameterColumnDescriptions = {
    "Name of parameter", "Current posterior mean value", "Parameter description - can be edited"};

const std::array<const char*, 3> ControlTypeNames = {"Effort", "Catch Quota", "Refuge/Closed Area"};
const std::array<const char*, 3> ModelTypeNames = {"Undefined", "Logistic", "Yield-per-recruit"};

namespace {

// Shared by both type tables: an index such as 3 or -1 throws EOrvel naming it, instead of reading
// outside the array.
std::string NameFromTable(const std::array<const char*, 3>& table, int index) {
  if (index < 0 || index >= static_cast<int>(table.size()))
    throw EOrvel("Type index out of range: " + std::to_string(index));
  return table[static_cast<std::size_t>(index)];
}

// Constructed on first use rather than at static initialisation, and returned by reference so the
// setters below overwrite it in place.
std::string& WorkingDirectoryStore() {
  static std::string directory;
  return directory;
}

std::string& InstallationDirectoryStore() {
  static std::string directory;
  return directory;
}

// Only '/' counts as a separator: "/data" becomes "/data/", "/data/" stays as it is, and an empty
// string becomes "/".
std::string WithTrailingSeparator(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace

std::string ControlTypeName(int type) {
  return NameFromTable(ControlTypeNames, type);
}
std::string ModelTypeName(int type) {
  return NameFromTable(ModelTypeNames, type);
}

bool SpreadsheetOpen = false;
bool SpreadsheetWorking = true;

void ReadStartupSettings(const TSettingsReader& settings) {
  namespace fs = std::filesystem;
  const std::string current = fs::current_path().string();

  // A missing or empty user directory falls back to the process's current directory.
  std::string working = settings.ReadString(kUserSection, kDirectoryValue).value_or("");
  if (working.empty()) working = current;
  std::error_code ignored;  // an uncreatable directory shows up when a file is saved there
  fs::create_directories(working, ignored);
  WorkingDirectoryStore() = WithTrailingSeparator(working);

  // The stored default is written with either separator; both mean "beside the
  // current directory".
  std::string install =
      settings.ReadString(kInstallSection, kDirectoryValue).value_or(kDefaultInstallDirectory);
  if (install == kDefaultInstallDirectory || install == "\\Korvane") {
    // At the filesystem root the current path "/" is dropped, giving "/Korvane" rather than
    // "//Korvane"; from "/home/u" it gives "/home/u/Korvane". Any other stored value is used as
    // written.
    install = (current == "/" ? std::string() : current) + kDefaultInstallDirectory;
  }
  InstallationDirectoryStore() = WithTrailingSeparator(install);

  // Reset on every call, so a later call restarts the spreadsheet link flags as well.
  SpreadsheetOpen = false;
  SpreadsheetWorking = true;
}

const std::string& WorkingDirectory() {
  return WorkingDirectoryStore();
}
const std::string& InstallationDirectory() {
  return InstallationDirectoryStore();
}

void SetWorkingDirectory(const std::string& directory) {
  WorkingDirectoryStore() = WithTrailingSeparator(directory);
}

}  // namespace sarvenna
