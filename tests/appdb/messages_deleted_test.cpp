// Deleted messages: only what was really deleted, each once.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/messages_db.h"
#include "dbrecovery/apps/messages_db_deleted.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

const std::string kAccount = "E7F2A0B1-C3D4-4E5F-8A9B-0C1D2E3F4A5B";

void AddMessage(SqliteFile& db, int rowId, std::string_view text, int handle, int64_t date) {
  db.Exec("INSERT INTO message (ROWID, guid, text, handle_id, account_guid, date) VALUES (" +
          std::to_string(rowId) + ", " + Sql(Guid(rowId)) + ", " + Sql(text) + ", " +
          std::to_string(handle) + ", " + Sql(kAccount) + ", " + std::to_string(date) + ");");
}

std::string Text(int n) {
  return "Message number " + std::to_string(n) + " of a long conversation about nothing";
}

// Deleted space holding, besides a deleted message, a copy of a message
// that is live under a new row id (the phone wrote it again, as a sync
// does) and two copies of one deleted message.
fs::path MakeCopiedMessages(const TempDir& dir) {
  const fs::path file = dir / "sms.db";
  SqliteFile db(file);
  db.Exec(std::string(kMessage38) + ";");
  db.Exec(std::string(kHandle) + ";");
  db.Exec(
      "INSERT INTO handle (ROWID, id, service) VALUES (1, '+15551234567', 'SMS'), "
      "(2, 'odd\x01name', 'SMS');");
  AddMessage(db, 1, "Copied to a new row", 1, 600000001);
  AddMessage(db, 2, "Deleted twice", 1, 600000002);
  AddMessage(db, 3, "Deleted twice", 1, 600000002);
  AddMessage(db, 4, "Really deleted", 1, 600000004);
  for (int i = 5; i <= 40; ++i) AddMessage(db, i, Text(i), 1, 600000000 + i);
  // Two live messages alike in every shown value, and one whose address has
  // a control character: live rows stay whatever they hold.
  AddMessage(db, 41, "Twice the same", 1, 600001000);
  AddMessage(db, 42, "Twice the same", 1, 600001000);
  AddMessage(db, 43, "From an odd handle", 2, 600001001);
  db.Exec("DELETE FROM message WHERE ROWID BETWEEN 1 AND 4;");
  AddMessage(db, 44, "Copied to a new row", 1, 600000001);
  return file;
}

TEST(DeletedMessagesTest, OnlyReallyDeletedMessagesEachOnce) {
  SetTimeZone("UTC");
  TempDir dir;
  const fs::path sms = MakeCopiedMessages(dir);
  ConversationMap map;
  uint64_t largest = 0;
  (void)ReadMessages(sms, dir / "no-address-book", false, {}, map, largest);
  std::map<std::string, int> live, deleted;
  for (const auto& [key, list] : map) {
    for (const MessageItem& m : list) (m.deleted ? deleted : live)[m.text]++;
  }
  // Every live row, the alike ones and the odd address included.
  EXPECT_EQ(live.size(), 39u);
  EXPECT_EQ(live["Twice the same"], 2);
  EXPECT_EQ(live["From an odd handle"], 1);
  // Deleted: each deleted message once; no copy of a live message.
  EXPECT_EQ(deleted, (std::map<std::string, int>{{"Deleted twice", 1}, {"Really deleted", 1}}));
}

TEST(DeletedMessagesTest, PlausibleAddresses) {
  for (std::string_view ok : {"+15551234567", "friend@example.com", "369", "Bank", ""}) {
    EXPECT_TRUE(IsPlausibleAddress(ok)) << ok;
  }
  for (std::string_view bad : {"+1555\x01"
                               "234",
                               "ab\tc",
                               "\xEF\xBF\xBD"
                               "1234",
                               "12\n34"}) {
    EXPECT_FALSE(IsPlausibleAddress(bad)) << bad;
  }
}

// The rules on rows as the reader hands them over.
TEST(DeletedMessagesTest, RepeatsKeepTheMostCompleteCopy) {
  const auto row = [](bool live, uint64_t rowId, std::string text, std::string date,
                      std::string address) {
    MessageRow r;
    r.live = live;
    r.rowId = rowId;
    r.item.deleted = live ? 0 : 1;
    r.item.text = std::move(text);
    r.item.date = std::move(date);
    r.item.address = std::move(address);
    return r;
  };
  std::vector<MessageRow> rows = {
      row(true, 1, "Hello", "2020-01-01 10:00:00", "+1555"),
      row(false, 0, "Hello", "2020-01-01 10:00:00", "+1555"),  // a copy of the live row
      row(false, 0, "Hello", "2020-01-01 10:00:00", ""),       // handle gone: not equal
      row(false, 0, "Gone", "", "+1555"),                      // a repeat lacking its date
      row(false, 7, "Gone", "2020-01-02 10:00:00", "+1555"),   // the most complete copy
      row(false, 0, "Gone", "2020-01-02 10:00:00", "+1555"),
      row(false, 0, "Gone", "2020-03-03 10:00:00", "+1555"),  // another message
      row(false, 0, "Bad", "2020-01-02 10:00:00", "+1\x7f"),  // DEL is no control character
      row(false, 0, "Worse", "2020-01-02 10:00:00", "+1\x05"),
  };
  DropFalseDeletedMessages(rows);
  std::vector<std::string> kept;
  for (const MessageRow& r : rows) kept.push_back(r.item.text + "|" + r.item.date);
  EXPECT_EQ(kept,
            (std::vector<std::string>{"Hello|2020-01-01 10:00:00", "Hello|2020-01-01 10:00:00",
                                      "Gone|2020-01-02 10:00:00", "Gone|2020-03-03 10:00:00",
                                      "Bad|2020-01-02 10:00:00"}));
  EXPECT_EQ(rows[2].rowId, 7u);
}

}  // namespace
