// The call history databases: calls with number, date, duration, direction.
//
// Two generations exist. The older call_history.db has a table `call`:
//
//   call(ROWID, address, date, duration, flags, id, name, ..., face_time_data, ...)
//        0      1        2     3         4      5   6          11
//   date: seconds since 1970; flags bit 0 set = outgoing, clear = incoming;
//   flags bit 4 or a face_time_data value = a FaceTime call
//
// The newer CallHistory.storedata has the Core Data table `ZCALLRECORD`:
//
//   ZORIGINATED 10 (0 = incoming), ZDATE 12, ZDURATION 13, ZADDRESS 20
//   (21 on iOS 12 and later); an iOS 17 store has them at 12, 15, 16, 17.
//   date: seconds since 2001, an integer or a double; duration: seconds, an
//   integer or a double (truncated); address: text, or in older stores a
//   blob of the number's text
//   ZNAME: the caller's name as the phone stored it with the call
//   ZCALLTYPE: 1 phone, 8 FaceTime video, 16 FaceTime audio, 0 another app's
//   call; ZSERVICE_PROVIDER: "com.apple.Telephony", "com.apple.FaceTime" or
//   the app's id
//
// Both tables take the positions their own schema names over these. Which of
// the two tables a file has is asked of the SQLite library, on a read-only,
// immutable connection (nothing is written beside the file); the rows are
// read with our own reader. Carved rows are read with the column count of
// the table's live rows: without a live row, none are.
//
// Deleted rows: a row from deleted space whose address does not read as
// clean text (control characters, replacement characters) is not a call; one
// with the address and start of a live call is that call again and is left
// out; of deleted rows that repeat each other the fullest is kept. Live rows
// are all listed.
#pragma once

#include <filesystem>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Appends the live and deleted calls that have an address and a date to
// `calls`, puts on each the name of its contact (contact_names.h), else the
// name stored with the call, and sorts the list stably by date text. A
// contacts database that cannot be opened leaves the calls with their stored
// names, unsorted, and returns its open error. Returns the open error of the
// call history file, or 0.
[[nodiscard]] Status ReadCalls(const std::filesystem::path& callHistoryDb,
                               const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                               std::vector<CallItem>& calls);

}  // namespace retrivo::dbrecovery
