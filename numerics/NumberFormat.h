#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sarvenna {

// The one float-to-text form of the system, independent of the C locale: the shortest
// text of the value rounded to `precision` significant digits, "." as decimal point.
// Fixed notation is used while the decimal exponent e satisfies -5 < e < precision,
// scientific otherwise ("1.5E-7", "1E20"); the exponent has at least `exponentDigits`
// digits and a sign only when negative. NaN and infinities read "NAN", "INF", "-INF".
std::string FormatGeneral(double value, int precision, int exponentDigits = 0);

// FormatGeneral with 15 significant digits: the default conversion of numbers to text.
std::string FloatToStr(double value);

// The shortest text that reads back as exactly the same double: the digits of
// std::to_chars without a precision, laid out as FormatGeneral lays them out, fixed while
// the decimal exponent is below 17 ("0.1", "0.30000000000000004", "9007199254740992",
// "5E-324", "1.7976931348623157E308"). For files whose numbers other programs read:
// nothing is rounded away. NaN and infinities read "NAN", "INF", "-INF".
std::string FormatShortest(double value);

// Parses a decimal number with "." as decimal point (optional sign, exponent, and
// surrounding blanks), independent of the C locale. Empty optional when the text is not
// a number as a whole.
std::optional<double> TryStrToFloat(std::string_view text);
std::optional<long long> TryStrToInt(std::string_view text);

// Integer to text without locale grouping.
std::string IntToStr(long long value);

}  // namespace sarvenna
