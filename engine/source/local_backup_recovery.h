// The backup-folder source: a small object that forwards every operation to
// the local backup context, made anew for every scan (the context lives on).
#pragma once

#include "engine/source/local_backup_context.h"
#include "engine/source/recovery_source.h"

namespace retrivo {

// Holds only a raw pointer, so a copy of this object forwards to the same context. Attach must
// come first, because every override that reads the context checks the pointer before anything
// else.
class CLocalBuckupRecovery final : public IPhoneRecoveryParse {
 public:
  Status Attach(LocalBackupContext* context) override;
  Status SetProgressCallback(ProgressCallback callback, intptr_t userValue) override;
  // Both ignore their argument and never touch the context. Reserved always answers kStatusOk and
  // ReadsBackupFolder always answers true, even before Attach.
  Status Reserved(int32_t) override { return kStatusOk; }
  bool ReadsBackupFolder(int32_t) override { return true; }
  Status Prepare(const std::string& password) override;
  Status CollectMessages(ConversationMap& conversations) override;
  Status CollectMessageAttachments(std::vector<AttachmentItem>& attachments) override;
  Status CollectContacts(std::vector<ContactItem>& contacts) override;
  Status CollectNotes(std::vector<NoteItem>& notes) override;
  Status CollectCalls(std::vector<CallItem>& calls) override;
  Status CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                            std::vector<MediaItem>& photoStream) override;
  Status TakeWhatsAppAttachments(std::vector<MediaItem>& attachments) override;
  Status CollectAppFiles(std::vector<AppFileItem>& appFiles) override;
  Status CollectQqChats(AccountChatMap& accounts) override;
  Status CollectWeChatChats(AccountChatMap& accounts) override;
  Status CollectWhatsAppChats(WhatsAppChatMap& chats) override;
  Status ExtractPreview(const std::filesystem::path& storedPath, std::filesystem::path& tempPath,
                        ProgressCallback callback, intptr_t userValue) override;
  Status CopyStoredFile(const std::filesystem::path& source,
                        const std::filesystem::path& destination, FileProgressCallback progress,
                        intptr_t userValue) override;
  Status ExportMessagesCsv(const std::filesystem::path& destination, FileProgressCallback progress,
                           intptr_t userValue) override;
  Status ExportContactsCsv(const std::filesystem::path& destination) override;
  Status WriteWhatsAppTranscript(int32_t chatKey, const std::filesystem::path& destination,
                                 FileProgressCallback progress, intptr_t userValue) override;
  Status WriteQqTranscript(const std::string& account, const std::string& friendKey,
                           const std::filesystem::path& destination, FileProgressCallback progress,
                           intptr_t userValue) override;
  Status WriteWeChatTranscript(const std::string& account, const std::string& friendKey,
                               const std::filesystem::path& destination,
                               FileProgressCallback progress, intptr_t userValue) override;
  // Returns by value, so the list stays valid after the context is prepared again or detached.
  std::vector<ScanProblem> Problems() const override;

 private:
  // The context must outlive this object, or be detached with Attach(nullptr) before it is
  // destroyed. A default-made object answers every forwarded call with kStatusMissing.
  LocalBackupContext* context_ = nullptr;  // not owned; every call but 0, 2, 3 needs it
};

}  // namespace retrivo
