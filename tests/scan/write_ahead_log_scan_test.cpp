// A backup whose databases keep their newest rows in a write-ahead log
// ("sms.db-wal" and the like, listed by the manifest): the scan reads the
// rows the log holds, carves what the log deleted, finds tables that exist
// only in the log, and never writes into the backup.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "fixture_backup.h"
#include "fixture_content.h"
#include "scan_fixtures.h"
#include "tests/common/ios_table_layouts.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << " in " << sql;
}

// Rewrites the stored database `domainPath` as a database in WAL mode that
// was never checkpointed: its main file holds no table, every page is in the
// log, stored as "<domainPath>-wal"; then `change` runs, into the log too.
void MoveIntoLog(const test::FixtureBackup& backup, const fs::path& work,
                 const std::string& domainPath, const std::function<void(sqlite3*)>& change) {
  const fs::path source = work / "source.db";
  const fs::path logged = work / "logged.db";
  fs::copy_file(backup.StoredPath(domainPath), source, fs::copy_options::overwrite_existing);
  fs::remove(logged);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  ASSERT_EQ(sqlite3_open(source.c_str(), &from), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(logged.c_str(), &to), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(from, "PRAGMA page_size", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const int pageSize = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  Exec(to, "PRAGMA page_size=" + std::to_string(pageSize));
  Exec(to, "PRAGMA journal_mode=WAL");
  Exec(to, "PRAGMA wal_autocheckpoint=0");
  Exec(to, "PRAGMA secure_delete=OFF");
  sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(sqlite3_backup_step(copy, -1), SQLITE_DONE);
  sqlite3_backup_finish(copy);
  change(to);
  // Copied while the connection is open: nothing is checkpointed.
  fs::copy_file(logged, backup.StoredPath(domainPath), fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(logged) += "-wal", backup.StoredPath(domainPath + "-wal"),
                fs::copy_options::overwrite_existing);
  sqlite3_close(to);
  sqlite3_close(from);
}

std::map<fs::path, uintmax_t> Files(const fs::path& folder) {
  std::map<fs::path, uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path()] = entry.file_size();
  }
  return files;
}

// A whole scan of the backup in `folder`, as the program runs it.
ScanResultSet ScanFolder(const fs::path& folder, const fs::path& appData) {
  BackupItem item;
  item.folder = folder.string();
  item.iosTwelveOrLater = 1;
  LocalBackupContext context(appData);
  context.SelectBackup(item);
  std::unique_ptr<IPhoneRecoveryParse> source = CreateRecoverySource(kSourceBackupFolder, &context);
  ScanDriver driver;
  EXPECT_EQ(driver.Run(*source, "", {}), kStatusOk);
  return driver.TakeResult();
}

TEST(WriteAheadLogScan, RowsOfTheLogAreReadAndItsDeletedRowsCarved) {
  setenv("TZ", "UTC", 1);
  tzset();
  test::TempDir dir;
  const fs::path folder = dir.path() / "root" / "phone";
  test::FixtureBackup backup(folder, test::FixtureBackup::Generation::kManifestDb);
  const test::FixtureCounts expected = test::AddPhoneContent(backup, true);
  const std::string sms = "HomeDomain-Library/SMS/sms.db";
  const std::string calls = "HomeDomain-Library/CallHistoryDB/CallHistory.storedata";
  backup.AddFile("HomeDomain", "Library/SMS/sms.db-wal", {});
  backup.AddFile("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata-wal", {});
  backup.Finish("17.5");
  MoveIntoLog(backup, dir.path(), sms, [](sqlite3* db) {
    Exec(db,
         "INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_finished, "
         "is_from_me, is_read) VALUES (5, 'G5', 'Written after the last checkpoint', 1, 'SMS', "
         "636286200000000000, 1, 0, 1)");
    Exec(db, "DELETE FROM message WHERE ROWID = 1");
  });
  MoveIntoLog(backup, dir.path(), calls, [](sqlite3*) {});
  const std::map<fs::path, uintmax_t> before = Files(folder);

  const ScanResultSet result = ScanFolder(folder, dir.path() / "appdata");

  std::map<std::string, int> live;
  std::map<std::string, int> deleted;
  for (const auto& [key, messages] : result.messages) {
    for (const MessageItem& message : messages) ++(message.deleted ? deleted : live)[message.text];
  }
  EXPECT_EQ(live["Written after the last checkpoint"], 1);
  EXPECT_EQ(live["Are we still on for lunch tomorrow?"], 0);
  EXPECT_EQ(deleted["Are we still on for lunch tomorrow?"], 1);
  int liveCount = 0;
  for (const auto& [text, count] : live) liveCount += count;
  EXPECT_EQ(liveCount, expected.liveMessages);  // one added, one deleted

  // The call table is only in the log: the library's look at the layout
  // sees it too.
  const auto liveCalls = std::count_if(result.calls.begin(), result.calls.end(),
                                       [](const CallItem& call) { return call.deleted == 0; });
  EXPECT_EQ(liveCalls, expected.liveCalls);
  for (const ScanProblem& problem : result.problems) ADD_FAILURE() << problem.reason;

  // The backup is as it was: no "-shm", no checkpoint.
  EXPECT_EQ(Files(folder), before);
}

// A photo moved to Recently Deleted after the library's last checkpoint: only
// the library's log says so, and the photo is listed as deleted.
TEST(WriteAheadLogScan, ThePhotoLibraryIsReadWithItsLog) {
  setenv("TZ", "UTC", 1);
  tzset();
  test::TempDir dir;
  const fs::path folder = dir.path() / "root" / "phone";
  test::FixtureBackup backup(folder, test::FixtureBackup::Generation::kManifestDb);
  const std::string library = "CameraRollDomain-Media/PhotoData/Photos.sqlite";
  backup.AddDatabase(
      "CameraRollDomain", "Media/PhotoData/Photos.sqlite",
      std::string(ios_layouts::kPhotoAsset17) + ";" +
          std::string(ios_layouts::kPhotoAdditionalAttributes17) +
          ";INSERT INTO ZASSET (Z_PK, Z_ENT, Z_OPT, ZKIND, ZTRASHEDSTATE, ZDATECREATED, "
          "ZDIRECTORY, ZFILENAME) VALUES (1, 3, 1, 0, 0, 730000000, 'DCIM/100APPLE', "
          "'IMG_0001.JPG'), (2, 3, 1, 0, 0, 730000100, 'DCIM/100APPLE', 'IMG_0002.JPG');");
  backup.AddFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite-wal", {});
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", test::JpegFile());
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.JPG", test::JpegFile());
  backup.Finish("17.5");
  MoveIntoLog(backup, dir.path(), library, [](sqlite3* db) {
    Exec(db, "UPDATE ZASSET SET ZTRASHEDSTATE = 1, ZTRASHEDDATE = 731000000 WHERE Z_PK = 1");
  });
  const std::map<fs::path, uintmax_t> before = Files(folder);

  const ScanResultSet result = ScanFolder(folder, dir.path() / "appdata");

  std::map<std::string, int32_t> deleted;
  for (const MediaItem& photo : result.cameraRoll) deleted[photo.name] = photo.deleted;
  EXPECT_EQ(deleted, (std::map<std::string, int32_t>{{"IMG_0001.JPG", 1}, {"IMG_0002.JPG", 0}}));
  for (const ScanProblem& problem : result.problems) ADD_FAILURE() << problem.reason;
  EXPECT_EQ(Files(folder), before);
}

}  // namespace
}  // namespace retrivo
