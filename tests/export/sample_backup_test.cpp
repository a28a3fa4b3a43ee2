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
#include "private_tmpfs.h"

namespace retrivo {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

// Sample backups are looked for in the sample-backups folder under the build directory that
// RETRIVO_BINARY_DIR names.
std::filesystem::path SampleRoot() {
  return std::filesystem::path(RETRIVO_BINARY_DIR) / "sample-backups";
}

// Unencrypted sample backups (folders with an Info.plist).
std::vector<std::filesystem::path> PlainSampleBackups() {
  std::vector<std::filesystem::path> backups;
  // The error_code form means a missing sample folder leaves the loop with nothing rather than
  // throwing, so the tests skip instead of crashing.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(SampleRoot(), error)) {
    // A backup counts only if it is a folder, holds an Info.plist and IsEncrypted returns 0 for
    // it.
    if (entry.is_directory() && std::filesystem::exists(entry.path() / "Info.plist") &&
        IsEncrypted(entry.path()) == 0) {
      backups.push_back(entry.path());
    }
  }
  // Directory order is unspecified, so the list is sorted to visit the backups in the same order
  // on every run.
  std::sort(backups.begin(), backups.end());
  return backups;
}

// One sample backup scanned through its recovery source, everything
// ticked: what a recover run of the whole backup gets.
struct ScannedSample {
  // A backup folder that fails to read still gets a default item with its folder set, so the
  // context and source are made anyway and any failure shows up as Scanned() being false.
  ScannedSample(const std::filesystem::path& folder, const std::filesystem::path& appData)
      : context(appData) {
    if (ReadBackupFolder(folder, item) != kStatusOk) item = BackupItem{};
    item.folder = folder.string();
    // The backup is selected in the context before the recovery source is made, because the source
    // is handed the context's address.
    context.SelectBackup(item);
    source = CreateRecoverySource(kSourceBackupFolder, &context);
    ScanDriver driver;
    // On a missing source or a failed scan, rows stays null and the test's ASSERT on Scanned()
    // stops that backup.
    if (source == nullptr || driver.Run(*source, "") != kStatusOk) return;
    rows = std::make_unique<ScanRows>(driver.TakeResult());
    // The statistics are built over the scanned rows with every row ticked, as a whole-backup
    // recover run would have them.
    BuildStatistics(statistics, *rows);
  }

  [[nodiscard]] bool Scanned() const { return rows != nullptr; }

  // The inputs hold raw pointers into this object, so the ScannedSample must outlive every
  // RecoverJob built from them.
  RecoverInputs Inputs(const std::filesystem::path& root) const {
    RecoverInputs inputs;
    inputs.statistics = &statistics;
    inputs.rows = rows.get();
    inputs.source = source.get();
    inputs.deviceName = item.displayName;
    inputs.outputRoot = root;
    inputs.templateFolder = std::filesystem::path(RETRIVO_SOURCE_DIR) / "template";
    // A fixed export time, so every job built from these inputs gets the same inputs.
    inputs.exportTime = 1394875812;
    return inputs;
  }

  BackupItem item;
  // Declared before source, so it is destroyed after the source that holds its address.
  LocalBackupContext context;
  std::unique_ptr<IPhoneRecoveryParse> source;
  std::unique_ptr<ScanRows> rows;
  CStatisticsObj statistics;
};

TEST(SampleBackupExport, EveryTickedItemIsWritten) {
  const auto backups = PlainSampleBackups();
  if (backups.empty()) {
    GTEST_SKIP() << "no sample backups in " << SampleRoot()
                 << " (build the sample_backups target first)";
  }
  // Counts files processed over all backups; when it stays zero, the test skips rather than
  // passing on nothing.
  size_t exported = 0;
  for (const auto& folder : backups) {
    SCOPED_TRACE(folder.string());
    // Each backup gets its own temporary folder, so one backup's output never meets another's.
    TempFolder temp;
    const ScannedSample sample(folder, temp.path() / "appdata");
    ASSERT_TRUE(sample.Scanned());
    const ScanRows* const rows = sample.rows.get();
    const RecoverInputs inputs = sample.Inputs(temp.path() / "out");
    RecoverJob job(inputs);
    ASSERT_EQ(job.Run(), kStatusOk);
    const RecoverCounters counters = job.Counters();
    // Every ticked item must have been processed, and each failure the job lists is reported with
    // its status text.
    EXPECT_EQ(counters.processed, counters.total);
    for (const auto& failure : job.Failures()) {
      ADD_FAILURE() << failure.file << ": " << failure.statusText;
    }
    exported += counters.processed;

    // Media copies are byte-identical to the stored files (names that occur
    // once in their folder; repeated ones were numbered).
    const ScanResultSet& r = rows->result;
    const auto root = inputs.outputRoot;
    // Names go through SafeName and are counted first; a name used twice, such as two records both
    // called a.jpg (uses 2), gets numbered copies, so only names used once are compared byte for
    // byte with the stored file.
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
    // sms.csv is expected only when the scan gave conversation rows, and the contact files only
    // when it gave contacts.
    if (!rows->conversationRows.empty()) {
      EXPECT_TRUE(std::filesystem::exists(root / "Message" / "sms.csv"));
    }
    if (!r.contacts.empty()) {
      EXPECT_TRUE(std::filesystem::exists(root / "Contacts" / job.Timestamp() / "Contacts.csv"));
      EXPECT_TRUE(std::filesystem::exists(root / "Contacts" / job.Timestamp() / "Contacts.html"));
    }
    // The spreadsheet files, each listed as written (their content:
    // check_spreadsheets.py).
    const std::string end = "_" + job.Timestamp() + ".csv";
    // Each pair holds whether the category had rows and where its spreadsheet should be;
    // categories without rows are skipped.
    for (const auto& [any, sheet] :
         {std::pair{!rows->conversationRows.empty(), root / "Message" / ("Messages" + end)},
          {!r.contacts.empty(), root / "Contacts" / job.Timestamp() / ("Contacts" + end)},
          {!r.calls.empty(), root / "CallHistory" / ("CallHistory" + end)},
          {!r.notes.empty(), root / "Notes" / ("Notes" + end)},
          {!r.whatsApp.empty(), root / "WhatsApp Message" / ("WhatsApp" + end)}}) {
      if (!any) continue;
      const auto detail = job.DetailRows();
      // The spreadsheet must be listed exactly once with an OK status among the job's detail rows.
      EXPECT_EQ(std::count_if(detail.begin(), detail.end(),
                              [&](const RecoverDetailRow& row) {
                                return row.file == sheet && row.status == kStatusOk;
                              }),
                1)
          << sheet;
      // Each spreadsheet must start with the UTF-8 byte-order mark followed by the row_id and
      // deleted columns.
      EXPECT_TRUE(ReadBytes(sheet).starts_with("\xEF\xBB\xBFrow_id,deleted,")) << sheet;
    }
  }
  if (exported == 0) GTEST_SKIP() << "the sample backups hold nothing to export yet";
}

// Every file below `root` (path relative to it -> bytes).
std::map<std::filesystem::path, std::string> FilesBelow(const std::filesystem::path& root) {
  // Keys are paths relative to root, so files under two different output roots can be compared by
  // key.
  std::map<std::filesystem::path, std::string> files;
  std::error_code error;
  // The walk stops at the first error, so an unreadable folder ends the listing instead of
  // throwing.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files[it->path().lexically_relative(root)] = ReadBytes(it->path());
  }
  return files;
}

// The whole sample backup exported onto disks that fill up, through its
// recovery source, so that sms.csv and Contacts.csv (written line by line
// by the database readers) and the spreadsheet files are written too: every
// file left is the same as on a disk with room; every file that could not
// be written whole is gone and listed as failed, once; the counters never
// pass the total.
TEST(SampleBackupExport, FullDiskLeavesOnlyWholeFiles) {
  const auto backups = PlainSampleBackups();
  if (backups.empty()) GTEST_SKIP() << "no sample backups in " << SampleRoot();
  TempFolder temp;
  // Only the first sample backup is used, for speed.
  const ScannedSample sample(backups.front(), temp.path() / "appdata");
  ASSERT_TRUE(sample.Scanned());
  const std::filesystem::path reference = temp.path() / "reference";
  {
    // The reference export runs on the normal disk in its own scope, so the job is gone before the
    // full-disk runs begin; it must succeed with no failures.
    RecoverJob job(sample.Inputs(reference));
    ASSERT_EQ(job.Run(), kStatusOk);
    ASSERT_TRUE(job.Failures().empty());
  }
  const auto whole = FilesBelow(reference);
  const std::filesystem::path disk = temp.path() / "disk";
  std::filesystem::create_directories(disk);

  size_t failedCsv = 0;
  // Disk sizes grow step by step so that running out of space happens at different points of the
  // export.
  for (const char* size : {"size=8k", "size=24k", "size=64k", "size=160k", "size=400k"}) {
    SCOPED_TRACE(size);
    // The lambda runs with a private tmpfs of the given size mounted at disk and returns a text
    // report, one problem per line; an empty optional means no tmpfs could be mounted.
    const auto report = testing::RunOnPrivateTmpfs(disk, size, 0, [&] {
      const std::filesystem::path root = disk / "out";
      RecoverJob job(sample.Inputs(root));
      (void)job.Run();
      std::string report;
      const RecoverCounters counters = job.Counters();
      // Processed may not pass the total, and failed may not pass processed.
      if (counters.processed > counters.total || counters.failed > counters.processed) {
        report += "counters " + std::to_string(counters.processed) + " " +
                  std::to_string(counters.failed) + " of " + std::to_string(counters.total) +
                  "\n";
      }
      std::map<std::filesystem::path, int> listed;
      for (const RecoverDetailRow& row : job.DetailRows()) {
        // A file listed twice, a failed file still on disk, or a file marked OK but missing are
        // each a problem.
        if (++listed[row.file] > 1) report += "listed twice: " + row.file.string() + "\n";
        const bool exists = std::filesystem::exists(row.file);
        if (row.status != kStatusOk && exists) report += "failed, left: " + row.file.string() + "\n";
        if (row.status == kStatusOk && !exists) report += "success, absent: " + row.file.string() + "\n";
        // A failed CSV is not a problem but a marker line, counted below to prove that the disks
        // were small enough.
        if (row.status != kStatusOk && row.file.extension() == ".csv") report += "csv failed\n";
      }
      // Every file left on the small disk must exist in the reference export with the same bytes.
      for (const auto& [path, bytes] : FilesBelow(root)) {
        const auto it = whole.find(path);
        if (it == whole.end() || it->second != bytes) report += "not whole: " + path.string() + "\n";
      }
      return report;
    });
    if (!report) GTEST_SKIP() << "no private tmpfs can be mounted here";
    std::string problems;
    // The report is split on newlines; npos marks a last line without a newline and ends the loop.
    for (size_t at = 0; at < report->size();) {
      const size_t end = report->find('\n', at);
      const std::string line = report->substr(at, end - at);
      at = end == std::string::npos ? report->size() : end + 1;
      if (line == "csv failed") {
        ++failedCsv;
      } else {
        problems += line + "\n";
      }
    }
    EXPECT_EQ(problems, "");
  }
  // Over all the sizes, at least one CSV must have met a full disk, or the test proved nothing
  // about partial CSV writes.
  EXPECT_GT(failedCsv, 0u) << "no CSV file met a full disk: make the disks smaller";
}

}  // namespace
}  // namespace retrivo
