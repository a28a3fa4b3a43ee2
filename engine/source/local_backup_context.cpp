#include "engine/source/local_backup_context.h"

#include <system_error>

#include "engine/media/media_categories.h"
#include "engine/source/chat_transcript.h"
#include "engine/source/copy_stored_file.h"
#include "platform/paths.h"

namespace retrivo {
namespace {

constexpr const char* kWorkFolderName = "VireoiOSRecovery";
constexpr const char* kPreviewFileNames[] = {"tmp.jpg", "tmp.avi", "tmp.wav"};

void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}

// Deletes every regular file directly inside `folder` (links are removed,
// never followed).
void RemoveFilesIn(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code typeError;
    if (!it->is_directory(typeError)) RemoveQuietly(it->path());
  }
}

}  // namespace

LocalBackupContext::LocalBackupContext() { Construct(platform::AppDataFolder()); }

LocalBackupContext::LocalBackupContext(const std::filesystem::path& appDataFolder) {
  Construct(appDataFolder);
}

LocalBackupContext::~LocalBackupContext() { CleanUp(); }

void LocalBackupContext::Construct(const std::filesystem::path& appDataFolder) {
  workFolder = appDataFolder / kWorkFolderName;
  if (const std::error_code error = platform::CreatePrivateFolder(workFolder)) {
    workFolderStatus_ = error.value();
  }
  CleanUp();
  ListBackupRoot();
}

void LocalBackupContext::CleanUp() {
  RemoveFilesIn(decryptOutputFolder);
  for (const std::filesystem::path& file : backupFiles) {
    // Only decrypted copies are ever listed here after a run; never a file of
    // the user's backup itself.
    if (!decryptOutputFolder.empty() && file.parent_path() == decryptOutputFolder) {
      RemoveQuietly(file);
    }
  }
  for (const char* name : kPreviewFileNames) RemoveQuietly(workFolder / name);
}

void LocalBackupContext::SelectBackup(const BackupItem& item) {
  selected = item;
  backupFolder = item.folder;
}

std::filesystem::path LocalBackupContext::StoredPathOf(const ManifestEntry& entry) const {
  return StoredPathOf(entry.fileId);
}

std::filesystem::path LocalBackupContext::StoredPathOf(std::string_view fileId) const {
  if (hasManifestDb && !selected.encrypted && fileId.size() >= 2) {
    return backupFolder / std::string(fileId.substr(0, 2)) / std::string(fileId);
  }
  return backupFolder / std::string(fileId);
}

// ---- Media categories --------------------------------------------------------

Status LocalBackupContext::CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                                              std::vector<MediaItem>& photoStream) {
  const StoredFiles files{manifest, [this](const ManifestEntry& e) { return StoredPathOf(e); }};
  return retrivo::CollectCameraMedia(files, progress, cameraRoll, photoStream);
}

Status LocalBackupContext::CollectMessageAttachments(std::vector<AttachmentItem>& attachments) {
  const StoredFiles files{manifest, [this](const ManifestEntry& e) { return StoredPathOf(e); }};
  return retrivo::CollectMessageAttachments(files, progress, attachments);
}

Status LocalBackupContext::CollectAppFiles(std::vector<AppFileItem>& appFiles) {
  const StoredFiles files{manifest, [this](const ManifestEntry& e) { return StoredPathOf(e); }};
  return retrivo::CollectAppFiles(files, progress, appFiles, whatsAppAttachments);
}

Status LocalBackupContext::TakeWhatsAppAttachments(std::vector<MediaItem>& attachments) {
  attachments = whatsAppAttachments;
  return progress.Advance(progress.progressSpan);
}

Status LocalBackupContext::ExtractPreview(const std::filesystem::path& storedPath,
                                          std::filesystem::path& tempPath,
                                          ProgressCallback callback, intptr_t userValue) const {
  return retrivo::ExtractPreview(storedPath, workFolder, callback, userValue, tempPath);
}

// ---- Transcripts ---------------------------------------------------------------

Status LocalBackupContext::WriteWhatsAppTranscript(int32_t chatKey,
                                                   const std::filesystem::path& destination,
                                                   FileProgressCallback progressFn,
                                                   intptr_t userValue) const {
  static const std::vector<WhatsAppMessage> kNoMessages;
  const auto chat = whatsAppChats.find(static_cast<uint32_t>(chatKey));
  const std::vector<WhatsAppMessage>& messages =
      chat == whatsAppChats.end() ? kNoMessages : chat->second;
  return WriteWhatsAppTranscriptFile(messages, destination, progressFn, userValue);
}

}  // namespace retrivo
