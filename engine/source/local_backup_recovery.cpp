/*
 * Carries out the backup-folder source by handing each operation to an attached LocalBackupContext
 * and returning that context's status unchanged, so progress, cancellation, problems and results
 * all come from the context. The object keeps only a pointer it does not own. Until a non-null
 * context is attached, every call that needs it returns kStatusMissing and does nothing, and
 * Problems gives an empty list. The calls that need no context are Attach, Reserved,
 * ReadsBackupFolder, CopyStoredFile and Problems. Set the callback after Attach and before
 * Prepare, so that Prepare's first report of 0 reaches it.
 */
#include "engine/source/local_backup_recovery.h"

#include "engine/source/copy_stored_file.h"

namespace retrivo {

// Every operation but Attach, Reserved and ReadsBackupFolder needs the
// context; without one it answers 87.
#define RETRIVO_FORWARD(call)                       \
  do {                                              \
    if (context_ == nullptr) return kStatusMissing; \
    return context_->call;                          \
  } while (false)

// Accepts null, which detaches the source so that later calls answer kStatusMissing again. Nothing
// in the context is reset, so a new source attached to a context used before sees its old folder,
// manifest and callback.
Status CLocalBuckupRecovery::Attach(LocalBackupContext* context) {
  context_ = context;
  return kStatusOk;
}

// Writes into the context's own progress book rather than into this object. Every source attached
// to the same context shares the callback, and nothing in the context's Prepare clears it.
Status CLocalBuckupRecovery::SetProgressCallback(ProgressCallback callback, intptr_t userValue) {
  if (context_ == nullptr) return kStatusMissing;
  context_->progress.callback = callback;
  context_->progress.userValue = userValue;
  return kStatusOk;
}

// The context's Prepare empties its problems, conversations and manifest before reading. For an
// encrypted backup it then points the context at the decrypted folder, which the later calls read.
Status CLocalBuckupRecovery::Prepare(const std::string& password) {
  RETRIVO_FORWARD(Prepare(password));
}
Status CLocalBuckupRecovery::CollectMessages(ConversationMap& conversations) {
  RETRIVO_FORWARD(CollectMessages(conversations));
}
Status CLocalBuckupRecovery::CollectMessageAttachments(std::vector<AttachmentItem>& attachments) {
  RETRIVO_FORWARD(CollectMessageAttachments(attachments));
}
Status CLocalBuckupRecovery::CollectContacts(std::vector<ContactItem>& contacts) {
  RETRIVO_FORWARD(CollectContacts(contacts));
}
Status CLocalBuckupRecovery::CollectNotes(std::vector<NoteItem>& notes) {
  RETRIVO_FORWARD(CollectNotes(notes));
}
Status CLocalBuckupRecovery::CollectCalls(std::vector<CallItem>& calls) {
  RETRIVO_FORWARD(CollectCalls(calls));
}
Status CLocalBuckupRecovery::CollectCameraMedia(std::vector<MediaItem>& cameraRoll,
                                                std::vector<MediaItem>& photoStream) {
  RETRIVO_FORWARD(CollectCameraMedia(cameraRoll, photoStream));
}
Status CLocalBuckupRecovery::TakeWhatsAppAttachments(std::vector<MediaItem>& attachments) {
  RETRIVO_FORWARD(TakeWhatsAppAttachments(attachments));
}
Status CLocalBuckupRecovery::CollectAppFiles(std::vector<AppFileItem>& appFiles) {
  RETRIVO_FORWARD(CollectAppFiles(appFiles));
}
Status CLocalBuckupRecovery::CollectQqChats(AccountChatMap& accounts) {
  RETRIVO_FORWARD(CollectQqChats(accounts));
}
Status CLocalBuckupRecovery::CollectWeChatChats(AccountChatMap& accounts) {
  RETRIVO_FORWARD(CollectWeChatChats(accounts));
}
Status CLocalBuckupRecovery::CollectWhatsAppChats(WhatsAppChatMap& chats) {
  RETRIVO_FORWARD(CollectWhatsAppChats(chats));
}
Status CLocalBuckupRecovery::ExtractPreview(const std::filesystem::path& storedPath,
                                            std::filesystem::path& tempPath,
                                            ProgressCallback callback, intptr_t userValue) {
  RETRIVO_FORWARD(ExtractPreview(storedPath, tempPath, callback, userValue));
}
// Works before Attach. The body qualifies the call with retrivo:: so that lookup finds the free
// function and not this member, which would otherwise call itself.
Status CLocalBuckupRecovery::CopyStoredFile(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            FileProgressCallback progress, intptr_t userValue) {
  // The copy needs nothing of the context.
  return retrivo::CopyStoredFile(source, destination, progress, userValue);
}
Status CLocalBuckupRecovery::ExportMessagesCsv(const std::filesystem::path& destination,
                                               FileProgressCallback progress, intptr_t userValue) {
  RETRIVO_FORWARD(ExportMessagesCsv(destination, progress, userValue));
}
Status CLocalBuckupRecovery::ExportContactsCsv(const std::filesystem::path& destination) {
  RETRIVO_FORWARD(ExportContactsCsv(destination));
}
Status CLocalBuckupRecovery::WriteWhatsAppTranscript(int32_t chatKey,
                                                     const std::filesystem::path& destination,
                                                     FileProgressCallback progress,
                                                     intptr_t userValue) {
  RETRIVO_FORWARD(WriteWhatsAppTranscript(chatKey, destination, progress, userValue));
}
Status CLocalBuckupRecovery::WriteQqTranscript(const std::string& account,
                                               const std::string& friendKey,
                                               const std::filesystem::path& destination,
                                               FileProgressCallback progress, intptr_t userValue) {
  RETRIVO_FORWARD(WriteQqTranscript(account, friendKey, destination, progress, userValue));
}
Status CLocalBuckupRecovery::WriteWeChatTranscript(const std::string& account,
                                                   const std::string& friendKey,
                                                   const std::filesystem::path& destination,
                                                   FileProgressCallback progress,
                                                   intptr_t userValue) {
  RETRIVO_FORWARD(WriteWeChatTranscript(account, friendKey, destination, progress, userValue));
}

#undef RETRIVO_FORWARD

// Returns a copy, so the caller's list is unaffected when a later Prepare clears the context's
// list. It is empty both when no context is attached and when nothing went wrong.
std::vector<ScanProblem> CLocalBuckupRecovery::Problems() const {
  return context_ ? context_->problems : std::vector<ScanProblem>{};
}

}  // namespace retrivo
