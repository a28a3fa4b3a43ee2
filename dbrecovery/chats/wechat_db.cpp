#include "dbrecovery/chats/wechat_db.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbrecovery/chats/chat_app_decoding.h"
#include "dbrecovery/chats/chat_row.h"
#include "dbrecovery/chats/chat_table_reader.h"

namespace retrivo::dbrecovery {

namespace {

// Friend: 13 columns.
constexpr int kUserNameColumn = 1;
constexpr int kNicknameColumn = 2;
constexpr int kFriendNumberColumn = 6;

// Chat_<md5>: 9 columns.
constexpr ChatAppColumns kWeChatMessageColumns{.date = 3, .text = 4, .direction = 8};

// No table has this name: reading it with the free-page pass alone gives the
// rows of every free page that has the shape of a chat table.
constexpr std::string_view kFreePageTable = "Chat_FreePageNumber";

struct WeChatFriend {
  int32_t deleted = 0;
  int64_t number = 0;  // the integer kept with the entry
  std::string userName;
  std::string nickname;
};

bool DecodeFriend(const ChatRow& row, std::vector<WeChatFriend>& friends) {
  WeChatFriend entry;
  entry.deleted = row.Deleted();
  entry.number = IntegerOf(row.At(kFriendNumberColumn)).value_or(0);
  if (const auto userName = TextOf(row.At(kUserNameColumn))) entry.userName = *userName;
  if (const auto nickname = TextOf(row.At(kNicknameColumn))) entry.nickname = ValidUtf8(*nickname);
  friends.push_back(std::move(entry));
  return true;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string WeChatTableName(std::string_view userName) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), userName.data(), userName.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "Chat_";
  for (unsigned int i = 0; i < digestLength; ++i) {
    name += kHex[digest[i] >> 4];
    name += kHex[digest[i] & 0x0f];
  }
  return name;
}

Status ReadWeChatChats(const std::filesystem::path& mmDb, ChatAppChatMap& chats) {
  ChatTableReader reader;
  if (const Status opened = reader.Open(mmDb); opened != kStatusOk) return opened;

  std::vector<WeChatFriend> friends;
  const Status listed = reader.ReadTable(
      "Friend", TablePasses::kAll, [&](const ChatRow& row) { return DecodeFriend(row, friends); });
  if (listed != kStatusOk) return listed;

  // Each friend's own table, without the free pages: a free page cannot be
  // told to belong to one friend.
  std::vector<std::string> read;  // a friend listed twice (live and deleted) is read once
  for (const WeChatFriend& entry : friends) {
    if (std::find(read.begin(), read.end(), entry.userName) != read.end()) continue;
    read.push_back(entry.userName);
    const std::string table = WeChatTableName(entry.userName);
    if (table.empty()) continue;
    std::vector<ChatAppMessage> messages;
    (void)reader.ReadTable(table, TablePasses::kRootsOnly, [&](const ChatRow& row) {
      return DecodeChatAppMessage(row, kWeChatMessageColumns, messages);
    });
    StoreFriendMessages(ValidUtf8(entry.userName), std::move(messages), chats);
  }

  std::vector<ChatAppMessage> unknown;
  (void)reader.ReadTable(kFreePageTable, TablePasses::kFreePagesOnly, [&](const ChatRow& row) {
    return DecodeChatAppMessage(row, kWeChatMessageColumns, unknown);
  });
  StoreFriendMessages(kUnknownFriendKey, std::move(unknown), chats);
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
