#pragma once

#include <filesystem>
#include <memory>

namespace sarvenna {

class TOrvelCatchEffort;

// Followed by the file's path.
inline constexpr const char* kCannotWriteModelFile = "Cannot write the model file ";
inline constexpr const char* kCannotReadModelFile = "Cannot read the model file ";

// Saves document (TOrvelCatchEffort::SaveToStream) to path. The file is written under a
// temporary name beside path and then renamed over it, so a failed save leaves any old file
// as it was. Raises EOrvel kCannotWriteModelFile + path when the file cannot be written;
// failures of the records pass on. The document's columns are renumbered.
void SaveModelFile(TOrvelCatchEffort& document, const std::filesystem::path& path);

// Reads the model file at path into a new document (TOrvelCatchEffort::LoadFromStream) and
// hands it to the caller, who replaces its own document only when this succeeds. Raises
// EOrvel kCannotReadModelFile + path when the file cannot be opened; the reading failures
// pass on.
std::unique_ptr<TOrvelCatchEffort> LoadModelFile(const std::filesystem::path& path);

}  // namespace sarvenna
