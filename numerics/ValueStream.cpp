/*
 * Encodes and decodes a stream of typed values, each a one-byte tag followed by a little-endian
 * payload, and builds array records on top of them. TWriter collects bytes in a fixed-size vector
 * and passes them to the stream whenever it fills or on FlushBuffer. TReader reads ahead in blocks
 * and counts the bytes it has pulled, which lets it check counts read from the file against the
 * bytes left and, when destroyed, seek the stream back to just past the last byte used. Reals pass
 * through an 80-bit extended conversion, and stored Windows-1252 or UTF-16 text becomes UTF-8 on
 * reading. Array helpers write a count and then the elements, and replace the caller's vector only
 * after every element has been read.
 */
#include "numerics/ValueStream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace sarvenna {

namespace {

// Writes the low count bytes of value, least significant first; 300 with count 2 gives 0x2C 0x01.
// Higher bytes are dropped, so the caller picks a width that holds the value.
void StoreLittleEndian(std::uint64_t value, unsigned char* bytes, int count) {
  for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Inverse of StoreLittleEndian: byte i supplies bits 8*i and up, and the result is zero-extended,
// so callers cast to a signed type when they need sign extension.
std::uint64_t LoadLittleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return value;
}

// Unicode code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five unused bytes.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point in one to four bytes by its range; 0xE9 takes the two-byte branch: 0xC0 |
// 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// UTF-16 code units (little-endian pairs of bytes) to UTF-8; unpaired surrogates become
// the replacement character.
std::string Utf16ToUtf8(const std::string& bytes) {
  std::string out;
  // A trailing odd byte does not form a whole unit and is ignored.
  const std::size_t units = bytes.size() / 2;
  const auto unitAt = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t unit = unitAt(i);
    // A high surrogate combines only with a low surrogate right after it; 0xD83D followed by
    // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const char16_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
        // Skips the low surrogate that was just consumed.
        ++i;
        continue;
      }
    }
    // Any surrogate left over here had no partner, in either order.
    if (unit >= 0xD800 && unit <= 0xDFFF)
      AppendUtf8(out, 0xFFFD);
    else
      AppendUtf8(out, unit);
  }
  return out;
}

}  // namespace

// Maps each stored byte to one code point and appends its UTF-8 form; ASCII bytes are copied
// unchanged, so the output is at least as long as the input, which the reserve below accounts for.
std::string Cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else if (byte < 0xA0) {
      // Bytes 0x80 to 0x9F go through the table; an unused entry falls back to the byte's own
      // value as a code point.
      const char32_t code = kCp1252High[byte - 0x80];
      AppendUtf8(out, code != 0 ? code : byte);
    } else {
      // Bytes 0xA0 and up have the same value as their code point, so 0xE9 becomes 0xC3 0xA9.
      AppendUtf8(out, byte);
    }
  }
  return out;
}

// Decides the writer's string tag: a single byte of 0x80 or higher forces the UTF-8 form.
bool IsSevenBitAscii(const std::string& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Splits the double into sign, exponent and fraction and rebuilds them in the wider layout, where
// the integer bit is explicit and the bias is 16383 instead of 1023. For 1.0 the exponent goes
// from 1023 to 16383 and the significand becomes 1 << 63.
void DoubleToExtended(double value, unsigned char bytes[10]) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const std::uint16_t sign = (bits >> 63) ? 0x8000 : 0;
  const int biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t significand = 0;
  std::uint16_t exponent = 0;
  if (biasedExponent == 0x7FF) {
    // Infinity keeps only the integer bit; a NaN keeps its payload under it.
    exponent = 0x7FFF;
    significand = (std::uint64_t{1} << 63) | (fraction << 11);
  } else if (biasedExponent == 0) {
    // Zero (either sign) keeps a zero significand and exponent, leaving only the sign bit set.
    if (fraction != 0) {
      // Subnormal doubles are normal numbers in the wider exponent range.
      const int shift = std::countl_zero(fraction);
      significand = fraction << shift;
      // Shifting the leading one of the fraction up to bit 63 takes shift bits, 11 more than a
      // normal value needs. The smallest subnormal has fraction 1, so shift is 63 and the exponent
      // is 16383 - 1022 - 52 = 15309, which is 2^-1074.
      exponent = static_cast<std::uint16_t>(16383 - 1022 - (shift - 11));
    }
  } else {
    significand = (std::uint64_t{1} << 63) | (fraction << 11);
    exponent = static_cast<std::uint16_t>(biasedExponent - 1023 + 16383);
  }
  StoreLittleEndian(significand, bytes, 8);
  StoreLittleEndian(exponent | sign, bytes + 8, 2);
}

// Undoes DoubleToExtended and also accepts values it never produces: unnormalised significands,
// exponents out of double range and bits lost below the double's precision.
double ExtendedToDouble(const unsigned char bytes[10]) {
  std::uint64_t significand = LoadLittleEndian(bytes, 8);
  const auto top = static_cast<std::uint16_t>(LoadLittleEndian(bytes + 8, 2));
  const bool negative = (top & 0x8000) != 0;
  const int biasedExponent = top & 0x7FFF;
  const double signFactor = negative ? -1.0 : 1.0;

  if (biasedExponent == 0x7FFF) {
    const std::uint64_t payload = significand & ~(std::uint64_t{1} << 63);
    if (payload == 0) return signFactor * std::numeric_limits<double>::infinity();
    // The payload's upper 52 bits below the integer bit become the double's fraction.
    std::uint64_t doubleBits = (std::uint64_t{0x7FF} << 52) | (payload >> 11);
    // If those bits are all zero the result would read as infinity, so a fraction bit is set to
    // keep it a NaN.
    if ((doubleBits & ((std::uint64_t{1} << 52) - 1)) == 0) doubleBits |= std::uint64_t{1} << 51;
    if (negative) doubleBits |= std::uint64_t{1} << 63;
    return std::bit_cast<double>(doubleBits);
  }
  if (significand == 0) return negative ? -0.0 : 0.0;

  // value = significand * 2^(e - 16383 - 63), with e = 1 for the denormal exponent.
  // Normalise so that the top bit is set, then round to the double's 53 bits (fewer in
  // the subnormal range), ties to even.
  int exponent = (biasedExponent == 0 ? 1 : biasedExponent) - 16383;
  // Normalising also handles stored values whose integer bit is clear, as well as denormals.
  const int shiftUp = std::countl_zero(significand);
  significand <<= shiftUp;
  exponent -= shiftUp;  // value = 1.xxx * 2^exponent
  // Magnitudes of 2^1024 and above cannot be a double.
  if (exponent > 1023) return signFactor * std::numeric_limits<double>::infinity();

  int dropBits = 11;  // 64 - 53
  // Below the normal range each step down of the exponent loses one more bit: an exponent of -1074
  // drops 63 bits and keeps only the top one, the smallest subnormal.
  if (exponent < -1022) dropBits += -1022 - exponent;
  std::uint64_t kept = 0;
  bool roundUp = false;
  // At 65 or more dropped bits even the top bit lies under half of the smallest step, so the value
  // rounds to zero.
  if (dropBits >= 65) {
    kept = 0;
  } else if (dropBits == 64) {
    kept = 0;
    // At exactly half the tie goes to the even result, zero, so only a larger significand rounds
    // up.
    roundUp = significand > (std::uint64_t{1} << 63);  // above half of the smallest step
  } else {
    kept = significand >> dropBits;
    const std::uint64_t remainder = significand & ((std::uint64_t{1} << dropBits) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropBits - 1);
    // Round to nearest, ties to even: with 11 dropped bits a remainder above 1024 rounds up, and
    // exactly 1024 rounds up only when kept is odd.
    roundUp = remainder > half || (remainder == half && (kept & 1) != 0);
  }
  // A carry can reach 2^53 (or 2^52 for subnormals); ldexp below then gives the next power of two,
  // or infinity past the largest double.
  if (roundUp) ++kept;

  double magnitude;
  if (exponent < -1022) {
    // kept counts units of the smallest subnormal, 2^-1074; a carry into 2^52 is the
    // smallest normal number and is still exact here.
    magnitude = std::ldexp(static_cast<double>(kept), -1074);
  } else {
    // kept holds 53 significant bits (54 after a carry), value = kept * 2^(exponent-52).
    magnitude = std::ldexp(static_cast<double>(kept), exponent - 52);
  }
  return signFactor * magnitude;
}

// ---------------------------------------------------------------------------------------
// TWriter

TWriter::TWriter(std::ostream& stream) : stream_(stream) {
  // The buffer never grows past kBufferSize, so reserving here avoids any reallocation.
  buffer_.reserve(kBufferSize);
}

TWriter::~TWriter() {
  try {
    FlushBuffer();
  } catch (...) {
    // A destructor must not throw; a caller that needs to know flushes first.
  }
}

// Besides writing out the buffered bytes this also flushes the stream, so the data reaches the
// stream's own destination.
void TWriter::FlushBuffer() {
  if (!buffer_.empty()) {
    stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }
  stream_.flush();
}

// Copies into the buffer in chunks and writes the buffer to the stream only when it is full and
// more bytes remain, so a full buffer can stay pending until the next write or flush.
void TWriter::WriteBytes(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const char*>(data);
  while (count > 0) {
    if (buffer_.size() == kBufferSize) {
      stream_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
      buffer_.clear();
    }
    const std::size_t chunk = std::min(count, kBufferSize - buffer_.size());
    buffer_.insert(buffer_.end(), bytes, bytes + chunk);
    bytes += chunk;
    count -= chunk;
  }
}

void TWriter::WriteTag(TValueTag tag) {
  const auto byte = static_cast<unsigned char>(tag);
  WriteBytes(&byte, 1);
}

// Picks the narrowest of three widths; -1 becomes Int8 with 0xFF, and 300 becomes Int16 with 0x2C
// 0x01.
void TWriter::WriteInteger(std::int32_t value) {
  unsigned char payload[4];
  int width;
  if (value >= -128 && value <= 127) {
    WriteTag(TValueTag::Int8);
    width = 1;
  } else if (value >= -32768 && value <= 32767) {
    WriteTag(TValueTag::Int16);
    width = 2;
  } else {
    WriteTag(TValueTag::Int32);
    width = 4;
  }
  StoreLittleEndian(static_cast<std::uint32_t>(value), payload, width);
  WriteBytes(payload, static_cast<std::size_t>(width));
}

// Every real takes 11 bytes: the Extended tag and the 10-byte payload, even for integral values.
void TWriter::WriteFloat(double value) {
  unsigned char payload[10];
  DoubleToExtended(value, payload);
  WriteTag(TValueTag::Extended);
  WriteBytes(payload, sizeof payload);
}

void TWriter::WriteString(const std::string& text) {
  unsigned char length[4];
  // Non-ASCII text always gets the UTF-8 tag and a 4-byte length, even when short, because the
  // short and long forms are read back as Windows-1252.
  if (!IsSevenBitAscii(text)) {
    WriteTag(TValueTag::Utf8String);
    StoreLittleEndian(text.size(), length, 4);
    WriteBytes(length, 4);
  } else if (text.size() < 256) {
    WriteTag(TValueTag::ShortString);
    length[0] = static_cast<unsigned char>(text.size());
    WriteBytes(length, 1);
  } else {
    WriteTag(TValueTag::LongString);
    StoreLittleEndian(text.size(), length, 4);
    WriteBytes(length, 4);
  }
  WriteBytes(text.data(), text.size());
}

void TWriter::WriteBoolean(bool value) {
  WriteTag(value ? TValueTag::True : TValueTag::False);
}

void TWriter::WriteListBegin() {
  WriteTag(TValueTag::ListBegin);
}

void TWriter::WriteListEnd() {
  WriteTag(TValueTag::EndOfList);
}

// ---------------------------------------------------------------------------------------
// TReader

TReader::TReader(std::istream& stream)
    : stream_(stream), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  // A stream that cannot report its position leaves end_ at -1, which turns off the size checks
  // and the creation allowance.
  const std::istream::pos_type start = stream_.tellg();
  if (start == std::istream::pos_type(-1)) return;
  stream_.seekg(0, std::ios::end);
  const std::istream::pos_type end = stream_.tellg();
  stream_.seekg(start);
  // Only a successful seek and tell set the bounds; the stream is put back at start either way.
  if (end != std::istream::pos_type(-1) && stream_) {
    end_ = static_cast<std::int64_t>(end);
    start_ = static_cast<std::int64_t>(start);
    createdAllowance_ = end_ - start_;
  }
  // Clears any failbit left by a failed seek, so the first Refill does not stop on it.
  stream_.clear(stream_.rdstate() & ~std::ios::failbit);
}

TReader::~TReader() {
  if (failed_) return;  // the stream stays as the failed read left it
  // Reading ahead may have met the end of the stream, which the caller never did.
  stream_.clear();
  // Bytes read ahead into the buffer but not used; seeking back by this amount leaves the stream
  // just past the last value read.
  const std::size_t unread = filled_ - next_;
  if (unread > 0) stream_.seekg(-static_cast<std::streamoff>(unread), std::ios_base::cur);
}

std::int64_t TReader::RemainingBytes() {
  if (end_ < 0) return std::numeric_limits<std::int64_t>::max();
  // The logical position is the start plus everything pulled minus what still waits in the buffer;
  // start 100, pulled 65536 and 65526 unread give 110.
  const std::int64_t at = start_ + pulled_ - static_cast<std::int64_t>(filled_ - next_);
  return std::max<std::int64_t>(0, end_ - at);
}

void TReader::RequireRoomFor(std::int64_t count, std::int64_t bytesEach) {
  if (count <= 0) return;
  bytesEach = std::max<std::int64_t>(bytesEach, 1);
  // Dividing the remaining bytes instead of multiplying count by bytesEach keeps the test from
  // overflowing; 10 bytes left at 4 bytes each allow 2, so a count of 3 throws.
  if (count > RemainingBytes() / bytesEach) throw EValueStream(kStreamReadError);
}

bool TReader::Refill() {
  // The buffer is emptied before the stream is checked, so a failed refill leaves no stale bytes
  // to read.
  next_ = 0;
  filled_ = 0;
  if (!stream_.good()) return false;
  // A short read sets eof and fail, and the next Refill stops at the good() check; gcount still
  // reports the bytes that arrived.
  stream_.read(buffer_.get(), static_cast<std::streamsize>(kBufferSize));
  filled_ = static_cast<std::size_t>(stream_.gcount());
  pulled_ += static_cast<std::int64_t>(filled_);
  return filled_ > 0;
}

void TReader::ReadBytes(void* data, std::size_t count) {
  if (count <= filled_ - next_) {
    std::memcpy(data, buffer_.get() + next_, count);
    next_ += count;
    return;
  }
  ReadBytesRefilling(static_cast<char*>(data), count);
}

void TReader::ReadBytesRefilling(char* data, std::size_t count) {
  while (count > 0) {
    if (next_ == filled_ && !Refill()) {
      // Marks the failure so the destructor does not seek on a stream in its failed state.
      failed_ = true;
      throw EValueStream(kStreamReadError);
    }
    const std::size_t piece = std::min(count, filled_ - next_);
    std::memcpy(data, buffer_.get() + next_, piece);
    next_ += piece;
    data += piece;
    count -= piece;
  }
}

TValueTag TReader::ReadTag() {
  unsigned char byte;
  ReadBytes(&byte, 1);
  return static_cast<TValueTag>(byte);
}

std::int64_t TReader::ReadIntegerPayload(TValueTag tag) {
  unsigned char payload[8];
  switch (tag) {
    case TValueTag::Int8:
      ReadBytes(payload, 1);
      // Each cast narrows to the stored width before widening, which sign-extends: 0xFF reads as
      // -1. Int64 is accepted here, for ReadFloat, but not by ReadInteger.
      return static_cast<std::int8_t>(payload[0]);
    case TValueTag::Int16:
      ReadBytes(payload, 2);
      return static_cast<std::int16_t>(LoadLittleEndian(payload, 2));
    case TValueTag::Int32:
      ReadBytes(payload, 4);
      return static_cast<std::int32_t>(LoadLittleEndian(payload, 4));
    case TValueTag::Int64:
      ReadBytes(payload, 8);
      return static_cast<std::int64_t>(LoadLittleEndian(payload, 8));
    default:
      throw EValueStream(kInvalidPropertyValue);
  }
}

std::string TReader::ReadCountedBytes(std::size_t count) {
  // Read in pieces so that a corrupt length cannot make us allocate more than the
  // stream actually holds.
  RequireRoomFor(static_cast<std::int64_t>(count));
  std::string bytes;
  constexpr std::size_t kPiece = 1 << 16;
  // The string grows by at most kPiece bytes ahead of the data actually read, which also bounds
  // allocation for streams whose size is unknown.
  while (bytes.size() < count) {
    const std::size_t piece = std::min(kPiece, count - bytes.size());
    const std::size_t start = bytes.size();
    bytes.resize(start + piece);
    ReadBytes(bytes.data() + start, piece);
  }
  return bytes;
}

std::int32_t TReader::ReadInteger() {
  const TValueTag tag = ReadTag();
  // Int64 is refused here because its value may not fit the 32-bit result.
  if (tag != TValueTag::Int8 && tag != TValueTag::Int16 && tag != TValueTag::Int32)
    throw EValueStream(kInvalidPropertyValue);
  return static_cast<std::int32_t>(ReadIntegerPayload(tag));
}

double TReader::ReadFloat() {
  const TValueTag tag = ReadTag();
  if (tag == TValueTag::Extended) {
    unsigned char payload[10];
    ReadBytes(payload, sizeof payload);
    return ExtendedToDouble(payload);
  }
  // An integer tag converts to a double; any other tag throws from ReadIntegerPayload.
  return static_cast<double>(ReadIntegerPayload(tag));
}

std::string TReader::ReadString() {
  const TValueTag tag = ReadTag();
  unsigned char length[4];
  switch (tag) {
    case TValueTag::ShortString:
      ReadBytes(length, 1);
      return Cp1252ToUtf8(ReadCountedBytes(length[0]));
    case TValueTag::LongString:
      ReadBytes(length, 4);
      return Cp1252ToUtf8(ReadCountedBytes(LoadLittleEndian(length, 4)));
    case TValueTag::WideString:
      ReadBytes(length, 4);
      // The stored length counts UTF-16 units, two bytes each.
      return Utf16ToUtf8(ReadCountedBytes(2 * LoadLittleEndian(length, 4)));
    case TValueTag::Utf8String:
      ReadBytes(length, 4);
      // UTF-8 text is returned as stored, without checking it.
      return ReadCountedBytes(LoadLittleEndian(length, 4));
    default:
      throw EValueStream(kInvalidPropertyValue);
  }
}

bool TReader::ReadBoolean() {
  return ReadTag() == TValueTag::True;
}

void TReader::ReadListBegin() {
  if (ReadTag() != TValueTag::ListBegin) throw EValueStream(kInvalidPropertyValue);
}

void TReader::ReadListEnd() {
  if (ReadTag() != TValueTag::EndOfList) throw EValueStream(kInvalidPropertyValue);
}

bool TReader::EndOfList() {
  // Peeks without consuming: next_ is not advanced, so the following ReadTag or ReadListEnd still
  // sees this byte.
  if (next_ == filled_ && !Refill()) {
    failed_ = true;
    throw EValueStream(kStreamReadError);
  }
  return static_cast<unsigned char>(buffer_[next_]) ==
         static_cast<unsigned char>(TValueTag::EndOfList);
}

void TReader::ChargeCreated(std::int64_t values) {
  // A negative allowance means the stream's size is unknown and nothing is charged.
  if (values <= 0 || createdAllowance_ < 0) return;
  // The allowance is the stream's byte count at construction and only falls, so all records read
  // through one reader share it.
  if (values > createdAllowance_) throw EValueStream(kStreamReadError);
  createdAllowance_ -= values;
}

// ---------------------------------------------------------------------------------------
// Array records

namespace {

// Reads the element count of an array record; a count <= 0 is an empty array.
std::size_t ReadCount(TReader& reader) {
  const std::int32_t count = reader.ReadInteger();
  // Every element is at least a tag byte, so the default of one byte each bounds the count;
  // negative counts pass this check and become 0 below.
  reader.RequireRoomFor(count);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

template <typename T, typename WriteElement>
void WriteArray(TWriter& writer, const std::vector<T>& values, WriteElement writeElement) {
  // The size is narrowed to 32 bits for WriteInteger.
  writer.WriteInteger(static_cast<std::int32_t>(values.size()));
  for (const auto& value : values) writeElement(value);
}

// Elements are appended one by one (never reserved from the count): a count the stream
// could hold may still stand for values that are not there.
template <typename T, typename ReadElement>
void ReadArray(TReader& reader, std::vector<T>& values, ReadElement readElement) {
  const std::size_t count = ReadCount(reader);
  // Filling a separate vector and moving it in at the end leaves the caller's vector untouched
  // when an element read throws.
  std::vector<T> result;
  for (std::size_t i = 0; i < count; ++i) result.push_back(readElement());
  values = std::move(result);
}

}  // namespace

void WriteRealArray(TWriter& writer, const std::vector<double>& values) {
  WriteArray(writer, values, [&](double v) { writer.WriteFloat(v); });
}

void ReadRealArray(TReader& reader, std::vector<double>& values) {
  ReadArray(reader, values, [&] { return reader.ReadFloat(); });
}

void WriteIntegerArray(TWriter& writer, const std::vector<int>& values) {
  WriteArray(writer, values, [&](int v) { writer.WriteInteger(v); });
}

void ReadIntegerArray(TReader& reader, std::vector<int>& values) {
  ReadArray(reader, values, [&] { return static_cast<int>(reader.ReadInteger()); });
}

void WriteBooleanArray(TWriter& writer, const std::vector<bool>& values) {
  WriteArray(writer, values, [&](bool v) { writer.WriteBoolean(v); });
}

void ReadBooleanArray(TReader& reader, std::vector<bool>& values) {
  ReadArray(reader, values, [&] { return reader.ReadBoolean(); });
}

void WriteStringArray(TWriter& writer, const std::vector<std::string>& values) {
  WriteArray(writer, values, [&](const std::string& v) { writer.WriteString(v); });
}

void ReadStringArray(TReader& reader, std::vector<std::string>& values) {
  ReadArray(reader, values, [&] { return reader.ReadString(); });
}

void WriteRealMatrix(TWriter& writer, const std::vector<std::vector<double>>& rows) {
  WriteArray(writer, rows, [&](const std::vector<double>& row) { WriteRealArray(writer, row); });
}

// Each row is read as its own real array, so each row's count is checked against the remaining
// bytes in turn.
void ReadRealMatrix(TReader& reader, std::vector<std::vector<double>>& rows) {
  ReadArray(reader, rows, [&] {
    std::vector<double> row;
    ReadRealArray(reader, row);
    return row;
  });
}

}  // namespace sarvenna
