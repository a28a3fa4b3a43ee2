// The photo library reader: asset rows of the current and older layouts read
// by column names, the trash state, original names, dates and positions, and
// purged rows carved from deleted space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "appdb_fixtures.h"
#include "dbrecovery/apps/photos_db.h"

using namespace retrivo;
using namespace retrivo::dbrecovery;
using namespace appdb_test;

namespace {

// Layouts as Core Data writes them (key, entity, version, integers, keys of
// related rows, times and reals, texts, blobs); column positions differ.
struct PhotoLayout {
  // Used as the SCOPED_TRACE text and as the stem of each layout's database file name, so each
  // label must be unique within kLayouts.
  const char* label;
  // The table that Insert writes to and that MakeLibrary updates and deletes from: ZASSET or
  // ZGENERICASSET.
  const char* assetTable;
  const char* assetSql;
  const char* attributesSql;  // nullptr: no such table
  // When false, Insert writes neither ZTRASHEDSTATE nor ZTRASHEDDATE, and the test then expects
  // every asset to read as not trashed.
  bool hasTrash;
  // When false, Insert writes no ZLATITUDE/ZLONGITUDE, and the test expects both optionals to be
  // empty; the iOS 7 blob column ZLOCATIONDATA is never filled.
  bool hasPosition;
};

// Each entry runs through the same MakeLibrary and the same expectations; only the iOS 7 layout
// lacks the attributes table, so its original names are expected to be empty.
constexpr PhotoLayout kLayouts[] = {
    {"iOS 17 ZASSET", "ZASSET",
     "CREATE TABLE ZASSET ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
     "ZAVALANCHEKIND INTEGER, ZCOMPLETE INTEGER, ZHIDDEN INTEGER, ZKIND INTEGER, ZKINDSUBTYPE "
     "INTEGER, ZSAVEDASSETTYPE INTEGER, ZTRASHEDSTATE INTEGER, ZADDITIONALATTRIBUTES INTEGER, "
     "ZMOMENT INTEGER, ZTRASHEDBYPARTICIPANT INTEGER, ZADDEDDATE TIMESTAMP, ZDATECREATED "
     "TIMESTAMP, ZDURATION FLOAT, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZMODIFICATIONDATE TIMESTAMP, "
     "ZTRASHEDDATE TIMESTAMP, ZCLOUDASSETGUID VARCHAR, ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, "
     "ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR, ZIMAGEREQUESTHINTS BLOB, ZLOCATIONDATA BLOB )",
     "CREATE TABLE ZADDITIONALASSETATTRIBUTES ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
     "INTEGER, ZORIGINALFILESIZE INTEGER, ZORIGINALHEIGHT INTEGER, ZTIMEZONEOFFSET INTEGER, ZASSET "
     "INTEGER, ZEXIFTIMESTAMPSTRING VARCHAR, ZORIGINALFILENAME VARCHAR, ZTIMEZONENAME VARCHAR )",
     true, true},
    // An upgraded library: the columns of later releases were added at the end.
    {"iOS 12 ZGENERICASSET", "ZGENERICASSET",
     "CREATE TABLE ZGENERICASSET ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
     "ZCOMPLETE INTEGER, ZHEIGHT INTEGER, ZKIND INTEGER, ZWIDTH INTEGER, ZADDITIONALATTRIBUTES "
     "INTEGER, ZDATECREATED TIMESTAMP, ZMODIFICATIONDATE TIMESTAMP, ZDIRECTORY VARCHAR, ZFILENAME "
     "VARCHAR, ZUUID VARCHAR, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZTRASHEDSTATE INTEGER, "
     "ZTRASHEDDATE TIMESTAMP )",
     "CREATE TABLE ZADDITIONALASSETATTRIBUTES ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
     "INTEGER, ZASSET INTEGER, ZCREATORBUNDLEID VARCHAR, ZORIGINALFILENAME VARCHAR )",
     true, true},
    // The oldest libraries: no trash state, the position in a blob.
    {"iOS 7 ZGENERICASSET", "ZGENERICASSET",
     "CREATE TABLE ZGENERICASSET ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
     "ZCOMPLETE INTEGER, ZKIND INTEGER, ZADDITIONALATTRIBUTES INTEGER, ZDATECREATED TIMESTAMP, "
     "ZDIRECTORY VARCHAR, ZFILENAME VARCHAR, ZUNIFORMTYPEIDENTIFIER VARCHAR, ZLOCATIONDATA BLOB )",
     nullptr, false, false},
};

// Core Data times count seconds from this point. For example, 700000000 + 978307200 = 1678307200,
// which is 2023-03-08 20:26:40 UTC, the date expected for the first photo.
constexpr int64_t kCoreDataEpoch = 978307200;  // 2001-01-01 in Unix time

// One asset's values. The position is only written for layouts with hasPosition, and the trash
// state only for layouts with hasTrash.
struct AssetRow {
  int pk;
  int kind;
  const char* file;
  int trashed;
  double created;
  double latitude, longitude;
  int attributesKey;  // 0: NULL
};

// Builds the column list and the value list side by side, so each optional column adds its name
// and its value together. Z_ENT is always 3 and Z_OPT is always 7. std::to_string writes doubles
// with six decimals, so 700000000.5 becomes "700000000.500000".
void Insert(SqliteFile& db, const PhotoLayout& layout, const AssetRow& a) {
  std::string columns = "Z_PK, Z_ENT, Z_OPT, ZKIND, ZDATECREATED, ZDIRECTORY, ZFILENAME";
  std::string values = std::to_string(a.pk) + ", 3, 7, " + std::to_string(a.kind) + ", " +
                       std::to_string(a.created) + ", 'DCIM/100APPLE', " + Sql(a.file);
  // A zero key leaves ZADDITIONALATTRIBUTES NULL, so the reader can link that asset to its
  // attributes row only through the attributes row's ZASSET column.
  if (a.attributesKey != 0) {
    columns += ", ZADDITIONALATTRIBUTES";
    values += ", " + std::to_string(a.attributesKey);
  }
  if (layout.hasTrash) {
    columns += ", ZTRASHEDSTATE, ZTRASHEDDATE";
    // Every trashed row gets the same trash date; its integer part plus kCoreDataEpoch is the
    // trashedUnixTime the test expects.
    values += ", " + std::to_string(a.trashed) + ", " + (a.trashed ? "720000000.25" : "NULL");
  }
  if (layout.hasPosition) {
    columns += ", ZLATITUDE, ZLONGITUDE";
    values += ", " + std::to_string(a.latitude) + ", " + std::to_string(a.longitude);
  }
  db.Exec(std::string("INSERT INTO ") + layout.assetTable + " (" + columns + ") VALUES (" + values +
          ");");
}

// Writes only the five columns that both attributes layouts share, so the same call serves iOS 17
// and iOS 12. MakeLibrary calls it only when attributesSql is set.
void InsertAttributes(SqliteFile& db, int pk, int asset, const char* originalName) {
  db.Exec(
      "INSERT INTO ZADDITIONALASSETATTRIBUTES (Z_PK, Z_ENT, Z_OPT, ZASSET, ZORIGINALFILENAME) "
      "VALUES (" +
      std::to_string(pk) + ", 2, 1, " + std::to_string(asset) + ", " + Sql(originalName) + ");");
}

// A library of four photos and a video; one photo in "Recently Deleted"; one
// photo purged (its row deleted); one row rewritten (its old copy left in
// deleted space).
void MakeLibrary(const fs::path& file, const PhotoLayout& layout) {
  SqliteFile db(file);
  db.Exec(std::string(layout.assetSql) + ";");
  if (layout.attributesSql) db.Exec(std::string(layout.attributesSql) + ";");
  // Row 2 is trashed, has -180/-180 as its position (read back as no position) and has no
  // attributes key. Row 3 has kind 1, a video. Row 4 is purged below.
  const AssetRow rows[] = {
      {1, 0, "IMG_0001.HEIC", 0, 700000000.5, 52.516, 13.377, 11},
      {2, 0, "IMG_0002.HEIC", 1, 700000100, -180.0, -180.0, 0},
      {3, 1, "IMG_0003.MOV", 0, 700000200, 48.858, 2.294, 13},
      {4, 0, "IMG_0004.JPG", 0, 700000300, 40.689, -74.044, 0},
  };
  for (const AssetRow& row : rows) Insert(db, layout, row);
  if (layout.attributesSql) {
    InsertAttributes(db, 11, 1, "IMG_1234.HEIC");    // joined by ZADDITIONALATTRIBUTES
    InsertAttributes(db, 12, 2, "Screenshot.HEIC");  // joined by its ZASSET alone
    InsertAttributes(db, 13, 3, "clip.mov");
  }
  // The rewrite first: a new cell written later could take the purged row's
  // space.
  db.Exec(std::string("UPDATE ") + layout.assetTable +
          " SET ZDIRECTORY = 'DCIM/100APPLE', Z_OPT = 123456789 WHERE Z_PK = 1;");
  // Row 4 is removed after the rewrite. Its cell left in deleted space is expected back as
  // deleted, with rowId 0 and its original directory and date.
  db.Exec(std::string("DELETE FROM ") + layout.assetTable + " WHERE Z_PK = 4;");
}

// Returns the first asset with that file name, or nullptr. The pointer points into the vector,
// which is what lets the test compare it with &assets.back().
const PhotoAsset* Find(const std::vector<PhotoAsset>& assets, std::string_view file) {
  const auto it = std::find_if(assets.begin(), assets.end(),
                               [&](const PhotoAsset& a) { return a.fileName == file; });
  return it == assets.end() ? nullptr : &*it;
}

class PhotosTest : public ::testing::Test {
 protected:
  // Fixes the time zone so the expected date strings, built from fixed Core Data times, come out
  // the same on every machine.
  void SetUp() override { SetTimeZone("UTC"); }
  TempDir dir_;
};

// Each layout gets its own file in the same temp directory, and a failure is traced to the layout
// by its label.
TEST_F(PhotosTest, EveryLayoutGivesTheLibraryByColumnNames) {
  for (const PhotoLayout& layout : kLayouts) {
    SCOPED_TRACE(layout.label);
    const fs::path file = dir_ / (std::string(layout.label) + ".sqlite");
    MakeLibrary(file, layout);
    std::vector<PhotoAsset> assets;
    ASSERT_EQ(ReadPhotoAssets(file, assets), kStatusOk);
    // Three live rows, the purged one carved; the rewritten row's old copy is
    // not a second asset.
    ASSERT_EQ(assets.size(), 4u);

    const PhotoAsset* first = Find(assets, "IMG_0001.HEIC");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->deleted, 0);
    EXPECT_EQ(first->trashed, 0);
    EXPECT_EQ(first->kind, 0);
    EXPECT_EQ(first->rowId, 1);
    EXPECT_EQ(first->RelativePath(), "Media/DCIM/100APPLE/IMG_0001.HEIC");
    EXPECT_EQ(first->date, "2023-03-08 20:26:40");
    EXPECT_EQ(first->unixTime, 700000000 + kCoreDataEpoch);
    // Row 1 is linked through ZADDITIONALATTRIBUTES = 11; the trashed row below is found through
    // ZASSET = 2 alone.
    EXPECT_EQ(first->originalFileName, layout.attributesSql ? "IMG_1234.HEIC" : "");
    if (layout.hasPosition) {
      ASSERT_TRUE(first->latitude && first->longitude);
      EXPECT_DOUBLE_EQ(*first->latitude, 52.516);
      EXPECT_DOUBLE_EQ(*first->longitude, 13.377);
    } else {
      EXPECT_FALSE(first->latitude || first->longitude);
    }

    const PhotoAsset* trashed = Find(assets, "IMG_0002.HEIC");
    ASSERT_NE(trashed, nullptr);
    EXPECT_EQ(trashed->deleted, 0);
    EXPECT_EQ(trashed->trashed, layout.hasTrash ? 1 : 0);
    if (layout.hasTrash) {
      EXPECT_EQ(trashed->trashedUnixTime, 720000000 + kCoreDataEpoch);
    }
    EXPECT_FALSE(trashed->latitude || trashed->longitude);  // -180, -180: no position
    EXPECT_EQ(trashed->originalFileName, layout.attributesSql ? "Screenshot.HEIC" : "");

    const PhotoAsset* video = Find(assets, "IMG_0003.MOV");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->kind, 1);

    const PhotoAsset* purged = Find(assets, "IMG_0004.JPG");
    ASSERT_NE(purged, nullptr);
    EXPECT_EQ(purged->deleted, 1);
    // A carved row has lost its row id, so it reads as 0 rather than 4.
    EXPECT_EQ(purged->rowId, 0);
    EXPECT_EQ(purged->directory, "DCIM/100APPLE");
    EXPECT_EQ(purged->unixTime, 700000300 + kCoreDataEpoch);
    EXPECT_EQ(&assets.back(), purged);  // carved rows follow the live ones
  }
}

TEST_F(PhotosTest, FilesWithoutAnAssetTableOrUnreadableAreErrors) {
  const fs::path other = dir_ / "other.sqlite";
  {
    SqliteFile db(other);
    db.Exec("CREATE TABLE ZALBUM (Z_PK INTEGER PRIMARY KEY, ZTITLE VARCHAR);");
  }
  std::vector<PhotoAsset> assets(1);
  EXPECT_EQ(ReadPhotoAssets(other, assets), kStatusMissing);
  EXPECT_TRUE(assets.empty());
  EXPECT_NE(ReadPhotoAssets(dir_ / "missing.sqlite", assets), kStatusOk);
}

// All six rows are deleted, so anything listed must be carved. Only row 6 qualifies: rows 1 and 2
// contain "..", row 3 lies outside DCIM, row 4 has no extension, and row 5 has kind 7, unlike the
// 0 and 1 used elsewhere.
TEST_F(PhotosTest, CarvedRowsMustNameACameraFile) {
  const fs::path file = dir_ / "hostile.sqlite";
  {
    SqliteFile db(file);
    db.Exec(std::string(kLayouts[0].assetSql) + ";");
    // Deleted rows whose texts would lead outside the camera folders, or are
    // no file names at all.
    db.Exec(
        "INSERT INTO ZASSET (Z_PK, ZKIND, ZDIRECTORY, ZFILENAME) VALUES "
        "(1, 0, 'DCIM/../../etc', 'passwd.jpg'), (2, 0, 'DCIM/100APPLE', '../x.jpg'), "
        "(3, 0, 'Library/Caches', 'cache.jpg'), (4, 0, 'DCIM/100APPLE', 'NOEXTENSION'), "
        "(5, 7, 'DCIM/100APPLE', 'IMG_0005.JPG'), (6, 0, 'DCIM/100APPLE', 'IMG_0006.JPG');");
    // Empties the table so that no row is live and the reader's checks on carved rows alone decide
    // the result.
    db.Exec("DELETE FROM ZASSET;");
  }
  std::vector<PhotoAsset> assets;
  ASSERT_EQ(ReadPhotoAssets(file, assets), kStatusOk);
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].fileName, "IMG_0006.JPG");
  EXPECT_EQ(assets[0].deleted, 1);
}

// ---- Real libraries ---------------------------------------------------------------

TEST_F(PhotosTest, RealLibrariesGiveTheLiveRowsSqliteGives) {
  // An empty path means there is no real data folder, so the test skips instead of failing.
  const fs::path folder = RealDataDir("photos");
  if (folder.empty()) GTEST_SKIP() << "no real photo libraries (/work/realdata/photos)";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".sqlite") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<PhotoAsset> assets;
    ASSERT_EQ(ReadPhotoAssets(entry.path(), assets), kStatusOk);
    // ImmutableCount gives a negative count when the query fails, so a library without ZASSET is
    // counted from ZGENERICASSET.
    const char* table = ImmutableCount(entry.path(), "SELECT count(*) FROM ZASSET") >= 0
                            ? "ZASSET"
                            : "ZGENERICASSET";
    // Rows with an empty or NULL directory or file name are left out of this count, because `<>
    // ''` is never true for NULL; the reader is expected to list no live asset for them.
    const int64_t live =
        ImmutableCount(entry.path(), std::string("SELECT count(*) FROM ") + table +
                                         " WHERE ZDIRECTORY <> '' AND ZFILENAME <> ''");
    // On layouts without ZTRASHEDSTATE this count is negative; the max below turns that into an
    // expectation of no trashed assets.
    const int64_t trashed = ImmutableCount(
        entry.path(), std::string("SELECT count(*) FROM ") + table + " WHERE ZTRASHEDSTATE = 1");
    EXPECT_EQ(std::count_if(assets.begin(), assets.end(),
                            [](const PhotoAsset& a) { return a.deleted == 0; }),
              live);
    EXPECT_EQ(std::count_if(assets.begin(), assets.end(),
                            [](const PhotoAsset& a) { return a.trashed != 0; }),
              std::max<int64_t>(trashed, 0));  // -1: no such column
    ++files;
  }
  // Skips when the folder exists but holds no .sqlite file, so that a run that checked nothing is
  // not reported as a pass.
  if (files == 0) GTEST_SKIP() << "no real photo libraries in " << folder;
}

}  // namespace
