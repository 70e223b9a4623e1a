/*
 * Reads the parts of a zip archive held in memory. The constructor finds the end record and walks
 * the central directory once, keeping one entry per part with its method, sizes and local header
 * offset. Extract later finds a part by name, checks its local header and returns its bytes,
 * either stored or inflated with zlib. The archive bytes are borrowed, not copied, and must
 * outlive the object. Encrypted entries, sizes of 0xFFFFFFFF and a total uncompressed size over
 * MaxTotalUncompressed are refused up front; each extraction must yield exactly the declared size.
 */
#include "sheets/ZipArchive.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "sheets/Workbook.h"

namespace sarvenna {

namespace {

// Record signatures as read little-endian; the sizes are the fixed part of each record, before its
// name, extra field and comment.
constexpr std::uint32_t EndOfDirectorySignature = 0x06054b50;
constexpr std::uint32_t DirectoryEntrySignature = 0x02014b50;
constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::size_t EndOfDirectorySize = 22;
constexpr std::size_t DirectoryEntrySize = 46;
constexpr std::size_t LocalHeaderSize = 30;

// Zip fields are little-endian; the bytes are joined one at a time, so the result does not depend
// on host byte order or alignment.
std::uint16_t U16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(U16(bytes, at)) |
         static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

[[noreturn]] void Damaged(const std::string& what) {
  throw EWorkbook("the file is not a readable workbook (" + what + ")");
}

}  // namespace

TZipArchive::TZipArchive(std::string_view bytes) : bytes_(bytes) {
  if (bytes.size() < EndOfDirectorySize) Damaged("too short for a zip archive");
  // The end record is the last thing in the file, followed by a comment of at most 64 KiB.
  std::size_t end = bytes.size() - EndOfDirectorySize;
  // The search goes back at most 0xFFFF bytes, the longest comment; for a 100-byte file it starts
  // at 78 and may reach 0.
  const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
  while (U32(bytes, end) != EndOfDirectorySignature) {
    if (end == lowest) Damaged("no zip directory");
    --end;
  }
  // At offsets 10, 12 and 16 the end record holds the total entry count, the directory size and
  // the directory's offset from the start of the file.
  const std::size_t count = U16(bytes, end + 10);
  const std::size_t directorySize = U32(bytes, end + 12);
  std::size_t at = U32(bytes, end + 16);
  // The directory must lie wholly before the end record; the subtraction keeps at + directorySize
  // from wrapping.
  if (at > end || directorySize > end - at) Damaged("the zip directory lies outside the file");

  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (at + DirectoryEntrySize > end || U32(bytes, at) != DirectoryEntrySignature)
      Damaged("damaged zip directory");
    TEntry entry;
    // Entry fields: flags at 8, method at 10, sizes at 20 and 24, name, extra and comment lengths
    // at 28, 30 and 32, local header offset at 42.
    const std::uint16_t flags = U16(bytes, at + 8);
    entry.Method = U16(bytes, at + 10);
    entry.CompressedSize = U32(bytes, at + 20);
    entry.UncompressedSize = U32(bytes, at + 24);
    const std::size_t nameLength = U16(bytes, at + 28);
    const std::size_t extraLength = U16(bytes, at + 30);
    const std::size_t commentLength = U16(bytes, at + 32);
    entry.LocalHeaderOffset = U32(bytes, at + 42);
    const std::size_t next = at + DirectoryEntrySize + nameLength + extraLength + commentLength;
    if (next > end) Damaged("damaged zip directory");
    entry.Name = std::string(bytes.substr(at + DirectoryEntrySize, nameLength));
    // Bit 0 of the flags marks an encrypted entry.
    if (flags & 1) Damaged("the workbook is encrypted");
    // 0xFFFFFFFF in a size field means the real size is held in a ZIP64 extra field, so such parts
    // are refused.
    if (entry.UncompressedSize == UINT32_MAX || entry.CompressedSize == UINT32_MAX)
      throw EWorkbook("the file is too large to read (a part of more than 4 GiB)");
    // Summed in 64 bits so that many large parts cannot wrap; the limit is checked against
    // declared sizes, which Extract then holds each part to.
    total += entry.UncompressedSize;
    entries_.push_back(std::move(entry));
    at = next;
  }
  if (total > MaxTotalUncompressed) {
    throw EWorkbook("the file is too large to read: its parts hold " +
                    std::to_string(total >> 20) + " MiB uncompressed, more than the " +
                    std::to_string(MaxTotalUncompressed >> 20) + " MiB allowed");
  }
}

std::vector<std::string> TZipArchive::Names() const {
  std::vector<std::string> names;
  for (const TEntry& entry : entries_) names.push_back(entry.Name);
  return names;
}

const TZipArchive::TEntry* TZipArchive::Find(std::string_view name) const {
  // Part names compare without regard to case; a leading "/" is not part of the name.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // Compares ASCII letters without regard to case, so "/XL/Workbook.xml" finds "xl/workbook.xml";
  // the first match in directory order wins.
  if (name.starts_with('/')) name.remove_prefix(1);
  for (const TEntry& entry : entries_) {
    if (entry.Name.size() == name.size() &&
        std::equal(name.begin(), name.end(), entry.Name.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); }))
      return &entry;
  }
  return nullptr;
}

std::string TZipArchive::Extract(std::string_view name) const {
  const TEntry* entry = Find(name);
  if (!entry) throw EWorkbook("the part " + std::string(name) + " is missing");
  const std::string part = "the part " + entry->Name;
  std::size_t at = entry->LocalHeaderOffset;
  // Written as subtraction so that a huge offset cannot wrap around.
  if (at > bytes_.size() || bytes_.size() - at < LocalHeaderSize ||
      U32(bytes_, at) != LocalHeaderSignature)
    Damaged(part + " is damaged");
  // The local header has its own name and extra lengths, at 26 and 28, which may differ from the
  // directory's, so the data start is taken from these.
  at += LocalHeaderSize + U16(bytes_, at + 26) + U16(bytes_, at + 28);
  if (at > bytes_.size() || bytes_.size() - at < entry->CompressedSize)
    Damaged(part + " is cut off");
  const std::string_view packed = bytes_.substr(at, entry->CompressedSize);

  // Sized from the directory's declared size, which stored data must match exactly and inflated
  // data must fill exactly.
  std::string content(entry->UncompressedSize, '\0');
  if (entry->Method == 0) {
    if (packed.size() != content.size()) Damaged(part + " is damaged");
    std::copy(packed.begin(), packed.end(), content.begin());
    return content;
  }
  if (entry->Method != 8) Damaged(part + " is compressed by an unknown method");

  z_stream stream{};
  // Negative window bits select raw deflate, the form zip entries hold, with no zlib header or
  // checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw EWorkbook("out of memory");
  // Fed in slices that fit zlib's 32-bit counters.
  std::size_t in = 0, out = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    const std::size_t inSlice = std::min<std::size_t>(packed.size() - in, UINT_MAX);
    const std::size_t outSlice = std::min<std::size_t>(content.size() - out, UINT_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + in));
    stream.avail_in = static_cast<uInt>(inSlice);
    // One spare byte beyond the declared size shows a part that inflates to more.
    char spare = 0;
    stream.next_out = outSlice > 0 ? reinterpret_cast<Bytef*>(content.data() + out)
                                   : reinterpret_cast<Bytef*>(&spare);
    stream.avail_out = outSlice > 0 ? static_cast<uInt>(outSlice) : 1;
    status = inflate(&stream, Z_NO_FLUSH);
    in += inSlice - stream.avail_in;
    // Once content is full, outSlice is 0 and only the spare byte is offered; if inflate writes
    // into it, the data holds more than was declared.
    if (outSlice > 0) {
      out += outSlice - stream.avail_out;
    } else if (stream.avail_out == 0) {
      status = Z_DATA_ERROR;  // more than declared
    }
    // A call that is still Z_OK but took nothing and gave nothing is turned into an error, so the
    // loop ends instead of spinning.
    if (status == Z_OK && stream.avail_in == inSlice && stream.avail_out == (outSlice ? outSlice : 1))
      status = Z_BUF_ERROR;  // no progress: the data ends early
  }
  inflateEnd(&stream);
  // Success needs both the deflate end marker and exactly the declared size; a stream that ends
  // after 900 of 1000 declared bytes fails here.
  if (status != Z_STREAM_END || out != content.size()) Damaged(part + " is damaged or cut off");
  return content;
}

}  // namespace sarvenna
