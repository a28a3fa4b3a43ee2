#include "engine/source/local_backup_context.h"

namespace retrivo {

Status LocalBackupContext::CollectMessages(ConversationMap& result) {
  (void)result;
  return progress.Advance(progress.progressSpan / 2);
}
Status LocalBackupContext::CollectContacts(std::vector<ContactItem>& contacts) {
  (void)contacts;
  return progress.Advance(progress.progressSpan / 2);
}
Status LocalBackupContext::CollectCalls(std::vector<CallItem>& calls) {
  (void)calls;
  return progress.Advance(progress.progressSpan / 2);
}
Status LocalBackupContext::CollectNotes(std::vector<NoteItem>& notes) {
  (void)notes;
  return progress.Advance(progress.progressSpan / 2);
}
Status LocalBackupContext::CollectWhatsAppChats(WhatsAppChatMap& chats) {
  (void)chats;
  return progress.Advance(progress.progressSpan);
}
Status LocalBackupContext::CollectQqChats(AccountChatMap& accounts) {
  (void)accounts;
  return kStatusMissing;
}
Status LocalBackupContext::CollectWeChatChats(AccountChatMap& accounts) {
  (void)accounts;
  return kStatusMissing;
}
Status LocalBackupContext::ExportMessagesCsv(const std::filesystem::path& destination) const {
  (void)destination;
  return kStatusMissing;
}
Status LocalBackupContext::ExportContactsCsv(const std::filesystem::path& destination) const {
  (void)destination;
  return kStatusMissing;
}
Status LocalBackupContext::WriteQqTranscript(const std::string&, const std::string&,
                                             const std::filesystem::path&, FileProgressCallback,
                                             intptr_t) const {
  return kStatusMissing;
}
Status LocalBackupContext::WriteWeChatTranscript(const std::string&, const std::string&,
                                                 const std::filesystem::path&,
                                                 FileProgressCallback, intptr_t) const {
  return kStatusMissing;
}

}  // namespace retrivo
