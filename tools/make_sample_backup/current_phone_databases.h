// The databases of the current-phone sample (iOS 17) that differ from the
// newer generation's: messages and notes as current phones keep them.
//
//   HomeDomain  Library/SMS/sms.db, Library/SMS/sms.db-wal
//     message table of 85 columns, dates in nanoseconds since 2001; most texts
//     only in attributedBody (an archived NSAttributedString); a group chat
//     (chat style 43) whose own messages carry handle 0; an edited message
//     (message_summary_info "ec", date_edited) and an unsent one (text and
//     body gone, "rp", date_retracted); one row of the group deleted; the last message of
//     the chat with +447700900456 only in the write-ahead log, which the
//     manifest lists beside the database
//   AppDomainGroup-group.com.apple.notes  NoteStore.sqlite
//     notes in ZICCLOUDSYNCINGOBJECT with gzip-compressed bodies in
//     ZICNOTEDATA: two plain notes, one locked (its body encrypted), one in
//     "Recently Deleted" and one deleted from both tables
//
// The texts the tests look for are the constants below.
#pragma once

#include <string_view>
#include <vector>

#include "tools/make_sample_backup/sample_content.h"

namespace retrivo::sample {

// Messages of the current phone.
inline constexpr std::string_view kArchivedOnlyText =
    "Yes, kick-off is at three. I'll bring the flask.";
inline constexpr std::string_view kGroupName = "Lighthouse walk";
inline constexpr std::string_view kGroupTextOfMine = "I will, and the sandwiches.";
inline constexpr std::string_view kEditedText = "See you at 6:30 at the harbour";
inline constexpr std::string_view kEditedEarlierText = "See you at 6 at the harbour";
inline constexpr std::string_view kDeletedArchivedText =
    "Deleted later: sorry, wrong group, that was meant for my sister.";
inline constexpr std::string_view kLogOnlyText =
    "Only in the log: the train is running ten minutes late.";

// Notes of the current phone.
inline constexpr std::string_view kLockedNoteTitle = "Bike lock code";
inline constexpr std::string_view kRecentlyDeletedNoteTitle = "Holiday ideas";
inline constexpr std::string_view kDeletedNoteTitle = "Gift list for Carol";

// sms.db, then sms.db-wal (made together).
std::vector<SampleFile> CurrentMessagesFiles();

// NoteStore.sqlite of the notes app.
SampleFile CurrentNoteStoreFile();

}  // namespace retrivo::sample
