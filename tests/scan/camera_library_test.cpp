// The camera roll described by the photo library: photos in "Recently
// Deleted" and purged ones marked deleted, with their original names, dates
// and positions; through the scan, the counts, the selection and the CLI.
#include "engine/media/camera_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/catalogue/backup_catalogue.h"
#include "engine/media/media_type.h"
#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "fixture_backup.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using dbrecovery::PhotoAsset;
using namespace std::string_view_literals;

// Photo library dates count seconds from the Core Data reference date, and adding this offset
// gives Unix seconds. IMG_0001's ZDATECREATED of 730000000.5 becomes 730000000 + 978307200 =
// 1708307200, which the scan shows as 2024-02-19 01:46:40 UTC with the fraction dropped.
constexpr int64_t kCoreDataEpoch = 978307200;

// Builds a library row in DCIM/100APPLE from a name, a kind, the trashed and deleted flags and a
// Unix creation time. The date text is "date of " plus the file name, so a check can tell which
// row a file's date came from.
PhotoAsset Asset(std::string fileName, int kind, int trashed, int deleted, int64_t created) {
  PhotoAsset asset;
  asset.directory = "DCIM/100APPLE";
  asset.fileName = std::move(fileName);
  asset.kind = kind;
  asset.trashed = trashed;
  asset.deleted = deleted;
  asset.unixTime = created;
  asset.date = "date of " + asset.fileName;
  return asset;
}

// Describe looks up a camera-roll path in the library and fills the MediaItem from the matching
// row. IMG_0001.HEIC has two rows, a live one at 100 and a deleted one at 400, and the file takes
// the live one. A trashed row such as IMG_0002 counts as deleted. A .MOV with no row of its own
// takes its flag and time from the photo with the same stem in the same folder. IMG_0004.MOV, a
// kind 1 video row, is used directly.
TEST(CameraLibrary, DescribesFilesByLiveRowsThenCarvedRowsThenTheirLivePhoto) {
  std::vector<PhotoAsset> assets = {
      Asset("IMG_0001.HEIC", 0, 0, 0, 100),  // live, kept
      Asset("IMG_0002.HEIC", 0, 1, 0, 200),  // live, in Recently Deleted
      Asset("IMG_0003.JPG", 0, 0, 1, 300),   // purged: a carved row only
      Asset("IMG_0001.HEIC", 0, 1, 1, 400),  // an older copy of a live row
      Asset("IMG_0004.MOV", 1, 0, 0, 500),   // a video of its own
  };
  // Only the first row has an original name and a position. The cases can then show that these
  // reach the photo under either letter case but not its Live Photo movie IMG_0001.MOV.
  assets[0].originalFileName = "IMG_9999.HEIC";
  assets[0].latitude = 52.5;
  assets[0].longitude = 13.4;
  // The library takes the rows by move, and assets is not read again after this line.
  const CameraLibrary library(std::move(assets));

  // Each case gives a path and the deleted flag, original name and Unix time that Describe must
  // leave on the item. A nullopt time, with deleted 0 and no name, is what a fresh item holds when
  // nothing matched. IMG_0002.PNG shares a stem with a row but is not a .MOV, and IMG_0002.MOV
  // under 101APPLE is in another folder.
  const struct {
    const char* path;
    int32_t deleted;
    const char* originalName;
    std::optional<int64_t> unixTime;
  } cases[] = {
      {"Media/DCIM/100APPLE/IMG_0001.HEIC", 0, "IMG_9999.HEIC", 100},
      {"Media/DCIM/100APPLE/img_0001.heic", 0, "IMG_9999.HEIC", 100},  // letter case aside
      {"Media/DCIM/100APPLE/IMG_0002.HEIC", 1, "", 200},
      {"Media/DCIM/100APPLE/IMG_0003.JPG", 1, "", 300},
      // Live Photo motion parts follow their photo; no original name of theirs.
      {"Media/DCIM/100APPLE/IMG_0001.MOV", 0, "", 100},
      {"Media/DCIM/100APPLE/IMG_0002.MOV", 1, "", 200},
      {"Media/DCIM/100APPLE/IMG_0003.MOV", 1, "", 300},
      {"Media/DCIM/100APPLE/IMG_0004.MOV", 0, "", 500},
      // Files the library does not name stay as they are.
      {"Media/DCIM/100APPLE/IMG_0005.JPG", 0, "", std::nullopt},
      {"Media/DCIM/100APPLE/IMG_0002.PNG", 0, "", std::nullopt},
      {"Media/DCIM/101APPLE/IMG_0002.MOV", 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh item for each case keeps the result of one Describe call out of the next case.
    MediaItem item{1, "name", "stored"};
    library.Describe(c.path, item);
    EXPECT_EQ(item.deleted, c.deleted) << c.path;
    EXPECT_EQ(item.originalName, c.originalName) << c.path;
    EXPECT_EQ(item.unixTime, c.unixTime) << c.path;
  }
  // Date and position are checked outside the table, on the exact-name path. The date is the row's
  // own text passed through unchanged, and the coordinates are those set on assets[0].
  MediaItem first{1, "name", "stored"};
  library.Describe("Media/DCIM/100APPLE/IMG_0001.HEIC", first);
  EXPECT_EQ(first.date, "date of IMG_0001.HEIC");
  EXPECT_EQ(first.latitude, 52.5);
  EXPECT_EQ(first.longitude, 13.4);

  // Backup paths carry their domain as a "CameraRollDomain-" prefix; CameraRollRelativePath strips
  // it to give the "Media/..." form that Describe is given.
  EXPECT_EQ(CameraRollRelativePath("CameraRollDomain-Media/DCIM/100APPLE/IMG_0001.HEIC"),
            "Media/DCIM/100APPLE/IMG_0001.HEIC");
}

// ---- Through a scan of a current phone's backup ---------------------------------

// The photo library of an iOS 17 phone: five assets, one in Recently Deleted
// (its Live Photo movie beside it in DCIM), one purged, one trashed whose file
// the backup does not hold.
constexpr std::string_view kPhotoLibrarySql =
    "PRAGMA page_size=4096;"
    "CREATE TABLE ZASSET ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
    "ZCOMPLETE INTEGER, ZHIDDEN INTEGER, ZKIND INTEGER, ZKINDSUBTYPE INTEGER, ZTRASHEDSTATE "
    "INTEGER, ZADDITIONALATTRIBUTES INTEGER, ZADDEDDATE TIMESTAMP, ZDATECREATED TIMESTAMP, "
    "ZLATITUDE FLOAT, ZLONGITUDE FLOAT, ZTRASHEDDATE TIMESTAMP, ZDIRECTORY VARCHAR, ZFILENAME "
    "VARCHAR, ZUNIFORMTYPEIDENTIFIER VARCHAR, ZUUID VARCHAR );"
    "CREATE TABLE ZADDITIONALASSETATTRIBUTES ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT "
    "INTEGER, ZASSET INTEGER, ZORIGINALFILENAME VARCHAR );"
    "INSERT INTO ZASSET (Z_PK, Z_ENT, Z_OPT, ZKIND, ZKINDSUBTYPE, ZTRASHEDSTATE, "
    "ZADDITIONALATTRIBUTES, ZDATECREATED, ZLATITUDE, ZLONGITUDE, ZTRASHEDDATE, ZDIRECTORY, "
    "ZFILENAME) VALUES "
    "(1, 3, 1, 0, 0, 0, 1, 730000000.5, 51.5007, -0.1246, NULL, 'DCIM/100APPLE', "
    "'IMG_0001.HEIC'),"
    "(2, 3, 1, 0, 2, 1, 2, 730000100, -180, -180, 731000000, 'DCIM/100APPLE', 'IMG_0002.HEIC'),"
    "(3, 3, 1, 0, 0, 0, NULL, 730000200, 48.8584, 2.2945, NULL, 'DCIM/100APPLE', "
    "'IMG_0003.JPG'),"
    "(4, 3, 1, 1, 0, 0, NULL, 730000300, -180, -180, NULL, 'DCIM/100APPLE', 'IMG_0004.MOV'),"
    "(5, 3, 1, 0, 0, 1, NULL, 730000400, -180, -180, 731000100, 'DCIM/100APPLE', "
    "'IMG_0005.HEIC');"
    "INSERT INTO ZADDITIONALASSETATTRIBUTES VALUES (1, 2, 1, 1, 'IMG_4711.HEIC'), "
    "(2, 2, 1, 2, 'IMG_4712.HEIC');"
    "DELETE FROM ZASSET WHERE Z_PK = 3;";

// Content for each HEIC file in these fixture backups, made by test::Padded from a fixed header
// with a length argument of 2048.
std::vector<uint8_t> HeicHead() {
  return test::Padded(
      "\x00\x00\x00\x28"
      "ftypheic\x00\x00\x00\x00mif1MiHEMiPrmiafMiHBheic"sv,
      2048);
}

// A current phone's backup: the library above and the DCIM files.
void MakeCameraBackup(const fs::path& folder, bool withLibrary) {
  test::FixtureBackup backup(folder, test::FixtureBackup::Generation::kManifestDb);
  // Only with withLibrary does the backup hold Photos.sqlite, built from kPhotoLibrarySql. Without
  // it the scan has no library to consult and marks nothing deleted.
  if (withLibrary)
    backup.AddDatabase("CameraRollDomain", "Media/PhotoData/Photos.sqlite", kPhotoLibrarySql);
  // The library's IMG_0005.HEIC is never added, so its trashed row has no file and the scan lists
  // five files. IMG_0002.MOV has no row and is matched to IMG_0002.HEIC as its Live Photo movie.
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", HeicHead());
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.HEIC", HeicHead());
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.MOV", test::MovFile());
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0003.JPG", test::JpegFile());
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0004.MOV", test::MovFile());
  backup.Finish("17.3.1");
}

class CameraScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected dates are UTC strings, so TZ is set to UTC and tzset makes the C library reread
    // it before the scan converts any time to local time.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Builds the fixture under dir_, in a folder named after the flag, and selects it in a
  // LocalBackupContext whose app data lives in dir_/appdata. It then runs a ScanDriver over a
  // backup-folder recovery source. EXPECT_EQ is used rather than ASSERT_EQ because gtest's fatal
  // assertions only work in functions returning void, and this one returns the result.
  ScanResultSet Scan(bool withLibrary) {
    const fs::path folder = dir_.path() / (withLibrary ? "library" : "bare");
    MakeCameraBackup(folder, withLibrary);
    BackupItem item;
    item.folder = folder.string();
    item.iosTwelveOrLater = 1;
    LocalBackupContext context(dir_.path() / "appdata");
    context.SelectBackup(item);
    auto source = CreateRecoverySource(kSourceBackupFolder, &context);
    ScanDriver driver;
    EXPECT_EQ(driver.Run(*source, ""), kStatusOk);
    return driver.Result();
  }

  // Temporary folder holding this test's backups and app data.
  test::TempDir dir_;
};

// Finds the first camera-roll item whose name matches exactly and returns a pointer into result,
// or nullptr if there is none. The pointer is valid only while result lives.
const MediaItem* Named(const ScanResultSet& result, std::string_view name) {
  const auto it = std::find_if(result.cameraRoll.begin(), result.cameraRoll.end(),
                               [&](const MediaItem& item) { return item.name == name; });
  return it == result.cameraRoll.end() ? nullptr : &*it;
}

// IMG_0001.HEIC gets the original name IMG_4711.HEIC through ZADDITIONALATTRIBUTES 1.
// IMG_0002.HEIC has ZTRASHEDSTATE 1, so it is deleted, and it keeps IMG_4712.HEIC. The final
// DELETE removes IMG_0003.JPG's row; the file is reported deleted and has no original name, since
// its attributes link was NULL.
TEST_F(CameraScanTest, TrashedAndPurgedPhotosAreDeletedWithWhatTheLibraryKnows) {
  const ScanResultSet result = Scan(true);
  ASSERT_EQ(result.cameraRoll.size(), 5u);  // IMG_0005.HEIC is not in the backup
  const struct {
    const char* name;
    int32_t deleted;
    const char* originalName;
    int64_t created;
  } cases[] = {
      {"IMG_0001.HEIC", 0, "IMG_4711.HEIC", 730000000},
      {"IMG_0002.HEIC", 1, "IMG_4712.HEIC", 730000100},  // in Recently Deleted
      {"IMG_0002.MOV", 1, "", 730000100},                // its Live Photo movie
      {"IMG_0003.JPG", 1, "", 730000200},                // purged from the library
      {"IMG_0004.MOV", 0, "", 730000300},
  };
  for (const auto& c : cases) {
    const MediaItem* item = Named(result, c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(item->deleted, c.deleted) << c.name;
    EXPECT_EQ(item->originalName, c.originalName) << c.name;
    // Each time is the row's ZDATECREATED plus kCoreDataEpoch, and the movie takes its photo's
    // time.
    EXPECT_EQ(item->unixTime, c.created + kCoreDataEpoch) << c.name;
  }
  const MediaItem* first = Named(result, "IMG_0001.HEIC");
  EXPECT_EQ(first->date, "2024-02-19 01:46:40");
  ASSERT_TRUE(first->latitude && first->longitude);
  EXPECT_DOUBLE_EQ(*first->latitude, 51.5007);
  EXPECT_DOUBLE_EQ(*first->longitude, -0.1246);
  EXPECT_FALSE(Named(result, "IMG_0002.HEIC")->latitude);  // -180: no position
  const MediaItem* purged = Named(result, "IMG_0003.JPG");
  // The purged row keeps its position: although IMG_0003.JPG is gone from ZASSET, the scan still
  // reports its latitude of 48.8584.
  ASSERT_TRUE(purged->latitude);
  EXPECT_DOUBLE_EQ(*purged->latitude, 48.8584);

  // The counts and the selection count them as deleted rows.
  EXPECT_EQ(CountCategories(result)[static_cast<size_t>(ScanCategory::kCameraRoll)].deleted, 3);
  // BuildStatistics makes the selection entries from the rows. Counting the camera-roll entries in
  // container 0 with a nonzero deleted flag must give the same three as the category count.
  ScanRows rows(result);
  CStatisticsObj statistics;
  BuildStatistics(statistics, rows);
  int deletedEntries = 0;
  statistics.ForEachEntry([&](const void*, const SelectionEntry& entry) {
    if (entry.container == 0 && entry.category == kCategoryCameraRoll && entry.deleted != 0) {
      ++deletedEntries;
    }
  });
  EXPECT_EQ(deletedEntries, 3);
  // SetDeletedOnly on the camera-roll container returns true here and hides the live rows:
  // IMG_0001.HEIC gets hidden 1, while the purged IMG_0003.JPG stays at 0. The items are looked up
  // in rows.result, the set the statistics were built from, because Find takes an item pointer.
  EXPECT_TRUE(statistics.SetDeletedOnly(rows.ContainerOf(kCategoryCameraRoll), true));
  EXPECT_EQ(statistics.Find(Named(rows.result, "IMG_0001.HEIC"))->hidden, 1u);
  EXPECT_EQ(statistics.Find(Named(rows.result, "IMG_0003.JPG"))->hidden, 0u);
}

// Without Photos.sqlite every file has only plain listing values: no deleted flag, no original
// name and no time. A backup without a library records no problem.
TEST_F(CameraScanTest, WithoutALibraryNothingIsDeleted) {
  const ScanResultSet result = Scan(false);
  ASSERT_EQ(result.cameraRoll.size(), 5u);
  for (const MediaItem& item : result.cameraRoll) {
    EXPECT_EQ(item.deleted, 0) << item.name;
    EXPECT_EQ(item.originalName, "") << item.name;
    EXPECT_FALSE(item.unixTime) << item.name;
  }
  EXPECT_TRUE(result.problems.empty());
}

// Photos.sqlite is present but holds JPEG bytes, so it cannot be read as a database. The scan
// still returns kStatusOk and lists IMG_0001.HEIC as not deleted. The failure becomes exactly one
// problem, filed under "Camera Roll" with the library's domain path.
TEST_F(CameraScanTest, AnUnreadableLibraryIsAProblemAndTheFilesStayListed) {
  const fs::path folder = dir_.path() / "damaged";
  test::FixtureBackup backup(folder, test::FixtureBackup::Generation::kManifestDb);
  backup.AddFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", test::JpegFile(4096));
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", HeicHead());
  backup.Finish("17.3.1");
  BackupItem item;
  item.folder = folder.string();
  LocalBackupContext context(dir_.path() / "appdata");
  context.SelectBackup(item);
  auto source = CreateRecoverySource(kSourceBackupFolder, &context);
  ScanDriver driver;
  ASSERT_EQ(driver.Run(*source, ""), kStatusOk);
  const ScanResultSet& result = driver.Result();
  ASSERT_EQ(result.cameraRoll.size(), 1u);
  EXPECT_EQ(result.cameraRoll[0].deleted, 0);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].category, "Camera Roll");
  EXPECT_EQ(result.problems[0].file, kPhotoLibraryDomainPath);
}

// ---- The build's current-phone sample backup -------------------------------------

TEST(CurrentPhoneSample, CameraRollHasHeicPhotosAndTheDeletedOnes) {
  // The sample backup lives under the build folder, and the test is skipped rather than failed
  // until it exists.
  const fs::path folder =
      fs::path(RETRIVO_BINARY_DIR) / "sample-backups" / "00008120-001C3D4E5F60801E";
  if (!fs::exists(folder / "Info.plist")) {
    GTEST_SKIP() << "sample backups not made yet (build the sample_backups target)";
  }
  test::TempDir appData;
  LocalBackupContext context(appData.path());
  BackupItem item;
  // ReadBackupFolder fills item from the folder itself, where the fixture tests set item.folder by
  // hand.
  ASSERT_EQ(ReadBackupFolder(folder, item), kStatusOk);
  context.SelectBackup(item);
  auto source = CreateRecoverySource(kSourceBackupFolder, &context);
  ScanDriver driver;
  ASSERT_EQ(driver.Run(*source, ""), kStatusOk);
  const ScanResultSet& result = driver.Result();
  std::vector<std::string> deleted, all;
  // Collects every camera-roll name in scan order, and the deleted ones separately. It also checks
  // each stored file: DetectType must read it, and a name ending in .HEIC must be detected as
  // heic.
  for (const MediaItem& media : result.cameraRoll) {
    all.push_back(media.name);
    if (media.deleted != 0) deleted.push_back(media.name);
    std::string type;
    ASSERT_EQ(DetectType(media.storedPath, type), kStatusOk);
    if (media.name.ends_with(".HEIC")) {
      EXPECT_EQ(type, "heic") << media.name;
    }
  }
  // The names are compared as a sequence, so the scan's order of camera-roll items is part of what
  // is checked.
  EXPECT_EQ(all, (std::vector<std::string>{"IMG_0101.HEIC", "IMG_0102.HEIC", "IMG_0102.MOV",
                                           "IMG_0103.HEIC", "IMG_0104.MOV", "IMG_0105.PNG"}));
  EXPECT_EQ(deleted, (std::vector<std::string>{"IMG_0102.HEIC", "IMG_0102.MOV", "IMG_0103.HEIC"}));
  EXPECT_EQ(Named(result, "IMG_0105.PNG")->originalName, "Screenshot 2024-05-10.png");
  EXPECT_TRUE(result.problems.empty());
  const auto counts = CountCategories(result);
  // Each category must have at least one item, so the sample covers every category.
  for (size_t i = 0; i < kScanCategoryCount; ++i) {
    EXPECT_GT(counts[i].items, 0) << ScanCategoryName(static_cast<ScanCategory>(i));
  }
}

// ---- The command line -------------------------------------------------------------

TEST_F(CameraScanTest, CommandLineShowsAndExportsTheDeletedPhotos) {
  // The same fixture as Scan(true), run through the command line. scan --json writes to log, which
  // must hold the original name, IMG_0001's date in ISO UTC form (the same 1708307200 seconds as
  // above) and its latitude.
  const fs::path folder = dir_.path() / "backup";
  MakeCameraBackup(folder, true);
  const fs::path log = dir_.path() / "log.txt";
  ASSERT_EQ(test::RunCli(dir_.path(), "scan --json '" + folder.string() + "'", log), 0)
      << test::ReadText(log);
  const std::string json = test::ReadText(log);
  EXPECT_NE(json.find("\"originalName\": \"IMG_4711.HEIC\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"dateUtc\": \"2024-02-19T01:46:40Z\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"latitude\": 51.5007"), std::string::npos) << json;

  // An export limited to deleted rows and to the Camera Roll category must write just the three
  // deleted files into out/Camera Roll.
  const fs::path out = dir_.path() / "out";
  ASSERT_EQ(test::RunCli(dir_.path(),
                         "export --deleted-only --categories 'Camera Roll' '" + folder.string() +
                             "' '" + out.string() + "'",
                         log),
            0)
      << test::ReadText(log);
  std::vector<std::string> exported;
  for (const auto& entry : fs::directory_iterator(out / "Camera Roll")) {
    exported.push_back(entry.path().filename().string());
  }
  // directory_iterator yields entries in no set order, so the names are sorted before the
  // comparison.
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, (std::vector<std::string>{"IMG_0002.HEIC", "IMG_0002.MOV", "IMG_0003.JPG"}));
}

}  // namespace
}  // namespace retrivo
