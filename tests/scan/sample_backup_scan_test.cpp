// The build's sample backups: every database category has deleted rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalogue/backup_catalogue.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "scan_fixtures.h"

namespace retrivo {
namespace {

TEST(SampleBackups, EveryCategoryFoundWithDeletedRows) {
  // The sample backups live in the build tree, made by the sample_backups target.
  const std::filesystem::path root = std::filesystem::path(RETRIVO_BINARY_DIR) / "sample-backups";
  const std::filesystem::path folders[] = {root / "00008101-000A3C1E0C91002E",
                                           root / "5f1c0b7a9d3e4c2b8a716f0e9d8c7b6a5f4e3d2c"};
  // Only the first sample is looked for; when it is absent the test is skipped rather than failed.
  if (!std::filesystem::exists(folders[0] / "Info.plist")) {
    GTEST_SKIP() << "sample backups not made yet (build the sample_backups target)";
  }
  // One context serves both backups; SelectBackup switches it to each in turn.
  test::TempDir appData;
  LocalBackupContext context(appData.path());
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder.filename().string());
    BackupItem item;
    // Here the backup item is read from the folder itself rather than filled by hand.
    ASSERT_EQ(ReadBackupFolder(folder, item), kStatusOk);
    context.SelectBackup(item);
    auto source = CreateRecoverySource(kSourceBackupFolder, &context);
    ScanDriver driver;
    ASSERT_EQ(driver.Run(*source, ""), kStatusOk);
    const auto counts = CountCategories(driver.Result());
    // Every category must have at least one item.
    for (size_t i = 0; i < kScanCategoryCount; ++i) {
      EXPECT_GT(counts[i].items, 0) << ScanCategoryName(static_cast<ScanCategory>(i));
    }
    // These five database categories must each also show a deleted row.
    for (ScanCategory c : {ScanCategory::kMessages, ScanCategory::kContacts, ScanCategory::kCalls,
                           ScanCategory::kNotes, ScanCategory::kWhatsApp}) {
      EXPECT_GE(counts[static_cast<size_t>(c)].deleted, 1) << ScanCategoryName(c);
    }
  }
}

}  // namespace
}  // namespace retrivo
