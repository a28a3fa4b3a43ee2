// ReadQqChats and ReadWeChatChats on account databases written by the tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "chat_fixtures.h"
#include "dbrecovery/chats/qq_db.h"
#include "dbrecovery/chats/wechat_db.h"

namespace retrivo::dbrecovery {
namespace {

using testing::Columns;
using testing::Filler;
using testing::FixtureDb;
using testing::Null;
using testing::TempFolder;
using testing::Value;

// Sets TZ to UTC and calls tzset before each test, so the date strings the readers return do not
// depend on the host's zone. TempFolder gives each test its own files.
class ChatAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  TempFolder folder_;
};

constexpr int64_t kTime = 1500000000;  // 2017-07-14 02:40:00 UTC

// Texts in the order the reader returned them, for comparing whole chats at once.
std::vector<std::string> TextsOf(const std::vector<ChatAppMessage>& messages) {
  std::vector<std::string> texts;
  for (const ChatAppMessage& message : messages) texts.push_back(message.text);
  return texts;
}

// Tests look messages up by prefix because Filler padding follows the distinctive part.
bool HasTextStartingWith(const std::vector<ChatAppMessage>& messages, std::string_view prefix) {
  return std::any_of(messages.begin(), messages.end(), [&](const ChatAppMessage& message) {
    return message.text.starts_with(prefix);
  });
}

// ---------------------------------------------------------------------------
// QQ: tb_c2cTables lists the tables; tb_c2cMsg_<friend id> has 50 columns:
// 1 friend id, 2 date, 4 direction, 6 text.

constexpr int kQqColumns = 50;

// Creates a 50-column message table with named columns at positions 1, 2, 4 and 6, and registers
// its name in column 0 of tb_c2cTables, the list of friend tables.
void CreateQqTable(FixtureDb& db, const std::string& friendId) {
  db.CreateTable(
      "tb_c2cMsg_" + friendId,
      Columns(kQqColumns,
              {{1, "uin TEXT"}, {2, "time INTEGER"}, {4, "flag INTEGER"}, {6, "content TEXT"}}));
  db.Insert("tb_c2cTables", 1, {{0, "tb_c2cMsg_" + friendId}});
}

// Taking a Value lets a test store Null{} as the text.
void QqMessage(FixtureDb& db, const std::string& friendId, int64_t time, int64_t direction,
               Value text) {
  db.Insert("tb_c2cMsg_" + friendId, kQqColumns,
            {{1, friendId}, {2, time}, {4, direction}, {6, std::move(text)}});
}

TEST_F(ChatAppTest, QqListsEveryFriendTableWithTheSortRules) {
  const auto file = folder_.Path() / "QQ.db";
  {
    FixtureDb db(file);
    db.Exec("CREATE TABLE tb_c2cTables (name TEXT)");
    CreateQqTable(db, "10001");
    CreateQqTable(db, "10002");
    QqMessage(db, "10001", kTime + 300, 1, std::string("third by date"));
    QqMessage(db, "10001", kTime + 100, 0, std::string("first by date, mine"));
    QqMessage(db, "10001", kTime + 200, 1, std::string("second by date"));
    // A row with NULL text: it is absent from the expected texts, so messages without text are
    // left out and 10001 lists three.
    QqMessage(db, "10001", kTime + 400, 1, Null{});
    QqMessage(db, "10002", kTime + 900, 1, std::string("later but first"));
    QqMessage(db, "10002", kTime + 100, 1, std::string("earlier but second"));
  }
  ChatAppChatMap chats;
  ASSERT_EQ(ReadQqChats(file, chats), kStatusOk);
  ASSERT_EQ(chats.size(), 2u);
  // Three or more: sorted by date.
  EXPECT_EQ(TextsOf(chats["10001"]),
            (std::vector<std::string>{"first by date, mine", "second by date", "third by date"}));
  // Direction 0 gives fromMe 1. It was the second row inserted, so rowId 2. Date: kTime + 100 is
  // 100 seconds after 02:40:00, so 02:41:40.
  const ChatAppMessage& mine = chats["10001"][0];
  EXPECT_EQ(mine.fromMe, 1);
  EXPECT_EQ(mine.deleted, 0);
  EXPECT_EQ(mine.rowId, 2);
  EXPECT_EQ(mine.date, "2017-07-14 02:41:40");
  // Direction 1 gives fromMe 0.
  EXPECT_EQ(chats["10001"][1].fromMe, 0);
  // Two keep their table order.
  EXPECT_EQ(TextsOf(chats["10002"]),
            (std::vector<std::string>{"later but first", "earlier but second"}));
}

// Rows of a dropped friend table lie on free pages. They are listed for their
// own friend and never for another one.
TEST_F(ChatAppTest, QqFreePageRowsOnlyForTheirOwnFriend) {
  const auto file = folder_.Path() / "QQ.db";
  {
    FixtureDb db(file);
    db.Exec("CREATE TABLE tb_c2cTables (name TEXT)");
    CreateQqTable(db, "10001");
    CreateQqTable(db, "10003");
    for (int i = 0; i < 12; ++i) {
      QqMessage(db, "10001", kTime + i, 1, "Kept " + std::to_string(i) + " " + Filler("abc", 80));
    }
    // Thirty rows whose table is dropped below, leaving them only on freed pages.
    for (int i = 0; i < 30; ++i) {
      QqMessage(db, "10003", kTime + i, 1,
                "Dropped friend " + std::to_string(i) + " " + Filler("xyz", 80));
    }
    // Removes one of the 12 rows of the table that stays, so a live table also carries one deleted
    // message.
    db.Exec("DELETE FROM tb_c2cMsg_10001 WHERE content LIKE 'Kept 5 %'");
    db.Exec("DROP TABLE tb_c2cMsg_10003");
  }
  ChatAppChatMap chats;
  ASSERT_EQ(ReadQqChats(file, chats), kStatusOk);
  const std::vector<ChatAppMessage>& first = chats["10001"];
  EXPECT_FALSE(HasTextStartingWith(first, "Dropped friend"));
  // 11 live rows: 12 inserted minus the one deleted.
  EXPECT_EQ(std::count_if(first.begin(), first.end(),
                          [](const ChatAppMessage& m) { return m.deleted == 0; }),
            11);
  const auto deleted = std::find_if(first.begin(), first.end(), [](const ChatAppMessage& m) {
    return m.text.starts_with("Kept 5 ");
  });
  ASSERT_NE(deleted, first.end());
  EXPECT_EQ(deleted->deleted, 1);
  // The deleted row keeps its date: kTime + 5 formats as 02:40:05.
  EXPECT_EQ(deleted->date, "2017-07-14 02:40:05");

  ASSERT_EQ(chats.count("10003"), 1u);
  const std::vector<ChatAppMessage>& dropped = chats["10003"];
  // At least 20 of the 30 dropped rows must be recovered, each one marked deleted.
  EXPECT_GE(dropped.size(), 20u);
  for (const ChatAppMessage& message : dropped) {
    EXPECT_EQ(message.deleted, 1);
    EXPECT_TRUE(message.text.starts_with("Dropped friend")) << message.text;
  }
}

// ---------------------------------------------------------------------------
// WeChat: Friend has 13 columns (1 user name, 2 nickname, 6 type); each
// friend's Chat_<md5> has 9: 3 date, 4 text, 8 direction.

constexpr int kFriendColumns = 13;
constexpr int kChatColumns = 9;

// Friend table with UsrName, NickName and Type at positions 1, 2 and 6 of 13 columns.
void CreateWeChatTables(FixtureDb& db) {
  db.CreateTable(
      "Friend",
      Columns(kFriendColumns, {{1, "UsrName TEXT"}, {2, "NickName TEXT"}, {6, "Type INTEGER"}}));
}

void WeChatFriend(FixtureDb& db, const std::string& userName, const std::string& nickname,
                  bool withTable) {
  // Every friend row gets Type 3. The chat table, named by WeChatTableName, is created only when
  // withTable is set.
  db.Insert("Friend", kFriendColumns, {{1, userName}, {2, nickname}, {6, int64_t{3}}});
  if (withTable) {
    db.CreateTable(WeChatTableName(userName),
                   Columns(kChatColumns,
                           {{3, "CreateTime INTEGER"}, {4, "Message TEXT"}, {8, "Des INTEGER"}}));
  }
}

void WeChatMessage(FixtureDb& db, const std::string& userName, int64_t time, int64_t direction,
                   Value text) {
  db.Insert(WeChatTableName(userName), kChatColumns,
            {{3, time}, {4, std::move(text)}, {8, direction}});
}

TEST_F(ChatAppTest, WeChatTableNameIsTheMd5OfTheUserName) {
  // The name is "Chat_" followed by a 32-hex digest of the user name; an empty user name still
  // gets a name.
  EXPECT_EQ(WeChatTableName("wxid_alice"), "Chat_29a6db07e8bbdb53f5d54cc3c309f3f1");
  EXPECT_EQ(WeChatTableName(""), "Chat_d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(ChatAppTest, WeChatListsFriendsWithTheSortRulesAndFreePagesUnderUnknown) {
  const auto file = folder_.Path() / "MM.sqlite";
  {
    FixtureDb db(file);
    CreateWeChatTables(db);
    WeChatFriend(db, "wxid_alice", "Alice", true);
    WeChatFriend(db, "wxid_bob", "Bob", true);
    // Carol has no chat table, an unnamed friend has none either, and Dave's table is dropped
    // after his 40 rows are written.
    WeChatFriend(db, "wxid_carol", "Carol", false);  // no chat table
    WeChatFriend(db, "", "Nobody", false);
    WeChatFriend(db, "wxid_dave", "Dave", true);
    WeChatMessage(db, "wxid_alice", kTime + 300, 1, std::string("alice third"));
    WeChatMessage(db, "wxid_alice", kTime + 100, 0, std::string("alice first, mine"));
    WeChatMessage(db, "wxid_alice", kTime + 200, 1, std::string("alice second"));
    // An empty text, like NULL in the QQ test, is left out, so Alice lists three messages.
    WeChatMessage(db, "wxid_alice", kTime + 250, 1, std::string(""));
    WeChatMessage(db, "wxid_bob", kTime + 900, 1, std::string("bob later but first"));
    WeChatMessage(db, "wxid_bob", kTime + 100, 1, std::string("bob earlier but second"));
    for (int i = 0; i < 40; ++i) {
      WeChatMessage(db, "wxid_dave", kTime + i, i % 2,
                    "Dave's lost message " + std::to_string(i) + " " + Filler("qrs", 80));
    }
    db.Exec("DROP TABLE " + WeChatTableName("wxid_dave"));
  }
  ChatAppChatMap chats;
  ASSERT_EQ(ReadWeChatChats(file, chats), kStatusOk);

  EXPECT_EQ(TextsOf(chats["wxid_alice"]),
            (std::vector<std::string>{"alice first, mine", "alice second", "alice third"}));
  EXPECT_EQ(chats["wxid_alice"][0].fromMe, 1);
  EXPECT_EQ(chats["wxid_alice"][0].date, "2017-07-14 02:41:40");
  EXPECT_EQ(chats["wxid_alice"][1].fromMe, 0);
  EXPECT_EQ(TextsOf(chats["wxid_bob"]),
            (std::vector<std::string>{"bob later but first", "bob earlier but second"}));
  // Friends without a chat table, and a friend with an empty user name, get no key.
  EXPECT_EQ(chats.count("wxid_carol"), 0u);
  EXPECT_EQ(chats.count(""), 0u);
  // A friend table that is gone gives no entry of its own; its rows on free
  // pages are listed under "Unknown", in date order.
  EXPECT_EQ(chats.count("wxid_dave"), 0u);
  ASSERT_EQ(chats.count("Unknown"), 1u);
  const std::vector<ChatAppMessage>& unknown = chats["Unknown"];
  // At least 30 of Dave's 40 rows must be recovered.
  EXPECT_GE(unknown.size(), 30u);
  for (const ChatAppMessage& message : unknown) {
    EXPECT_EQ(message.deleted, 1);
    EXPECT_TRUE(message.text.starts_with("Dave's lost message")) << message.text;
  }
  // The "YYYY-MM-DD HH:MM:SS" strings sort as text in time order, so comparing strings checks date
  // order.
  EXPECT_TRUE(std::is_sorted(unknown.begin(), unknown.end(),
                             [](const auto& a, const auto& b) { return a.date < b.date; }));
}

// A friend's deleted messages still on its own pages are listed for it.
TEST_F(ChatAppTest, WeChatCarvedMessagesStayWithTheirFriend) {
  const auto file = folder_.Path() / "MM.sqlite";
  {
    FixtureDb db(file);
    CreateWeChatTables(db);
    WeChatFriend(db, "wxid_alice", "Alice", true);
    for (int i = 0; i < 20; ++i) {
      WeChatMessage(db, "wxid_alice", kTime + i, 1,
                    "Alice " + std::to_string(i) + " " + Filler("def", 60));
    }
    // Deletes two of the 20 rows of a table that still exists.
    db.Exec("DELETE FROM " + WeChatTableName("wxid_alice") +
            " WHERE Message LIKE 'Alice 7 %' OR Message LIKE 'Alice 13 %'");
  }
  ChatAppChatMap chats;
  ASSERT_EQ(ReadWeChatChats(file, chats), kStatusOk);
  const std::vector<ChatAppMessage>& alice = chats["wxid_alice"];
  for (const int number : {7, 13}) {
    const std::string prefix = "Alice " + std::to_string(number) + " ";
    const auto found = std::find_if(alice.begin(), alice.end(), [&](const ChatAppMessage& m) {
      return m.text.starts_with(prefix);
    });
    ASSERT_NE(found, alice.end()) << prefix;
    EXPECT_EQ(found->deleted, 1);
    // Carved without its cell head (row id 0), or whole from an older copy.
    EXPECT_TRUE(found->rowId == 0 || found->rowId == number + 1) << found->rowId;
    // Exactly once: a message found both carved and in an older copy must not be listed twice.
    EXPECT_EQ(std::count_if(alice.begin(), alice.end(),
                            [&](const ChatAppMessage& m) { return m.text.starts_with(prefix); }),
              1);
  }
  // Deleted rows on the friend's own pages are not moved to "Unknown".
  EXPECT_EQ(chats.count("Unknown"), 0u);
}

// A friend's first messages were on the table's root before it split; the
// root keeps their old cells whole. Messages deleted later from the new
// leaves are found with their row ids, once, and live ones are not repeated.
TEST_F(ChatAppTest, WeChatOldCellsOnTheRootAfterASplit) {
  const auto file = folder_.Path() / "MM.sqlite";
  {
    FixtureDb db(file);
    CreateWeChatTables(db);
    WeChatFriend(db, "wxid_alice", "Alice", true);
    // Counting from 1 makes each row's number equal its rowid.
    for (int i = 1; i <= 60; ++i) {
      WeChatMessage(db, "wxid_alice", kTime + i, 1,
                    "Early " + std::to_string(i) + " " + Filler("ghi", 40));
    }
    db.Exec("DELETE FROM " + WeChatTableName("wxid_alice") + " WHERE rowid IN (2, 4, 6)");
  }
  ChatAppChatMap chats;
  ASSERT_EQ(ReadWeChatChats(file, chats), kStatusOk);
  const std::vector<ChatAppMessage>& alice = chats["wxid_alice"];
  // 57 live rows plus 3 deleted ones. Any copy of a live row left in an old root cell would push
  // this past 60.
  EXPECT_EQ(alice.size(), 60u);
  for (const ChatAppMessage& message : alice) {
    const bool deleted = message.text.starts_with("Early 2 ") ||
                         message.text.starts_with("Early 4 ") ||
                         message.text.starts_with("Early 6 ");
    EXPECT_EQ(message.deleted, deleted ? 1 : 0) << message.text;
    if (deleted) {
      // text[6] is the character after "Early ", so "Early 4 ..." gives '4' - '0' = 4, the rowid
      // it was deleted under.
      EXPECT_EQ(message.rowId, message.text[6] - '0') << message.text;
    }
  }
}

// Damaged account databases: bytes overwritten past the first page, or the
// file cut short. The readers end without a fault.
TEST_F(ChatAppTest, DamagedDatabasesEndCleanly) {
  const auto qq = folder_.Path() / "QQ.db";
  const auto mm = folder_.Path() / "MM.sqlite";
  {
    FixtureDb db(qq);
    db.Exec("CREATE TABLE tb_c2cTables (name TEXT)");
    CreateQqTable(db, "10001");
    CreateQqTable(db, "10003");
    for (int i = 0; i < 30; ++i) {
      QqMessage(db, "10001", kTime + i, i % 2, "Kept " + std::to_string(i) + Filler("a", 90));
      QqMessage(db, "10003", kTime + i, 1, "Dropped " + std::to_string(i) + Filler("b", 90));
    }
    // Deletes rows 3, 6, ..., 30: ten of the thirty.
    db.Exec("DELETE FROM tb_c2cMsg_10001 WHERE rowid % 3 = 0");
    db.Exec("DROP TABLE tb_c2cMsg_10003");
  }
  {
    FixtureDb db(mm);
    CreateWeChatTables(db);
    WeChatFriend(db, "wxid_alice", "Alice", true);
    WeChatFriend(db, "wxid_dave", "Dave", true);
    for (int i = 0; i < 30; ++i) {
      WeChatMessage(db, "wxid_alice", kTime + i, i % 2,
                    "Alice " + std::to_string(i) + Filler("c", 70));
      WeChatMessage(db, "wxid_dave", kTime + i, 1, "Dave " + std::to_string(i) + Filler("d", 70));
    }
    db.Exec("DELETE FROM " + WeChatTableName("wxid_alice") + " WHERE rowid % 4 = 0");
    db.Exec("DROP TABLE " + WeChatTableName("wxid_dave"));
  }
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    for (const auto& file : {qq, mm}) {
      const size_t size = std::filesystem::file_size(file);
      const auto damaged = folder_.Path() / ("damaged" + std::to_string(seed));
      // Every fourth seed (4, 8, ..., 24) passes 0 and size*seed/100; seed 8, for example, gives
      // 8% of the file's bytes. Other seeds pass 40*seed, so 200 for seed 5, along with the full
      // size.
      testing::CorruptCopy(file, damaged, seed, seed % 4 == 0 ? 0 : 40 * static_cast<int>(seed),
                           seed % 4 == 0 ? size * seed / 100 : size);
      ChatAppChatMap chats;
      (void)(file == qq ? ReadQqChats(damaged, chats) : ReadWeChatChats(damaged, chats));
      for (const auto& [key, messages] : chats) {
        // Damaged input may drop messages, but it never yields one with empty text.
        for (const ChatAppMessage& message : messages) EXPECT_FALSE(message.text.empty());
      }
    }
  }
}

TEST_F(ChatAppTest, MissingOrForeignFilesLeaveTheMapUnchanged) {
  const auto garbage = folder_.Path() / "garbage.db";
  std::ofstream(garbage) << std::string(2048, 'q');
  for (const auto& file : {folder_.Path() / "absent.db", garbage}) {
    ChatAppChatMap chats{{"keep", {ChatAppMessage{}}}};
    // An absent file and 2048 bytes of 'q' both fail for both readers. The "keep" entry survives,
    // so a failed read leaves the map as it was.
    EXPECT_NE(ReadQqChats(file, chats), kStatusOk);
    EXPECT_NE(ReadWeChatChats(file, chats), kStatusOk);
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats.count("keep"), 1u);
  }
  ChatAppChatMap chats;
  // For non-database bytes, ReadQqChats reports kStatusMissing in particular.
  EXPECT_EQ(ReadQqChats(garbage, chats), kStatusMissing);
}

}  // namespace
}  // namespace retrivo::dbrecovery
