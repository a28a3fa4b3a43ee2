#include "dbrecovery/apps/messages_db_deleted.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The values that make two messages the same message.
std::string IdentityOf(const MessageItem& m) {
  std::string key = m.text;
  key += '\0';
  key += m.outgoing != 0 ? '1' : '0';
  key += '\0';
  key += m.date;
  key += '\0';
  key += m.address;
  return key;
}

// Same text and direction; same date and address where both have one.
bool SaysTheSame(const MessageItem& a, const MessageItem& b) {
  const auto agree = [](const std::string& x, const std::string& y) {
    return x.empty() || y.empty() || x == y;
  };
  return a.text == b.text && a.outgoing == b.outgoing && agree(a.date, b.date) &&
         agree(a.address, b.address);
}

int Completeness(const MessageRow& row) {
  const MessageItem& m = row.item;
  return (row.rowId != 0 ? 8 : 0) + (!m.date.empty() ? 4 : 0) + (!m.address.empty() ? 2 : 0) +
         static_cast<int>(std::min<size_t>(m.attachmentNames.size(), 1));
}

}  // namespace

bool IsPlausibleAddress(std::string_view address) {
  return !HasControlCharacter(address) && address.find(kReplacementCharacter) == std::string::npos;
}

void DropFalseDeletedMessages(std::vector<MessageRow>& messages) {
  std::unordered_set<std::string> live;
  for (const MessageRow& row : messages) {
    if (row.live) live.insert(IdentityOf(row.item));
  }
  std::vector<bool> drop(messages.size(), false);
  // Deleted rows by text: repeats can only be among rows of equal text.
  std::unordered_map<std::string, std::vector<size_t>> byText;
  for (size_t i = 0; i < messages.size(); ++i) {
    const MessageRow& row = messages[i];
    if (row.live) continue;
    if (!IsPlausibleAddress(row.item.address) || live.count(IdentityOf(row.item)) != 0) {
      drop[i] = true;
      continue;
    }
    std::vector<size_t>& same = byText[row.item.text];
    bool repeat = false;
    for (size_t& kept : same) {
      if (!SaysTheSame(messages[kept].item, row.item)) continue;
      repeat = true;
      if (Completeness(row) > Completeness(messages[kept])) {
        drop[kept] = true;
        kept = i;
      } else {
        drop[i] = true;
      }
      break;
    }
    if (!repeat) same.push_back(i);
  }
  size_t out = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (drop[i]) continue;
    if (out != i) messages[out] = std::move(messages[i]);
    ++out;
  }
  messages.resize(out);
}

}  // namespace retrivo::dbrecovery
