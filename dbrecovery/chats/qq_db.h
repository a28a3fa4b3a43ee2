// The QQ account database (QQ.db): one-to-one chats by friend.
//
//   tb_c2cTables        0 name of a message table ("tb_c2cMsg_<friend id>")
//   tb_c2cMsg_<id>      1 friend id (text), 2 date (seconds since 1970),
//                       4 direction (constant 0: sent by the owner), 6 text
//
// The friend id is the part of the table name after its last "_". Rows from
// free pages are kept for a table only when their friend id column names
// that table's friend.
#pragma once

#include <filesystem>

#include "dbrecovery/chats/chat_app_message.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Reads the live and deleted messages with text of every message table into
// `chats` under the friend id (replacing an earlier entry of that key). A
// table with three or more messages is sorted stably by date text; one or
// two keep their table order. Returns the reader's open code (the map
// unchanged), a code from reading tb_c2cTables, or 0.
[[nodiscard]] Status ReadQqChats(const std::filesystem::path& qqDb, ChatAppChatMap& chats);

}  // namespace retrivo::dbrecovery
