// The build's current-phone sample backup (iOS 17.5) scanned whole: every
// category complete, and the rows that only current phones have are listed
// as they should be (texts only in attributedBody, the group chat, edited and
// unsent messages, locked and deleted notes, the message only in sms.db-wal,
// read through the write-ahead log).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue/backup_catalogue.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "scan_fixtures.h"
#include "tools/make_sample_backup/current_phone_databases.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
namespace sample = retrivo::sample;

// Fixed path of the sample backup under the build folder, shared by the fixture and the CLI test.
fs::path SampleFolder() {
  return fs::path(RETRIVO_BINARY_DIR) / "sample-backups" / "00008120-001C3D4E5F60801E";
}

class CurrentPhoneScan : public ::testing::Test {
 protected:
  // Each test scans the whole sample afresh, and GTEST_SKIP in SetUp skips the test body when the
  // sample has not been built.
  void SetUp() override {
    if (!fs::exists(SampleFolder() / "Info.plist")) {
      GTEST_SKIP() << "sample backups not made yet (build the sample_backups target)";
    }
    LocalBackupContext context(appData_.path());
    BackupItem item;
    ASSERT_EQ(ReadBackupFolder(SampleFolder(), item), kStatusOk);
    context.SelectBackup(item);
    auto source = CreateRecoverySource(kSourceBackupFolder, &context);
    ScanDriver driver;
    ASSERT_EQ(driver.Run(*source, ""), kStatusOk);
    // The result is kept beyond the driver's life. Each conversation's messages are flattened into
    // messages_, so lookups by text need no conversation key.
    result_ = driver.Result();
    for (const auto& [key, conversation] : result_.messages) {
      (void)key;
      messages_.insert(messages_.end(), conversation.begin(), conversation.end());
    }
  }

  // Returns the first message whose text matches exactly, or nullptr; the pointer points into
  // messages_ and stays valid for the test.
  const MessageItem* Message(std::string_view text) const {
    const auto found = std::find_if(messages_.begin(), messages_.end(),
                                    [&](const MessageItem& m) { return m.text == text; });
    return found == messages_.end() ? nullptr : &*found;
  }
  // The same lookup for notes, by exact title, in result_.notes.
  const NoteItem* Note(std::string_view title) const {
    const auto found = std::find_if(result_.notes.begin(), result_.notes.end(),
                                    [&](const NoteItem& n) { return n.title == title; });
    return found == result_.notes.end() ? nullptr : &*found;
  }

  // App data folder handed to the LocalBackupContext in SetUp.
  test::TempDir appData_;
  ScanResultSet result_;
  std::vector<MessageItem> messages_;
};

TEST_F(CurrentPhoneScan, EveryCategoryIsCompleteWithoutProblems) {
  // The scan of the sample must raise no problem at all.
  EXPECT_TRUE(result_.problems.empty());
  const auto counts = CountCategories(result_);
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    EXPECT_GT(counts[i].items, 0) << ScanCategoryName(static_cast<ScanCategory>(i));
  }
  // Each of these six categories must contain at least one deleted row.
  for (ScanCategory c :
       {ScanCategory::kMessages, ScanCategory::kContacts, ScanCategory::kCalls,
        ScanCategory::kNotes, ScanCategory::kWhatsApp, ScanCategory::kCameraRoll}) {
    EXPECT_GE(counts[static_cast<size_t>(c)].deleted, 1) << ScanCategoryName(c);
  }
  // Messages: 10 live rows of the main file and the one of the log, the
  // unsent one and the deleted group message.
  const size_t live = std::count_if(messages_.begin(), messages_.end(),
                                    [](const MessageItem& m) { return m.deleted == 0; });
  EXPECT_EQ(live, 11u);
  EXPECT_EQ(messages_.size() - live, 2u);
  // Notes: four of the older notes database (one deleted) and five of the
  // notes store (two deleted).
  EXPECT_EQ(result_.notes.size(), 9u);
  EXPECT_EQ(std::count_if(result_.notes.begin(), result_.notes.end(),
                          [](const NoteItem& n) { return n.deleted != 0; }),
            3);
}

TEST_F(CurrentPhoneScan, MessagesOfTheArchivedBodyTheGroupAndTheEdits) {
  // The message whose text lives only in the archived body must still come out as mine, with its
  // address and time.
  const MessageItem* archived = Message(sample::kArchivedOnlyText);
  ASSERT_NE(archived, nullptr);
  EXPECT_EQ(archived->outgoing, 1);
  EXPECT_EQ(archived->address, "+447700900456");
  EXPECT_EQ(archived->unixTime, 1710061380);  // 2024-03-10 09:03 UTC

  const MessageItem* mine = Message(sample::kGroupTextOfMine);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->outgoing, 1);
  EXPECT_EQ(mine->chatName, sample::kGroupName);
  // Members are compared as a sequence, so their order counts.
  EXPECT_EQ(mine->chatMembers, (std::vector<std::string>{"ann@example.com", "+447700900789"}));
  const size_t inGroup =
      std::count_if(messages_.begin(), messages_.end(),
                    [](const MessageItem& m) { return m.chatName == sample::kGroupName; });
  EXPECT_EQ(inGroup, 3u);  // Ann's, mine and Carol's; the deleted one has no chat row left

  const MessageItem* edited = Message(sample::kEditedText);
  ASSERT_NE(edited, nullptr);
  // The edited message carries exactly one earlier version, the sample's earlier text.
  ASSERT_EQ(edited->edits.size(), 1u);
  EXPECT_EQ(edited->edits[0].text, sample::kEditedEarlierText);

  // Takes the first message marked unsent; it must also count as deleted, keep id 7 and keep its
  // sender's address.
  const auto unsent = std::find_if(messages_.begin(), messages_.end(),
                                   [](const MessageItem& m) { return m.unsent != 0; });
  ASSERT_NE(unsent, messages_.end());
  EXPECT_EQ(unsent->messageId, 7);
  EXPECT_EQ(unsent->deleted, 1);
  EXPECT_EQ(unsent->address, "ann@example.com");

  const MessageItem* carved = Message(sample::kDeletedArchivedText);
  ASSERT_NE(carved, nullptr);
  EXPECT_EQ(carved->deleted, 1);
  EXPECT_EQ(carved->address, "+447700900789");
}

TEST_F(CurrentPhoneScan, NotesLockedInRecentlyDeletedAndDeleted) {
  // The locked note is listed as live, and its body reads just "locked" in place of its text.
  const NoteItem* locked = Note(sample::kLockedNoteTitle);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->body, "locked");
  EXPECT_EQ(locked->deleted, 0);
  const NoteItem* trashed = Note(sample::kRecentlyDeletedNoteTitle);
  ASSERT_NE(trashed, nullptr);
  EXPECT_EQ(trashed->deleted, 1);
  EXPECT_EQ(trashed->folder, "Recently Deleted");
  // The deleted note's body is recovered whole, with the title line and the text joined by a
  // newline.
  const NoteItem* carved = Note(sample::kDeletedNoteTitle);
  ASSERT_NE(carved, nullptr);
  EXPECT_EQ(carved->deleted, 1);
  EXPECT_EQ(carved->body, "Gift list for Carol\nA scarf, the lighthouse book, bath salts");
}

TEST_F(CurrentPhoneScan, MessageOnlyInTheWriteAheadLogIsListed) {
  // The message found only in sms.db-wal is listed as live with messageId 13, so the log's rows
  // are read as part of the database.
  const MessageItem* logged = Message(sample::kLogOnlyText);
  ASSERT_NE(logged, nullptr);
  EXPECT_EQ(logged->deleted, 0);
  EXPECT_EQ(logged->address, "+447700900456");
  EXPECT_EQ(logged->messageId, 13);
}

// The CLI's JSON for the sample must have an empty problems array and contain each checked text
// and title. It must also hold the group's chat name, an unsent flag of 1 and the Recently Deleted
// folder.
TEST(CurrentPhoneSampleCli, ScanJsonShowsTheCurrentPhonesRows) {
  if (!fs::exists(SampleFolder() / "Info.plist")) {
    GTEST_SKIP() << "sample backups not made yet (build the sample_backups target)";
  }
  test::TempDir dir;
  const fs::path log = dir.path() / "scan.json";
  ASSERT_EQ(test::RunCli(dir.path(), "scan --json '" + SampleFolder().string() + "'", log), 0)
      << test::ReadText(log);
  const std::string json = test::ReadText(log);
  EXPECT_NE(json.find("\"problems\": []"), std::string::npos);
  for (std::string_view expected :
       {sample::kArchivedOnlyText, sample::kGroupTextOfMine, sample::kEditedEarlierText,
        sample::kDeletedArchivedText, sample::kLogOnlyText, sample::kLockedNoteTitle,
        sample::kDeletedNoteTitle}) {
    EXPECT_NE(json.find(expected), std::string::npos) << expected;
  }
  EXPECT_NE(json.find("\"chatName\": \"Lighthouse walk\""), std::string::npos);
  EXPECT_NE(json.find("\"unsent\": 1"), std::string::npos);
  EXPECT_NE(json.find("\"folder\": \"Recently Deleted\""), std::string::npos);
}

}  // namespace
}  // namespace retrivo
