// Full and read-only disks, on a small private tmpfs: every file the job
// reports as written is whole, every file it could not write whole is gone
// and reported as failed once, and the counters never pass the total.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "engine/selection/derived_rows.h"
#include "engine/selection/scan_selection.h"
#include "export/export_names.h"
#include "export/recover_job.h"
#include "export/status_text.h"
#include "export_fixture.h"
#include "private_tmpfs.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;

// Reason given when RunOnPrivateTmpfs returns no value, that is when no tmpfs could be mounted at
// the disk folder.
constexpr const char* kNoTmpfs =
    "no private tmpfs can be mounted here (needs root or user namespaces)";

// Each test gets its own temporary folder holding the test templates, the sample store and an
// empty "disk" folder that RunOnPrivateTmpfs mounts over, so everything the export writes under
// mount_ lands on the small filesystem.
class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteTestTemplates(temp_.path() / "template");
    rows_ = std::make_unique<ScanRows>(testing::SampleResult(temp_.path() / "store"));
    BuildStatistics(statistics_, *rows_);
    mount_ = temp_.path() / "disk";
    fs::create_directories(mount_);
    const ScanResultSet& r = rows_->result;
    // Keys are SafeName of each record's name, the file name its copy is expected to get, so
    // Incomplete can find the stored original of a copied file by its file name alone.
    auto remember = [this](const auto& records) {
      for (const auto& record : records) copies_[SafeName(record.name)] = record.storedPath;
    };
    remember(r.cameraRoll);
    remember(r.photoStream);
    remember(r.messageAttachments);
    remember(r.appFiles);
    remember(r.whatsAppAttachments);
  }

  // A fixed export time keeps the job's output names the same from run to run.
  RecoverInputs Inputs(const fs::path& root) const {
    RecoverInputs inputs;
    inputs.statistics = &statistics_;
    inputs.rows = rows_.get();
    inputs.deviceName = "Test iPhone";
    inputs.outputRoot = root;
    inputs.templateFolder = temp_.path() / "template";
    inputs.exportTime = 1394875812;
    return inputs;
  }

  // Why `file` is not a whole file of this export, or "".
  std::string Incomplete(const fs::path& file) const {
    // A file is whole when it ends the way the writer finishes it: pages end with the closing tag
    // after {|content|} in WriteTestTemplates (</main> for the message and chat templates,
    // </table> for the rest), transcripts and CSVs start with a UTF-8 byte order mark and end with
    // CR LF. Any other file must match its stored original byte for byte.
    const std::string bytes = ReadBytes(file);
    const std::string extension = file.extension().string();
    if (extension == ".html") {
      return bytes.ends_with("</main>\n") || bytes.ends_with("</table>\n") ? "" : "page cut short";
    }
    if (extension == ".txt") {
      return bytes.starts_with("\xEF\xBB\xBF") && bytes.ends_with("\r\n\r\n")
                 ? ""
                 : "transcript cut short";
    }
    if (extension == ".csv") {
      return bytes.starts_with("\xEF\xBB\xBF") && bytes.ends_with("\r\n") ? "" : "CSV cut short";
    }
    // Only the file name is looked up, not the folder the copy was put in.
    const auto stored = copies_.find(file.filename().string());
    if (stored == copies_.end()) return "not a file of this export";
    return bytes == ReadBytes(stored->second) ? "" : "copy differs from the stored file";
  }

  // Runs the whole export into the mounted disk; answers "processed failed
  // total" on the first line, then one line per broken rule.
  std::string ExportAndCheck() const {
    // The output root sits inside the mount, so the run's free space is the tmpfs size.
    const fs::path root = mount_ / "out";
    RecoverJob job(Inputs(root));
    std::ostringstream report;
    const Status status = job.Run();
    const RecoverCounters counters = job.Counters();
    // The first line is parsed back by the tests; every later line is a broken rule, so an empty
    // remainder means the run kept them all.
    report << counters.processed << " " << counters.failed << " " << counters.total << "\n";
    if (status != kStatusOk) report << "the run answered " << status << "\n";
    if (counters.processed > counters.total) report << "processed more than the total\n";
    if (counters.failed > counters.processed) report << "more failed than processed\n";
    std::set<fs::path> listed;
    for (const RecoverDetailRow& row : job.DetailRows()) {
      // Inserting into a set detects a file reported twice.
      if (!listed.insert(row.file).second) report << "listed twice: " << row.file << "\n";
      const bool exists = fs::exists(row.file);
      if (row.status != kStatusOk && exists) report << "failed but left: " << row.file << "\n";
      if (row.status == kStatusOk && !exists) report << "success but absent: " << row.file << "\n";
      // On a full disk, the only failure reason accepted is the system's text for ENOSPC.
      if (row.status != kStatusOk && row.statusText != std::strerror(ENOSPC)) {
        report << "unexpected reason for " << row.file << ": " << row.statusText << "\n";
      }
    }
    // The error_code overloads end the walk quietly if the root could not be created or read,
    // instead of throwing out of the report.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_regular_file()) continue;
      if (const std::string why = Incomplete(it->path()); !why.empty()) {
        report << why << ": " << it->path() << "\n";
      }
    }
    return report.str();
  }

  TempFolder temp_;
  std::unique_ptr<ScanRows> rows_;
  CStatisticsObj statistics_;
  fs::path mount_;
  std::map<std::string, std::string> copies_;  // copy name -> stored file
};

TEST_F(SmallDiskTest, FullDiskLeavesOnlyWholeFilesAndHonestCounters) {
  testing::ScopedTimeZone zone("UTC0");
  uint32_t failedOnSmallest = 0;
  // The sizes run from too small for most files up to large enough for the whole export.
  for (const char* size : {"size=4k", "size=16k", "size=48k", "size=96k", "size=192k", "size=2m"}) {
    SCOPED_TRACE(size);
    const auto report =
        testing::RunOnPrivateTmpfs(mount_, size, 0, [this] { return ExportAndCheck(); });
    if (!report) GTEST_SKIP() << kNoTmpfs;
    std::istringstream lines(*report);
    RecoverCounters counters;
    // The three counters come first in the report, separated by spaces.
    lines >> counters.processed >> counters.failed >> counters.total;
    std::string problems;
    // This getline only consumes the newline after the counters; the next line takes every
    // remaining byte as the list of problems.
    std::getline(lines, problems);  // rest of the first line
    problems.assign(std::istreambuf_iterator<char>(lines), {});
    EXPECT_EQ(problems, "");
    EXPECT_EQ(counters.total, 15u);
    EXPECT_EQ(counters.processed, counters.total);  // nothing was stopped
    // The smallest disk must make some file fail, or the loop never exercised a full disk; the
    // largest must let every file through.
    if (std::string(size) == "size=4k") failedOnSmallest = counters.failed;
    if (std::string(size) == "size=2m") EXPECT_EQ(counters.failed, 0u);
  }
  EXPECT_GT(failedOnSmallest, 0u);
}

// A read-only disk fails up front, with the system's own words.
TEST_F(SmallDiskTest, ReadOnlyDiskFailsUpFrontWithItsReason) {
  // MS_RDONLY mounts the tmpfs read-only, and only Start is called, so the failure must come
  // before any file is exported.
  const auto report = testing::RunOnPrivateTmpfs(mount_, "size=64k", MS_RDONLY, [this] {
    RecoverJob job(Inputs(mount_ / "out"));
    const Status status = job.Start();
    std::string report;
    // The status must be the wrapped errno EROFS, and its text must be the system's own wording
    // for it.
    if (status != SystemError(EROFS)) report += "Start answered " + std::to_string(status) + "\n";
    if (StatusText(status) != std::strerror(EROFS)) report += "text: " + StatusText(status) + "\n";
    return report;
  });
  if (!report) GTEST_SKIP() << kNoTmpfs;
  EXPECT_EQ(*report, "");
}

}  // namespace
}  // namespace retrivo
