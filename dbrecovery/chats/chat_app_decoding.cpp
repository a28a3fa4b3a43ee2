/*
 * Builds ChatAppMessage entries from chat rows and files a friend's list into the chat map. A row
 * yields a message only when it has non-empty text, and a deleted row also needs an integer date.
 * The text is repaired to valid UTF-8, and the date is written from Unix seconds. Storing runs
 * DropRepeatedDeleted keyed on date, text and direction.
 */
#include "dbrecovery/chats/chat_app_decoding.h"

#include <tuple>
#include <utility>

#include "dbrecovery/apps/apple_date.h"

namespace retrivo::dbrecovery {

bool DecodeChatAppMessage(const ChatRow& row, const ChatAppColumns& columns,
                          std::vector<ChatAppMessage>& messages) {
  const std::optional<std::string_view> text = TextOf(row.At(columns.text));
  if (!text || text->empty()) return false;

  ChatAppMessage message;
  message.deleted = row.Deleted();
  message.rowId = static_cast<int32_t>(row.rowId);
  const ChatColumn direction = row.At(columns.direction);
  // Only serial type 8, the stored constant 0, marks a message sent by the owner; an integer
  // column that holds 0 as content does not.
  message.fromMe = direction.serialType == 8 ? 1 : 0;
  const std::optional<int64_t> seconds = IntegerOf(row.At(columns.date));
  // Every message the apps store has its time; a deleted row without one is
  // a record carved at a wrong position.
  if (!seconds && row.Deleted() != 0) return false;
  if (seconds) message.date = UnixSecondsText(*seconds);
  message.text = ValidUtf8(*text);
  messages.push_back(std::move(message));
  return true;
}

void StoreFriendMessages(const std::string& key, std::vector<ChatAppMessage> messages,
                         ChatAppChatMap& chats) {
  DropRepeatedDeleted(messages, [](const ChatAppMessage& message) {
    return std::make_tuple(message.date, message.text, message.fromMe);
  });
  if (messages.empty()) return;
  // Three or more messages are sorted; one or two stay in table order.
  if (messages.size() >= 3) SortByDate(messages);
  chats[key] = std::move(messages);
}

}  // namespace retrivo::dbrecovery
