// Messages databases of current phones (iOS 14 to 17): text kept only in
// the archived body, edited and unsent messages, group chats, several
// attachments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/messages_db.h"
#include "message_schemas.h"
#include "tests/common/record_lists.h"
#include "message_summary_fixtures.h"
#include "typedstream_fixtures.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// Row 8's text opens with two of these, one for each of its two attachment joins, and
// EveryAttachmentIsNamed finds the message by that exact text.
constexpr char kObject[] = "\xEF\xBF\xBC";  // U+FFFC

// 2022-11-17 01:57:54 UTC and on, in nanoseconds since 2001.
constexpr int64_t kBase = 690343074;
// Builds the SQL literal by appending nine zeros as text, so kBase + 60 becomes
// "690343134000000000" with no arithmetic on the large value.
std::string Nanoseconds(int64_t secondsSince2001) {
  return std::to_string(secondsSince2001) + "000000000";
}

// One message row plus its chat link. An empty text or body is written as SQL NULL. extra and
// extraValues are spliced in verbatim after the fixed columns, so each must begin with a comma,
// and they must name and give the same number of columns.
struct Row {
  int rowId;
  std::string text;  // "" for NULL
  std::string body;  // the archived text; "" for no archive
  int handleId;
  int fromMe;
  int chatId;
  std::string extra = "";  // more columns: ", name" ...
  std::string extraValues = "";
};

// Every row is dated kBase + rowId * 60 s, so row 1 sits 60 s after kBase and row 7 420 s after
// it. The chat_message_join insert is what puts a row in a chat; rows 10 and 11 have theirs
// removed again below.
void AddRow(SqliteFile& db, const Row& r) {
  // The body is wrapped by ArchivedText before SqlBlob, so rows 1, 4 and 6 only show text if the
  // reader decodes that archive.
  const std::string body = r.body.empty() ? std::string("NULL") : SqlBlob(ArchivedText(r.body));
  db.Exec("INSERT INTO message (ROWID, guid, text, attributedBody, handle_id, is_from_me, date" +
          r.extra + ") VALUES (" + std::to_string(r.rowId) + ", " + Sql(Guid(r.rowId)) + ", " +
          (r.text.empty() ? std::string("NULL") : Sql(r.text)) + ", " + body + ", " +
          std::to_string(r.handleId) + ", " + std::to_string(r.fromMe) + ", " +
          Nanoseconds(kBase + r.rowId * 60) + r.extraValues + ");");
  db.Exec("INSERT INTO chat_message_join (chat_id, message_id) VALUES (" +
          std::to_string(r.chatId) + ", " + std::to_string(r.rowId) + ");");
}

// message_summary_info of a message edited twice: three versions of part 0.
std::string EditHistoryBlob() {
  // The versions are dated kBase + 480.25 s, then 10 s apart. The reader drops the quarter second:
  // the test expects edits[0].unixTime to be exactly kBase + 480 + 978307200.
  return SqlBlob(EditHistoryPlist({"First message", "Edit 1", "Edit 2"}, kBase + 8 * 60 + 0.25));
}

// message_summary_info of an unsent message: part 0 taken back.
std::string UnsentBlob() {
  return SqlBlob(UnsentPlist(13));
}

// The pages are 4096 bytes. There are three chats: chat 1 with a single handle, chat 2 a named
// group and chat 3 a group with a NULL name. Rows 1 to 9 are joined to their chats, and rows 10
// and 11 end up only in the recoverable tables.
fs::path MakeCurrentMessages(const TempDir& dir) {
  const fs::path file = dir / "sms.db";
  SqliteFile db(file, 4096);
  for (std::string_view table :
       {kMessage85, kHandle, kAttachment, kJoin, kChat, kChatMessageJoin, kChatHandleJoin,
        kChatRecoverableMessageJoin, kRecoverableMessagePart}) {
    // The schema strings carry no terminating semicolon, so one is appended before each Exec.
    db.Exec(std::string(table) + ";");
  }
  db.Exec(
      "INSERT INTO handle (ROWID, id, service) VALUES (1, '+15550001', 'SMS'), "
      "(2, 'friend@example.com', 'iMessage'), (3, '+15550003', 'iMessage');");
  // In the results, chat 1's messages are filed under handle 1 with an empty chatName. Chats 2 and
  // 3 are filed under kGroupConversationKeyBase plus their ROWID.
  db.Exec(
      "INSERT INTO chat (ROWID, guid, style, chat_identifier, display_name) VALUES "
      "(1, 'SMS;-;+15550001', 45, '+15550001', ''), "
      "(2, 'iMessage;+;chat123456', 43, 'chat123456', 'Climbing'), "
      "(3, 'iMessage;+;chat654321', 43, 'chat654321', NULL);");
  // The tests expect chatMembers in this join order (handle 2, then handle 3 for chat 2). Chat 3,
  // with no display_name, is named by its two members joined with ", ".
  db.Exec("INSERT INTO chat_handle_join VALUES (1, 1), (2, 2), (2, 3), (3, 1), (3, 3);");

  AddRow(db, {1, "", "Only in the archive", 1, 0, 1});
  // is_from_me 1 with handle_id 0: the test expects address and handleId to come from chat 1's
  // single member, handle 1.
  AddRow(db, {2, "Sent with handle zero", "", 0, 1, 1});
  AddRow(db, {3, "Group hello", "", 2, 0, 2});
  // The owner's reply in the group, also with handle 0: it stays outgoing with an empty address,
  // yet is still filed under the group key.
  AddRow(db, {4, "", "My group reply", 0, 1, 2});
  AddRow(db, {5, "Unnamed group", "", 3, 0, 3});
  // date_edited is kBase + 500 s, which is 20 s after the first version and equal to the third
  // version's time in the plist.
  AddRow(db, {6, "", "Edit 2", 1, 1, 1, ", message_summary_info, date_edited",
              ", " + EditHistoryBlob() + ", " + Nanoseconds(kBase + 8 * 60 + 20)});
  // Row 7 has neither text nor body, like row 9. Only its unsent summary keeps it in the list,
  // marked deleted. date_retracted is kBase + 450 s, while the listed date stays the row's own
  // kBase + 420 s.
  AddRow(db, {7, "", "", 1, 0, 1, ", message_summary_info, date_retracted",
              ", " + UnsentBlob() + ", " + Nanoseconds(kBase + 7 * 60 + 30)});
  AddRow(db, {8, std::string(kObject) + kObject + " two pictures", "", 1, 0, 1});
  AddRow(db, {9, "", "", 1, 0, 1});  // a row of no text: not a message to list
  // Attachment 2 has a NULL filename, so its transfer_name is the name expected in
  // attachmentNames. attachmentText holds only the first attachment's path.
  db.Exec(
      "INSERT INTO attachment (ROWID, guid, filename, transfer_name) VALUES "
      "(1, 'AT-1', '~/Library/SMS/Attachments/0a/10/AT-1/IMG_0001.jpeg', 'IMG_0001.jpeg'), "
      "(2, 'AT-2', NULL, 'IMG_0002.heic');");
  db.Exec("INSERT INTO message_attachment_join VALUES (8, 1), (8, 2);");
  // In "Recently Deleted": out of chat_message_join, into the recoverable
  // join; one keeps its text, the other's text is in its parts.
  AddRow(db, {10, "Deleted, text kept", "", 1, 0, 1});
  AddRow(db, {11, "", "", 2, 0, 2});
  // Removing the chat joins moves rows 10 and 11 out of their chats. They come back only through
  // the recoverable join inserted next.
  db.Exec("DELETE FROM chat_message_join WHERE message_id IN (10, 11);");
  db.Exec(
      "INSERT INTO chat_recoverable_message_join (chat_id, message_id, delete_date) VALUES "
      "(1, 10, " +
      Nanoseconds(kBase + 3600) + "), (2, 11, " + Nanoseconds(kBase + 3600) + ");");
  // Part 1 is inserted before part 0. The test expects the parts ordered by part_index and joined
  // with a newline: "Deleted in the group,\nsecond part".
  db.Exec(
      "INSERT INTO recoverable_message_part (chat_id, message_id, part_index, delete_date, "
      "part_text) VALUES (2, 11, 1, 1, " +
      SqlBlob(ArchivedText("second part")) +
      "), "
      "(2, 11, 0, 1, " +
      SqlBlob(ArchivedText("Deleted in the group,")) + ");");
  return file;
}

// Returns the first message whose text matches exactly, or nullptr when none does.
const MessageItem* Find(const std::vector<MessageItem>& list, std::string_view text) {
  for (const MessageItem& m : list) {
    if (m.text == text) return &m;
  }
  return nullptr;
}

class CurrentMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed UTC zone makes the expected date strings equal to kBase plus the row offset.
    SetTimeZone("UTC");
    const fs::path sms = MakeCurrentMessages(dir_);
    uint64_t largest = 0;
    ConversationMap read;
    (void)ReadMessages(sms, dir_ / "no-address-book", true, {}, read, largest);
    map_ = test::AsVectors(read);
  }
  TempDir dir_;
  std::map<uint32_t, std::vector<MessageItem>> map_;
};

TEST_F(CurrentMessagesTest, TextKeptOnlyInTheArchivedBody) {
  ASSERT_EQ(map_.count(1), 1u);
  const MessageItem* m = Find(map_[1], "Only in the archive");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->deleted, 0);
  EXPECT_EQ(m->address, "+15550001");
  // Row 1's date is kBase + 60 s, one minute after the time noted at kBase.
  EXPECT_EQ(m->date, "2022-11-17 01:58:54");
  for (const MessageItem& other : map_[1]) {
    EXPECT_NE(other.messageId, 9);  // row 9 has no text: nothing to list
  }
}

TEST_F(CurrentMessagesTest, GroupChatIsOneConversationWithItsMembers) {
  const uint32_t climbing = kGroupConversationKeyBase + 2;
  ASSERT_EQ(map_.count(climbing), 1u);
  const std::vector<MessageItem>& group = map_[climbing];
  // Rows 3 and 4, plus row 11 brought back from the recoverable join.
  ASSERT_EQ(group.size(), 3u);  // with the recently deleted one
  EXPECT_EQ(group[0].text, "Group hello");
  EXPECT_EQ(group[0].address, "friend@example.com");  // the sender
  EXPECT_EQ(group[0].outgoing, 0);
  EXPECT_EQ(group[1].text, "My group reply");  // the owner's: handle 0
  EXPECT_EQ(group[1].outgoing, 1);
  EXPECT_EQ(group[1].address, "");
  for (const MessageItem& m : group) {
    EXPECT_EQ(m.handleId, static_cast<int32_t>(climbing));
    EXPECT_EQ(m.chatName, "Climbing");
    EXPECT_EQ(m.chatMembers, (std::vector<std::string>{"friend@example.com", "+15550003"}));
  }
  // A group without a name is named by its members.
  const uint32_t unnamed = kGroupConversationKeyBase + 3;
  ASSERT_EQ(map_.count(unnamed), 1u);
  EXPECT_EQ(map_[unnamed].front().chatName, "+15550001, +15550003");
  // Nothing falls into an "Unknown" conversation of handle 0, and no group
  // message is filed under its sender's handle.
  EXPECT_EQ(map_.count(0), 0u);
  EXPECT_EQ(map_.count(2), 0u);
  EXPECT_EQ(map_.count(3), 0u);
}

TEST_F(CurrentMessagesTest, SentMessageOfHandleZeroJoinsItsOneToOneChat) {
  const MessageItem* m = Find(map_[1], "Sent with handle zero");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->outgoing, 1);
  EXPECT_EQ(m->handleId, 1);
  EXPECT_EQ(m->address, "+15550001");
  EXPECT_TRUE(m->chatName.empty());
  EXPECT_TRUE(m->chatMembers.empty());
}

TEST_F(CurrentMessagesTest, EditedMessageShowsItsEarlierTexts) {
  const MessageItem* m = Find(map_[1], "Edit 2");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->deleted, 0);
  ASSERT_EQ(m->edits.size(), 2u);
  EXPECT_EQ(m->edits[0].text, "First message");
  // The first version's time, kBase + 480.25 s, is printed without its fraction; the second
  // version comes 10 s later.
  EXPECT_EQ(m->edits[0].date, "2022-11-17 02:05:54");
  EXPECT_EQ(m->edits[0].unixTime, kBase + 8 * 60 + 978307200);
  EXPECT_EQ(m->edits[1].text, "Edit 1");
  EXPECT_EQ(m->edits[1].date, "2022-11-17 02:06:04");
}

TEST_F(CurrentMessagesTest, UnsentMessageIsListedDeletedWithoutText) {
  std::vector<const MessageItem*> unsent;
  for (const MessageItem& m : map_[1]) {
    if (m.unsent) unsent.push_back(&m);
  }
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0]->deleted, 1);
  EXPECT_EQ(unsent[0]->messageId, 7);
  EXPECT_EQ(unsent[0]->text, "");
  // The row's own date (row 7 gives kBase + 420 s), not its date_retracted.
  EXPECT_EQ(unsent[0]->date, "2022-11-17 02:04:54");
}

TEST_F(CurrentMessagesTest, RecentlyDeletedMessagesAreListedDeleted) {
  const MessageItem* kept = Find(map_[1], "Deleted, text kept");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->deleted, 1);
  EXPECT_EQ(kept->messageId, 10);
  const std::vector<MessageItem>& group = map_[kGroupConversationKeyBase + 2];
  const MessageItem* parts = Find(group, "Deleted in the group,\nsecond part");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->deleted, 1);
  EXPECT_EQ(parts->address, "friend@example.com");
  EXPECT_EQ(parts->chatName, "Climbing");
}

TEST_F(CurrentMessagesTest, EveryAttachmentIsNamed) {
  const MessageItem* m = Find(map_[1], std::string(kObject) + kObject + " two pictures");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->attachmentText, "~/Library/SMS/Attachments/0a/10/AT-1/IMG_0001.jpeg");
  // A file not yet stored is named as it was sent.
  EXPECT_EQ(m->attachmentNames,
            (std::vector<std::string>{"~/Library/SMS/Attachments/0a/10/AT-1/IMG_0001.jpeg",
                                      "IMG_0002.heic"}));
}

}  // namespace
