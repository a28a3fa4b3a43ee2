#include "dbrecovery/chats/whatsapp_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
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

bool DecodeMessage(const ChatRow& row, const MessageLayout& layout,
                   std::vector<ReadMessage>& messages) {
  if (!TextColumnsClean(row)) return false;
  const ColumnRoles& roles = layout.roles;
  ReadMessage read;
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
  messages.push_back(std::move(read));
  return true;
}

// ---------------------------------------------------------------------------
// Putting the tables together.

// Entries found in deleted space have no row id and match no key.
template <typename Entry>
const Entry* FindByRowId(const std::vector<Entry>& entries, int64_t key) {
  if (key == 0) return nullptr;
  for (const Entry& entry : entries) {
    if (entry.rowId == key) return &entry;
  }
  return nullptr;
}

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

// Puts on each message its chat's fields and its sender. Every message keeps
// its text, also the first of a run of group messages.
void FillFromChats(std::vector<ReadMessage>& messages, const std::vector<ChatEntry>& chats,
                   const std::vector<MemberEntry>& members) {
  for (ReadMessage& read : messages) {
    WhatsAppMessage& message = read.record;
    const ChatEntry* chat = FindByRowId(chats, message.chatKey);
    if (chat == nullptr || message.chatKey == kNoChat) continue;
    message.senderNumber = chat->number;
    message.senderName = chat->partnerName;
    message.chatName = chat->partnerName;
    message.memberNumbers = !chat->memberNumbers.empty() ? chat->memberNumbers : chat->number;
    message.memberNames = !chat->memberNames.empty() ? chat->memberNames : chat->partnerName;
    if (message.fromMe != 0) {
      message.senderName = "Me";
      message.senderNumber.clear();
    } else if (message.memberKey >= 2) {
      if (const MemberEntry* member = FindByRowId(members, message.memberKey)) {
        message.senderName = member->name;
        message.senderNumber = member->number;
      }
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
// file's name, never the folders it is stored in). Messages that show
// nothing are not listed.
void DescribeContent(std::vector<ReadMessage>& messages, const std::vector<MediaEntry>& media) {
  for (ReadMessage& read : messages) {
    WhatsAppMessage& message = read.record;
    const int64_t type = read.type.value_or(kTypeText);
    if (type == kTypeGroupEvent) {
      message.text = GroupEventText(read.groupEvent, message.text);
      continue;
    }
    if (!message.text.empty()) continue;
    const MediaEntry* entry =
        message.mediaKey != 0 ? FindByRowId(media, message.mediaKey) : nullptr;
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
  std::erase_if(messages, [](const ReadMessage& read) { return read.record.text.empty(); });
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

}  // namespace

int32_t WhatsAppMessageColumnCount() {
  return chatMessageColumnCount.load();
}

Status ReadWhatsAppChats(const std::filesystem::path& chatDb, WhatsAppChatMap& chats) {
  StoreSchema schema;
  if (const Status probed = ProbeStore(chatDb, schema); probed != kStatusOk) return probed;
  chatMessageColumnCount.store(schema.messageColumnCount);
  const int32_t columnCount = schema.messageColumnCount;

  ChatTableReader reader;
  if (const Status opened = reader.Open(chatDb); opened != kStatusOk) return opened;
  reader.SetChatMessageColumnCount(columnCount);

  // The lookup tables. Their rows are used alike, live or deleted.
  std::vector<MediaEntry> media;
  std::vector<ChatEntry> chatEntries;
  std::vector<MemberEntry> members;
  const ColumnRoles mediaRoles = RolesOf(kMediaRoles, schema.mediaSql).roles;
  const ColumnRoles chatRoles = RolesOf(kChatRoles, schema.chatSql).roles;
  const ColumnRoles memberRoles = RolesOf(kMemberRoles, schema.memberSql).roles;
  Status status = reader.ReadTable("ZWAMEDIAITEM", TablePasses::kAll, [&](const ChatRow& row) {
    return DecodeMedia(row, mediaRoles, media);
  });
  if (status != kStatusOk) return status;
  status = reader.ReadTable("ZWACHATSESSION", TablePasses::kAll, [&](const ChatRow& row) {
    return DecodeChat(row, chatRoles, chatEntries);
  });
  if (status != kStatusOk) return status;
  status = reader.ReadTable("ZWAGROUPMEMBER", TablePasses::kAll, [&](const ChatRow& row) {
    return DecodeMember(row, memberRoles, members);
  });
  if (status != kStatusOk) return status;
  AddMembersToChats(chatEntries, members);

  std::vector<ReadMessage> read;
  const MessageLayout layout = MessageLayoutOf(columnCount, schema.messageSql);
  status = reader.ReadTable("ZWAMESSAGE", TablePasses::kAll,
                            [&](const ChatRow& row) { return DecodeMessage(row, layout, read); });
  if (status != kStatusOk) return status;

  FillFromChats(read, chatEntries, members);
  DescribeContent(read, media);
  std::vector<WhatsAppMessage> messages;
  messages.reserve(read.size());
  for (ReadMessage& message : read) messages.push_back(std::move(message.record));
  DropDeletedCopies(
      messages,
      [](const WhatsAppMessage& message) { return std::make_pair(message.chatKey, message.text); },
      MessageCovers);
  SortByDate(messages);
  for (WhatsAppMessage& message : messages) {
    chats[static_cast<uint32_t>(message.chatKey)].push_back(std::move(message));
  }
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
