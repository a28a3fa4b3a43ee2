/*
 * Holds the media steps, preview extraction and WhatsApp transcript writing of the backup-folder
 * context. Each media collector first makes its step's planned share of progress the running one.
 * It then hands the manifest and a vetting path resolver to a shared collector, and the resolver
 * records a ScanProblem for each refused stored file. TakeWhatsAppAttachments only copies what
 * CollectAppFiles gathered, so it gives nothing unless that step ran first.
 */
#include "engine/source/local_backup_context.h"

#include <system_error>

#include "engine/media/camera_library.h"
#include "engine/media/media_categories.h"
#include "engine/source/chat_transcript.h"
#include "engine/source/copy_stored_file.h"
#include "platform/backup_file.h"

namespace retrivo {

// ---- Media categories --------------------------------------------------------

StoredPathFn LocalBackupContext::VettedStoredPath(std::string_view category) {
  // The lambda keeps `this` and the string_view, so `category` must outlive the returned function;
  // the callers here pass literals. A missing file is returned unchanged and not noted. Any other
  // refusal is recorded under `category` once per entry and answered with an empty path.
  return [this, category](const ManifestEntry& entry) {
    std::filesystem::path stored = StoredPathOf(entry);
    const platform::BackupFile file = platform::CheckBackupFile(stored, backupFolder);
    if (file.opened() || file.refusal == platform::FileRefusal::kMissing) return stored;
    problems.push_back(ScanProblem{std::string(category), entry.domainPath, file.Reason()});
    return std::filesystem::path();
  };
}

Status LocalBackupContext::CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                                              std::vector<MediaItem>& photoStream) {
  UsePlannedShare(ScanStep::kCameraMedia);
  // The photo library tells which camera files are deleted; say so when it
  // cannot be read.
  CheckDatabase("Camera Roll", kPhotoLibraryFileId, kPhotoLibraryDomainPath,
                {kPhotoLibraryAssetTables[0], kPhotoLibraryAssetTables[1]});
  // The third function resolves an entry to DatabaseFileOf, which is a working copy when the
  // manifest also lists the database's log.
  const StoredFiles files{manifest, VettedStoredPath("Camera Roll"),
                          [this](const ManifestEntry& entry) { return DatabaseFileOf(entry.fileId); }};
  return retrivo::CollectCameraMedia(files, progress, cameraRoll, photoStream);
}

Status LocalBackupContext::CollectMessageAttachments(std::vector<AttachmentItem>& attachments) {
  UsePlannedShare(ScanStep::kMessageAttachments);
  const StoredFiles files{manifest, VettedStoredPath("Messages Attachments")};
  return retrivo::CollectMessageAttachments(files, progress, attachments);
}

Status LocalBackupContext::CollectAppFiles(std::vector<AppFileItem>& appFiles) {
  UsePlannedShare(ScanStep::kAppFiles);
  const StoredFiles files{manifest, VettedStoredPath("App Files")};
  return retrivo::CollectAppFiles(files, progress, appFiles, whatsAppAttachments);
}

Status LocalBackupContext::TakeWhatsAppAttachments(std::vector<MediaItem>& attachments) {
  UsePlannedShare(ScanStep::kWhatsAppAttachments);
  attachments = whatsAppAttachments;
  // Nothing is read here, so the step's whole share is advanced in one move.
  return progress.Advance(progress.StepShare(progress.progressSpan));
}

Status LocalBackupContext::ExtractPreview(const std::filesystem::path& storedPath,
                                          std::filesystem::path& tempPath,
                                          ProgressCallback callback, intptr_t userValue) const {
  // Preview copies are plain copies of backup files: this run's folder.
  return retrivo::ExtractPreview(storedPath, tempRoot_, callback, userValue, tempPath);
}

// ---- Transcripts ---------------------------------------------------------------

Status LocalBackupContext::WriteWhatsAppTranscript(int32_t chatKey,
                                                   const std::filesystem::path& destination,
                                                   FileProgressCallback progressFn,
                                                   intptr_t userValue) const {
  // A key with no chat still writes a transcript from an empty list. The cast turns a negative key
  // into a large unsigned one, for example -1 into 4294967295.
  static const RecordList<WhatsAppMessage> kNoMessages;
  const auto chat = whatsAppChats.find(static_cast<uint32_t>(chatKey));
  const RecordList<WhatsAppMessage>& messages =
      chat == whatsAppChats.end() ? kNoMessages : chat->second;
  return WriteWhatsAppTranscriptFile(messages, destination, progressFn, userValue);
}

}  // namespace retrivo
