// The dates a row recovered from deleted space may plausibly carry.
//
// A carved record is bytes that merely decode as a row: when its date lies
// before the first iPhone was sold (2007-06-29) or after the backup was made
// (plus a day of clock skew), the bytes were not the row they seem to be.
// Such rows are dropped; live rows are never dropped, whatever their date.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "model/record_list.h"

namespace retrivo {

// 2007-06-29 00:00:00 UTC.
inline constexpr int64_t kFirstPhoneDay = 1183075200;

struct CarvedDateWindow {
  int64_t earliest = kFirstPhoneDay;
  std::optional<int64_t> latest;  // none when the backup's own date is unknown
};

// The window for a backup made at `backupTime` (one day of slack after it).
[[nodiscard]] inline CarvedDateWindow CarvedDateWindowFor(std::optional<int64_t> backupTime) {
  CarvedDateWindow window;
  if (backupTime) window.latest = *backupTime + 86400;
  return window;
}

// Whether `item` came from deleted space and carries a date outside `window`.
// Items without a date, or of a kind without dates, pass.
template <typename Item>
[[nodiscard]] bool IsImplausibleCarved(const Item& item, const CarvedDateWindow& window) {
  if constexpr (requires {
                  item.deleted;
                  item.unixTime;
                }) {
    if (item.deleted == 0 || !item.unixTime) return false;
    return *item.unixTime < window.earliest || (window.latest && *item.unixTime > *window.latest);
  } else {
    return false;
  }
}

template <typename Item>
void DropImplausibleCarved(std::vector<Item>& items, const CarvedDateWindow& window) {
  std::erase_if(items, [&](const Item& item) { return IsImplausibleCarved(item, window); });
}

// The same over a grouped result (conversations, chats); a group that held
// nothing but such rows goes too.
// Only deleted records can be implausible: the others are not even read.
template <typename Item>
void DropImplausibleCarved(RecordList<Item>& items, const CarvedDateWindow& window) {
  items.EraseIf([&](const Item& item) { return IsImplausibleCarved(item, window); },
                /*deletedOnly=*/true);
}

template <typename Key, typename List>
void DropImplausibleCarved(std::map<Key, List>& groups, const CarvedDateWindow& window) {
  for (auto it = groups.begin(); it != groups.end();) {
    const bool hadItems = !it->second.empty();
    DropImplausibleCarved(it->second, window);
    it = hadItems && it->second.empty() ? groups.erase(it) : std::next(it);
  }
}

}  // namespace retrivo
