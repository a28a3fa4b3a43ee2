// Which recovered messages are really deleted ones.
//
// Deleted space of a messages database holds, besides deleted messages,
// older copies of rows that are still live (SQLite rewrites a row when a
// message is read or delivered and frees the old cell), several copies of
// one deleted row (freed pages and freeblocks both keep it), and bytes that
// decode as a row but are none. Rows from deleted space (carved rows and
// rows of free pages) are dropped when
//   - their address holds a control character or U+FFFD (not a number or
//     address a phone writes);
//   - a live message has the same text, date, address and direction;
//   - another deleted row says the same: same text and direction, and the
//     same date and address where both have one. The most complete copy
//     stays (a row id, a date, an address, attachments), else the first.
// Live rows are never dropped.
//
// The rule works on lists of millions of messages whose records wait in a
// spool (messages_db_spool.h): it looks at a few hashes of each message
// (MessageKeys) and decodes a message only when its hashes match another's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbrecovery/apps/messages_db_rows.h"

namespace retrivo::dbrecovery {

void DropFalseDeletedMessages(std::vector<MessageRow>& messages);

// Whether an address could have been written by the phone: no control
// character, no U+FFFD.
[[nodiscard]] bool IsPlausibleAddress(std::string_view address);

// What the rule needs to know of a message without its record: hashes of
// what it compares (0 stands for an empty date or address) and the
// message's completeness.
struct MessageKeys {
  uint64_t identity = 0;     // text, direction, date and address
  uint64_t textKey = 0;      // text and direction
  uint32_t dateHash = 0;     // 0: no date
  uint32_t addressHash = 0;  // 0: no address
  uint8_t completeness = 0;  // the more, the more complete a copy
  bool live = false;
  bool plausibleAddress = true;
};
[[nodiscard]] MessageKeys KeysOf(const MessageRow& row);

// The values that make two messages the same message.
[[nodiscard]] std::string IdentityOf(const MessageItem& m);

// Same text and direction; same date and address where both have one.
[[nodiscard]] bool SaysTheSame(const MessageItem& a, const MessageItem& b);

// The rows the rule drops, in a list that offers size(), Keys(i) (a
// MessageKeys) and Item(i) (the message, decoded when asked for).
template <typename Rows>
std::vector<bool> FalseDeletedOf(const Rows& rows) {
  const size_t count = rows.size();
  std::vector<bool> drop(count, false);

  // The live messages by identity hash: a deleted row whose hash is among
  // them is compared with them in full.
  std::vector<std::pair<uint64_t, size_t>> live;
  size_t liveCount = 0;
  for (size_t i = 0; i < count; ++i) liveCount += rows.Keys(i).live ? 1 : 0;
  live.reserve(liveCount);
  for (size_t i = 0; i < count; ++i) {
    if (rows.Keys(i).live) live.emplace_back(rows.Keys(i).identity, i);
  }
  std::sort(live.begin(), live.end());
  const auto copiesLive = [&](size_t i) {
    const uint64_t identity = rows.Keys(i).identity;
    auto it = std::lower_bound(live.begin(), live.end(), std::pair<uint64_t, size_t>(identity, 0));
    if (it == live.end() || it->first != identity) return false;
    const std::string mine = IdentityOf(rows.Item(i));
    for (; it != live.end() && it->first == identity; ++it) {
      if (IdentityOf(rows.Item(it->second)) == mine) return true;
    }
    return false;
  };
  // Whether the hashes allow two rows to say the same.
  const auto mayBeSame = [&](size_t a, size_t b) {
    const MessageKeys& x = rows.Keys(a);
    const MessageKeys& y = rows.Keys(b);
    const auto agree = [](uint32_t p, uint32_t q) { return p == 0 || q == 0 || p == q; };
    return x.textKey == y.textKey && agree(x.dateHash, y.dateHash) &&
           agree(x.addressHash, y.addressHash);
  };

  // Deleted rows by text and direction: repeats can only be among them.
  std::unordered_map<uint64_t, std::vector<size_t>> byText;
  for (size_t i = 0; i < count; ++i) {
    const MessageKeys& keys = rows.Keys(i);
    if (keys.live) continue;
    if (!keys.plausibleAddress || copiesLive(i)) {
      drop[i] = true;
      continue;
    }
    std::vector<size_t>& same = byText[keys.textKey];
    bool repeat = false;
    for (size_t& kept : same) {
      if (!mayBeSame(kept, i) || !SaysTheSame(rows.Item(kept), rows.Item(i))) continue;
      repeat = true;
      if (keys.completeness > rows.Keys(kept).completeness) {
        drop[kept] = true;
        kept = i;
      } else {
        drop[i] = true;
      }
      break;
    }
    if (!repeat) same.push_back(i);
  }
  return drop;
}

}  // namespace retrivo::dbrecovery
