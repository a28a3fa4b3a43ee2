// The notes store of iOS 9 and later (NoteStore.sqlite, in the app group
// group.com.apple.notes): notes with their title, dates, folder and text.
//
// Core Data keeps every kind of object of the app in one table and tells
// them apart by Z_ENT, whose numbers Z_PRIMARYKEY names (ICNote, ICFolder,
// ICAccount, ICAttachment, ...; the numbers differ between versions):
//
//   ZICCLOUDSYNCINGOBJECT     one row per note, folder, account, attachment
//     Z_PK                    row id
//     Z_ENT                   kind of object
//     ZTITLE1                 note: title (a copy of the text's first line)
//     ZTITLE2                 folder: name
//     ZFOLDER                 note: Z_PK of its folder (iOS 11: table
//                             Z_11NOTES, columns Z_11FOLDERS and Z_8NOTES)
//     ZFOLDERTYPE             folder: 1 = "Recently Deleted", 0 = ordinary
//     ZCREATIONDATE<n>        note: created (seconds since 2001, real); the
//                             suffix moves: ZCREATIONDATE1 before iOS 15,
//                             ZCREATIONDATE3 since
//     ZMODIFICATIONDATE1      note: last changed
//     ZISPASSWORDPROTECTED    note: 1 = locked, its body is encrypted
//     ZMARKEDFORDELETION      1 = deleted, waiting to be purged
//     ZNOTEDATA               note: Z_PK of its body row
//     ZIDENTIFIER             UUID of the object
//     ZSNIPPET                note: the text that follows the title
//
//   ZICNOTEDATA               one row per note body
//     Z_PK, ZNOTE             row id; Z_PK of the note row
//     ZDATA                   the body: gzip-compressed protobuf
//                             (note_body_decoding.h), encrypted when locked
//
// Columns are found by their names in each table's CREATE TABLE statement:
// suffixes and positions differ between versions. Of the creation-date
// columns the one filled on most live notes is taken, another filled one on
// a row without it.
//
// What is listed, in this order:
//   1. each live note, with its body's text ("locked" for a locked note, its
//      snippet when the body cannot be read); a note in "Recently Deleted"
//      or marked for deletion is flagged deleted;
//   2. notes recovered from the free space (flagged deleted): note rows with
//      their body when a key joins them (or when the body's first line is
//      the note's title), bodies without a note row titled by their first
//      line, and earlier bodies of live notes that hold other text;
// then deleted notes that add nothing to another note are dropped
// (note_records.h), and so are deleted notes whose title is not plausible
// (control characters, U+FFFD).
#pragma once

#include <filesystem>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Appends the notes of `noteStore` to `notes`. Returns the open error of the
// file (nothing appended), kStatusMissing when the file has no notes table
// (not a notes store), or 0.
[[nodiscard]] Status ReadNoteStore(const std::filesystem::path& noteStore,
                                   std::vector<NoteItem>& notes);

}  // namespace retrivo::dbrecovery
