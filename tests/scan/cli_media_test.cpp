// retrivo-cli scan and export on a backup of a current phone: HEIC photos in
// the camera roll, and the export's JPEG beside each of them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "fixture_backup.h"
#include "heic_fixture.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;

// Runs retrivo-cli with `arguments` (already quoted) in the UTC zone; the exit
// code, or -1 when it did not exit.
int RunCli(const fs::path& home, const std::string& arguments, const fs::path& output) {
  const std::string command = "env HOME='" + home.string() + "' XDG_DATA_HOME='" +
                              (home / "data").string() + "' TZ=UTC0 '" + RETRIVO_CLI + "' " +
                              arguments + " >'" + output.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const fs::path& file) {
  const std::vector<uint8_t> bytes = test::ReadFile(file);
  return {bytes.begin(), bytes.end()};
}

TEST(CliMedia, ExportWritesAJpegBesideEachHeicWithConvertHeic) {
  const std::vector<uint8_t> heic = test::MakeHeic(64, 48);
  if (heic.empty()) GTEST_SKIP() << test::kHeifEncMissing;
  test::TempDir dir;
  const fs::path backupFolder = dir.path() / "backup";
  test::FixtureBackup backup(backupFolder, test::FixtureBackup::Generation::kManifestDb);
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", heic);
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.JPG", test::JpegFile(2048));
  backup.Finish("17.3.1");

  const fs::path log = dir.path() / "log.txt";
  ASSERT_EQ(RunCli(dir.path(), "scan --json '" + backupFolder.string() + "'", log), 0)
      << ReadText(log);
  EXPECT_NE(ReadText(log).find("\"IMG_0001.HEIC\""), std::string::npos) << ReadText(log);

  const fs::path plain = dir.path() / "plain";
  ASSERT_EQ(
      RunCli(dir.path(), "export '" + backupFolder.string() + "' '" + plain.string() + "'", log), 0)
      << ReadText(log);
  EXPECT_EQ(test::ReadFile(plain / "Camera Roll" / "IMG_0001.HEIC"), heic);
  EXPECT_FALSE(fs::exists(plain / "Camera Roll" / "IMG_0001.jpg"));

  const fs::path converted = dir.path() / "converted";
  ASSERT_EQ(
      RunCli(dir.path(),
             "export --convert-heic '" + backupFolder.string() + "' '" + converted.string() + "'",
             log),
      0)
      << ReadText(log);
  EXPECT_EQ(test::ReadFile(converted / "Camera Roll" / "IMG_0001.HEIC"), heic);
  EXPECT_EQ(test::ReadJpeg(test::ReadFile(converted / "Camera Roll" / "IMG_0001.jpg")).width, 64);
  EXPECT_FALSE(fs::exists(converted / "Camera Roll" / "IMG_0002.jpg"));
}

}  // namespace
}  // namespace retrivo
