/*
 * Builds a single-disk zip archive in memory. Add deflates each part, appends its local header and
 * data to one buffer, and builds the matching central-directory entry in a second buffer. Finish
 * joins the two buffers and appends the end record. Every size and offset is checked against 32
 * bits and the part count against 16 bits before it is written.
 */
#include "sheets/ZipWriter.h"

#include <zlib.h>

#include <limits>

#include "sheets/Workbook.h"

namespace sarvenna {

namespace {

constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t DirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t EndOfDirectorySignature = 0x06054b50;
constexpr std::uint16_t VersionNeeded = 20;  // deflate
constexpr std::uint16_t Deflated = 8;
constexpr std::uint16_t DosDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr std::uint64_t Largest32 = std::numeric_limits<std::uint32_t>::max();

// Little-endian, as every zip field is: the low byte first.
void PutU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

// Refuses 0xFFFFFFFF itself as well as anything larger.
std::uint32_t Checked32(std::uint64_t value) {
  if (value >= Largest32) throw EWorkbook("the workbook is too large to write (4 GiB or more)");
  return static_cast<std::uint32_t>(value);
}

// The raw deflate stream of content (no zlib header), as zip parts hold it.
std::string Deflate(std::string_view content) {
  // Negative window bits select a raw stream without zlib header or trailer; 8 is the memory
  // level.
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw EWorkbook("out of memory");
  // deflateBound leaves room for the whole output, so a single Z_FINISH call must reach
  // Z_STREAM_END; any other status is a failure, not a request for more space.
  std::string packed(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int status = deflate(&stream, Z_FINISH);
  // total_out is read before deflateEnd releases the stream.
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw EWorkbook("a part of the workbook cannot be compressed");
  return packed;
}

}  // namespace

void TZipWriter::Add(std::string_view name, std::string_view content) {
  // At most 65535 parts, since the count fields of the end record hold 16 bits.
  if (count_ == 0xFFFF) throw EWorkbook("the workbook has too many parts to write");
  // Sizes are checked before zlib's 32-bit counters see them.
  const std::uint32_t size = Checked32(content.size());
  const std::string packed = Deflate(content);
  // A CRC started from 0 is the CRC of content alone; size already fits the uInt the call takes.
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(size)));
  // The local header starts where the data so far ends; the directory entry records this offset.
  const std::uint32_t offset = Checked32(parts_.size());
  if (name.size() > 0xFFFF) throw EWorkbook("a part name of the workbook is too long");
  const auto nameLength = static_cast<std::uint16_t>(name.size());

  // The fields the local header and the directory entry share, from the version needed on.
  std::string common;
  PutU16(common, VersionNeeded);
  PutU16(common, 0);  // flags
  PutU16(common, Deflated);
  PutU16(common, 0);  // time
  PutU16(common, DosDate);
  PutU32(common, crc);
  PutU32(common, Checked32(packed.size()));
  PutU32(common, size);
  PutU16(common, nameLength);
  PutU16(common, 0);  // extra field length

  // Every check in Add runs before parts_ or directory_ is appended to, so a refused part leaves
  // the writer unchanged.
  PutU32(parts_, LocalHeaderSignature);
  parts_ += common;
  parts_ += name;
  parts_ += packed;

  // The shared fields sit between "version made by" and the comment length, as the directory entry
  // lays them out.
  PutU32(directory_, DirectoryEntrySignature);
  PutU16(directory_, VersionNeeded);  // made by
  directory_ += common;
  PutU16(directory_, 0);  // comment length
  PutU16(directory_, 0);  // disk
  PutU16(directory_, 0);  // internal attributes
  PutU32(directory_, 0);  // external attributes
  PutU32(directory_, offset);
  directory_ += name;
  ++count_;
}

std::string TZipWriter::Finish() {
  std::string archive = std::move(parts_);
  // The directory starts right after the last part's data.
  const std::uint32_t directoryOffset = Checked32(archive.size());
  archive += directory_;
  PutU32(archive, EndOfDirectorySignature);
  PutU16(archive, 0);  // this disk
  PutU16(archive, 0);  // the directory's disk
  // The entries on this disk and the total are equal, as there is one disk.
  PutU16(archive, static_cast<std::uint16_t>(count_));
  PutU16(archive, static_cast<std::uint16_t>(count_));
  PutU32(archive, Checked32(directory_.size()));
  PutU32(archive, directoryOffset);
  PutU16(archive, 0);  // comment length
  // The whole archive, end record included, must also stay below 4 GiB.
  Checked32(archive.size());
  // Emptied so the same writer can build another archive.
  parts_.clear();
  directory_.clear();
  count_ = 0;
  return archive;
}

}  // namespace sarvenna
