// The call history databases: calls with number, date, duration, direction.
//
// Two generations exist. The older call_history.db has a table `call`:
//
//   call(ROWID, address, date, duration, flags, id, name, country_code, ...)
//        0      1        2     3         4
//   date: seconds since 1970; flags bit 0 set = outgoing, clear = incoming
//
// The newer CallHistory.storedata has the Core Data table `ZCALLRECORD`:
//
//   ZORIGINATED 10 (0 = incoming), ZDATE 12, ZDURATION 13, ZADDRESS 20
//   (21 on iOS 12 and later); an iOS 17 store has them at 12, 15, 16, 17.
//   date: seconds since 2001, an integer or a double; duration: seconds, an
//   integer or a double (truncated); address: text, or in older stores a
//   blob of the number's text
//
// Both tables take the positions their own schema names over these. Which of
// the two tables a file has is asked of the SQLite library, on a read-only,
// immutable connection (nothing is written beside the file); the rows are
// read with our own reader. Carved rows are read with the column count of
// the table's live rows: without a live row, none are.
#pragma once

#include <filesystem>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Appends the live and deleted calls that have an address and a date to
// `calls`, puts on each the name of the first contact whose phone text holds
// its number (numbers longer than 4 characters only) and sorts the list
// stably by date text. A contacts database that cannot be opened leaves the
// calls without names and unsorted and returns its open error. Returns the
// open error of the call history file, or 0.
[[nodiscard]] Status ReadCalls(const std::filesystem::path& callHistoryDb,
                               const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                               std::vector<CallItem>& calls);

}  // namespace retrivo::dbrecovery
