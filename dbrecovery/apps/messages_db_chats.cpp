/*
 * Works out which conversation each message of the messages database belongs to. ReadChats reads
 * the chat table first and keeps each chat's position by row id. It then adds member handles from
 * one join table and message-to-chat links from two more, sealing each ChatLinks before any
 * lookup, and gathers the text of recently deleted messages from their archived parts. ChatFiling
 * holds references to those tables and to the caller's handle-to-address map. File uses them on
 * one message row at a time, trying the live link before the recently deleted one.
 */
#include "dbrecovery/apps/messages_db_chats.h"

#include <algorithm>
#include <map>

#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/formats/typedstream.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kChatTable = "chat";
constexpr std::string_view kChatHandleTable = "chat_handle_join";
constexpr std::string_view kChatMessageTable = "chat_message_join";
constexpr std::string_view kRecoverableTable = "chat_recoverable_message_join";
constexpr std::string_view kRecoverablePartTable = "recoverable_message_part";

// Any chat with this style is filed as a group, even when it has only one member handle.
constexpr int64_t kGroupStyle = 43;

enum ChatRole : int { kStyle, kIdentifier, kDisplayName };
constexpr ColumnRoleSpec kChatRoles[] = {{kStyle, 2, {"style"}},
                                         {kIdentifier, 6, {"chat_identifier"}},
                                         {kDisplayName, 12, {"display_name"}}};

enum JoinRole : int { kChatId, kOtherId };
constexpr ColumnRoleSpec kChatHandleRoles[] = {{kChatId, 0, {"chat_id"}},
                                               {kOtherId, 1, {"handle_id"}}};
// Both join tables share JoinRole so ReadJoin can read either; these roles also serve
// chat_recoverable_message_join.
constexpr ColumnRoleSpec kChatMessageRoles[] = {{kChatId, 0, {"chat_id"}},
                                                {kOtherId, 1, {"message_id"}}};

enum PartRole : int { kPartMessage, kPartIndex, kPartText };
constexpr ColumnRoleSpec kPartRoles[] = {{kPartMessage, 1, {"message_id"}},
                                         {kPartIndex, 2, {"part_index"}},
                                         {kPartText, 4, {"part_text"}}};

struct JoinEntry {
  int64_t chatId = 0;
  int64_t otherId = 0;
  bool live = false;
};

// The rows of a two-column join table, live rows first.
std::vector<JoinEntry> ReadJoin(CSqliteFileParser& parser, std::string_view table,
                                std::span<const ColumnRoleSpec> specs) {
  std::vector<JoinEntry> joins;
  const ColumnRoles roles = SchemaRoles(parser, table, ColumnRoles(specs));
  ReadSmallTable(parser, table, [&](const DecodedRow& row) {
    const int64_t chatId = IntegerAt(row, roles, kChatId);
    const int64_t otherId = IntegerAt(row, roles, kOtherId);
    // Rows with a zero or negative id on either side are not kept.
    if (chatId <= 0 || otherId <= 0) return false;
    joins.push_back({chatId, otherId, row.deleted == 0});
    return true;
  });
  // The partition keeps read order within live and deleted rows. Callers keep the first link or
  // member they meet, so a live row wins: a deleted (chat 7, message 3) read before a live (chat
  // 2, message 3) still leaves message 3 in chat 2.
  std::stable_partition(joins.begin(), joins.end(), [](const JoinEntry& j) { return j.live; });
  return joins;
}

// The texts of recently deleted messages: their parts in order, each an
// archived attributed string.
void ReadDeletedTexts(CSqliteFileParser& parser, std::unordered_map<int64_t, std::string>& texts) {
  // The key is (message id, part index), so iteration yields each message's parts in index order;
  // a repeated key keeps the first part placed.
  std::map<std::pair<int64_t, int64_t>, std::string> parts;
  const ColumnRoles roles = SchemaRoles(parser, kRecoverablePartTable, ColumnRoles(kPartRoles));
  ReadSmallTable(parser, kRecoverablePartTable, [&](const DecodedRow& row) {
    const int64_t message = IntegerAt(row, roles, kPartMessage);
    const ColumnValue* archive = ColumnAt(row, roles, kPartText);
    // Only blob cells are decoded, and archives that fail to decode or give empty text are
    // dropped.
    if (message <= 0 || !archive || !archive->IsBlob()) return false;
    const TypedstreamText read = ReadTypedstreamText(archive->bytes);
    if (read.status != TypedstreamStatus::kOk || read.text.empty()) return false;
    parts.emplace(std::pair(message, IntegerAt(row, roles, kPartIndex)), ToValidUtf8(read.text));
    return true;
  });
  // Parts are joined with newlines: parts 0 "Hi" and 1 "there" of message 9 give "Hi\nthere".
  for (const auto& [key, text] : parts) {
    std::string& whole = texts[key.first];
    if (!whole.empty()) whole += '\n';
    whole += text;
  }
}

bool IsGroup(const ChatEntry& chat) {
  // More than one member handle makes a group whatever the style.
  return chat.style == kGroupStyle || chat.memberHandles.size() > 1;
}

}  // namespace

ChatTables ReadChats(CSqliteFileParser& parser) {
  ChatTables tables;
  const ColumnRoles chatRoles = SchemaRoles(parser, kChatTable, ColumnRoles(kChatRoles));
  std::unordered_map<int64_t, size_t> indexOf;
  ReadSmallTable(parser, kChatTable, [&](const DecodedRow& row) {
    // Row id 0 is skipped, and of rows sharing an id only the first read is kept.
    if (row.rowId == 0 || indexOf.count(static_cast<int64_t>(row.rowId)) != 0) return false;
    ChatEntry chat;
    chat.rowId = static_cast<int64_t>(row.rowId);
    chat.style = IntegerAt(row, chatRoles, kStyle);
    chat.identifier = TextAt(row, chatRoles, kIdentifier);
    chat.displayName = TextAt(row, chatRoles, kDisplayName);
    // A position is stored rather than a pointer because `chats` keeps growing and reallocating.
    indexOf.emplace(chat.rowId, tables.chats.size());
    tables.chats.push_back(std::move(chat));
    return true;
  });
  for (const JoinEntry& join : ReadJoin(parser, kChatHandleTable, kChatHandleRoles)) {
    const auto found = indexOf.find(join.chatId);
    if (found == indexOf.end()) continue;
    std::vector<int64_t>& members = tables.chats[found->second].memberHandles;
    // Member order is join order, with a handle listed twice kept once.
    if (std::find(members.begin(), members.end(), join.otherId) == members.end()) {
      members.push_back(join.otherId);
    }
  }
  for (const JoinEntry& join : ReadJoin(parser, kChatMessageTable, kChatMessageRoles)) {
    if (indexOf.count(join.chatId) != 0) tables.chatOfMessage.Add(join.otherId, join.chatId);
  }
  // Seal must run before ChatOf, whose binary search needs the sorted links.
  tables.chatOfMessage.Seal();
  for (const JoinEntry& join : ReadJoin(parser, kRecoverableTable, kChatMessageRoles)) {
    if (indexOf.count(join.chatId) != 0) tables.chatOfDeleted.Add(join.otherId, join.chatId);
  }
  tables.chatOfDeleted.Seal();
  ReadDeletedTexts(parser, tables.deletedText);
  return tables;
}

void ChatLinks::Seal() {
  // A stable sort keeps the Add order among links of one message, so unique then keeps the first
  // one added.
  std::stable_sort(links_.begin(), links_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto repeats = std::unique(links_.begin(), links_.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; });
  links_.erase(repeats, links_.end());
  links_.shrink_to_fit();
}

int64_t ChatLinks::ChatOf(int64_t messageId) const {
  const auto found = std::lower_bound(
      links_.begin(), links_.end(), messageId,
      [](const std::pair<int64_t, int64_t>& link, int64_t id) { return link.first < id; });
  // 0 means no link; ReadJoin never stores a chat id below 1, so 0 cannot be a real chat.
  return found != links_.end() && found->first == messageId ? found->second : 0;
}

ChatFiling::ChatFiling(const ChatTables& chats,
                       const std::unordered_map<int64_t, std::string>& addressOfHandle)
    : chats_(chats), addressOfHandle_(addressOfHandle) {
  // These pointers stay valid only while the caller's ChatTables lives unchanged.
  for (const ChatEntry& chat : chats.chats) chatById_.emplace(chat.rowId, &chat);
}

std::string ChatFiling::AddressOf(int64_t handle) const {
  const auto found = addressOfHandle_.find(handle);
  return found == addressOfHandle_.end() ? std::string() : found->second;
}

void ChatFiling::File(MessageRow& row) const {
  if (row.rowId == 0) return;
  const auto id = static_cast<int64_t>(row.rowId);
  MessageItem& message = row.item;
  int64_t chatId = chats_.chatOfMessage.ChatOf(id);
  // Only when there is no live link is the recently deleted list consulted.
  if (chatId == 0) {
    // In "Recently Deleted": the user deleted it, the phone still keeps it.
    chatId = chats_.chatOfDeleted.ChatOf(id);
    if (chatId == 0) return;
    message.deleted = 1;
    if (const auto text = chats_.deletedText.find(id);
        message.text.empty() && text != chats_.deletedText.end()) {
      message.text = text->second;
    }
  }
  const auto found = chatById_.find(chatId);
  if (found == chatById_.end()) return;
  const ChatEntry& chat = *found->second;
  // In a group, the group key replaces the handle even on the owner's handle-0 messages. Members
  // without a known address are left out of the list.
  if (IsGroup(chat)) {
    message.handleId = GroupConversationKey(chat.rowId);
    message.chatMembers.clear();
    for (int64_t handle : chat.memberHandles) {
      std::string address = AddressOf(handle);
      if (!address.empty()) message.chatMembers.push_back(std::move(address));
    }
    // Chat name: display name, else the members' joined addresses, else the chat identifier.
    message.chatName = !chat.displayName.empty()      ? chat.displayName
                       : !message.chatMembers.empty() ? JoinedAddresses(message.chatMembers)
                                                      : chat.identifier;
  } else if (message.handleId == 0 && chat.memberHandles.size() == 1) {
    message.handleId = static_cast<int32_t>(chat.memberHandles.front());
    message.address = AddressOf(chat.memberHandles.front());
  }
}

}  // namespace retrivo::dbrecovery
