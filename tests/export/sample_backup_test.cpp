// End to end over the sample backups the build makes: scan, tick
// everything, recover, and compare what was written with the backup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "engine/catalogue/backup_catalogue.h"
#include "engine/selection/categories.h"
#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"
#include "engine/source/scan_driver.h"
#include "export/export_names.h"
#include "export/recover_job.h"
#include "export_fixture.h"

namespace retrivo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

std::filesystem::path SampleRoot() {
  return std::filesystem::path(RETRIVO_BINARY_DIR) / "sample-backups";
}

// Unencrypted sample backups (folders with an Info.plist).
std::vector<std::filesystem::path> PlainSampleBackups() {
  std::vector<std::filesystem::path> backups;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(SampleRoot(), error)) {
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "Info.plist") &&
        IsEncrypted(entry.path()) == 0) {
      backups.push_back(entry.path());
    }
  }
  std::sort(backups.begin(), backups.end());
  return backups;
}

TEST(SampleBackupExport, EveryTickedItemIsWritten) {
  const auto backups = PlainSampleBackups();
  if (backups.empty()) {
    GTEST_SKIP() << "no sample backups in " << SampleRoot()
                 << " (build the sample_backups target first)";
  }
  size_t exported = 0;
  for (const auto& folder : backups) {
    SCOPED_TRACE(folder.string());
    TempFolder temp;
    BackupItem item;
    if (ReadBackupFolder(folder, item) != kStatusOk) item = BackupItem{};
    item.folder = folder.string();
    LocalBackupContext context(temp.path() / "appdata");
    context.SelectBackup(item);
    auto source = CreateRecoverySource(kSourceBackupFolder, &context);
    ASSERT_NE(source, nullptr);
    ScanDriver driver;
    ASSERT_EQ(driver.Run(*source, ""), kStatusOk);
    const auto rows = std::make_unique<ScanRows>(driver.TakeResult());
    CStatisticsObj statistics;
    BuildStatistics(statistics, *rows);

    RecoverInputs inputs;
    inputs.statistics = &statistics;
    inputs.rows = rows.get();
    inputs.source = source.get();
    inputs.deviceName = item.displayName;
    inputs.outputRoot = temp.path() / "out";
    inputs.templateFolder = std::filesystem::path(RETRIVO_SOURCE_DIR) / "template";
    RecoverJob job(inputs);
    ASSERT_EQ(job.Run(), kStatusOk);
    const RecoverCounters counters = job.Counters();
    EXPECT_EQ(counters.processed, counters.total);
    for (const auto& failure : job.Failures()) {
      ADD_FAILURE() << failure.file << ": " << failure.statusText;
    }
    exported += counters.processed;

    // Media copies are byte-identical to the stored files (names that occur
    // once in their folder; repeated ones were numbered).
    const ScanResultSet& r = rows->result;
    const auto root = inputs.outputRoot;
    auto expectCopies = [&](const auto& records, const std::filesystem::path& folder) {
      std::map<std::string, int> uses;
      for (const auto& record : records) ++uses[SafeName(record.name)];
      for (const auto& record : records) {
        if (uses[SafeName(record.name)] != 1) continue;
        const auto copy = folder / SafeName(record.name);
        EXPECT_EQ(ReadBytes(copy), ReadBytes(record.storedPath)) << copy;
      }
    };
    expectCopies(r.cameraRoll, root / "Camera Roll");
    expectCopies(r.photoStream, root / "Photo Stream");
    expectCopies(r.messageAttachments, root / "Message Attachments");
    expectCopies(r.whatsAppAttachments, root / "WhatsApp Attachments");
    if (!rows->conversationRows.empty()) {
      EXPECT_TRUE(std::filesystem::exists(root / "Message" / "sms.csv"));
    }
    if (!r.contacts.empty()) {
      EXPECT_TRUE(std::filesystem::exists(root / "Contacts" / job.Timestamp() / "Contacts.csv"));
      EXPECT_TRUE(std::filesystem::exists(root / "Contacts" / job.Timestamp() / "Contacts.html"));
    }
  }
  if (exported == 0) GTEST_SKIP() << "the sample backups hold nothing to export yet";
}

}  // namespace
}  // namespace retrivo
