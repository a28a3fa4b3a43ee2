// Chats of the messages database (iOS 6 and later): which conversation a
// message belongs to.
//
//   table              columns used
//   -----------------  ----------------------------------------------------
//   chat               ROWID, style (43 a group, 45 one-to-one),
//                      chat_identifier ("chat<digits>" for a group, else the
//                      number or address), display_name (a group's own name)
//   chat_handle_join   chat_id, handle_id: the members (never the owner)
//   chat_message_join  chat_id, message_id: the chat of each message
//   chat_recoverable_message_join  chat_id, message_id: messages in the
//                      "Recently Deleted" list (iOS 16 and later), which the
//                      user deleted; they left chat_message_join
//   recoverable_message_part  chat_id, message_id, part_index, part_text (a
//                      typedstream archive): their text, when the message
//                      row no longer holds it
//
// handle_id alone cannot say where a message belongs: in a group the owner's
// own messages carry handle 0 and the others' messages their sender's
// handle, and some sent messages of a one-to-one SMS chat carry 0 as well.
// So a group chat's messages are filed together under a key of their own
// (kGroupConversationKeyBase + the chat's row id), with the chat's name and
// members on each message; a one-to-one message of handle 0 goes to the
// chat's one member. A recently deleted message is filed with its chat and
// marked deleted.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbrecovery/apps/messages_db_rows.h"

namespace retrivo::dbrecovery {

struct ChatEntry {
  int64_t rowId = 0;
  int64_t style = 0;
  std::string identifier;
  std::string displayName;
  std::vector<int64_t> memberHandles;  // in join-table order, each once
};

// Links from a message row id to a chat row id, the first link of each
// message kept: a sorted vector, 16 bytes a message.
class ChatLinks {
 public:
  // Adds a link; of the links of one message the first added counts.
  void Add(int64_t messageId, int64_t chatId) { links_.emplace_back(messageId, chatId); }
  // Sorts the links once all are added.
  void Seal();
  // The chat of a message, or 0.
  [[nodiscard]] int64_t ChatOf(int64_t messageId) const;

 private:
  std::vector<std::pair<int64_t, int64_t>> links_;
};

struct ChatTables {
  std::vector<ChatEntry> chats;
  ChatLinks chatOfMessage;                               // message row id -> chat row id
  ChatLinks chatOfDeleted;                               // the same for recently deleted ones
  std::unordered_map<int64_t, std::string> deletedText;  // their text, parts in order
};

// Reads the three tables (live rows first; a message keeps the first chat
// that names it).
[[nodiscard]] ChatTables ReadChats(CSqliteFileParser& parser);

// Files messages with a row id by their chat, as the header says.
class ChatFiling {
 public:
  // `addressOfHandle` gives a handle's number or address; both stay owned
  // by the caller.
  ChatFiling(const ChatTables& chats,
             const std::unordered_map<int64_t, std::string>& addressOfHandle);

  void File(MessageRow& row) const;

 private:
  [[nodiscard]] std::string AddressOf(int64_t handle) const;

  const ChatTables& chats_;
  const std::unordered_map<int64_t, std::string>& addressOfHandle_;
  std::unordered_map<int64_t, const ChatEntry*> chatById_;
};

}  // namespace retrivo::dbrecovery
