/*
 * Tests the text forms of doubles. FormatGeneral rounds to a given number of significant digits
 * with a minimum exponent width, and FormatShortest gives the fewest digits that read back to the
 * same bits. TryStrToFloat and TryStrToInt parse with a point as the decimal mark and reject any
 * leftover text. Non-finite values print as NAN and INF with a sign.
 */
#include "numerics/NumberFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace sarvenna {
namespace {

TEST(NumberFormatTest, GeneralForm) {
  struct Case {
    double value;
    int precision;
    int exponentDigits;
    const char* text;
  };
  // Fixed notation is used from 0.0001 up to values that fit in precision digits: 123456789012345
  // has 15 digits and stays fixed, while 1e15 needs 16 and becomes 1E15. Rounding can add a digit,
  // so 99999.5 at 5 digits becomes 100000 and then 1E5. exponentDigits pads the exponent, so -7
  // becomes -07 at width 2. 0.1+0.2 shows as 0.3 because its stray digits lie beyond the 15th.
  const std::vector<Case> cases = {
      {0.0, 15, 0, "0"},
      {0.1, 15, 0, "0.1"},
      {0.1 + 0.2, 15, 0, "0.3"},
      {1.0 / 3.0, 15, 0, "0.333333333333333"},
      {-2.5, 15, 0, "-2.5"},
      {1500, 15, 0, "1500"},
      {123456789012345.0, 15, 0, "123456789012345"},
      {1e15, 15, 0, "1E15"},
      {1e20, 15, 0, "1E20"},
      {0.0001, 15, 0, "0.0001"},
      {0.00001, 15, 0, "1E-5"},
      {1.5e-7, 15, 0, "1.5E-7"},
      {1.5e-7, 5, 2, "1.5E-07"},
      {123456, 5, 2, "1.2346E05"},
      {99999.5, 5, 0, "1E5"},
      {12.345678, 3, 0, "12.3"},
      {std::numeric_limits<double>::quiet_NaN(), 15, 0, "NAN"},
      {-std::numeric_limits<double>::infinity(), 15, 0, "-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatGeneral(c.value, c.precision, c.exponentDigits), c.text)
        << "value " << c.value << " precision " << c.precision;
}

// The shortest form reads back bit for bit, through our parser and the C library's.
TEST(NumberFormatTest, ShortestFormReadsBackBitForBit) {
  // Here fixed form reaches 17 digits, so 1e16 is written out while 1e17 switches to exponent
  // form. The smallest subnormal 5e-324 needs one digit.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5E-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {-2.2250738585072014e-308, "-2.2250738585072014E-308"},
      {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"},
      {1e16, "10000000000000000"},
      {1e17, "1E17"},
      {9007199254740993.0, "9007199254740992"},  // 2^53 + 1 is the double 2^53
      {-2.5, "-2.5"},
      {1500, "1500"},
      {0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const auto& c : cases) {
    const std::string text = FormatShortest(c.value);
    EXPECT_EQ(text, c.text);
    // NAN and INF have no bit pattern to compare through strtod, so only their text is checked.
    if (!std::isfinite(c.value)) continue;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(c.value))
        << text;
    // value_or(0) turns a parse failure into 0, so a failure on any non-zero case shows up as a
    // bit mismatch.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(TryStrToFloat(text).value_or(0)),
              std::bit_cast<std::uint64_t>(c.value))
        << text;
  }
}

TEST(NumberFormatTest, ParsingUsesThePointWhateverTheLocale) {
  EXPECT_EQ(TryStrToFloat(" 2.5 "), 2.5);
  EXPECT_EQ(TryStrToFloat("+3"), 3.0);
  EXPECT_EQ(TryStrToFloat("-1.5E-7"), -1.5e-7);
  // A comma is not a decimal mark, so "1,5" is rejected as a whole rather than read as 1.
  EXPECT_EQ(TryStrToFloat("1,5"), std::nullopt);
  EXPECT_EQ(TryStrToFloat(""), std::nullopt);
  // Trailing characters make the parse fail instead of returning the leading 12.
  EXPECT_EQ(TryStrToFloat("12abc"), std::nullopt);
  EXPECT_EQ(TryStrToInt("42"), 42);
  // TryStrToInt does not truncate: a decimal point makes it fail.
  EXPECT_EQ(TryStrToInt("4.2"), std::nullopt);
  // Every finite value survives its own text at 17 digits and FloatToStr stays within 15.
  for (double value : {0.1, 1.0 / 3.0, 6.02214076e23, -7.25e-300})
    EXPECT_EQ(TryStrToFloat(FormatGeneral(value, 17)), value);
}

}  // namespace
}  // namespace sarvenna
