// Prepare of the backup-folder source, and the context's life cycle.
//
//   Prepare(password)
//     base 0, span 11, report 0
//     empty the conversation map, backupFiles, backupFolders, manifest
//     hasManifestDb = "Manifest.db" in the backup folder
//     encrypted backup:  span 10; decryption tool (its first "Count:" sets
//                        base 1); on success the decrypted files become
//                        backupFiles, and after the manifest is read the
//                        decrypted folder becomes the folder read
//     plain backup:      base 1, report 1
//     manifest: "Manifest.db-decypted" or "Manifest.db", else "Manifest.mbdb"
//               (87 when missing)
//     base += span, report
#include <cstdlib>
#include <system_error>

#include "engine/encrypted/decrypt_bridge.h"
#include "engine/manifest/manifest.h"
#include "engine/media/device_manifest.h"
#include "engine/source/database_check.h"
#include "engine/source/local_backup_context.h"
#include "platform/backup_file.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "platform/temp_root.h"

namespace retrivo {
namespace {

constexpr const char* kPreviewFileNames[] = {"tmp.jpg", "tmp.avi", "tmp.wav"};

}  // namespace

LocalBackupContext::LocalBackupContext() {
  tempRoot_ = platform::TempRoot();
  Construct(platform::AppDataFolder());
}

LocalBackupContext::LocalBackupContext(const std::filesystem::path& appDataFolder) {
  // A run folder of its own under that application-data folder.
  tempRoot_ = platform::MakeRunFolder(appDataFolder);
  ownsTempRoot_ = true;
  Construct(appDataFolder);
}

LocalBackupContext::~LocalBackupContext() {
  CleanUp();
  if (ownsTempRoot_) platform::RemoveRunFolder(tempRoot_);
}

void LocalBackupContext::Construct(const std::filesystem::path& appDataFolder) {
  workFolder = platform::OwnDataFolder(appDataFolder);
  if (const std::error_code error = platform::CreatePrivateFolder(workFolder)) {
    workFolderStatus_ = SystemError(error.value());
  }
  backupRoot_ = appDataFolder / "Apple Computer" / "MobileSync" / "Backup";
  if (const char* root = std::getenv("RETRIVO_BACKUP_ROOT"); root != nullptr && *root != '\0') {
    backupRoot_ = root;
  }
  backupFolder = backupRoot_;
  CleanUp();
  ListBackupRoot();
}

void LocalBackupContext::CleanUp() {
  // Every decrypted file lives in the output folder, and only decrypted files
  // are ever listed in backupFiles: the user's backup is never touched.
  if (!decryptOutputFolder.empty()) RemoveDecryptedFiles(decryptOutputFolder);
  RemoveWorkingCopies();
  if (tempRoot_.empty()) return;
  for (const char* name : kPreviewFileNames) {
    std::error_code error;
    std::filesystem::remove(tempRoot_ / name, error);
  }
}

void LocalBackupContext::ListBackupRoot() {
  backupFolders.clear();
  std::error_code error;
  for (std::filesystem::directory_iterator it(backupRoot_, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] != '.') backupFolders.push_back(it->path());
  }
}

void LocalBackupContext::SelectBackup(const BackupItem& item) {
  selected = item;
  backupFolder = item.folder;
}

std::filesystem::path LocalBackupContext::StoredPathOf(const ManifestEntry& entry) const {
  return StoredPathOf(entry.fileId);
}

std::filesystem::path LocalBackupContext::StoredPathOf(std::string_view fileId) const {
  // Empty for a file id that could name anything outside the backup folder.
  return StoredPath(backupFolder, fileId, hasManifestDb != 0, selected.encrypted != 0);
}

bool LocalBackupContext::IsStoredFile(const std::filesystem::path& stored) const {
  return platform::CheckBackupFile(stored, backupFolder).opened();
}

Status LocalBackupContext::Prepare(const std::string& password) {
  progress.progressBase = 0;
  progress.progressSpan = 11;
  progress.plannedShare = -1;
  plannedShares_.reset();
  if (const Status answer = progress.Report(0); answer != kStatusOk) return answer;
  conversations.clear();
  problems.clear();
  RemoveWorkingCopies();
  backupFiles.clear();
  backupFolders.clear();
  manifest.clear();
  prepareErrorText.clear();
  hasManifestDb = HasManifestDb(backupFolder) ? 1 : 0;

  std::filesystem::path manifestFile;
  if (selected.encrypted) {
    progress.progressSpan = 10;
    DecryptRequest request;
    request.backupFolder = backupFolder;
    request.password = password;
    request.workFolder = workFolder;
    request.tempRoot = tempRoot_;
    DecryptResult decrypted = RunDecryptTool(request, progress);
    decryptOutputFolder = decrypted.outputFolder;
    prepareErrorText = std::move(decrypted.errorText);
    if (decrypted.status != kStatusOk) return decrypted.status;
    // The decryption climbed through its span: the plan starts above it.
    progress.progressBase += progress.progressSpan;
    progress.progressSpan = 1;
    backupFiles = std::move(decrypted.files);
    if (!hasManifestDb) {
      manifestFile = backupFolder / "Manifest.mbdb";
    } else if (!decrypted.decryptedManifest.empty()) {
      manifestFile = decrypted.decryptedManifest;
    } else {
      manifestFile = backupFolder / kDecryptedManifestName;
    }
  } else {
    progress.progressBase = 1;
    if (const Status answer = progress.Report(1); answer != kStatusOk) return answer;
    if (!hasManifestDb) {
      manifestFile = backupFolder / "Manifest.mbdb";
    } else if (platform::BackupEntryExists(backupFolder / kDecryptedManifestName)) {
      manifestFile = backupFolder / kDecryptedManifestName;
    } else {
      manifestFile = backupFolder / "Manifest.db";
    }
  }

  if (const Status read = ReadManifestFile(manifestFile, hasManifestDb != 0, manifest);
      read != kStatusOk) {
    if (read != kStatusStopped) {
      // Name the file and say what is wrong with it; the decrypted manifest
      // is named as the backup names it.
      std::optional<std::string> reason;
      if (hasManifestDb) reason = DatabaseProblem(manifestFile, {"Files"});
      if (!reason) {
        const platform::BackupFile file = platform::CheckBackupFile(manifestFile);
        reason = file.opened()                                     ? "cannot be read"
                 : file.refusal == platform::FileRefusal::kMissing ? "missing from the backup"
                                                                   : file.Reason();
      }
      problems.push_back(ScanProblem{"Manifest", hasManifestDb ? "Manifest.db" : "Manifest.mbdb",
                                     std::move(*reason)});
    }
    return read;
  }
  if (selected.encrypted) {
    selected.folder = decryptOutputFolder.string();
    backupFolder = decryptOutputFolder;
  }
  PlanSteps();
  UsePlannedShare(ScanStep::kPrepare);
  return progress.Advance(progress.StepShare(progress.progressSpan));
}

}  // namespace retrivo
