/*
 * Reads notes from the newer notes store. Column positions are found by name, and every row of the
 * object table and the body table, live or recovered, is copied into plain structs. NoteAssembly
 * then pairs note rows with bodies and folders and emits notes in three passes: live notes,
 * deleted rows that find a body, and leftover bodies. Entity numbers from Z_PRIMARYKEY tell notes
 * from folders when present; otherwise the columns a row fills decide. At the end, deleted notes
 * covered by another note are dropped.
 */
#include "dbrecovery/apps/note_store_db.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/note_body_decoding.h"
#include "dbrecovery/apps/note_records.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/chats/chat_row.h"
#include "dbrecovery/chats/chat_table_reader.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kObjectTable = "ZICCLOUDSYNCINGOBJECT";
constexpr std::string_view kBodyTable = "ZICNOTEDATA";
constexpr std::string_view kEntityTable = "Z_PRIMARYKEY";
constexpr std::string_view kFolderJoinTable = "Z_11NOTES";  // iOS 11
// A folder whose ZFOLDERTYPE equals this value counts as trash, and the notes in it come out
// deleted.
constexpr int64_t kTrashFolderType = 1;
// The body text given to a note that is flagged as locked or whose body bytes are not a gzip
// stream.
constexpr std::string_view kLockedBody = "locked";

// ---------------------------------------------------------------------------
// Columns by name.

bool SameName(std::string_view a, std::string_view b) {
  return ColumnNameMatches(a, b, NameMatch::kExact);
}

int PositionOf(const std::vector<std::string>& columns, std::string_view name) {
  for (size_t i = 0; i < columns.size(); ++i) {
    if (SameName(columns[i], name)) return static_cast<int>(i);
  }
  return kNoPosition;
}

// Positions of the columns named `stem` followed by digits or nothing
// ("ZCREATIONDATE", "ZCREATIONDATE1", "ZCREATIONDATE3"), in table order.
std::vector<int> NumberedPositions(const std::vector<std::string>& columns, std::string_view stem) {
  std::vector<int> positions;
  for (size_t i = 0; i < columns.size(); ++i) {
    const std::string_view name = columns[i];
    // Only the stem part is compared as a name. The rest must be all digits, and an empty rest
    // passes, so "ZCREATIONDATE" counts but "ZCREATIONDATEX" does not.
    if (name.size() < stem.size() || !SameName(name.substr(0, stem.size()), stem)) continue;
    const std::string_view digits = name.substr(stem.size());
    if (std::all_of(digits.begin(), digits.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      positions.push_back(static_cast<int>(i));
    }
  }
  return positions;
}

struct ObjectColumns {
  int entity = kNoPosition;
  int noteTitle = kNoPosition;
  int folderTitle = kNoPosition;
  int folder = kNoPosition;
  int folderType = kNoPosition;
  int locked = kNoPosition;
  int markedForDeletion = kNoPosition;
  int noteData = kNoPosition;
  int identifier = kNoPosition;
  int snippet = kNoPosition;
  std::vector<int> created;   // ZCREATIONDATE<n>
  std::vector<int> modified;  // ZMODIFICATIONDATE1 first, then ZMODIFICATIONDATE<n>
};

ObjectColumns ObjectColumnsOf(const std::vector<std::string>& names) {
  ObjectColumns c;
  c.entity = PositionOf(names, "Z_ENT");
  c.noteTitle = PositionOf(names, "ZTITLE1");
  c.folderTitle = PositionOf(names, "ZTITLE2");
  c.folder = PositionOf(names, "ZFOLDER");
  c.folderType = PositionOf(names, "ZFOLDERTYPE");
  c.locked = PositionOf(names, "ZISPASSWORDPROTECTED");
  c.markedForDeletion = PositionOf(names, "ZMARKEDFORDELETION");
  c.noteData = PositionOf(names, "ZNOTEDATA");
  c.identifier = PositionOf(names, "ZIDENTIFIER");
  c.snippet = PositionOf(names, "ZSNIPPET");
  c.created = NumberedPositions(names, "ZCREATIONDATE");
  c.modified = NumberedPositions(names, "ZMODIFICATIONDATE");
  // ZMODIFICATIONDATE1 is moved to the front so DecodeObject tries it first. Example: columns
  // ZMODIFICATIONDATE at 4 and ZMODIFICATIONDATE1 at 9 give the order [9, 4].
  const int preferred = PositionOf(names, "ZMODIFICATIONDATE1");
  if (preferred != kNoPosition) {
    std::erase(c.modified, preferred);
    c.modified.insert(c.modified.begin(), preferred);
  }
  return c;
}

struct BodyColumns {
  int note = kNoPosition;
  int data = kNoPosition;
};

// ---------------------------------------------------------------------------
// Rows as read, their values copied out of the reader's buffers.

// A date column: the table position it came from, and the date.
struct StoredDate {
  int position = kNoPosition;
  RecordDate date;
};

struct StoreObject {
  uint64_t rowId = 0;  // 0 for rows carved from free space
  int deleted = 0;     // 0: a live row; 1: free page or carved
  std::optional<int64_t> entity, folder, folderType, noteData;
  bool locked = false;
  bool markedForDeletion = false;
  std::string noteTitle, folderTitle, identifier, snippet;
  std::vector<StoredDate> created;  // filled creation dates, in table order
  RecordDate modified;
  bool titlesPlausible = true;  // no control characters or U+FFFD in the titles
};

struct StoreBody {
  uint64_t rowId = 0;
  int deleted = 0;
  std::optional<int64_t> note;
  NoteBody body;
  bool encrypted = false;  // has bytes, but not a gzip stream
};

std::optional<int64_t> IntegerAt(const ChatRow& row, int position) {
  return IntegerOf(row.At(position));
}

// Text of a column, invalid bytes replaced.
std::string TextAt(const ChatRow& row, int position) {
  const std::optional<std::string_view> text = TextOf(row.At(position));
  // An absent or non-text column gives "".
  return text ? ToValidUtf8(*text) : std::string();
}

bool NameColumnPlausible(const ChatRow& row, int position) {
  const std::optional<std::string_view> text = TextOf(row.At(position));
  // A missing or non-text column counts as plausible; only text that is present is checked.
  return !text || IsPlausibleName(*text);
}

RecordDate DateAt(const ChatRow& row, int position) {
  return CoreDataDate(row.At(position));
}

StoreObject DecodeObject(const ChatRow& row, const ObjectColumns& c) {
  StoreObject o;
  o.rowId = static_cast<uint64_t>(row.rowId);
  o.deleted = row.Deleted();
  o.entity = IntegerAt(row, c.entity);
  o.folder = IntegerAt(row, c.folder);
  o.folderType = IntegerAt(row, c.folderType);
  o.noteData = IntegerAt(row, c.noteData);
  o.locked = IntegerAt(row, c.locked).value_or(0) != 0;
  o.markedForDeletion = IntegerAt(row, c.markedForDeletion).value_or(0) != 0;
  o.noteTitle = TextAt(row, c.noteTitle);
  o.folderTitle = TextAt(row, c.folderTitle);
  o.identifier = TextAt(row, c.identifier);
  o.snippet = TextAt(row, c.snippet);
  o.titlesPlausible =
      NameColumnPlausible(row, c.noteTitle) && NameColumnPlausible(row, c.folderTitle);
  for (const int position : c.created) {
    RecordDate date = DateAt(row, position);
    // Only dates with a unix time are kept, each with its column position, so ChooseCreationColumn
    // can count how often each column is filled.
    if (date.unixTime) o.created.push_back({position, std::move(date)});
  }
  // The first modification column that yields a unix time wins. If none does, `modified` holds the
  // date read from the last column, which has no unix time.
  for (const int position : c.modified) {
    o.modified = DateAt(row, position);
    if (o.modified.unixTime) break;
  }
  return o;
}

StoreBody DecodeBodyRow(const ChatRow& row, const BodyColumns& c) {
  StoreBody b;
  b.rowId = static_cast<uint64_t>(row.rowId);
  b.deleted = row.Deleted();
  b.note = IntegerAt(row, c.note);
  const ChatColumn data = row.At(c.data);
  // In the SQLite record format, even serial types of 12 and up are BLOBs. A ZDATA that is text, a
  // number or null leaves kind at kDamaged with encrypted false.
  const bool blob = data.serialType >= 12 && data.serialType % 2 == 0;
  if (blob) {
    b.body = DecodeNoteBody(data.content);
    // Encrypted means the bytes are present but lack the gzip magic; an empty blob is neither text
    // nor encrypted.
    b.encrypted = b.body.kind == NoteBodyKind::kNotGzip && !data.content.empty();
  }
  return b;
}

// Entity numbers by name, from the live rows of Z_PRIMARYKEY.
std::map<std::string, int64_t> EntityNumbers(ChatTableReader& reader) {
  std::map<std::string, int64_t> numbers;
  const std::vector<std::string> names = reader.ColumnNames(kEntityTable);
  const int number = PositionOf(names, "Z_ENT");
  const int name = PositionOf(names, "Z_NAME");
  // Without both columns the map stays empty, and NoteAssembly falls back on the columns a row
  // fills.
  if (number == kNoPosition || name == kNoPosition) return numbers;
  (void)reader.ReadTable(kEntityTable, TablePasses::kRootsOnly, [&](const ChatRow& row) {
    // Recovered rows are skipped; only live rows name entities.
    if (row.Deleted() != 0) return false;
    // Z_ENT is the INTEGER PRIMARY KEY: the row id.
    numbers[TextAt(row, name)] = IntegerAt(row, number).value_or(row.rowId);
    return true;
  });
  return numbers;
}

// Note row id -> folder row id, from the iOS 11 join table.
std::map<int64_t, int64_t> FolderJoin(ChatTableReader& reader) {
  std::map<int64_t, int64_t> folders;
  const std::vector<std::string> names = reader.ColumnNames(kFolderJoinTable);
  int folder = kNoPosition;
  int note = kNoPosition;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Columns are matched by their ending, ignoring what comes before it; if several names end
    // alike, the last one is used.
    const auto endsWith = [&](std::string_view tail) {
      return name.size() >= tail.size() && SameName(name.substr(name.size() - tail.size()), tail);
    };
    if (endsWith("FOLDERS")) folder = static_cast<int>(i);
    if (endsWith("NOTES")) note = static_cast<int>(i);
  }
  if (folder == kNoPosition || note == kNoPosition) return folders;
  (void)reader.ReadTable(kFolderJoinTable, TablePasses::kRootsOnly, [&](const ChatRow& row) {
    const std::optional<int64_t> n = IntegerAt(row, note);
    const std::optional<int64_t> f = IntegerAt(row, folder);
    if (row.Deleted() != 0 || !n || !f) return false;
    // emplace keeps the first folder seen for a note when the join lists it more than once.
    folders.emplace(*n, *f);
    return true;
  });
  return folders;
}

// ---------------------------------------------------------------------------
// Putting notes together.

struct Folder {
  std::string name;
  bool trash = false;
};

class NoteAssembly {
 public:
  NoteAssembly(std::vector<StoreObject> objects, std::vector<StoreBody> bodies,
               const std::map<std::string, int64_t>& entities,
               std::map<int64_t, int64_t> folderJoin)
      : objects_(std::move(objects)),
        bodies_(std::move(bodies)),
        folderJoin_(std::move(folderJoin)) {
    // A store without these entity names leaves the numbers empty, and IsNote and IsFolder then
    // judge rows by their columns.
    if (auto it = entities.find("ICNote"); it != entities.end()) noteEntity_ = it->second;
    if (auto it = entities.find("ICFolder"); it != entities.end()) folderEntity_ = it->second;
    // Both steps need the entity numbers set just above, and AppendTo relies on their results.
    CollectFolders();
    ChooseCreationColumn();
  }

  void AppendTo(std::vector<NoteItem>& out) {
    // bodyUsed spans all three passes, so each body is paired with at most one note.
    std::vector<bool> bodyUsed(bodies_.size(), false);
    std::set<std::string> liveIdentifiers;
    std::set<int64_t> liveNotes;
    // Live note identifiers and row ids are gathered first, so that recovered copies of live notes
    // can be recognised in pass 2.
    for (const StoreObject& o : objects_) {
      if (o.deleted == 0 && IsNote(o)) {
        liveNotes.insert(static_cast<int64_t>(o.rowId));
        if (!o.identifier.empty()) liveIdentifiers.insert(o.identifier);
      }
    }

    // 1. Live notes.
    for (const StoreObject& o : objects_) {
      if (o.deleted != 0 || !IsNote(o)) continue;
      // Live notes take only live bodies; a live note without one still comes out, with its
      // snippet as its body.
      const std::optional<size_t> body = BodyOf(o, bodyUsed, /*liveOnly=*/true);
      Emit(out, MakeNote(o, body ? &bodies_[*body] : nullptr));
    }

    // 2. Note rows from free space that are not a copy of a live note.
    std::vector<size_t> unpaired;  // deleted note rows still without a body
    for (size_t i = 0; i < objects_.size(); ++i) {
      const StoreObject& o = objects_[i];
      if (o.deleted == 0 || !IsNote(o)) continue;
      // A recovered row that shares a live note's identifier or row id is treated as a copy of
      // that note and skipped.
      if (!o.identifier.empty() && liveIdentifiers.contains(o.identifier)) continue;
      if (o.rowId != 0 && liveNotes.contains(static_cast<int64_t>(o.rowId))) continue;
      if (!o.titlesPlausible) continue;
      const std::optional<size_t> body = BodyOf(o, bodyUsed, /*liveOnly=*/false);
      // Rows without a body wait in `unpaired`, so pass 3 can give them a leftover body by title.
      if (!body) {
        unpaired.push_back(i);
        continue;
      }
      // Passing 1 marks these notes as deleted whatever their folder says.
      Emit(out, MakeNote(o, &bodies_[*body], 1));
    }

    // 3. Bodies no note row took.
    for (size_t b = 0; b < bodies_.size(); ++b) {
      if (bodyUsed[b]) continue;
      const StoreBody& body = bodies_[b];
      // Only bodies with decoded text or encrypted bytes are of use here.
      if (body.body.kind != NoteBodyKind::kText && !body.encrypted) continue;
      // An earlier body of a live note.
      if (const StoreObject* owner = LiveNoteOf(body); owner != nullptr) {
        NoteItem note = MakeNote(*owner, &body, 1);
        note.modified.clear();
        note.modifiedUnixTime.reset();
        Emit(out, std::move(note));
        continue;
      }
      // A body whose first line titles a deleted note row.
      const std::string title = NoteTitleOfText(body.body.text);
      // The first unpaired row whose title equals the body's first line takes the body; an empty
      // title never matches.
      auto match = std::find_if(unpaired.begin(), unpaired.end(), [&](size_t i) {
        return !title.empty() && objects_[i].noteTitle == title;
      });
      if (match != unpaired.end()) {
        Emit(out, MakeNote(objects_[*match], &body, 1));
        // Erasing the row keeps it from taking a second body.
        unpaired.erase(match);
        continue;
      }
      // An encrypted body that no row claimed has no text to show and is dropped.
      if (body.encrypted) continue;  // neither title nor text
      NoteItem note;
      note.deleted = 1;
      // The note id comes from the body's ZNOTE, or 0 when it has none.
      note.noteId = static_cast<int32_t>(body.note.value_or(0));
      note.title = title;
      note.body = body.body.text;
      Emit(out, std::move(note));
    }

    // Deleted note rows without a body: title, dates and snippet.
    for (const size_t i : unpaired) Emit(out, MakeNote(objects_[i], nullptr, 1));
  }

 private:
  bool IsNote(const StoreObject& o) const {
    // When both entity numbers are known, the entity decides. Otherwise a row that has ZNOTEDATA
    // or a note title counts as a note.
    if (noteEntity_ && o.entity) return *o.entity == *noteEntity_;
    return o.noteData.has_value() || !o.noteTitle.empty();
  }
  bool IsFolder(const StoreObject& o) const {
    if (folderEntity_ && o.entity) return *o.entity == *folderEntity_;
    return !o.folderTitle.empty();
  }

  // Folders by row id; a live row wins over a copy from a free page.
  void CollectFolders() {
    for (const StoreObject& o : objects_) {
      // Rows without a row id are skipped, since ZFOLDER and the join table find folders by row
      // id; rows with implausible titles are skipped as well.
      if (o.rowId == 0 || !IsFolder(o) || !o.titlesPlausible) continue;
      const auto key = static_cast<int64_t>(o.rowId);
      // A recovered row only fills a gap. A live row, which is never skipped, overwrites whatever
      // was stored for its id.
      if (o.deleted != 0 && folders_.contains(key)) continue;
      folders_[key] = Folder{o.folderTitle, o.folderType.value_or(0) == kTrashFolderType};
    }
  }

  // The creation-date column filled on most live notes (ties: the later
  // column).
  void ChooseCreationColumn() {
    std::map<int, size_t> filled;
    for (const StoreObject& o : objects_) {
      if (o.deleted != 0 || !IsNote(o)) continue;
      // Counts, per column position, how many live notes have that creation column filled.
      for (const StoredDate& date : o.created) ++filled[date.position];
    }
    size_t most = 0;
    for (const auto& [position, count] : filled) {
      // Because of >= and the map's ascending order, the later column wins ties. Example:
      // positions 10 and 12 each filled 5 times give 12.
      if (count >= most) {
        most = count;
        creationColumn_ = position;
      }
    }
  }

  RecordDate CreationDate(const StoreObject& o) const {
    for (const StoredDate& date : o.created) {
      if (date.position == creationColumn_) return date.date;
    }
    // Without a date in the chosen column, the first filled creation date is used; with no filled
    // date, the date is empty.
    return o.created.empty() ? RecordDate{} : o.created.front().date;
  }

  // The folder of a note row; `noteKey` is its row id, or for a row from
  // free space the key its body names it by.
  const Folder* FolderOf(const StoreObject& o, int64_t noteKey) const {
    std::optional<int64_t> key = o.folder;
    // ZFOLDER is tried first, then the join table by note key; a key of 0 skips the join table.
    if (!key && noteKey != 0) {
      if (auto it = folderJoin_.find(noteKey); it != folderJoin_.end()) key = it->second;
    }
    if (!key) return nullptr;
    const auto it = folders_.find(*key);
    // A folder row that CollectFolders did not keep gives no folder.
    return it == folders_.end() ? nullptr : &it->second;
  }

  // The body of a note row: the body row naming the note, or the one the
  // note row names. Live notes take live bodies only.
  std::optional<size_t> BodyOf(const StoreObject& o, std::vector<bool>& used, bool liveOnly) {
    for (size_t b = 0; b < bodies_.size(); ++b) {
      const StoreBody& body = bodies_[b];
      if (used[b] || (liveOnly && body.deleted != 0)) continue;
      // Pairing works both ways: the body's ZNOTE names the note row, or the note's ZNOTEDATA
      // names the body row. A row id of 0 never matches, and the first unused body in table order
      // wins.
      const bool named = o.rowId != 0 && body.note && *body.note == static_cast<int64_t>(o.rowId);
      const bool naming =
          body.rowId != 0 && o.noteData && *o.noteData == static_cast<int64_t>(body.rowId);
      if (named || naming) {
        used[b] = true;
        return b;
      }
    }
    return std::nullopt;
  }

  const StoreObject* LiveNoteOf(const StoreBody& body) const {
    if (!body.note) return nullptr;
    for (const StoreObject& o : objects_) {
      if (o.deleted == 0 && o.rowId == static_cast<uint64_t>(*body.note) && IsNote(o)) return &o;
    }
    return nullptr;
  }

  NoteItem MakeNote(const StoreObject& o, const StoreBody* body, int deleted = 0) const {
    NoteItem note;
    note.rowId = static_cast<int64_t>(o.rowId);
    // The note's row id when it has one, else the body's ZNOTE, else 0, narrowed to 32 bits.
    note.noteId = static_cast<int32_t>(o.rowId != 0         ? static_cast<int64_t>(o.rowId)
                                       : body && body->note ? *body->note
                                                            : 0);
    note.title = o.noteTitle;
    // A locked note gets kLockedBody as its body, and its title is not taken from that body.
    const bool locked = o.locked || (body != nullptr && body->encrypted);
    if (locked) {
      note.body = std::string(kLockedBody);
    } else if (body != nullptr && body->body.kind == NoteBodyKind::kText) {
      note.body = body->body.text;
    } else {
      // Without decoded text, the note row's snippet is used as the body.
      note.body = o.snippet;
    }
    if (note.title.empty() && !locked) note.title = NoteTitleOfText(note.body);
    RecordDate created = CreationDate(o);
    note.date = std::move(created.text);
    note.unixTime = created.unixTime;
    note.modified = o.modified.text;
    note.modifiedUnixTime = o.modified.unixTime;
    // Passing noteId lets a recovered row with no row id still find its folder through its body's
    // ZNOTE.
    const Folder* folder = FolderOf(o, note.noteId);
    if (folder != nullptr) note.folder = folder->name;
    const bool trashed = (folder != nullptr && folder->trash) || o.markedForDeletion;
    // A trash folder or ZMARKEDFORDELETION marks even a live note as deleted.
    note.deleted = deleted != 0 || trashed ? 1 : 0;
    return note;
  }

  static void Emit(std::vector<NoteItem>& out, NoteItem note) {
    // A note with neither title nor body is not emitted.
    if (note.title.empty() && note.body.empty()) return;
    // Deleted notes with titles that fail the plausibility check are dropped; live notes are kept
    // whatever their title.
    if (note.deleted != 0 && !IsPlausibleName(note.title)) return;
    // A deleted locked note without its title shows nothing of its own.
    if (note.deleted != 0 && note.title.empty() && note.body == kLockedBody) return;
    out.push_back(std::move(note));
  }

  std::vector<StoreObject> objects_;
  std::vector<StoreBody> bodies_;
  std::map<int64_t, int64_t> folderJoin_;
  std::map<int64_t, Folder> folders_;
  std::optional<int64_t> noteEntity_;
  std::optional<int64_t> folderEntity_;
  int creationColumn_ = kNoPosition;
};

}  // namespace

Status ReadNoteStore(const std::filesystem::path& noteStore, std::vector<NoteItem>& notes) {
  ChatTableReader reader;
  // A failed open returns the reader's status unchanged.
  if (Status status = reader.Open(noteStore); status != kStatusOk) return status;
  const std::vector<std::string> objectNames = reader.ColumnNames(kObjectTable);
  // Without the object table the store is reported missing; the body table is optional.
  if (objectNames.empty()) return kStatusMissing;
  const std::vector<std::string> bodyNames = reader.ColumnNames(kBodyTable);

  const std::map<std::string, int64_t> entities = EntityNumbers(reader);
  std::map<int64_t, int64_t> folderJoin = FolderJoin(reader);

  // Deleted rows are measured with the tables' own column counts.
  const ObjectColumns objectColumns = ObjectColumnsOf(objectNames);
  std::vector<StoreObject> objects;
  // Each table is read with its own column count set, so carved rows are split into that many
  // columns.
  reader.SetColumnCountOverride(static_cast<int32_t>(objectNames.size()));
  (void)reader.ReadTable(kObjectTable, TablePasses::kAll, [&](const ChatRow& row) {
    objects.push_back(DecodeObject(row, objectColumns));
    return true;
  });

  std::vector<StoreBody> bodies;
  if (!bodyNames.empty()) {
    const BodyColumns bodyColumns{PositionOf(bodyNames, "ZNOTE"), PositionOf(bodyNames, "ZDATA")};
    reader.SetColumnCountOverride(static_cast<int32_t>(bodyNames.size()));
    (void)reader.ReadTable(kBodyTable, TablePasses::kAll, [&](const ChatRow& row) {
      StoreBody body = DecodeBodyRow(row, bodyColumns);
      // A row from free space must hold a body to be of use.
      if (body.deleted != 0 && body.body.kind != NoteBodyKind::kText && !body.encrypted) {
        return false;
      }
      bodies.push_back(std::move(body));
      return true;
    });
  }
  // The override is cleared so later reads on this reader are not affected.
  reader.SetColumnCountOverride(std::nullopt);

  // `first` marks where this store's notes begin, so DropDeletedNoteCopies leaves the caller's
  // earlier notes alone.
  const size_t first = notes.size();
  NoteAssembly(std::move(objects), std::move(bodies), entities, std::move(folderJoin))
      .AppendTo(notes);
  DropDeletedNoteCopies(notes, first);
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
