// The newest row of a table is the one a user most often deletes right
// away. Its cell lies lowest in the cell content area, so deleting it leaves
// its bytes below every live cell, with the content-area start moved above
// them. These tests delete only the last inserted row.
#include <gtest/gtest.h>

#include <algorithm>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/call_history_db.h"
#include "dbrecovery/apps/messages_db.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

const std::string kAccount = "E7F2A0B1-C3D4-4E5F-8A9B-0C1D2E3F4A5B";

// The text is unique per row id, so the tests can pick out the deleted row by its text alone.
std::string MessageText(int rowId) {
  return "Message number " + std::to_string(rowId) + " of the conversation";
}

// A messages database of `rows` messages (ROWID from `firstRowId`), the last
// inserted one deleted.
fs::path MakeMessages(const TempDir& dir, std::string_view layout, int firstRowId, int rows) {
  const fs::path file = dir / "sms.db";
  SqliteFile db(file);
  db.Exec(std::string(layout) + ";");
  db.Exec(std::string(kHandle) + ";");
  db.Exec(std::string(kAttachment) + ";");
  db.Exec(std::string(kJoin) + ";");
  // Handle 1 gives every message's handle_id an address, which the test expects on the recovered
  // deleted row.
  db.Exec("INSERT INTO handle (ROWID, id, service) VALUES (1, '+15551234567', 'SMS');");
  // The last inserted id is, for example, 20040 for a first id of 20000 and 41 rows.
  const int last = firstRowId + rows - 1;
  for (int id = firstRowId; id <= last; ++id) {
    // The date grows with the id, so no two rows share one.
    db.Exec(
        "INSERT INTO message (ROWID, guid, text, handle_id, account_guid, date, is_from_me) "
        "VALUES (" +
        std::to_string(id) + ", " + Sql(Guid(id)) + ", " + Sql(MessageText(id)) + ", 1, " +
        Sql(kAccount) + ", " + std::to_string(600000000 + id) + ", 0);");
  }
  // Only the last row is deleted, so every earlier row stays live.
  db.Exec("DELETE FROM message WHERE ROWID = " + std::to_string(last) + ";");
  return file;
}

std::string CallNumber(int rowId) {
  // The four-digit tail stays between 1000 and 1999, so row 5 gives +15550001005. Ids 1000 apart
  // would share a number, but a case holds at most 61 consecutive ids.
  return "+1555000" + std::to_string(1000 + rowId % 1000);
}

// A call history store of `rows` calls (Z_PK from `firstRowId`), the last
// inserted one deleted.
fs::path MakeCalls(const TempDir& dir, std::string_view layout, int firstRowId, int rows) {
  const fs::path file = dir / "CallHistory.storedata";
  SqliteFile db(file);
  db.Exec(std::string(layout) + ";");
  const int last = firstRowId + rows - 1;
  for (int id = firstRowId; id <= last; ++id) {
    // The duration id % 100 is what the test checks on the recovered row. For example, a last id
    // of 60 gives 60 seconds.
    db.Exec(
        "INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZORIGINATED, ZDATE, ZDURATION, ZADDRESS) "
        "VALUES (" +
        std::to_string(id) + ", 2, 1, 1, " + std::to_string(500000000 + id) + ", " +
        std::to_string(id % 100) + ", " + Sql(CallNumber(id)) + ");");
  }
  db.Exec("DELETE FROM ZCALLRECORD WHERE Z_PK = " + std::to_string(last) + ";");
  return file;
}

// `rows` counts the deleted row too. PrintTo makes gtest show only the name when it prints a
// parameter.
struct Case {
  const char* name;
  std::string_view layout;
  int firstRowId;
  int rows;
  friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class NewestMessageTest : public ::testing::TestWithParam<Case> {
 protected:
  // Fixes the time zone to UTC before each case, so date conversion does not depend on the
  // machine's setting.
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_P(NewestMessageTest, DeletedLastMessageIsListed) {
  const Case& c = GetParam();
  const fs::path sms = MakeMessages(dir_, c.layout, c.firstRowId, c.rows);
  ConversationMap map;
  uint64_t largest = 0;
  (void)ReadMessages(sms, dir_ / "absent", false, {}, map, largest);  // no address book
  const int last = c.firstRowId + c.rows - 1;
  int live = 0;
  int deletedLast = 0;
  for (const auto& [handle, list] : map) {
    for (const MessageItem& m : list) {
      // A live row carrying the last text would mean the deleted row had come back as live.
      if (m.deleted == 0) {
        ++live;
        EXPECT_NE(m.text, MessageText(last));
      } else if (m.text == MessageText(last)) {
        ++deletedLast;
        EXPECT_EQ(m.handleId, 1);
        EXPECT_EQ(m.address, "+15551234567");
      }
    }
  }
  // The count is, for example, 40 live messages out of 41 inserted.
  EXPECT_EQ(live, c.rows - 1);
  EXPECT_GE(deletedLast, 1) << "the deleted newest message was not recovered";
}

// The cases vary the schema, the row count (2, 5, 40 and 41) and the first row id (1 or 20000).
INSTANTIATE_TEST_SUITE_P(
    Layouts, NewestMessageTest,
    ::testing::Values(Case{"Columns38", kMessage38, 1, 5}, Case{"Columns51", kMessage51, 1, 5},
                      Case{"Columns51OnePage", kMessage51, 1, 2},
                      Case{"Columns51ManyPages", kMessage51, 1, 40},
                      Case{"Columns51ManyPagesOneMore", kMessage51, 1, 41},
                      Case{"Columns51LargeRowIds", kMessage51, 20000, 5},
                      Case{"Columns51LargeRowIdsManyPages", kMessage51, 20000, 41},
                      Case{"Columns74", kMessage74, 1, 5}),
    [](const auto& info) { return std::string(info.param.name); });

class NewestCallTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_P(NewestCallTest, DeletedLastCallIsListed) {
  const Case& c = GetParam();
  const fs::path calls = MakeCalls(dir_, c.layout, c.firstRowId, c.rows);
  std::vector<CallItem> list;
  (void)ReadCalls(calls, dir_ / "absent", false, list);  // no address book
  const int last = c.firstRowId + c.rows - 1;
  const auto live = std::count_if(list.begin(), list.end(),
                                  [](const CallItem& item) { return item.deleted == 0; });
  EXPECT_EQ(live, c.rows - 1);
  int deletedLast = 0;
  for (const CallItem& item : list) {
    // Skips live calls and deleted calls whose number is not the newest one.
    if (item.deleted == 0 || item.phoneNumber != CallNumber(last)) continue;
    ++deletedLast;
    EXPECT_EQ(item.durationSeconds, last % 100);
    // The date is only required to be non-empty, not to match a value.
    EXPECT_FALSE(item.date.empty());
  }
  EXPECT_GE(deletedLast, 1) << "the deleted newest call was not recovered";
}

// The call cases use 60 and 61 rows instead of the message cases' 40 and 41.
INSTANTIATE_TEST_SUITE_P(Layouts, NewestCallTest,
                         ::testing::Values(Case{"Older", kCallRecordOld, 1, 5},
                                           Case{"OlderOnePage", kCallRecordOld, 1, 2},
                                           Case{"OlderManyPages", kCallRecordOld, 1, 60},
                                           Case{"OlderManyPagesOneMore", kCallRecordOld, 1, 61},
                                           Case{"OlderLargeRowIds", kCallRecordOld, 20000, 5},
                                           Case{"OlderLargeRowIdsManyPages", kCallRecordOld, 20000,
                                                61},
                                           Case{"Ios17LargeRowIds", kCallRecord17, 20000, 5},
                                           Case{"Ios17", kCallRecord17, 1, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
