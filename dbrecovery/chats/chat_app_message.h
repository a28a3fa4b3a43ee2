// One message of a QQ or WeChat one-to-one chat, and the chats of an account
// database by friend.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace retrivo {

struct ChatAppMessage {
  int32_t deleted = 0;    // 0 live row, 1 from a free page or carved
  int32_t fromMe = 0;     // 1 when the direction column is the constant 0
  int32_t rowId = 0;      // 0 for carved rows
  std::string date;       // "%04d-%02d-%02d %02d:%02d:%02d" local time, or ""
  std::string reserved1;  // always empty
  std::string text;       // UTF-8
  std::string reserved2;  // always empty
};

namespace dbrecovery {

// Friend key -> messages. QQ: the friend id; WeChat: the friend's user name,
// plus "Unknown" for messages found only on free pages. A friend without
// messages has no entry. (The same type as the engine's FriendChatMap.)
using ChatAppChatMap = std::map<std::string, std::vector<ChatAppMessage>>;

// The key of WeChat messages whose friend cannot be told.
inline constexpr const char* kUnknownFriendKey = "Unknown";

}  // namespace dbrecovery
}  // namespace retrivo
