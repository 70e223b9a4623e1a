/*
 * Pulls XML events from a part's text by moving an index (at_) through a borrowed view. Next
 * chooses what to do from what sits at that index. ReadStartTag and ReadEndTag keep a stack of
 * open element names, and each end tag must match the top of it. Decode turns entities and line
 * ends into plain text, for text runs and for attribute values alike. Names and raw attribute
 * values are views into the text, so they stay valid only while it does. SkipElement and
 * ElementText are built on Next: they read until the stack falls below the depth it had at a
 * Start.
 */
#include "sheets/XmlReader.h"

#include "numerics/NumberFormat.h"
#include "sheets/TextEncoding.h"
#include "sheets/Workbook.h"

namespace sarvenna {

namespace {

// Only the four whitespace characters XML allows between markup count; any other byte, control or
// non-ASCII, is taken as part of a name.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}


}  // namespace

TXmlReader::TXmlReader(std::string_view xml, std::string partName)
    : xml_(xml), part_(std::move(partName)) {
  // A UTF-8 byte order mark is skipped, so it is not read as text outside the root element.
  if (xml_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

void TXmlReader::Fail(const std::string& what) const {
  throw EWorkbook("the part " + part_ + " is damaged: " + what);
}

// Drops a prefix up to the first colon: "x:c" gives "c" and "r:id" gives "id"; a name without a
// colon is returned whole.
std::string_view TXmlReader::LocalName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

TXmlReader::TEvent TXmlReader::Next() {
  // A self-closing tag pushed its name in ReadStartTag; its End is reported here, one call later,
  // and popped as a written-out end tag would be.
  if (pendingEnd_) {
    pendingEnd_ = false;
    name_ = open_.back();
    open_.pop_back();
    return TEvent::End;
  }
  while (at_ < xml_.size()) {
    if (xml_[at_] != '<') {
      const std::size_t end = std::min(xml_.find('<', at_), xml_.size());
      const std::string_view raw = xml_.substr(at_, end - at_);
      at_ = end;
      // Whitespace before or after the root is dropped; anything else there fails.
      if (open_.empty()) {
        if (raw.find_first_not_of(" \t\r\n") != std::string_view::npos)
          Fail("text outside the root element");
        continue;
      }
      // Cleared because Decode appends to its output.
      text_.clear();
      Decode(raw, text_);
      return TEvent::Text;
    }
    const std::string_view rest = xml_.substr(at_);
    if (rest.starts_with("<?")) {
      const std::size_t end = xml_.find("?>", at_);
      if (end == std::string_view::npos) Fail("the text ends inside a declaration");
      at_ = end + 2;
    } else if (rest.starts_with("<!--")) {
      const std::size_t end = xml_.find("-->", at_);
      if (end == std::string_view::npos) Fail("the text ends inside a comment");
      at_ = end + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = xml_.find("]]>", at_);
      // Character data is taken as written, with no entity or line-end decoding, and is accepted
      // only inside an element.
      if (end == std::string_view::npos || open_.empty()) Fail("unfinished character data");
      text_.assign(xml_.substr(at_ + 9, end - at_ - 9));
      at_ = end + 3;
      return TEvent::Text;
    } else if (rest.starts_with("<!")) {
      // A document type declaration, internal subset included; nothing in it is used.
      int nesting = 0;
      // Brackets are counted so that a '>' inside an internal subset does not end the declaration
      // early; nothing in it is recorded, so its entities later fail in Decode as unknown.
      std::size_t i = at_ + 2;
      for (; i < xml_.size(); ++i) {
        if (xml_[i] == '[') ++nesting;
        else if (xml_[i] == ']') --nesting;
        else if (xml_[i] == '>' && nesting <= 0) break;
      }
      if (i >= xml_.size()) Fail("the text ends inside a declaration");
      at_ = i + 1;
    } else if (rest.starts_with("</")) {
      ReadEndTag();
      return TEvent::End;
    } else {
      ReadStartTag();
      return TEvent::Start;
    }
  }
  // Reaching the end with elements still open, or with no root at all (an empty or whitespace-only
  // part), counts as cut off.
  if (!open_.empty() || !sawRoot_) Fail("it is cut off (the text ends inside an element)");
  return TEvent::Finished;
}

void TXmlReader::ReadStartTag() {
  // After the root closes the stack is empty again, and sawRoot_ tells this apart from the very
  // start.
  if (open_.empty() && sawRoot_) Fail("a second root element");
  std::size_t i = at_ + 1;
  // Moves i past a name, which ends at whitespace, '>', '/' or '='; used for the tag name and for
  // attribute names.
  const auto nameEnd = [&] {
    while (i < xml_.size() && !IsSpace(xml_[i]) && xml_[i] != '>' && xml_[i] != '/' &&
           xml_[i] != '=')
      ++i;
  };
  const std::size_t nameStart = i;
  nameEnd();
  if (i == nameStart) Fail("a tag without a name");
  const std::string_view qualified = xml_.substr(nameStart, i - nameStart);
  attributes_.clear();
  for (;;) {
    while (i < xml_.size() && IsSpace(xml_[i])) ++i;
    if (i >= xml_.size()) Fail("it is cut off (the text ends inside a tag)");
    if (xml_[i] == '>') {
      ++i;
      break;
    }
    if (xml_[i] == '/') {
      if (i + 1 >= xml_.size() || xml_[i + 1] != '>') Fail("a stray \"/\" in a tag");
      i += 2;
      // The tag is still pushed below like any start tag; the flag makes the next call to Next
      // report its End.
      pendingEnd_ = true;
      break;
    }
    const std::size_t attributeStart = i;
    nameEnd();
    if (i == attributeStart) Fail("a stray character in a tag");
    const std::string_view attribute = xml_.substr(attributeStart, i - attributeStart);
    while (i < xml_.size() && IsSpace(xml_[i])) ++i;
    if (i >= xml_.size() || xml_[i] != '=') Fail("an attribute without a value");
    ++i;
    while (i < xml_.size() && IsSpace(xml_[i])) ++i;
    // Either quote may be used, and the value runs to the next quote of the same kind, so the
    // other kind may appear inside it.
    if (i >= xml_.size() || (xml_[i] != '"' && xml_[i] != '\'')) Fail("an unquoted attribute");
    const char quote = xml_[i];
    const std::size_t valueEnd = xml_.find(quote, i + 1);
    if (valueEnd == std::string_view::npos) Fail("it is cut off (the text ends inside a tag)");
    // Name and value stay views into the text, and the value is decoded only when Attribute asks
    // for it; repeated names are all kept, and Attribute returns the first.
    attributes_.push_back({LocalName(attribute), xml_.substr(i + 1, valueEnd - i - 1)});
    i = valueEnd + 1;
  }
  at_ = i;
  name_ = LocalName(qualified);
  open_.push_back(name_);
  sawRoot_ = true;
}

void TXmlReader::ReadEndTag() {
  const std::size_t close = xml_.find('>', at_);
  if (close == std::string_view::npos) Fail("it is cut off (the text ends inside a tag)");
  // Spaces before '>' are allowed, as in "</row >"; the match is by local name only.
  std::string_view name = xml_.substr(at_ + 2, close - at_ - 2);
  while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
  name = LocalName(name);
  if (open_.empty() || open_.back() != name) Fail("the end tag </" + std::string(name) + "> does not match");
  open_.pop_back();
  name_ = name;
  at_ = close + 1;
}

std::optional<std::string> TXmlReader::Attribute(std::string_view localName) const {
  for (const TAttribute& attribute : attributes_) {
    if (attribute.Name != localName) continue;
    std::string value;
    // Decoded again on each call; nothing is cached.
    Decode(attribute.RawValue, value);
    return value;
  }
  return std::nullopt;
}

void TXmlReader::Decode(std::string_view raw, std::string& out) const {
  // Decoding only shrinks the text (each entity or reference is longer than what it gives, and
  // "\r\n" becomes one byte), so this one reservation is enough.
  out.reserve(out.size() + raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // A lone "\r" and a "\r\n" pair both become "\n".
    if (c == '\r') {
      out += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      continue;
    }
    if (c != '&') {
      out += c;
      continue;
    }
    const std::size_t end = raw.find(';', i);
    // The ';' must come within 12 bytes of the '&'. That fits the longest reference the digit
    // limit admits: in "&#x0010FFFF;" the ';' is 11 bytes on.
    if (end == std::string_view::npos || end - i > 12) Fail("a stray \"&\"");
    const std::string_view entity = raw.substr(i + 1, end - i - 1);
    if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "amp") out += '&';
    else if (entity == "quot") out += '"';
    else if (entity == "apos") out += '\'';
    else if (entity.starts_with('#') && entity.size() > 1) {
      // Only a lowercase 'x' marks hex; "&#X41;" fails, because 'X' is not a digit.
      const bool hex = entity[1] == 'x';
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      unsigned long code = 0;
      // At most eight digits, so even eight hex digits fit the 32 bits an unsigned long holds, and
      // the sum cannot overflow before the range check.
      if (digits.empty() || digits.size() > 8) Fail("a bad character reference");
      for (const char d : digits) {
        int value = -1;
        if (d >= '0' && d <= '9') value = d - '0';
        else if (hex && d >= 'a' && d <= 'f') value = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') value = d - 'A' + 10;
        if (value < 0) Fail("a bad character reference");
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
      }
      // Zero, values above the Unicode range and surrogate halves are refused; "&#x41;" and
      // "&#65;" both give 65, appended as "A".
      if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        Fail("a bad character reference");
      AppendUtf8(static_cast<char32_t>(code), out);
    } else {
      Fail("an unknown entity &" + std::string(entity) + ";");
    }
    // Resumes at the ';', which the loop's increment then steps past.
    i = end;
  }
}

void TXmlReader::SkipElement() {
  // Called right after a Start, that element is at the top of the stack. Reading stops once the
  // stack drops below this depth, which is at its End; for a self-closing tag, the pending End is
  // the first event read.
  const std::size_t depth = open_.size();
  while (open_.size() >= depth) {
    if (Next() == TEvent::Finished) return;
  }
}

std::string TXmlReader::ElementText() {
  std::string text;
  const std::size_t depth = open_.size();
  // Text runs of nested children are joined in document order with nothing between them:
  // <t>a<b>c</b>d</t> gives "acd".
  while (open_.size() >= depth) {
    const TEvent event = Next();
    if (event == TEvent::Text) text += text_;
    if (event == TEvent::Finished) break;
  }
  return text;
}

}  // namespace sarvenna
