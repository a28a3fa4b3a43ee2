/*
 * Reads the older `message` layout, where each row carries its own address, into MessageRows.
 * Schema-resolved column roles drive every column lookup. ReadAddressMessages decodes live and
 * deleted rows, and AddMessageParts fills in text and attachment names from the MMS part and
 * iMessage file tables. FileByThread then gives each row a conversation key from group_member data
 * or its address. AddMessageParts keeps pointers into the vector while it reads and erases rows
 * only at its end, so no other change to the vector may happen during it.
 */
#include "dbrecovery/apps/messages_db_legacy.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/formats/typedstream.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kMessageTable = "message";
constexpr std::string_view kMemberTable = "group_member";
constexpr std::string_view kPieceTable = "msg_pieces";
constexpr std::string_view kMadridAttachmentTable = "madrid_attachment";

// Direction bits.
constexpr int64_t kSmsSentFlag = 0x1;
// This bit is tested in madrid_flags, while kSmsSentFlag is tested in `flags`. Which one applies
// depends on is_madrid.
constexpr int64_t kMadridSentFlag = 0x8000;

enum MessageRole : int {
  kAddress,
  kDate,
  kText,
  kFlags,
  kGroupId,
  kMadridBody,
  kMadridHandle,
  kMadridFlags,
  kIsMadrid,
};
// Positions of the iOS 5 layout; the table's own schema decides.
constexpr ColumnRoleSpec kMessageRoles[] = {
    {kAddress, 1, {"address"}},
    {kDate, 2, {"date"}},
    {kText, 3, {"text"}},
    {kFlags, 4, {"flags"}},
    {kGroupId, 7, {"group_id"}},
    {kMadridBody, 17, {"madrid_attributedBody"}},
    {kMadridHandle, 18, {"madrid_handle"}},
    {kMadridFlags, 26, {"madrid_flags"}},
    {kIsMadrid, 30, {"is_madrid"}},
};

enum MemberRole : int { kMemberGroup, kMemberAddress };
constexpr ColumnRoleSpec kMemberRoles[] = {{kMemberGroup, 1, {"group_id"}},
                                           {kMemberAddress, 2, {"address"}}};

enum PieceRole : int { kPieceMessage, kPieceData, kPiecePart, kPieceType, kPieceLocation };
constexpr ColumnRoleSpec kPieceRoles[] = {{kPieceMessage, 1, {"message_id"}},
                                          {kPieceData, 2, {"data"}},
                                          {kPiecePart, 3, {"part_id"}},
                                          {kPieceType, 5, {"content_type"}},
                                          {kPieceLocation, 10, {"content_loc"}}};

enum MadridAttachmentRole : int { kFileName, kFileMessage };
constexpr ColumnRoleSpec kMadridAttachmentRoles[] = {{kFileName, 4, {"filename"}},
                                                     {kFileMessage, 9, {"message_id"}}};

// The prefix match ignores ASCII case, so "Text/Plain; charset=utf-8" counts as text/plain. The
// text must be at least as long as the prefix.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// Whether a row from deleted space has the shape of a message row: texts
// where texts are, a number as its date.
bool HasMessageShape(const DecodedRow& row, const ColumnRoles& roles) {
  // A role the schema lacks, or a NULL value, passes the test. Only a present value of the wrong
  // kind fails, so older or shorter carved rows are not rejected for missing columns.
  const auto is = [&](int role, auto&& test) {
    const ColumnValue* c = ColumnAt(row, roles, role);
    return !c || c->IsNull() || test(*c);
  };
  const auto text = [](const ColumnValue& c) { return c.IsText(); };
  const auto integer = [](const ColumnValue& c) { return c.IsInteger(); };
  // The date is the one column that must be present and an integer. Bytes that merely decode as a
  // row rarely satisfy that together with the type checks.
  const ColumnValue* date = ColumnAt(row, roles, kDate);
  return date && date->IsInteger() && is(kAddress, text) && is(kText, text) &&
         is(kMadridHandle, text) && is(kFlags, integer) && is(kMadridFlags, integer) &&
         is(kIsMadrid, integer) && is(kGroupId, integer);
}

// The text of a row: `text`, else the archive in madrid_attributedBody.
// nullopt when a deleted row's text does not convert cleanly.
std::optional<std::string> TextOf(const DecodedRow& row, const ColumnRoles& roles) {
  // A live row's damaged text is repaired by ToValidUtf8. A deleted row's is taken as a sign the
  // bytes are no real row. madrid_attributedBody is read only when `text` holds no text value.
  if (const ColumnValue* text = ColumnAt(row, roles, kText); text && text->IsText()) {
    if (IsValidText(text->Text())) return std::string(text->Text());
    if (row.deleted) return std::nullopt;
    return ToValidUtf8(text->Text());
  }
  if (const ColumnValue* body = ColumnAt(row, roles, kMadridBody); body && body->IsBlob()) {
    const TypedstreamText read = ReadTypedstreamText(body->bytes);
    if (read.status == TypedstreamStatus::kOk && !read.text.empty()) {
      if (row.deleted && !IsValidText(read.text)) return std::nullopt;
      return ToValidUtf8(read.text);
    }
  }
  // An empty string, as opposed to nullopt, means "no text but still a candidate".
  // DecodeAddressMessage keeps such a row only if it has a row id, so that its MMS parts can be
  // found.
  return std::string();
}

std::optional<MessageRow> DecodeAddressMessage(const DecodedRow& row, const ColumnRoles& roles) {
  if (row.deleted && !HasMessageShape(row, roles)) return std::nullopt;
  auto text = TextOf(row, roles);
  if (!text) return std::nullopt;
  // A row without text may be an MMS whose parts hold it; carved rows have
  // no row id to find their parts by.
  if (text->empty() && row.rowId == 0) return std::nullopt;

  MessageRow out;
  out.rowId = row.rowId;
  out.live = row.deleted == 0;
  out.thread = IntegerAt(row, roles, kGroupId);
  MessageItem& m = out.item;
  m.deleted = row.deleted;
  // The row id is reduced to its low 32 bits through the unsigned cast before becoming a signed
  // id.
  m.messageId = static_cast<int32_t>(static_cast<uint32_t>(row.rowId));
  m.text = std::move(*text);
  const bool iMessage = IntegerAt(row, roles, kIsMadrid) == 1;
  // Each kind prefers its own address column and falls back to the other. An iMessage without
  // madrid_handle still gets `address`, and an SMS without `address` gets madrid_handle.
  m.address = TextAt(row, roles, iMessage ? kMadridHandle : kAddress);
  if (m.address.empty()) m.address = TextAt(row, roles, iMessage ? kAddress : kMadridHandle);
  const int64_t stored = IntegerAt(row, roles, kDate);
  // The epoch follows the row kind: iMessage dates count seconds since 2001, SMS dates seconds
  // since 1970.
  RecordDate date = iMessage ? AppleSecondsDate(stored) : UnixSecondsDate(stored);
  m.date = std::move(date.text);
  m.unixTime = date.unixTime;
  m.outgoing = iMessage ? (IntegerAt(row, roles, kMadridFlags) & kMadridSentFlag) != 0
                        : (IntegerAt(row, roles, kFlags) & kSmsSentFlag) != 0;
  return out;
}

// The msg_group a set of addresses belongs to: members per group.
std::map<int64_t, std::vector<std::string>> ReadThreadMembers(CSqliteFileParser& parser) {
  std::map<int64_t, std::vector<std::string>> members;
  const ColumnRoles roles = SchemaRoles(parser, kMemberTable, ColumnRoles(kMemberRoles));
  // Live rows first, then the deleted ones.
  std::vector<std::pair<int64_t, std::string>> rows[2];
  ReadSmallTable(parser, kMemberTable, [&](const DecodedRow& row) {
    const int64_t group = IntegerAt(row, roles, kMemberGroup);
    std::string address = TextAt(row, roles, kMemberAddress);
    // A row without a positive group or an address is turned away, and the callback returns false
    // for it.
    if (group <= 0 || address.empty()) return false;
    rows[row.deleted == 0 ? 0 : 1].emplace_back(group, std::move(address));
    return true;
  });
  for (const auto& list : rows) {
    for (const auto& [group, address] : list) {
      std::vector<std::string>& known = members[group];
      if (std::find(known.begin(), known.end(), address) == known.end()) {
        known.push_back(address);
      }
    }
  }
  return members;
}

}  // namespace

bool HasAddressMessageLayout(CSqliteFileParser& parser) {
  // A missing `message` table means the layout does not apply.
  const auto sql = parser.TableSql(kMessageTable);
  if (!sql) return false;
  bool address = false, flags = false, handle = false;
  for (const std::string& name : CreateTableColumnNames(*sql)) {
    address = address || ColumnNameMatches(name, "address", NameMatch::kExact);
    flags = flags || ColumnNameMatches(name, "flags", NameMatch::kExact);
    handle = handle || ColumnNameMatches(name, "handle_id", NameMatch::kExact);
  }
  // Exact matching is used: a table with handle_id is the newer layout even if it also has address
  // and flags.
  return address && flags && !handle;
}

std::vector<MessageRow> ReadAddressMessages(CSqliteFileParser& parser,
                                            const std::function<bool(uint32_t)>& reached) {
  const ColumnRoles roles = SchemaRoles(parser, kMessageTable, ColumnRoles(kMessageRoles));
  // Until a live row says otherwise, carved rows have the schema's columns.
  if (roles.SchemaColumnCount() > 0) parser.SetMessageColumnCount(roles.SchemaColumnCount());
  std::vector<MessageRow> messages;
  ReadMessageTable(
      parser, [](uint64_t, size_t columns) { return static_cast<int32_t>(columns); },
      [&](const DecodedRow& row) {
        auto message = DecodeAddressMessage(row, roles);
        if (!message) return false;
        messages.push_back(std::move(*message));
        return true;
      },
      reached);
  return messages;
}

void AddMessageParts(CSqliteFileParser& parser, std::vector<MessageRow>& messages) {
  std::unordered_map<int64_t, MessageRow*> byRowId;
  for (MessageRow& row : messages) {
    // Carved rows have row id 0 and cannot be referenced by a part's message_id, so they are left
    // out. The pointers stay valid only while `messages` is not resized, which happens only at the
    // end of this function.
    if (row.rowId != 0) byRowId.emplace(static_cast<int64_t>(row.rowId), &row);
  }

  // MMS parts, in part order; a part kept twice (a live row and an older
  // copy of it) counts once.
  struct Piece {
    int64_t part = 0;
    bool isText = false;
    std::string content;  // the text, or the file name
  };
  std::map<int64_t, std::vector<Piece>> pieces;
  std::set<uint64_t> seen;  // row ids: a free page may hold a live row's older copy
  const ColumnRoles pieceRoles = SchemaRoles(parser, kPieceTable, ColumnRoles(kPieceRoles));
  ReadSmallTable(parser, kPieceTable, [&](const DecodedRow& row) {
    const int64_t message = IntegerAt(row, pieceRoles, kPieceMessage);
    const int64_t part = IntegerAt(row, pieceRoles, kPiecePart);
    // Part numbers repeat within a message (a real MMS has two parts 0).
    if (byRowId.count(message) == 0 || (row.rowId != 0 && !seen.insert(row.rowId).second)) {
      return false;
    }
    const std::string type = TextAt(row, pieceRoles, kPieceType);
    // SMIL layout parts carry no content to show. They are accepted and then ignored.
    if (StartsWith(type, "application/smil")) return true;
    Piece piece{part, StartsWith(type, "text/plain"), {}};
    if (piece.isText) {
      const ColumnValue* data = ColumnAt(row, pieceRoles, kPieceData);
      if (data && (data->IsText() || data->IsBlob())) piece.content = ToValidUtf8(data->Text());
    } else {
      piece.content = TextAt(row, pieceRoles, kPieceLocation);
      // A file part with no content_loc is named by its content type, so it still counts as an
      // attachment.
      if (piece.content.empty()) piece.content = type;
    }
    if (!piece.content.empty()) pieces[message].push_back(std::move(piece));
    return true;
  });
  for (auto& [message, list] : pieces) {
    // The stable sort keeps parts with equal part numbers in the order they were read.
    std::stable_sort(list.begin(), list.end(),
                     [](const Piece& a, const Piece& b) { return a.part < b.part; });
    MessageItem& item = byRowId[message]->item;
    const bool hadText = !item.text.empty();
    for (Piece& piece : list) {
      if (!piece.isText) {
        item.attachmentNames.push_back(std::move(piece.content));
      } else if (!hadText) {
        if (!item.text.empty()) item.text += '\n';
        item.text += piece.content;
      }
    }
  }

  // The files of iMessages.
  const ColumnRoles fileRoles =
      SchemaRoles(parser, kMadridAttachmentTable, ColumnRoles(kMadridAttachmentRoles));
  std::set<std::pair<int64_t, std::string>> files;
  ReadSmallTable(parser, kMadridAttachmentTable, [&](const DecodedRow& row) {
    const int64_t message = IntegerAt(row, fileRoles, kFileMessage);
    std::string name = TextAt(row, fileRoles, kFileName);
    const auto found = byRowId.find(message);
    // Each (message, file name) pair is added once, so a live row and an older copy of it do not
    // list the same file twice.
    if (found == byRowId.end() || name.empty() || !files.emplace(message, name).second) {
      return false;
    }
    found->second->item.attachmentNames.push_back(std::move(name));
    return true;
  });

  for (MessageRow& row : messages) {
    // attachmentText shows the first attachment name, whether from MMS parts or iMessage files.
    if (!row.item.attachmentNames.empty()) row.item.attachmentText = row.item.attachmentNames[0];
  }
  // Rows that got neither text nor files are no messages to show.
  std::erase_if(messages, [](const MessageRow& row) {
    return row.item.text.empty() && row.item.attachmentNames.empty();
  });
}

void FileByThread(CSqliteFileParser& parser, std::vector<MessageRow>& messages) {
  const std::map<int64_t, std::vector<std::string>> members = ReadThreadMembers(parser);
  std::map<std::string, int64_t> threadOfAddress;
  // largestKey starts above every group id and every row's thread. Keys made for lone addresses
  // therefore collide with neither: with a largest of 40, the first lone address gets 41 and the
  // next 42.
  int64_t largestKey = 0;
  for (const auto& [group, list] : members) {
    for (const std::string& address : list) threadOfAddress.emplace(address, group);
    largestKey = std::max(largestKey, group);
  }
  for (const MessageRow& row : messages) largestKey = std::max(largestKey, row.thread);

  std::map<std::string, int64_t> keyOfLoneAddress;
  for (MessageRow& row : messages) {
    MessageItem& m = row.item;
    int64_t thread = row.thread;
    // A row without its own thread borrows the thread of a member address when group_member lists
    // that address.
    if (thread <= 0) {
      const auto found = threadOfAddress.find(m.address);
      if (found != threadOfAddress.end()) thread = found->second;
    }
    if (thread <= 0) {
      // No thread: the rows of one address make one conversation.
      const auto [it, added] = keyOfLoneAddress.emplace(m.address, largestKey + 1);
      if (added) ++largestKey;
      // The key is clamped below kGroupConversationKeyBase so it cannot fall among group
      // conversation keys.
      m.handleId =
          static_cast<int32_t>(std::min<int64_t>(it->second, kGroupConversationKeyBase - 1));
      continue;
    }
    const auto found = members.find(thread);
    const size_t count = found == members.end() ? 0 : found->second.size();
    // A thread with two or more members becomes a group conversation. A thread with one or no
    // known members is filed under its own id. The lone member's address is filled in when the row
    // has none.
    if (count > 1) {
      m.handleId = GroupConversationKey(thread);
      m.chatMembers = found->second;
      m.chatName = JoinedAddresses(m.chatMembers);
    } else {
      m.handleId = static_cast<int32_t>(std::min<int64_t>(thread, kGroupConversationKeyBase - 1));
      if (m.address.empty() && count == 1) m.address = found->second.front();
    }
  }
}

}  // namespace retrivo::dbrecovery
