#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/call_history_db.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// Deletes seven calls of the filler rows +15550001010 to +15550001069, each
// on its own: their cells become freeblocks between live cells.
std::string DeleteSome(std::string_view table, std::string_view key) {
  return "DELETE FROM " + std::string(table) + " WHERE " + std::string(key) +
         " IN (11, 13, 15, 17, 19, 41, 43);";
}

fs::path MakeAddressBook(const TempDir& dir) {
  const fs::path file = dir / "AddressBook.sqlitedb";
  SqliteFile db(file);
  db.Exec(std::string(kContacts25) + ";");
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c15Phone) "
      "VALUES (1, 'Ann', 'Lee', '5551234567 +15551234567 '), "
      "(2, 'Rel', 'Ative', '(555) 011-2000 +15550112000 ');");
  return file;
}

struct Call {
  int rowId;
  std::string address;  // SQL literal
  std::string date;     // SQL literal
  std::string duration;
  int originated;
};

// ZCALLRECORD rows by column name, so the same rows fill every layout.
void AddCallRecord(SqliteFile& db, const Call& c) {
  db.Exec(
      "INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZORIGINATED, ZDATE, ZDURATION, ZADDRESS) "
      "VALUES (" +
      std::to_string(c.rowId) + ", 2, 1, " + std::to_string(c.originated) + ", " + c.date + ", " +
      c.duration + ", " + c.address + ");");
}

fs::path MakeCallRecords(const TempDir& dir, std::string_view table) {
  const fs::path file = dir / "CallHistory.storedata";
  SqliteFile db(file);
  db.Exec(std::string(table) + ";");
  AddCallRecord(db, {1, "'+15551234567'", "500000000.75", "12.9", 0});
  AddCallRecord(db, {2, "'5559876543'", "500000000", "0", 1});
  AddCallRecord(db, {3, "'112'", "499999000", "1", 1});    // short number: no name
  AddCallRecord(db, {4, "'5550000000'", "NULL", "5", 0});  // no date: not listed
  for (int i = 10; i < 70; ++i) {
    AddCallRecord(db, {i, "'+1555000" + std::to_string(1000 + i) + "'",
                       std::to_string(500001000 + i), std::to_string(i), i % 2});
  }
  db.Exec(DeleteSome("ZCALLRECORD", "Z_PK"));
  return file;
}

// Checks the deleted calls of the fixtures (duration = the last two digits,
// odd ones outgoing) and counts the distinct deleted numbers found.
int DeletedCallsFound(const std::vector<CallItem>& list) {
  std::set<std::string> found;
  for (const CallItem& c : list) {
    if (!c.deleted || c.phoneNumber.size() != 12 || c.phoneNumber.rfind("+1555000", 0) != 0) {
      continue;  // a misaligned carve of the bytes is not counted
    }
    const int i = std::stoi(c.phoneNumber.substr(8)) - 1000;
    EXPECT_EQ(c.durationSeconds, i) << c.phoneNumber;
    EXPECT_EQ(c.incoming, i % 2 == 0 ? 1 : 0) << c.phoneNumber;
    EXPECT_FALSE(c.date.empty());
    if (i % 2 == 1 && (i < 20 || i == 41 || i == 43)) found.insert(c.phoneNumber);
  }
  return static_cast<int>(found.size());
}

// A ZCALLRECORD layout under test, shown by its name.
struct Layout {
  const char* name;
  std::string_view sql;
  friend void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }
};

class CallRecordTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_P(CallRecordTest, LiveCallsWithNamesDirectionsAndDates) {
  const fs::path calls = MakeCallRecords(dir_, GetParam().sql);
  const fs::path book = MakeAddressBook(dir_);
  std::vector<CallItem> list;
  ASSERT_EQ(ReadCalls(calls, book, false, list), kStatusOk);
  std::vector<CallItem> live;
  std::copy_if(list.begin(), list.end(), std::back_inserter(live), [](const CallItem& c) {
    return c.deleted == 0 && c.phoneNumber.rfind("+1555000", 0) != 0;
  });
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(live[0].phoneNumber, "112");
  // A short code is nobody whose number merely holds its digits.
  EXPECT_EQ(live[0].contactName, "");
  EXPECT_EQ(live[0].date, "2016-11-05 00:36:40");
  EXPECT_EQ(live[0].durationSeconds, 1);
  // The double 500,000,000.75 gives the text of 500,000,000; equal dates
  // keep table order.
  EXPECT_EQ(live[1].phoneNumber, "+15551234567");
  EXPECT_EQ(live[1].date, "2016-11-05 00:53:20");
  EXPECT_EQ(live[1].durationSeconds, 12);  // 12.9 truncated
  EXPECT_EQ(live[1].incoming, 1);
  EXPECT_EQ(live[1].contactName, "Ann Lee");
  EXPECT_EQ(live[2].phoneNumber, "5559876543");
  EXPECT_EQ(live[2].date, "2016-11-05 00:53:20");
  EXPECT_EQ(live[2].incoming, 0);
  EXPECT_EQ(live[2].durationSeconds, 0);
  EXPECT_EQ(live[2].contactName, "");
}

TEST_P(CallRecordTest, DeletedCallsAreRecovered) {
  const fs::path calls = MakeCallRecords(dir_, GetParam().sql);
  std::vector<CallItem> list;
  (void)ReadCalls(calls, dir_ / "absent", false, list);
  EXPECT_EQ(DeletedCallsFound(list), 7);
}

// Calls with the fields newer stores keep beside the number: the name the
// phone stored with the call, the call type and the service.
void AddTypedCall(SqliteFile& db, int rowId, std::string_view address, std::string_view name,
                  int callType, std::string_view service) {
  db.Exec(
      "INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZORIGINATED, ZDATE, ZDURATION, ZADDRESS, "
      "ZNAME, ZCALLTYPE, ZSERVICE_PROVIDER) VALUES (" +
      std::to_string(rowId) + ", 2, 1, 0, " + std::to_string(500000000 + rowId) + ", 30, " +
      Sql(address) + ", " + (name.empty() ? std::string("NULL") : Sql(name)) + ", " +
      std::to_string(callType) + ", " + Sql(service) + ");");
}

TEST_P(CallRecordTest, StoredNamesAndCallKinds) {
  const fs::path file = dir_ / "CallHistory.storedata";
  {
    SqliteFile db(file);
    db.Exec(std::string(GetParam().sql) + ";");
    AddTypedCall(db, 1, "+15551234567", "Stale Name", 1, "com.apple.Telephony");
    AddTypedCall(db, 2, "+15557770000", "Pizza Place", 1, "com.apple.Telephony");
    AddTypedCall(db, 3, "friend@example.com", "", 8, "com.apple.FaceTime");
    AddTypedCall(db, 4, "+15557770001", "", 16, "com.apple.FaceTime");
    AddTypedCall(db, 5, "+15557770002", "Group", 0, "net.whatsapp.WhatsApp");
    // A service number whose digits stand inside a contact's number.
    AddTypedCall(db, 6, "12000", "", 1, "com.apple.Telephony");
  }
  std::vector<CallItem> list;
  ASSERT_EQ(ReadCalls(file, MakeAddressBook(dir_), false, list), kStatusOk);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[5].contactName, "");  // not Rel Ative, whose number holds 12000
  // The address book's name wins; without a contact the stored name shows.
  EXPECT_EQ(list[0].contactName, "Ann Lee");
  EXPECT_EQ(list[0].kind, CallKind::kPhone);
  EXPECT_EQ(list[1].contactName, "Pizza Place");
  EXPECT_EQ(list[2].contactName, "");
  EXPECT_EQ(list[2].kind, CallKind::kFaceTimeVideo);
  EXPECT_EQ(list[3].kind, CallKind::kFaceTimeAudio);
  EXPECT_EQ(list[4].kind, CallKind::kApp);
  EXPECT_EQ(list[4].service, "net.whatsapp.WhatsApp");
  EXPECT_EQ(list[4].contactName, "Group");
}

TEST_P(CallRecordTest, DeletedRowsAreRealCallsListedOnce) {
  const fs::path file = dir_ / "CallHistory.storedata";
  {
    SqliteFile db(file);
    db.Exec(std::string(GetParam().sql) + ";");
    for (int i = 1; i <= 5; ++i) {
      AddCallRecord(
          db, {i, Sql("+1555123000" + std::to_string(i)), std::to_string(500000000 + i), "30", 0});
    }
    AddCallRecord(db, {6, "'555' || char(1) || '0006'", "500000006", "30", 0});
    AddCallRecord(db, {7, "X'35353535FF303037'", "500000007", "30", 0});  // not UTF-8
    // A live call rewritten leaves its old row behind; a call rewritten and
    // then deleted leaves two.
    db.Exec("UPDATE ZCALLRECORD SET ZNAME = 'Someone' WHERE Z_PK = 1;");
    db.Exec("UPDATE ZCALLRECORD SET ZNAME = 'Gone Person' WHERE Z_PK = 3;");
    db.Exec("DELETE FROM ZCALLRECORD WHERE Z_PK IN (3, 6, 7);");
  }
  std::vector<CallItem> list;
  (void)ReadCalls(file, dir_ / "absent", false, list);
  std::vector<std::string> deleted;
  for (const CallItem& c : list) {
    if (c.deleted) deleted.push_back(c.phoneNumber + " " + c.contactName);
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"+15551230003 Gone Person"}));
  EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const CallItem& c) { return !c.deleted; }),
            4);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CallRecordTest,
                         ::testing::Values(Layout{"Older", kCallRecordOld},
                                           Layout{"Ios17", kCallRecord17}),
                         [](const auto& info) { return std::string(info.param.name); });

class CallTableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_F(CallTableTest, OlderCallTable) {
  const fs::path file = dir_ / "call_history.db";
  {
    SqliteFile db(file);
    db.Exec(std::string(kCall) + ";");
    // flags: 4 incoming, 5 outgoing; dates in seconds since 1970.
    db.Exec(
        "INSERT INTO call (ROWID, address, date, duration, flags, id) VALUES "
        "(1, '+15551234567', 1300000000, 65, 4, -1), "
        "(2, '5559876543', 1300000100, 0, 5, -1), "
        "(3, '555' || char(9) || '1234', 1300000200, 1, 4, -1);");
    // FaceTime calls: flags bit 4, and a face_time_data value.
    db.Exec(
        "INSERT INTO call (ROWID, address, date, duration, flags, id, face_time_data) VALUES "
        "(4, 'friend@example.com', 1300000300, 0, 17, -1, X'01020304');");
    for (int i = 10; i < 70; ++i) {
      db.Exec("INSERT INTO call (ROWID, address, date, duration, flags, id, name) VALUES (" +
              std::to_string(i) + ", '+1555000" + std::to_string(1000 + i) + "', " +
              std::to_string(1300001000 + i) + ", " + std::to_string(i) + ", " +
              (i % 2 ? "5" : "4") + ", -1, 'someone');");
    }
    db.Exec(DeleteSome("call", "ROWID"));
  }
  const fs::path book = MakeAddressBook(dir_);
  std::vector<CallItem> list;
  ASSERT_EQ(ReadCalls(file, book, false, list), kStatusOk);
  std::vector<CallItem> live;
  std::copy_if(list.begin(), list.end(), std::back_inserter(live), [](const CallItem& c) {
    return c.deleted == 0 && c.phoneNumber.rfind("+1555000", 0) != 0;
  });
  ASSERT_EQ(live.size(), 4u);  // a live row is listed whatever its address holds
  EXPECT_EQ(live[2].phoneNumber, "555\t1234");
  EXPECT_EQ(live[0].kind, CallKind::kPhone);
  EXPECT_EQ(live[3].kind, CallKind::kFaceTime);
  EXPECT_EQ(live[3].incoming, 0);
  EXPECT_EQ(live[0].phoneNumber, "+15551234567");
  EXPECT_EQ(live[0].date, "2011-03-13 07:06:40");
  EXPECT_EQ(live[0].durationSeconds, 65);
  EXPECT_EQ(live[0].incoming, 1);
  EXPECT_EQ(live[0].contactName, "Ann Lee");
  EXPECT_EQ(live[1].incoming, 0);
  EXPECT_EQ(DeletedCallsFound(list), 7);
}

TEST_F(CallTableTest, MissingAddressBookKeepsTheCallsUnnamedAndUnsorted) {
  const fs::path file = dir_ / "CallHistory.storedata";
  {
    SqliteFile db(file);
    db.Exec(std::string(kCallRecord17) + ";");
    AddCallRecord(db, {1, "'+15551234567'", "600000000", "10", 0});
    AddCallRecord(db, {2, "'5559876543'", "500000000", "10", 0});
  }
  std::vector<CallItem> list;
  EXPECT_NE(ReadCalls(file, dir_ / "absent", false, list), kStatusOk);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].phoneNumber, "+15551234567");  // table order
  EXPECT_EQ(list[0].contactName, "");
}

TEST_F(CallTableTest, CarvedRowsNeedALiveRowForTheLayout) {
  const fs::path file = dir_ / "CallHistory.storedata";
  {
    SqliteFile db(file);
    db.Exec(std::string(kCallRecordOld) + ";");
    for (int i = 1; i < 6; ++i) {
      AddCallRecord(db, {i, "'+15550001111'", "500000000", "10", 0});
    }
    db.Exec("DELETE FROM ZCALLRECORD;");
  }
  std::vector<CallItem> list;
  (void)ReadCalls(file, dir_ / "absent", false, list);
  // The table's only page holds no live row to measure carved rows with.
  EXPECT_TRUE(list.empty());
}

TEST_F(CallTableTest, MissingOrForeignFile) {
  std::vector<CallItem> list;
  EXPECT_NE(ReadCalls(dir_ / "absent", dir_ / "absent", false, list), kStatusOk);
  std::FILE* f = std::fopen((dir_ / "text").c_str(), "wb");
  std::fputs("not a database at all, but text that goes on for a while longer", f);
  std::fclose(f);
  EXPECT_NE(ReadCalls(dir_ / "text", dir_ / "absent", false, list), kStatusOk);
  EXPECT_TRUE(list.empty());
  // Probing the file writes nothing beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

}  // namespace
