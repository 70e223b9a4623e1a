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

// Parses a decimal number with "." as decimal point (optional sign, exponent, and
// surrounding blanks), independent of the C locale. Empty optional when the text is not
// a number as a whole.
std::optional<double> TryStrToFloat(std::string_view text);
std::optional<long long> TryStrToInt(std::string_view text);

// Integer to text without locale grouping.
std::string IntToStr(long long value);

}  // namespace sarvenna
