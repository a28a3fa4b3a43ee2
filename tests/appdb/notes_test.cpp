#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "appdb_fixtures.h"
#include "appdb_schemas.h"
#include "dbrecovery/apps/notes_db.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

void AddBody(SqliteFile& db, int key, std::string_view html) {
  db.Exec("INSERT INTO ZNOTEBODY (Z_PK, Z_ENT, Z_OPT, ZOWNER, ZCONTENT) VALUES (" +
          std::to_string(key) + ", 2, 1, " + std::to_string(key) + ", " + Sql(html) + ");");
}

void AddNote(SqliteFile& db, int pk, int bodyKey, std::string_view date, std::string_view title) {
  db.Exec(
      "INSERT INTO ZNOTE (Z_PK, Z_ENT, Z_OPT, ZBODY, ZCREATIONDATE, ZMODIFICATIONDATE, ZTITLE) "
      "VALUES (" +
      std::to_string(pk) + ", 1, 1, " + std::to_string(bodyKey) + ", " + std::string(date) + ", " +
      std::string(date) + ", " + Sql(title) + ");");
}

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_F(NotesTest, BodiesWithTitlesThenNotesWithoutBody) {
  const fs::path file = dir_ / "notes.sqlite";
  {
    SqliteFile db(file);
    db.Exec(std::string(kNoteBody) + ";");
    db.Exec(std::string(kNote) + ";");
    AddBody(db, 1, "<div>First paragraph</div><div>Second &amp; last</div>");
    AddBody(db, 2, "Tom&#39;s &quot;list&quot;<br>a &lt; b &gt; c&nbsp;d &amp;lt;");
    AddBody(db, 3, "Orphan body");
    AddNote(db, 1, 1, "600000000", "Shopping");
    AddNote(db, 2, 2, "600000100.5", "Tom &amp; Jerry");
    AddNote(db, 3, 9, "600000200", "Body gone");  // its body is not there
    AddNote(db, 4, 8, "600000300", "");           // neither title nor content
  }
  std::vector<NoteItem> notes;
  ASSERT_EQ(ReadNotes(file, notes), kStatusOk);
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].noteId, 1);
  EXPECT_EQ(notes[0].title, "Shopping");
  EXPECT_EQ(notes[0].body, "\nFirst paragraph\nSecond & last");
  // A body takes its note row's date (the store keeps none of its own).
  EXPECT_EQ(notes[0].date, "2020-01-06 10:40:00");
  EXPECT_EQ(notes[0].unixTime, 1578307200);
  EXPECT_EQ(notes[1].title, "Tom & Jerry");
  EXPECT_EQ(notes[1].body, "Tom's \"list\"\na < b > c d &lt;");  // ampersand last
  EXPECT_EQ(notes[2].title, "");
  EXPECT_EQ(notes[2].body, "Orphan body");
  EXPECT_EQ(notes[3].title, "Body gone");
  EXPECT_EQ(notes[3].body, "");
  EXPECT_EQ(notes[3].date, "2020-01-06 10:43:20");
  EXPECT_EQ(notes[3].noteId, 9);
  for (const NoteItem& n : notes) EXPECT_EQ(n.deleted, 0);
}

TEST_F(NotesTest, DeletedNotesAreRecovered) {
  const fs::path file = dir_ / "notes.sqlite";
  {
    SqliteFile db(file);
    db.Exec(std::string(kNoteBody) + ";");
    db.Exec(std::string(kNote) + ";");
    AddBody(db, 1, "Kept note");
    AddNote(db, 1, 1, "600000000", "Kept");
    for (int i = 10; i < 20; ++i) {
      AddBody(db, i, "Removed body " + std::to_string(i) + " with enough words to matter");
      AddNote(db, i, i, std::to_string(600000000 + i), "Removed title " + std::to_string(i));
    }
    db.Exec(
        "DELETE FROM ZNOTEBODY WHERE Z_PK >= 10 AND Z_PK % 2 = 1;"
        "DELETE FROM ZNOTE WHERE Z_PK >= 10 AND Z_PK % 2 = 1;");
  }
  std::vector<NoteItem> notes;
  ASSERT_EQ(ReadNotes(file, notes), kStatusOk);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].body, "Kept note");
  EXPECT_EQ(notes[0].title, "Kept");
  int bodies = 0;
  int titles = 0;
  for (const NoteItem& n : notes) {
    if (!n.deleted) continue;
    if (n.body.rfind("Removed body ", 0) == 0) ++bodies;
    if (n.title.rfind("Removed title ", 0) == 0) ++titles;
    EXPECT_TRUE(n.body.empty() || n.body.rfind("Removed body ", 0) == 0) << n.body;
    EXPECT_TRUE(n.title.empty() || n.title.rfind("Removed title ", 0) == 0) << n.title;
  }
  EXPECT_GE(bodies, 5);
  // Deleted note rows keep their titles (measured with the table's 20
  // columns).
  EXPECT_GE(titles, 3);
}

// A deleted body has lost its row id; it is joined to the deleted note row
// its first line titles, so the note is listed once with title, date and body.
TEST_F(NotesTest, DeletedBodyJoinsTheDeletedNoteItsFirstLineTitles) {
  const fs::path file = dir_ / "notes.sqlite";
  {
    SqliteFile db(file);
    db.Exec(std::string(kNoteBody) + ";");
    db.Exec(std::string(kNote) + ";");
    AddBody(db, 1, "Kept note");
    AddNote(db, 1, 1, "600000000", "Kept");
    AddBody(db, 2, "<div>Wi-Fi &amp; key</div><div>Seaview, kelp-4412</div>");
    AddNote(db, 2, 2, "600000100", "Wi-Fi &amp; key");
    AddBody(db, 3, "Another kept note");
    AddNote(db, 3, 3, "600000200", "Another");
    db.Exec("DELETE FROM ZNOTEBODY WHERE Z_PK = 2; DELETE FROM ZNOTE WHERE Z_PK = 2;");
  }
  std::vector<NoteItem> notes;
  ASSERT_EQ(ReadNotes(file, notes), kStatusOk);
  std::vector<NoteItem> deleted;
  std::copy_if(notes.begin(), notes.end(), std::back_inserter(deleted),
               [](const NoteItem& n) { return n.deleted != 0; });
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].title, "Wi-Fi & key");
  EXPECT_EQ(deleted[0].body, "\nWi-Fi & key\nSeaview, kelp-4412");
  EXPECT_EQ(deleted[0].date, "2020-01-06 10:41:40");
  EXPECT_EQ(deleted[0].noteId, 2);
}

// Deleted rows that only repeat what is live are not recovered notes; a
// deleted title no title holds rejects its row; live rows all stay.
TEST_F(NotesTest, DeletedCopiesAndImplausibleTitlesAreDropped) {
  const fs::path file = dir_ / "notes.sqlite";
  {
    SqliteFile db(file);
    db.Exec(std::string(kNoteBody) + ";");
    db.Exec(std::string(kNote) + ";");
    AddBody(db, 1, "Live text that the phone rewrote in place");
    AddNote(db, 1, 1, "600000000", "Rewritten");
    AddBody(db, 4, "Another note");
    AddNote(db, 4, 4, "600000400", "Another");
    // A row that changes size is written anew: its old copy stays behind.
    db.Exec(
        "UPDATE ZNOTEBODY SET ZOWNER = 70000 WHERE Z_PK = 1;"
        "UPDATE ZNOTE SET ZSTORE = 70000 WHERE Z_PK = 1;");
    AddNote(db, 2, 2, "600000100", "Bell\x07 and tab");
    db.Exec("UPDATE ZNOTE SET ZTITLE = CAST(X'4265ECC282' AS TEXT) WHERE Z_PK = 2;");
    AddNote(db, 3, 3, "600000200", "Bell\x07 rings");
    AddNote(db, 5, 5, "600000500", "Last");
    db.Exec("DELETE FROM ZNOTE WHERE Z_PK = 3;");
  }
  std::vector<NoteItem> notes;
  ASSERT_EQ(ReadNotes(file, notes), kStatusOk);
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[0].title, "Rewritten");
  EXPECT_EQ(notes[0].deleted, 0);
  // The live note with bytes that are not UTF-8 in its title stays.
  const auto live =
      std::find_if(notes.begin(), notes.end(), [](const NoteItem& n) { return n.noteId == 2; });
  ASSERT_NE(live, notes.end());
  EXPECT_EQ(live->title, "Be\xEF\xBF\xBD\xC2\x82");
  EXPECT_EQ(live->deleted, 0);
  for (const NoteItem& n : notes) {
    if (n.deleted == 0) continue;
    EXPECT_NE(n.body, "Live text that the phone rewrote in place") << "copy of a live body";
    EXPECT_NE(n.title, "Rewritten") << "copy of a live note row";
    EXPECT_EQ(n.title.find('\x07'), std::string::npos) << "control character in a title";
  }
}

TEST_F(NotesTest, MissingFileLeavesTheListAlone) {
  std::vector<NoteItem> notes(1);
  notes[0].title = "earlier";
  EXPECT_NE(ReadNotes(dir_ / "absent", notes), kStatusOk);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].title, "earlier");
}

TEST_F(NotesTest, NewerNoteStoreIsNotTheOlderLayout) {
  // The newer notes store keeps notes in other tables (ZICCLOUDSYNCINGOBJECT,
  // ZICNOTEDATA with compressed bodies); this reader lists nothing from it
  // and must not fail on it.
  const fs::path data = SharedDataDir();
  if (data.empty() || !fs::exists(data / "plaso" / "NoteStore.sqlite")) {
    GTEST_SKIP() << "shared sample data not found (plaso/NoteStore.sqlite)";
  }
  std::vector<NoteItem> notes;
  EXPECT_EQ(ReadNotes(data / "plaso" / "NoteStore.sqlite", notes), kStatusOk);
  EXPECT_TRUE(notes.empty());
}

}  // namespace
