// The WhatsApp chat database (ChatStorage.sqlite): chat messages by chat.
//
// Four Core Data tables are read, live rows and deleted rows whose bytes
// remain:
//
//   table            columns used (default positions)
//   ---------------  ------------------------------------------------------
//   ZWAMEDIAITEM     18 media text (ZMEDIALOCALPATH / ZTITLE)
//   ZWACHATSESSION   20 ZCONTACTJID ("<number>@s.whatsapp.net"),
//                    23 ZPARTNERNAME
//   ZWAGROUPMEMBER   7 ZCHATSESSION, 10 ZCONTACTNAME, 12 ZMEMBERJID
//   ZWAMESSAGE       12 ZISFROMME, 19 ZCHATSESSION, 20 ZGROUPMEMBER,
//                    22 ZMEDIAITEM, 25 ZMESSAGEDATE (seconds since 2001,
//                    integer or double), 32 ZTEXT
//
// A table's own schema moves a column when it names it elsewhere; WhatsApp
// versions add columns and Core Data keeps them in alphabetical groups, so
// the names are what keeps the reader right on a current store.
//
// ZWAMESSAGE comes in two layouts, told apart by its number of columns: up
// to 28 (older) and more than 28 (newer). The newer layout also reads the
// media key, takes a chat key stored as a constant, and rejects a row with
// none of chat key, member key and date.
#pragma once

#include <cstdint>
#include <filesystem>

#include "dbrecovery/apps/progress_context.h"
#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// The number of columns of ZWAMESSAGE seen last in this process; 23 before
// any database was read. Shared by every run; written only by
// ReadWhatsAppChats.
[[nodiscard]] int32_t WhatsAppMessageColumnCount();

// Reads every live and deleted message of `chatDb` that has text (its own or
// its media item's), puts on it its chat's partner, numbers and member
// lists and its sender ("Me" for own messages, the group member otherwise),
// drops the deleted copies of other messages, sorts each chat's messages
// stably by date text and appends them to `chats` under their chat key
// (0xFFFFFFFF when the row names no chat).
//
// Each message goes to the thread's record spool (or a memory spool) as soon
// as it is read; memory holds a few dozen bytes per message, so that a store
// of millions of messages is read in little memory. Progress is reported
// between `progress.base` and `base + span` (not reaching it: the caller
// reports the end of its step), also while the message table is walked.
//
// Returns the SQLite library's code when the file cannot be opened,
// kStatusQueryFailed when ZWAMESSAGE cannot be queried, a reader code when a
// table cannot be walked, the callback's answer when it was not 0 (nothing
// is added in these cases), or 0.
[[nodiscard]] Status ReadWhatsAppChats(const std::filesystem::path& chatDb,
                                       const ProgressContext& progress, WhatsAppChatMap& chats);
// The same without progress reports.
[[nodiscard]] Status ReadWhatsAppChats(const std::filesystem::path& chatDb, WhatsAppChatMap& chats);

}  // namespace retrivo::dbrecovery
