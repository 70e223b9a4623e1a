#include "numerics/NumberFormat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace sarvenna {

namespace {

// Decimal exponents below which the shortest form is written in fixed notation: every
// whole number up to 2^53 shows all its digits.
constexpr int kShortestFixedBelow = 17;

std::string_view TrimBlanks(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Lays out the digits and exponent of a number in scientific form ("-1.25e-07", as
// std::to_chars writes it) in the general form: fixed notation while the decimal exponent e
// satisfies -5 < e < fixedBelow, scientific otherwise with at least exponentDigits digits.
std::string GeneralLayout(std::string_view text, int fixedBelow, int exponentDigits) {
  const bool negative = text.front() == '-';
  const std::size_t ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, ePos))
    if (c >= '0' && c <= '9') digits.push_back(c);
  int exponent = 0;
  std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+'), text.data() + text.size(),
                  exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  if (exponent > -5 && exponent < fixedBelow) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto integerDigits = static_cast<std::size_t>(exponent + 1);
      if (digits.size() <= integerDigits) {
        out += digits;
        out.append(integerDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, integerDigits);
        out += '.';
        out += digits.substr(integerDigits);
      }
    }
    return out;
  }
  out += digits.front();
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'E';
  if (exponent < 0) out += '-';
  std::string exponentText = std::to_string(std::abs(exponent));
  if (static_cast<int>(exponentText.size()) < exponentDigits)
    exponentText.insert(0, static_cast<std::size_t>(exponentDigits) - exponentText.size(), '0');
  return out + exponentText;
}

}  // namespace

std::string FormatGeneral(double value, int precision, int exponentDigits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  if (value == 0) return "0";

  // Round to `precision` significant digits once, in scientific form, and lay out the
  // digits and the decimal exponent of that text.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, precision - 1);
  return GeneralLayout(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                       precision, exponentDigits);
}

std::string FormatShortest(double value) {
  if (!std::isfinite(value)) return FormatGeneral(value, 1);
  if (value == 0) return "0";
  // The fewest digits that read back to the value, in scientific form (no precision given),
  // laid out as the general form with as many digits as a double ever needs.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return GeneralLayout(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                       kShortestFixedBelow, 0);
}

std::string FloatToStr(double value) {
  return FormatGeneral(value, 15, 0);
}

std::optional<double> TryStrToFloat(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<long long> TryStrToInt(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string IntToStr(long long value) {
  return std::to_string(value);
}

}  // namespace sarvenna
