// Record lists and their spool: what goes in comes back, field for field,
// whether the spool is an unnamed file or memory, through every way of
// reading; copies stay independent; damaged bytes decode without reading
// outside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/records.h"
#include "tests/common/temp_folder.h"

namespace retrivo {
namespace {

// Builds the i-th test record the same way on every call, so Message(i) can be rebuilt later and
// compared against what the list hands back. The moduli make each field both filled and empty
// somewhere in the run. i == 0 gives a deleted record with no time and an empty address, i == 1 a
// negative time, and i == 3 the smallest int32 id.
MessageItem Message(int i) {
  MessageItem m;
  m.deleted = i % 7 == 0 ? 1 : 0;
  m.outgoing = i % 2;
  // The constant is written as -2147483647 - 1 because 2147483648 does not fit an int, so its
  // negation cannot be written as a single literal.
  m.messageId = i == 3 ? -2147483647 - 1 : i;
  m.handleId = static_cast<int32_t>(kGroupConversationKeyBase) + i % 5;
  m.date = "2024-03-0" + std::to_string(1 + i % 9) + " 10:00:00";
  // Records whose index is a multiple of 3 get no time, so the record with no time must also come
  // back without one.
  if (i % 3 != 0) m.unixTime = i == 1 ? -86400 : 1709287200 + i;
  m.address = i % 4 == 0 ? "" : "+4477009001" + std::to_string(i % 100);
  m.contactName = "Zoë Ünal";
  // Texts of every size, one far larger than the read-ahead window.
  m.text = i == 500 ? std::string(700 * 1024, 'x') : std::string(static_cast<size_t>(i % 300), 'a');
  m.attachmentText = i % 10 == 0 ? "IMG_0001.HEIC" : "";
  if (i % 10 == 0) m.attachmentNames = {"IMG_0001.HEIC", "", "clip.mov"};
  if (i % 11 == 0) {
    m.chatName = "Lighthouse walk";
    m.chatMembers = {"+447700900123", "ann@example.com"};
  }
  m.unsent = i % 13 == 0 ? 1 : 0;
  // Multiples of 17 get two edits, one fully filled and one with an empty date, no time and empty
  // text.
  if (i % 17 == 0) m.edits = {{"2024-03-01 09:00:00", 1709283600, "first"}, {"", std::nullopt, ""}};
  return m;
}

// The edit count is checked with ASSERT, which returns early, so the loop below never indexes past
// the shorter list.
void ExpectSame(const MessageItem& a, const MessageItem& b) {
  EXPECT_EQ(a.deleted, b.deleted);
  EXPECT_EQ(a.outgoing, b.outgoing);
  EXPECT_EQ(a.messageId, b.messageId);
  EXPECT_EQ(a.handleId, b.handleId);
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.unixTime, b.unixTime);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.contactName, b.contactName);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.attachmentText, b.attachmentText);
  EXPECT_EQ(a.attachmentNames, b.attachmentNames);
  EXPECT_EQ(a.chatName, b.chatName);
  EXPECT_EQ(a.chatMembers, b.chatMembers);
  EXPECT_EQ(a.unsent, b.unsent);
  ASSERT_EQ(a.edits.size(), b.edits.size());
  for (size_t i = 0; i < a.edits.size(); ++i) {
    EXPECT_EQ(a.edits[i].date, b.edits[i].date);
    EXPECT_EQ(a.edits[i].unixTime, b.edits[i].unixTime);
    EXPECT_EQ(a.edits[i].text, b.edits[i].text);
  }
}

constexpr int kCount = 20000;

// Each test runs twice through the instantiation below: once with a file spool and once with a
// memory spool.
class RecordListTest : public ::testing::TestWithParam<bool> {
 protected:
  // A file spool for GetParam() == true, else a memory spool.
  std::shared_ptr<RecordSpool> MakeSpool() {
    return GetParam() ? RecordSpool::InFolder(folder_.path()) : RecordSpool::InMemory();
  }
  test::TempFolder folder_;
};

TEST_P(RecordListTest, EveryRecordComesBackWholeByIndexAndInOrder) {
  // The scope makes this spool current for the thread, so the list made below stores its records
  // there.
  const SpoolScope scope(MakeSpool());
  EXPECT_EQ(SpoolScope::Current()->OnDisk(), GetParam());
  RecordList<MessageItem> list;
  size_t deleted = 0;
  for (int i = 0; i < kCount; ++i) {
    list.push_back(Message(i));
    // Multiples of 7 in 0..19999 are deleted, which gives 2858 records that DeletedCount must
    // match.
    deleted += Message(i).deleted != 0 ? 1 : 0;
  }
  ASSERT_EQ(list.size(), size_t{kCount});
  EXPECT_EQ(list.DeletedCount(), deleted);
  int i = 0;
  for (const MessageItem& m : list) ExpectSame(m, Message(i++));
  EXPECT_EQ(i, kCount);
  // The indexes cover both ends, the smallest-id record at 3, and the 700 KiB record at 500
  // together with its neighbours.
  for (int at : {0, 1, 3, 499, 500, 501, kCount - 1}) ExpectSame(list[size_t(at)], Message(at));
  ExpectSame(list.back(), Message(kCount - 1));
  // The file is nameless: nothing of it is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_P(RecordListTest, CopiesAreIndependentAndErasingReadsOnlyWhatItMay) {
  const SpoolScope scope(MakeSpool());
  RecordList<MessageItem> list;
  for (int i = 0; i < 100; ++i) list.push_back(Message(i));
  RecordList<MessageItem> copy = list;
  MessageItem changed = Message(5);
  changed.text = "changed";
  changed.deleted = 1;
  // Only the copy is changed, and the record is also marked deleted, so the copy's deleted count
  // grows by one and the original's does not.
  copy.Replace(5, changed);
  EXPECT_EQ(list[5].text, Message(5).text);
  EXPECT_EQ(copy[5].text, "changed");
  EXPECT_EQ(copy.DeletedCount(), list.DeletedCount() + 1);

  size_t offered = 0;
  const size_t removed = copy.EraseIf(
      [&](const MessageItem& m) {
        ++offered;
        return m.outgoing == 1;
      },
      /*deletedOnly=*/true);
  // With deletedOnly set, the predicate sees only deleted records. The ones it removed were
  // deleted, and the rest are still counted, so the records offered equal what is left plus what
  // was removed.
  EXPECT_EQ(offered, copy.DeletedCount() + removed);  // only deleted records were read
  EXPECT_EQ(list.size(), 100u);
  EXPECT_EQ(copy.size(), 100u - removed);
  for (const MessageItem& m : copy) EXPECT_FALSE(m.deleted != 0 && m.outgoing == 1);
}

// Names the two instances File and Memory instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(FileAndMemory, RecordListTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

TEST(RecordSpoolScope, ListsOfAThreadUseItsSpoolAndOthersTheirOwn) {
  test::TempFolder folder;
  const auto spool = RecordSpool::InFolder(folder.path());
  ConversationMap inScope;
  ConversationMap outside;
  {
    // The scope is current only on this thread and only until the closing brace.
    const SpoolScope scope(spool);
    inScope[1].push_back(Message(1));
    // Another thread has no current spool: its list keeps its own records.
    std::thread([&] { outside[1].push_back(Message(2)); }).join();
  }
  // A non-zero size shows that the record added in scope went into the file spool.
  EXPECT_GT(spool->Size(), 0u);
  EXPECT_EQ(inScope[1].Spool(), spool);
  EXPECT_NE(outside[1].Spool(), spool);
  EXPECT_FALSE(outside[1].Spool()->OnDisk());
  ExpectSame(outside[1].front(), Message(2));
  // Once the scope has ended, this thread has no current spool again.
  EXPECT_EQ(SpoolScope::Current(), nullptr);
}

TEST(RecordCodecTest, DamagedBytesDecodeWithinThemselves) {
  std::string bytes;
  // Message 170 is a multiple of 10 and of 17, so it carries attachment names and edits.
  RecordCodec<MessageItem>::Encode(Message(170), bytes);  // edits, attachments, members
  // Decodes every strict prefix of the encoding and discards the result; a prefix can end inside
  // any field.
  for (size_t size = 0; size < bytes.size(); ++size) {
    // Under the address sanitizer a read past `size` bytes would stop here.
    const std::string cut = bytes.substr(0, size);
    (void)RecordCodec<MessageItem>::Decode(cut);
  }
  // Sixty-four 0xff bytes make every length or count read from them as large as possible.
  std::string wild(64, '\xff');
  (void)RecordCodec<MessageItem>::Decode(wild);
  // Round-trips a second record type, including a time of zero.
  WhatsAppMessage chat;
  chat.deleted = 1;
  chat.chatKey = 9;
  chat.text = "Ahoy";
  chat.memberNames = "Ann, Bob";
  chat.unixTime = 0;
  std::string chatBytes;
  RecordCodec<WhatsAppMessage>::Encode(chat, chatBytes);
  const WhatsAppMessage back = RecordCodec<WhatsAppMessage>::Decode(chatBytes);
  EXPECT_EQ(back.deleted, 1);
  EXPECT_EQ(back.chatKey, 9);
  EXPECT_EQ(back.text, "Ahoy");
  EXPECT_EQ(back.memberNames, "Ann, Bob");
  EXPECT_EQ(back.unixTime, 0);
}

}  // namespace
}  // namespace retrivo
