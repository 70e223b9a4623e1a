/*
 * Tests the shared document helpers: the summary lines a catch-effort document produces, the
 * accepted ranges of the type-name lookups and result-kind table entries, and how startup settings
 * set the working and installation directories. A map-backed settings reader lets each case choose
 * exactly which keys exist. The directory test clears a temporary folder before and after its
 * cases, and before each read it sets the spreadsheet flags to the opposite of what the read
 * should leave.
 */
#include "assessment/OrvelCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assessment/OrvelCatchEffort.h"

namespace sarvenna {
namespace {

class TMemorySettings : public TSettingsReader {
 public:
  // Keyed by section and name; a missing pair reads as nullopt, which differs from a stored empty
  // string.
  std::map<std::pair<std::string, std::string>, std::string> values;
  std::optional<std::string> ReadString(const std::string& section,
                                        const std::string& name) const override {
    const auto found = values.find({section, name});
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
};

std::string CurrentDirectory() {
  return std::filesystem::current_path().string();
}

TEST(OrvelCommonTest, NewDocumentBasicInformation) {
  TOrvelCatchEffort document;
  // The pre-filled entry shows that BasicInformation appends to the vector rather than clearing
  // it.
  std::vector<std::string> lines{"kept"};
  document.BasicInformation(lines);
  const std::vector<std::string> expected = {"kept",
                                             "Sarvenna",
                                             "Fishery Name : ",
                                             "Fishery Area : ",
                                             "Species Group : ",
                                             "Catch Unit : ",
                                             "Effort Unit : ",
                                             "Time Unit : ",
                                             "Model Type : Undefined"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(document.FileVersion(), 4);
  EXPECT_FALSE(document.ModelFixed());
}

TEST(OrvelCommonTest, BasicInformationShowsTheFields) {
  TOrvelCatchEffort document;
  document.SetTitle("Lake 3");
  document.SetFisheryName("North shore");
  document.SetCatchUnit("kg");
  std::vector<std::string> lines;
  document.BasicInformation(lines);
  // The title takes the first line in place of "Sarvenna", so Catch Unit comes fifth: title,
  // fishery name, area, species group, catch unit.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Lake 3");
  EXPECT_EQ(lines[1], "Fishery Name : North shore");
  EXPECT_EQ(lines[4], "Catch Unit : kg");
}

TEST(OrvelCommonTest, TypeNamesAndTheirRange) {
  EXPECT_EQ(ModelTypeName(2), "Yield-per-recruit");
  EXPECT_EQ(ControlTypeName(2), "Refuge/Closed Area");
  // Index 2 is accepted by both lookups, while 3 for model types and -1 for control types throw
  // EOrvel.
  EXPECT_THROW(ModelTypeName(3), EOrvel);
  EXPECT_THROW(ControlTypeName(-1), EOrvel);
  EXPECT_STREQ(ResultKinds[13].shortName, "Ref. Pt. Prob");
  EXPECT_STREQ(ResultKinds[18].description, "");
}

TEST(OrvelCommonTest, StartupSettingsDirectories) {
  const std::string current = CurrentDirectory();
  const std::string fresh =
      (std::filesystem::temp_directory_path() / "sarvenna-settings-test" / "a" / "b").string();
  // Removing the folder first makes sure the "chosen directories" case has to create it.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "sarvenna-settings-test");

  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::optional<std::string> install;
    std::string expectedWorking;
    std::string expectedInstall;
  };
  // An absent or empty user directory falls back to the current directory, and an unset,
  // "/Korvane" or "\\Korvane" install entry becomes the current directory plus "/Korvane/". Other
  // paths are kept as given, with a trailing "/" added only when it is missing.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt, current + "/", current + "/Korvane/"},
      {"empty user directory", "", "/Korvane", current + "/", current + "/Korvane/"},
      {"default written the other way", std::nullopt, "\\Korvane", current + "/",
       current + "/Korvane/"},
      {"chosen directories", fresh, "/opt/korvane", fresh + "/", "/opt/korvane/"},
      {"separator already there", fresh + "/", "/opt/korvane/", fresh + "/", "/opt/korvane/"},
  };
  for (const auto& c : cases) {
    TMemorySettings settings;
    if (c.user) settings.values[{"User", "Directory"}] = *c.user;
    if (c.install) settings.values[{"Korvane", "Directory"}] = *c.install;
    SpreadsheetOpen = true;
    SpreadsheetWorking = false;
    ReadStartupSettings(settings);
    EXPECT_EQ(WorkingDirectory(), c.expectedWorking) << c.name;
    EXPECT_EQ(InstallationDirectory(), c.expectedInstall) << c.name;
    EXPECT_FALSE(SpreadsheetOpen);
    EXPECT_TRUE(SpreadsheetWorking);
  }
  // A working directory that did not exist is created with its parents.
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "sarvenna-settings-test");
}

}  // namespace
}  // namespace sarvenna
