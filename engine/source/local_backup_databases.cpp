// The database steps of the backup-folder source: messages, contacts, calls
// and notes from their well-known stored files; WhatsApp, QQ and WeChat chats
// located through the manifest; the two CSV exports and the transcripts.
#include <string_view>

#include <algorithm>

#include "dbrecovery/apps/call_history_db.h"
#include "dbrecovery/apps/contacts_db.h"
#include "dbrecovery/apps/messages_db.h"
#include "dbrecovery/apps/note_store_db.h"
#include "dbrecovery/apps/notes_db.h"
#include "dbrecovery/chats/qq_db.h"
#include "dbrecovery/chats/wechat_db.h"
#include "dbrecovery/chats/whatsapp_db.h"
#include "engine/manifest/known_files.h"
#include "engine/source/carved_date_window.h"
#include "engine/source/chat_transcript.h"
#include "engine/source/database_check.h"
#include "engine/source/local_backup_context.h"
#include "platform/backup_file.h"

namespace retrivo {
namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The answer to the closing report wins over the reader's status: a stop must
// end the scan even when the reader had failed. A reader's 2 that the
// callback did not give is the system's "no such file", not a stop: it
// becomes 87, so that the scan goes on with the next category.
Status StepResult(Status reader, Status answer) {
  if (answer != kStatusOk) return answer;
  return reader == kStatusStopped ? kStatusMissing : reader;
}

// A reader climbs through the step's planned share; with fixed shares,
// through one span.
dbrecovery::ProgressContext ReaderProgress(const ProgressBook& book) {
  return dbrecovery::ProgressContext{book.callback, book.userValue, book.progressBase,
                                     book.StepShare(book.progressSpan)};
}

}  // namespace

void LocalBackupContext::CheckDatabase(std::string_view category, std::string_view fileId,
                                       std::string_view domainPath,
                                       std::initializer_list<std::string_view> tables) {
  const std::filesystem::path stored = StoredPathOf(fileId);
  bool listed = false;
  for (const ManifestEntry& entry : manifest) {
    if (entry.fileId == fileId) {
      listed = true;
      break;
    }
  }
  std::error_code error;
  if (!listed && !std::filesystem::exists(std::filesystem::symlink_status(stored, error))) return;
  if (std::optional<std::string> reason =
          DatabaseProblem(DatabaseFileOf(fileId), tables, backupFolder)) {
    problems.push_back(
        ScanProblem{std::string(category), std::string(domainPath), std::move(*reason)});
  }
}

Status LocalBackupContext::CollectMessages(ConversationMap& result) {
  UsePlannedShare(ScanStep::kMessages);
  uint64_t largest = static_cast<uint64_t>(messageMaxRowId);
  conversations.clear();
  result.clear();
  CheckDatabase("Messages", known_files::kMessagesFileId, known_files::kMessagesDomainPath,
                {"message"});
  if (!IsStoredFile(StoredPathOf(known_files::kMessagesFileId))) {
    // The reader's own closing report, then this step's.
    const Status answer =
        progress.Report(progress.progressBase + progress.StepShare(progress.progressSpan));
    if (answer != kStatusOk) return answer;
    return StepResult(kStatusMissing, progress.Advance(progress.StepShare(progress.progressSpan / 2)));
  }
  const Status read = dbrecovery::ReadMessages(
      DatabaseFileOf(known_files::kMessagesFileId), DatabaseFileOf(known_files::kAddressBookFileId),
      selected.iosTwelveOrLater != 0, ReaderProgress(progress), conversations, largest);
  messageMaxRowId = static_cast<int64_t>(largest);
  DropImplausibleCarved(conversations, CarvedDateWindowFor(selected.lastBackupTime));
  result = conversations;
  return StepResult(read, progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status LocalBackupContext::CollectContacts(std::vector<ContactItem>& contacts) {
  UsePlannedShare(ScanStep::kContacts);
  uint64_t largest = static_cast<uint64_t>(contactMaxRowId);
  const std::filesystem::path addressBook = DatabaseFileOf(known_files::kAddressBookFileId);
  CheckDatabase("Contacts", known_files::kAddressBookFileId, known_files::kAddressBookDomainPath,
                {"ABPerson", "ABPersonFullTextSearch_content"});
  const Status read =
      IsStoredFile(addressBook)
          ? dbrecovery::ReadContacts(addressBook, selected.iosTwelveOrLater != 0, contacts, largest)
          : kStatusMissing;
  contactMaxRowId = static_cast<int64_t>(largest);
  return StepResult(read, progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status LocalBackupContext::CollectCalls(std::vector<CallItem>& calls) {
  UsePlannedShare(ScanStep::kCalls);
  std::string_view historyId = known_files::kCallHistoryFileId;
  if (!platform::BackupEntryExists(StoredPathOf(historyId))) {
    historyId = known_files::kOldCallHistoryFileId;
    CheckDatabase("Call History", known_files::kOldCallHistoryFileId,
                  known_files::kOldCallHistoryDomainPath, {"call"});
  } else {
    CheckDatabase("Call History", known_files::kCallHistoryFileId,
                  known_files::kCallHistoryDomainPath, {"ZCALLRECORD"});
  }
  const std::filesystem::path history = DatabaseFileOf(historyId);
  const Status read =
      IsStoredFile(history)
          ? dbrecovery::ReadCalls(history, DatabaseFileOf(known_files::kAddressBookFileId),
                                  selected.iosTwelveOrLater != 0, calls)
          : kStatusMissing;
  DropImplausibleCarved(calls, CarvedDateWindowFor(selected.lastBackupTime));
  return StepResult(read, progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status LocalBackupContext::CollectNotes(std::vector<NoteItem>& notes) {
  UsePlannedShare(ScanStep::kNotes);
  const std::filesystem::path notesDb = DatabaseFileOf(known_files::kNotesFileId);
  CheckDatabase("Notes", known_files::kNotesFileId, known_files::kNotesDomainPath, {"ZNOTE"});
  Status read = IsStoredFile(notesDb) ? dbrecovery::ReadNotes(notesDb, notes) : kStatusMissing;
  // Since iOS 9 the notes app keeps its own store; a backup may hold both.
  for (const ManifestEntry& entry : manifest) {
    if (entry.domainPath != known_files::kNoteStoreDomainPath) continue;
    CheckDatabase("Notes", entry.fileId, entry.domainPath, {"ZICCLOUDSYNCINGOBJECT"});
    if (!IsStoredFile(StoredPathOf(entry))) break;
    const Status store = dbrecovery::ReadNoteStore(DatabaseFileOf(entry.fileId), notes);
    if (read == kStatusOk || read == kStatusMissing) read = store;
    break;
  }
  DropImplausibleCarved(notes, CarvedDateWindowFor(selected.lastBackupTime));
  return StepResult(read, progress.Advance(progress.StepShare(progress.progressSpan / 2)));
}

Status LocalBackupContext::CollectWhatsAppChats(WhatsAppChatMap& chats) {
  UsePlannedShare(ScanStep::kWhatsAppChats);
  // The chat storage itself, never its "-wal"/"-shm" companions, which carry
  // the same name as a prefix.
  std::filesystem::path chatStorage;
  for (const ManifestEntry& entry : manifest) {
    if (EndsWith(entry.domainPath, "ChatStorage.sqlite")) {
      chatStorage = DatabaseFileOf(entry.fileId);
      CheckDatabase("WhatsApp", entry.fileId, entry.domainPath, {"ZWAMESSAGE"});
      break;
    }
  }
  whatsAppChats.clear();
  // A chat store can be the largest database of a phone, read by the last
  // step but one. Without a planned share its read climbs through every
  // percent still left below 99, not only through its fixed share, so that
  // a large store moves the bar often. (Shown progress never falls: the
  // short step after it reports below what is shown and the bar waits.)
  dbrecovery::ProgressContext readProgress = ReaderProgress(progress);
  if (progress.plannedShare < 0) {
    readProgress.span = std::max(readProgress.span, 99 - readProgress.base);
  }
  const Status read = IsStoredFile(chatStorage)
                          ? dbrecovery::ReadWhatsAppChats(chatStorage, readProgress, whatsAppChats)
                          : kStatusMissing;
  DropImplausibleCarved(whatsAppChats, CarvedDateWindowFor(selected.lastBackupTime));
  chats = whatsAppChats;
  return StepResult(read, progress.Advance(progress.StepShare(progress.progressSpan)));
}

namespace {

// One pass over the manifest for the account databases of a chat app: every
// entry ending in `suffix` is read by `readAccount` into a fresh per-friend
// map that becomes the account's value; `nameOf(entry, number)` names the
// account. After each account the base + account number is reported.
template <typename NameOf, typename ReadAccount>
Status CollectChatAccounts(const std::vector<ManifestEntry>& manifest,
                           const LocalBackupContext& context, ProgressBook& progress,
                           std::string_view suffix, NameOf nameOf, ReadAccount readAccount,
                           AccountChatMap& accounts) {
  int32_t number = 0;
  for (const ManifestEntry& entry : manifest) {
    if (!EndsWith(entry.domainPath, suffix)) continue;
    ++number;
    FriendChatMap friends;
    const std::filesystem::path database = context.DatabaseFileOf(entry.fileId);
    if (context.IsStoredFile(database)) (void)readAccount(database, friends);
    accounts[nameOf(entry.domainPath, suffix, number)] = std::move(friends);
    if (const Status answer = progress.Report(progress.progressBase + number);
        answer != kStatusOk) {
      return answer;
    }
  }
  return progress.Advance(progress.progressSpan);
}

// The path component just before "/QQ.db".
std::string QqAccountName(std::string_view domainPath, std::string_view suffix, int32_t) {
  const std::string_view folder = domainPath.substr(0, domainPath.size() - suffix.size());
  const size_t slash = folder.rfind('/');
  std::string_view name = slash == std::string_view::npos ? folder : folder.substr(slash + 1);
  return std::string(name);
}

std::string WeChatAccountName(std::string_view, std::string_view, int32_t number) {
  return "User" + std::to_string(number);
}

}  // namespace

Status LocalBackupContext::CollectQqChats(AccountChatMap& accounts) {
  qqChats.clear();
  const Status status = CollectChatAccounts(manifest, *this, progress, "/QQ.db", QqAccountName,
                                            dbrecovery::ReadQqChats, accounts);
  qqChats = accounts;
  return status;
}

Status LocalBackupContext::CollectWeChatChats(AccountChatMap& accounts) {
  weChatChats.clear();
  const Status status =
      CollectChatAccounts(manifest, *this, progress, "/MM.sqlite", WeChatAccountName,
                          dbrecovery::ReadWeChatChats, accounts);
  weChatChats = accounts;
  return status;
}

Status LocalBackupContext::ExportMessagesCsv(const std::filesystem::path& destination,
                                             FileProgressCallback progress,
                                             intptr_t userValue) const {
  return dbrecovery::WriteMessageCsv(DatabaseFileOf(known_files::kMessagesFileId), destination,
                                     static_cast<uint64_t>(messageMaxRowId),
                                     FileProgressHook(destination, progress, userValue));
}

Status LocalBackupContext::ExportContactsCsv(const std::filesystem::path& destination) const {
  return dbrecovery::WriteContactsCsv(DatabaseFileOf(known_files::kAddressBookFileId), destination,
                                      static_cast<uint64_t>(contactMaxRowId));
}

namespace {

const std::vector<ChatAppMessage>* FindChat(const AccountChatMap& accounts,
                                            const std::string& account,
                                            const std::string& friendKey) {
  const auto found = accounts.find(account);
  if (found == accounts.end()) return nullptr;
  const auto chat = found->second.find(friendKey);
  return chat == found->second.end() ? nullptr : &chat->second;
}

}  // namespace

Status LocalBackupContext::WriteQqTranscript(const std::string& account,
                                             const std::string& friendKey,
                                             const std::filesystem::path& destination,
                                             FileProgressCallback progressFn,
                                             intptr_t userValue) const {
  static const std::vector<ChatAppMessage> kNoMessages;
  const auto* chat = FindChat(qqChats, account, friendKey);
  return WriteChatAppTranscriptFile(chat ? *chat : kNoMessages, destination, progressFn, userValue);
}

Status LocalBackupContext::WriteWeChatTranscript(const std::string& account,
                                                 const std::string& friendKey,
                                                 const std::filesystem::path& destination,
                                                 FileProgressCallback progressFn,
                                                 intptr_t userValue) const {
  static const std::vector<ChatAppMessage> kNoMessages;
  const auto* chat = FindChat(weChatChats, account, friendKey);
  return WriteChatAppTranscriptFile(chat ? *chat : kNoMessages, destination, progressFn, userValue);
}

}  // namespace retrivo
