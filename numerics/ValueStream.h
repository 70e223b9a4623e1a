#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "numerics/Exceptions.h"

namespace sarvenna {

// Failures of the typed value stream: "Invalid property value" for a tag that does not fit
// the expected kind, "Stream read error" for reading past the end of the stream.
SARVENNA_EXCEPTION(EValueStream);

inline constexpr const char* kInvalidPropertyValue = "Invalid property value";
inline constexpr const char* kStreamReadError = "Stream read error";

// Tags of the typed value encoding. Each value is a tag byte followed by its
// little-endian payload.
enum class TValueTag : std::uint8_t {
  EndOfList = 0,
  ListBegin = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,
  ShortString = 6,
  False = 8,
  True = 9,
  LongString = 12,
  WideString = 18,
  Int64 = 19,
  Utf8String = 20,
};

// Writes typed values to a byte stream through a 2064-byte buffer. Strings are UTF-8 in
// memory; pure ASCII text is written as a short or long string, anything else as UTF-8.
// The buffer is flushed by FlushBuffer and by the destructor; the stream is not owned.
class TWriter {
 public:
  explicit TWriter(std::ostream& stream);
  ~TWriter();
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  static constexpr std::size_t kBufferSize = 2064;

  void WriteInteger(std::int32_t value);
  void WriteFloat(double value);
  void WriteString(const std::string& text);
  void WriteBoolean(bool value);
  void WriteListBegin();
  void WriteListEnd();

  // Passes the buffered bytes to the stream and flushes it.
  void FlushBuffer();

 private:
  void WriteBytes(const void* data, std::size_t count);
  void WriteTag(TValueTag tag);

  std::ostream& stream_;
  std::vector<char> buffer_;
};

// Reads typed values from a byte stream (not owned) through a buffer of kBufferSize bytes.
// Every read past the end raises EValueStream("Stream read error") and reads no further; a
// tag that does not fit the requested kind raises EValueStream("Invalid property value").
// The reader reads ahead; when it is destroyed it hands the bytes it did not use back to a
// stream that can seek, so that the stream stands just behind the last value read.
class TReader {
 public:
  explicit TReader(std::istream& stream);
  ~TReader();
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  // The smallest value of the encoding: a tag alone (a truth value, an end of list).
  static constexpr std::int64_t kSmallestValueBytes = 1;

  // Bytes left in a seekable stream; the largest int64 when the stream cannot tell.
  std::int64_t RemainingBytes();
  // Raises "Stream read error" unless the rest of the stream can hold count values of at
  // least bytesEach bytes: a count read from a file is checked so before anything is
  // allocated or created for it. Any count (negative ones hold nothing) is safe to pass.
  void RequireRoomFor(std::int64_t count, std::int64_t bytesEach = kSmallestValueBytes);
  // Counts values a record creates without their being stored (columns brought to a
  // declared length, records filled with defaults) against an allowance of one value per
  // byte of the stream; raises "Stream read error" when a file asks for more than that.
  void ChargeCreated(std::int64_t values);

  std::int32_t ReadInteger();
  // Extended reals as written; an integer tag (8 to 64 bits) is read and converted.
  double ReadFloat();
  // Short and long strings are taken as Windows-1252 text, wide and UTF-8 strings as
  // Unicode; the result is UTF-8.
  std::string ReadString();
  // True exactly when the tag is the true tag; any other tag reads as false.
  bool ReadBoolean();
  void ReadListBegin();
  void ReadListEnd();
  // True when the next value is the end-of-list tag; the tag is not consumed.
  bool EndOfList();

 private:
  TValueTag ReadTag();
  void ReadBytes(void* data, std::size_t count);
  // ReadBytes when the buffer holds fewer than count bytes.
  void ReadBytesRefilling(char* data, std::size_t count);
  // Replaces the used-up buffer by the stream's next bytes; false when there are none.
  bool Refill();
  std::int64_t ReadIntegerPayload(TValueTag tag);
  std::string ReadCountedBytes(std::size_t count);

  std::istream& stream_;
  std::int64_t end_ = -1;    // the stream's size, when it is seekable
  std::int64_t start_ = 0;   // the stream's position when the reader was made
  std::int64_t createdAllowance_ = -1;  // unlimited when the size is unknown
  std::unique_ptr<char[]> buffer_;
  std::size_t next_ = 0;     // next unread byte of the buffer
  std::size_t filled_ = 0;   // bytes in the buffer
  std::int64_t pulled_ = 0;  // bytes taken from the stream so far
  bool failed_ = false;      // a read ran past the end
};

// Conversion between double and the 80-bit extended format (10 bytes, little-endian:
// 64-bit significand with explicit integer bit, then 15-bit exponent and sign). Exact
// for every double; the reverse rounds to nearest, ties to even.
void DoubleToExtended(double value, unsigned char bytes[10]);
double ExtendedToDouble(const unsigned char bytes[10]);

// Array records: an integer count (0 for an empty array) and then the elements. Reading
// a count <= 0 gives an empty array; a count the rest of the stream cannot hold raises
// "Stream read error" before anything is allocated.
void WriteRealArray(TWriter& writer, const std::vector<double>& values);
void ReadRealArray(TReader& reader, std::vector<double>& values);
void WriteIntegerArray(TWriter& writer, const std::vector<int>& values);
void ReadIntegerArray(TReader& reader, std::vector<int>& values);
void WriteBooleanArray(TWriter& writer, const std::vector<bool>& values);
void ReadBooleanArray(TReader& reader, std::vector<bool>& values);
void WriteStringArray(TWriter& writer, const std::vector<std::string>& values);
void ReadStringArray(TReader& reader, std::vector<std::string>& values);
// A real matrix is a row count and then one real array per row; an absent (empty)
// matrix is the single integer 0. Reading resizes the matrix to the row count read.
void WriteRealMatrix(TWriter& writer, const std::vector<std::vector<double>>& rows);
void ReadRealMatrix(TReader& reader, std::vector<std::vector<double>>& rows);

// Text conversion between UTF-8 and the fixed single-byte code page (Windows-1252) of
// short and long strings. Characters the code page lacks become '?'.
std::string Cp1252ToUtf8(const std::string& bytes);
bool IsSevenBitAscii(const std::string& text);

}  // namespace sarvenna
