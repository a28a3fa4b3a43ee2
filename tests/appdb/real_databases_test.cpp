// The readers on the collection of real public iOS databases (RealDataDir:
// iOS 2 to 17, phones and test phones of other people, never copied into the
// repository): each lists as live exactly the rows SQLite counts (through the
// write-ahead log beside a database, as the phone reads it), and no deleted
// item it lists is a copy of a live one. Every
// attributedBody archive of a real message gives that message's text.
// Skipped where the collection is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "appdb_fixtures.h"
#include "dbrecovery/apps/call_history_db.h"
#include "dbrecovery/apps/contacts_db.h"
#include "dbrecovery/apps/messages_db.h"
#include "dbrecovery/apps/messages_db_edits.h"
#include "dbrecovery/apps/note_store_db.h"
#include "dbrecovery/apps/notes_db.h"
#include "dbrecovery/chats/whatsapp_db.h"
#include "dbrecovery/formats/typedstream.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// The database files of a category folder whose names end in `suffix` (their
// "-wal" and "-shm" companions aside).
std::vector<fs::path> RealFiles(std::string_view category, std::string_view suffix) {
  std::vector<fs::path> files;
  const fs::path folder = RealDataDir(category);
  if (folder.empty()) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(suffix)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// `sql` counted as SQLite sees the database: through its write-ahead log
// when one lies beside it (the file and its log copied into a folder of the
// test's own, where the library may apply the log), else on the file itself,
// opened immutable.
int64_t CountWithLog(const fs::path& file, const std::string& sql) {
  fs::path log = file;
  log += "-wal";
  std::error_code error;
  if (!fs::exists(log, error)) return ImmutableCount(file, sql);
  TempDir dir;
  const fs::path copy = dir / file.filename().string();
  fs::path copyLog = copy;
  copyLog += "-wal";
  fs::copy_file(file, copy, error);
  fs::copy_file(log, copyLog, error);
  return QueryCount(copy.string(), SQLITE_OPEN_READWRITE, sql);
}

// Whether the database (through its log) has `table`.
bool ShowsTable(const fs::path& file, std::string_view table) {
  return CountWithLog(file, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = " +
                                Sql(table)) == 1;
}

template <typename Item>
size_t LiveCount(const std::vector<Item>& items) {
  return std::count_if(items.begin(), items.end(), [](const Item& i) { return i.deleted == 0; });
}

// Deleted items equal to a live one by `key`.
template <typename Item, typename Key>
size_t CopiesOfLive(const std::vector<Item>& items, Key key) {
  std::vector<decltype(key(items.front()))> live;
  for (const Item& item : items) {
    if (item.deleted == 0) live.push_back(key(item));
  }
  return std::count_if(items.begin(), items.end(), [&](const Item& item) {
    return item.deleted != 0 && std::find(live.begin(), live.end(), key(item)) != live.end();
  });
}

#define SKIP_WITHOUT(files, what) \
  if ((files).empty()) GTEST_SKIP() << "no real " what " in the collection (/work/realdata)"

TEST(RealDatabases, MessagesAreTheRowsSqliteCounts) {
  const std::vector<fs::path> files = RealFiles("sms", "sms.db");
  SKIP_WITHOUT(files, "messages databases");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    if (!ShowsTable(file, "message")) continue;
    ConversationMap conversations;
    uint64_t largest = 0;
    (void)ReadMessages(file, fs::path(), false, {}, conversations, largest);
    std::vector<MessageItem> messages;
    for (const auto& [key, list] : conversations) {
      messages.insert(messages.end(), list.begin(), list.end());
    }
    EXPECT_EQ(static_cast<int64_t>(LiveCount(messages)),
              CountWithLog(file, "SELECT count(*) FROM message"));
    EXPECT_EQ(CopiesOfLive(messages,
                           [](const MessageItem& m) { return std::make_pair(m.text, m.unixTime); }),
              0u);
  }
}

TEST(RealDatabases, EveryArchivedBodyGivesItsMessagesText) {
  const std::vector<fs::path> files = RealFiles("sms", "sms.db");
  SKIP_WITHOUT(files, "messages databases");
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    sqlite3* db = nullptr;
    const std::string uri = "file:" + file.string() + "?immutable=1";
    ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT ROWID, text, attributedBody FROM message WHERE text IS NOT "
                           "NULL AND attributedBody IS NOT NULL",
                           -1, &rows, nullptr) == SQLITE_OK) {
      while (sqlite3_step(rows) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(rows, 2));
        const TypedstreamText read = ReadTypedstreamText(
            std::span<const uint8_t>(blob, static_cast<size_t>(sqlite3_column_bytes(rows, 2))));
        EXPECT_EQ(read.status, TypedstreamStatus::kOk) << "row " << sqlite3_column_int64(rows, 0);
        EXPECT_EQ(read.text, text) << "row " << sqlite3_column_int64(rows, 0);
        ++compared;
      }
    }
    sqlite3_finalize(rows);
    sqlite3_close(db);
  }
  if (compared == 0) GTEST_SKIP() << "no real message with an archived body";
}

// Real archives and edit histories of Messages (blobs a Messages exporter's
// authors took from their own machines).
TEST(RealDatabases, RealArchivesAndEditHistoriesOfMessages) {
  const fs::path blobs = RealDataDir("sms/blobs_imessage-exporter");
  if (blobs.empty()) GTEST_SKIP() << "no real Messages blobs in the collection";
  const struct {
    const char* file;
    const char* text;
  } archives[] = {
      {"AttributedBodyTextOnly", "Noter test"},
      {"AttributedBodyTextOnly2", "Test 3"},
      {"Blank", ""},
      {"URL", "https://github.com/ReagentX/Logria"},
      {"MultiPart", "\xEF\xBF\xBCtest 1\xEF\xBF\xBCtest 2 \xEF\xBF\xBCtest 3"},
  };
  for (const auto& a : archives) {
    const std::string bytes = ReadWholeFile(blobs / "streamtyped" / a.file);
    const TypedstreamText read = ReadTypedstreamText(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(read.status, TypedstreamStatus::kOk) << a.file;
    EXPECT_EQ(read.text, a.text) << a.file;
  }
  const auto summary = [&](const char* file) {
    const std::string bytes = ReadWholeFile(blobs / "edited_message" / file);
    return ReadMessageSummaryInfo(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  };
  const MessageSummaryInfo unsent = summary("Deleted.plist");
  EXPECT_TRUE(unsent.unsentPart);
  EXPECT_TRUE(unsent.edits.empty());
  const MessageSummaryInfo edited = summary("Edited.plist");
  EXPECT_FALSE(edited.unsentPart);
  ASSERT_EQ(edited.edits.size(), 3u);  // the fourth version is the current text
  EXPECT_EQ(edited.edits[0].text, "First message  ");
  EXPECT_EQ(edited.edits[2].text, "Edit 2");
  EXPECT_EQ(edited.edits[0].unixTime, 978307200 + 690513474);  // 2022-11-19 01:17:54 UTC
}

TEST(RealDatabases, ContactsAreThePeopleSqliteCounts) {
  const std::vector<fs::path> files = RealFiles("contacts", "AddressBook.sqlitedb");
  SKIP_WITHOUT(files, "address books");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    if (!ShowsTable(file, "ABPerson")) continue;
    std::vector<ContactItem> contacts;
    uint64_t largest = 0;
    ASSERT_EQ(ReadContacts(file, false, contacts, largest), kStatusOk);
    EXPECT_EQ(static_cast<int64_t>(LiveCount(contacts)),
              CountWithLog(file, "SELECT count(*) FROM ABPerson"));
    EXPECT_EQ(CopiesOfLive(contacts,
                           [](const ContactItem& c) {
                             return c.name + '\x1f' + c.phones + '\x1f' + c.email + '\x1f' +
                                    c.company + '\x1f' + c.url + '\x1f' + c.social;
                           }),
              0u);
  }
}

TEST(RealDatabases, CallsAreTheRecordsSqliteCounts) {
  std::vector<fs::path> files = RealFiles("calls", "call_history.db");
  for (const fs::path& file : RealFiles("calls", "CallHistory.storedata")) files.push_back(file);
  SKIP_WITHOUT(files, "call histories");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const bool older = ShowsTable(file, "call");
    std::vector<CallItem> calls;
    (void)ReadCalls(file, fs::path(), false, calls);
    EXPECT_EQ(static_cast<int64_t>(LiveCount(calls)),
              CountWithLog(
                  file, older ? "SELECT count(*) FROM call" : "SELECT count(*) FROM ZCALLRECORD"));
    EXPECT_EQ(
        CopiesOfLive(calls,
                     [](const CallItem& c) { return std::make_pair(c.phoneNumber, c.unixTime); }),
        0u);
  }
}

TEST(RealDatabases, NotesAreTheNotesSqliteCounts) {
  const std::vector<fs::path> older = RealFiles("notes", "notes.sqlite");
  const std::vector<fs::path> stores = RealFiles("notes", "NoteStore.sqlite");
  if (older.empty() && stores.empty()) GTEST_SKIP() << "no real notes in the collection";
  for (const fs::path& file : older) {
    SCOPED_TRACE(file.string());
    std::vector<NoteItem> notes;
    ASSERT_EQ(ReadNotes(file, notes), kStatusOk);
    EXPECT_EQ(static_cast<int64_t>(LiveCount(notes)),
              CountWithLog(file, "SELECT count(*) FROM ZNOTE"));
  }
  for (const fs::path& file : stores) {
    SCOPED_TRACE(file.string());
    if (!ShowsTable(file, "ZICCLOUDSYNCINGOBJECT")) continue;
    std::vector<NoteItem> notes;
    ASSERT_EQ(ReadNoteStore(file, notes), kStatusOk);
    // Live: a note row with a body, neither marked for deletion nor in
    // "Recently Deleted" (folder type 1), which are listed deleted.
    EXPECT_EQ(static_cast<int64_t>(LiveCount(notes)),
              CountWithLog(file,
                           "SELECT count(*) FROM ZICCLOUDSYNCINGOBJECT n LEFT JOIN "
                           "ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = n.ZFOLDER WHERE n.ZNOTEDATA IS "
                           "NOT NULL AND coalesce(n.ZMARKEDFORDELETION, 0) = 0 AND "
                           "coalesce(f.ZFOLDERTYPE, 0) <> 1"));
    EXPECT_EQ(CopiesOfLive(notes, [](const NoteItem& n) { return n.title + '\x1f' + n.body; }), 0u);
  }
}

TEST(RealDatabases, WhatsAppMessagesAreTheRowsSqliteCounts) {
  const std::vector<fs::path> files = RealFiles("whatsapp", "ChatStorage.sqlite");
  SKIP_WITHOUT(files, "WhatsApp chat storages");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    WhatsAppChatMap chats;
    ASSERT_EQ(ReadWhatsAppChats(file, chats), kStatusOk);
    std::vector<WhatsAppMessage> messages;
    for (const auto& [key, list] : chats) messages.insert(messages.end(), list.begin(), list.end());
    EXPECT_EQ(static_cast<int64_t>(LiveCount(messages)),
              CountWithLog(file, "SELECT count(*) FROM ZWAMESSAGE"));
  }
}

}  // namespace
