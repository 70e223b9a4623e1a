#pragma once

#include <array>
#include <optional>
#include <string>

namespace sarvenna {

// Result kinds shared by the analysis, the plots, help contexts and exports.
inline constexpr int kResultKindCount = 19;
struct TResultKind {
  const char* shortName;
  const char* description;
};
extern const std::array<TResultKind, kResultKindCount> ResultKinds;

// Descriptions of the basic-information rows: fishery name, area, species group, catch
// unit, effort unit, time unit.
extern const std::array<const char*, 6> BasicInformationDescriptions;
// Descriptions of the parameter grid's columns.
extern const std::array<const char*, 3> ParameterColumnDescriptions;

// Control types of a scenario and model types of an assessment.
enum TControlType : int { ctEffort = 0, ctCatchQuota = 1, ctClosedArea = 2 };
enum TModelType : int { mtUndefined = 0, mtLogistic = 1, mtYieldPerRecruit = 2 };
extern const std::array<const char*, 3> ControlTypeNames;
extern const std::array<const char*, 3> ModelTypeNames;

// Name of a control or model type; raises EOrvel for an index outside its table.
std::string ControlTypeName(int type);
std::string ModelTypeName(int type);

// Where the start-up settings come from. The application reads them from the per-user
// settings store; tests supply them from memory. Only read, never written.
class TSettingsReader {
 public:
  virtual ~TSettingsReader() = default;
  // The value `name` of `section`, or nothing when the store has no such value.
  virtual std::optional<std::string> ReadString(const std::string& section,
                                                const std::string& name) const = 0;
};

// The settings section, value name and installation default read at start.
inline constexpr const char* kSettingsKey = "Software\\Korvane";
inline constexpr const char* kUserSection = "User";
inline constexpr const char* kInstallSection = "Korvane";
inline constexpr const char* kDirectoryValue = "Directory";
inline constexpr const char* kDefaultInstallDirectory = "/Korvane";

// Reads the working and installation directories once at start and resets the
// spreadsheet link flags. The working directory is created when missing. Both
// directories end with the path separator afterwards.
void ReadStartupSettings(const TSettingsReader& settings);

// The directories read at start (both empty before ReadStartupSettings).
const std::string& WorkingDirectory();
const std::string& InstallationDirectory();
// The working directory moves to where the user last opened or saved a model file.
void SetWorkingDirectory(const std::string& directory);

// Process-wide state of the spreadsheet link.
extern bool SpreadsheetOpen;
extern bool SpreadsheetWorking;

}  // namespace sarvenna
