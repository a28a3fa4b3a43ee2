#include "dbrecovery/apps/notes_db.h"

#include <cmath>
#include <optional>
#include <string>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/record_columns.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kBodyTable = "ZNOTEBODY";
constexpr std::string_view kNoteTable = "ZNOTE";

enum BodyRole : int { kContent };
constexpr ColumnRoleSpec kBodyRoles[] = {{kContent, 4, {"ZCONTENT"}}};

enum NoteRole : int { kBodyKey, kDate, kTitle };
constexpr ColumnRoleSpec kNoteRoles[] = {
    {kBodyKey, 11, {"ZBODY"}},
    {kDate, 14, {"ZCREATIONDATE"}},
    {kTitle, 19, {"ZTITLE"}},
};

// The HTML entities and tags the clean-up replaces, in order; the ampersand
// entity comes last so that an escaped entity stays escaped once.
constexpr std::pair<std::string_view, std::string_view> kReplacements[] = {
    {"&#39;", "'"},  {"&quot;", "\""}, {"&lt;", "<"},   {"&gt;", ">"},  {"&nbsp;", " "},
    {"&amp;", "&"},  {"<div>", "\n"},  {"</div>", ""},  {"<br>", "\n"},
};

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string CleanedText(std::string text) {
  for (const auto& [from, to] : kReplacements) ReplaceAll(text, from, to);
  return text;
}

std::optional<NoteItem> DecodeBody(std::span<const RecordColumn> columns, const ColumnRoles& roles,
                                   uint64_t rowId, int deleted) {
  NoteItem body;
  body.deleted = deleted;
  body.noteId = static_cast<int32_t>(static_cast<uint32_t>(rowId));
  for (const RecordColumn& column : columns) {
    if (roles.Is(kContent, column.position) && column.IsText()) {
      body.body = ToValidUtf8(column.Text());
    }
  }
  return body;
}

std::optional<NoteItem> DecodeNote(std::span<const RecordColumn> columns, const ColumnRoles& roles,
                                   int deleted) {
  NoteItem note;
  note.deleted = deleted;
  for (const RecordColumn& column : columns) {
    const int p = column.position;
    if (roles.Is(kBodyKey, p) && column.IsInteger()) {
      note.noteId = static_cast<int32_t>(column.Integer());
    }
    if (roles.Is(kDate, p)) {
      // Core Data keeps the date as a real number; whole values are stored
      // as integers.
      if (column.serialType >= 1 && column.serialType <= 4) {
        note.date = AppleSecondsText(column.Integer());
      } else if (column.serialType == 7) {
        const double seconds = std::trunc(column.Float());
        if (seconds > -9.2e18 && seconds < 9.2e18) {
          note.date = AppleSecondsText(static_cast<int64_t>(seconds));
        }
      }
    }
    if (roles.Is(kTitle, p) && column.IsText()) {
      if (!column.Text().empty() && !IsCleanText(column.Text())) return std::nullopt;
      note.title = column.Text();
    }
  }
  return note;
}

// Runs the table procedure; `decode` turns columns, row id and deleted flag
// into a record appended to `out`.
template <typename Decode>
void ReadNoteTable(AppDatabase& db, std::string_view table, std::vector<NoteItem>& out,
                   Decode decode) {
  RowHandlers handlers;
  handlers.live = [&](const LiveRow& row) {
    const auto record = ReadRecord(row.record);
    if (!record) return false;
    auto item = decode(std::span<const RecordColumn>(record->columns), row.rowId, row.deleted);
    if (!item) return false;
    out.push_back(std::move(*item));
    return true;
  };
  handlers.carved = [&](const CarvedRow& row) {
    const auto columns = ReadCarvedColumns(row.bytes, row.expectedColumnCount);
    if (!columns) return false;
    auto item = decode(std::span<const RecordColumn>(*columns), uint64_t{0}, 1);
    if (!item) return false;
    out.push_back(std::move(*item));
    return true;
  };
  db.ReadTable(table, handlers);
}

}  // namespace

Status ReadNotes(const std::filesystem::path& notesDb, std::vector<NoteItem>& notes) {
  AppDatabase db;
  if (Status status = db.Open(notesDb); status != kStatusOk) return status;

  ColumnRoles bodyRoles(kBodyRoles);
  bodyRoles.ApplySchema(db.CreateTableSql(kBodyTable));
  ColumnRoles noteRoles(kNoteRoles);
  noteRoles.ApplySchema(db.CreateTableSql(kNoteTable));

  std::vector<NoteItem> list = notes;
  ReadNoteTable(db, kBodyTable, list, [&](std::span<const RecordColumn> columns, uint64_t rowId,
                                          int deleted) {
    return DecodeBody(columns, bodyRoles, rowId, deleted);
  });
  std::vector<NoteItem> noteRows;
  ReadNoteTable(db, kNoteTable, noteRows,
                [&](std::span<const RecordColumn> columns, uint64_t, int deleted) {
                  return DecodeNote(columns, noteRoles, deleted);
                });

  // A body takes the title of the first note row with its key; that note
  // row is then used up. The body keeps its own (empty) date.
  for (size_t i = notes.size(); i < list.size(); ++i) {
    NoteItem& body = list[i];
    for (auto it = noteRows.begin(); it != noteRows.end(); ++it) {
      if (it->noteId == body.noteId) {
        body.title = it->title;
        noteRows.erase(it);
        break;
      }
    }
  }
  for (NoteItem& note : noteRows) {
    if (!note.title.empty() || !note.body.empty()) list.push_back(std::move(note));
  }

  // The caller's own entries stay as they are; the new ones are cleaned.
  std::vector<NoteItem> cleaned(notes.begin(), notes.end());
  for (size_t i = notes.size(); i < list.size(); ++i) {
    NoteItem& item = list[i];
    if (item.title.empty() && item.body.empty()) continue;
    item.body = CleanedText(std::move(item.body));
    item.title = CleanedText(std::move(item.title));
    cleaned.push_back(std::move(item));
  }
  notes = std::move(cleaned);
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
