#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sarvenna {

// The parts of a zip archive held in memory (the container of .xlsx workbooks): stored or
// deflated entries, found through the central directory. Nothing is allocated from a size
// the archive declares before that size was checked against the limit, and a part must
// inflate to exactly its declared size. A view: the bytes are not owned and must outlive it.
// Failures raise EWorkbook with the cause.
class TZipArchive {
 public:
  // The most that all parts together may declare uncompressed: a larger archive is refused
  // before anything is inflated.
  static constexpr std::uint64_t MaxTotalUncompressed = 512ull << 20;

  explicit TZipArchive(std::string_view bytes);

  bool Contains(std::string_view name) const { return Find(name) != nullptr; }
  // The names of the parts, in the order of the directory.
  std::vector<std::string> Names() const;
  // The uncompressed content of a part. Raises EWorkbook when it is missing or damaged.
  std::string Extract(std::string_view name) const;

 private:
  struct TEntry {
    std::string Name;
    std::uint16_t Method = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint32_t LocalHeaderOffset = 0;
  };
  const TEntry* Find(std::string_view name) const;

  std::string_view bytes_;
  std::vector<TEntry> entries_;
};

}  // namespace sarvenna
