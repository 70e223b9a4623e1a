#pragma once

#include <filesystem>

namespace sarvenna {

class TSocietySample;

// Followed by the file's path.
inline constexpr const char* kCannotWritePreferenceFile = "Cannot write the preference file ";
inline constexpr const char* kCannotReadPreferenceFile = "Cannot read the preference file ";

// Saves the sample's record (TSocietySample::SaveToStream) to path through ReplaceFile: it
// is read back before it replaces the old file, links are saved through and permission
// bits kept. Raises EUtility kCannotWritePreferenceFile + path when the file cannot be
// written, is read-only or does not read back; the old file is then as it was.
void SavePreferenceFile(const TSocietySample& sample, const std::filesystem::path& path);

// Reads the preference file at path into sample, which is unchanged when the file is
// refused. Raises EUtility kCannotReadPreferenceFile + path when it cannot be opened; the
// reading failures of the value stream pass on.
void LoadPreferenceFile(const std::filesystem::path& path, TSocietySample& sample);

}  // namespace sarvenna
