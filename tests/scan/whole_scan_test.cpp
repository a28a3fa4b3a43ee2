// Whole scans of synthetic backups through the backup-folder source and the
// scan driver.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "fixture_backup.h"
#include "fixture_content.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

// Each test builds synthetic backups under root/<name> in its own temporary folder and scans them
// with the backup-folder source; app data goes to appdata beside them.
class WholeScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TZ is set to UTC and tzset applied before any scan, so results do not depend on the
    // machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // A backup of the given generation under the temporary folder.
  test::FixtureCounts MakeBackup(const std::string& name, bool newer) {
    // newer picks the Manifest.db layout, otherwise the older Manifest.mbdb one.
    test::FixtureBackup backup(dir_.path() / "root" / name,
                               newer ? test::FixtureBackup::Generation::kManifestDb
                                     : test::FixtureBackup::Generation::kManifestMbdb);
    // Live item counts per category of the content added, for comparing with the scan.
    const test::FixtureCounts counts = test::AddPhoneContent(backup, newer);
    backup.Finish(newer ? "14.3" : "6.1.3");
    return counts;
  }

  // The backup item is filled by hand: its folder, and whether it is iOS 12 or later, which must
  // match the generation made.
  BackupItem Item(const std::string& name, bool newer) const {
    BackupItem item;
    item.folder = (dir_.path() / "root" / name).string();
    item.iosTwelveOrLater = newer ? 1 : 0;
    return item;
  }

  // Scans `item` with a fresh source on `context`.
  Status Scan(LocalBackupContext& context, const BackupItem& item, ScanDriver& driver,
              ScanDriver::ProgressListener listener = {}) {
    context.SelectBackup(item);
    // The source is kept in the fixture; making the next one releases the previous source.
    source_ = CreateRecoverySource(kSourceBackupFolder, &context);
    return driver.Run(*source_, "", std::move(listener));
  }

  test::TempDir dir_;
  std::unique_ptr<IPhoneRecoveryParse> source_;
};

// Items not marked deleted.
int64_t Live(const CategoryCount& count) {
  return count.items - count.deleted;
}

// Names in result order, so comparing them checks the order too.
std::vector<std::string> Names(const std::vector<MediaItem>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) names.push_back(item.name);
  return names;
}

TEST_F(WholeScanTest, BothGenerationsFillEveryCategory) {
  // The same content is built in both layouts and must give the same result.
  for (const bool newer : {true, false}) {
    SCOPED_TRACE(newer ? "Manifest.db" : "Manifest.mbdb");
    const std::string name = newer ? "newer" : "older";
    const test::FixtureCounts expected = MakeBackup(name, newer);
    // Each round gets a new context on the same appdata folder.
    LocalBackupContext context(dir_.path() / "appdata");
    ScanDriver driver;
    std::vector<int32_t> percents;
    ASSERT_EQ(Scan(context, Item(name, newer), driver,
                   [&](int32_t percent, ScanStep) { percents.push_back(percent); }),
              kStatusOk);
    const ScanResultSet& result = driver.Result();
    // The context records which manifest it found.
    EXPECT_EQ(context.hasManifestDb, newer ? 1 : 0);

    // The movie is expected before the picture.
    EXPECT_EQ(Names(result.cameraRoll), (std::vector<std::string>{"IMG_0001.MOV", "IMG_0002.JPG"}));
    EXPECT_EQ(Names(result.photoStream), std::vector<std::string>{"IMG_0050.JPG"});
    ASSERT_EQ(result.messageAttachments.size(), 1u);
    EXPECT_EQ(result.messageAttachments[0].name, "IMG_0100.PNG");
    ASSERT_EQ(result.appFiles.size(), 2u);
    EXPECT_EQ(result.appFiles[0].name, "clip.MP4");
    // App files carry the name of the app they came from.
    EXPECT_EQ(result.appFiles[0].appName, "example.Camera");
    EXPECT_EQ(result.appFiles[1].name, "cover.JPG");
    EXPECT_EQ(Names(result.whatsAppAttachments), std::vector<std::string>{"photo.JPG"});

    const auto counts = CountCategories(result);
    auto at = [&](ScanCategory c) { return counts[static_cast<size_t>(c)]; };
    // Live counts must equal what the fixture put in; deleted rows come on top of them.
    EXPECT_EQ(Live(at(ScanCategory::kMessages)), expected.liveMessages);
    EXPECT_EQ(Live(at(ScanCategory::kContacts)), expected.liveContacts);
    EXPECT_EQ(Live(at(ScanCategory::kCalls)), expected.liveCalls);
    EXPECT_EQ(Live(at(ScanCategory::kNotes)), expected.liveNotes);
    EXPECT_EQ(Live(at(ScanCategory::kWhatsApp)), expected.liveWhatsApp);
    // Each database had one row deleted without vacuum.
    for (ScanCategory c : {ScanCategory::kMessages, ScanCategory::kContacts, ScanCategory::kCalls,
                           ScanCategory::kNotes, ScanCategory::kWhatsApp}) {
      EXPECT_GE(at(c).deleted, 1) << ScanCategoryName(c);
    }
    // The live counts seen by other threads match the result.
    EXPECT_EQ(driver.Count(ScanCategory::kMessages).items, at(ScanCategory::kMessages).items);

    // Prepare reports 0 and 1; the steps share every point left up to 99.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 99);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  }
}

TEST_F(WholeScanTest, MissingManifestEndsWith87) {
  MakeBackup("newer", true);
  // With Manifest.db gone, the scan fails outright and nothing is collected.
  std::filesystem::remove(dir_.path() / "root" / "newer" / "Manifest.db");
  LocalBackupContext context(dir_.path() / "appdata");
  ScanDriver driver;
  EXPECT_EQ(Scan(context, Item("newer", true), driver), kStatusMissing);
  EXPECT_EQ(driver.Outcome(), ScanOutcome::kFailed);
  EXPECT_TRUE(driver.Result().cameraRoll.empty());
  EXPECT_NE(ScanStatusText(kStatusMissing).find("manifest"), std::string::npos);
}

TEST_F(WholeScanTest, MissingDatabaseLeavesItsCategoryEmpty) {
  MakeBackup("newer", true);
  // A second FixtureBackup of the same folder and generation, used here only to find where a file
  // is stored.
  test::FixtureBackup layout(dir_.path() / "root" / "newer",
                             test::FixtureBackup::Generation::kManifestDb);
  std::filesystem::remove(layout.StoredPath("HomeDomain-Library/Notes/notes.sqlite"));
  std::filesystem::remove(layout.StoredPath("HomeDomain-Library/SMS/sms.db"));
  LocalBackupContext context(dir_.path() / "appdata");
  ScanDriver driver;
  // Missing databases do not fail the scan; contacts and WhatsApp attachments are still read.
  EXPECT_EQ(Scan(context, Item("newer", true), driver), kStatusOk);
  EXPECT_TRUE(driver.Result().notes.empty());
  EXPECT_TRUE(driver.Result().messages.empty());
  EXPECT_EQ(Live(driver.Count(ScanCategory::kContacts)), 2);
  EXPECT_EQ(driver.Result().whatsAppAttachments.size(), 1u);
}

// Each damage to a listed database gives one problem naming the file as the
// manifest names it; the scan goes on and ends with 0.
TEST_F(WholeScanTest, DamagedDatabasesAreReportedAsProblems) {
  struct Case {
    const char* domainPath;
    const char* category;
    std::function<void(const std::filesystem::path&)> damage;
    const char* reason;  // start of the reason
  };
  // Returns a damage action that overwrites the file with `bytes`, captured by value so each case
  // keeps its own; an empty string leaves a zero-length file.
  const auto writeBytes = [](std::string bytes) {
    return [bytes](const std::filesystem::path& file) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
  };
  // Each case damages one stored file; the problem must carry its category, the file's domain path
  // and a reason starting with the given text.
  const Case cases[] = {
      {"HomeDomain-Library/SMS/sms.db", "Messages",
       [](const std::filesystem::path& file) { std::filesystem::remove(file); },
       "listed in the manifest but missing"},
      {"HomeDomain-Library/Notes/notes.sqlite", "Notes", writeBytes("plain text, not SQLite"),
       "not an SQLite database"},
      {"HomeDomain-Library/AddressBook/AddressBook.sqlitedb", "Contacts", writeBytes(""),
       "empty file"},
      {"HomeDomain-Library/CallHistoryDB/CallHistory.storedata", "Call History",
       [](const std::filesystem::path& file) {
         // Cuts the last 100 bytes off the call history database.
         std::filesystem::resize_file(file, std::filesystem::file_size(file) - 100);
       },
       "cut short"},
      {"HomeDomain-Library/SMS/sms.db", "Messages",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         // A folder now stands where the database file was.
         std::filesystem::create_directory(file);
       },
       "not a regular file"},
      // A link to a whole database elsewhere (here: the same one) is not
      // followed: it could lead to any file of the user's, or to /dev/zero.
      {"HomeDomain-Library/SMS/sms.db", "Messages",
       [](const std::filesystem::path& file) {
         // The link's relative target resolves from the link's own folder, so ../moved.db reaches
         // the moved database.
         std::filesystem::rename(file, file.parent_path().parent_path() / "moved.db");
         std::filesystem::create_symlink("../moved.db", file);
       },
       "a symbolic link (not followed)"},
      // A FIFO would block whoever opens it for reading until a writer came.
      {"HomeDomain-Library/Notes/notes.sqlite", "Notes",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       "not a regular file but a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domainPath);
    // A fresh backup for each case; the previous one was removed at the end of the loop.
    MakeBackup("newer", true);
    test::FixtureBackup layout(dir_.path() / "root" / "newer",
                               test::FixtureBackup::Generation::kManifestDb);
    c.damage(layout.StoredPath(c.domainPath));
    ::alarm(60);  // a hang on a FIFO ends the program, not the ctest timeout
    LocalBackupContext context(dir_.path() / "appdata");
    ScanDriver driver;
    // Damage to one listed database still ends the scan with kStatusOk.
    EXPECT_EQ(Scan(context, Item("newer", true), driver), kStatusOk);
    const auto& problems = driver.Result().problems;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].category, c.category);
    EXPECT_EQ(problems[0].file, c.domainPath);
    // rfind at position 0 matches only at the start, so this checks that the reason begins with
    // the expected text.
    EXPECT_EQ(problems[0].reason.rfind(c.reason, 0), 0u) << problems[0].reason;
    EXPECT_GT(driver.Result().whatsApp.size(), 0u) << "the rest is still read";
    ::alarm(0);
    // Only root is removed, so the next MakeBackup starts from nothing; appdata stays.
    std::filesystem::remove_all(dir_.path() / "root");
  }
}

// Manifest.db as a link or a FIFO: the scan stops with the manifest named,
// promptly, and never reads a manifest from elsewhere.
TEST_F(WholeScanTest, ALinkedOrSpecialManifestIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> replace;
    const char* reason;
  };
  const Case cases[] = {
      {"link",
       [](const std::filesystem::path& manifest) {
         // The real manifest is moved two folders up and reached through a relative link.
         std::filesystem::rename(manifest, manifest.parent_path().parent_path() / "elsewhere.db");
         std::filesystem::create_symlink("../elsewhere.db", manifest);
       },
       "a symbolic link (not followed)"},
      {"FIFO",
       [](const std::filesystem::path& manifest) {
         std::filesystem::remove(manifest);
         ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
       },
       "not a regular file but a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeBackup("newer", true);
    // The backup's own Manifest.db is replaced.
    c.replace(dir_.path() / "root" / "newer" / "Manifest.db");
    ::alarm(60);
    LocalBackupContext context(dir_.path() / "appdata");
    ScanDriver driver;
    // Any non-OK status will do; the problem list says why.
    EXPECT_NE(Scan(context, Item("newer", true), driver), kStatusOk);
    ::alarm(0);
    ASSERT_EQ(driver.Result().problems.size(), 1u);
    // The manifest is named by its file name alone, and the reason must match exactly.
    EXPECT_EQ(driver.Result().problems[0].file, "Manifest.db");
    EXPECT_EQ(driver.Result().problems[0].reason, c.reason);
    // Nothing was collected once the manifest was refused.
    EXPECT_TRUE(driver.Result().messages.empty());
    std::filesystem::remove_all(dir_.path() / "root");
  }
}

// A media file of the backup replaced by a link (to a picture of the
// user's) or a FIFO is left out and named; every other file is still found.
TEST_F(WholeScanTest, LinkedOrSpecialMediaFilesAreLeftOutAndNamed) {
  MakeBackup("newer", true);
  test::FixtureBackup layout(dir_.path() / "root" / "newer",
                             test::FixtureBackup::Generation::kManifestDb);
  const std::filesystem::path picture =
      layout.StoredPath("CameraRollDomain-Media/DCIM/100APPLE/IMG_0002.JPG");
  const std::filesystem::path usersOwn = dir_.path() / "users-own.jpg";
  // The picture is moved outside the backup, and its stored path becomes an absolute link to it.
  std::filesystem::rename(picture, usersOwn);
  std::filesystem::create_symlink(usersOwn, picture);
  const std::filesystem::path attachment =
      layout.StoredPath("AppDomain-com.example.Reader-Documents/cover.jpg");
  std::filesystem::remove(attachment);
  // The app's document becomes a FIFO.
  ASSERT_EQ(::mkfifo(attachment.c_str(), 0600), 0);

  ::alarm(60);
  LocalBackupContext context(dir_.path() / "appdata");
  ScanDriver driver;
  EXPECT_EQ(Scan(context, Item("newer", true), driver), kStatusOk);
  ::alarm(0);
  const ScanResultSet& result = driver.Result();
  // Only the movie is left in the camera roll.
  EXPECT_EQ(Names(result.cameraRoll), std::vector<std::string>{"IMG_0001.MOV"});
  // Only clip.MP4 remains of the app files.
  ASSERT_EQ(result.appFiles.size(), 1u);
  EXPECT_EQ(result.appFiles[0].name, "clip.MP4");
  std::vector<std::string> named;
  for (const ScanProblem& problem : result.problems) {
    // Each problem as category: file: reason, checked in full and in order.
    named.push_back(problem.category + ": " + problem.file + ": " + problem.reason);
  }
  // The camera roll problem comes before the app files one, and each file is named by its path in
  // the manifest.
  EXPECT_EQ(named, (std::vector<std::string>{
                       "Camera Roll: CameraRollDomain-Media/DCIM/100APPLE/IMG_0002.JPG: a "
                       "symbolic link (not followed)",
                       "App Files: AppDomain-com.example.Reader-Documents/cover.jpg: not a "
                       "regular file but a FIFO"}));
}

TEST_F(WholeScanTest, ADatabaseOfAnUnknownLayoutAndADamagedManifestAreNamed) {
  MakeBackup("newer", true);
  test::FixtureBackup layout(dir_.path() / "root" / "newer",
                             test::FixtureBackup::Generation::kManifestDb);
  const std::filesystem::path notes = layout.StoredPath("HomeDomain-Library/Notes/notes.sqlite");
  std::filesystem::remove(notes);
  sqlite3* db = nullptr;
  // A valid SQLite database with an unrelated table replaces notes.sqlite.
  ASSERT_EQ(sqlite3_open(notes.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE something_else(a)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    LocalBackupContext context(dir_.path() / "appdata");
    ScanDriver driver;
    EXPECT_EQ(Scan(context, Item("newer", true), driver), kStatusOk);
    ASSERT_EQ(driver.Result().problems.size(), 1u);
    // The reason names the table that was looked for.
    EXPECT_EQ(driver.Result().problems[0].reason, "a layout we do not know (no table ZNOTE)");
  }
  // Manifest.db is overwritten with text.
  std::ofstream(dir_.path() / "root" / "newer" / "Manifest.db", std::ios::trunc) << "garbage";
  LocalBackupContext context(dir_.path() / "appdata");
  ScanDriver driver;
  // A damaged manifest fails the scan, with one problem naming it.
  EXPECT_NE(Scan(context, Item("newer", true), driver), kStatusOk);
  ASSERT_EQ(driver.Result().problems.size(), 1u);
  EXPECT_EQ(driver.Result().problems[0].file, "Manifest.db");
  EXPECT_EQ(driver.Result().problems[0].reason, "not an SQLite database");
}

TEST_F(WholeScanTest, StopDuringEveryStepEndsPromptly) {
  MakeBackup("newer", true);
  const ScanStep steps[] = {ScanStep::kPrepare,       ScanStep::kCameraMedia,
                            ScanStep::kMessages,      ScanStep::kMessageAttachments,
                            ScanStep::kContacts,      ScanStep::kCalls,
                            ScanStep::kNotes,         ScanStep::kAppFiles,
                            ScanStep::kWhatsAppChats, ScanStep::kWhatsAppAttachments};
  // One context serves every run; each run gets its own driver.
  LocalBackupContext context(dir_.path() / "appdata");
  for (const ScanStep step : steps) {
    ScanDriver driver;
    ScanStep stoppedIn = ScanStep::kDone;
    const Status status =
        Scan(context, Item("newer", true), driver, [&](int32_t, ScanStep current) {
          // The stop is asked only at the first report of the chosen step; later reports find
          // stoppedIn already set.
          if (current == step && stoppedIn == ScanStep::kDone) {
            stoppedIn = current;
            driver.RequestStop();
          }
        });
    // Each stop ends the run with kStatusStopped, and the listener saw the chosen step.
    EXPECT_EQ(status, kStatusStopped) << ScanStepName(step);
    EXPECT_EQ(stoppedIn, step) << ScanStepName(step);
    EXPECT_EQ(driver.Outcome(), ScanOutcome::kCancelled);
  }
}

TEST_F(WholeScanTest, ASecondScanOfAnotherBackupStartsEmpty) {
  MakeBackup("newer", true);
  // An older-layout backup holding a single camera roll picture.
  test::FixtureBackup other(dir_.path() / "root" / "other",
                            test::FixtureBackup::Generation::kManifestMbdb);
  other.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_9000.JPG", test::JpegFile());
  other.Finish("9.3");

  LocalBackupContext context(dir_.path() / "appdata");
  ScanDriver driver;
  ASSERT_EQ(Scan(context, Item("newer", true), driver), kStatusOk);
  ASSERT_FALSE(driver.Result().messages.empty());
  // The same driver and context scan the other backup.
  ASSERT_EQ(Scan(context, Item("other", false), driver), kStatusOk);
  EXPECT_EQ(Names(driver.Result().cameraRoll), std::vector<std::string>{"IMG_9000.JPG"});
  // Nothing from the first backup is left over.
  EXPECT_TRUE(driver.Result().messages.empty());
  EXPECT_TRUE(driver.Result().whatsAppAttachments.empty());
  // The context now points at the second backup's folder.
  EXPECT_EQ(context.backupFolder, dir_.path() / "root" / "other");
}

TEST_F(WholeScanTest, FactoryKindsAndForwarding) {
  LocalBackupContext context(dir_.path() / "appdata");
  // An unknown kind, or a null context, gives no source.
  EXPECT_EQ(CreateRecoverySource(2, &context), nullptr);
  EXPECT_EQ(CreateRecoverySource(kSourceBackupFolder, nullptr), nullptr);
  auto folder = CreateRecoverySource(kSourceBackupFolder, &context);
  ASSERT_NE(folder, nullptr);
  // The folder source answers true and kStatusOk to these calls with these arguments.
  EXPECT_TRUE(folder->ReadsBackupFolder(0));
  EXPECT_EQ(folder->Reserved(7), kStatusOk);

  // The work folder is private; each context's run folder (decrypted files,
  // preview copies) is its own and goes with it.
  const auto work = dir_.path() / "appdata" / "retrivo";
  // The work folder must give no permissions to others.
  EXPECT_EQ(std::filesystem::status(work).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);
  const auto runs = [&work] {
    // With the error code, a missing runs folder counts as zero entries rather than throwing.
    std::error_code ec;
    return std::distance(std::filesystem::directory_iterator(work / "runs", ec),
                         std::filesystem::directory_iterator());
  };
  // The outer context's run folder is already counted.
  const auto before = runs();
  {
    LocalBackupContext next(dir_.path() / "appdata");
    // A new context adds one run folder, and its destruction removes it.
    EXPECT_EQ(runs(), before + 1);
  }
  EXPECT_EQ(runs(), before);
}

TEST_F(WholeScanTest, ContextListsTheBackupRoot) {
  const auto appData = dir_.path() / "appdata";
  const auto root = appData / "Apple Computer" / "MobileSync" / "Backup";
  // Two folders, one of them hidden, and a plain file under the default backup root.
  std::filesystem::create_directories(root / "aaaa");
  std::filesystem::create_directories(root / ".hidden");
  test::WriteFile(root / "file", test::JpegFile());
  // Cleared before the context is made, so the listing below is of the root under appData.
  unsetenv("RETRIVO_BACKUP_ROOT");
  LocalBackupContext context(appData);
  std::vector<std::string> names;
  for (const auto& folder : context.backupFolders) names.push_back(folder.filename().string());
  std::sort(names.begin(), names.end());
  // The hidden entry is left out; the plain file is listed beside the folder.
  EXPECT_EQ(names, (std::vector<std::string>{"aaaa", "file"}));
  // With no backup selected yet, backupFolder is the root itself.
  EXPECT_EQ(context.backupFolder, root);
}

}  // namespace
}  // namespace retrivo
