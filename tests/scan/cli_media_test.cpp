// retrivo-cli scan and export on a backup of a current phone: HEIC photos in
// the camera roll, and the export's JPEG beside each of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fixture_backup.h"
#include "heic_fixture.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;

// A plain export copies the HEIC byte for byte and writes no JPEG. With --convert-heic the HEIC is
// still copied, and an IMG_0001.jpg decoding to the source's 64-pixel width is added beside it.
TEST(CliMedia, ExportWritesAJpegBesideEachHeicWithConvertHeic) {
  const std::vector<uint8_t> heic = test::MakeHeic(64, 48);
  // MakeHeic yields an empty vector when no HEIF encoder is available, and the test is then
  // skipped.
  if (heic.empty()) GTEST_SKIP() << test::kHeifEncMissing;
  test::TempDir dir;
  const fs::path backupFolder = dir.path() / "backup";
  test::FixtureBackup backup(backupFolder, test::FixtureBackup::Generation::kManifestDb);
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.HEIC", heic);
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.JPG", test::JpegFile(2048));
  backup.Finish("17.3.1");

  const fs::path log = dir.path() / "log.txt";
  ASSERT_EQ(test::RunCli(dir.path(), "scan --json '" + backupFolder.string() + "'", log), 0)
      << test::ReadText(log);
  // The scan must list the HEIC by its quoted name in the JSON.
  EXPECT_NE(test::ReadText(log).find("\"IMG_0001.HEIC\""), std::string::npos)
      << test::ReadText(log);

  const fs::path plain = dir.path() / "plain";
  ASSERT_EQ(test::RunCli(dir.path(),
                         "export '" + backupFolder.string() + "' '" + plain.string() + "'", log),
            0)
      << test::ReadText(log);
  EXPECT_EQ(test::ReadFile(plain / "Camera Roll" / "IMG_0001.HEIC"), heic);
  EXPECT_FALSE(fs::exists(plain / "Camera Roll" / "IMG_0001.jpg"));

  const fs::path converted = dir.path() / "converted";
  ASSERT_EQ(test::RunCli(dir.path(),
                         "export --convert-heic '" + backupFolder.string() + "' '" +
                             converted.string() + "'",
                         log),
            0)
      << test::ReadText(log);
  EXPECT_EQ(test::ReadFile(converted / "Camera Roll" / "IMG_0001.HEIC"), heic);
  EXPECT_EQ(test::ReadJpeg(test::ReadFile(converted / "Camera Roll" / "IMG_0001.jpg")).width, 64);
  // Only HEIC files are converted, so IMG_0002.JPG gets no .jpg beside it.
  EXPECT_FALSE(fs::exists(converted / "Camera Roll" / "IMG_0002.jpg"));
}

}  // namespace
}  // namespace retrivo
