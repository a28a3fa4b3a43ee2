// The progress plan of a backup folder's scan: what each step will read,
// looked up in the manifest and measured on disk before the steps run.
#include <string_view>
#include <vector>

#include "engine/manifest/known_files.h"
#include "engine/media/media_categories.h"
#include "engine/source/local_backup_context.h"
#include "platform/backup_file.h"

namespace retrivo {
namespace {

constexpr size_t Index(ScanStep step) {
  return static_cast<size_t>(step);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A database a step reads, as the manifest lists it.
struct PlannedDatabase {
  ScanStep step;
  const ManifestEntry* entry;
};

}  // namespace

void LocalBackupContext::PlanSteps() {
  ScanWork work;
  work.manifestEntries = manifest.size();
  const ProbedEntries probed = CountProbedEntries(manifest);
  work.probedEntries[Index(ScanStep::kCameraMedia)] = probed.camera;
  work.probedEntries[Index(ScanStep::kMessageAttachments)] = probed.attachments;
  work.probedEntries[Index(ScanStep::kAppFiles)] = probed.appFiles;

  // The databases the steps open: the first of each kind the manifest lists
  // (the older call history only stands in for the newer one).
  std::vector<PlannedDatabase> databases;
  const ManifestEntry* oldCallHistory = nullptr;
  bool chatStoreFound = false;
  bool noteStoreFound = false;
  for (const ManifestEntry& entry : manifest) {
    const std::string_view id = entry.fileId;
    if (id == known_files::kMessagesFileId) databases.push_back({ScanStep::kMessages, &entry});
    if (id == known_files::kAddressBookFileId) databases.push_back({ScanStep::kContacts, &entry});
    if (id == known_files::kCallHistoryFileId) databases.push_back({ScanStep::kCalls, &entry});
    if (id == known_files::kOldCallHistoryFileId) oldCallHistory = &entry;
    if (id == known_files::kNotesFileId) databases.push_back({ScanStep::kNotes, &entry});
    if (!noteStoreFound && entry.domainPath == known_files::kNoteStoreDomainPath) {
      noteStoreFound = true;
      databases.push_back({ScanStep::kNotes, &entry});
    }
    if (!chatStoreFound && EndsWith(entry.domainPath, "ChatStorage.sqlite")) {
      chatStoreFound = true;
      databases.push_back({ScanStep::kWhatsAppChats, &entry});
    }
  }
  if (oldCallHistory != nullptr) {
    bool newer = false;
    for (const PlannedDatabase& database : databases) newer |= database.step == ScanStep::kCalls;
    if (!newer) databases.push_back({ScanStep::kCalls, oldCallHistory});
  }

  const auto storedBytes = [this](const ManifestEntry& entry) -> uint64_t {
    const platform::BackupFile file = platform::CheckBackupFile(StoredPathOf(entry), backupFolder);
    return file.opened() ? file.size : 0;
  };
  for (const PlannedDatabase& database : databases) {
    const uint64_t bytes = storedBytes(*database.entry);
    uint64_t logBytes = 0;
    const std::string logPath = database.entry->domainPath + "-wal";
    for (const ManifestEntry& entry : manifest) {
      if (entry.domainPath == logPath) {
        logBytes = storedBytes(entry);
        break;
      }
    }
    const size_t step = Index(database.step);
    work.databaseBytes[step] += bytes + logBytes;
    // A database with a log is read from a working copy of the two.
    if (logBytes != 0) work.copiedBytes[step] += bytes + logBytes;
  }

  // Every point left below 99: the bar reaches 100 when the scan is done.
  plannedShares_ = SplitPoints(EstimateStepCosts(work), 99 - progress.progressBase);
}

void LocalBackupContext::UsePlannedShare(ScanStep step) {
  progress.UseShareOf(plannedShares_, step);
}

}  // namespace retrivo
