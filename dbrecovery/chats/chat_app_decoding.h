// What the QQ and WeChat readers share: one message from its three columns,
// and the sort-and-store rule of a friend's messages.
#pragma once

#include <string>
#include <vector>

#include "dbrecovery/chats/chat_app_message.h"
#include "dbrecovery/chats/chat_row.h"

namespace retrivo::dbrecovery {

struct ChatAppColumns {
  int date = 0;       // seconds since 1970, an integer
  int text = 0;       // UTF-8, not validated
  int direction = 0;  // the constant 0: sent by the owner
};

// Appends the message of the row when its text is not empty; returns whether
// it did.
bool DecodeChatAppMessage(const ChatRow& row, const ChatAppColumns& columns,
                          std::vector<ChatAppMessage>& messages);

// Stores a friend's messages under its key, replacing an earlier list; three
// or more are first sorted stably by date text, one or two keep table order.
// Nothing is stored for an empty list.
void StoreFriendMessages(const std::string& key, std::vector<ChatAppMessage> messages,
                         ChatAppChatMap& chats);

}  // namespace retrivo::dbrecovery
