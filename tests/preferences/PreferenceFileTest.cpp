/*
 * Saves a TSocietySample to a file on disk and loads it back. Each test works in a per-process
 * directory under the system temporary path, with a sample of one gear, one species and two
 * fishers. Record gives the bytes the sample writes to a stream, and a saved file must equal them.
 * The tests check that saving keeps the target's permission bits and leaves no replacement file,
 * that a read-only target stays untouched and the error names it, and that a truncated file is
 * refused with the sample unchanged.
 */
#include "preferences/PreferenceFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "numerics/FileReplace.h"
#include "preferences/SocietySample.h"

namespace sarvenna {
namespace {

class PreferenceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps separate test processes apart.
    directory_ =
        std::filesystem::temp_directory_path() / ("sarvenna-utl-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory_);
    sample_.FileName = "coast.UTL";
    sample_.SetNumberOfGears(1);
    sample_.SetNumberOfSpecies(1);
    sample_.AddFisher();
    sample_.AddFisher();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  static std::string Contents(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
  }
  std::string Record() const {
    std::ostringstream stream;
    sample_.SaveToStream(stream);
    return stream.str();
  }

  std::filesystem::path directory_;
  TSocietySample sample_;
};

TEST_F(PreferenceFileTest, SavedFileReadsBackWithItsPermissionsAndNoTemporaryFile) {
  const auto path = directory_ / "coast.UTL";
  std::ofstream(path, std::ios::binary) << "old";
  // Permissions that are not the usual default, so the test can see that they survive the
  // replacement.
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  SavePreferenceFile(sample_, path);
  EXPECT_EQ(Contents(path), Record());
  EXPECT_EQ(std::filesystem::status(path).permissions(), static_cast<std::filesystem::perms>(0604));
  EXPECT_FALSE(std::filesystem::exists(ReplacementFileName(path)));

  TSocietySample read;
  LoadPreferenceFile(path, read);
  // Loading restores the file name stored in the record, which is the bare name set in SetUp.
  EXPECT_EQ(read.FileName, "coast.UTL");
  EXPECT_EQ(read.NumberOfFishers(), 2);
}

TEST_F(PreferenceFileTest, ReadOnlyTargetAndRefusedFileChangeNothing) {
  const auto locked = directory_ / "locked.UTL";
  std::ofstream(locked, std::ios::binary) << "old";
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  try {
    SavePreferenceFile(sample_, locked);
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const EUtility& e) {
    EXPECT_EQ(std::string(e.what()), kCannotWritePreferenceFile + locked.string());
  }
  EXPECT_EQ(Contents(locked), "old");

  // A record cut short is refused and the sample keeps its fishers.
  const auto cut = directory_ / "cut.UTL";
  // Only the first half of a valid record is written.
  std::ofstream(cut, std::ios::binary) << Record().substr(0, Record().size() / 2);
  EXPECT_THROW(LoadPreferenceFile(cut, sample_), ESarvenna);
  EXPECT_EQ(sample_.NumberOfFishers(), 2);
}

}  // namespace
}  // namespace sarvenna
