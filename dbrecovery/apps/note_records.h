// Rules both notes readers (notes_db.h, note_store_db.h) share: how a stored
// date becomes a record's date, which recovered notes are plausible, and
// which recovered notes add nothing to the live ones.
#pragma once

#include <string_view>
#include <vector>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/chats/chat_row.h"
#include "model/records.h"

namespace retrivo::dbrecovery {

// A Core Data date: seconds since 2001 stored as a real number, or as an
// integer when whole. Anything else, or a value no date can have, gives an
// empty date.
[[nodiscard]] RecordDate CoreDataDate(const ChatColumn& column);

// Whether text may stand where a name (a note's or a folder's title) is
// expected: well-formed UTF-8 without control characters and without U+FFFD.
// Empty text passes.
[[nodiscard]] bool IsPlausibleName(std::string_view text);

// Drops the deleted notes from position `first` on that add nothing (see
// deleted_copies.h): a deleted note is covered by another note when its
// known title, date and folder are the other's and its body is the other's
// body or a beginning of it (an earlier state of a note being typed, or a
// copy cut short). Notes before `first` (the caller's own) stay untouched.
void DropDeletedNoteCopies(std::vector<NoteItem>& notes, size_t first);

}  // namespace retrivo::dbrecovery
