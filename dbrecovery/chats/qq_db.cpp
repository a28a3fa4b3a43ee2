#include "dbrecovery/chats/qq_db.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dbrecovery/chats/chat_app_decoding.h"
#include "dbrecovery/chats/chat_row.h"
#include "dbrecovery/chats/chat_table_reader.h"

namespace retrivo::dbrecovery {

namespace {

// tb_c2cTables(name): one row per message table.
constexpr int kTableNameColumn = 0;

// tb_c2cMsg_<friend id>: 50 columns.
constexpr int kFriendIdColumn = 1;
constexpr ChatAppColumns kQqMessageColumns{.date = 2, .text = 6, .direction = 4};

struct QqTable {
  std::string friendId;  // the name after its last "_"
  std::string name;
};

bool DecodeTableEntry(const ChatRow& row, std::vector<QqTable>& tables) {
  const std::optional<std::string_view> name = TextOf(row.At(kTableNameColumn));
  if (!name || name->empty()) return false;
  const size_t underscore = name->rfind('_');
  QqTable table;
  table.name = std::string(*name);  // looked up as stored
  table.friendId =
      ValidUtf8(underscore == std::string_view::npos ? *name : name->substr(underscore + 1));
  tables.push_back(std::move(table));
  return true;
}

// A free page may hold the rows of any friend's table: only the rows that
// name this table's friend belong to it.
bool BelongsToFriend(const ChatRow& row, std::string_view friendId) {
  if (!row.onFreePage) return true;
  const std::optional<std::string_view> rowFriend = TextOf(row.At(kFriendIdColumn));
  return rowFriend && *rowFriend == friendId;
}

}  // namespace

Status ReadQqChats(const std::filesystem::path& qqDb, ChatAppChatMap& chats) {
  ChatTableReader reader;
  if (const Status opened = reader.Open(qqDb); opened != kStatusOk) return opened;

  std::vector<QqTable> tables;
  const Status listed =
      reader.ReadTable("tb_c2cTables", TablePasses::kAll,
                       [&](const ChatRow& row) { return DecodeTableEntry(row, tables); });
  if (listed != kStatusOk) return listed;

  std::vector<std::string> read;  // a table listed twice (live and deleted) is read once
  for (const QqTable& table : tables) {
    if (std::find(read.begin(), read.end(), table.name) != read.end()) continue;
    read.push_back(table.name);
    std::vector<ChatAppMessage> messages;
    (void)reader.ReadTable(table.name, TablePasses::kAll, [&](const ChatRow& row) {
      return BelongsToFriend(row, table.friendId) &&
             DecodeChatAppMessage(row, kQqMessageColumns, messages);
    });
    StoreFriendMessages(table.friendId, std::move(messages), chats);
  }
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
