/*
 * Builds the hashes the false-deletion rule compares for each message and applies that rule to an
 * in-memory vector. The vector is wrapped in a RowList, which offers the size, Keys and Item calls
 * that FalseDeletedOf needs. The vector is then compacted in place.
 */
#include "dbrecovery/apps/messages_db_deleted.h"

#include <functional>
#include <string_view>

#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

uint64_t Hash(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

// A hash of a value, 0 kept for the empty one.
uint32_t NonEmptyHash(std::string_view text) {
  if (text.empty()) return 0;
  const uint64_t h = Hash(text);
  // Folding to 32 bits and setting the low bit keeps every non-empty hash nonzero, which leaves 0
  // for an empty value. For example, a hash of 0x0000000100000001 folds to 0 and comes out as 1.
  return static_cast<uint32_t>(h ^ (h >> 32)) | 1;
}

// A vector of messages as the rule sees it.
struct RowList {
  const std::vector<MessageRow>& messages;
  std::vector<MessageKeys> keys;

  [[nodiscard]] size_t size() const { return messages.size(); }
  [[nodiscard]] const MessageKeys& Keys(size_t i) const { return keys[i]; }
  [[nodiscard]] const MessageItem& Item(size_t i) const { return messages[i].item; }
};

}  // namespace

std::string IdentityOf(const MessageItem& m) {
  std::string key = m.text;
  // The NUL separators keep fields apart. Without them, text "a" received with date "12" and text
  // "a0" sent with date "2" would both give "a012".
  key += '\0';
  key += m.outgoing != 0 ? '1' : '0';
  key += '\0';
  key += m.date;
  key += '\0';
  key += m.address;
  return key;
}

bool SaysTheSame(const MessageItem& a, const MessageItem& b) {
  const auto agree = [](const std::string& x, const std::string& y) {
    return x.empty() || y.empty() || x == y;
  };
  return a.text == b.text && a.outgoing == b.outgoing && agree(a.date, b.date) &&
         agree(a.address, b.address);
}

MessageKeys KeysOf(const MessageRow& row) {
  const MessageItem& m = row.item;
  MessageKeys keys;
  keys.identity = Hash(IdentityOf(m));
  std::string text = m.text;
  text += m.outgoing != 0 ? '1' : '0';
  keys.textKey = Hash(text);
  keys.dateHash = NonEmptyHash(m.date);
  keys.addressHash = NonEmptyHash(m.address);
  // The row id weighs 8, more than a date, an address and attachments together (7). So a copy with
  // a row id and only a date (12) still beats a carved copy that has all three (7).
  keys.completeness =
      static_cast<uint8_t>((row.rowId != 0 ? 8 : 0) + (!m.date.empty() ? 4 : 0) +
                           (!m.address.empty() ? 2 : 0) + (!m.attachmentNames.empty() ? 1 : 0));
  keys.live = row.live;
  keys.plausibleAddress = row.live || IsPlausibleAddress(m.address);
  return keys;
}

bool IsPlausibleAddress(std::string_view address) {
  return !HasControlCharacter(address) && address.find(kReplacementCharacter) == std::string::npos;
}

void DropFalseDeletedMessages(std::vector<MessageRow>& messages) {
  RowList rows{messages, {}};
  rows.keys.reserve(messages.size());
  for (const MessageRow& row : messages) rows.keys.push_back(KeysOf(row));
  // The marks are taken while rows still refers to the untouched vector. The moves below must come
  // after.
  const std::vector<bool> drop = FalseDeletedOf(rows);
  size_t out = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (drop[i]) continue;
    if (out != i) messages[out] = std::move(messages[i]);
    ++out;
  }
  messages.resize(out);
}

}  // namespace retrivo::dbrecovery
