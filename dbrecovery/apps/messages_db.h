// The messages database (sms.db): text messages grouped by correspondent.
//
// Four tables are read, live rows and deleted rows whose bytes remain:
//
//   table                     columns used (default positions)
//   ------------------------  ---------------------------------------------
//   message                   1 guid, 2 text, 5 handle_id, 8 attributedBody,
//                             13 account_guid, 15 date, 16 date_read,
//                             19 is_finished, 21 is_from_me, 26 is_read
//   handle                    1 id (phone number or e-mail address)
//   attachment                4 filename
//   message_attachment_join   0 message_id, 1 attachment_id
//
// The table's own schema moves a column when it names it elsewhere. Dates are
// seconds since 2001-01-01 UTC, or nanoseconds when stored in 8 bytes.
#pragma once

#include <cstdint>
#include <filesystem>

#include "dbrecovery/apps/progress_context.h"
#include "engine/records.h"
#include "engine/status.h"

namespace retrivo::dbrecovery {

// Reads every message with text, puts on it the address of its handle, the
// name of the contact whose phone text holds that address, and the file name
// of its first attachment, sorts them stably by date text and appends them to
// `conversations` under their handle id.
//
// Progress: base + span / k after each table (k = 5 message, 4 handle,
// 3 attachment, 2 join, 1 contacts); a non-zero answer ends the step and
// nothing is added. The step always ends with a call for base + span, whose
// answer is the result (without a callback: the first error met, or 0).
//
// A contacts database that cannot be opened does not hide the messages: they
// are listed without contact names and the open error is still the result
// when there is no callback to answer.
//
// `largestRowId` receives the largest row id among the live `message` rows
// (the caller keeps it, starting at 20000, for WriteMessageCsv).
[[nodiscard]] Status ReadMessages(const std::filesystem::path& messagesDb,
                                  const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                                  const ProgressContext& progress, ConversationMap& conversations,
                                  uint64_t& largestRowId);

// Appends every live and deleted `message` row to `csvFile` (the export's
// "Message/sms.csv") as one line of comma-separated SQL values ending in
// "\r\n". Deleted rows get a fresh globally unique id, today's date as their
// date and the finished and read marks; carved rows are numbered after
// `largestRowId`. Returns the open error of the database, or 0.
[[nodiscard]] Status WriteMessageCsv(const std::filesystem::path& messagesDb,
                                     const std::filesystem::path& csvFile, uint64_t largestRowId);

}  // namespace retrivo::dbrecovery
