/*
 * Tests ReadMessages and WriteMessageCsv on sms.db files built with SqliteFile in a temporary
 * directory, with the time zone set to UTC. The parameterised suite runs the same live and deleted
 * checks on three message layouts. The file tests cover an absent address book or database,
 * progress callbacks and stop answers, dates that cannot be broken down, columns in another order,
 * and the CSV output. That output is compared byte for byte with a stored file, or field by field
 * for deleted rows. A sample database from the shared data directory is read when it is present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/messages_db.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// Written into every row's account_guid. The deleted CSV lines must carry it in field 13, and row
// 4 of the CSV skip test has it replaced before deletion.
const std::string kAccount = "E7F2A0B1-C3D4-4E5F-8A9B-0C1D2E3F4A5B";

// date holds SQL literal text, so nanosecond values, negative values and 1e300 can be passed
// through unchanged.
struct Message {
  int rowId;
  std::string text;  // "" for NULL
  int handleId;
  std::string date;  // SQL literal
  int fromMe = 0;
};

void AddMessage(SqliteFile& db, const Message& m) {
  db.Exec(
      "INSERT INTO message (ROWID, guid, text, handle_id, account_guid, date, is_from_me) "
      "VALUES (" +
      std::to_string(m.rowId) + ", " + Sql(Guid(m.rowId)) + ", " +
      (m.text.empty() ? std::string("NULL") : Sql(m.text)) + ", " + std::to_string(m.handleId) +
      ", " + Sql(kAccount) + ", " + m.date + ", " + std::to_string(m.fromMe) + ");");
}

// A messages database the way the phone leaves it: live messages of two
// correspondents, an attachment-only message, and deleted messages, some on
// pages that still hold live rows and whole pages given back to the
// freelist.
fs::path MakeMessages(const TempDir& dir, std::string_view messageTable, std::string name) {
  const fs::path file = dir / name;
  SqliteFile db(file);
  db.Exec(std::string(messageTable) + ";");
  db.Exec(std::string(kHandle) + ";");
  db.Exec(std::string(kAttachment) + ";");
  db.Exec(std::string(kJoin) + ";");
  db.Exec(
      "INSERT INTO handle (ROWID, id, service) VALUES (1, '+15551234567', 'SMS'), "
      "(2, 'friend@example.com', 'iMessage');");
  // 600000000 seconds since 2001. Row 1 is also the message that attachment 2 is joined to below.
  AddMessage(db, {1, "Hello there", 1, "600000000"});
  AddMessage(db, {2, "Hi back", 1, "600000100", 1});
  // NULL text with attachment 1 joined: the test expects this row to be left out of handle 2's
  // list.
  AddMessage(db, {3, "", 2, "600000200"});  // attachment only
  AddMessage(db, {4, "Same time A", 2, "600000300"});
  AddMessage(db, {5, "Same time B", 2, "600000300"});
  // A value this large is read as nanoseconds, giving a date 400 s after row 1.
  AddMessage(db, {6, "Stored in nanoseconds", 1, "600000400000000000"});
  AddMessage(db, {7, "He said \"yes\"", 2, "600000500"});
  db.Exec(
      "INSERT INTO attachment (ROWID, guid, filename) VALUES "
      "(1, 'AT-1', '~/Library/SMS/Attachments/ab/IMG_0001.jpeg'), "
      "(2, 'AT-2', '~/Library/SMS/Attachments/cd/IMG_0002.jpeg');");
  // Message 3 gets attachment 1 and message 1 gets attachment 2, so row 1's attachmentText is the
  // IMG_0002 path.
  db.Exec("INSERT INTO message_attachment_join VALUES (3, 1), (1, 2);");
  // Rows 10..69 fill several pages. Some are deleted one by one (their cells
  // become freeblocks between live cells), then a run of them (whole pages
  // go back to the freelist).
  for (int i = 10; i < 70; ++i) {
    // Rows 10 to 69 are dated 600001000 + i and belong to handle 1. Their long text spreads them
    // over several pages.
    AddMessage(db, {i,
                    "Deleted secret number " + std::to_string(i) +
                        " with some words to make the row longer",
                    1, std::to_string(600001000 + i)});
  }
  AddMessage(db, {70, "Last live message", 2, "600002000"});
  // Five single deletions turn their cells into freeblocks between live cells.
  db.Exec("DELETE FROM message WHERE ROWID IN (11, 13, 15, 17, 19);");
  // Deletes 29 rows. Row 45 stays live in the middle of the run, and the test checks that it is
  // still listed as live.
  db.Exec("DELETE FROM message WHERE ROWID BETWEEN 30 AND 59 AND ROWID != 45;");
  return file;
}

// The phone number appears both as bare digits and in +1 form. The test expects row 1's address to
// map to the contact's first and last name joined by a space.
fs::path MakeAddressBook(const TempDir& dir) {
  const fs::path file = dir / "AddressBook.sqlitedb";
  SqliteFile db(file);
  db.Exec(std::string(kContacts25) + ";");
  db.Exec(
      "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c15Phone) "
      "VALUES (1, 'Ann', 'Lee', '5551234567 +15551234567 ');");
  return file;
}

// Flattens all conversations into one list, in map key order.
std::vector<MessageItem> All(const ConversationMap& map) {
  std::vector<MessageItem> all;
  for (const auto& [handle, list] : map) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// A `message` layout under test, shown by its name.
struct Layout {
  const char* name;
  std::string_view sql;
  // Makes test output and the instantiated test names show the layout's name instead of raw bytes.
  friend void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }
};

class MessagesTest : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_P(MessagesTest, LiveMessagesWithAddressesNamesAndAttachments) {
  const fs::path sms = MakeMessages(dir_, GetParam().sql, "sms.db");
  const fs::path book = MakeAddressBook(dir_);
  ConversationMap map;
  // Starts at 20000 and must be 70 afterwards, so the call stores the largest row id rather than
  // keeping the larger value.
  uint64_t largest = 20000;
  ASSERT_EQ(ReadMessages(sms, book, false, {}, map, largest), kStatusOk);
  EXPECT_EQ(largest, 70u);

  ASSERT_EQ(map.count(1), 1u);
  ASSERT_EQ(map.count(2), 1u);
  std::vector<MessageItem> one;
  for (const MessageItem& m : map[1]) {
    // Leaves out deleted rows and the live "Deleted secret" fillers, leaving rows 1, 2 and 6.
    if (!m.deleted && m.text.rfind("Deleted secret", 0) != 0) one.push_back(m);
  }
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[0].text, "Hello there");
  EXPECT_EQ(one[0].messageId, 1);
  EXPECT_EQ(one[0].date, "2020-01-06 10:40:00");
  EXPECT_EQ(one[0].address, "+15551234567");
  EXPECT_EQ(one[0].contactName, "Ann Lee");
  EXPECT_EQ(one[0].outgoing, 0);
  EXPECT_EQ(one[0].attachmentText, "~/Library/SMS/Attachments/cd/IMG_0002.jpeg");
  EXPECT_EQ(one[1].text, "Hi back");
  EXPECT_EQ(one[1].outgoing, 1);
  EXPECT_EQ(one[1].attachmentText, "");
  // 600,000,400,000,000,000 ns reads as 600,000,400 s.
  EXPECT_EQ(one[2].text, "Stored in nanoseconds");
  EXPECT_EQ(one[2].date, "2020-01-06 10:46:40");

  std::vector<MessageItem> two;
  for (const MessageItem& m : map[2])
    if (!m.deleted) two.push_back(m);
  // Rows 4, 5, 7 and 70 remain in handle 2; row 3 is dropped for having no text.
  ASSERT_EQ(two.size(), 4u);              // the attachment-only row is not listed
  EXPECT_EQ(two[0].text, "Same time A");  // equal dates keep table order
  EXPECT_EQ(two[1].text, "Same time B");
  EXPECT_EQ(two[2].text, "He said \"yes\"");
  EXPECT_EQ(two[3].text, "Last live message");
  EXPECT_EQ(two[0].address, "friend@example.com");
  EXPECT_EQ(two[0].contactName, "");
}

TEST_P(MessagesTest, DeletedMessagesAreRecovered) {
  const fs::path sms = MakeMessages(dir_, GetParam().sql, "sms.db");
  const fs::path book = MakeAddressBook(dir_);
  ConversationMap map;
  uint64_t largest = 0;
  ASSERT_EQ(ReadMessages(sms, book, false, {}, map, largest), kStatusOk);
  std::set<std::string> recovered;
  int fromFreePages = 0, carved = 0;
  for (const MessageItem& m : All(map)) {
    if (!m.deleted) continue;
    (m.messageId != 0 ? fromFreePages : carved)++;
    // Deleted rows, or older copies of live rows the file still holds; never
    // text that was not written.
    if (m.text.rfind("Deleted secret number ", 0) != 0) {
      // Other deleted items may only repeat the text of live rows, as stale copies.
      EXPECT_TRUE(m.text == "Hello there" || m.text == "Hi back" || m.text == "Same time A" ||
                  m.text == "Same time B" || m.text == "Stored in nanoseconds" ||
                  m.text == "He said \"yes\"" || m.text == "Last live message")
          << m.text;
      continue;
    }
    EXPECT_EQ(m.handleId, 1);
    EXPECT_EQ(m.address, "+15551234567");
    EXPECT_EQ(m.contactName, "Ann Lee");
    EXPECT_EQ(m.attachmentText, "");  // carved rows link no attachment
    // Skips the 22 characters of "Deleted secret number "; stoi reads N and stops at the next
    // space.
    const int n = std::stoi(m.text.substr(22));
    if (m.messageId == 0) {
      // Carved dates are 600001011 to 600001069, which is 1011 to 1069 s after row 1, and all
      // share the prefix checked here.
      EXPECT_TRUE(m.date.empty() || m.date.starts_with("2020-01-06 10:5")) << m.date;
    }
    // Counts only numbers that were really deleted: 11 to 19 odd, and 30 to 59 except 45.
    if ((n < 20 && n % 2 == 1) || (n >= 30 && n < 60 && n != 45)) recovered.insert(m.text);
  }
  // The five single deletions and most rows of the freed pages come back.
  int singles = 0;
  for (int n : {11, 13, 15, 17, 19}) {
    singles += recovered.count("Deleted secret number " + std::to_string(n) +
                               " with some words to make the row longer");
  }
  EXPECT_EQ(singles, 5);
  // At least 20 of the 34 deleted rows (5 singles and 29 from the run) must come back.
  EXPECT_GE(recovered.size(), 20u);
  EXPECT_GE(fromFreePages, 5) << "whole cells of free pages keep their row ids";
  EXPECT_GE(carved, 5);
  EXPECT_TRUE(std::any_of(map[1].begin(), map[1].end(), [](const MessageItem& m) {
    return m.deleted == 0 && m.text.find("number 45 ") != std::string::npos;
  }));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MessagesTest,
                         ::testing::Values(Layout{"Columns38", kMessage38},
                                           Layout{"Columns51", kMessage51},
                                           Layout{"Columns74", kMessage74}),
                         [](const auto& info) { return std::string(info.param.name); });

class MessagesFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

// The call reports failure because the address book is absent, yet the messages are still listed
// with an empty contactName.
TEST_F(MessagesFileTest, MissingAddressBookStillListsTheMessages) {
  const fs::path sms = MakeMessages(dir_, kMessage38, "sms.db");
  ConversationMap map;
  uint64_t largest = 0;
  EXPECT_NE(ReadMessages(sms, dir_ / "absent.sqlitedb", false, {}, map, largest), kStatusOk);
  ASSERT_EQ(map.count(1), 1u);
  EXPECT_EQ(map[1].front().text, "Hello there");
  EXPECT_EQ(map[1].front().address, "+15551234567");
  EXPECT_EQ(map[1].front().contactName, "");
}

TEST_F(MessagesFileTest, MissingDatabaseAddsNothing) {
  ConversationMap map;
  uint64_t largest = 20000;
  EXPECT_NE(ReadMessages(dir_ / "absent.db", dir_ / "absent2", false, {}, map, largest), kStatusOk);
  EXPECT_TRUE(map.empty());
  // Unlike a read that succeeds, a database that cannot be opened leaves largest as it was.
  EXPECT_EQ(largest, 20000u);
}

struct ProgressLog {
  std::vector<int32_t> percents;
  // -1 never matches, because call indices start at 0.
  int32_t stopAt = -1;  // answer 2 at this call
};

int32_t LogProgress(intptr_t user, int32_t percent) {
  auto* log = reinterpret_cast<ProgressLog*>(user);
  log->percents.push_back(percent);
  // Returns the stop answer 2 on the call whose zero-based index equals stopAt, and 0 on every
  // other call.
  return static_cast<int32_t>(log->percents.size()) - 1 == log->stopAt ? 2 : 0;
}

TEST_F(MessagesFileTest, ProgressAfterEachTableAndTheFinalAnswer) {
  const fs::path sms = MakeMessages(dir_, kMessage38, "sms.db");
  const fs::path book = MakeAddressBook(dir_);
  {
    ProgressLog log;
    ConversationMap map;
    uint64_t largest = 0;
    const ProgressContext progress{LogProgress, reinterpret_cast<intptr_t>(&log), 10, 60};
    EXPECT_EQ(ReadMessages(sms, book, false, progress, map, largest), kStatusOk);
    // The exact sequence of six calls this file produces with the range 10 to 60.
    EXPECT_EQ(log.percents, (std::vector<int32_t>{22, 25, 30, 40, 70, 70}));
  }
  {
    ProgressLog log;
    // The second call answers 2, so the read ends with kStatusStopped after two calls and leaves
    // nothing in the map.
    log.stopAt = 1;  // stop after the handle table
    ConversationMap map;
    uint64_t largest = 0;
    const ProgressContext progress{LogProgress, reinterpret_cast<intptr_t>(&log), 10, 60};
    EXPECT_EQ(ReadMessages(sms, book, false, progress, map, largest), kStatusStopped);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(log.percents.size(), 2u);
  }
  {
    ProgressLog log;
    ConversationMap map;
    uint64_t largest = 0;
    const ProgressContext progress{LogProgress, reinterpret_cast<intptr_t>(&log), 0, 10};
    // A missing database still ends with the final call.
    EXPECT_NE(ReadMessages(dir_ / "absent", book, false, progress, map, largest), kStatusOk);
    // Only one call, with 10, the end of the 0 to 10 range.
    EXPECT_EQ(log.percents, (std::vector<int32_t>{10}));
  }
}

TEST_F(MessagesFileTest, DateThatCannotBeBrokenDownKeepsTheRow) {
  const fs::path file = dir_ / "sms.db";
  {
    SqliteFile db(file);
    db.Exec(std::string(kMessage38) + ";");
    // 9e18 is read as nanoseconds, giving 9e9 s since 2001, a date in year 2286. -2e9 is read as
    // seconds, giving a date in 1937. 1e300 cannot be broken down, so its date comes out empty but
    // the row is kept.
    AddMessage(db, {1, "Far future", 1, "9000000000000000000"});
    AddMessage(db, {2, "Before 1970", 1, "-2000000000"});
    AddMessage(db, {3, "Out of range", 1, "1e300"});
  }
  ConversationMap map;
  uint64_t largest = 0;
  EXPECT_NE(ReadMessages(file, dir_ / "absent", false, {}, map, largest), kStatusOk);
  ASSERT_EQ(map[1].size(), 3u);
  // Sorted by date text: the empty one first.
  EXPECT_EQ(map[1][0].text, "Out of range");
  EXPECT_EQ(map[1][0].date, "");
  EXPECT_EQ(map[1][1].text, "Before 1970");
  EXPECT_EQ(map[1][1].date, "1937-08-16 20:26:40");
  EXPECT_EQ(map[1][2].text, "Far future");
  EXPECT_EQ(map[1][2].date, "2286-03-14 16:00:00");
}

TEST_F(MessagesFileTest, ColumnsFoundByNameInAMovedLayout) {
  // A layout that puts the columns elsewhere: the schema's names decide.
  const fs::path file = dir_ / "sms.db";
  {
    SqliteFile db(file);
    // text is the last column and date is third, unlike the shipped layouts, so the reader must
    // look columns up by name.
    db.Exec(
        "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, "
        "date INTEGER, is_from_me INTEGER DEFAULT 0, handle_id INTEGER DEFAULT 0, "
        "account_guid TEXT, text TEXT);");
    db.Exec(std::string(kHandle) + ";");
    db.Exec("INSERT INTO handle (ROWID, id, service) VALUES (3, '+15550001111', 'SMS');");
    db.Exec(
        "INSERT INTO message (ROWID, guid, date, is_from_me, handle_id, text) VALUES "
        "(1, 'G', 600000000, 1, 3, 'Moved columns');");
  }
  ConversationMap map;
  uint64_t largest = 0;
  (void)ReadMessages(file, dir_ / "absent", false, {}, map, largest);
  ASSERT_EQ(map[3].size(), 1u);
  EXPECT_EQ(map[3][0].text, "Moved columns");
  EXPECT_EQ(map[3][0].date, "2020-01-06 10:40:00");
  EXPECT_EQ(map[3][0].outgoing, 1);
  EXPECT_EQ(map[3][0].address, "+15550001111");
}

TEST_F(MessagesFileTest, SmsCsvMatchesTheExpectedFile) {
  const fs::path file = dir_ / "sms.db";
  {
    SqliteFile db(file);
    db.Exec(std::string(kMessage38) + ";");
    AddMessage(db, {1, "Hello there", 2, "600000000"});
    AddMessage(db, {2, "He said \"yes\", it's fine", 2, "600000100", 1});
    // A row with NULL text, an attributedBody blob, error -1 and a nanosecond date. Its exact CSV
    // form is fixed by the stored expected file.
    db.Exec(
        "INSERT INTO message (ROWID, guid, text, attributedBody, error, date) VALUES "
        "(3, 'G3', NULL, X'040B73747265616D', -1, 600000000000000000);");
  }
  const fs::path csv = dir_ / "sms.csv";
  ASSERT_EQ(WriteMessageCsv(file, csv, 20000), kStatusOk);
  const fs::path expected =
      fs::path(RETRIVO_SOURCE_DIR) / "tests" / "appdb" / "data" / "sms_expected.csv";
  // The whole file must match byte for byte, including quoting and the CRLF line ends.
  EXPECT_EQ(ReadWholeFile(csv), ReadWholeFile(expected));
}

// A large table: the CSV reports the share of the file read as it goes, and a
// stop answer ends it with kStatusStopped before the last rows.
TEST_F(MessagesFileTest, SmsCsvReportsProgressAndStops) {
  const fs::path file = dir_ / "sms.db";
  {
    SqliteFile db(file);
    db.Exec(std::string(kMessage38) + ";");
    // A recursive CTE inserts 20000 rows, each with 200-digit zero-padded text, so the table spans
    // many pages for progress to climb through.
    db.Exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO message (ROWID, guid, text, handle_id, date) "
        "SELECT i, 'G' || i, printf('%0200d', i), 1, 600000000 FROM n;");
  }
  // Counts the CRLF terminators in the output.
  const auto lines = [](const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
      ++count;
    }
    return count;
  };

  std::vector<int32_t> percents;
  const fs::path csv = dir_ / "sms.csv";
  ASSERT_EQ(WriteMessageCsv(file, csv, 20000,
                            [&](int32_t percent) {
                              percents.push_back(percent);
                              return true;
                            }),
            kStatusOk);
  // Exactly one line per row, and no other line.
  EXPECT_EQ(lines(ReadWholeFile(csv)), 20000u);
  ASSERT_GE(percents.size(), 3u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GT(percents.back(), 50);
  EXPECT_LT(percents.back(), 100);

  const fs::path stopped = dir_ / "stopped.csv";
  // A callback that answers false ends the write with kStatusStopped before all 20000 rows are
  // written.
  EXPECT_EQ(WriteMessageCsv(file, stopped, 20000, [](int32_t) { return false; }), kStatusStopped);
  EXPECT_LT(lines(ReadWholeFile(stopped)), 20000u);
}

TEST_F(MessagesFileTest, SmsCsvDeletedRows) {
  const fs::path file = MakeMessages(dir_, kMessage38, "sms.db");
  const fs::path csv = dir_ / "sms.csv";
  ASSERT_EQ(WriteMessageCsv(file, csv, 70), kStatusOk);
  const std::string text = ReadWholeFile(csv);
  ASSERT_TRUE(text.ends_with("\r\n"));
  size_t lines = 0, deletedLines = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    ++lines;
    // A row is written as found: no made-up guid, date or marks.
    EXPECT_EQ(line.find("27B99F78"), std::string::npos) << line;
    const size_t number = line.find("\"Deleted secret number ");
    if (number == std::string::npos) continue;  // a live row
    // Skips the opening quote and "Deleted secret number ", 23 characters in all, to reach N.
    const int n = std::stoi(line.substr(number + 23));
    // Deleted: one of the rows deleted, or a row whose cell lost its id (a
    // stale copy of a live row, left behind when a page was rewritten).
    const bool deleted = (n >= 11 && n <= 19 && n % 2 == 1) || (n >= 30 && n <= 59 && n != 45) ||
                         line.starts_with(",");
    if (!deleted) continue;
    ++deletedLines;
    std::vector<std::string> fields;
    for (size_t a = 0;;) {
      const size_t b = line.find(',', a);
      fields.push_back(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
      if (b == std::string::npos) break;
      a = b + 1;
    }
    // The text holds no comma, so the fields fall at their columns.
    ASSERT_EQ(fields.size(), 38u) << line;
    // "Deleted secret number N ...": its own guid (when its cell kept its
    // row id, also that) and its own date 600001000 + N; read and finished
    // marks as stored (0).
    if (!fields[0].empty()) EXPECT_EQ(fields[0], std::to_string(n)) << line;
    EXPECT_EQ(fields[1], "\"" + Guid(n) + "\"") << line;
    EXPECT_EQ(fields[15], std::to_string(600001000 + n)) << line;
    EXPECT_EQ(fields[16], "NULL") << line;
    EXPECT_EQ(fields[19], "0") << line;
    EXPECT_EQ(fields[26], "0") << line;
    EXPECT_EQ(fields[13], "\"" + kAccount + "\"");
  }
  EXPECT_GE(deletedLines, 20u);
  // Live rows are 1 to 7, row 70, and 26 of rows 10 to 69 (60 minus 5 minus 29), which gives 34.
  EXPECT_EQ(lines - deletedLines, 34u);  // every live row, once
}

TEST_F(MessagesFileTest, SmsCsvSkipsDeletedRowsWithoutAnAccountId) {
  const fs::path file = dir_ / "sms.db";
  {
    SqliteFile db(file);
    db.Exec(std::string(kMessage38) + ";");
    for (int i = 1; i <= 9; ++i) {
      AddMessage(db, {i, "Row number " + std::to_string(i) + " of the table", 1,
                      std::to_string(600000000 + i), i == 6 ? 1 : 0});
    }
    // Row 4 gets a different account_guid before deletion, and the test expects that row to be
    // absent from the CSV.
    db.Exec("UPDATE message SET account_guid = 'short-account' WHERE ROWID = 4;");
    db.Exec("DELETE FROM message WHERE ROWID IN (4, 6);");
  }
  const fs::path csv = dir_ / "sms.csv";
  ASSERT_EQ(WriteMessageCsv(file, csv, 9), kStatusOk);
  const std::string text = ReadWholeFile(csv);
  // Row 4, deleted with the replaced account_guid, is not written at all.
  EXPECT_EQ(text.find("Row number 4 "), std::string::npos);
  // Row 6, sent by the user, keeps its guid, dates and flags as stored, and
  // gets no made-up row id.
  const size_t at = text.find("Row number 6 ");
  ASSERT_NE(at, std::string::npos);
  const size_t start = text.rfind("\r\n", at) + 2;
  const std::string line = text.substr(start, text.find("\r\n", at) - start);
  // The leading comma is the empty ROWID field, followed by the row's own quoted guid.
  EXPECT_TRUE(line.starts_with(",\"" + Guid(6) + "\",")) << line;
  // date read NULL, finished 0, from me 1, read 0
  EXPECT_TRUE(line.ends_with(",NULL,NULL,0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,NULL,0,0")) << line;
}

TEST_F(MessagesFileTest, RealDesktopMessagesDatabase) {
  const fs::path data = SharedDataDir();
  if (data.empty() || !fs::exists(data / "plaso" / "imessage_chat.db")) {
    GTEST_SKIP() << "shared sample data not found (plaso/imessage_chat.db)";
  }
  const fs::path sms = data / "plaso" / "imessage_chat.db";
  // Size and modification time are captured so the test can show that reading leaves the sample
  // unchanged.
  const auto size = fs::file_size(sms);
  const auto written = fs::last_write_time(sms);
  ConversationMap map;
  uint64_t largest = 0;
  (void)ReadMessages(sms, dir_ / "absent", false, {}, map, largest);
  std::vector<MessageItem> live, deleted;
  for (const MessageItem& m : All(map)) (m.deleted ? deleted : live).push_back(m);
  EXPECT_EQ(live.size(), 10u);
  const auto found = std::find_if(live.begin(), live.end(), [](const MessageItem& m) {
    return m.text == "Did you try to send me a message?";
  });
  ASSERT_NE(found, live.end());
  EXPECT_EQ(found->date, "2015-11-30 10:48:40");
  EXPECT_FALSE(found->address.empty());
  // Recovered deleted items from the sample always carry some text.
  for (const MessageItem& m : deleted) EXPECT_FALSE(m.text.empty());
  std::printf("[ info ] imessage_chat.db: %zu live, %zu deleted messages, largest row id %llu\n",
              live.size(), deleted.size(), static_cast<unsigned long long>(largest));
  // The sample is only read.
  EXPECT_EQ(fs::file_size(sms), size);
  EXPECT_EQ(fs::last_write_time(sms), written);

  const fs::path csv = dir_ / "sms.csv";
  // Passes the largest row id that ReadMessages found in the sample.
  ASSERT_EQ(WriteMessageCsv(sms, csv, largest), kStatusOk);
  EXPECT_TRUE(ReadWholeFile(csv).ends_with("\r\n"));
}

}  // namespace
