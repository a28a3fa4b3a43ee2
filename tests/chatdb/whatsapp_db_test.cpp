// ReadWhatsAppChats on stores written by the tests in several ZWAMESSAGE
// layouts: the positions the reader was first written for, the named Core
// Data layouts of 28 and 31 columns, the documented 34-column store and a
// current store whose columns moved.
#include "dbrecovery/chats/whatsapp_db.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat_fixtures.h"
#include "dbrecovery/chats/chat_row.h"
#include "model/record_spool.h"

namespace retrivo::dbrecovery {
namespace {

using testing::Columns;
using testing::Filler;
using testing::FixtureDb;
using testing::Null;
using testing::TempFolder;
using testing::Value;

class UtcTime : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcTime);

// Where a table keeps the columns the test fills; `named` tables carry the
// Core Data column names, the others only c<i>.
struct TableLayout {
  int count = 0;
  std::map<std::string, int> at;
  bool named = true;

  [[nodiscard]] std::vector<std::string> Definitions() const {
    std::map<int, std::string> names;
    names[0] = "Z_PK INTEGER PRIMARY KEY";
    if (named) {
      for (const auto& [name, position] : at) {
        const bool text = name == "ZTEXT" || name.ends_with("JID") || name.ends_with("NAME") ||
                          name == "ZTITLE" || name == "ZMEDIALOCALPATH";
        const bool real = name == "ZMESSAGEDATE" || name == "ZLATITUDE" || name == "ZLONGITUDE";
        names[position] = name + (text ? " VARCHAR" : real ? " TIMESTAMP" : " INTEGER");
      }
    }
    return Columns(count, names);
  }
};

struct StoreLayout {
  std::string label;
  TableLayout message, chat, member, media;
};

// The positions of the first reader, without names: the reader must find the
// columns by position alone.
StoreLayout PositionalLayout() {
  return {"positional",
          {34,
           {{"ZISFROMME", 12},
            {"ZCHATSESSION", 19},
            {"ZGROUPMEMBER", 20},
            {"ZMEDIAITEM", 22},
            {"ZMESSAGEDATE", 25},
            {"ZTEXT", 32}},
           false},
          {25, {{"ZCONTACTJID", 20}, {"ZPARTNERNAME", 23}}, false},
          {13, {{"ZCHATSESSION", 7}, {"ZCONTACTNAME", 10}, {"ZMEMBERJID", 12}}, false},
          {24, {{"ZTITLE", 18}}, false}};
}

StoreLayout Named31Layout() {
  return {"named31",
          {31,
           {{"ZISFROMME", 9},
            {"ZCHATSESSION", 15},
            {"ZGROUPMEMBER", 16},
            {"ZMEDIAITEM", 18},
            {"ZMESSAGEDATE", 21},
            {"ZTEXT", 29}}},
          {25, {{"ZCONTACTJID", 20}, {"ZPARTNERNAME", 23}}},
          {13, {{"ZCHATSESSION", 7}, {"ZCONTACTNAME", 10}, {"ZMEMBERJID", 12}}},
          {24, {{"ZMEDIALOCALPATH", 15}, {"ZTITLE", 18}}}};
}

StoreLayout Named28Layout() {
  return {"named28",
          {28,
           {{"ZISFROMME", 8},
            {"ZCHATSESSION", 14},
            {"ZGROUPMEMBER", 15},
            {"ZMEDIAITEM", 17},
            {"ZMESSAGEDATE", 20},
            {"ZTEXT", 26}}},
          {25, {{"ZCONTACTJID", 20}, {"ZPARTNERNAME", 23}}},
          {13, {{"ZCHATSESSION", 7}, {"ZCONTACTNAME", 10}, {"ZMEMBERJID", 12}}},
          {24, {{"ZMEDIALOCALPATH", 15}, {"ZTITLE", 18}}}};
}

// The 34-column store of the published schema dumps.
StoreLayout Documented34Layout() {
  StoreLayout layout = PositionalLayout();
  layout.label = "documented34";
  for (TableLayout* table : {&layout.message, &layout.chat, &layout.member, &layout.media}) {
    table->named = true;
  }
  // Further columns of the real store, as its schema places them.
  layout.message.at.insert({{"ZGROUPEVENTTYPE", 11},
                            {"ZMESSAGETYPE", 15},
                            {"ZFROMJID", 27},
                            {"ZPUSHNAME", 30},
                            {"ZTOJID", 33}});
  layout.media.at.insert(
      {{"ZLATITUDE", 10}, {"ZLONGITUDE", 11}, {"ZMEDIALOCALPATH", 15}, {"ZVCARDNAME", 19}});
  return layout;
}

// A current store: attributes added since moved every column.
StoreLayout CurrentLayout() {
  return {"current",
          {38,
           {{"ZGROUPEVENTTYPE", 12},
            {"ZISFROMME", 14},
            {"ZMESSAGETYPE", 17},
            {"ZCHATSESSION", 22},
            {"ZGROUPMEMBER", 23},
            {"ZMEDIAITEM", 25},
            {"ZMESSAGEDATE", 28},
            {"ZFROMJID", 31},
            {"ZPUSHNAME", 34},
            {"ZTEXT", 36},
            {"ZTOJID", 37}}},
          {27, {{"ZCONTACTJID", 22}, {"ZPARTNERNAME", 25}}},
          {14, {{"ZCHATSESSION", 8}, {"ZCONTACTNAME", 11}, {"ZFIRSTNAME", 12}, {"ZMEMBERJID", 13}}},
          {30,
           {{"ZLATITUDE", 12},
            {"ZLONGITUDE", 13},
            {"ZMEDIALOCALPATH", 20},
            {"ZTITLE", 24},
            {"ZVCARDNAME", 26}}}};
}

// One chat message as the fixture writes it.
struct MessageRow {
  int64_t pk = 0;
  Value chat, member, fromMe, media, date, text;
  Value type = Null{}, groupEvent = Null{}, fromJid = Null{};
};

class StoreWriter {
 public:
  StoreWriter(const std::filesystem::path& file, StoreLayout layout)
      : db_(file), layout_(std::move(layout)) {
    db_.CreateTable("ZWAMEDIAITEM", layout_.media.Definitions());
    db_.CreateTable("ZWACHATSESSION", layout_.chat.Definitions());
    db_.CreateTable("ZWAGROUPMEMBER", layout_.member.Definitions());
    db_.CreateTable("ZWAMESSAGE", layout_.message.Definitions());
  }

  void Chat(int64_t pk, const std::string& jid, const std::string& partner) {
    Put("ZWACHATSESSION", layout_.chat, pk, {{"ZCONTACTJID", jid}, {"ZPARTNERNAME", partner}});
  }
  void Member(int64_t pk, int64_t chat, Value name, const std::string& jid) {
    Put("ZWAGROUPMEMBER", layout_.member, pk,
        {{"ZCHATSESSION", chat}, {"ZCONTACTNAME", name}, {"ZMEMBERJID", jid}});
  }
  void Media(int64_t pk, Value title, Value localPath, Value latitude = Null{},
             Value longitude = Null{}, Value vCardName = Null{}) {
    Put("ZWAMEDIAITEM", layout_.media, pk,
        {{"ZTITLE", title},
         {"ZMEDIALOCALPATH", localPath},
         {"ZLATITUDE", latitude},
         {"ZLONGITUDE", longitude},
         {"ZVCARDNAME", vCardName}});
  }
  void Message(const MessageRow& row) {
    Put("ZWAMESSAGE", layout_.message, row.pk,
        {{"ZCHATSESSION", row.chat},
         {"ZGROUPMEMBER", row.member},
         {"ZISFROMME", row.fromMe},
         {"ZMEDIAITEM", row.media},
         {"ZMESSAGEDATE", row.date},
         {"ZTEXT", row.text},
         {"ZMESSAGETYPE", row.type},
         {"ZGROUPEVENTTYPE", row.groupEvent},
         {"ZFROMJID", row.fromJid}});
  }
  FixtureDb& Db() { return db_; }

 private:
  void Put(const char* table, const TableLayout& layout, int64_t pk,
           const std::map<std::string, Value>& values) {
    std::map<int, Value> byPosition{{0, pk}};
    for (const auto& [name, value] : values) {
      auto it = layout.at.find(name);
      if (it != layout.at.end()) byPosition[it->second] = value;
    }
    db_.Insert(table, layout.count, byPosition);
  }

  FixtureDb db_;
  StoreLayout layout_;
};

constexpr int64_t kDate = 400000000;  // 2013-09-04 15:06:40 UTC

// The chats, members and media of every store.
void WriteLookupTables(StoreWriter& store) {
  store.Chat(1, "447700900001@s.whatsapp.net", "Alice");
  store.Chat(2, "120363000000000002@g.us", "Hiking Club");
  store.Chat(3, "120363000000000003@g.us", "Book Club");
  store.Member(5, 2, std::string("Bob"), "447700900005@s.whatsapp.net");
  store.Member(6, 2, std::string("Carol"), "447700900006@s.whatsapp.net");
  store.Member(7, 3, std::string("Dan"), "447700900007@s.whatsapp.net");
  store.Member(8, 3, Null{}, "447700900008@s.whatsapp.net");
  store.Media(3, std::string("Holiday photo"), std::string("Media/447700900001/a/b/photo.jpg"));
  store.Media(4, Null{}, Null{});
}

// The live messages of every store. Group messages of two chats interleave,
// as they do in a real store.
void WriteMessages(StoreWriter& store) {
  store.Message(
      {1, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate + 300, std::string("See you at noon")});
  store.Message({2, int64_t{1}, Null{}, int64_t{1}, Null{}, kDate + 0.5, std::string("Hi Alice")});
  store.Message(
      {3, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate, std::string("Hello from Alice")});
  store.Message({4, int64_t{2}, int64_t{5}, int64_t{0}, Null{}, kDate + 100,
                 std::string("Bob in the group")});
  store.Message({5, int64_t{3}, int64_t{7}, int64_t{0}, Null{}, kDate + 110,
                 std::string("Dan in the book club")});
  store.Message(
      {6, int64_t{2}, int64_t{6}, int64_t{0}, Null{}, kDate + 120, std::string("Carol replies")});
  store.Message({7, int64_t{3}, int64_t{8}, int64_t{0}, Null{}, kDate + 130,
                 std::string("Unnamed member speaks")});
  store.Message({8, int64_t{1}, Null{}, int64_t{0}, int64_t{3}, kDate + 400, Null{}});
  store.Message({9, int64_t{1}, Null{}, int64_t{0}, int64_t{4}, kDate + 500, Null{}});
  store.Message({10, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate + 600, Null{}});
  store.Message(
      {11, int64_t{2}, Null{}, int64_t{1}, Null{}, kDate + 140, std::string("Me in the group")});
}

// Fills pages with messages of chat 1 from row `firstPk` on, then deletes
// the ones marked: they stay behind as deleted space.
void WriteAndDeleteFillers(StoreWriter& store, int64_t firstPk, int count,
                           const std::vector<int>& deleted) {
  for (int i = 0; i < count; ++i) {
    const bool gone = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
    const std::string text = (gone ? "Deleted secret " : "Kept filler ") + std::to_string(i) + " " +
                             Filler("lorem ipsum", 90);
    store.Message({firstPk + i, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate + 1000 + i, text});
  }
  for (int i : deleted) {
    store.Db().Exec("DELETE FROM ZWAMESSAGE WHERE Z_PK = " + std::to_string(firstPk + i));
  }
}

std::optional<WhatsAppMessage> FindText(const WhatsAppChatMap& chats, std::string_view prefix) {
  for (const auto& [key, messages] : chats) {
    for (const WhatsAppMessage& message : messages) {
      if (message.text.starts_with(prefix)) return message;
    }
  }
  return std::nullopt;
}

template <typename Messages>
std::vector<std::string> TextsOf(const Messages& messages, bool liveOnly) {
  std::vector<std::string> texts;
  for (const WhatsAppMessage& message : messages) {
    if (!liveOnly || message.deleted == 0) texts.push_back(message.text);
  }
  return texts;
}

class WhatsAppLayoutTest : public ::testing::TestWithParam<StoreLayout> {};

TEST_P(WhatsAppLayoutTest, ListsChatsSendersDatesAndTexts) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLookupTables(store);
    WriteMessages(store);
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  EXPECT_EQ(WhatsAppMessageColumnCount(), GetParam().message.count);

  ASSERT_EQ(chats.size(), 3u);
  // Chat 1: sorted by date text, equal texts in table order; the double
  // 400000000.5 shows as the integer 400000000; the media message takes its
  // media text; messages without any text are not listed.
  const std::vector<WhatsAppMessage> alice = chats[1].ToVector();
  EXPECT_EQ(TextsOf(alice, true), (std::vector<std::string>{"Hi Alice", "Hello from Alice",
                                                            "See you at noon", "Holiday photo"}));
  ASSERT_EQ(alice.size(), 4u);
  EXPECT_EQ(alice[0].date, "2013-09-04 15:06:40");
  EXPECT_EQ(alice[1].date, "2013-09-04 15:06:40");
  EXPECT_EQ(alice[3].date, "2013-09-04 15:13:20");
  EXPECT_EQ(alice[0].fromMe, 1);
  EXPECT_EQ(alice[0].senderName, "Me");
  EXPECT_EQ(alice[0].senderNumber, "");
  EXPECT_EQ(alice[1].senderName, "Alice");
  EXPECT_EQ(alice[1].senderNumber, "447700900001");
  EXPECT_EQ(alice[1].chatName, "Alice");
  EXPECT_EQ(alice[1].memberNames, "Alice");
  EXPECT_EQ(alice[1].memberNumbers, "447700900001");
  EXPECT_EQ(alice[1].rowId, 3);
  EXPECT_EQ(alice[1].chatKey, 1);
  EXPECT_EQ(alice[1].deleted, 0);
  EXPECT_EQ(alice[3].mediaKey, 3);

  // Group chat 2: every message kept, the first of each run included.
  const std::vector<WhatsAppMessage> hiking = chats[2].ToVector();
  ASSERT_EQ(hiking.size(), 3u);
  EXPECT_EQ(hiking[0].text, "Bob in the group");
  EXPECT_EQ(hiking[0].senderName, "Bob");
  EXPECT_EQ(hiking[0].senderNumber, "447700900005");
  EXPECT_EQ(hiking[0].memberKey, 5);
  EXPECT_EQ(hiking[1].senderName, "Carol");
  EXPECT_EQ(hiking[1].senderNumber, "447700900006");
  EXPECT_EQ(hiking[2].text, "Me in the group");
  EXPECT_EQ(hiking[2].senderName, "Me");
  for (const WhatsAppMessage& message : hiking) {
    EXPECT_EQ(message.chatName, "Hiking Club");
    EXPECT_EQ(message.memberNames, "Bob,Carol");
    EXPECT_EQ(message.memberNumbers, "447700900005,447700900006");
  }

  // Group chat 3: a member without a name adds its number only.
  const std::vector<WhatsAppMessage> books = chats[3].ToVector();
  ASSERT_EQ(books.size(), 2u);
  EXPECT_EQ(books[0].senderName, "Dan");
  EXPECT_EQ(books[1].text, "Unnamed member speaks");
  EXPECT_EQ(books[1].senderName, "");
  EXPECT_EQ(books[1].senderNumber, "447700900008");
  EXPECT_EQ(books[1].memberNames, "Dan");
  EXPECT_EQ(books[1].memberNumbers, "447700900007,447700900008");
}

TEST_P(WhatsAppLayoutTest, RecoversDeletedMessagesWithTheirChat) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLookupTables(store);
    WriteMessages(store);
    WriteAndDeleteFillers(store, 100, 30, {4, 11, 17, 23});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  for (int i : {4, 11, 17, 23}) {
    const std::optional<WhatsAppMessage> message =
        FindText(chats, "Deleted secret " + std::to_string(i) + " ");
    ASSERT_TRUE(message.has_value()) << "deleted message " << i;
    EXPECT_EQ(message->deleted, 1);
    EXPECT_EQ(message->chatKey, 1);
    EXPECT_EQ(message->senderName, "Alice");
    EXPECT_EQ(message->date.substr(0, 10), "2013-09-04");
  }
  const std::optional<WhatsAppMessage> kept = FindText(chats, "Kept filler 5 ");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->deleted, 0);
  EXPECT_EQ(kept->rowId, 105);
  // The chat's list stays in date order, deleted messages among the live.
  const std::vector<WhatsAppMessage> alice = chats[1].ToVector();
  EXPECT_TRUE(std::is_sorted(alice.begin(), alice.end(),
                             [](const auto& a, const auto& b) { return a.date < b.date; }));
}

INSTANTIATE_TEST_SUITE_P(Layouts, WhatsAppLayoutTest,
                         ::testing::Values(PositionalLayout(), Named28Layout(), Named31Layout(),
                                           Documented34Layout(), CurrentLayout()),
                         [](const auto& info) { return info.param.label; });

// A message row that names no chat, no member and no date: the older layout
// lists it under the "no chat" key, the newer layout takes it for no message.
TEST(WhatsAppLayoutSwitch, RowWithoutChatMemberAndDateByColumnCount) {
  for (const StoreLayout& layout : {Named28Layout(), Named31Layout()}) {
    SCOPED_TRACE(layout.label);
    TempFolder folder;
    const auto file = folder.Path() / "ChatStorage.sqlite";
    {
      StoreWriter store(file, layout);
      WriteLookupTables(store);
      store.Message({1, Null{}, Null{}, int64_t{0}, Null{}, Null{}, std::string("Orphan text")});
      store.Message({2, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate, std::string("Normal")});
    }
    WhatsAppChatMap chats;
    ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
    EXPECT_EQ(WhatsAppMessageColumnCount(), layout.message.count);
    const bool older = layout.message.count <= 28;
    EXPECT_EQ(chats.count(0xFFFFFFFFu), older ? 1u : 0u);
    if (older) {
      ASSERT_EQ(chats[0xFFFFFFFFu].size(), 1u);
      EXPECT_EQ(chats[0xFFFFFFFFu][0].text, "Orphan text");
      EXPECT_EQ(chats[0xFFFFFFFFu][0].chatKey, -1);
      EXPECT_EQ(chats[0xFFFFFFFFu][0].date, "");
    }
    ASSERT_EQ(chats[1].size(), 1u);
  }
}

// Without a schema that names the columns, the older layout has no media
// key: a message without text of its own is not listed.
TEST(WhatsAppLayoutSwitch, PositionalOlderLayoutReadsNoMediaKey) {
  StoreLayout layout = PositionalLayout();
  layout.message.count = 28;
  layout.message.at = {{"ZISFROMME", 12},  {"ZCHATSESSION", 19}, {"ZGROUPMEMBER", 20},
                       {"ZMEDIAITEM", 22}, {"ZMESSAGEDATE", 25}, {"ZTEXT", 27}};
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, layout);
    WriteLookupTables(store);
    store.Message({1, int64_t{1}, Null{}, int64_t{0}, int64_t{3}, kDate, Null{}});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  EXPECT_EQ(WhatsAppMessageColumnCount(), 28);
  EXPECT_TRUE(chats.empty());
}

// Every live message deleted: the table's column count still comes from its
// schema, so the deleted messages are found with the right layout.
TEST(WhatsAppDeleted, TableWithoutLiveRowsKeepsItsDeletedMessages) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, Documented34Layout());
    WriteLookupTables(store);
    WriteAndDeleteFillers(store, 100, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  EXPECT_EQ(WhatsAppMessageColumnCount(), 34);
  int found = 0;
  for (int i = 0; i < 12; ++i) {
    if (const std::optional<WhatsAppMessage> message =
            FindText(chats, "Deleted secret " + std::to_string(i) + " ")) {
      EXPECT_EQ(message->deleted, 1);
      EXPECT_EQ(message->chatKey, 1);
      ++found;
    }
  }
  EXPECT_GE(found, 6);
}

// Row ids of three varint bytes: with a two-byte payload length the freed
// cell's head is five bytes, one more than the freeblock head overwrites.
TEST(WhatsAppDeleted, LargeRowIdsBehindAFreeblockHead) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, Documented34Layout());
    WriteLookupTables(store);
    WriteAndDeleteFillers(store, 20000, 30, {3, 9, 16, 22});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  for (int i : {3, 9, 16, 22}) {
    const std::optional<WhatsAppMessage> message =
        FindText(chats, "Deleted secret " + std::to_string(i) + " ");
    ASSERT_TRUE(message.has_value()) << "deleted message " << i;
    EXPECT_EQ(message->deleted, 1);
    EXPECT_EQ(message->chatName, "Alice");
  }
  EXPECT_EQ(chats.size(), 1u);
}

TEST(WhatsAppDates, UnbreakableDateKeepsTheMessageWithEmptyDateText) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, Documented34Layout());
    WriteLookupTables(store);
    store.Message({1, int64_t{1}, Null{}, int64_t{0}, Null{}, 1e300, std::string("Far future")});
    store.Message({2, int64_t{1}, Null{}, int64_t{0}, Null{}, int64_t{INT64_MAX},
                   std::string("Largest integer")});
    store.Message({3, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate, std::string("Normal")});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  ASSERT_EQ(chats[1].size(), 3u);
  EXPECT_EQ(chats[1][0].date, "");
  EXPECT_EQ(chats[1][1].date, "");
  EXPECT_EQ(chats[1][2].text, "Normal");
}

// The number a chat is sorted by orders date texts exactly as their text
// comparison does; texts of another form have none.
TEST(WhatsAppDates, PackedDateKeysOrderAsTheTexts) {
  const std::vector<std::string> packed = {"",
                                           "2013-09-04 15:06:40",
                                           "2013-09-04 15:06:41",
                                           "2013-09-05 00:00:00",
                                           "1999-12-31 23:59:59",
                                           "9999-12-31 23:59:59",
                                           "0000-01-01 00:00:00",
                                           "2013-10-04 15:06:40"};
  for (const std::string& a : packed) {
    for (const std::string& b : packed) {
      EXPECT_EQ(PackedDateKey(a) < PackedDateKey(b), DateTextLess(a, b)) << a << " / " << b;
    }
  }
  for (const char* other : {"2013-09-04T15:06:40", "10000-01-01 00:00:00", "2013-9-4 15:06:40",
                            "abcd-ef-gh ij:kl:mn", " "}) {
    EXPECT_EQ(PackedDateKey(other), kUnpackedDate) << other;
  }
}

TEST(WhatsAppFailures, MissingFileUnqueryableStoreAndNotADatabase) {
  TempFolder folder;
  WhatsAppChatMap chats;
  chats[7].push_back(WhatsAppMessage{});

  EXPECT_NE(ReadWhatsAppChats(folder.Path() / "absent.sqlite", chats), kStatusOk);
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "absent.sqlite"));

  const auto noTable = folder.Path() / "other.sqlite";
  {
    FixtureDb db(noTable);
    db.Exec("CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZPARTNERNAME VARCHAR)");
  }
  EXPECT_EQ(ReadWhatsAppChats(noTable, chats), kStatusQueryFailed);

  const auto garbage = folder.Path() / "garbage.sqlite";
  std::ofstream(garbage) << std::string(4096, 'x');
  EXPECT_NE(ReadWhatsAppChats(garbage, chats), kStatusOk);

  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[7].size(), 1u);
}

// The store is only read: no journal, "-wal" or "-shm" file appears beside
// it and its bytes stay as they were, also for a store in WAL mode.
TEST(WhatsAppFailures, ReadingLeavesTheStoreUntouched) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, Documented34Layout());
    WriteLookupTables(store);
    WriteMessages(store);
    store.Db().Exec("PRAGMA journal_mode=WAL");
  }
  auto contents = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = contents(file);
  ASSERT_EQ(before[18], 2) << "the fixture should be in WAL mode";
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  EXPECT_EQ(chats[1].size(), 4u);
  EXPECT_EQ(contents(file), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Damaged stores: bytes overwritten past the schema page, or the file cut
// short. Whatever is read, the reader ends without a fault.
TEST(WhatsAppFailures, DamagedStoresEndCleanly) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, Documented34Layout());
    WriteLookupTables(store);
    WriteMessages(store);
    WriteAndDeleteFillers(store, 100, 30, {4, 11, 17, 23});
  }
  const size_t size = std::filesystem::file_size(file);
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    const auto damaged = folder.Path() / ("damaged" + std::to_string(seed) + ".sqlite");
    const size_t keep = seed % 4 == 0 ? size / 2 + size * seed / 200 : size;
    // The schema (with its long statements) lies in the first half: the
    // library must still find ZWAMESSAGE for our reader to run.
    testing::CorruptCopy(file, damaged, seed, seed % 4 == 0 ? 0 : 40 * static_cast<int>(seed), keep,
                         size / 2);
    WhatsAppChatMap chats;
    (void)ReadWhatsAppChats(damaged, chats);
    for (const auto& [key, messages] : chats) {
      for (const WhatsAppMessage& message : messages) EXPECT_FALSE(message.text.empty());
    }
  }
}

// A live message longer than a page is read whole from its overflow pages;
// a member without a contact name shows its first name.
TEST(WhatsAppMap, LongTextsAndFirstNames) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  const std::string longText = Filler("a long story", 5000);
  {
    StoreWriter store(file, CurrentLayout());
    WriteLookupTables(store);
    store.Db().Exec("UPDATE ZWAGROUPMEMBER SET ZFIRSTNAME = 'Eve' WHERE Z_PK = 8");
    store.Message({1, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate, longText});
    store.Message({2, int64_t{3}, int64_t{8}, int64_t{0}, Null{}, kDate, std::string("From Eve")});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  ASSERT_EQ(chats[1].size(), 1u);
  EXPECT_EQ(chats[1][0].text, longText);
  ASSERT_EQ(chats[3].size(), 1u);
  EXPECT_EQ(chats[3][0].senderName, "Eve");
  EXPECT_EQ(chats[3][0].memberNames, "Dan,Eve");
}

// A live message whose text holds bytes that are not UTF-8 stays, with
// U+FFFD in their place.
TEST(WhatsAppMap, LiveTextWithInvalidBytesStays) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, Documented34Layout());
    WriteLookupTables(store);
    store.Message({1, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate, std::string("caf\xE9 ok")});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  ASSERT_EQ(chats[1].size(), 1u);
  EXPECT_EQ(chats[1][0].text, "caf\xEF\xBF\xBD ok");
}

// Messages are appended to what the map already holds.
TEST(WhatsAppMap, AppendsToExistingChats) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, Documented34Layout());
    WriteLookupTables(store);
    store.Message({1, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate, std::string("Second")});
  }
  WhatsAppChatMap chats;
  WhatsAppMessage earlier;
  earlier.text = "First";
  chats[1].push_back(earlier);
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  ASSERT_EQ(chats[1].size(), 2u);
  EXPECT_EQ(chats[1][0].text, "First");
  EXPECT_EQ(chats[1][1].text, "Second");
}

// A store of many pages: the reader reports while it walks the message
// table, inside its share; a stop answer ends the read with that answer and
// nothing added.
struct ProgressLog {
  std::vector<int32_t> percents;
  size_t stopAt = SIZE_MAX;  // the report answered with a stop

  static int32_t Record(intptr_t self, int32_t percent) {
    auto* log = reinterpret_cast<ProgressLog*>(self);
    log->percents.push_back(percent);
    return log->percents.size() >= log->stopAt ? kStatusStopped : kStatusOk;
  }
};

// A store of the documented layout: the lookup tables, the live messages and
// `count` fillers of chat 1 from row 100 on, of which `deleted` are deleted.
std::filesystem::path WriteFilledStore(const TempFolder& folder, int count,
                                       const std::vector<int>& deleted) {
  const auto file = folder.Path() / "ChatStorage.sqlite";
  StoreWriter store(file, Documented34Layout());
  WriteLookupTables(store);
  WriteMessages(store);
  store.Db().Exec("BEGIN");
  WriteAndDeleteFillers(store, 100, count, deleted);
  store.Db().Exec("COMMIT");
  return file;
}

TEST(WhatsAppProgress, ReportsWhileTheMessageTableIsWalkedAndStopsOnAnAnswer) {
  TempFolder folder;
  const auto file = WriteFilledStore(folder, 6000, {3, 700, 5400});  // about 200 pages
  ProgressLog log;
  const ProgressContext progress{&ProgressLog::Record, reinterpret_cast<intptr_t>(&log), 40, 11};
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, progress, chats), kStatusOk);
  EXPECT_EQ(chats[1].size(), 6000u + 4u);  // and the four of WriteMessages with text
  EXPECT_EQ(chats[1].DeletedCount(), 3u);
  // Several reports while the table is walked (41 to 47: the lookup tables
  // end at 40, the table at 48), none outside [40, 51).
  EXPECT_GE(std::count_if(log.percents.begin(), log.percents.end(),
                          [](int32_t p) { return p > 40 && p < 48; }),
            3);
  EXPECT_TRUE(std::all_of(log.percents.begin(), log.percents.end(),
                          [](int32_t p) { return p >= 40 && p < 51; }));
  EXPECT_TRUE(std::is_sorted(log.percents.begin(), log.percents.end()));

  // A stop at the third report, in the middle of the walk.
  ProgressLog stopped;
  stopped.stopAt = 3;
  WhatsAppChatMap none;
  EXPECT_EQ(
      ReadWhatsAppChats(
          file, ProgressContext{&ProgressLog::Record, reinterpret_cast<intptr_t>(&stopped), 40, 11},
          none),
      kStatusStopped);
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(stopped.percents.size(), 3u);
  EXPECT_LT(stopped.percents.back(), 48);  // the walk ended there
}

// Inside a scan the chats' records stay in the scan's spool, where the
// reader put them as it read them: the lists only point at them.
TEST(WhatsAppMap, ListsKeepTheirRecordsInTheCurrentSpool) {
  TempFolder folder;
  const auto file = WriteFilledStore(folder, 30, {4, 11});
  WhatsAppChatMap inMemory;
  ASSERT_EQ(ReadWhatsAppChats(file, inMemory), kStatusOk);

  const std::shared_ptr<RecordSpool> spool = RecordSpool::InFolder(folder.Path());
  WhatsAppChatMap spooled;
  {
    SpoolScope scope(spool);
    ASSERT_EQ(ReadWhatsAppChats(file, spooled), kStatusOk);
  }
  ASSERT_EQ(spooled.size(), inMemory.size());
  for (const auto& [key, list] : spooled) {
    EXPECT_EQ(list.Spool(), spool);
    const std::vector<WhatsAppMessage> expected = inMemory[key].ToVector();
    const std::vector<WhatsAppMessage> got = list.ToVector();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, expected[i].text);
      EXPECT_EQ(got[i].date, expected[i].date);
      EXPECT_EQ(got[i].deleted, expected[i].deleted);
      EXPECT_EQ(got[i].senderName, expected[i].senderName);
    }
  }
}

// What messages without text of their own show, in the layouts whose
// schema names the message kind.
class WhatsAppContentTest : public ::testing::TestWithParam<StoreLayout> {};

// A group whose only messages are membership events (and the app's notice
// at its start) is listed, each event shown as one.
TEST_P(WhatsAppContentTest, GroupWithOnlyMembershipEventsAppears) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLookupTables(store);
    store.Chat(4, "120363000000000004@g.us", "Quiet Group");
    const auto event = [&](int64_t pk, int64_t kind, Value text, int64_t type = 6) {
      store.Message({pk, int64_t{4}, Null{}, int64_t{0}, Null{}, kDate + pk, text, type, kind});
    };
    event(1, 2, Null{}, 10);  // the notice that starts a chat (kind unrelated)
    event(2, 12, Null{});
    event(3, 2, Null{});
    event(4, 1, std::string("Hikers 2024"));
    event(5, 4, Null{});
    event(6, 3, Null{});
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  ASSERT_EQ(chats.count(4), 1u);
  std::vector<std::string> texts;
  for (const WhatsAppMessage& message : chats[4]) {
    texts.push_back(message.text);
    EXPECT_EQ(message.chatName, "Quiet Group");
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "[system message]", "[group event 12]", "[group event: joined]",
                       "[group event: subject changed to \"Hikers 2024\"]",
                       "[group event: photo changed]", "[group event: left]"}));
}

// Locations show their coordinates (and place name); media their name, not
// the folders they are stored in; a shared contact its name.
TEST_P(WhatsAppContentTest, LocationsMediaNamesAndContacts) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLookupTables(store);
    store.Media(10, Null{}, Null{}, 35.6385040283203, -78.8760528564453);
    store.Media(11, std::string("Big Ben"), Null{}, 51.5007, -0.1246);
    // A photo's item holds its size where a location holds coordinates.
    store.Media(12, Null{}, std::string("Media/447700900001@s.whatsapp.net/d/0/d041d159-fd7d.jpg"),
                452.0, 603.0);
    store.Media(13, Null{}, Null{}, Null{}, Null{}, std::string("Ann Lee"));
    const auto message = [&](int64_t pk, int64_t media, int64_t type) {
      store.Message(
          {pk, int64_t{1}, Null{}, int64_t{0}, media, kDate + pk, Null{}, type, int64_t{0}});
    };
    message(1, 10, 5);
    message(2, 11, 5);
    message(3, 12, 1);
    message(4, 13, 4);
    message(5, 3, 1);   // a photo with a caption: the caption
    message(6, 99, 5);  // its item is gone
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  EXPECT_EQ(TextsOf(chats[1], true),
            (std::vector<std::string>{
                "[location: 35.638504, -78.876053]", "[location: Big Ben, 51.500700, -0.124600]",
                "d041d159-fd7d.jpg", "[contact: Ann Lee]", "Holiday photo", "[location]"}));
}

// Deleted rows: a copy of a live message, and repeats of a deleted one, are
// listed once (the most complete); deleted rows whose names or numbers hold
// control characters are dropped. Live rows all stay.
TEST_P(WhatsAppContentTest, DeletedCopiesRepeatsAndImplausibleNames) {
  TempFolder folder;
  const auto file = folder.Path() / "ChatStorage.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLookupTables(store);
    WriteMessages(store);
    WriteAndDeleteFillers(store, 100, 12, {});
    // Rows rewritten with a longer value leave their old copy behind.
    store.Db().Exec("UPDATE ZWAMESSAGE SET c3 = 70000 WHERE Z_PK IN (1, 3, 105, 106)");
    // A deleted message from a sender id with a control character.
    store.Message({200, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate + 900,
                   std::string("From a garbled sender"), int64_t{0}, int64_t{0},
                   std::string("4477\x01@s.whatsapp.net")});
    store.Message({201, int64_t{1}, Null{}, int64_t{0}, Null{}, kDate + 901,
                   std::string("Kept last row"), int64_t{0}, int64_t{0}});
    store.Db().Exec("DELETE FROM ZWAMESSAGE WHERE Z_PK = 200");
  }
  WhatsAppChatMap chats;
  ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
  std::map<std::string, int> live;
  std::map<std::string, int> deleted;
  for (const auto& [key, messages] : chats) {
    for (const WhatsAppMessage& message : messages) {
      ++(message.deleted != 0 ? deleted : live)[message.text];
    }
  }
  EXPECT_EQ(live["See you at noon"], 1);
  EXPECT_EQ(live["Hello from Alice"], 1);
  EXPECT_EQ(live["Kept last row"], 1);
  EXPECT_EQ(live.size(), 22u);  // every live message with text, once
  for (const auto& [text, count] : deleted) {
    EXPECT_EQ(live.count(text), 0u) << "copy of a live message: " << text;
    EXPECT_EQ(count, 1) << "repeated: " << text;
  }
  EXPECT_EQ(deleted.count("From a garbled sender"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WhatsAppContentTest,
                         ::testing::Values(Documented34Layout(), CurrentLayout()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace retrivo::dbrecovery
