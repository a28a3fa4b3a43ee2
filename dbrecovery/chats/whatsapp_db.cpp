#include "dbrecovery/chats/whatsapp_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/deleted_copies.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/chats/chat_row.h"
#include "dbrecovery/chats/chat_table_reader.h"
#include "dbrecovery/sqlite/library_uri.h"

namespace retrivo::dbrecovery {

namespace {

// The number of columns of ZWAMESSAGE seen last; 23 before any was seen.
std::atomic<int32_t> chatMessageColumnCount{23};

// Up to this many columns ZWAMESSAGE has its older layout.
constexpr int32_t kOlderLayoutColumns = 28;

// The chat key of a message whose row names no chat.
constexpr int32_t kNoChat = -1;

// ---------------------------------------------------------------------------
// Column roles of the four tables (default positions: the layout the reader
// was first written for, which the 34-column stores of current versions
// still share).

enum MediaRole : int {
  kMediaTitle,
  kMediaLocalPath,
  kMediaLatitude,
  kMediaLongitude,
  kMediaVCardName
};
constexpr ColumnRoleSpec kMediaRoles[] = {
    {kMediaTitle, 18, {"ZTITLE"}},
    {kMediaLocalPath, kNoPosition, {"ZMEDIALOCALPATH"}},
    {kMediaLatitude, kNoPosition, {"ZLATITUDE"}},
    {kMediaLongitude, kNoPosition, {"ZLONGITUDE"}},
    {kMediaVCardName, kNoPosition, {"ZVCARDNAME"}},
};

enum ChatRole : int { kChatContactJid, kChatPartnerName };
constexpr ColumnRoleSpec kChatRoles[] = {
    {kChatContactJid, 20, {"ZCONTACTJID"}},
    {kChatPartnerName, 23, {"ZPARTNERNAME"}},
};

enum MemberRole : int { kMemberChatSession, kMemberContactName, kMemberFirstName, kMemberJid };
constexpr ColumnRoleSpec kMemberRoles[] = {
    {kMemberChatSession, 7, {"ZCHATSESSION"}},
    {kMemberContactName, 10, {"ZCONTACTNAME"}},
    {kMemberFirstName, kNoPosition, {"ZFIRSTNAME"}},
    {kMemberJid, 12, {"ZMEMBERJID"}},
};

enum MessageRole : int {
  kMessageIsFromMe,
  kMessageChatSession,
  kMessageGroupMember,
  kMessageMediaItem,
  kMessageDate,
  kMessageText,
  kMessageType,
  kMessageGroupEvent,
  kMessageFromJid,
  kMessageToJid,
  kMessagePushName,
};
constexpr ColumnRoleSpec kMessageRoles[] = {
    {kMessageIsFromMe, 12, {"ZISFROMME"}},
    {kMessageChatSession, 19, {"ZCHATSESSION"}},
    {kMessageGroupMember, 20, {"ZGROUPMEMBER"}},
    {kMessageMediaItem, 22, {"ZMEDIAITEM"}},
    {kMessageDate, 25, {"ZMESSAGEDATE"}},
    {kMessageText, 32, {"ZTEXT"}},
    {kMessageType, kNoPosition, {"ZMESSAGETYPE"}},
    {kMessageGroupEvent, kNoPosition, {"ZGROUPEVENTTYPE"}},
    {kMessageFromJid, kNoPosition, {"ZFROMJID"}},
    {kMessageToJid, kNoPosition, {"ZTOJID"}},
    {kMessagePushName, kNoPosition, {"ZPUSHNAME"}},
};

// ZMESSAGETYPE values whose rows carry no text of their own (values seen in
// real stores and public parsers; a media message with a caption keeps it
// in the media item's ZTITLE).
enum MessageType : int64_t {
  kTypeText = 0,
  kTypeContact = 4,        // vCard: ZWAMEDIAITEM.ZVCARDNAME names the contact
  kTypeLocation = 5,       // ZWAMEDIAITEM.ZLATITUDE / ZLONGITUDE
  kTypeGroupEvent = 6,     // kind in ZGROUPEVENTTYPE (below)
  kTypeSystemNotice = 10,  // a notice of the app, e.g. at the start of a chat
};

// ZGROUPEVENTTYPE of a group event (ZMESSAGETYPE 6). Only these are known
// from public sources; other values are shown by number. (On other message
// types the column holds unrelated values.)
enum GroupEvent : int64_t {
  kEventSubjectChanged = 1,  // ZTEXT holds the new subject
  kEventJoined = 2,
  kEventLeft = 3,
  kEventPhotoChanged = 4,
};

// The roles of a table. A schema that names none of the roles' columns
// leaves the default positions; one that names some of them is the table's
// truth, and a role it does not name is absent (its default position holds
// some other column there).
struct TableRoles {
  ColumnRoles roles;
  bool named = false;  // the schema named at least one role
};

TableRoles RolesOf(std::span<const ColumnRoleSpec> specs, std::string_view createTableSql) {
  TableRoles result{ColumnRoles(specs), false};
  const std::vector<std::string> columns = CreateTableColumnNames(createTableSql);
  std::vector<bool> namedRole(specs.size(), false);
  for (size_t i = 0; i < specs.size(); ++i) {
    for (std::string_view name : specs[i].names) {
      for (const std::string& column : columns) {
        if (ColumnNameMatches(column, name, specs[i].match)) namedRole[i] = true;
      }
    }
  }
  if (std::find(namedRole.begin(), namedRole.end(), true) == namedRole.end()) return result;
  result.named = true;
  (void)result.roles.ApplySchema(createTableSql);
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!namedRole[i]) result.roles.SetPosition(specs[i].role, kNoPosition);
  }
  return result;
}

// ---------------------------------------------------------------------------
// What the SQLite library tells about the file: the column count of
// ZWAMESSAGE and the CREATE TABLE statements of the four tables.

struct StoreSchema {
  int32_t messageColumnCount = 0;
  std::string mediaSql, chatSql, memberSql, messageSql;
};

struct SqliteConnection {
  sqlite3* db = nullptr;
  ~SqliteConnection() { sqlite3_close(db); }
};

struct SqliteStatement {
  sqlite3_stmt* statement = nullptr;
  ~SqliteStatement() { sqlite3_finalize(statement); }
};

// The backup is only read: a missing file is an error, never a new empty
// database.
Status ProbeStore(const std::filesystem::path& chatDb, StoreSchema& schema) {
  std::error_code error;
  if (chatDb.empty() || !std::filesystem::is_regular_file(chatDb, error)) return SQLITE_CANTOPEN;
  SqliteConnection connection;
  const int opened =
      sqlite3_open_v2(ReadOnlyLibraryUri(std::filesystem::absolute(chatDb, error)).c_str(),
                      &connection.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (opened != SQLITE_OK) return opened;

  // Preparing the query is enough to learn its columns, also of an empty
  // table.
  SqliteStatement messages;
  if (sqlite3_prepare_v2(connection.db, "select * from ZWAMESSAGE;", -1, &messages.statement,
                         nullptr) != SQLITE_OK) {
    return kStatusQueryFailed;
  }
  schema.messageColumnCount = sqlite3_column_count(messages.statement);

  SqliteStatement tables;
  if (sqlite3_prepare_v2(connection.db,
                         "select name, sql from sqlite_master where type = 'table' and name in "
                         "('ZWAMEDIAITEM', 'ZWACHATSESSION', 'ZWAGROUPMEMBER', 'ZWAMESSAGE');",
                         -1, &tables.statement, nullptr) != SQLITE_OK) {
    return kStatusOk;  // without statements the default positions stand
  }
  while (sqlite3_step(tables.statement) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tables.statement, 0));
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(tables.statement, 1));
    if (name == nullptr || sql == nullptr) continue;
    const std::string_view table(name);
    if (table == "ZWAMEDIAITEM") schema.mediaSql = sql;
    if (table == "ZWACHATSESSION") schema.chatSql = sql;
    if (table == "ZWAGROUPMEMBER") schema.memberSql = sql;
    if (table == "ZWAMESSAGE") schema.messageSql = sql;
  }
  return kStatusOk;
}

// ---------------------------------------------------------------------------
// Entries of the three lookup tables.

struct MediaEntry {
  int64_t rowId = 0;
  std::string title;      // caption, document name or place name
  std::string fileName;   // the file's name, without its storage folders
  std::string vCardName;  // the contact of a vCard message
  std::optional<double> latitude, longitude;
};

struct ChatEntry {
  int64_t rowId = 0;
  std::string number;  // the contact id before its at sign
  std::string partnerName;
  std::string memberNames;
  std::string memberNumbers;
};

struct MemberEntry {
  int64_t rowId = 0;
  int64_t chatKey = 0;
  std::string number;  // the member id before its at sign
  std::string name;
};

// A text column the decoders read. Returns false when a row from deleted
// space must be rejected: text that does not convert cleanly, or a column
// that is neither NULL nor text. A live row is the app's own: odd bytes in
// its text are replaced by U+FFFD, and the message stays.
bool ReadText(const ChatRow& row, int position, std::string& text) {
  text.clear();
  if (position == kNoPosition) return true;
  const ChatColumn column = row.At(position);
  if (column.IsNull()) return true;
  const std::optional<std::string_view> bytes = TextOf(column);
  if (!bytes) return row.Deleted() == 0;
  if (IsCleanUtf8(*bytes)) {
    text.assign(*bytes);
    return true;
  }
  if (row.Deleted() != 0) return false;
  text = ValidUtf8(*bytes);
  return true;
}

// An integer column. Returns false when a row from deleted space holds
// something else than NULL or an integer there.
bool ReadInteger(const ChatRow& row, int position, std::optional<int64_t>& value) {
  value.reset();
  if (position == kNoPosition) return true;
  const ChatColumn column = row.At(position);
  if (column.IsNull()) return true;
  value = IntegerOf(column);
  return value.has_value() || row.Deleted() == 0;
}

// For rows from deleted space: every text column of the record converts
// cleanly. A record carved at the wrong position, or a row of another table
// with as many columns, rarely passes.
bool TextColumnsClean(const ChatRow& row) {
  if (row.Deleted() == 0) return true;
  return std::all_of(row.columns.begin(), row.columns.end(), [](const ChatColumn& column) {
    const std::optional<std::string_view> text = TextOf(column);
    return !text || IsCleanUtf8(*text);
  });
}

// "447700900123@s.whatsapp.net" -> "447700900123".
std::string BeforeAtSign(std::string_view jid) {
  return std::string(jid.substr(0, jid.find('@')));
}

// A real column (or an integer one, as SQLite stores whole reals).
std::optional<double> ReadNumber(const ChatRow& row, int position) {
  const ChatColumn column = row.At(position);
  if (column.IsFloat()) return FloatOf(column);
  if (const std::optional<int64_t> value = IntegerOf(column)) return static_cast<double>(*value);
  return std::nullopt;
}

// "Media/447700900123@s.whatsapp.net/d/0/d041d159.jpg" -> "d041d159.jpg".
std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool DecodeMedia(const ChatRow& row, const ColumnRoles& roles, std::vector<MediaEntry>& media) {
  MediaEntry entry;
  entry.rowId = row.rowId;
  std::string localPath;
  if (!ReadText(row, roles.Position(kMediaTitle), entry.title)) return false;
  if (!ReadText(row, roles.Position(kMediaLocalPath), localPath)) return false;
  if (!ReadText(row, roles.Position(kMediaVCardName), entry.vCardName)) return false;
  entry.fileName = FileNameOf(localPath);
  entry.latitude = ReadNumber(row, roles.Position(kMediaLatitude));
  entry.longitude = ReadNumber(row, roles.Position(kMediaLongitude));
  media.push_back(std::move(entry));
  return true;
}

// For rows from deleted space: names and numbers (ids "<number>@...") hold
// no control characters. Text of the app's own rows is never checked here.
bool NamesPlausible(const ChatRow& row, std::initializer_list<std::string_view> names) {
  if (row.Deleted() == 0) return true;
  return std::none_of(names.begin(), names.end(), HasControlCharacter);
}

bool DecodeChat(const ChatRow& row, const ColumnRoles& roles, std::vector<ChatEntry>& chats) {
  if (!TextColumnsClean(row)) return false;
  ChatEntry entry;
  entry.rowId = row.rowId;
  std::string contactJid;
  if (!ReadText(row, roles.Position(kChatContactJid), contactJid)) return false;
  if (!ReadText(row, roles.Position(kChatPartnerName), entry.partnerName)) return false;
  if (!NamesPlausible(row, {contactJid, entry.partnerName})) return false;
  if (contactJid.find('@') != std::string::npos) entry.number = BeforeAtSign(contactJid);
  chats.push_back(std::move(entry));
  return true;
}

bool DecodeMember(const ChatRow& row, const ColumnRoles& roles, std::vector<MemberEntry>& members) {
  if (!TextColumnsClean(row)) return false;
  MemberEntry entry;
  entry.rowId = row.rowId;
  std::optional<int64_t> chatKey;
  std::string firstName;
  std::string memberJid;
  if (!ReadInteger(row, roles.Position(kMemberChatSession), chatKey)) return false;
  if (!ReadText(row, roles.Position(kMemberContactName), entry.name)) return false;
  if (!ReadText(row, roles.Position(kMemberFirstName), firstName)) return false;
  if (!ReadText(row, roles.Position(kMemberJid), memberJid)) return false;
  if (!NamesPlausible(row, {entry.name, firstName, memberJid})) return false;
  entry.chatKey = chatKey.value_or(0);
  if (entry.name.empty()) entry.name = std::move(firstName);
  entry.number = BeforeAtSign(memberJid);
  members.push_back(std::move(entry));
  return true;
}

// How ZWAMESSAGE is read: the roles, and whether the table has the newer
// layout.
struct MessageLayout {
  ColumnRoles roles;
  bool newer = false;
};

MessageLayout MessageLayoutOf(int32_t columnCount, std::string_view createTableSql) {
  TableRoles table = RolesOf(kMessageRoles, createTableSql);
  MessageLayout layout{table.roles, columnCount > kOlderLayoutColumns};
  // The older layout has no media key at the newer layout's position; only
  // a schema that names the column gives one.
  if (!layout.newer && !table.named) layout.roles.SetPosition(kMessageMediaItem, kNoPosition);
  return layout;
}

// A message as read, with what it says of its kind.
struct ReadMessage {
  WhatsAppMessage record;
  std::optional<int64_t> type;        // ZMESSAGETYPE
  std::optional<int64_t> groupEvent;  // ZGROUPEVENTTYPE
};

bool DecodeMessage(const ChatRow& row, const MessageLayout& layout, ReadMessage& read) {
  if (!TextColumnsClean(row)) return false;
  const ColumnRoles& roles = layout.roles;
  read = ReadMessage{};
  WhatsAppMessage& message = read.record;
  message.deleted = row.Deleted();
  message.rowId = static_cast<int32_t>(row.rowId);

  std::optional<int64_t> fromMe;
  std::optional<int64_t> chatKey;
  std::optional<int64_t> memberKey;
  std::optional<int64_t> mediaKey;
  if (!ReadInteger(row, roles.Position(kMessageIsFromMe), fromMe)) return false;
  if (!ReadInteger(row, roles.Position(kMessageChatSession), chatKey)) return false;
  if (!ReadInteger(row, roles.Position(kMessageGroupMember), memberKey)) return false;
  if (!ReadInteger(row, roles.Position(kMessageMediaItem), mediaKey)) return false;

  // The date: seconds since 2001, an integer or a double (whole seconds).
  std::optional<int64_t> seconds;
  bool hasDate = false;
  const ChatColumn date = row.At(roles.Position(kMessageDate));
  if (date.IsInteger()) {
    seconds = IntegerOf(date);
    hasDate = true;
  } else if (date.IsFloat()) {
    if (const std::optional<double> value = FloatOf(date)) seconds = WholeSeconds(*value);
    hasDate = true;
  } else if (!date.IsNull() && row.Deleted() != 0) {
    return false;
  }
  // A date that cannot be broken down into local time leaves the text empty.
  if (seconds) {
    RecordDate date = AppleSecondsDate(*seconds);
    message.date = std::move(date.text);
    message.unixTime = date.unixTime;
  }

  if (!ReadText(row, roles.Position(kMessageText), message.text)) return false;
  if (!ReadInteger(row, roles.Position(kMessageType), read.type)) return false;
  if (!ReadInteger(row, roles.Position(kMessageGroupEvent), read.groupEvent)) return false;
  std::string fromJid;
  std::string toJid;
  std::string pushName;
  if (!ReadText(row, roles.Position(kMessageFromJid), fromJid)) return false;
  if (!ReadText(row, roles.Position(kMessageToJid), toJid)) return false;
  if (!ReadText(row, roles.Position(kMessagePushName), pushName)) return false;
  if (!NamesPlausible(row, {fromJid, toJid, pushName})) return false;

  // In the newer layout a row with neither chat, member nor date is not a
  // message. A deleted row must have both a chat and a date: every message
  // the app stores has them, and a record carved at a wrong position rarely
  // does.
  if (layout.newer && !chatKey && !memberKey && !hasDate) return false;
  if (row.Deleted() != 0 && (!chatKey || !hasDate)) return false;

  message.fromMe = fromMe.value_or(0) != 0 ? 1 : 0;
  message.chatKey = chatKey ? static_cast<int32_t>(*chatKey) : kNoChat;
  message.memberKey = static_cast<int32_t>(memberKey.value_or(0));
  message.mediaKey = static_cast<int32_t>(mediaKey.value_or(0));
  return true;
}

// ---------------------------------------------------------------------------
// Putting the tables together.

// The entries of a lookup table by row id; a key finds the first entry of
// its row id. Entries found in deleted space have no row id and match no key.
template <typename Entry>
class RowIdIndex {
 public:
  explicit RowIdIndex(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
      if (entry.rowId != 0) byRowId_.emplace(entry.rowId, &entry);
    }
  }
  [[nodiscard]] const Entry* Find(int64_t key) const {
    const auto found = byRowId_.find(key);
    return key == 0 || found == byRowId_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<int64_t, const Entry*> byRowId_;
};

// The three lookup tables, read before the messages so that each message is
// completed the moment it is read.
struct Lookups {
  std::vector<MediaEntry> media;
  std::vector<ChatEntry> chats;
  std::vector<MemberEntry> members;
};

struct LookupIndex {
  explicit LookupIndex(const Lookups& tables)
      : media(tables.media), chats(tables.chats), members(tables.members) {}
  RowIdIndex<MediaEntry> media;
  RowIdIndex<ChatEntry> chats;
  RowIdIndex<MemberEntry> members;
};

void AddMembersToChats(std::vector<ChatEntry>& chats, const std::vector<MemberEntry>& members) {
  for (ChatEntry& chat : chats) {
    if (chat.rowId == 0) continue;
    for (const MemberEntry& member : members) {
      if (member.chatKey != chat.rowId) continue;
      if (!chat.memberNumbers.empty()) {
        chat.memberNumbers += "," + member.number;
        if (!member.name.empty()) chat.memberNames += "," + member.name;
      } else {
        chat.memberNumbers = member.number;
        chat.memberNames = member.name;
      }
    }
  }
}

// Puts on a message its chat's fields and its sender. Every message keeps
// its text, also the first of a run of group messages.
void FillFromChat(WhatsAppMessage& message, const LookupIndex& lookups) {
  const ChatEntry* chat = lookups.chats.Find(message.chatKey);
  if (chat == nullptr || message.chatKey == kNoChat) return;
  message.senderNumber = chat->number;
  message.senderName = chat->partnerName;
  message.chatName = chat->partnerName;
  message.memberNumbers = !chat->memberNumbers.empty() ? chat->memberNumbers : chat->number;
  message.memberNames = !chat->memberNames.empty() ? chat->memberNames : chat->partnerName;
  if (message.fromMe != 0) {
    message.senderName = "Me";
    message.senderNumber.clear();
  } else if (message.memberKey >= 2) {
    if (const MemberEntry* member = lookups.members.Find(message.memberKey)) {
      message.senderName = member->name;
      message.senderNumber = member->number;
    }
  }
}

// "12.345678" with six decimals (about 0.1 m), "?" when absent.
std::string Coordinate(const std::optional<double>& value) {
  if (!value) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", *value);
  return text;
}

std::string GroupEventText(const std::optional<int64_t>& event, std::string_view text) {
  switch (event.value_or(0)) {
    case kEventSubjectChanged:
      return "[group event: subject changed to \"" + std::string(text) + "\"]";
    case kEventJoined:
      return "[group event: joined]";
    case kEventLeft:
      return "[group event: left]";
    case kEventPhotoChanged:
      return "[group event: photo changed]";
    default:
      break;
  }
  std::string shown = "[group event " + std::to_string(event.value_or(0));
  if (!text.empty()) shown += ": " + std::string(text);
  return shown + "]";
}

// What a message without text of its own shows: its group event, its place,
// its contact or its media's name (the caption when there is one, else the
// file's name, never the folders it is stored in). A message that shows
// nothing is not listed.
void DescribeContent(ReadMessage& read, const LookupIndex& lookups) {
  WhatsAppMessage& message = read.record;
  const int64_t type = read.type.value_or(kTypeText);
  if (type == kTypeGroupEvent) {
    message.text = GroupEventText(read.groupEvent, message.text);
    return;
  }
  if (!message.text.empty()) return;
  const MediaEntry* entry = message.mediaKey != 0 ? lookups.media.Find(message.mediaKey) : nullptr;
  if (type == kTypeSystemNotice) {
    message.text = "[system message]";
  } else if (type == kTypeLocation) {
    std::string place = entry != nullptr && !entry->title.empty() ? entry->title + ", " : "";
    message.text = entry == nullptr ? "[location]"
                                    : "[location: " + place + Coordinate(entry->latitude) + ", " +
                                          Coordinate(entry->longitude) + "]";
  } else if (type == kTypeContact && entry != nullptr && !entry->vCardName.empty()) {
    message.text = "[contact: " + entry->vCardName + "]";
  } else if (entry != nullptr) {
    message.text = !entry->title.empty() ? entry->title : entry->fileName;
  }
}

// Whether message `whole` holds everything deleted message `part` holds:
// same chat, text and date; a member, media key or direction `part` lacks
// (a carved row that lost them) may be anything.
bool MessageCovers(const WhatsAppMessage& whole, const WhatsAppMessage& part) {
  const auto knownEqual = [](int32_t partValue, int32_t wholeValue) {
    return partValue == 0 || partValue == wholeValue;
  };
  return whole.chatKey == part.chatKey && whole.text == part.text && whole.date == part.date &&
         knownEqual(part.memberKey, whole.memberKey) && knownEqual(part.mediaKey, whole.mediaKey) &&
         knownEqual(part.fromMe, whole.fromMe);
}

// ---------------------------------------------------------------------------
// The messages as they are read. A store can hold millions of them: each
// complete message goes to the record spool the moment it is read, and
// memory keeps only a small entry per message, in reading order:
//
//   SpooledMessage   ref       where the record's bytes are (16 bytes)
//                    dateKey   its date text as a number that sorts alike
//                              (PackedDateKey)
//                    copyHash  what copy-dropping compares first
//                    chatKey   the chat it is listed under

// A message covers another only when their chats, texts and dates are equal
// (MessageCovers): the three as one 64-bit FNV-1a hash, so that only
// messages of equal hash need to be compared.
uint64_t CopyHash(const WhatsAppMessage& message) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  const auto add = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<uint8_t>(c);
      hash *= 0x100000001b3ULL;
    }
  };
  const std::string chat = std::to_string(message.chatKey);
  add(chat);
  add(std::string_view("\0", 1));
  add(message.date);
  add(std::string_view("\0", 1));
  add(message.text);
  return hash;
}

struct SpooledMessage {
  RecordRef ref;
  uint64_t dateKey = 0;
  uint64_t copyHash = 0;
  int32_t chatKey = 0;
};

class SpooledMessages {
 public:
  SpooledMessages()
      : spool_(SpoolScope::Current() ? SpoolScope::Current() : RecordSpool::InMemory()) {}

  void Append(const WhatsAppMessage& message) {
    bytes_.clear();
    RecordCodec<WhatsAppMessage>::Encode(message, bytes_);
    SpooledMessage entry;
    entry.ref.size = static_cast<uint32_t>(bytes_.size());
    entry.ref.offset = spool_->Append(bytes_);
    entry.ref.flags = message.deleted != 0 ? kRecordDeleted : 0;
    entry.dateKey = PackedDateKey(message.date);
    entry.copyHash = CopyHash(message);
    entry.chatKey = message.chatKey;
    entries_.push_back(entry);
  }

  [[nodiscard]] size_t size() const { return entries_.size(); }
  [[nodiscard]] const SpooledMessage& operator[](size_t index) const { return entries_[index]; }
  [[nodiscard]] WhatsAppMessage Decode(size_t index) const {
    std::string bytes;
    spool_->Read(entries_[index].ref.offset, entries_[index].ref.size, bytes);
    return RecordCodec<WhatsAppMessage>::Decode(bytes);
  }
  [[nodiscard]] const std::shared_ptr<RecordSpool>& Spool() const { return spool_; }

 private:
  std::shared_ptr<RecordSpool> spool_;
  std::deque<SpooledMessage> entries_;  // in blocks: no copy of them all as they grow
  std::string bytes_;                   // the record being appended
};

// Progress of one read, reported between base and base + span (the caller
// reports base + span when the step is over). A callback's answer that is not
// 0 is kept: the read ends with it.
class ReadProgress {
 public:
  explicit ReadProgress(const ProgressContext& context) : context_(context) {}

  // `fraction` (0 to 1) of the read is done; false once the callback answered
  // with a stop.
  bool At(double fraction) {
    if (answer_ != kStatusOk) return false;
    const double share = std::clamp(fraction, 0.0, 1.0) * std::max(context_.span - 1, 0);
    answer_ = context_.Report(context_.base + static_cast<int32_t>(share));
    return answer_ == kStatusOk;
  }
  [[nodiscard]] Status Answer() const { return answer_; }

 private:
  const ProgressContext& context_;
  Status answer_ = kStatusOk;
};

// Shares of the read in the progress: the lookup tables, then the messages
// table up to kTableRead, the copies up to kCopiesDropped, the chats' order
// up to 1. On a 1 GB grown store (8.4 million messages) the table takes
// about 80 % of the time, the copies 8 %, the order the rest.
constexpr double kLookupsRead = 0.01;
constexpr double kTableRead = 0.80;
constexpr double kCopiesDropped = 0.885;
// The walk of the message table is reported by the pages it has read. Its
// live rows come first: about one read a page, and most of the time, as
// every row is decoded and completed; the deleted space and the free blocks
// then read each page about three times more, quickly (measured on a 1 GB
// grown store: 80 % of the time for the first read of each page).
constexpr double kLiveReadsPerPage = 1.0;
constexpr double kCarvingReadsPerPage = 2.9;
constexpr double kLiveShare = 0.8;

// The part of the table's walk done after `pagesRead` reads.
double TableWalked(uint64_t pagesRead, uint64_t pageCount) {
  const double pages = double(std::max<uint64_t>(pageCount, 1));
  const double live = kLiveReadsPerPage * pages;
  if (double(pagesRead) <= live) return kLiveShare * double(pagesRead) / live;
  const double carving = (double(pagesRead) - live) / (kCarvingReadsPerPage * pages);
  return kLiveShare + (1 - kLiveShare) * std::min(carving, 1.0);
}

// Reports while deleted copies are looked for: one every this many messages.
constexpr size_t kMessagesPerReport = 4096;

// The deleted messages that repeat another, by reading-order index: the rule
// of DropDeletedCopies with MessageCovers over the messages in reading
// order. Only messages whose copy hash equals a deleted message's are
// compared, hash by hash, each decoded from the spool when a comparison first
// needs it. (Dropping never depends on a message of another hash: one that
// covers or is covered has equal chat, text and date.)
std::vector<bool> DeletedCopies(const SpooledMessages& messages, ReadProgress& progress) {
  std::unordered_set<uint64_t> deletedHashes;
  for (size_t i = 0; i < messages.size(); ++i) {
    if ((messages[i].ref.flags & kRecordDeleted) != 0) deletedHashes.insert(messages[i].copyHash);
  }
  // Finding the groups takes about half of the copies' share, comparing
  // them the other half.
  const auto copiesAt = [&](double part) {
    return progress.At(kTableRead + (kCopiesDropped - kTableRead) * part);
  };
  if (!copiesAt(0.25)) return {};
  std::unordered_map<uint64_t, std::vector<uint32_t>> groups;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (deletedHashes.contains(messages[i].copyHash)) {
      groups[messages[i].copyHash].push_back(static_cast<uint32_t>(i));
    }
  }

  struct Candidate {
    uint32_t index = 0;
    int32_t deleted = 0;
  };
  std::vector<bool> dropped(messages.size(), false);
  if (!copiesAt(0.5)) return dropped;
  // Progress by the messages compared, not by the groups: a store of many
  // copies can put most of its messages in a few groups.
  size_t total = 0;
  for (const auto& [hash, members] : groups) total += members.size();
  size_t done = 0;
  size_t reported = 0;
  for (const auto& [hash, members] : groups) {
    (void)hash;
    done += members.size();
    if (done - reported >= kMessagesPerReport) {
      reported = done;
      if (!copiesAt(0.5 + 0.5 * double(done) / double(total))) {
        break;
      }
    }
    if (members.size() < 2) continue;
    std::unordered_map<uint32_t, WhatsAppMessage> decoded;
    const auto record = [&](uint32_t index) -> const WhatsAppMessage& {
      auto found = decoded.find(index);
      if (found == decoded.end()) found = decoded.emplace(index, messages.Decode(index)).first;
      return found->second;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(members.size());
    for (const uint32_t index : members) {
      candidates.push_back({index, (messages[index].ref.flags & kRecordDeleted) != 0 ? 1 : 0});
    }
    DropDeletedCopies(
        candidates, [](const Candidate&) { return 0; },
        [&](const Candidate& whole, const Candidate& part) {
          const WhatsAppMessage& wholeMessage = record(whole.index);
          return MessageCovers(wholeMessage, record(part.index));
        });
    size_t kept = 0;
    for (const uint32_t index : members) {
      if (kept < candidates.size() && candidates[kept].index == index) {
        ++kept;
      } else {
        dropped[index] = true;
      }
    }
  }
  return dropped;
}

// The messages of one chat (reading-order indices) in the order the chat is
// listed: stably by date text, letter case ignored (SortByDate).
// `sorting(part)` is told how much of the work is done (keys gathered,
// sorted); false from it ends the order early (the result is then unused).
std::vector<RecordRef> ChatInDateOrder(const SpooledMessages& messages,
                                       const std::vector<uint32_t>& members,
                                       const std::function<bool(double)>& sorting) {
  std::vector<std::pair<uint64_t, uint32_t>> keyed;
  keyed.reserve(members.size());
  bool packed = true;
  for (const uint32_t index : members) {
    keyed.emplace_back(messages[index].dateKey, index);
    packed = packed && messages[index].dateKey != kUnpackedDate;
  }
  if (!sorting(0.3)) return {};
  if (packed) {
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  } else {
    std::vector<std::pair<std::string, uint32_t>> dated;
    dated.reserve(members.size());
    for (const uint32_t index : members) dated.emplace_back(messages.Decode(index).date, index);
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return DateTextLess(a.first, b.first); });
    for (size_t i = 0; i < dated.size(); ++i) keyed[i].second = dated[i].second;
  }
  if (!sorting(0.8)) return {};
  std::vector<RecordRef> refs;
  refs.reserve(keyed.size());
  for (const auto& [key, index] : keyed) refs.push_back(messages[index].ref);
  return refs;
}

Status ReadLookups(ChatTableReader& reader, const StoreSchema& schema, Lookups& lookups) {
  const ColumnRoles mediaRoles = RolesOf(kMediaRoles, schema.mediaSql).roles;
  const ColumnRoles chatRoles = RolesOf(kChatRoles, schema.chatSql).roles;
  const ColumnRoles memberRoles = RolesOf(kMemberRoles, schema.memberSql).roles;
  // Their rows are used alike, live or deleted.
  Status status = reader.ReadTable("ZWAMEDIAITEM", TablePasses::kAll, [&](const ChatRow& row) {
    return DecodeMedia(row, mediaRoles, lookups.media);
  });
  if (status != kStatusOk) return status;
  status = reader.ReadTable("ZWACHATSESSION", TablePasses::kAll, [&](const ChatRow& row) {
    return DecodeChat(row, chatRoles, lookups.chats);
  });
  if (status != kStatusOk) return status;
  status = reader.ReadTable("ZWAGROUPMEMBER", TablePasses::kAll, [&](const ChatRow& row) {
    return DecodeMember(row, memberRoles, lookups.members);
  });
  if (status != kStatusOk) return status;
  AddMembersToChats(lookups.chats, lookups.members);
  return kStatusOk;
}

}  // namespace

int32_t WhatsAppMessageColumnCount() {
  return chatMessageColumnCount.load();
}

Status ReadWhatsAppChats(const std::filesystem::path& chatDb, WhatsAppChatMap& chats) {
  return ReadWhatsAppChats(chatDb, ProgressContext{}, chats);
}

Status ReadWhatsAppChats(const std::filesystem::path& chatDb, const ProgressContext& context,
                         WhatsAppChatMap& chats) {
  StoreSchema schema;
  if (const Status probed = ProbeStore(chatDb, schema); probed != kStatusOk) return probed;
  chatMessageColumnCount.store(schema.messageColumnCount);
  const int32_t columnCount = schema.messageColumnCount;

  ChatTableReader reader;
  if (const Status opened = reader.Open(chatDb); opened != kStatusOk) return opened;
  reader.SetChatMessageColumnCount(columnCount);

  ReadProgress progress(context);
  Lookups lookups;
  if (const Status read = ReadLookups(reader, schema, lookups); read != kStatusOk) return read;
  const LookupIndex index(lookups);
  if (!progress.At(kLookupsRead)) return progress.Answer();

  // The message table, each message completed and spooled as it is read.
  const uint64_t pageCount = reader.PageCount();
  reader.SetPageListener([&](uint64_t pagesRead) {
    return progress.At(kLookupsRead +
                       (kTableRead - kLookupsRead) * TableWalked(pagesRead, pageCount));
  });
  SpooledMessages messages;
  ReadMessage read;
  const MessageLayout layout = MessageLayoutOf(columnCount, schema.messageSql);
  const Status status = reader.ReadTable("ZWAMESSAGE", TablePasses::kAll, [&](const ChatRow& row) {
    if (!DecodeMessage(row, layout, read)) return false;
    FillFromChat(read.record, index);
    DescribeContent(read, index);
    if (!read.record.text.empty()) messages.Append(read.record);
    return true;
  });
  reader.SetPageListener({});
  if (status != kStatusOk) return status;
  if (!progress.At(kTableRead)) return progress.Answer();

  const std::vector<bool> dropped = DeletedCopies(messages, progress);
  if (progress.Answer() != kStatusOk) return progress.Answer();

  std::map<uint32_t, std::vector<uint32_t>> byChat;
  size_t kept = 0;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (dropped[i]) continue;
    byChat[static_cast<uint32_t>(messages[i].chatKey)].push_back(uint32_t(i));
    ++kept;
  }
  // The order's share by messages ordered: one large chat takes longer than
  // many small ones.
  double ordered = 0;  // messages
  const auto orderAt = [&](double messagesOrdered) {
    return progress.At(kCopiesDropped + (1 - kCopiesDropped) * messagesOrdered /
                                            double(std::max<size_t>(kept, 1)));
  };
  if (!orderAt(0)) return progress.Answer();
  for (auto& [chatKey, members] : byChat) {
    const double chatSize = double(members.size());
    std::vector<RecordRef> refs = ChatInDateOrder(
        messages, members, [&](double part) { return orderAt(ordered + part * chatSize); });
    if (progress.Answer() != kStatusOk) return progress.Answer();
    ordered += chatSize;
    if (!orderAt(ordered)) return progress.Answer();
    std::vector<uint32_t>().swap(members);
    RecordList<WhatsAppMessage>& list = chats[chatKey];
    if (list.empty()) {
      list = RecordList<WhatsAppMessage>(messages.Spool(), std::move(refs));
      continue;
    }
    // A chat the map held before: the messages go after its own.
    const RecordList<WhatsAppMessage> added(messages.Spool(), std::move(refs));
    for (const WhatsAppMessage& message : added) list.push_back(message);
  }
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
