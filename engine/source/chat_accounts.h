// Results of the QQ and WeChat chat readers, per account.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dbrecovery/chats/chat_app_message.h"

namespace retrivo {

// Friend key -> messages of that friend, as the chat reader gives them.
using FriendChatMap = std::map<std::string, std::vector<ChatAppMessage>>;

// Account name -> its friends' chats. QQ accounts are named by the path
// component before "/QQ.db", WeChat accounts "User1", "User2", ...
using AccountChatMap = std::map<std::string, FriendChatMap>;

}  // namespace retrivo
