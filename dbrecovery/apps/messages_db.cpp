#include "dbrecovery/apps/messages_db.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/contact_names.h"
#include "dbrecovery/apps/csv_line.h"
#include "dbrecovery/apps/messages_db_chats.h"
#include "dbrecovery/apps/messages_db_deleted.h"
#include "dbrecovery/apps/messages_db_edits.h"
#include "dbrecovery/apps/messages_db_legacy.h"
#include "dbrecovery/apps/messages_db_rows.h"
#include "dbrecovery/apps/messages_db_spool.h"
#include "dbrecovery/apps/table_progress.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/formats/typedstream.h"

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
  kBody,      // rich body: a typedstream archive of the text
  kAccount,   // account id, 36 characters
  kDate,      // seconds since 2001, or nanoseconds in 8 bytes
  kDateRead,
  kFinished,
  kFromMe,
  kRead,
  kSummaryInfo,    // edit history (iOS 16 and later), a property list
  kDateRetracted,  // when the sender took the message back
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
    {kSummaryInfo, kNoPosition, {"message_summary_info"}},
    {kDateRetracted, kNoPosition, {"date_retracted"}},
};

enum HandleRole : int { kHandleAddress };
constexpr ColumnRoleSpec kHandleRoles[] = {{kHandleAddress, 1, {"id"}}};

enum AttachmentRole : int { kFileName, kTransferName };
constexpr ColumnRoleSpec kAttachmentRoles[] = {{kFileName, 4, {"filename"}},
                                               {kTransferName, kNoPosition, {"transfer_name"}}};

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
  std::string fileName;  // the stored file name, else the name it was sent with
};

struct JoinEntry {
  int deleted = 0;
  uint64_t attachmentId = 0;
  uint64_t messageId = 0;
};

// The message column count a live row teaches: 38 for a header below 51
// bytes, else 51; a row of more than 51 columns gives its own count.
int32_t MessageColumnCountOf(uint64_t headerSize, size_t columns) {
  if (columns > static_cast<size_t>(kLaterMessageColumns)) return static_cast<int32_t>(columns);
  return headerSize < 51 ? kOlderMessageColumns : kLaterMessageColumns;
}

// Date of the date column: 1 to 4 bytes hold seconds since 2001, 8 bytes
// (an integer, or a double truncated) nanoseconds.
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
  const auto textOrNull = [&](int role) {
    const ColumnValue* c = ColumnAt(row, roles, role);
    return !c || c->IsNull() || c->IsText();
  };
  const auto numberOrNull = [&](int role) {
    const ColumnValue* c = ColumnAt(row, roles, role);
    return !c || c->IsNull() || c->IsInteger() || c->IsReal();
  };
  const ColumnValue* guid = ColumnAt(row, roles, kGuid);
  return guid && guid->IsText() && textOrNull(kText) && textOrNull(kAccount) &&
         numberOrNull(kHandleId) && numberOrNull(kDate) && numberOrNull(kFromMe);
}

bool IsTrue(const ColumnValue& column) {
  return column.IsInteger() && column.integer == 1;
}

// The text a row keeps in its archived rich body (iOS 14 and later leave
// `text` NULL there); "" when there is none. A deleted row's text must
// convert cleanly; a live row's is repaired.
std::optional<std::string> ArchivedText(const DecodedRow& row, const ColumnRoles& roles) {
  const ColumnValue* body = ColumnAt(row, roles, kBody);
  if (!body || !body->IsBlob()) return std::string();
  const TypedstreamText read = ReadTypedstreamText(body->bytes);
  if (read.status != TypedstreamStatus::kOk || read.text.empty()) return std::string();
  if (row.deleted && !IsValidText(read.text)) return std::nullopt;
  return ToValidUtf8(read.text);
}

std::optional<MessageRow> DecodeMessage(const DecodedRow& row, const ColumnRoles& roles) {
  if (row.deleted && !HasMessageShape(row, roles)) return std::nullopt;
  MessageRow out;
  out.rowId = row.rowId;
  out.live = row.deleted == 0;
  MessageItem& message = out.item;
  message.deleted = row.deleted;
  message.messageId = static_cast<int32_t>(static_cast<uint32_t>(row.rowId));
  bool clean = true;
  bool textColumn = false;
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
      textColumn = true;
    }
  });
  if (!clean) return std::nullopt;
  if (!textColumn) {
    auto archived = ArchivedText(row, roles);
    if (!archived) return std::nullopt;
    message.text = std::move(*archived);
  }

  MessageSummaryInfo summary;
  if (const ColumnValue* info = ColumnAt(row, roles, kSummaryInfo); info && info->IsBlob()) {
    summary = ReadMessageSummaryInfo(info->bytes);
    message.edits = std::move(summary.edits);
  }
  // Taken back by its sender: the row stays, its text is gone.
  const bool retracted = IntegerAt(row, roles, kDateRetracted) != 0 || summary.unsentPart;
  if (message.text.empty() && retracted && out.live) {
    message.unsent = 1;
    message.deleted = 1;
    return out;
  }
  // A row without text may get it from the recently deleted parts (by its
  // row id, so not a carved one); the rest, attachment-only rows among them,
  // are not listed (ReadHandleLayout).
  if (message.text.empty() && row.rowId == 0) return std::nullopt;
  return out;
}

// The handles: each a number or address.
std::vector<HandleEntry> ReadHandles(CSqliteFileParser& parser) {
  std::vector<HandleEntry> handles;
  const ColumnRoles roles = SchemaRoles(parser, kHandleTable, ColumnRoles(kHandleRoles));
  ReadSmallTable(parser, kHandleTable, [&](const DecodedRow& row) {
    std::string address = TextAt(row, roles, kHandleAddress);
    if (address.empty()) return false;
    // A deleted handle whose address no phone writes names nobody.
    if (row.deleted && !IsPlausibleAddress(address)) return false;
    handles.push_back({row.deleted, row.rowId, std::move(address)});
    return true;
  });
  return handles;
}

std::vector<AttachmentEntry> ReadAttachments(CSqliteFileParser& parser) {
  std::vector<AttachmentEntry> attachments;
  const ColumnRoles roles = SchemaRoles(parser, kAttachmentTable, ColumnRoles(kAttachmentRoles));
  ReadSmallTable(parser, kAttachmentTable, [&](const DecodedRow& row) {
    std::string name = TextAt(row, roles, kFileName);
    if (name.empty()) name = TextAt(row, roles, kTransferName);
    if (name.empty()) return false;
    attachments.push_back({row.deleted, row.rowId, std::move(name)});
    return true;
  });
  return attachments;
}

std::vector<JoinEntry> ReadJoins(CSqliteFileParser& parser) {
  std::vector<JoinEntry> joins;
  const ColumnRoles roles = SchemaRoles(parser, kJoinTable, ColumnRoles(kJoinRoles));
  ReadSmallTable(parser, kJoinTable, [&](const DecodedRow& row) {
    joins.push_back({row.deleted, static_cast<uint64_t>(IntegerAt(row, roles, kJoinAttachmentId)),
                     static_cast<uint64_t>(IntegerAt(row, roles, kJoinMessageId))});
    return true;
  });
  return joins;
}

// The file names of each message's attachments: those its join rows link
// to it, in the order of the attachment table, each attachment row id once
// (a live row and its older copy). Carved messages have no row id and join
// nothing.
class AttachmentNames {
 public:
  AttachmentNames(std::vector<AttachmentEntry> attachments, const std::vector<JoinEntry>& joins)
      : attachments_(std::move(attachments)) {
    for (size_t i = 0; i < attachments_.size(); ++i) {
      if (attachments_[i].rowId != 0) firstOf_.emplace(attachments_[i].rowId, i);
    }
    for (const JoinEntry& join : joins) {
      if (join.messageId == 0 || join.attachmentId == 0) continue;
      const auto found = firstOf_.find(join.attachmentId);
      if (found != firstOf_.end()) links_.emplace_back(join.messageId, found->second);
    }
    std::sort(links_.begin(), links_.end());
    links_.erase(std::unique(links_.begin(), links_.end()), links_.end());
  }

  void Name(MessageRow& row) const {
    if (row.rowId == 0) return;
    auto link =
        std::lower_bound(links_.begin(), links_.end(), std::pair<uint64_t, size_t>(row.rowId, 0));
    for (; link != links_.end() && link->first == row.rowId; ++link) {
      row.item.attachmentNames.push_back(attachments_[link->second].fileName);
    }
    if (!row.item.attachmentNames.empty()) row.item.attachmentText = row.item.attachmentNames[0];
  }

 private:
  std::vector<AttachmentEntry> attachments_;
  std::unordered_map<uint64_t, size_t> firstOf_;    // attachment row id -> first entry
  std::vector<std::pair<uint64_t, size_t>> links_;  // (message row id, entry), sorted
};

// One read of a messages database: where it reports, where its messages go.
struct MessageReading {
  CSqliteFileParser& parser;
  const ProgressContext& progress;
  std::filesystem::path contactsDb;  // the address book messages are named from
  bool iosTwelveOrLater = false;
  SpooledMessages spooled{};
  uint64_t largestRowId = 0;
  Status contactsStatus = kStatusOk;  // the address book's open error

  // Reports base + span / k.
  [[nodiscard]] Status PointReached(int32_t k) const {
    return progress.Report(progress.base + progress.span / k);
  }
  // Names come from the address book; without it the messages are still
  // listed, without names.
  [[nodiscard]] ContactNames LoadContacts() {
    ContactNames names;
    contactsStatus = names.Load(contactsDb, iosTwelveOrLater);
    return names;
  }
};

// The address of each handle: the first entry, in list order, of that row id.
std::unordered_map<int64_t, std::string> AddressesOf(const std::vector<HandleEntry>& handles) {
  std::unordered_map<int64_t, std::string> addresses;
  for (const HandleEntry& handle : handles) {
    if (handle.rowId != 0) addresses.emplace(static_cast<int64_t>(handle.rowId), handle.address);
  }
  return addresses;
}

// The older layout: the messages first, then the tables that complete them.
Status ReadAddressLayout(MessageReading& reading) {
  CSqliteFileParser& parser = reading.parser;
  const ProgressContext& progress = reading.progress;
  TableProgress table(progress, progress.base, progress.base + progress.span / 5,
                      parser.PageCount());
  std::vector<MessageRow> messages =
      ReadAddressMessages(parser, [&](uint32_t page) { return table.Reached(page); });
  if (table.Answer() != kStatusOk) return table.Answer();
  reading.largestRowId = parser.MessageRowIdMax();
  if (Status answer = reading.PointReached(5); answer != kStatusOk) return answer;
  if (Status answer = reading.PointReached(4); answer != kStatusOk) return answer;
  AddMessageParts(parser, messages);
  if (Status answer = reading.PointReached(3); answer != kStatusOk) return answer;
  FileByThread(parser, messages);
  if (Status answer = reading.PointReached(2); answer != kStatusOk) return answer;

  const ContactNames names = reading.LoadContacts();
  for (MessageRow& row : messages) {
    row.item.contactName = names.NameOf(row.item.address);
    reading.spooled.Add(row);
  }
  return kStatusOk;
}

// The later layout: the small tables first, so that each message row is
// completed and stored the moment it is read.
Status ReadHandleLayout(MessageReading& reading) {
  CSqliteFileParser& parser = reading.parser;
  const ProgressContext& progress = reading.progress;
  const auto addresses = AddressesOf(ReadHandles(parser));
  if (Status answer = reading.PointReached(5); answer != kStatusOk) return answer;
  std::vector<AttachmentEntry> attachments = ReadAttachments(parser);
  if (Status answer = reading.PointReached(4); answer != kStatusOk) return answer;
  const AttachmentNames attachmentNames(std::move(attachments), ReadJoins(parser));
  const ChatTables chats = ReadChats(parser);
  const ChatFiling chatFiling(chats, addresses);
  if (Status answer = reading.PointReached(3); answer != kStatusOk) return answer;
  const ContactNames names = reading.LoadContacts();
  if (Status answer = reading.PointReached(2); answer != kStatusOk) return answer;

  TableProgress table(progress, progress.base + progress.span / 2, progress.base + progress.span,
                      parser.PageCount());
  const ColumnRoles messageRoles = SchemaRoles(parser, kMessageTable, ColumnRoles(kMessageRoles));
  ReadMessageTable(
      parser, MessageColumnCountOf,
      [&](const DecodedRow& decoded) {
        auto row = DecodeMessage(decoded, messageRoles);
        if (!row) return false;
        attachmentNames.Name(*row);
        const auto found = addresses.find(row->item.handleId);
        if (found != addresses.end()) row->item.address = found->second;
        chatFiling.File(*row);
        // Rows that ended without text, and were not unsent, are not
        // messages to list.
        if (row->item.text.empty() && !row->item.unsent) return true;
        row->item.contactName = names.NameOf(row->item.address);
        reading.spooled.Add(*row);
        return true;
      },
      [&](uint32_t page) { return table.Reached(page); });
  reading.largestRowId = parser.MessageRowIdMax();
  return table.Answer();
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

  CSqliteFileParser parser;
  if (Status status = parser.Open(messagesDb); status != kStatusOk) return finish(status);

  // Two layouts: rows that carry their own address (iOS 4 and 5), and rows
  // that name a handle (iOS 6 on).
  MessageReading reading{.parser = parser,
                         .progress = progress,
                         .contactsDb = contactsDb,
                         .iosTwelveOrLater = iosTwelveOrLater,
                         .largestRowId = largestRowId};
  const Status answer =
      HasAddressMessageLayout(parser) ? ReadAddressLayout(reading) : ReadHandleLayout(reading);
  largestRowId = reading.largestRowId;
  if (answer != kStatusOk) return answer;

  reading.spooled.DropFalseDeleted();
  reading.spooled.FileInto(conversations);
  if (Status done = reading.PointReached(1); done != kStatusOk) return done;
  return finish(reading.contactsStatus);
}

// ---------------------------------------------------------------------------
// sms.csv

namespace {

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
// The message text must convert cleanly; a deleted row must carry an account
// id of 36 characters. A row recovered from deleted space is written as it
// was found: its row id when its cell still had one (empty for a carved
// row), its own globally unique id, dates and flags. Nothing is made up for
// it, so that the file shows the evidence and nothing else.
std::optional<std::string> MessageCsvLine(const DecodedRow& row, const ColumnRoles& roles) {
  if (row.deleted && !HasMessageShape(row, roles)) return std::nullopt;
  CsvLine line(row.rowId);
  const int lastPosition = static_cast<int>(row.EndColumn()) - 1;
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
    } else if (type >= 14) {
      const std::string_view bytes = column.Text();
      if (roles.Is(kText, p) && column.IsText() && !IsValidText(bytes)) rejected = true;
      if (row.deleted && roles.Is(kAccount, p) && !IsAccountId(bytes)) rejected = true;
      if (column.IsBlob()) {
        line.Set(p, HexText(column.bytes) + ",");
      } else {
        line.Set(p, QuotedCsvText(bytes) + ",");
      }
    }
    // 10, 11 and the empty blob 12 write nothing.
  });
  if (rejected) return std::nullopt;
  return line.Text();
}

}  // namespace

Status WriteMessageCsv(const std::filesystem::path& messagesDb,
                       const std::filesystem::path& csvFile, uint64_t largestRowId,
                       const CsvProgressFn& progress) {
  CSqliteFileParser parser;
  if (Status status = parser.Open(messagesDb); status != kStatusOk) return status;
  parser.SetMessageRowIdMax(largestRowId);

  CsvFile out;
  if (Status status = out.Open(csvFile); status != kStatusOk) return status;
  // Progress by pages read: the table's live rows, then its deleted space,
  // read each page about 1.4 times in all (a 500 MB grown store).
  bool stopped = false;
  if (progress) {
    const double expectedReads = 1.4 * double(std::max<uint64_t>(parser.PageCount(), 1));
    parser.SetReadObserver([&stopped, &progress, expectedReads](uint64_t pagesRead) {
      const double part = std::min(0.99, double(pagesRead) / expectedReads);
      if (!stopped && !progress(static_cast<int32_t>(100 * part))) stopped = true;
    });
  }
  const ColumnRoles roles = SchemaRoles(parser, kMessageTable, ColumnRoles(kMessageRoles));
  ReadMessageTable(parser, MessageColumnCountOf, [&](const DecodedRow& row) {
    if (stopped) return false;  // the rest of the walk only reads
    const auto line = MessageCsvLine(row, roles);
    if (!line) return false;
    out.Append(*line);
    return true;
  });
  parser.SetReadObserver({});
  const Status closed = out.Close();
  return stopped ? kStatusStopped : closed;
}

}  // namespace retrivo::dbrecovery
