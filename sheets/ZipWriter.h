#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sarvenna {

// Builds a zip archive in memory (the container of .xlsx workbooks): parts added in order,
// each deflated, with its CRC-32, then the central directory. Every part carries the same
// date (1980-01-01), so the same parts give the same bytes. No ZIP64: a part or the whole
// archive of 4 GiB or more, or more than 65535 parts, raises EWorkbook.
class TZipWriter {
 public:
  // Appends a part named name (a relative path such as "xl/workbook.xml").
  void Add(std::string_view name, std::string_view content);
  // The archive: the parts added, the directory and its end record. The writer is left
  // empty.
  std::string Finish();

 private:
  std::string parts_;      // local headers and data
  std::string directory_;  // central directory entries
  std::uint32_t count_ = 0;
};

}  // namespace sarvenna
