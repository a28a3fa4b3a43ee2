#include "dbrecovery/formats/typedstream.h"

#include <optional>
#include <string_view>
#include <vector>

namespace retrivo::dbrecovery {

namespace {

constexpr uint8_t kStreamerVersion = 4;
constexpr std::string_view kLittleEndianSignature = "streamtyped";
constexpr std::string_view kBigEndianSignature = "typedstream";

// Head-byte tags (as signed chars).
constexpr int kTagInteger2 = -127;  // 81
constexpr int kTagInteger4 = -126;  // 82
constexpr int kTagFloat = -125;     // 83
constexpr int kTagNew = -124;       // 84
constexpr int kTagNil = -123;       // 85
constexpr int kTagEnd = -122;       // 86
constexpr int kFirstTag = -128;
constexpr int kLastTag = -111;
// A reference number r names table entry r - kFirstReference.
constexpr int64_t kFirstReference = -110;  // 92

// Objects inside objects, and types inside types, deeper than this are
// taken as corrupt: archives of messages nest three or four levels.
constexpr int kMaxDepth = 32;

bool IsTag(int head) {
  return head >= kFirstTag && head <= kLastTag;
}

// One entry of the object table: an object, a class or a C string.
struct ObjectEntry {
  enum class Kind : uint8_t { kObject, kClass, kCString } kind;
  std::string_view name;  // kClass: the class name
  int64_t link = -1;      // kObject: its class; kClass: its superclass (-1: none)
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}

  TypedstreamText Read() {
    if (!ReadHeader()) return result_;
    while (!done_ && pos_ < data_.size()) {
      int head = 0;
      if (!Head(head) || !TypedGroup(head, -1, 0)) break;
    }
    if (done_) {
      result_.status = TypedstreamStatus::kOk;
    } else if (result_.status != TypedstreamStatus::kCorrupt) {
      result_.status = TypedstreamStatus::kNoString;
    }
    return result_;
  }

 private:
  // ---- bounded byte reads; every failure goes through Corrupt ------------

  bool Corrupt() {
    result_.status = TypedstreamStatus::kCorrupt;
    result_.errorOffset = pos_;
    return false;
  }

  bool Fits(size_t count) const { return count <= data_.size() - pos_; }

  bool Bytes(size_t count, std::span<const uint8_t>& out) {
    if (!Fits(count)) return Corrupt();
    out = data_.subspan(pos_, count);
    pos_ += count;
    return true;
  }

  bool Head(int& head) {
    if (!Fits(1)) return Corrupt();
    head = static_cast<int8_t>(data_[pos_++]);
    return true;
  }

  // `count` bytes in the stream's byte order, as an unsigned value.
  bool Word(size_t count, uint64_t& value) {
    std::span<const uint8_t> bytes;
    if (!Bytes(count, bytes)) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t b = littleEndian_ ? bytes[count - 1 - i] : bytes[i];
      value = (value << 8) | b;
    }
    return true;
  }

  // ---- the grammar of the header comment -------------------------------

  bool ReadHeader() {
    const auto size = data_.size();
    if (size < 2 + kLittleEndianSignature.size() || data_[0] != kStreamerVersion ||
        data_[1] != kLittleEndianSignature.size()) {
      return false;
    }
    const std::string_view signature(reinterpret_cast<const char*>(data_.data()) + 2,
                                     kLittleEndianSignature.size());
    if (signature == kLittleEndianSignature) {
      littleEndian_ = true;
    } else if (signature != kBigEndianSignature) {
      return false;
    }
    pos_ = 2 + kLittleEndianSignature.size();
    int head = 0;
    int64_t systemVersion = 0;
    return Head(head) && Integer(head, true, systemVersion);
  }

  bool Integer(int head, bool isSigned, int64_t& value) {
    if (!IsTag(head)) {
      value = isSigned ? head : (head & 0xff);
      return true;
    }
    if (head != kTagInteger2 && head != kTagInteger4) return Corrupt();
    const size_t count = head == kTagInteger2 ? 2 : 4;
    uint64_t raw = 0;
    if (!Word(count, raw)) return false;
    if (isSigned) {
      value = count == 2 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
    } else {
      value = static_cast<int64_t>(raw);
    }
    return true;
  }

  // A reference number to an index into a table of `size` entries.
  bool Reference(int head, size_t size, size_t& index) {
    int64_t number = 0;
    if (!Integer(head, true, number)) return false;
    const int64_t i = number - kFirstReference;
    if (i < 0 || static_cast<uint64_t>(i) >= size) return Corrupt();
    index = static_cast<size_t>(i);
    return true;
  }

  bool UnsharedString(int head, std::optional<std::string_view>& out) {
    out.reset();
    if (head == kTagNil) return true;
    int64_t length = 0;
    if (!Integer(head, false, length)) return false;
    std::span<const uint8_t> bytes;
    if (!Bytes(static_cast<uint64_t>(length), bytes)) return false;
    out.emplace(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }

  bool SharedString(int head, std::optional<std::string_view>& out) {
    out.reset();
    if (head == kTagNil) return true;
    if (head == kTagNew) {
      int next = 0;
      if (!Head(next) || !UnsharedString(next, out)) return false;
      if (!out) return Corrupt();  // a NEW shared string is never nil
      sharedStrings_.push_back(*out);
      return true;
    }
    size_t index = 0;
    if (!Reference(head, sharedStrings_.size(), index)) return false;
    out = sharedStrings_[index];
    return true;
  }

  // A class chain; `first` receives the object-table index of its first
  // class, or -1 for nil.
  bool Class(int head, int64_t& first) {
    first = -1;
    int64_t previous = -1;  // the class whose superclass comes next
    size_t steps = 0;
    while (head == kTagNew) {
      if (++steps > kMaxDepth) return Corrupt();
      const auto index = static_cast<int64_t>(objects_.size());
      std::optional<std::string_view> name;
      int nameHead = 0;
      int64_t version = 0;
      int versionHead = 0;
      if (!Head(nameHead) || !SharedString(nameHead, name)) return false;
      if (!name) return Corrupt();
      if (!Head(versionHead) || !Integer(versionHead, true, version)) return false;
      objects_.push_back({ObjectEntry::Kind::kClass, *name, -1});
      if (previous >= 0) objects_[static_cast<size_t>(previous)].link = index;
      if (first < 0) first = index;
      previous = index;
      if (!Head(head)) return false;
    }
    int64_t tail = -1;
    if (head != kTagNil) {
      size_t index = 0;
      if (!Reference(head, objects_.size(), index)) return false;
      if (objects_[index].kind != ObjectEntry::Kind::kClass) return Corrupt();
      tail = static_cast<int64_t>(index);
    }
    if (previous >= 0) {
      objects_[static_cast<size_t>(previous)].link = tail;
    } else {
      first = tail;
    }
    return true;
  }

  // Whether the class at `index`, or one of its superclasses, is a string
  // class. The walk is bounded: a chain of references may loop.
  bool IsStringClass(int64_t index) const {
    for (size_t steps = 0; index >= 0 && steps <= objects_.size(); ++steps) {
      const ObjectEntry& entry = objects_[static_cast<size_t>(index)];
      if (entry.kind != ObjectEntry::Kind::kClass) return false;
      if (entry.name == "NSString" || entry.name == "NSMutableString") return true;
      index = entry.link;
    }
    return false;
  }

  bool Object(int head, int depth) {
    if (head == kTagNil) return true;
    if (head != kTagNew) {
      size_t index = 0;
      return Reference(head, objects_.size(), index);
    }
    if (depth >= kMaxDepth) return Corrupt();
    const auto self = static_cast<int64_t>(objects_.size());
    objects_.push_back({ObjectEntry::Kind::kObject, {}, -1});
    int classHead = 0;
    int64_t classIndex = -1;
    if (!Head(classHead) || !Class(classHead, classIndex)) return false;
    objects_[static_cast<size_t>(self)].link = classIndex;
    const int64_t owner = IsStringClass(classIndex) ? self : -1;
    for (;;) {
      int next = 0;
      if (!Head(next)) return false;
      if (next == kTagEnd) return true;
      if (!TypedGroup(next, owner, depth + 1)) return false;
      if (done_) return true;
    }
  }

  bool CString(int head) {
    if (head == kTagNil) return true;
    if (head != kTagNew) {
      size_t index = 0;
      return Reference(head, objects_.size(), index);
    }
    std::optional<std::string_view> contents;
    int next = 0;
    if (!Head(next) || !SharedString(next, contents)) return false;
    if (!contents) return Corrupt();
    objects_.push_back({ObjectEntry::Kind::kCString, *contents, -1});
    return true;
  }

  // The "+" value of a string object: the text. A byte count that runs past
  // the archive keeps the bytes up to the string's END.
  bool StringText(int head) {
    if (head == kTagNil) {
      done_ = true;  // a nil string: no text, but the string was found
      return true;
    }
    int64_t length = 0;
    if (!Integer(head, false, length)) return false;
    const auto rest = data_.subspan(pos_);
    if (static_cast<uint64_t>(length) <= rest.size()) {
      result_.text.assign(reinterpret_cast<const char*>(rest.data()), static_cast<size_t>(length));
    } else {
      size_t end = 0;
      while (end < rest.size() &&
             !(rest[end] == 0x86 && end + 1 < rest.size() && rest[end + 1] == 0x84)) {
        ++end;
      }
      result_.text.assign(reinterpret_cast<const char*>(rest.data()), end);
      result_.cut = true;
    }
    done_ = true;
    return true;
  }

  // One value of a single type code; `owner` is the string object whose
  // contents are being read, or -1.
  bool Value(std::string_view type, int64_t owner, int depth) {
    if (depth >= kMaxDepth) return Corrupt();
    const char code = type[0];
    std::span<const uint8_t> raw;
    int head = 0;
    switch (code) {
      case 'c':
      case 'C':
      case 'B':
        return Bytes(1, raw);
      case '!':
        return true;
      case '[':
        return ArrayValue(type, owner, depth);
      case '{':
        return StructValue(type, owner, depth);
      default:
        break;
    }
    if (!Head(head)) return false;
    int64_t number = 0;
    std::optional<std::string_view> text;
    switch (code) {
      case 's':
      case 'i':
      case 'l':
      case 'q':
        return Integer(head, true, number);
      case 'S':
      case 'I':
      case 'L':
      case 'Q':
        return Integer(head, false, number);
      case 'f':
      case 'd':
        if (head == kTagFloat) return Bytes(code == 'f' ? 4 : 8, raw);
        return Integer(head, true, number);
      case '%':
      case ':':
        return SharedString(head, text);
      case '*':
        return CString(head);
      case '+':
        if (owner >= 0) return StringText(head);
        return UnsharedString(head, text);
      case '#':
        return Class(head, number);
      case '@':
        return Object(head, depth);
      default:
        return Corrupt();  // a type code archives do not use
    }
  }

  // "[Nt]": N values of type t.
  bool ArrayValue(std::string_view type, int64_t owner, int depth) {
    if (type.size() < 3 || type.back() != ']') return Corrupt();
    size_t i = 1;
    uint64_t count = 0;
    for (; i < type.size() && type[i] >= '0' && type[i] <= '9'; ++i) {
      count = count * 10 + static_cast<uint64_t>(type[i] - '0');
      if (count > data_.size()) return Corrupt();  // more values than bytes left
    }
    const std::string_view element = type.substr(i, type.size() - 1 - i);
    if (element.empty() || SplitTypes(element).size() != 1) return Corrupt();
    std::span<const uint8_t> raw;
    if (element == "c" || element == "C") return Bytes(count, raw);
    if (element == "!") return true;
    for (uint64_t k = 0; k < count && !done_; ++k) {
      // Every element must use a byte: elements of no bytes (an empty
      // struct) would let nested counts multiply without reading anything.
      const size_t before = pos_;
      if (!Value(element, owner, depth + 1)) return false;
      if (pos_ == before && !done_) return Corrupt();
    }
    return true;
  }

  // "{name=tt...}": one value per field type.
  bool StructValue(std::string_view type, int64_t owner, int depth) {
    if (type.size() < 2 || type.back() != '}') return Corrupt();
    const std::string_view inside = type.substr(1, type.size() - 2);
    const size_t equals = inside.find('=');
    const std::string_view fields =
        equals == std::string_view::npos ? std::string_view() : inside.substr(equals + 1);
    for (std::string_view field : SplitTypes(fields)) {
      if (field.empty()) return Corrupt();
      if (!Value(field, owner, depth + 1)) return false;
      if (done_) return true;
    }
    return true;
  }

  // Splits a string of type codes into single types ("iI" -> "i", "I";
  // "{p=dd}@" -> "{p=dd}", "@"). A bracket that does not close yields an
  // empty type, which callers take as corrupt.
  static std::vector<std::string_view> SplitTypes(std::string_view types) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < types.size();) {
      const char open = types[i];
      if (open != '[' && open != '{') {
        out.push_back(types.substr(i, 1));
        ++i;
        continue;
      }
      int level = 0;
      size_t end = i;
      for (; end < types.size(); ++end) {
        if (types[end] == '[' || types[end] == '{') ++level;
        if ((types[end] == ']' || types[end] == '}') && --level == 0) break;
      }
      if (end == types.size()) {
        out.emplace_back();
        return out;
      }
      out.push_back(types.substr(i, end - i + 1));
      i = end + 1;
    }
    return out;
  }

  bool TypedGroup(int head, int64_t owner, int depth) {
    std::optional<std::string_view> types;
    if (!SharedString(head, types)) return false;
    if (!types || types->empty()) return Corrupt();
    for (std::string_view type : SplitTypes(*types)) {
      if (type.empty()) return Corrupt();
      if (!Value(type, owner, depth)) return false;
      if (done_) return true;
    }
    return true;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool littleEndian_ = false;
  bool done_ = false;  // the string was found
  std::vector<std::string_view> sharedStrings_;
  std::vector<ObjectEntry> objects_;
  TypedstreamText result_;
};

}  // namespace

TypedstreamText ReadTypedstreamText(std::span<const uint8_t> archive) {
  return Reader(archive).Read();
}

}  // namespace retrivo::dbrecovery
