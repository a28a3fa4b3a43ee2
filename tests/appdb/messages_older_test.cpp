// Messages databases of older phones (iOS 4 and 5): rows with their own
// address, direction in flags, SMS dates in seconds since 1970, MMS parts,
// iMessages in the madrid_* columns, threads in msg_group.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "appdb_fixtures.h"
#include "dbrecovery/apps/messages_db.h"
#include "message_schemas.h"
#include "tests/common/record_lists.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// 2012-01-01 12:00:00 UTC.
constexpr int64_t kNewYear = 1325419200;
// The Unix time of the 2001 epoch. iMessage rows store dates counted from 2001, and AddIMessage
// subtracts this value.
constexpr int64_t kAppleEpoch = 978307200;

// SMS rows store their own address and a Unix-seconds date, with is_madrid 0. An empty text is
// written as NULL. Going by the tests, flags 2 is read as received and 3 as sent.
void AddSms(SqliteFile& db, int rowId, std::string_view address, int64_t unixDate,
            std::string_view text, int flags, int group) {
  db.Exec("INSERT INTO message (ROWID, address, date, text, flags, group_id, is_madrid) VALUES (" +
          std::to_string(rowId) + ", " + Sql(address) + ", " + std::to_string(unixDate) + ", " +
          (text.empty() ? std::string("NULL") : Sql(text)) + ", " + std::to_string(flags) + ", " +
          std::to_string(group) + ", 0);");
}

// Stores the date as seconds since 2001: kNewYear + 180 is written as 347112180. flags is 0 and
// the direction comes from madrid_flags; the address comes from madrid_handle.
void AddIMessage(SqliteFile& db, int rowId, std::string_view handle, int64_t unixDate,
                 std::string_view text, int madridFlags, int group) {
  db.Exec(
      "INSERT INTO message (ROWID, date, text, flags, group_id, is_madrid, madrid_handle, "
      "madrid_flags) VALUES (" +
      std::to_string(rowId) + ", " + std::to_string(unixDate - kAppleEpoch) + ", " + Sql(text) +
      ", 0, " + std::to_string(group) + ", 1, " + Sql(handle) + ", " + std::to_string(madridFlags) +
      ");");
}

// Builds three msg_group threads: group 1 with one phone, group 2 with two phones, and group 3
// with one email. It then adds SMS, MMS and iMessage rows, plus two deleted rows among live ones.
fs::path MakeIos5Messages(const TempDir& dir) {
  const fs::path file = dir / "sms.db";
  SqliteFile db(file);
  for (std::string_view table :
       {kMessageIos5, kMsgGroupIos5, kGroupMemberIos5, kMsgPiecesIos5, kMadridAttachmentIos5}) {
    db.Exec(std::string(table) + ";");
  }
  db.Exec("INSERT INTO msg_group (ROWID, type) VALUES (1, 0), (2, 0), (3, 0);");
  // Group 2 has two members, so the reader turns its thread into a group conversation keyed by
  // kGroupConversationKeyBase + 2.
  db.Exec(
      "INSERT INTO group_member (group_id, address) VALUES (1, '+15551230001'), "
      "(2, '+15551230002'), (2, '+15551230003'), (3, 'pal@example.com');");
  AddSms(db, 1, "+15551230001", kNewYear, "Happy new year", 2, 1);
  AddSms(db, 2, "+15551230001", kNewYear + 60, "Same to you", 3, 1);
  // An MMS to a group: its text and picture are parts. Part numbers repeat
  // (a real iOS 5 MMS has an empty part 0 beside its picture, also part 0).
  AddSms(db, 3, "+15551230002", kNewYear + 120, "", 2, 2);
  // Only the text/plain part supplies the message text. The image/jpeg part's content_loc becomes
  // the attachment name, and the empty and SMIL parts contribute nothing visible.
  db.Exec(
      "INSERT INTO msg_pieces (message_id, data, part_id, content_type, content_loc) VALUES "
      "(3, NULL, 0, NULL, NULL), "
      "(3, X'3C736D696C2F3E', 0, 'application/smil', 'mms.smil'), "
      "(3, CAST('Look at this' AS BLOB), 1, 'text/plain', 'text_0001.txt'), "
      "(3, NULL, 0, 'image/jpeg', 'IMG_0042.jpg');");
  AddIMessage(db, 4, "pal@example.com", kNewYear + 180, "iMessage hello", 12289, 3);
  AddIMessage(db, 5, "pal@example.com", kNewYear + 240, "\xEF\xBF\xBC", 36869, 3);
  // Links the attachment to iMessage row 5, whose text is only the object replacement character.
  db.Exec(
      "INSERT INTO madrid_attachment (attachment_guid, filename, message_id) VALUES "
      "('G-5', '~/Library/SMS/Attachments/ab/12/G-5/photo.jpg', 5);");
  // Deleted rows among live ones, each alone in its freeblock: a message,
  // and bytes whose address no phone writes.
  AddSms(db, 7, "+1555\x01\x02\x03", kNewYear + 401, "A row of garbage address", 2, 1);
  // Row 8 stays live between deleted rows 7 and 9, so their cells become freeblocks on a page that
  // still holds live cells.
  AddSms(db, 8, "+15551230001", kNewYear + 399, "Live between the deleted rows", 2, 1);
  AddSms(db, 9, "+15551230001", kNewYear + 400, "A deleted message of the old phone", 3, 1);
  // Thirty filler rows, 10 to 39, keep the page in use, so the deletions leave freeblocks rather
  // than a freed page.
  for (int i = 10; i < 40; ++i) {
    AddSms(db, i, "+15551230001", kNewYear + 300 + i,
           "Filler message number " + std::to_string(i) + " of the thread", 2, 1);
  }
  db.Exec("DELETE FROM message WHERE ROWID IN (7, 9);");
  return file;
}

class OlderMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("UTC");
    const fs::path sms = MakeIos5Messages(dir_);
    uint64_t largest = 0;
    ConversationMap read;
    (void)ReadMessages(sms, dir_ / "no-address-book", false, {}, read, largest);
    map_ = test::AsVectors(read);
    // 39 is the highest live ROWID, the last filler row.
    EXPECT_EQ(largest, 39u);
  }
  const MessageItem* Find(std::string_view text) const {
    for (const auto& [key, list] : map_) {
      for (const MessageItem& m : list) {
        if (m.text == text) return &m;
      }
    }
    return nullptr;
  }
  TempDir dir_;
  std::map<uint32_t, std::vector<MessageItem>> map_;
};

TEST_F(OlderMessagesTest, SmsAddressDateAndDirection) {
  const MessageItem* received = Find("Happy new year");
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->address, "+15551230001");
  // Stored as Unix seconds directly, so unixTime equals kNewYear.
  EXPECT_EQ(received->date, "2012-01-01 12:00:00");  // seconds since 1970
  EXPECT_EQ(received->unixTime, kNewYear);
  EXPECT_EQ(received->outgoing, 0);  // flags 2
  EXPECT_EQ(received->handleId, 1);  // its thread
  const MessageItem* sent = Find("Same to you");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->outgoing, 1);  // flags 3
  EXPECT_EQ(sent->date, "2012-01-01 12:01:00");
}

TEST_F(OlderMessagesTest, IMessageAddressDateAndDirection) {
  const MessageItem* received = Find("iMessage hello");
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(received->address, "pal@example.com");   // madrid_handle
  // Stored as 347112180 seconds since 2001; adding kAppleEpoch gives kNewYear + 180.
  EXPECT_EQ(received->date, "2012-01-01 12:03:00");  // seconds since 2001
  EXPECT_EQ(received->outgoing, 0);                  // madrid_flags 12289
  const MessageItem* sent = Find("\xEF\xBF\xBC");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->outgoing, 1);  // madrid_flags 36869
  EXPECT_EQ(sent->attachmentNames,
            std::vector<std::string>{"~/Library/SMS/Attachments/ab/12/G-5/photo.jpg"});
  EXPECT_EQ(sent->handleId, received->handleId);  // one thread
}

TEST_F(OlderMessagesTest, MmsTextAndPictureFromItsParts) {
  const MessageItem* mms = Find("Look at this");
  ASSERT_NE(mms, nullptr);
  EXPECT_EQ(mms->attachmentText, "IMG_0042.jpg");
  EXPECT_EQ(mms->attachmentNames, std::vector<std::string>{"IMG_0042.jpg"});
  EXPECT_EQ(mms->date, "2012-01-01 12:02:00");
  // A thread of two members is a group conversation.
  EXPECT_EQ(mms->handleId, static_cast<int32_t>(kGroupConversationKeyBase + 2));
  EXPECT_EQ(mms->chatMembers, (std::vector<std::string>{"+15551230002", "+15551230003"}));
  EXPECT_EQ(mms->chatName, "+15551230002, +15551230003");
}

TEST_F(OlderMessagesTest, DeletedRowsOfTheOlderLayout) {
  const MessageItem* deleted = Find("A deleted message of the old phone");
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->deleted, 1);
  EXPECT_EQ(deleted->address, "+15551230001");
  EXPECT_EQ(deleted->date, "2012-01-01 12:06:40");
  // Row 9 was written at kNewYear + 400, 400 s after kNewYear.
  EXPECT_EQ(deleted->unixTime, kNewYear + 400);
  EXPECT_EQ(deleted->outgoing, 1);
  EXPECT_EQ(deleted->handleId, 1);
  // An address with control characters is not a row the phone wrote.
  EXPECT_EQ(Find("A row of garbage address"), nullptr);
  size_t live = 0;
  for (const auto& [key, list] : map_) {
    for (const MessageItem& m : list) live += m.deleted == 0 ? 1 : 0;
  }
  // Rows 1 to 5, row 8 and rows 10 to 39 give 5 + 1 + 30 = 36 live messages. Rows 7 and 9 are the
  // deleted ones.
  EXPECT_EQ(live, 36u);
}

}  // namespace
