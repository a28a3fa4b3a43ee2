// Stored names of the databases the backup-folder source opens directly,
// without the manifest: the 40 hex digits of the SHA-1 of their domain path.
#pragma once

namespace retrivo {

// HomeDomain-Library/SMS/sms.db
inline constexpr const char* kMessagesStoredName = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
// HomeDomain-Library/AddressBook/AddressBook.sqlitedb
inline constexpr const char* kAddressBookStoredName = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
// HomeDomain-Library/Notes/notes.sqlite
inline constexpr const char* kNotesStoredName = "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c";
// HomeDomain-Library/CallHistoryDB/CallHistory.storedata (first choice)
inline constexpr const char* kCallHistoryStoredName = "5a4935c78a5255723f707230a451d79c540d2741";
// WirelessDomain-Library/CallHistory/call_history.db (when the first is missing)
inline constexpr const char* kOldCallHistoryStoredName = "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca";

}  // namespace retrivo
