#include "typedstream_fixtures.h"

#include <cstdio>

namespace appdb_test {

namespace {

class ArchiveWriter {
 public:
  explicit ArchiveWriter(bool bigEndian) : bigEndian_(bigEndian) {}

  void Byte(uint8_t b) { out_.push_back(b); }
  void Bytes(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }

  // An INTEGER: one byte when it is not a tag value, else 81 + 2 bytes or
  // 82 + 4 bytes in the stream's byte order.
  void Integer(uint64_t value) {
    if (value < 0x80) return Byte(static_cast<uint8_t>(value));
    const size_t size = value <= 0xffff ? 2 : 4;
    Byte(size == 2 ? 0x81 : 0x82);
    for (size_t i = 0; i < size; ++i) {
      const size_t shift = 8 * (bigEndian_ ? size - 1 - i : i);
      Byte(static_cast<uint8_t>(value >> shift));
    }
  }
  // NEW + an unshared string: a new shared string.
  void NewString(std::string_view text) {
    Byte(0x84);
    Integer(text.size());
    Bytes(text);
  }
  // NEW class: its name (a new shared string) and version.
  void NewClass(std::string_view name, uint8_t version) {
    Byte(0x84);
    NewString(name);
    Byte(version);
  }

  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  bool bigEndian_;
  std::vector<uint8_t> out_;
};

}  // namespace

std::vector<uint8_t> ArchivedText(std::string_view text, ArchiveForm form) {
  ArchiveWriter w(form.bigEndian);
  w.Byte(0x04);
  w.Byte(0x0B);
  w.Bytes(form.bigEndian ? "typedstream" : "streamtyped");
  w.Integer(1000);
  // Object table: root, its classes (NSObject last), then the string and its
  // classes, then the dictionary and its class.
  const uint8_t nsObject = form.mutableClasses ? 3 : 2;
  w.NewString("@");  // group "@": the attributed string
  w.Byte(0x84);      // NEW object
  if (form.mutableClasses) w.NewClass("NSMutableAttributedString", 0);
  w.NewClass("NSAttributedString", 0);
  w.NewClass("NSObject", 0);
  w.Byte(0x85);  // end of the class chain
  w.Byte(0x92);  // group "@" (shared string 0): the string
  w.Byte(0x84);  // NEW object
  if (form.mutableClasses) w.NewClass("NSMutableString", 1);
  w.NewClass("NSString", 1);
  w.Byte(0x92 + nsObject);  // superclass: NSObject
  w.NewString("+");
  w.Integer(text.size());
  w.Bytes(text);
  w.Byte(0x86);       // end of the string
  w.NewString("iI");  // one attribute run over the whole text
  w.Byte(0x01);
  w.Integer(text.size());
  w.Byte(0x92);  // group "@": its attributes
  w.Byte(0x84);  // NEW object, an empty dictionary
  w.NewClass("NSDictionary", 0);
  w.Byte(0x92 + nsObject);
  w.NewString("i");
  w.Byte(0x00);  // no entries
  w.Byte(0x86);  // end of the dictionary
  w.Byte(0x86);  // end of the attributed string
  return w.Take();
}

std::string SqlBlob(std::span<const uint8_t> bytes) {
  std::string text = "X'";
  char hex[3];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  }
  return text + "'";
}

}  // namespace appdb_test
