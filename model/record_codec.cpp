// Encoding of the records kept in a record spool.
//
// A record is its fields in declaration order, each as
//
//   integer   zig-zag varint (7 bits a byte, low bits first, high bit = more)
//   text      varint byte count, then the bytes
//   optional  one byte 0/1, then the value when 1
//   list      varint count, then the elements
//
// The bytes live only as long as the program's run (the spool is an unnamed
// file), so the layout needs no version: it changes with the record types.
// Decoding is bounds-checked all the same: a short or damaged record gives
// empty fields, never a read outside its bytes.
#include <cstring>

#include "model/records.h"

namespace retrivo {
namespace {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void Unsigned(uint64_t value) {
    while (value >= 0x80) {
      out_.push_back(static_cast<char>((value & 0x7F) | 0x80));
      value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
  }
  void Signed(int64_t value) {
    Unsigned((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
  }
  void Text(std::string_view text) {
    Unsigned(text.size());
    out_.append(text);
  }
  void Texts(const std::vector<std::string>& texts) {
    Unsigned(texts.size());
    for (const std::string& text : texts) Text(text);
  }
  void Instant(const std::optional<int64_t>& instant) {
    out_.push_back(instant ? 1 : 0);
    if (instant) Signed(*instant);
  }

 private:
  std::string& out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  uint64_t Unsigned() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64 && at_ < bytes_.size(); shift += 7) {
      const auto byte = static_cast<uint8_t>(bytes_[at_++]);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    at_ = bytes_.size();
    return 0;
  }
  int64_t Signed() {
    const uint64_t zigzag = Unsigned();
    return static_cast<int64_t>((zigzag >> 1) ^ (~(zigzag & 1) + 1));
  }
  int32_t Int32() { return static_cast<int32_t>(Signed()); }
  std::string Text() {
    const uint64_t size = Unsigned();
    if (size > bytes_.size() - at_) {
      at_ = bytes_.size();
      return {};
    }
    std::string text(bytes_.substr(at_, static_cast<size_t>(size)));
    at_ += static_cast<size_t>(size);
    return text;
  }
  std::vector<std::string> Texts() {
    // Each element takes at least one byte: a count beyond what is left is damage.
    const uint64_t count = std::min<uint64_t>(Unsigned(), bytes_.size() - at_);
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) texts.push_back(Text());
    return texts;
  }
  std::optional<int64_t> Instant() {
    if (at_ >= bytes_.size() || bytes_[at_++] == 0) return std::nullopt;
    return Signed();
  }
  [[nodiscard]] size_t Left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

void RecordCodec<MessageItem>::Encode(const MessageItem& m, std::string& out) {
  Writer w(out);
  w.Signed(m.deleted);
  w.Signed(m.outgoing);
  w.Signed(m.messageId);
  w.Signed(m.handleId);
  w.Text(m.date);
  w.Instant(m.unixTime);
  w.Text(m.address);
  w.Text(m.contactName);
  w.Text(m.text);
  w.Text(m.attachmentText);
  w.Texts(m.attachmentNames);
  w.Text(m.chatName);
  w.Texts(m.chatMembers);
  w.Signed(m.unsent);
  w.Unsigned(m.edits.size());
  for (const MessageEdit& edit : m.edits) {
    w.Text(edit.date);
    w.Instant(edit.unixTime);
    w.Text(edit.text);
  }
}

MessageItem RecordCodec<MessageItem>::Decode(std::string_view bytes) {
  Reader r(bytes);
  MessageItem m;
  m.deleted = r.Int32();
  m.outgoing = r.Int32();
  m.messageId = r.Int32();
  m.handleId = r.Int32();
  m.date = r.Text();
  m.unixTime = r.Instant();
  m.address = r.Text();
  m.contactName = r.Text();
  m.text = r.Text();
  m.attachmentText = r.Text();
  m.attachmentNames = r.Texts();
  m.chatName = r.Text();
  m.chatMembers = r.Texts();
  m.unsent = r.Int32();
  const uint64_t edits = std::min<uint64_t>(r.Unsigned(), r.Left());
  for (uint64_t i = 0; i < edits; ++i) {
    MessageEdit edit;
    edit.date = r.Text();
    edit.unixTime = r.Instant();
    edit.text = r.Text();
    m.edits.push_back(std::move(edit));
  }
  return m;
}

void RecordCodec<WhatsAppMessage>::Encode(const WhatsAppMessage& m, std::string& out) {
  Writer w(out);
  w.Signed(m.deleted);
  w.Signed(m.fromMe);
  w.Signed(m.rowId);
  w.Signed(m.chatKey);
  w.Signed(m.memberKey);
  w.Signed(m.mediaKey);
  w.Text(m.date);
  w.Instant(m.unixTime);
  w.Text(m.senderName);
  w.Text(m.text);
  w.Text(m.senderNumber);
  w.Text(m.memberNames);
  w.Text(m.memberNumbers);
  w.Text(m.chatName);
  w.Text(m.reserved);
}

WhatsAppMessage RecordCodec<WhatsAppMessage>::Decode(std::string_view bytes) {
  Reader r(bytes);
  WhatsAppMessage m;
  m.deleted = r.Int32();
  m.fromMe = r.Int32();
  m.rowId = r.Int32();
  m.chatKey = r.Int32();
  m.memberKey = r.Int32();
  m.mediaKey = r.Int32();
  m.date = r.Text();
  m.unixTime = r.Instant();
  m.senderName = r.Text();
  m.text = r.Text();
  m.senderNumber = r.Text();
  m.memberNames = r.Text();
  m.memberNumbers = r.Text();
  m.chatName = r.Text();
  m.reserved = r.Text();
  return m;
}

}  // namespace retrivo
