/*
 * Builds the SQL that fills the current-phone sms.db and NoteStore.sqlite, and wraps the results
 * as sample files whose bytes are made when first asked for. MessagesSql and NoteStoreSql create
 * the tables, insert every row and only then delete some, so the deleted rows stay behind in the
 * pages. MessagesLogSql holds the one insert that MakeDatabase runs after its checkpoint, which
 * puts that row only into the write-ahead log. CurrentMessagesFiles shares one MakeDatabase result
 * between the database and its log. Every date comes from the newer generation's base time through
 * kCurrent.
 */
#include "tools/make_sample_backup/current_phone_databases.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tests/appdb/appdb_schemas.h"
#include "tests/appdb/message_schemas.h"
#include "tests/appdb/message_summary_fixtures.h"
#include "tests/appdb/note_body_fixtures.h"
#include "tests/appdb/note_store_schemas.h"
#include "tests/appdb/typedstream_fixtures.h"

namespace retrivo::sample {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr BackupGeneration kCurrent = BackupGeneration::kManifestDb;

// Renders the bytes as an SQL blob literal through the test helper; used for the archived bodies,
// the plists and the note data below.
std::string Blob(const Bytes& bytes) {
  return appdb_test::SqlBlob(std::span<const uint8_t>(bytes));
}

// Turns minutes after the base time into nanoseconds since 2001 by appending nine zeros to the
// seconds, which is the same as multiplying by 10^9. For example, minute 3 gives 731754000 + 180 =
// 731754180 seconds and the text 731754180000000000.
std::string Nanoseconds(int minutes) {
  return std::to_string(AppleSeconds(kCurrent, minutes)) + "000000000";
}

// ---- sms.db ---------------------------------------------------------------------

// One message row: a NULL text or body is nullptr; `extra` adds columns
// (", name, ...") and their values.
struct MessageRow {
  // Used as the ROWID and, through Guid, as the guid column, so each row needs its own id.
  int id;
  int handle;  // 0: the owner's own message in a group
  // ROWID of the chat; it is written into chat_message_join with the same date as the message.
  int chat;
  // Written into both is_from_me and is_sent, so the two columns always agree.
  int fromMe;
  int minutes;
  // The plain text column. Every row below except the first passes nullptr here, so those texts
  // exist only in attributedBody.
  const char* text;
  const char* body;  // archived into attributedBody
  // Appended straight after is_sent in the column list, so it must begin with ", ". extraValues
  // must name the same columns in the same order.
  std::string extraColumns = "";
  std::string extraValues = "";
};

// Returns two statements: the message row and its chat_message_join row. Handle 1 is the one SMS
// handle, so only its rows get service 'SMS'; every other handle, 0 included, gets 'iMessage'. One
// date is used as the sent, read and delivered time and as the join's date. is_delivered,
// is_finished and is_read are always 1.
std::string InsertMessage(const MessageRow& r) {
  const std::string date = Nanoseconds(r.minutes);
  const bool sms = r.handle == 1;
  return "INSERT INTO message (ROWID, guid, text, attributedBody, handle_id, service, account, "
         "date, date_read, date_delivered, is_delivered, is_finished, is_from_me, is_read, "
         "is_sent" +
         r.extraColumns + ") VALUES (" + std::to_string(r.id) + ", '" + Guid(r.id) + "', " +
         (r.text ? Quoted(r.text) : "NULL") + ", " +
         (r.body ? Blob(appdb_test::ArchivedText(r.body)) : "NULL") + ", " +
         std::to_string(r.handle) + ", " + (sms ? "'SMS'" : "'iMessage'") +
         ", 'p:+447700900789', " + date + ", " + date + ", " + date + ", 1, 1, " +
         std::to_string(r.fromMe) + ", 1, " + std::to_string(r.fromMe) + r.extraValues + ");" +
         "INSERT INTO chat_message_join VALUES (" + std::to_string(r.chat) + ", " +
         std::to_string(r.id) + ", " + date + ");";
}

// The order matters. First every table is created, then the handles, chats and chat members, then
// the messages, then the attachments that point at messages 4 and 9. Only after all inserts is
// message 3 deleted, so its bytes stay in the page's freed space.
std::string MessagesSql() {
  std::string sql;
  // The 85-column message table and the other tables come from the test schemas. Each is ended
  // with a semicolon so the whole script runs in one exec.
  for (std::string_view table :
       {appdb_test::kMessage85, appdb_test::kHandle, appdb_test::kAttachment, appdb_test::kJoin,
        appdb_test::kChat, appdb_test::kChatMessageJoin, appdb_test::kChatHandleJoin,
        appdb_test::kChatRecoverableMessageJoin, appdb_test::kRecoverableMessagePart}) {
    sql += std::string(table) + ";";
  }
  // Chats 1 and 2 are one-to-one (style 45) with one member each. Chat 3 is the group (style 43)
  // with handles 2 and 3, and kGroupName as its display name.
  sql +=
      "INSERT INTO handle (ROWID, id, country, service) VALUES "
      "(1, '+447700900456', 'gb', 'SMS'), (2, 'ann@example.com', 'gb', 'iMessage'), "
      "(3, '+447700900789', 'gb', 'iMessage');"
      "INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name, display_name) "
      "VALUES (1, 'SMS;-;+447700900456', 45, 3, '+447700900456', 'SMS', NULL), "
      "(2, 'iMessage;-;ann@example.com', 45, 3, 'ann@example.com', 'iMessage', NULL), "
      "(3, 'iMessage;+;chat884412', 43, 3, 'chat884412', 'iMessage', " +
      Quoted(kGroupName) +
      ");"
      "INSERT INTO chat_handle_join VALUES (1, 1), (2, 2), (3, 2), (3, 3);";

  // Kept as std::string so that c_str stays valid for the rows array, and both versions can be
  // handed to EditHistoryPlist.
  const std::string edited(kEditedText);
  const std::string earlier(kEditedEarlierText);
  // Rows go in in this array order, not in time order: message 12 (minute 5) comes last. Message 6
  // adds its edit history with both versions, stamped a quarter second after minute 44, and
  // date_edited at minute 45. Message 7 has neither text nor body; it carries the unsent plist,
  // with date_edited and date_retracted both at minute 52.
  const MessageRow rows[] = {
      {1, 1, 1, 0, 0, "Morning! Are we still on for the match on Saturday?",
       "Morning! Are we still on for the match on Saturday?"},
      {2, 1, 1, 1, 3, nullptr, kArchivedOnlyText.data()},
      // Deleted below; a row of the first page, so that no page is rebalanced
      // over it.
      {3, 3, 3, 0, 66, nullptr, kDeletedArchivedText.data()},
      {4, 2, 2, 1, 40, nullptr, "Here is the photo from the lighthouse walk"},
      {5, 2, 2, 0, 42, nullptr, "Lovely! Can you send the one with the boats too?"},
      {6, 2, 2, 1, 44, nullptr, edited.c_str(), ", message_summary_info, date_edited",
       ", " +
           Blob(appdb_test::EditHistoryPlist({earlier, edited},
                                             double(AppleSeconds(kCurrent, 44)) + 0.25)) +
           ", " + Nanoseconds(45)},
      // Unsent two minutes later: the row stays, its text and body are gone.
      {7, 2, 2, 1, 50, nullptr, nullptr, ", message_summary_info, date_edited, date_retracted",
       ", " + Blob(appdb_test::UnsentPlist(31)) + ", " + Nanoseconds(52) + ", " + Nanoseconds(52)},
      {8, 2, 3, 0, 60, nullptr, "Who is bringing the flask on Saturday?"},
      {9, 2, 2, 1, 120, nullptr, "Short video of the waves"},
      {10, 0, 3, 1, 62, nullptr, kGroupTextOfMine.data()},
      {11, 3, 3, 0, 64, nullptr, "Count me in, see you at the gate."},
      {12, 1, 1, 0, 5, nullptr, "Great, see you at the north gate."},
  };
  // Each row adds its message insert and its chat join insert.
  for (const MessageRow& r : rows) sql += InsertMessage(r);
  // The attachment rows are shared with the older samples and use this generation's dates. They
  // refer to messages 4 and 9, which must already be inserted above.
  sql += AttachmentsSql(kCurrent);
  // The join row goes before the message row. Both deletes leave the freed bytes in the file
  // because MakeDatabase turns secure_delete off and never vacuums.
  sql +=
      "DELETE FROM chat_message_join WHERE message_id = 3;"
      "DELETE FROM message WHERE ROWID = 3;";
  return sql;
}

// What the phone wrote last: still only in the log.
std::string MessagesLogSql() {
  // Message 13 of chat 1, at minute 200, is later than any other row. MakeDatabase runs it after
  // the checkpoint, so it appears in sms.db-wal but not in sms.db.
  return InsertMessage({13, 1, 1, 0, 200, nullptr, kLogOnlyText.data()});
}

// ---- NoteStore.sqlite -------------------------------------------------------------

constexpr int kNoteEntity = 12;
// Entity numbers written both to Z_ENT and to Z_PRIMARYKEY. A note or folder row must use the same
// value in both places.
constexpr int kFolderEntity = 15;

// One note, written as a row of ZICCLOUDSYNCINGOBJECT and a row of ZICNOTEDATA.
struct NoteRow {
  int pk;  // also the key of its body row
  std::string_view title;
  int folder;  // 1 "Notes", 2 "Recently Deleted"
  int days;    // created this many days after 2024-03-10
  // Switches the note to encrypted data, fixed crypto columns and a NULL snippet.
  bool locked;
  std::string_view body;  // first line the title
};

// Notes take keys 3 to 7, after the two folders; note 7 is inserted and then deleted from both
// tables.
constexpr NoteRow kNotes[] = {
    {3, "Shopping list", 1, 60, false, "Shopping list\nMilk, eggs, bread and a pint of cream"},
    {4, "Train times", 1, 61, false, "Train times\nThe 08:12 to Penzance, platform 2"},
    {5, kLockedNoteTitle, 1, 62, true, ""},
    {6, kRecentlyDeletedNoteTitle, 2, 63, false,
     "Holiday ideas\nCornwall in September, or the Scilly Isles"},
    {7, kDeletedNoteTitle, 1, 64, false,
     "Gift list for Carol\nA scarf, the lighthouse book, bath salts"},
};

// The encrypted body of a locked note: bytes that are no gzip stream.
Bytes EncryptedBody() {
  Bytes bytes;
  uint32_t state = 0x2545F491;
  // A linear congruential generator with a fixed seed and fixed constants, so every run yields the
  // same 96 bytes. Each byte is the top byte of the state.
  for (int i = 0; i < 96; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes.push_back(static_cast<uint8_t>(state >> 24));
  }
  return bytes;
}

// The script creates the note-store tables, fills the primary key table and the two folders, then
// writes each note as an object row and a data row. Note 7 is deleted last.
std::string NoteStoreSql() {
  std::string sql = std::string(appdb_test::kNoteStoreObjectIos17) + ";" +
                    std::string(appdb_test::kNoteStoreData) + ";" +
                    std::string(appdb_test::kNoteStorePrimaryKey) + ";";
  // The last value of each row, 7 and 2, equals the highest Z_PK inserted for notes (3 to 7) and
  // for folders (1 and 2).
  sql += "INSERT INTO Z_PRIMARYKEY VALUES (" + std::to_string(kNoteEntity) +
         ", 'ICNote', 0, 7), (" + std::to_string(kFolderEntity) + ", 'ICFolder', 0, 2);";
  // Folder 1 'Notes' has type 0 and folder 2 'Recently Deleted' has type 1. Notes point at them
  // through ZFOLDER.
  sql +=
      "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZTITLE2, ZFOLDERTYPE, "
      "ZIDENTIFIER) VALUES (1, " +
      std::to_string(kFolderEntity) + ", 1, 'Notes', 0, '" + Guid(801) + "'), (2, " +
      std::to_string(kFolderEntity) + ", 1, 'Recently Deleted', 1, '" + Guid(802) + "');";
  for (const NoteRow& n : kNotes) {
    const std::string pk = std::to_string(n.pk);
    // Days become minutes for AppleSeconds. For example, day 60 gives 86400 minutes, 5184000
    // seconds, and created = 731754000 + 5184000 = 736938000.
    const int64_t created = AppleSeconds(kCurrent, n.days * 24 * 60);
    // The snippet is the body after its first line. With no newline, as in the locked note's empty
    // body, find returns npos, npos + 1 wraps to 0, and substr keeps the whole, empty, body.
    const std::string_view body = n.body.substr(n.body.find('\n') + 1);
    // The creation date gets ".5" as a fraction and the modification date is 600 seconds later.
    // ZNOTEDATA holds the note's own pk, which is also the key of its data row.
    sql +=
        "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZTITLE1, ZNOTEDATA, "
        "ZISPASSWORDPROTECTED, ZMARKEDFORDELETION, ZFOLDER, ZCREATIONDATE3, "
        "ZMODIFICATIONDATE1, ZIDENTIFIER, ZSNIPPET, ZCRYPTOITERATIONCOUNT, ZCRYPTOSALT) VALUES (" +
        pk + ", " + std::to_string(kNoteEntity) + ", 3, " + Quoted(n.title) + ", " + pk + ", " +
        (n.locked ? "1" : "0") + ", 0, " + std::to_string(n.folder) + ", " +
        std::to_string(created) + ".5, " + std::to_string(created + 600) + ", '" +
        Guid(800 + n.pk) + "', " + (n.locked ? "NULL" : Quoted(body)) + ", " +
        (n.locked ? "20000, X'5D1C9A0B7E3F4C2D8A6B1E0F9C8D7A6B'" : "NULL, NULL") + ");";
    // The data row shares the note's pk and has Z_ENT 19. An unlocked note stores the gzip of its
    // full body, title line included. A locked note stores fixed IV and tag blobs and the bytes of
    // EncryptedBody.
    sql +=
        "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZCRYPTOINITIALIZATIONVECTOR, "
        "ZCRYPTOTAG, ZDATA) VALUES (" +
        pk + ", 19, 1, " + pk + ", " +
        (n.locked ? "X'0F1E2D3C4B5A69788796A5B4', X'C3D2E1F00F1E2D3C4B5A697887960A1B', " +
                        Blob(EncryptedBody())
                  : "NULL, NULL, " + Blob(appdb_test::Gzip(appdb_test::NoteMessage(n.body)))) +
        ");";
  }
  // Runs after every insert, so the rows of note 7 stay in the freed space of their pages.
  sql +=
      "DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK = 7;"
      "DELETE FROM ZICNOTEDATA WHERE Z_PK = 7;";
  return sql;
}

}  // namespace

// Both lambdas capture the same shared optional. Whichever is called first builds the database,
// with page size 4096, in its own scratch folder. Later calls return the cached files and ignore
// the scratch they are given. The returned reference stays valid as long as either lambda holds
// `made`.
std::vector<SampleFile> CurrentMessagesFiles() {
  // Both files come from one run of the library; the first call makes them.
  auto made = std::make_shared<std::optional<DatabaseFiles>>();
  const auto files = [made](const std::filesystem::path& scratch) -> const DatabaseFiles& {
    if (!*made) {
      *made = MakeDatabase(scratch, {"sms.db", MessagesSql(), MessagesLogSql(), 4096});
    }
    return **made;
  };
  return {
      FileMadeAtRunTime(
          "HomeDomain", "Library/SMS/sms.db",
          [files](const std::filesystem::path& scratch) { return files(scratch).main; }),
      FileMadeAtRunTime(
          "HomeDomain", "Library/SMS/sms.db-wal",
          [files](const std::filesystem::path& scratch) { return files(scratch).log; }),
  };
}

// The log SQL is empty, so MakeDatabase uses a rollback journal and only the main file is
// produced. Nothing is cached: each call rebuilds the database.
SampleFile CurrentNoteStoreFile() {
  return FileMadeAtRunTime(
      "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
      [](const std::filesystem::path& scratch) {
        return MakeDatabase(scratch, {"NoteStore.sqlite", NoteStoreSql(), "", 4096}).main;
      });
}

}  // namespace retrivo::sample
