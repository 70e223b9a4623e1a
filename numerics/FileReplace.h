#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "numerics/Exceptions.h"

namespace sarvenna {

// Failures of the file system while a file is replaced, and files that do not read back.
SARVENNA_EXCEPTION(EFileReplace);

// Replaces the file at path with the bytes write puts into a stream, so that no failure and
// no kill at any moment loses the old file:
// - a symbolic link is followed, and the file it names is replaced (the link stays);
// - a target without write permission is refused, and it keeps its permission bits;
// - the bytes go to "<target>.saving" (a leftover of a save that was stopped is removed
//   first), are flushed to disk, and read back through check, which raises when they do
//   not hold what was meant; only then the temporary file is renamed over the target and
//   the folder is flushed so that the rename itself survives a crash.
// Exceptions of write pass on as they are; any other failure, check's included, raises
// EFileReplace with its cause, and the old file and its folder are as they were.
void ReplaceFile(const std::filesystem::path& path,
                 const std::function<void(std::ostream&)>& write,
                 const std::function<void(std::istream&)>& check);

// The name of the temporary file ReplaceFile writes for path (after following links).
std::filesystem::path ReplacementFileName(const std::filesystem::path& path);

// Called with 0, 1, 2, ... at each step of ReplaceFile where a process may be stopped:
// tests stop a saving process there and look at what is left. Null (the default) in the
// program.
extern void (*FileReplaceStepHook)(int step);

}  // namespace sarvenna
