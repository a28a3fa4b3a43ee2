#include "dbrecovery/apps/messages_db.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/contact_names.h"
#include "dbrecovery/apps/csv_line.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"
#include "platform/local_time.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kMessageTable = "message";
constexpr std::string_view kHandleTable = "handle";
constexpr std::string_view kAttachmentTable = "attachment";
constexpr std::string_view kJoinTable = "message_attachment_join";

enum MessageRole : int {
  kGuid,      // globally unique id, 36 characters
  kText,      // the message text
  kHandleId,  // correspondent's handle
  kBody,      // rich body, a blob
  kAccount,   // account id, 36 characters
  kDate,      // seconds since 2001, or nanoseconds in 8 bytes
  kDateRead,
  kFinished,
  kFromMe,
  kRead,
};
constexpr ColumnRoleSpec kMessageRoles[] = {
    {kGuid, 1, {"guid"}},
    {kText, 2, {"text"}},
    {kHandleId, 5, {"handle_id"}},
    {kBody, 8, {"attributedBody"}},
    {kAccount, 13, {"account_guid"}},
    {kDate, 15, {"date"}},
    {kDateRead, 16, {"date_read"}},
    {kFinished, 19, {"is_finished"}},
    {kFromMe, 21, {"is_from_me"}},
    {kRead, 26, {"is_read"}},
};

enum HandleRole : int { kHandleAddress };
constexpr ColumnRoleSpec kHandleRoles[] = {{kHandleAddress, 1, {"id"}}};

enum AttachmentRole : int { kFileName };
constexpr ColumnRoleSpec kAttachmentRoles[] = {{kFileName, 4, {"filename"}}};

enum JoinRole : int { kJoinMessageId, kJoinAttachmentId };
constexpr ColumnRoleSpec kJoinRoles[] = {{kJoinMessageId, 0, {"message_id"}},
                                         {kJoinAttachmentId, 1, {"attachment_id"}}};

// The column counts of the `message` layouts: 38 (iOS 6 to 8) and 51 (iOS 9
// to 12). Newer layouts have more columns and are read with their own count.
constexpr int32_t kOlderMessageColumns = 38;
constexpr int32_t kLaterMessageColumns = 51;

struct HandleEntry {
  int deleted = 0;
  uint64_t rowId = 0;
  std::string address;
};

struct AttachmentEntry {
  int deleted = 0;
  uint64_t rowId = 0;
  uint64_t messageId = 0;  // 0 until a join entry links it
  std::string fileName;
};

struct JoinEntry {
  int deleted = 0;
  uint64_t attachmentId = 0;
  uint64_t messageId = 0;
};

struct MessageRow {
  MessageItem item;
  uint64_t rowId = 0;  // 0 for carved rows
};

// The message column count a live row teaches: 38 for a header below 51
// bytes, else 51; a row of more than 51 columns gives its own count.
int32_t MessageColumnCountOf(uint64_t headerSize, size_t columns) {
  if (columns > static_cast<size_t>(kLaterMessageColumns)) return static_cast<int32_t>(columns);
  return headerSize < 51 ? kOlderMessageColumns : kLaterMessageColumns;
}

// Date text of the date column: 1 to 4 bytes hold seconds since 2001, 8
// bytes (an integer, or a double truncated) nanoseconds.
RecordDate MessageDate(const ColumnValue& column) {
  if (column.serialType >= 1 && column.serialType <= 4) return AppleSecondsDate(column.integer);
  if (column.serialType == 6) return AppleNanosecondsDate(column.integer);
  if (column.serialType == 7) {
    if (!(column.real > -9.2e18 && column.real < 9.2e18)) return {};
    return AppleNanosecondsDate(static_cast<int64_t>(column.real));
  }
  return {};
}

// Whether a row from deleted space has the shape of a message row: guid a
// text; text and account id text or NULL; handle id, date and the from-me
// flag numbers or NULL. Carving may land on bytes of another shape that
// still decode; those are not messages.
bool HasMessageShape(const DecodedRow& row, const ColumnRoles& roles) {
  const auto at = [&](int role) -> const ColumnValue* {
    const int p = roles.Position(role);
    return p >= 0 ? row.Column(static_cast<size_t>(p)) : nullptr;
  };
  const auto textOrNull = [&](int role) {
    const ColumnValue* c = at(role);
    return !c || c->IsNull() || c->IsText();
  };
  const auto numberOrNull = [&](int role) {
    const ColumnValue* c = at(role);
    return !c || c->IsNull() || c->IsInteger() || c->IsReal();
  };
  const ColumnValue* guid = at(kGuid);
  return guid && guid->IsText() && textOrNull(kText) && textOrNull(kAccount) &&
         numberOrNull(kHandleId) && numberOrNull(kDate) && numberOrNull(kFromMe);
}

bool IsTrue(const ColumnValue& column) {
  return column.IsInteger() && column.integer == 1;
}

std::optional<MessageItem> DecodeMessage(const DecodedRow& row, const ColumnRoles& roles) {
  if (row.deleted && !HasMessageShape(row, roles)) return std::nullopt;
  MessageItem message;
  message.deleted = row.deleted;
  message.messageId = static_cast<int32_t>(static_cast<uint32_t>(row.rowId));
  bool clean = true;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    // Any integer: SQLite stores the handle ids 0 and 1 as the constants 8, 9.
    if (roles.Is(kHandleId, p) && column.IsInteger()) {
      message.handleId = static_cast<int32_t>(column.integer);
    }
    if (roles.Is(kDate, p)) {
      RecordDate date = MessageDate(column);
      message.date = std::move(date.text);
      message.unixTime = date.unixTime;
    }
    if (roles.Is(kFromMe, p) && IsTrue(column)) message.outgoing = 1;
    if (roles.Is(kText, p) && column.IsText()) {
      if (!IsValidText(column.Text())) clean = false;
      message.text = column.Text();
    }
  });
  // Attachment-only rows have no text and are not listed.
  if (!clean || message.text.empty()) return std::nullopt;
  return message;
}

// The text of a role's column, converted without validation.
std::string TextAt(const DecodedRow& row, const ColumnRoles& roles, int role) {
  const int p = roles.Position(role);
  const ColumnValue* column = p >= 0 ? row.Column(static_cast<size_t>(p)) : nullptr;
  return column && column->IsText() ? ToValidUtf8(column->Text()) : std::string();
}

uint64_t IntegerAt(const DecodedRow& row, const ColumnRoles& roles, int role) {
  const int p = roles.Position(role);
  const ColumnValue* column = p >= 0 ? row.Column(static_cast<size_t>(p)) : nullptr;
  return column && column->IsInteger() ? static_cast<uint64_t>(column->integer) : 0;
}

// Reads one of the three small tables; `add` gets each decoded row.
void ReadSmallTable(CSqliteFileParser& parser, std::string_view table,
                    const std::function<bool(const DecodedRow&)>& add) {
  RowHandlers handlers;
  handlers.live = [&](const DecodedRow& row, uint64_t) { return add(row); };
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t expected) {
    const auto row = DecodeCarved(bytes, expected);
    return row && add(*row);
  };
  ReadTableRows(parser, table, handlers);
}

// The `message` table. Live rows teach the column count and the row-id
// maximum; carved rows are read with the count learnt.
void ReadMessageTable(CSqliteFileParser& parser,
                      const std::function<bool(const DecodedRow&)>& add) {
  RowHandlers handlers;
  handlers.live = [&](const DecodedRow& row, uint64_t headerSize) {
    parser.SetMessageColumnCount(MessageColumnCountOf(headerSize, row.EndColumn()));
    if (row.rowId > parser.MessageRowIdMax()) parser.SetMessageRowIdMax(row.rowId);
    return add(row);
  };
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t) {
    const auto row = DecodeCarved(bytes, parser.MessageColumnCount());
    return row && add(*row);
  };
  ReadTableRows(parser, kMessageTable, handlers);
}

}  // namespace

Status ReadMessages(const std::filesystem::path& messagesDb,
                    const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                    const ProgressContext& progress, ConversationMap& conversations,
                    uint64_t& largestRowId) {
  // The step ends with the call for base + span; its answer is the result,
  // and without one the first error met is.
  const auto finish = [&](Status error) {
    const Status answer = progress.Report(progress.base + progress.span);
    return answer != kStatusOk ? answer : error;
  };
  const auto tableDone = [&](int32_t k) {
    return progress.Report(progress.base + progress.span / k);
  };

  CSqliteFileParser parser;
  if (Status status = parser.Open(messagesDb); status != kStatusOk) return finish(status);

  std::vector<MessageRow> messages;
  const ColumnRoles messageRoles = SchemaRoles(parser, kMessageTable, ColumnRoles(kMessageRoles));
  ReadMessageTable(parser, [&](const DecodedRow& row) {
    auto item = DecodeMessage(row, messageRoles);
    if (!item) return false;
    messages.push_back({std::move(*item), row.rowId});
    return true;
  });
  largestRowId = parser.MessageRowIdMax();
  if (Status answer = tableDone(5); answer != kStatusOk) return answer;

  std::vector<HandleEntry> handles;
  const ColumnRoles handleRoles = SchemaRoles(parser, kHandleTable, ColumnRoles(kHandleRoles));
  ReadSmallTable(parser, kHandleTable, [&](const DecodedRow& row) {
    std::string address = TextAt(row, handleRoles, kHandleAddress);
    if (address.empty()) return false;
    handles.push_back({row.deleted, row.rowId, std::move(address)});
    return true;
  });
  if (Status answer = tableDone(4); answer != kStatusOk) return answer;

  std::vector<AttachmentEntry> attachments;
  const ColumnRoles attachmentRoles =
      SchemaRoles(parser, kAttachmentTable, ColumnRoles(kAttachmentRoles));
  ReadSmallTable(parser, kAttachmentTable, [&](const DecodedRow& row) {
    std::string name = TextAt(row, attachmentRoles, kFileName);
    if (name.empty()) return false;
    attachments.push_back({row.deleted, row.rowId, 0, std::move(name)});
    return true;
  });
  if (Status answer = tableDone(3); answer != kStatusOk) return answer;

  std::vector<JoinEntry> joins;
  const ColumnRoles joinRoles = SchemaRoles(parser, kJoinTable, ColumnRoles(kJoinRoles));
  ReadSmallTable(parser, kJoinTable, [&](const DecodedRow& row) {
    joins.push_back({row.deleted, IntegerAt(row, joinRoles, kJoinAttachmentId),
                     IntegerAt(row, joinRoles, kJoinMessageId)});
    return true;
  });
  if (Status answer = tableDone(2); answer != kStatusOk) return answer;

  // An attachment belongs to the message of the first join entry naming it.
  // Carved rows have no row id and join nothing.
  for (AttachmentEntry& attachment : attachments) {
    if (attachment.rowId == 0) continue;
    for (const JoinEntry& join : joins) {
      if (join.attachmentId == attachment.rowId && join.messageId != 0) {
        attachment.messageId = join.messageId;
        break;
      }
    }
  }

  // Names come from the address book; without it the messages are still
  // listed, without names.
  ContactNames names;
  const Status contactsStatus = names.Load(contactsDb, iosTwelveOrLater);
  if (Status answer = tableDone(1); answer != kStatusOk) return answer;

  for (MessageRow& row : messages) {
    MessageItem& message = row.item;
    for (const HandleEntry& handle : handles) {
      if (handle.rowId != 0 && handle.rowId == static_cast<uint64_t>(message.handleId)) {
        message.address = handle.address;
        break;
      }
    }
    message.contactName = names.NameOf(message.address);
    if (row.rowId != 0) {
      for (const AttachmentEntry& attachment : attachments) {
        if (attachment.messageId == row.rowId) {
          message.attachmentText = attachment.fileName;
          break;
        }
      }
    }
  }

  std::stable_sort(messages.begin(), messages.end(), [](const MessageRow& a, const MessageRow& b) {
    return LessIgnoringCase(a.item.date, b.item.date);
  });
  for (MessageRow& row : messages) {
    conversations[static_cast<uint32_t>(row.item.handleId)].push_back(std::move(row.item));
  }
  return finish(contactsStatus);
}

// ---------------------------------------------------------------------------
// sms.csv

namespace {

constexpr std::string_view kReplacementGuidPrefix = "27B99F78-F6F0-475F-8BA1-";

// An account id as the phone writes it: 36 characters between '-' and 'z'.
bool IsAccountId(std::string_view text) {
  return text.size() == 36 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '-' && c <= 'z'; });
}

// One line of sms.csv, or nullopt when the row is rejected:
//
//   serial type        written
//   -----------------  -------------------------------------------------
//   0, 13              NULL,
//   1 to 6             the integer in decimal, a comma
//   7                  the number, a comma
//   8, 9               0, or 1,  (no comma in the last column)
//   10, 11, 12         nothing
//   blob               two hexadecimal digits a byte, a comma
//   text               the text quoted (see QuotedCsvText), a comma
//
// The message text must convert cleanly. A deleted row must carry an account
// id of 36 characters; it gets a fresh globally unique id made from its row
// id, is marked finished, dated now, and, when it was received, read now.
std::optional<std::string> MessageCsvLine(const DecodedRow& row, const ColumnRoles& roles,
                                          uint64_t rowId, int64_t nowSince2001) {
  if (row.deleted && !HasMessageShape(row, roles)) return std::nullopt;
  CsvLine line(rowId);
  const int lastPosition = static_cast<int>(row.EndColumn()) - 1;
  bool sentByUser = false;
  bool rejected = false;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (p == 0) return;  // the row-id alias: the row id stands there
    const bool last = p == lastPosition;
    const uint64_t type = column.serialType;
    if (type == 0 || type == 13) {
      line.Set(p, "NULL,");
    } else if (type >= 1 && type <= 6) {
      line.Set(p, std::to_string(column.integer) + ",");
    } else if (type == 7) {
      line.Set(p, NumberText(column.real) + ",");
    } else if (type == 8 || type == 9) {
      line.Set(p, std::string(type == 9 ? "1" : "0") + (last ? "" : ","));
      if (type == 9 && roles.Is(kFromMe, p)) sentByUser = true;
    } else if (type >= 14) {
      const std::string_view bytes = column.Text();
      if (roles.Is(kText, p) && column.IsText() && !IsValidText(bytes)) rejected = true;
      if (row.deleted && roles.Is(kAccount, p) && !IsAccountId(bytes)) rejected = true;
      if (row.deleted && roles.Is(kGuid, p)) {
        char id[16];
        std::snprintf(id, sizeof id, "%012X", static_cast<unsigned>(rowId & 0xffffffffu));
        line.Set(p, "\"" + std::string(kReplacementGuidPrefix) + id + "\",");
      } else if (column.IsBlob()) {
        line.Set(p, HexText(column.bytes) + ",");
      } else {
        line.Set(p, QuotedCsvText(bytes) + ",");
      }
    }
    // 10, 11 and the empty blob 12 write nothing.
  });
  if (rejected) return std::nullopt;
  if (row.deleted) {
    const auto fix = [&](int role, std::string text) {
      const int p = roles.Position(role);
      if (p > 0 && p <= lastPosition) line.Set(p, std::move(text));
    };
    const std::string now = std::to_string(nowSince2001) + ",";
    fix(kFinished, "1,");
    fix(kDate, now);
    fix(kDateRead, sentByUser ? "0," : now);
    fix(kRead, sentByUser ? "0," : "1,");
  }
  return line.Text();
}

}  // namespace

Status WriteMessageCsv(const std::filesystem::path& messagesDb,
                       const std::filesystem::path& csvFile, uint64_t largestRowId) {
  CSqliteFileParser parser;
  if (Status status = parser.Open(messagesDb); status != kStatusOk) return status;
  parser.SetMessageRowIdMax(largestRowId);

  CsvFile out;
  if (Status status = out.Open(csvFile); status != kStatusOk) return status;
  const ColumnRoles roles = SchemaRoles(parser, kMessageTable, ColumnRoles(kMessageRoles));
  const int64_t now = static_cast<int64_t>(std::time(nullptr)) - platform::kAppleEpochOffset;
  uint64_t nextRowId = largestRowId;
  ReadMessageTable(parser, [&](const DecodedRow& row) {
    const uint64_t lineRowId = row.rowId != 0 ? row.rowId : nextRowId + 1;
    const auto line = MessageCsvLine(row, roles, lineRowId, now);
    if (!line) return false;
    if (row.rowId == 0) nextRowId = lineRowId;
    out.Append(*line);
    return true;
  });
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
