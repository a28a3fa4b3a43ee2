// The WeChat account database (MM.sqlite): one-to-one chats by friend.
//
//   Friend              1 user name, 2 nickname, 6 an integer kept with it
//   Chat_<md5>          3 date (seconds since 1970), 4 text,
//                       8 direction (constant 0: sent by the owner)
//
// Each friend's messages lie in the table "Chat_" + the MD5 digest of the
// user name in 32 lower-case hexadecimal digits. A free page cannot be told
// to belong to one friend, so rows of free pages are read once, for all
// friends, and listed under "Unknown".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "dbrecovery/chats/chat_app_message.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// "Chat_" followed by the lower-case hexadecimal MD5 digest of `userName`.
[[nodiscard]] std::string WeChatTableName(std::string_view userName);

// Reads the live and carved messages with text of every friend's table into
// `chats` under the user name, then the rows of free pages that have the
// shape of a chat table under "Unknown". Lists of three or more messages are
// sorted stably by date text. Returns the reader's open code (the map
// unchanged), a code from reading Friend, or 0.
[[nodiscard]] Status ReadWeChatChats(const std::filesystem::path& mmDb, ChatAppChatMap& chats);

}  // namespace retrivo::dbrecovery
