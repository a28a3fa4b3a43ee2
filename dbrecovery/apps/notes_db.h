// The notes database (notes.sqlite): notes of the older Notes app.
//
//   ZNOTEBODY   row id = the body key, 4 ZCONTENT (HTML)
//   ZNOTE       11 ZBODY (the body key), 14 ZCREATIONDATE (seconds since
//               2001), 19 ZTITLE
//
// Each body is listed with the title and date of its note row; note rows
// whose body is gone follow with their date and title. The HTML is reduced
// to text by a fixed set of replacements. Deleted notes that add nothing to
// another note are dropped (note_records.h), and so are deleted note rows
// whose title no title holds. The newer notes store (NoteStore.sqlite) is
// read by note_store_db.h.
#pragma once

#include <filesystem>
#include <vector>

#include "model/records.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Replaces `notes` by its own entries plus the live and deleted notes of the
// file (no sorting). Returns the open error of the file (the list unchanged),
// or 0.
[[nodiscard]] Status ReadNotes(const std::filesystem::path& notesDb, std::vector<NoteItem>& notes);

}  // namespace retrivo::dbrecovery
