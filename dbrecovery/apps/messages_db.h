// The messages database (sms.db): text messages grouped by conversation.
//
// Two layouts. From iOS 6 on, rows name a handle; these tables are read,
// live rows and deleted rows whose bytes remain:
//
//   table                     columns used (default positions)
//   ------------------------  ---------------------------------------------
//   message                   1 guid, 2 text, 5 handle_id, 8 attributedBody,
//                             13 account_guid, 15 date, 16 date_read,
//                             19 is_finished, 21 is_from_me, 26 is_read;
//                             by name only: message_summary_info,
//                             date_retracted (iOS 16 and later)
//   handle                    1 id (phone number or e-mail address)
//   attachment                4 filename; by name: transfer_name
//   message_attachment_join   0 message_id, 1 attachment_id
//   chat and its joins        see messages_db_chats.h
//
// The table's own schema moves a column when it names it elsewhere. Dates are
// seconds since 2001-01-01 UTC, or nanoseconds when stored in 8 bytes. Live
// rows teach the column count carved rows are read with: 38 (a record header
// below 51 bytes), 51, or the rows' own count when they have more than 51
// columns (iOS 13 has 68, iOS 14 74). A NULL `text` is looked for in
// `attributedBody` (formats/typedstream.h), edits and unsends in
// message_summary_info (messages_db_edits.h).
//
// iOS 4 and 5 rows carry their own address: messages_db_legacy.h.
#pragma once
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "dbrecovery/apps/progress_context.h"
#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Reads every message with text, puts on it the address of its handle, the
// name of the contact whose phone text holds that address, and the file names
// of its attachments, sorts them stably by date text and appends them to
// `conversations` under their handle id, or under their group chat's key
// (kGroupConversationKeyBase + the chat's row id). Deleted rows that copy a
// live message or repeat each other are left out (messages_db_deleted.h);
// unsent and recently deleted messages are listed deleted. The records go to
// the thread's record spool as they are read (messages_db_spool.h): memory
// holds a small entry a message, not the message.
//
// Progress: base + span / k at five points (k = 5, 4, 3, 2, 1). From iOS 6
// on the small tables come first, so that each message row is completed as
// it is read: k = 5 after the handles, 4 after the attachments, 3 after the
// joins and chats, 2 after the contacts; while the message table is read,
// reports at most every quarter second climb from base + span / 2 towards
// base + span (table_progress.h); k = 1 when the conversations are made.
// iOS 4 and 5: k = 5 after the message table (read with reports below it),
// 4, 3 after the parts, 2 after the threads, 1 as above. A non-zero answer
// ends the step at once with that answer and nothing is added. Otherwise the
// step ends with a call for base + span: a non-zero answer is the result,
// else the first error met (the open error of either database), else 0.
//
// A contacts database that cannot be opened does not hide the messages: they
// are listed without contact names, and its open error is still returned.
// Rows from deleted space are listed only when they have the shape of a
// message row (a text guid, text or NULL text, numbers where numbers are).
//
// `largestRowId` receives the largest row id among the live `message` rows
// (the caller keeps it, starting at 20000, for WriteMessageCsv).
[[nodiscard]] Status ReadMessages(const std::filesystem::path& messagesDb,
                                  const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                                  const ProgressContext& progress, ConversationMap& conversations,
                                  uint64_t& largestRowId);

// Appends every live and deleted `message` row to `csvFile` (the export's
// "Message/sms.csv") as one line of comma-separated SQL values ending in
// "\r\n". A row from deleted space carries what was found of it and nothing
// else: no row id when its cell lost it, its own globally unique id, dates
// and flags (`largestRowId` only guides the carving). Returns the open error
// of the database or of `csvFile`, the first write error of `csvFile` (the
// caller removes that file), or 0. `progress` (when set) hears the percent
// of the database read so far, below 100, and answers false to stop: the
// write then ends with kStatusStopped.
using CsvProgressFn = std::function<bool(int32_t percent)>;
[[nodiscard]] Status WriteMessageCsv(const std::filesystem::path& messagesDb,
                                     const std::filesystem::path& csvFile, uint64_t largestRowId,
                                     const CsvProgressFn& progress = {});

}  // namespace retrivo::dbrecovery
