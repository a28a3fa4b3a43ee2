// Working copies of the backup's databases that have a write-ahead log.
//
// iOS keeps most databases in WAL mode: recent rows are in "<path>-wal",
// which the manifest lists beside the database under a stored name of its
// own. Readers find a log as "<file>-wal" beside the file they open, so the
// database and its log are copied, under the database's stored name, into
// this run's private folder; the copies are what the readers open, and,
// marked as working copies, what the SQLite library may read with their
// log (it creates "-shm" beside them). The backup's files are only ever
// read.
#include "dbrecovery/sqlite/library_uri.h"
#include "engine/source/copy_stored_file.h"
#include "engine/source/local_backup_context.h"
#include "platform/paths.h"

namespace retrivo {
namespace {

constexpr const char* kWorkingCopyFolder = "databases";

}  // namespace

std::filesystem::path LocalBackupContext::DatabaseFileOf(std::string_view fileId) const {
  const std::filesystem::path stored = StoredPathOf(fileId);
  if (const auto made = workingCopies_.find(fileId); made != workingCopies_.end()) {
    return made->second;
  }
  const ManifestEntry* database = nullptr;
  for (const ManifestEntry& entry : manifest) {
    if (entry.fileId == fileId) {
      database = &entry;
      break;
    }
  }
  if (database == nullptr || tempRoot_.empty()) return stored;
  const std::string logPath = database->domainPath + "-wal";
  const ManifestEntry* log = nullptr;
  for (const ManifestEntry& entry : manifest) {
    if (entry.domainPath == logPath) {
      log = &entry;
      break;
    }
  }
  std::error_code error;
  // Only regular files of the backup are copied: a link or FIFO in place of
  // either is left to the checks and readers, which refuse it.
  if (log == nullptr || !IsStoredFile(stored) || !IsStoredFile(StoredPathOf(*log))) {
    return stored;
  }
  const std::filesystem::path folder = tempRoot_ / kWorkingCopyFolder;
  std::filesystem::path copy = folder / std::string(fileId);
  std::filesystem::path copiedLog = copy;
  copiedLog += "-wal";
  if (platform::CreatePrivateFolder(folder) ||
      CopyStoredFile(stored, copy, nullptr, 0) != kStatusOk ||
      CopyStoredFile(StoredPathOf(*log), copiedLog, nullptr, 0) != kStatusOk) {
    std::filesystem::remove(copy, error);
    std::filesystem::remove(copiedLog, error);
    return stored;  // read without its log rather than not at all
  }
  dbrecovery::MarkWorkingCopy(copy);
  workingCopies_.emplace(std::string(fileId), copy);
  return copy;
}

void LocalBackupContext::RemoveWorkingCopies() {
  for (const auto& [fileId, copy] : workingCopies_) dbrecovery::UnmarkWorkingCopy(copy);
  workingCopies_.clear();
  if (tempRoot_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(tempRoot_ / kWorkingCopyFolder, error);
}

}  // namespace retrivo
