// FIFOs and links where the program reads a backup's files or writes its
// own: nothing waits on a FIFO (it would block until a writer came), nothing
// is read or written through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbrecovery/sqlite/sqlite_file_parser.h"
#include "engine/media/heic_conversion.h"
#include "engine/media/media_categories.h"
#include "engine/media/media_type.h"
#include "engine/source/copy_stored_file.h"
#include "engine/source/database_check.h"
#include "export/output_root.h"
#include "fixture_backup.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;

// A hang in what is tested ends the test program instead of the ctest
// timeout minutes later.
class NoHang {
 public:
  NoHang() { ::alarm(60); }
  ~NoHang() { ::alarm(0); }
};

TEST(FifosAndLinks, NoReaderWaitsOnAFifo) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "IMG_0001.HEIC";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  NoHang noHang;

  std::string extension;
  EXPECT_EQ(DetectType(fifo, extension), SystemError(EINVAL));
  std::vector<uint8_t> jpeg;
  EXPECT_NE(ConvertHeicFileToJpegBytes(fifo, jpeg), kStatusOk);
  EXPECT_NE(ConvertHeicFile(fifo, dir.path() / "out.jpg"), kStatusOk);
  EXPECT_FALSE(fs::exists(dir.path() / "out.jpg"));
  fs::path preview;
  EXPECT_EQ(ExtractPreview(fifo, dir.path() / "work", nullptr, 0, preview), kStatusMissing);
  EXPECT_NE(CopyStoredFile(fifo, dir.path() / "copy", nullptr, 0), kStatusOk);
  EXPECT_FALSE(fs::exists(dir.path() / "copy"));
  EXPECT_EQ(DatabaseProblem(fifo, {"message"}), "not a regular file but a FIFO");
  dbrecovery::CSqliteFileParser parser;
  EXPECT_EQ(parser.Open(fifo), kStatusMissing);
}

// `carve` given a FIFO (or a link) says what it is and ends; `timeout`
// exits with 124 when it would have waited.
TEST(FifosAndLinks, CarveRefusesAFifoPromptly) {
  test::TempDir dir;
  const fs::path fifo = dir.path() / "sms.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path log = dir.path() / "log.txt";
  const std::string command = std::string("timeout 30 '") + RETRIVO_CLI + "' carve '" +
                              fifo.string() + "' --all >'" + log.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 124) << "carve waited on the FIFO";
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(test::ReadText(log).find("is not a regular file but a FIFO"), std::string::npos)
      << test::ReadText(log);
}

// A link already in the output folder (planted, or left by anyone) is not
// written through: neither a folder of the output nor a copied file.
TEST(FifosAndLinks, ExportDoesNotWriteThroughLinksInTheOutputFolder) {
  test::TempDir dir;
  const fs::path backupFolder = dir.path() / "backup";
  test::FixtureBackup backup(backupFolder, test::FixtureBackup::Generation::kManifestDb);
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.JPG", test::JpegFile(2048));
  backup.AddFile("MediaDomain", "Library/SMS/Attachments/4a/10/x/IMG_0100.PNG", test::PngFile());
  backup.Finish("17.3.1");

  const fs::path output = dir.path() / "output";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(output);
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, output / "Camera Roll");

  const fs::path log = dir.path() / "log.txt";
  test::RunCli(dir.path(), "export '" + backupFolder.string() + "' '" + output.string() + "'", log);
  EXPECT_TRUE(fs::is_empty(elsewhere)) << test::ReadText(log);
  EXPECT_TRUE(fs::is_symlink(output / "Camera Roll"));
  // What was not behind a link is written as always.
  EXPECT_EQ(test::ReadFile(output / "Message Attachments" / "IMG_0100.PNG"), test::PngFile());

  // A folder below the output, and a file at a name that is a link.
  EXPECT_EQ(MakeOutputFolder(output, output / "Camera Roll" / "more"), SystemError(ELOOP));
  const fs::path usersOwn = elsewhere / "own.txt";
  test::WriteFile(usersOwn, {'m', 'i', 'n', 'e'});
  fs::create_symlink(usersOwn, output / "IMG_0002.JPG");
  EXPECT_NE(CopyStoredFile(backup.StoredPath("CameraRollDomain-Media/DCIM/100APPLE/IMG_0002.JPG"),
                           output / "IMG_0002.JPG", nullptr, 0),
            kStatusOk);
  EXPECT_EQ(test::ReadText(usersOwn), "mine");
}

}  // namespace
}  // namespace retrivo
