// The well-known databases of a backup, opened by their fixed stored names
// without consulting the manifest. Each stored name is the fileId (file_id.h)
// of the domain path beside it; the device source copies each one out under
// its short copy name.
//
// clang-format off
//   stored name (fileId)                      domain path
//   3d0d7e5fb2ce288813306e4d4636395e047a3d28  HomeDomain-Library/SMS/sms.db
//   31bb7ba8914766d4ba40d6dfb6113c8b614be442  HomeDomain-Library/AddressBook/AddressBook.sqlitedb
//   ca3bc056d4da0bbf88b5fb3be254f3b7147e639c  HomeDomain-Library/Notes/notes.sqlite
//   4f98687d8ab0d6d1a371110e6b7300f6e465bef2  AppDomainGroup-group.com.apple.notes-NoteStore.sqlite
//   5a4935c78a5255723f707230a451d79c540d2741  HomeDomain-Library/CallHistoryDB/CallHistory.storedata
//   2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca  WirelessDomain-Library/CallHistory/call_history.db
//   7c7fba66680ef796b916b067077cc246adacf01d  AppDomainGroup-group.net.whatsapp.WhatsApp.shared-ChatStorage.sqlite
//   1b6b187a1b60b9ae8b720c79e2c67f472bab09c0  AppDomain-net.whatsapp.WhatsApp-Documents/ChatStorage.sqlite
// clang-format on
#pragma once

#include <array>
#include <string_view>

namespace retrivo::known_files {

// Messages database.
inline constexpr std::string_view kMessagesFileId = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
inline constexpr std::string_view kMessagesDomainPath = "HomeDomain-Library/SMS/sms.db";
inline constexpr std::string_view kMessagesCopyName = "sms";

// Address book: contacts, the name source of messages and calls, and the file
// the encryption test reads.
inline constexpr std::string_view kAddressBookFileId = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
inline constexpr std::string_view kAddressBookDomainPath =
    "HomeDomain-Library/AddressBook/AddressBook.sqlitedb";
inline constexpr std::string_view kAddressBookCopyName = "AddressBook";

// Notes database.
inline constexpr std::string_view kNotesFileId = "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c";
inline constexpr std::string_view kNotesDomainPath = "HomeDomain-Library/Notes/notes.sqlite";
inline constexpr std::string_view kNotesCopyName = "notes";

// Notes store of the notes app (iOS 9 and later), beside or instead of the
// notes database.
inline constexpr std::string_view kNoteStoreFileId = "4f98687d8ab0d6d1a371110e6b7300f6e465bef2";
inline constexpr std::string_view kNoteStoreDomainPath =
    "AppDomainGroup-group.com.apple.notes-NoteStore.sqlite";
inline constexpr std::string_view kNoteStoreCopyName = "NoteStore";

// Call history, first choice.
inline constexpr std::string_view kCallHistoryFileId = "5a4935c78a5255723f707230a451d79c540d2741";
inline constexpr std::string_view kCallHistoryDomainPath =
    "HomeDomain-Library/CallHistoryDB/CallHistory.storedata";
// Call history of older systems, used when the first choice does not exist.
inline constexpr std::string_view kOldCallHistoryFileId =
    "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca";
inline constexpr std::string_view kOldCallHistoryDomainPath =
    "WirelessDomain-Library/CallHistory/call_history.db";
inline constexpr std::string_view kCallHistoryCopyName = "history";

// WhatsApp chat storage, first choice (device source).
inline constexpr std::string_view kWhatsAppChatStorageFileId =
    "7c7fba66680ef796b916b067077cc246adacf01d";
inline constexpr std::string_view kWhatsAppChatStorageDomainPath =
    "AppDomainGroup-group.net.whatsapp.WhatsApp.shared-ChatStorage.sqlite";
// WhatsApp chat storage of older versions, used when the first does not exist.
inline constexpr std::string_view kOldWhatsAppChatStorageFileId =
    "1b6b187a1b60b9ae8b720c79e2c67f472bab09c0";
inline constexpr std::string_view kOldWhatsAppChatStorageDomainPath =
    "AppDomain-net.whatsapp.WhatsApp-Documents/ChatStorage.sqlite";
inline constexpr std::string_view kWhatsAppChatStorageCopyName = "ChatStorage";

// One row of the table above.
struct KnownFile {
  std::string_view fileId;      // stored name
  std::string_view domainPath;  // whose SHA-1 `fileId` is
  std::string_view copyName;    // name of the device source's copy
};

// Every well-known file, in the order above (first choices before fallbacks).
inline constexpr std::array<KnownFile, 8> kKnownFiles = {{
    {kMessagesFileId, kMessagesDomainPath, kMessagesCopyName},
    {kAddressBookFileId, kAddressBookDomainPath, kAddressBookCopyName},
    {kNotesFileId, kNotesDomainPath, kNotesCopyName},
    {kNoteStoreFileId, kNoteStoreDomainPath, kNoteStoreCopyName},
    {kCallHistoryFileId, kCallHistoryDomainPath, kCallHistoryCopyName},
    {kOldCallHistoryFileId, kOldCallHistoryDomainPath, kCallHistoryCopyName},
    {kWhatsAppChatStorageFileId, kWhatsAppChatStorageDomainPath, kWhatsAppChatStorageCopyName},
    {kOldWhatsAppChatStorageFileId, kOldWhatsAppChatStorageDomainPath,
     kWhatsAppChatStorageCopyName},
}};

}  // namespace retrivo::known_files
