// Notes of current phones: a backup whose notes are in the notes app's own
// store (NoteStore.sqlite, found through the manifest), alone or beside the
// older notes database.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "fixture_backup.h"
#include "fixture_content.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

// Two notes in a folder of their own, their bodies gzip-compressed note
// messages ("Groceries\nApples and pears", "Trip\nPack the bags").
constexpr std::string_view kNoteStoreSql =
    "PRAGMA page_size=4096;"
    "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, "
    "Z_MAX INTEGER);"
    "INSERT INTO Z_PRIMARYKEY VALUES (11, 'ICNote', 0, 3), (14, 'ICFolder', 0, 1);"
    "CREATE TABLE ZICCLOUDSYNCINGOBJECT ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
    "ZISPASSWORDPROTECTED INTEGER, ZMARKEDFORDELETION INTEGER, ZFOLDER INTEGER, ZNOTEDATA "
    "INTEGER, ZFOLDERTYPE INTEGER, ZCREATIONDATE1 TIMESTAMP, ZMODIFICATIONDATE1 TIMESTAMP, "
    "ZCREATIONDATE3 TIMESTAMP, ZIDENTIFIER VARCHAR, ZSNIPPET VARCHAR, ZTITLE1 VARCHAR, ZTITLE2 "
    "VARCHAR );"
    "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZFOLDERTYPE, ZTITLE2) VALUES "
    "(1, 14, 1, 0, 'Home');"
    "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZISPASSWORDPROTECTED, "
    "ZMARKEDFORDELETION, ZFOLDER, ZNOTEDATA, ZCREATIONDATE3, ZMODIFICATIONDATE1, ZTITLE1) VALUES "
    "(2, 11, 1, 0, 0, 1, 2, 700000000.25, 700000100.5, 'Groceries'), "
    "(3, 11, 1, 0, 0, 1, 3, 700000200, 700000300, 'Trip');"
    "CREATE TABLE ZICNOTEDATA ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZNOTE "
    "INTEGER, ZCRYPTOINITIALIZATIONVECTOR BLOB, ZCRYPTOTAG BLOB, ZDATA BLOB );"
    "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) VALUES "
    "(2, 17, 1, 2, X'1F8B0800000000000203E3601052E260106090921192722FCA4F4E2DCA4C2DE6722C28C8492D"
    "5648CC4B5128484D2C2A0600D77EB42D26000000'), "
    "(3, 17, 1, 3, X'1F8B0800000000000203E3601092E2601060901211120A29CA2CE00A484CCE5628C94855484A"
    "4C2F060095923E941E000000');";

// Each test builds its own backup in a fresh temporary folder, scans it with the backup-folder
// source and reads back only the notes of the result.
class NoteStoreScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected date strings are in UTC; setting TZ and calling tzset before any scan keeps
    // them from depending on the zone of the machine running the tests.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // A backup of current layouts, with or without the older notes database.
  void MakeBackup(bool withOlderNotes) {
    // A Manifest.db backup with the usual phone content; the counts AddPhoneContent returns are
    // not needed here.
    test::FixtureBackup backup(dir_.path() / "root" / "phone",
                               test::FixtureBackup::Generation::kManifestDb);
    (void)test::AddPhoneContent(backup, true);
    // The notes store goes in under the notes group container's domain, so the scan has to find it
    // through the manifest.
    backup.AddDatabase("AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite", kNoteStoreSql);
    backup.Finish("17.5");
    // Only the stored copy of the older notes.sqlite is deleted, after Finish, which leaves the
    // store as the only source of notes.
    if (!withOlderNotes) {
      std::filesystem::remove(backup.StoredPath("HomeDomain-Library/Notes/notes.sqlite"));
    }
  }

  // Fills the backup item by hand (folder and the iOS 12-or-later flag) rather than reading the
  // folder, runs a whole scan with an empty password and no listener, and returns a copy of the
  // notes; a failed run is reported through EXPECT but the notes are still returned.
  std::vector<NoteItem> ScanNotes() {
    BackupItem item;
    item.folder = (dir_.path() / "root" / "phone").string();
    item.iosTwelveOrLater = 1;
    LocalBackupContext context(dir_.path() / "appdata");
    context.SelectBackup(item);
    std::unique_ptr<IPhoneRecoveryParse> source =
        CreateRecoverySource(kSourceBackupFolder, &context);
    ScanDriver driver;
    EXPECT_EQ(driver.Run(*source, "", {}), kStatusOk);
    return driver.Result().notes;
  }

  test::TempDir dir_;
};

// The first note with exactly this title, or null; the pointer points into `notes` and is good
// only while that vector lives.
const NoteItem* Find(const std::vector<NoteItem>& notes, std::string_view title) {
  const auto it = std::find_if(notes.begin(), notes.end(),
                               [&](const NoteItem& note) { return note.title == title; });
  return it == notes.end() ? nullptr : &*it;
}

TEST_F(NoteStoreScanTest, NotesOfTheNotesAppStoreAreListed) {
  MakeBackup(false);
  const std::vector<NoteItem> notes = ScanNotes();
  // Exactly the two store notes: with the older database gone, nothing else adds notes.
  ASSERT_EQ(notes.size(), 2u);
  const NoteItem* groceries = Find(notes, "Groceries");
  ASSERT_NE(groceries, nullptr);
  EXPECT_EQ(groceries->body, "Groceries\nApples and pears");
  // The folder name comes from row 1, the ICFolder row (entity 14) that each note's ZFOLDER = 1
  // points to.
  EXPECT_EQ(groceries->folder, "Home");
  // The expected values fit the stored seconds plus 978,307,200 (1970 to 2001-01-01 UTC) with the
  // fraction dropped: ZCREATIONDATE3 700000000.25 gives 1678307200, and ZMODIFICATIONDATE1
  // 700000100.5, 100 seconds later, gives 20:28:20.
  EXPECT_EQ(groceries->date, "2023-03-08 20:26:40");
  EXPECT_EQ(groceries->unixTime, 1678307200);
  EXPECT_EQ(groceries->modified, "2023-03-08 20:28:20");
  ASSERT_NE(Find(notes, "Trip"), nullptr);
  EXPECT_EQ(Find(notes, "Trip")->body, "Trip\nPack the bags");
}

TEST_F(NoteStoreScanTest, BothNotesDatabasesGiveTheirNotes) {
  MakeBackup(true);
  const std::vector<NoteItem> notes = ScanNotes();
  EXPECT_NE(Find(notes, "Groceries"), nullptr);
  EXPECT_NE(Find(notes, "Trip"), nullptr);
  // The older database's notes come first and have no folder.
  ASSERT_GT(notes.size(), 2u);
  EXPECT_EQ(notes.front().folder, "");
}

}  // namespace
}  // namespace retrivo
