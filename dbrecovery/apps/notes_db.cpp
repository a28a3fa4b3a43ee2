#include "dbrecovery/apps/notes_db.h"

#include <algorithm>
#include <optional>
#include <string>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/note_body_decoding.h"
#include "dbrecovery/apps/note_records.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/chats/chat_row.h"
#include "dbrecovery/chats/chat_table_reader.h"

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

NoteItem DecodeBody(const ChatRow& row, const ColumnRoles& roles) {
  NoteItem body;
  body.deleted = row.Deleted();
  body.noteId = static_cast<int32_t>(static_cast<uint32_t>(row.rowId));
  if (const std::optional<std::string_view> text = TextOf(row.At(roles.Position(kContent)))) {
    body.body = ToValidUtf8(*text);
  }
  return body;
}

// A note row. A title that no title holds (control characters, U+FFFD,
// bytes that are not UTF-8) rejects a row from deleted space; the app's own
// rows are all kept, odd bytes of their titles shown as U+FFFD.
std::optional<NoteItem> DecodeNote(const ChatRow& row, const ColumnRoles& roles) {
  NoteItem note;
  note.deleted = row.Deleted();
  note.rowId = static_cast<int64_t>(row.rowId);
  const ChatColumn key = row.At(roles.Position(kBodyKey));
  if (key.IsInteger()) note.noteId = static_cast<int32_t>(IntegerOf(key).value_or(0));
  // Core Data keeps the date as a real number; whole values are stored as
  // integers (of up to 4 bytes in this store).
  const ChatColumn stored = row.At(roles.Position(kDate));
  if (stored.IsFloat() || (stored.serialType >= 1 && stored.serialType <= 4)) {
    RecordDate date = CoreDataDate(stored);
    note.date = std::move(date.text);
    note.unixTime = date.unixTime;
  }
  if (const std::optional<std::string_view> title = TextOf(row.At(roles.Position(kTitle)))) {
    if (row.Deleted() != 0 && !IsPlausibleName(*title)) return std::nullopt;
    note.title = ToValidUtf8(*title);
  }
  return note;
}

// Runs the table's passes; `decode` turns a row into a record for `out`.
// Deleted rows are measured with the table's own column count where its
// schema gives one (the fixed count of ZNOTE, 19, is one short of its 20
// columns and would cut every carved row before its title).
template <typename Decode>
void ReadNoteTable(ChatTableReader& reader, std::string_view table, std::vector<NoteItem>& out,
                   Decode decode) {
  const size_t columns = reader.ColumnNames(table).size();
  reader.SetColumnCountOverride(columns > 0 ? std::optional<int32_t>(static_cast<int32_t>(columns))
                                            : std::nullopt);
  (void)reader.ReadTable(table, TablePasses::kAll, [&](const ChatRow& row) {
    std::optional<NoteItem> item = decode(row);
    if (!item) return false;
    out.push_back(std::move(*item));
    return true;
  });
  reader.SetColumnCountOverride(std::nullopt);
}

// The text from its first character that is not a line break (a body of
// "<div>" paragraphs starts with one).
std::string_view StartOfText(std::string_view text) {
  const size_t start = text.find_first_not_of("\n");
  return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

Status ReadNotes(const std::filesystem::path& notesDb, std::vector<NoteItem>& notes) {
  ChatTableReader reader;
  if (Status status = reader.Open(notesDb); status != kStatusOk) return status;

  // The roles at their default positions, moved where the table's schema
  // names them.
  const auto rolesOf = [&](std::string_view table, ColumnRoles roles) {
    if (const auto sql = reader.TableSql(table)) {
      (void)roles.ApplySchema(*sql, UnmatchedRole::kAbsent);
    }
    return roles;
  };
  const ColumnRoles bodyRoles = rolesOf(kBodyTable, ColumnRoles(kBodyRoles));
  const ColumnRoles noteRoles = rolesOf(kNoteTable, ColumnRoles(kNoteRoles));

  std::vector<NoteItem> list = notes;
  ReadNoteTable(reader, kBodyTable, list, [&](const ChatRow& row) {
    return std::optional<NoteItem>(DecodeBody(row, bodyRoles));
  });
  std::vector<NoteItem> noteRows;
  ReadNoteTable(reader, kNoteTable, noteRows,
                [&](const ChatRow& row) { return DecodeNote(row, noteRoles); });

  // A body takes the title and the date of the first note row with its key;
  // that note row is then used up.
  for (size_t i = notes.size(); i < list.size(); ++i) {
    NoteItem& body = list[i];
    for (auto it = noteRows.begin(); it != noteRows.end(); ++it) {
      if (it->noteId == body.noteId) {
        body.title = it->title;
        body.date = it->date;
        body.unixTime = it->unixTime;
        body.rowId = it->rowId;
        noteRows.erase(it);
        break;
      }
    }
  }
  // A body from deleted space has lost its row id, so no key joins it; the
  // app titles a note with its first line, so it takes the deleted note row
  // of that title (which is then used up).
  for (size_t i = notes.size(); i < list.size(); ++i) {
    NoteItem& body = list[i];
    if (body.deleted == 0 || body.noteId != 0 || !body.title.empty()) continue;
    const std::string firstLine = NoteTitleOfText(StartOfText(CleanedText(body.body)));
    if (firstLine.empty()) continue;
    const auto row = std::find_if(noteRows.begin(), noteRows.end(), [&](const NoteItem& note) {
      return note.deleted != 0 && CleanedText(note.title) == firstLine;
    });
    if (row == noteRows.end()) continue;
    body.noteId = row->noteId;
    body.title = row->title;
    body.date = row->date;
    body.unixTime = row->unixTime;
    noteRows.erase(row);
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
  DropDeletedNoteCopies(cleaned, notes.size());
  notes = std::move(cleaned);
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
