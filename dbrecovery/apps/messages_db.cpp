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
#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/record_columns.h"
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
    {kGuid, 1, {"guid"}},          {kText, 2, {"text"}},
    {kHandleId, 5, {"handle_id"}}, {kBody, 8, {"attributedBody"}},
    {kAccount, 13, {"account_guid"}}, {kDate, 15, {"date"}},
    {kDateRead, 16, {"date_read"}}, {kFinished, 19, {"is_finished"}},
    {kFromMe, 21, {"is_from_me"}}, {kRead, 26, {"is_read"}},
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

ColumnRoles RolesOf(AppDatabase& db, std::string_view table,
                    std::span<const ColumnRoleSpec> specs) {
  ColumnRoles roles(specs);
  roles.ApplySchema(db.CreateTableSql(table));
  return roles;
}

// The message column count a live row teaches: 38 for a header below 51
// bytes, else 51; a row of more than 51 columns gives its own count.
int32_t MessageColumnCountOf(const HeaderedRecord& record) {
  const auto columns = static_cast<int32_t>(record.columns.size());
  if (columns > kLaterMessageColumns) return columns;
  return record.headerSize < 51 ? kOlderMessageColumns : kLaterMessageColumns;
}

// Date text of the date column: 1 to 4 bytes hold seconds since 2001, 8
// bytes (an integer, or a double truncated) nanoseconds.
std::string MessageDateText(const RecordColumn& column) {
  if (column.serialType >= 1 && column.serialType <= 4) return AppleSecondsText(column.Integer());
  if (column.serialType == 6) return AppleNanosecondsText(column.Integer());
  if (column.serialType == 7) {
    const double value = column.Float();
    if (!(value > -9.2e18 && value < 9.2e18)) return {};
    return AppleNanosecondsText(static_cast<int64_t>(value));
  }
  return {};
}

bool IsTrue(const RecordColumn& column) { return column.IsInteger() && column.Integer() == 1; }

std::optional<MessageItem> DecodeMessage(std::span<const RecordColumn> columns,
                                         const ColumnRoles& roles, uint64_t rowId, int deleted) {
  MessageItem message;
  message.deleted = deleted;
  message.messageId = static_cast<int32_t>(static_cast<uint32_t>(rowId));
  for (const RecordColumn& column : columns) {
    const int p = column.position;
    if (roles.Is(kHandleId, p) && column.serialType >= 1 && column.serialType <= 4) {
      message.handleId = static_cast<int32_t>(column.Integer());
    }
    if (roles.Is(kDate, p)) message.date = MessageDateText(column);
    if (roles.Is(kFromMe, p) && IsTrue(column)) message.outgoing = 1;
    if (roles.Is(kText, p) && column.IsText()) {
      if (!IsCleanText(column.Text())) return std::nullopt;
      message.text = column.Text();
    }
  }
  if (message.text.empty()) return std::nullopt;  // attachment-only rows are not listed
  return message;
}

// The first text of a role's column, converted without validation.
std::string TextAt(std::span<const RecordColumn> columns, const ColumnRoles& roles, int role) {
  for (const RecordColumn& column : columns) {
    if (roles.Is(role, column.position) && column.IsText()) return ToValidUtf8(column.Text());
  }
  return {};
}

uint64_t IntegerAt(std::span<const RecordColumn> columns, const ColumnRoles& roles, int role) {
  for (const RecordColumn& column : columns) {
    if (roles.Is(role, column.position) && column.IsInteger()) {
      return static_cast<uint64_t>(column.Integer());
    }
  }
  return 0;
}

// Reads one of the three small tables: each accepted row's columns go to `add`.
template <typename Add>
void ReadSmallTable(AppDatabase& db, std::string_view table, Add add) {
  RowHandlers handlers;
  handlers.live = [&](const LiveRow& row) {
    const auto record = ReadRecord(row.record);
    return record && add(record->columns, row.rowId, row.deleted);
  };
  handlers.carved = [&](const CarvedRow& row) {
    const auto columns = ReadCarvedColumns(row.bytes, row.expectedColumnCount);
    return columns && add(*columns, 0, 1);
  };
  db.ReadTable(table, handlers);
}

// The `message` table: live rows teach the column count and the row-id
// maximum; `add` gets each row's columns, row id and deleted flag.
template <typename Add>
void ReadMessageTable(AppDatabase& db, Add add) {
  RowHandlers handlers;
  handlers.live = [&](const LiveRow& row) {
    const auto record = ReadRecord(row.record);
    if (!record) return false;
    db.SetCount(ParserCount::kMessageColumns, MessageColumnCountOf(*record));
    if (row.rowId > db.MessageRowIdMax()) db.SetMessageRowIdMax(row.rowId);
    return add(std::span<const RecordColumn>(record->columns), row.rowId, row.deleted);
  };
  handlers.carved = [&](const CarvedRow& row) {
    const auto columns = ReadCarvedColumns(row.bytes, row.expectedColumnCount);
    return columns && add(std::span<const RecordColumn>(*columns), uint64_t{0}, 1);
  };
  db.ReadTable(kMessageTable, handlers);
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
  const auto stepDone = [&](int32_t k) { return progress.Report(progress.base + progress.span / k); };

  AppDatabase db;
  if (Status status = db.Open(messagesDb); status != kStatusOk) return finish(status);

  std::vector<MessageRow> messages;
  const ColumnRoles messageRoles = RolesOf(db, kMessageTable, kMessageRoles);
  ReadMessageTable(db, [&](std::span<const RecordColumn> columns, uint64_t rowId, int deleted) {
    auto item = DecodeMessage(columns, messageRoles, rowId, deleted);
    if (!item) return false;
    messages.push_back({std::move(*item), rowId});
    return true;
  });
  largestRowId = db.MessageRowIdMax();
  if (Status answer = stepDone(5); answer != kStatusOk) return answer;

  std::vector<HandleEntry> handles;
  const ColumnRoles handleRoles = RolesOf(db, kHandleTable, kHandleRoles);
  ReadSmallTable(db, kHandleTable, [&](std::span<const RecordColumn> columns, uint64_t rowId, int deleted) {
    std::string address = TextAt(columns, handleRoles, kHandleAddress);
    if (address.empty()) return false;
    handles.push_back({deleted, rowId, std::move(address)});
    return true;
  });
  if (Status answer = stepDone(4); answer != kStatusOk) return answer;

  std::vector<AttachmentEntry> attachments;
  const ColumnRoles attachmentRoles = RolesOf(db, kAttachmentTable, kAttachmentRoles);
  ReadSmallTable(db, kAttachmentTable,
                 [&](std::span<const RecordColumn> columns, uint64_t rowId, int deleted) {
                   std::string name = TextAt(columns, attachmentRoles, kFileName);
                   if (name.empty()) return false;
                   attachments.push_back({deleted, rowId, 0, std::move(name)});
                   return true;
                 });
  if (Status answer = stepDone(3); answer != kStatusOk) return answer;

  std::vector<JoinEntry> joins;
  const ColumnRoles joinRoles = RolesOf(db, kJoinTable, kJoinRoles);
  ReadSmallTable(db, kJoinTable, [&](std::span<const RecordColumn> columns, uint64_t, int deleted) {
    joins.push_back({deleted, IntegerAt(columns, joinRoles, kJoinAttachmentId),
                     IntegerAt(columns, joinRoles, kJoinMessageId)});
    return true;
  });
  if (Status answer = stepDone(2); answer != kStatusOk) return answer;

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
  std::vector<ContactItem> contacts;
  const Status contactsStatus = db.Open(contactsDb);
  if (contactsStatus == kStatusOk) ReadContactRows(db, iosTwelveOrLater, contacts);
  if (Status answer = stepDone(1); answer != kStatusOk) return answer;

  for (MessageRow& row : messages) {
    MessageItem& message = row.item;
    for (const HandleEntry& handle : handles) {
      if (handle.rowId != 0 && handle.rowId == static_cast<uint64_t>(message.handleId)) {
        message.address = handle.address;
        break;
      }
    }
    if (!message.address.empty()) {
      for (const ContactItem& contact : contacts) {
        if (contact.phones.find(message.address) != std::string::npos) {
          message.contactName = contact.name;
          break;
        }
      }
    }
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

std::string DecimalText(int64_t value) { return std::to_string(value); }

std::string DoubleText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// An account id as the phone writes it: 36 characters between '-' and 'z'.
bool IsAccountId(std::string_view text) {
  return text.size() == 36 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '-' && c <= 'z'; });
}

// One line of sms.csv, or nullopt when the row is rejected. Texts are kept
// by column position and joined in ascending order; the line always ends in
// "\r\n".
std::optional<std::string> MessageCsvLine(std::span<const RecordColumn> columns,
                                          const ColumnRoles& roles, uint64_t rowId, int deleted,
                                          int64_t nowSince2001) {
  std::map<int, std::string> texts;
  texts[0] = DecimalText(static_cast<int64_t>(rowId)) + ",";
  const int lastPosition = columns.empty() ? 0 : columns.back().position;
  bool sentByUser = false;
  for (const RecordColumn& column : columns) {
    const int p = column.position;
    if (p == 0) continue;  // the row-id alias: the row id stands there
    const bool last = p == lastPosition;
    const uint64_t type = column.serialType;
    std::string text;
    if (type == 0 || type == 13) {
      text = "NULL,";
    } else if (type >= 1 && type <= 6) {
      text = DecimalText(column.Integer()) + ",";
    } else if (type == 7) {
      text = DoubleText(column.Float()) + ",";
    } else if (type == 8 || type == 9) {
      text = type == 9 ? "1" : "0";
      if (!last) text += ",";
      if (type == 9 && roles.Is(kFromMe, p)) sentByUser = true;
    } else if (type >= 10 && type <= 12) {
      continue;  // reserved types and empty blobs write nothing
    } else {
      const std::string_view bytes = column.Text();
      if (roles.Is(kText, p) && column.IsText() && !IsCleanText(bytes)) return std::nullopt;
      if (deleted && roles.Is(kAccount, p) && !IsAccountId(bytes)) return std::nullopt;
      if (deleted && roles.Is(kGuid, p)) {
        char id[16];
        std::snprintf(id, sizeof id, "%012X", static_cast<unsigned>(rowId & 0xffffffffu));
        text = "\"" + std::string(kReplacementGuidPrefix) + id + "\",";
      } else if (column.IsBlob()) {
        text = HexText(column.content) + ",";
      } else {
        text = QuotedCsvText(bytes) + ",";
      }
    }
    if (last) text += "\r\n";
    texts[p] = std::move(text);
  }
  if (deleted) {
    // A recovered row reads as a finished message of today, read when it
    // was received.
    const auto set = [&](int role, std::string text) {
      const int p = roles.Position(role);
      if (p > 0 && p <= lastPosition) texts[p] = std::move(text);
    };
    const std::string now = DecimalText(nowSince2001) + ",";
    set(kFinished, "1,");
    set(kDate, now);
    if (sentByUser) {
      set(kDateRead, "0,");
      set(kRead, "0,");
    } else {
      set(kDateRead, now);
      set(kRead, "1,");
    }
  }
  std::string line;
  for (auto& [position, text] : texts) {
    if (line.ends_with("\r\n")) line.resize(line.size() - 2);  // a fix replaced the last column
    line += text;
  }
  if (!line.ends_with("\r\n")) line += "\r\n";
  return line;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Status WriteMessageCsv(const std::filesystem::path& messagesDb,
                       const std::filesystem::path& csvFile, uint64_t largestRowId) {
  AppDatabase db;
  if (Status status = db.Open(messagesDb); status != kStatusOk) return status;
  db.SetMessageRowIdMax(largestRowId);

  // Appended without newline translation.
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(csvFile.c_str(), "ab"));
  if (!out) return errno != 0 ? errno : kStatusMissing;

  const ColumnRoles roles = RolesOf(db, kMessageTable, kMessageRoles);
  const int64_t now = static_cast<int64_t>(std::time(nullptr)) - platform::kAppleEpochOffset;
  uint64_t nextRowId = largestRowId;
  ReadMessageTable(db, [&](std::span<const RecordColumn> columns, uint64_t rowId, int deleted) {
    const uint64_t lineRowId = rowId != 0 ? rowId : nextRowId + 1;
    const auto line = MessageCsvLine(columns, roles, lineRowId, deleted, now);
    if (!line) return false;
    if (rowId == 0) nextRowId = lineRowId;
    std::fwrite(line->data(), 1, line->size(), out.get());
    return true;
  });
  std::fflush(out.get());
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
