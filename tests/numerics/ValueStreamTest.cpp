/*
 * Tests a tagged binary value stream: TWriter encodes integers, reals, strings, booleans and
 * lists, free helpers layer arrays and matrices on top, and TReader decodes the bytes back. Most
 * tests encode through Encode, then read the result with a TReader over an istringstream and
 * compare values or exact bytes. DoubleToExtended and ExtendedToDouble are checked on their own
 * against the ten-byte extended layout and its rounding. Other tests pin down the error messages:
 * kInvalidPropertyValue for a tag of the wrong kind, kStreamReadError for truncated or oversized
 * input. The last tests cover read-ahead handed back between successive readers and the writer's
 * fixed-size buffer.
 */
#include "numerics/ValueStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace sarvenna {
namespace {

using Bytes = std::vector<unsigned char>;

// The writer lives in its own block so it is destroyed before out.str() is taken;
// WriterBuffersUntilFullOrFlushed shows that bytes still in the buffer have not yet reached out.
template <typename WriteFn>
std::string Encode(WriteFn write) {
  std::ostringstream out;
  {
    TWriter writer(out);
    write(writer);
  }
  return out.str();
}

Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string FromBytes(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Only EValueStream is caught, so any other exception escapes and fails the test, as does a normal
// return; the message must match what() exactly.
void ExpectStreamError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    FAIL() << "expected EValueStream(\"" << message << "\")";
  } catch (const EValueStream& error) {
    EXPECT_EQ(error.what(), message);
  }
}

// Tag 2 carries one signed byte, tag 3 two bytes and tag 4 four bytes, all little-endian. For
// example, 200 exceeds 127, so it takes tag 3 as C8 00, and 70000 is 0x00011170, so it takes tag 4
// as 70 11 01 00.
TEST(ValueStreamTest, IntegersTakeTheNarrowestTag) {
  struct Case {
    std::int32_t value;
    Bytes encoded;
  };
  const std::vector<Case> cases = {
      {100, {2, 0x64}},
      {-128, {2, 0x80}},
      {127, {2, 0x7F}},
      {128, {3, 0x80, 0x00}},
      {200, {3, 0xC8, 0x00}},
      {-32768, {3, 0x00, 0x80}},
      {32768, {4, 0x00, 0x80, 0x00, 0x00}},
      {70000, {4, 0x70, 0x11, 0x01, 0x00}},
      {-70000, {4, 0x90, 0xEE, 0xFE, 0xFF}},
  };
  for (const auto& c : cases) {
    const std::string encoded = Encode([&](TWriter& w) { w.WriteInteger(c.value); });
    EXPECT_EQ(AsBytes(encoded), c.encoded) << "value " << c.value;
    std::istringstream in(encoded);
    TReader reader(in);
    EXPECT_EQ(reader.ReadInteger(), c.value);
  }
}

// ASCII text of up to 255 bytes takes tag 6. At 300 bytes it moves to tag 12, and any non-ASCII
// byte selects tag 20 whatever the length; the 255-byte case fixes the upper edge of tag 6.
TEST(ValueStreamTest, StringsChooseTagByLengthAndCharacters) {
  struct Case {
    std::string text;
    unsigned char tag;
  };
  const std::vector<Case> cases = {
      {"", 6},
      {"Lake 3: north", 6},
      {std::string(255, 'x'), 6},
      {std::string(300, 'a'), 12},
      {"caf\xC3\xA9", 20},     // é
      {"\xE2\x82\xAC 5", 20},  // € 5
  };
  for (const auto& c : cases) {
    const std::string encoded = Encode([&](TWriter& w) { w.WriteString(c.text); });
    ASSERT_FALSE(encoded.empty());
    EXPECT_EQ(static_cast<unsigned char>(encoded[0]), c.tag) << "text of length " << c.text.size();
    std::istringstream in(encoded);
    TReader reader(in);
    EXPECT_EQ(reader.ReadString(), c.text);
  }
}

// Tag 6 is followed by a one-byte count and that many single bytes. Tag 18 is followed by a
// four-byte count of UTF-16 code units, little-endian. The reader turns both into UTF-8.
TEST(ValueStreamTest, SingleByteAndWideStringsReadAsUtf8) {
  // Short string "€é" in Windows-1252, then wide string "Ωx" in UTF-16.
  const Bytes encoded = {6, 2, 0x80, 0xE9, 18, 2, 0, 0, 0, 0xA9, 0x03, 'x', 0};
  std::istringstream in(FromBytes(encoded));
  TReader reader(in);
  EXPECT_EQ(reader.ReadString(), "\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(reader.ReadString(), "\xCE\xA9x");
}

// The ten bytes are a 64-bit significand with an explicit integer bit, then the exponent biased by
// 16383 with the sign in the top bit. 1.0 therefore has significand 0x8000000000000000 and
// exponent 0x3FFF. 2^-1074 gets exponent 16383 - 1074 = 15309 = 0x3BCD.
TEST(ValueStreamTest, ExtendedRealsMatchTheEightyBitLayout) {
  struct Case {
    double value;
    Bytes encoded;  // significand (8 bytes, little-endian), then sign and exponent
  };
  const std::vector<Case> cases = {
      {1.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}},
      {-2.0, {0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0}},
      {0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {-0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {std::numeric_limits<double>::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F}},
      // The smallest subnormal double, 2^-1074, is a normal extended number.
      {std::numeric_limits<double>::denorm_min(), {0, 0, 0, 0, 0, 0, 0, 0x80, 0xCD, 0x3B}},
  };
  for (const auto& c : cases) {
    unsigned char bytes[10];
    DoubleToExtended(c.value, bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 10), c.encoded) << "value " << c.value;
  }
}

// Bits are compared rather than values, so -0.0 must keep its sign and subnormals must come back
// exactly. NaN is only checked with isnan, since its bits are not compared.
TEST(ValueStreamTest, EveryDoubleSurvivesTheExtendedRoundTrip) {
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           0.1,
                           -1.0 / 3.0,
                           6.02214076e23,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min() * 12345,
                           std::nextafter(std::numeric_limits<double>::min(), 0.0),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    unsigned char bytes[10];
    DoubleToExtended(value, bytes);
    const double back = ExtendedToDouble(bytes);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value))
        << "value " << value;
  }
  unsigned char bytes[10];
  DoubleToExtended(std::numeric_limits<double>::quiet_NaN(), bytes);
  EXPECT_TRUE(std::isnan(ExtendedToDouble(bytes)));
}

TEST(ValueStreamTest, ExtendedValuesOutsideDoubleRoundToNearestEven) {
  // Builds the ten bytes little-endian from a raw significand and sign-plus-exponent word and
  // decodes them.
  const auto extended = [](std::uint64_t significand, std::uint16_t signAndExponent) {
    Bytes bytes(10);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(significand >> (8 * i));
    bytes[8] = static_cast<unsigned char>(signAndExponent);
    bytes[9] = static_cast<unsigned char>(signAndExponent >> 8);
    return ExtendedToDouble(bytes.data());
  };
  // The explicit integer bit. A double keeps 52 fraction bits against the extended's 63, so
  // significand bit 10 is worth 2^-53 when the exponent is 0x3FFF.
  const std::uint64_t one = std::uint64_t{1} << 63;
  // 1 + 2^-53 lies halfway between 1 and the next double: ties go to the even 1.
  EXPECT_EQ(extended(one | (std::uint64_t{1} << 10), 0x3FFF), 1.0);
  // A little above halfway rounds up.
  EXPECT_EQ(extended(one | (std::uint64_t{1} << 10) | 1, 0x3FFF), 1.0 + 0x1p-52);
  // 2^2000 overflows to infinity, 2^-2000 underflows to zero, 2^-1075 (half the
  // smallest subnormal) ties to zero while 1.5 * 2^-1075 rounds up to it.
  EXPECT_EQ(extended(one, 16383 + 2000), std::numeric_limits<double>::infinity());
  EXPECT_EQ(extended(one, 16383 - 2000), 0.0);
  // Exponent 16383 - 1075 with significand 1.0 is exactly half of denorm_min, a tie that goes to
  // the even value zero; significand 1.5 on the next line is above the tie and rounds to
  // denorm_min.
  EXPECT_EQ(extended(one, 16383 - 1075), 0.0);
  EXPECT_EQ(extended(one | (one >> 1), 16383 - 1075), std::numeric_limits<double>::denorm_min());
  // An unnormalised significand (integer bit clear) still gives its value.
  EXPECT_EQ(extended(one >> 1, 0x3FFF), 0.5);
}

// ReadFloat accepts integer tags and converts them. 0xFB under tag 2 is -5. Tag 19 carries eight
// little-endian bytes, here only the top byte set, giving 2^56.
TEST(ValueStreamTest, RealsAreReadFromIntegerTags) {
  const Bytes encoded = {2,  0xFB, 3, 0xC8, 0x00, 4, 0x70, 0x11, 0x01, 0x00,
                         19, 0,    0, 0,    0,    0, 0,    0,    1};
  std::istringstream in(FromBytes(encoded));
  TReader reader(in);
  EXPECT_EQ(reader.ReadFloat(), -5.0);
  EXPECT_EQ(reader.ReadFloat(), 200.0);
  EXPECT_EQ(reader.ReadFloat(), 70000.0);
  EXPECT_EQ(reader.ReadFloat(), 0x1p56);
}

// Reading a value as the wrong kind throws kInvalidPropertyValue, except ReadBoolean, which
// returns false for any tag other than true.
TEST(ValueStreamTest, TagsOfTheWrongKindAreRejected) {
  const std::string stringValue = Encode([](TWriter& w) { w.WriteString("x"); });
  const std::string realValue = Encode([](TWriter& w) { w.WriteFloat(1.5); });
  const std::string integerValue = Encode([](TWriter& w) { w.WriteInteger(1); });
  const auto readAs = [](const std::string& bytes, const std::function<void(TReader&)>& read) {
    std::istringstream in(bytes);
    TReader reader(in);
    read(reader);
  };
  const auto expectInvalid = [&](const std::string& bytes,
                                 const std::function<void(TReader&)>& read) {
    ExpectStreamError([&] { readAs(bytes, read); }, kInvalidPropertyValue);
  };
  expectInvalid(stringValue, [](TReader& r) { r.ReadInteger(); });
  expectInvalid(realValue, [](TReader& r) { r.ReadInteger(); });
  expectInvalid(stringValue, [](TReader& r) { r.ReadFloat(); });
  expectInvalid(integerValue, [](TReader& r) { r.ReadString(); });
  expectInvalid(integerValue, [](TReader& r) { r.ReadListBegin(); });
  // A boolean is true only for the true tag.
  readAs(integerValue, [](TReader& r) { EXPECT_FALSE(r.ReadBoolean()); });
}

// One value of every kind and every array kind, inside a list.
void WriteEveryKind(TWriter& w) {
  w.WriteListBegin();
  w.WriteInteger(-7);
  w.WriteInteger(1 << 20);
  w.WriteFloat(3.25);
  w.WriteFloat(std::numeric_limits<double>::denorm_min());
  w.WriteString("species");
  w.WriteString(
      "Kl\xC3\xBC"
      "ft");
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  // -0.0 tests that signs survive inside arrays, 1e300 tests range, and the empty array covers the
  // zero-count case.
  WriteRealArray(w, {1.5, -0.0, 1e300});
  WriteRealArray(w, {});
  WriteIntegerArray(w, {0, 300, -70000});
  WriteBooleanArray(w, {true, false, true});
  // The 260-character element forces the long-string tag inside an array.
  WriteStringArray(w, {"a", "", std::string(260, 'b')});
  // The empty middle row checks that a matrix keeps zero-length rows in place.
  WriteRealMatrix(w, {{1, 2}, {}, {3}});
  WriteRealMatrix(w, {});
  w.WriteListEnd();
}

TEST(ValueStreamTest, EveryKindRoundTrips) {
  const std::string encoded = Encode(WriteEveryKind);
  std::istringstream in(encoded);
  TReader r(in);
  r.ReadListBegin();
  EXPECT_FALSE(r.EndOfList());
  EXPECT_EQ(r.ReadInteger(), -7);
  EXPECT_EQ(r.ReadInteger(), 1 << 20);
  EXPECT_EQ(r.ReadFloat(), 3.25);
  EXPECT_EQ(r.ReadFloat(), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(r.ReadString(), "species");
  EXPECT_EQ(r.ReadString(),
            "Kl\xC3\xBC"
            "ft");
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  // The vectors are filled beforehand (reals holds the one element 9, matrix holds four rows) to
  // show that the Read helpers replace the contents rather than append.
  std::vector<double> reals{9};
  ReadRealArray(r, reals);
  EXPECT_EQ(reals, (std::vector<double>{1.5, -0.0, 1e300}));
  // == treats -0.0 as equal to 0.0, so the sign is checked on its own.
  EXPECT_TRUE(std::signbit(reals[1]));
  ReadRealArray(r, reals);
  EXPECT_TRUE(reals.empty());
  std::vector<int> integers;
  ReadIntegerArray(r, integers);
  EXPECT_EQ(integers, (std::vector<int>{0, 300, -70000}));
  std::vector<bool> booleans;
  ReadBooleanArray(r, booleans);
  EXPECT_EQ(booleans, (std::vector<bool>{true, false, true}));
  std::vector<std::string> strings;
  ReadStringArray(r, strings);
  EXPECT_EQ(strings, (std::vector<std::string>{"a", "", std::string(260, 'b')}));
  std::vector<std::vector<double>> matrix{{7}, {7}, {7}, {7}};
  ReadRealMatrix(r, matrix);
  EXPECT_EQ(matrix, (std::vector<std::vector<double>>{{1, 2}, {}, {3}}));
  ReadRealMatrix(r, matrix);
  EXPECT_TRUE(matrix.empty());
  EXPECT_TRUE(r.EndOfList());
  r.ReadListEnd();
  // After ReadListEnd nothing remains, so the reader has consumed exactly the encoded bytes.
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST(ValueStreamTest, EmptyRealArrayIsTheSingleIntegerZero) {
  // An empty real array is written as just the integer 0 under tag 2.
  EXPECT_EQ(AsBytes(Encode([](TWriter& w) { WriteRealArray(w, {}); })), (Bytes{2, 0}));
  // A negative count also reads as an empty array.
  std::istringstream in(FromBytes({2, 0xFF}));
  TReader reader(in);
  std::vector<double> values{1, 2};
  ReadRealArray(reader, values);
  EXPECT_TRUE(values.empty());
}

TEST(ValueStreamTest, StreamCutAtAnyByteRaisesReadError) {
  const std::string encoded = Encode(WriteEveryKind);
  // Every proper prefix, including the empty one, must fail with kStreamReadError. The reads
  // mirror WriteEveryKind, so a wrong-kind error cannot occur first.
  for (std::size_t length = 0; length < encoded.size(); ++length) {
    std::istringstream in(encoded.substr(0, length));
    TReader r(in);
    try {
      r.ReadListBegin();
      r.ReadInteger();
      r.ReadInteger();
      r.ReadFloat();
      r.ReadFloat();
      r.ReadString();
      r.ReadString();
      r.ReadBoolean();
      r.ReadBoolean();
      std::vector<double> reals;
      ReadRealArray(r, reals);
      ReadRealArray(r, reals);
      std::vector<int> integers;
      ReadIntegerArray(r, integers);
      std::vector<bool> booleans;
      ReadBooleanArray(r, booleans);
      std::vector<std::string> strings;
      ReadStringArray(r, strings);
      std::vector<std::vector<double>> matrix;
      ReadRealMatrix(r, matrix);
      ReadRealMatrix(r, matrix);
      r.EndOfList();
      r.ReadListEnd();
      FAIL() << "no error for a stream cut at byte " << length;
    } catch (const EValueStream& error) {
      EXPECT_STREQ(error.what(), kStreamReadError) << "cut at byte " << length;
    }
  }
}

// Values spread over several buffers read back whole, and a reader hands what it read
// ahead back to the stream, so that the next reader of the stream goes on from there.
TEST(ValueStreamTest, ReadersTakeTurnsOnOneStream) {
  // Each real costs one tag byte plus ten data bytes, so 20000 * 11 = 220,000 bytes.
  const int count = 20000;  // 220,000 bytes of reals: several buffers
  const std::string text(70000, 'x');
  const std::string encoded = Encode([&](TWriter& w) {
    for (int i = 0; i < count; ++i) w.WriteFloat(0.5 * i - 7);
    w.WriteString(text);
    // A list end with no matching begin is written here and later accepted by the second reader's
    // EndOfList and ReadListEnd.
    w.WriteListEnd();
    w.WriteInteger(42);
  });
  std::istringstream in(encoded);
  {
    // The first reader is destroyed after seven values. The second must resume at value 7, which
    // only works if the first returned its read-ahead bytes to the stream.
    TReader first(in);
    for (int i = 0; i < 7; ++i) ASSERT_EQ(first.ReadFloat(), 0.5 * i - 7) << "value " << i;
  }
  {
    TReader second(in);
    for (int i = 7; i < count; ++i) ASSERT_EQ(second.ReadFloat(), 0.5 * i - 7) << "value " << i;
    EXPECT_EQ(second.ReadString(), text);
    EXPECT_TRUE(second.EndOfList());
    second.ReadListEnd();
  }
  TReader third(in);
  EXPECT_EQ(third.ReadInteger(), 42);
  // Once the data is used up, both a value read and EndOfList throw kStreamReadError.
  ExpectStreamError([&] { third.ReadInteger(); }, kStreamReadError);
  ExpectStreamError([&] { third.EndOfList(); }, kStreamReadError);
}

TEST(ValueStreamTest, CorruptLengthsEndInReadErrorWithoutHugeAllocation) {
  // A long string claiming 4 GiB, and a real array claiming two billion elements.
  ExpectStreamError(
      [] {
        // Tag 12 with a four-byte length of 0xFFFFFFFF but one byte of text must end in a read
        // error. A std::bad_alloc from reserving the claimed size would escape ExpectStreamError
        // and fail the test.
        std::istringstream in(FromBytes({12, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}));
        TReader(in).ReadString();
      },
      kStreamReadError);
  ExpectStreamError(
      [] {
        // Bytes 00 94 35 77 little-endian give 2,000,000,000 elements, followed by a single real
        // read from integer tags, so reading must run out of data.
        std::istringstream in(FromBytes({4, 0x00, 0x94, 0x35, 0x77, 2, 1}));
        TReader reader(in);
        std::vector<double> values;
        ReadRealArray(reader, values);
      },
      kStreamReadError);
}

TEST(ValueStreamTest, WriterBuffersUntilFullOrFlushed) {
  std::ostringstream out;
  TWriter writer(out);
  // This integer is two bytes and stays buffered, so nothing has reached out yet.
  writer.WriteInteger(1);
  EXPECT_TRUE(out.str().empty());
  for (std::size_t i = 0; i < TWriter::kBufferSize; ++i) writer.WriteBoolean(true);
  // With one-byte booleans the total is kBufferSize + 2 bytes. Exactly one full buffer has been
  // written out and two bytes are still held.
  EXPECT_EQ(out.str().size(), TWriter::kBufferSize);
  // FlushBuffer pushes out the two remaining bytes.
  writer.FlushBuffer();
  EXPECT_EQ(out.str().size(), TWriter::kBufferSize + 2);
}

}  // namespace
}  // namespace sarvenna
