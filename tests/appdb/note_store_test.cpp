// ReadNoteStore on notes stores written by the tests in three real table
// layouts (iOS 11, 15 and 17), with bodies built byte by byte, and on a real
// store (plaso's NoteStore.sqlite).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "appdb_fixtures.h"
#include "dbrecovery/apps/note_store_db.h"
#include "note_body_fixtures.h"
#include "note_store_schemas.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

struct StoreLayout {
  const char* label;
  std::string_view objectTable;
  const char* creationColumn;  // where notes keep their creation date
  bool folderJoin;             // iOS 11: folders in Z_11NOTES, no ZFOLDER
  int noteEntity;
  int folderEntity;
};

const StoreLayout kLayouts[] = {
    {"ios11", kNoteStoreObjectIos11, "ZCREATIONDATE1", true, 8, 11},
    {"ios15", kNoteStoreObjectIos15, "ZCREATIONDATE3", false, 11, 14},
    {"ios17", kNoteStoreObjectIos17, "ZCREATIONDATE3", false, 12, 15},
};

constexpr double kCreated = 743869250.522096;  // 2024-07-28 14:20:50 UTC
constexpr int kAttachmentEntity = 5;

// A note row as the tests write it.
struct NoteRow {
  int pk = 0;
  std::string title;  // "" writes NULL
  int folder = 1;
  double created = kCreated;
  bool locked = false;
  bool marked = false;
  std::string snippet;

  NoteRow(int pkValue, std::string titleValue) : pk(pkValue), title(std::move(titleValue)) {}
  NoteRow& In(int folderKey) {
    folder = folderKey;
    return *this;
  }
  NoteRow& Created(double seconds) {
    created = seconds;
    return *this;
  }
  NoteRow& Locked() {
    locked = true;
    return *this;
  }
  NoteRow& Marked() {
    marked = true;
    return *this;
  }
  NoteRow& Snippet(std::string text) {
    snippet = std::move(text);
    return *this;
  }
};

class StoreWriter {
 public:
  StoreWriter(const fs::path& file, const StoreLayout& layout) : db_(file, 4096), layout_(layout) {
    db_.Exec(std::string(layout.objectTable));
    db_.Exec(std::string(kNoteStoreData));
    db_.Exec(std::string(kNoteStorePrimaryKey));
    if (layout.folderJoin) db_.Exec(std::string(kNoteStoreFolderJoinIos11));
    db_.Exec("INSERT INTO Z_PRIMARYKEY VALUES (" + std::to_string(layout.noteEntity) +
             ", 'ICNote', 0, 100), (" + std::to_string(layout.folderEntity) +
             ", 'ICFolder', 0, 10), (" + std::to_string(kAttachmentEntity) +
             ", 'ICAttachment', 0, 10);");
  }

  void Folder(int pk, std::string_view name, int type) {
    db_.Exec(
        "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZTITLE2, ZFOLDERTYPE, "
        "ZIDENTIFIER) VALUES (" +
        std::to_string(pk) + ", " + std::to_string(layout_.folderEntity) + ", 1, " + Sql(name) +
        ", " + std::to_string(type) + ", 'Folder-" + std::to_string(pk) + "');");
  }

  void Note(const NoteRow& n) {
    const std::string pk = std::to_string(n.pk);
    std::string columns =
        "Z_PK, Z_ENT, Z_OPT, ZTITLE1, ZNOTEDATA, ZISPASSWORDPROTECTED, "
        "ZMARKEDFORDELETION, ZMODIFICATIONDATE1, ZIDENTIFIER, ZSNIPPET, " +
        std::string(layout_.creationColumn);
    std::string values = pk + ", " + std::to_string(layout_.noteEntity) + ", 1, " +
                         (n.title.empty() ? "NULL" : Sql(n.title)) + ", " + pk + ", " +
                         (n.locked ? "1" : "0") + ", " + (n.marked ? "1" : "0") + ", " +
                         std::to_string(n.created + 60) + ", " + Sql(Guid(n.pk)) + ", " +
                         (n.snippet.empty() ? "NULL" : Sql(n.snippet)) + ", " +
                         std::to_string(n.created);
    if (layout_.folderJoin) {
      db_.Exec("INSERT INTO Z_11NOTES VALUES (" + std::to_string(n.folder) + ", " + pk + ");");
    } else {
      columns += ", ZFOLDER";
      values += ", " + std::to_string(n.folder);
    }
    db_.Exec("INSERT INTO ZICCLOUDSYNCINGOBJECT (" + columns + ") VALUES (" + values + ");");
  }

  // The body row of note `pk` (same key).
  void Body(int pk, const Bytes& data) {
    db_.Exec("INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, Z_OPT, ZNOTE, ZDATA) VALUES (" +
             std::to_string(pk) + ", 18, 1, " + std::to_string(pk) + ", " + SqlBlob(data) + ");");
  }
  void TextBody(int pk, std::string_view text) { Body(pk, Gzip(NoteMessage(text))); }

  void Attachment(int pk, int note) {
    db_.Exec("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, Z_OPT, ZIDENTIFIER) VALUES (" +
             std::to_string(pk) + ", " + std::to_string(kAttachmentEntity) + ", 1, " +
             Sql(Guid(1000 + note)) + ");");
  }

  SqliteFile& Db() { return db_; }

 private:
  SqliteFile db_;
  StoreLayout layout_;
};

// The folders and live notes every store holds.
void WriteLiveNotes(StoreWriter& store) {
  store.Folder(1, "Notes", 0);
  store.Folder(2, "Recently Deleted", 1);
  store.Folder(3, "Work", 0);
  store.Note(NoteRow(10, "Shopping"));
  store.TextBody(10, "Shopping\nMilk\nEggs");
  store.Note(NoteRow(11, "Plans").In(3));
  store.Body(11, Gzip(NoteMessage("Plans\nSee \xEF\xBF\xBC", {"public.jpeg"})));
  store.Note(NoteRow(12, "Secret").Locked());
  std::mt19937 random(12);
  Bytes sealed(180);
  for (uint8_t& byte : sealed) byte = static_cast<uint8_t>(random());
  sealed[0] = 0x25;  // not the gzip magic
  store.Body(12, sealed);
  store.Note(NoteRow(13, "Old idea").In(2));
  store.TextBody(13, "Old idea\nsomething");
  store.Note(NoteRow(14, "Draft").Marked());
  store.TextBody(14, "Draft\nhalf written");
  store.Note(NoteRow(15, ""));  // an empty placeholder: neither title nor text
  store.TextBody(15, "");
  store.Note(NoteRow(16, "").Snippet("kept as the snippet"));  // no body row
  store.Attachment(30, 11);
}

// Text that no gzip stream of the fixture's size holds in less room.
std::string Filler() {
  std::string text = "Meeting moved to Friday:";
  for (int i = 0; i < 40; ++i) text += " " + std::to_string(i * 7919 % 997);
  return text;
}

const NoteItem* FindTitle(const std::vector<NoteItem>& notes, std::string_view title, int deleted) {
  for (const NoteItem& note : notes) {
    if (note.title == title && note.deleted == deleted) return &note;
  }
  return nullptr;
}

class NoteStoreTest : public ::testing::TestWithParam<StoreLayout> {
 protected:
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

TEST_P(NoteStoreTest, LiveNotesWithTitleDatesFolderAndBody) {
  const fs::path file = dir_ / "NoteStore.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLiveNotes(store);
  }
  std::vector<NoteItem> notes(1);
  notes[0].title = "earlier entry";
  ASSERT_EQ(ReadNoteStore(file, notes), kStatusOk);
  ASSERT_EQ(notes.size(), 7u);
  EXPECT_EQ(notes[0].title, "earlier entry");

  const NoteItem& shopping = notes[1];
  EXPECT_EQ(shopping.title, "Shopping");
  EXPECT_EQ(shopping.body, "Shopping\nMilk\nEggs");
  EXPECT_EQ(shopping.noteId, 10);
  EXPECT_EQ(shopping.deleted, 0);
  EXPECT_EQ(shopping.folder, "Notes");
  EXPECT_EQ(shopping.date, "2024-07-28 14:20:50");
  EXPECT_EQ(shopping.unixTime, 1722176450);
  EXPECT_EQ(shopping.modified, "2024-07-28 14:21:50");
  EXPECT_EQ(shopping.modifiedUnixTime, 1722176510);

  EXPECT_EQ(notes[2].title, "Plans");
  EXPECT_EQ(notes[2].body, "Plans\nSee [attachment: public.jpeg]");
  EXPECT_EQ(notes[2].folder, "Work");
  EXPECT_EQ(notes[3].title, "Secret");
  EXPECT_EQ(notes[3].body, "locked");
  EXPECT_EQ(notes[3].deleted, 0);
  // In "Recently Deleted", or marked for deletion: deleted by the user.
  EXPECT_EQ(notes[4].title, "Old idea");
  EXPECT_EQ(notes[4].folder, "Recently Deleted");
  EXPECT_EQ(notes[4].deleted, 1);
  EXPECT_EQ(notes[4].body, "Old idea\nsomething");
  EXPECT_EQ(notes[5].title, "Draft");
  EXPECT_EQ(notes[5].deleted, 1);
  // A note without a title or body row: its snippet, titled by it.
  EXPECT_EQ(notes[6].title, "kept as the snippet");
  EXPECT_EQ(notes[6].body, "kept as the snippet");
}

// No deleted note repeats a live one or another deleted one.
void ExpectNoRepeats(const std::vector<NoteItem>& notes) {
  for (size_t i = 0; i < notes.size(); ++i) {
    for (size_t j = 0; j < notes.size(); ++j) {
      if (i == j || notes[i].deleted == 0) continue;
      EXPECT_FALSE(notes[i].title == notes[j].title && notes[i].body == notes[j].body &&
                   (notes[j].deleted == 0 || j < i))
          << notes[i].title;
    }
  }
}

TEST_P(NoteStoreTest, DeletedNotesAreRecovered) {
  const fs::path file = dir_ / "NoteStore.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLiveNotes(store);
    for (int pk = 40; pk < 52; ++pk) {
      const std::string title = "Removed " + std::to_string(pk);
      store.Note(NoteRow(pk, title).Created(kCreated + pk));
      store.TextBody(pk, title + "\nwith its own words " + std::to_string(pk * 31));
    }
    store.Db().Exec(
        "DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE Z_PK IN (41, 44, 47, 50);"
        "DELETE FROM ZICNOTEDATA WHERE Z_PK IN (41, 44, 47, 50);");
  }
  std::vector<NoteItem> notes;
  ASSERT_EQ(ReadNoteStore(file, notes), kStatusOk);
  for (int pk : {40, 42, 43, 45, 46, 48, 49, 51}) {
    EXPECT_NE(FindTitle(notes, "Removed " + std::to_string(pk), 0), nullptr) << pk;
  }
  // The deleted notes, with their body and key; with their date and folder
  // where their note row survived (the b-tree's rebalancing after a delete
  // may rewrite a leaf and lose a freed row, more often for the wide rows of
  // the newer layouts).
  int withBody = 0;
  int withDate = 0;
  for (int pk : {41, 44, 47, 50}) {
    const NoteItem* note = FindTitle(notes, "Removed " + std::to_string(pk), 1);
    if (note == nullptr) continue;
    ++withBody;
    EXPECT_EQ(note->body,
              "Removed " + std::to_string(pk) + "\nwith its own words " + std::to_string(pk * 31));
    EXPECT_EQ(note->noteId, pk);
    if (!note->unixTime) continue;
    ++withDate;
    EXPECT_EQ(note->unixTime, 1722176450 + pk) << pk;
    EXPECT_EQ(note->folder, "Notes");
  }
  EXPECT_GE(withBody, 3);
  EXPECT_GE(withDate, 2);
  ExpectNoRepeats(notes);
}

TEST_P(NoteStoreTest, EarlierBodiesWithOtherTextAreRecovered) {
  const fs::path file = dir_ / "NoteStore.sqlite";
  {
    StoreWriter store(file, GetParam());
    WriteLiveNotes(store);
    // The shopping list grown (its first text is the beginning of the new
    // one: adds nothing), the plans rewritten with other text.
    store.Db().Exec("UPDATE ZICNOTEDATA SET ZDATA = " +
                    SqlBlob(Gzip(NoteMessage("Shopping\nMilk\nEggs\nand more, a longer list"))) +
                    " WHERE Z_PK = 10;");
    store.Db().Exec("UPDATE ZICNOTEDATA SET ZDATA = " +
                    SqlBlob(Gzip(NoteMessage("Plans\n" + Filler()))) + " WHERE Z_PK = 11;");
  }
  std::vector<NoteItem> notes;
  ASSERT_EQ(ReadNoteStore(file, notes), kStatusOk);
  const NoteItem* shopping = FindTitle(notes, "Shopping", 0);
  ASSERT_NE(shopping, nullptr);
  EXPECT_EQ(shopping->body, "Shopping\nMilk\nEggs\nand more, a longer list");
  EXPECT_EQ(FindTitle(notes, "Shopping", 1), nullptr);
  // The earlier text of the plans, as a deleted note of its own.
  const NoteItem* plans = FindTitle(notes, "Plans", 0);
  const NoteItem* earlier = FindTitle(notes, "Plans", 1);
  ASSERT_NE(plans, nullptr);
  ASSERT_NE(earlier, nullptr);
  EXPECT_EQ(plans->body, "Plans\n" + Filler());
  EXPECT_EQ(earlier->body, "Plans\nSee [attachment: public.jpeg]");
  EXPECT_EQ(earlier->noteId, 11);
  EXPECT_EQ(earlier->folder, "Work");
  EXPECT_EQ(earlier->date, plans->date);
  EXPECT_EQ(earlier->modified, "");
  ExpectNoRepeats(notes);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NoteStoreTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NoteStoreFailures, MissingFileOtherDatabaseAndGarbage) {
  TempDir dir;
  std::vector<NoteItem> notes(1);
  EXPECT_NE(ReadNoteStore(dir / "absent.sqlite", notes), kStatusOk);
  {
    SqliteFile other(dir / "other.sqlite");
    other.Exec("CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZTITLE VARCHAR);");
  }
  EXPECT_EQ(ReadNoteStore(dir / "other.sqlite", notes), kStatusMissing);
  {
    std::ofstream garbage(dir / "garbage.sqlite");
    garbage << std::string(8192, 'g');
  }
  EXPECT_NE(ReadNoteStore(dir / "garbage.sqlite", notes), kStatusOk);
  EXPECT_EQ(notes.size(), 1u);
}

// A real store (plaso's test data, iOS 15 era): every note SQLite lists
// with a title or text, four of them locked, one in a folder of its own.
TEST(NoteStoreReal, PlasoStoreMatchesSqlite) {
  SetTimeZone("UTC");
  const fs::path data = SharedDataDir();
  if (data.empty() || !fs::exists(data / "plaso" / "NoteStore.sqlite")) {
    GTEST_SKIP() << "shared sample data not found (plaso/NoteStore.sqlite)";
  }
  std::vector<NoteItem> notes;
  ASSERT_EQ(ReadNoteStore(data / "plaso" / "NoteStore.sqlite", notes), kStatusOk);
  // SQLite: 8 ICNote rows; one is an empty placeholder marked for deletion.
  ASSERT_EQ(notes.size(), 7u);
  int locked = 0;
  for (const NoteItem& note : notes) {
    EXPECT_EQ(note.deleted, 0) << note.title;
    EXPECT_FALSE(note.date.empty()) << note.title;
    if (note.body == "locked") ++locked;
  }
  EXPECT_EQ(locked, 4);
  const NoteItem* secret = FindTitle(notes, "My Secret Note", 0);
  ASSERT_NE(secret, nullptr);
  EXPECT_EQ(secret->date, "2020-03-28 00:42:31");
  EXPECT_EQ(secret->folder, "Notes");
  const NoteItem* super = FindTitle(notes, "My Super Secret Note", 0);
  ASSERT_NE(super, nullptr);
  EXPECT_EQ(super->folder, "My New Folder");
  const NoteItem* first = FindTitle(notes, "My First Note", 0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->body.starts_with("My First Note\n\nThis is my first note."));
}

}  // namespace
