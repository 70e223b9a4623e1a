#pragma once

#include <string>
#include <string_view>

namespace sarvenna {

// Text encodings met in workbook files. Cell texts are held as UTF-8.

// Appends code point code to out as UTF-8.
void AppendUtf8(char32_t code, std::string& out);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Windows-1252 text (a superset of Latin-1 in what is printable) as UTF-8.
std::string Windows1252ToUtf8(std::string_view bytes);

// The text with every byte that is not part of well-formed UTF-8 read as Windows-1252, so
// that nothing is dropped and the result is valid UTF-8.
std::string ValidUtf8(std::string_view text);

// Cell text as a workbook file may hold it: valid UTF-8 (ValidUtf8), control characters
// other than tab and line feed, which XML cannot carry, written as "_xHHHH_", and a
// literal "_xHHHH_" protected as "_x005F_xHHHH_" so that it reads back as written.
std::string XlsxEscapedText(std::string_view text);

// The inverse of XlsxEscapedText: "_xHHHH_" becomes the character it names.
std::string XlsxUnescapedText(std::string_view text);

}  // namespace sarvenna
