// Damaged and hostile database files: every reader ends with a status or a
// partial result, never a crash, hang or read outside its buffers (run under
// AddressSanitizer too).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/call_history_db.h"
#include "dbrecovery/apps/contacts_db.h"
#include "dbrecovery/apps/messages_db.h"
#include "dbrecovery/apps/notes_db.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// One database holding every table the readers know, with live and deleted
// rows.
fs::path MakeEverything(const TempDir& dir) {
  const fs::path file = dir / "all.db";
  // Pages of 512 bytes spread the 39 rows of each table over many pages, which makes the file
  // larger than 4096 bytes and gives the scrambling rounds many page headers to hit.
  SqliteFile db(file, 512);
  // All tables share one file, so each reader below is given that same path, even where it takes
  // two.
  for (std::string_view sql :
       {kMessage51, kHandle, kAttachment, kJoin, kContacts26, kCallRecord17, kNoteBody, kNote}) {
    db.Exec(std::string(sql) + ";");
  }
  // Keys 1 to 39 are used. Removing every third key (3, 6, …, 39) deletes 13 rows and leaves 26
  // live rows per table.
  for (int i = 1; i < 40; ++i) {
    const std::string n = std::to_string(i);
    // Every message points at handle 1, which is never deleted because 1 % 3 is not 0.
    db.Exec("INSERT INTO message (ROWID, guid, text, handle_id, date) VALUES (" + n + ", " +
            Sql(Guid(i)) + ", 'text " + n + "', 1, " + std::to_string(600000000 + i) + ");");
    db.Exec("INSERT INTO handle (ROWID, id, service) VALUES (" + n + ", '+1555" + n + "', 'SMS');");
    db.Exec("INSERT INTO attachment (ROWID, guid, filename) VALUES (" + n + ", 'A" + n +
            "', 'file" + n + "');");
    db.Exec("INSERT INTO message_attachment_join VALUES (" + n + ", " + n + ");");
    // The phone goes into c16Phone, which is the column of the kContacts26 layout.
    db.Exec("INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c16Phone) VALUES (" + n +
            ", 'P" + n + "', '555000" + n + " ');");
    db.Exec("INSERT INTO ZCALLRECORD (Z_PK, ZORIGINATED, ZDATE, ZDURATION, ZADDRESS) VALUES (" + n +
            ", 0, " + std::to_string(500000000 + i) + ", 3, '+1555" + n + "');");
    db.Exec("INSERT INTO ZNOTEBODY (Z_PK, ZCONTENT) VALUES (" + n + ", '<div>body " + n +
            "</div>');");
    // ZBODY n points at ZNOTEBODY row n, so a note and its body are deleted together.
    db.Exec("INSERT INTO ZNOTE (Z_PK, ZBODY, ZCREATIONDATE, ZTITLE) VALUES (" + n + ", " + n +
            ", 600000000, 'title " + n + "');");
  }
  for (std::string_view table :
       {"message", "handle", "attachment", "ZCALLRECORD", "ZNOTEBODY", "ZNOTE"}) {
    // Deleting every third row leaves freed bytes between live rows on the same pages for the
    // carving paths.
    db.Exec("DELETE FROM " + std::string(table) + " WHERE rowid % 3 = 0;");
  }
  // The contacts content table is keyed by docid, so it is deleted from separately.
  db.Exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid % 3 = 0;");
  return file;
}

// Statuses are discarded, because only a crash, hang or out-of-bounds read fails these rounds. The
// `largest` value set by ReadMessages is carried into ReadContacts.
void ReadWithEveryReader(const fs::path& file, const TempDir& dir) {
  ConversationMap messages;
  uint64_t largest = 0;
  (void)ReadMessages(file, file, true, {}, messages, largest);
  std::vector<ContactItem> contacts;
  (void)ReadContacts(file, true, contacts, largest);
  std::vector<CallItem> calls;
  (void)ReadCalls(file, file, true, calls);
  std::vector<NoteItem> notes;
  (void)ReadNotes(file, notes);
  (void)WriteMessageCsv(file, dir / "sms.csv", 20000);
  (void)WriteContactsCsv(file, dir / "Contacts.csv", 20000);
}

TEST(HostileInput, IntactFileReadsEverything) {
  SetTimeZone("UTC");
  TempDir dir;
  const fs::path file = MakeEverything(dir);
  ConversationMap messages;
  uint64_t largest = 0;
  EXPECT_EQ(ReadMessages(file, file, true, {}, messages, largest), kStatusOk);
  // 26 is the number of live rows. GE allows for any deleted rows recovered on top of them.
  EXPECT_GE(messages[1].size(), 26u);
  std::vector<CallItem> calls;
  EXPECT_EQ(ReadCalls(file, file, true, calls), kStatusOk);
  EXPECT_GE(calls.size(), 26u);
}

TEST(HostileInput, TruncatedAndScrambledFilesEndCleanly) {
  SetTimeZone("UTC");
  TempDir dir;
  const std::string original = ReadWholeFile(MakeEverything(dir));
  ASSERT_GT(original.size(), 4096u);
  // A fixed seed makes each damaged file reproducible when a round fails.
  std::mt19937 random(20260612);
  const fs::path damaged = dir / "damaged.db";
  // Rounds with round % 3 == 0 truncate the file (8 of 24). The rest overwrite 1 to 5 runs of
  // bytes.
  for (int round = 0; round < 24; ++round) {
    std::string bytes = original;
    if (round % 3 == 0) {
      // At least 100 bytes, the length of the SQLite file header, are kept, and at least one byte
      // is cut. A 20480-byte file ends up between 100 and 20479 bytes.
      bytes.resize(100 + random() % (bytes.size() - 100));  // cut short
    } else {
      // Overwrite a few runs with random bytes, sometimes the page headers.
      for (int k = 0; k < 1 + round % 5; ++k) {
        // When round % 3 == 1, the run starts in the first 16 bytes of a random 512-byte page,
        // where the page header lies. Otherwise it starts anywhere past the file header.
        const size_t at = round % 3 == 1 ? (random() % (bytes.size() / 512)) * 512 + random() % 16
                                         : 100 + random() % (bytes.size() - 100);
        // Each run is at most 64 bytes long and is clipped at the end of the buffer.
        for (size_t j = at; j < std::min(bytes.size(), at + 1 + random() % 64); ++j) {
          bytes[j] = static_cast<char>(random());
        }
      }
    }
    // The temporary stream is flushed and closed at the end of the statement, before the readers
    // open the file.
    std::ofstream(damaged, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    ReadWithEveryReader(damaged, dir);
  }
}

TEST(HostileInput, TinyAndEmptyFiles) {
  TempDir dir;
  const fs::path file = dir / "tiny.db";
  for (std::string bytes :
       {std::string(), std::string("SQLite format 3"), std::string("SQLite format 3\0\x02\x00", 18),
        std::string("SQLite format 3\0", 16) + std::string(84, '\xff')}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    ConversationMap messages;
    uint64_t largest = 7;
    // Each reader must return a non-OK status for every one of these inputs.
    EXPECT_NE(ReadMessages(file, file, false, {}, messages, largest), kStatusOk);
    EXPECT_TRUE(messages.empty());
    std::vector<ContactItem> contacts;
    EXPECT_NE(ReadContacts(file, false, contacts, largest), kStatusOk);
    std::vector<NoteItem> notes;
    EXPECT_NE(ReadNotes(file, notes), kStatusOk);
    std::vector<CallItem> calls;
    EXPECT_NE(ReadCalls(file, file, false, calls), kStatusOk);
  }
}

TEST(HostileInput, CsvIntoAFolderThatCannotBeWritten) {
  TempDir dir;
  const fs::path file = MakeEverything(dir);
  // The parent folders do not exist, and each CSV writer must report that as a failure.
  EXPECT_NE(WriteMessageCsv(file, dir / "no" / "such" / "sms.csv", 20000), kStatusOk);
  EXPECT_NE(WriteContactsCsv(file, dir / "no" / "such" / "Contacts.csv", 20000), kStatusOk);
}

}  // namespace
