/*
 * Converts between byte encodings and the UTF-8 used for cell texts. Utf8SequenceAt decides what
 * is well-formed UTF-8; the validating functions walk the text with it and read a byte that fails
 * as Windows-1252. The xlsx escape pair writes characters that cannot be stored as "_xHHHH_"
 * through AppendEscape and finds them again through EscapeAt.
 */
#include "sheets/TextEncoding.h"

#include <array>

namespace sarvenna {

namespace {

// Unicode code points of the Windows-1252 bytes 0x80-0x9F; the five unassigned bytes keep
// their Latin-1 value.
constexpr std::array<char32_t, 32> Windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};


char32_t FromWindows1252(unsigned char byte) {
  // Bytes outside 0x80–0x9F map to the code point with the same number.
  return byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : char32_t(byte);
}

// Length of the well-formed UTF-8 sequence at text[at], with its code point; 0 when the
// bytes there are not one.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t lowest = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, lowest = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is not well-formed.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // lowest rejects overlong forms: E0 80 80 builds code 0, which is below 0x800, so it fails.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of an "_xHHHH_" escape at text[at], or -1 when there is none.
long EscapeAt(std::string_view text, std::size_t at) {
  // Exactly seven characters: an underscore, a lowercase x, four hex digits in either case and an
  // underscore, so the result is at most 0xFFFF.
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
    return -1;
  long code = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return -1;
    code = code * 16 + digit;
  }
  return code;
}

void AppendEscape(char32_t code, std::string& out) {
  constexpr char digits[] = "0123456789ABCDEF";
  out += "_x";
  // Writes four uppercase hex digits from the low 16 bits: code 1 becomes "_x0001_" and '_' (0x5F)
  // becomes "_x005F_".
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(code >> shift) & 0xF];
  out += '_';
}

}  // namespace

void AppendUtf8(char32_t code, std::string& out) {
  // The code point is not checked; the callers in this file pass values up to U+10FFFF.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsValidUtf8(std::string_view bytes) {
  char32_t code = 0;
  // Empty input is valid.
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = Utf8SequenceAt(bytes, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // The reserve is only a size hint; out grows as needed.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) AppendUtf8(FromWindows1252(static_cast<unsigned char>(c)), out);
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t code = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, i, code);
    if (length == 0) {
      // A bad byte is taken alone, so a well-formed sequence right after it is still copied
      // unchanged.
      AppendUtf8(FromWindows1252(static_cast<unsigned char>(text[i])), out);
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string XlsxEscapedText(std::string_view text) {
  // After ValidUtf8 each position starts a well-formed sequence, so length below is never 0 and
  // code always holds that sequence's code point.
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  char32_t code = 0;
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t length = Utf8SequenceAt(valid, i, code);
    if ((code < 0x20 && code != '\t' && code != '\n') || code == 0xFFFE || code == 0xFFFF) {
      AppendEscape(code, out);
    } else if (code == '_' && EscapeAt(valid, i) >= 0) {
      AppendEscape('_', out);
    } else {
      out.append(valid, i, length);
    }
    i += length;
  }
  return out;
}

std::string XlsxUnescapedText(std::string_view text) {
  // Without "_x" no escape can occur, so the text is returned unchanged.
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const long code = EscapeAt(text, i);
    // An escape that names a surrogate is kept as its seven literal characters.
    if (code >= 0 && !(code >= 0xD800 && code <= 0xDFFF)) {
      AppendUtf8(static_cast<char32_t>(code), out);
      i += 7;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace sarvenna
