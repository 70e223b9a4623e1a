#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sarvenna {

// A pull reader for the XML of workbook parts: start tags, end tags and text, one at a
// time. Names are seen without their namespace prefix ("x:c" reads as "c"); entities and
// character references are decoded and line ends read as "\n", as XML prescribes. Document
// type declarations are skipped and their entities never expanded. Text that is not
// well-formed, and a document that ends with an element still open (a part cut off), raise
// EWorkbook naming the part. A view: the text is not owned and must outlive the reader.
class TXmlReader {
 public:
  enum class TEvent { Start, End, Text, Finished };

  TXmlReader(std::string_view xml, std::string partName);

  // Moves to the next start tag, end tag or run of text. An empty element gives a Start
  // and then an End.
  TEvent Next();

  // The name of the current Start or End.
  std::string_view Name() const { return name_; }
  // The decoded text of the current Text event.
  const std::string& Text() const { return text_; }
  // The decoded value of an attribute of the current start tag, by its local name.
  std::optional<std::string> Attribute(std::string_view localName) const;
  // Nesting depth of the current element (the root is 1).
  int Depth() const { return static_cast<int>(open_.size()); }
  // Fraction of the text read so far.
  double Progress() const { return xml_.empty() ? 1 : double(at_) / double(xml_.size()); }

  // Skips to the End of the current element (after a Start).
  void SkipElement();
  // All text inside the current element up to its End (after a Start), child elements
  // included.
  std::string ElementText();

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  void ReadStartTag();
  void ReadEndTag();
  void Decode(std::string_view raw, std::string& out) const;
  static std::string_view LocalName(std::string_view name);

  std::string_view xml_;
  std::string part_;
  std::size_t at_ = 0;
  std::string_view name_;
  std::string text_;
  struct TAttribute {
    std::string_view Name;
    std::string_view RawValue;
  };
  std::vector<TAttribute> attributes_;
  std::vector<std::string_view> open_;
  bool pendingEnd_ = false;
  bool sawRoot_ = false;
};

}  // namespace sarvenna
