#include "dbrecovery/apps/notes_db.h"

#include <cmath>
#include <optional>
#include <string>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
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
    {"&#39;", "'"}, {"&quot;", "\""}, {"&lt;", "<"},  {"&gt;", ">"},  {"&nbsp;", " "},
    {"&amp;", "&"}, {"<div>", "\n"},  {"</div>", ""}, {"<br>", "\n"},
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

NoteItem DecodeBody(const DecodedRow& row, const ColumnRoles& roles) {
  NoteItem body;
  body.deleted = row.deleted;
  body.noteId = static_cast<int32_t>(static_cast<uint32_t>(row.rowId));
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (roles.Is(kContent, p) && column.IsText()) body.body = ToValidUtf8(column.Text());
  });
  return body;
}

std::optional<NoteItem> DecodeNote(const DecodedRow& row, const ColumnRoles& roles) {
  NoteItem note;
  note.deleted = row.deleted;
  bool clean = true;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (roles.Is(kBodyKey, p) && column.IsInteger()) {
      note.noteId = static_cast<int32_t>(column.integer);
    }
    if (roles.Is(kDate, p)) {
      // Core Data keeps the date as a real number; whole values are stored
      // as integers.
      RecordDate date;
      if (column.serialType >= 1 && column.serialType <= 4) {
        date = AppleSecondsDate(column.integer);
      } else if (column.IsReal()) {
        const double seconds = std::trunc(column.real);
        if (seconds > -9.2e18 && seconds < 9.2e18) {
          date = AppleSecondsDate(static_cast<int64_t>(seconds));
        }
      }
      note.date = std::move(date.text);
      note.unixTime = date.unixTime;
    }
    if (roles.Is(kTitle, p) && column.IsText()) {
      if (!IsEmptyOrValidText(column.Text())) clean = false;
      note.title = column.Text();
    }
  });
  if (!clean) return std::nullopt;
  return note;
}

// Runs the table procedure; `decode` turns a row into a record for `out`.
template <typename Decode>
void ReadNoteTable(CSqliteFileParser& parser, std::string_view table, std::vector<NoteItem>& out,
                   Decode decode) {
  const auto keep = [&](const DecodedRow& row) {
    std::optional<NoteItem> item = decode(row);
    if (!item) return false;
    out.push_back(std::move(*item));
    return true;
  };
  RowHandlers handlers;
  handlers.live = [&](const DecodedRow& row, uint64_t) { return keep(row); };
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t expected) {
    const auto row = DecodeCarved(bytes, expected);
    return row && keep(*row);
  };
  ReadTableRows(parser, table, handlers);
}

}  // namespace

Status ReadNotes(const std::filesystem::path& notesDb, std::vector<NoteItem>& notes) {
  CSqliteFileParser parser;
  if (Status status = parser.Open(notesDb); status != kStatusOk) return status;

  const ColumnRoles bodyRoles = SchemaRoles(parser, kBodyTable, ColumnRoles(kBodyRoles));
  const ColumnRoles noteRoles = SchemaRoles(parser, kNoteTable, ColumnRoles(kNoteRoles));

  std::vector<NoteItem> list = notes;
  ReadNoteTable(parser, kBodyTable, list, [&](const DecodedRow& row) {
    return std::optional<NoteItem>(DecodeBody(row, bodyRoles));
  });
  std::vector<NoteItem> noteRows;
  ReadNoteTable(parser, kNoteTable, noteRows,
                [&](const DecodedRow& row) { return DecodeNote(row, noteRoles); });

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
