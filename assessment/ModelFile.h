#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace sarvenna {

class TOrvelCatchEffort;

// Followed by the file's path.
inline constexpr const char* kCannotWriteModelFile = "Cannot write the model file ";
inline constexpr const char* kCannotReadModelFile = "Cannot read the model file ";

// Saves document (TOrvelCatchEffort::SaveToStream) to path through ReplaceFile: the file is
// written beside path, read back as a document, and only then renamed over it, so a failed
// or stopped save leaves any old file as it was. A link is saved through to its file, whose
// permission bits are kept. Raises EOrvel kCannotWriteModelFile + path when the file cannot
// be written, is read-only, or does not read back; failures of the records pass on. The
// document's columns are renumbered.
void SaveModelFile(TOrvelCatchEffort& document, const std::filesystem::path& path);

// Reads the model file at path into a new document (TOrvelCatchEffort::LoadFromStream) and
// hands it to the caller, who replaces its own document only when this succeeds. Raises
// EOrvel kCannotReadModelFile + path when the file cannot be opened; the reading failures
// pass on.
std::unique_ptr<TOrvelCatchEffort> LoadModelFile(const std::filesystem::path& path);

// The model file of document as bytes in memory: a copy to work on elsewhere, or to put
// back. The document's columns are renumbered.
std::string ModelFileBytes(TOrvelCatchEffort& document);

// Reads bytes written by ModelFileBytes into document (TOrvelCatchEffort::LoadFromStream,
// whose failures pass on).
void ReadModelFileBytes(TOrvelCatchEffort& document, const std::string& bytes);

}  // namespace sarvenna
