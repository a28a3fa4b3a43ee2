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
#pragma once

#include <vector>

#include "dbrecovery/apps/messages_db_rows.h"

namespace retrivo::dbrecovery {

void DropFalseDeletedMessages(std::vector<MessageRow>& messages);

// Whether an address could have been written by the phone: no control
// character, no U+FFFD.
[[nodiscard]] bool IsPlausibleAddress(std::string_view address);

}  // namespace retrivo::dbrecovery
