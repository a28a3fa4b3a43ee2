#include "dbrecovery/apps/call_history_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kCallRecordTable = "ZCALLRECORD";
constexpr std::string_view kCallTable = "call";

enum CallRole : int { kDirection, kDate, kDuration, kAddress };

// ZCALLRECORD: ZORIGINATED 0 means incoming; ZDATE seconds since 2001.
constexpr ColumnRoleSpec kCallRecordRoles[] = {
    {kDirection, 10, {"ZORIGINATED"}},
    {kDate, 12, {"ZDATE"}},
    {kDuration, 13, {"ZDURATION"}},
    {kAddress, 20, {"ZADDRESS"}},
};
constexpr ColumnRoleSpec kCallRecordTwelveRoles[] = {
    {kDirection, 10, {"ZORIGINATED"}},
    {kDate, 12, {"ZDATE"}},
    {kDuration, 13, {"ZDURATION"}},
    {kAddress, 21, {"ZADDRESS"}},
};
// call: flags bit 0 set means outgoing; date seconds since 1970.
constexpr ColumnRoleSpec kCallRoles[] = {
    {kAddress, 1, {"address"}},
    {kDate, 2, {"date"}},
    {kDuration, 3, {"duration"}},
    {kDirection, 4, {"flags"}},
};

// A file URI that opens the database read-only and never writes beside it
// (no journal, no shared-memory file): the backup is only read.
std::string ImmutableUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0f];
    }
  }
  return uri + "?immutable=1";
}

// Asks the SQLite library whether the file has ZCALLRECORD (the newer
// generation) or `call`. Sets `hasCallRecord`; returns the library's open
// error, or 0.
Status ProbeCallRecordTable(const std::filesystem::path& file, bool& hasCallRecord) {
  sqlite3* connection = nullptr;
  const int opened = sqlite3_open_v2(ImmutableUri(file).c_str(), &connection,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  if (opened != SQLITE_OK) {
    sqlite3_close(connection);
    return opened;
  }
  char* error = nullptr;
  sqlite3_exec(
      connection, "select * from ZCALLRECORD;", [](void*, int, char**, char**) { return 0; },
      nullptr, &error);
  hasCallRecord = error == nullptr;
  sqlite3_free(error);
  sqlite3_close(connection);
  return kStatusOk;
}

// Seconds of a duration or date column: integers as they are, a double
// truncated toward zero; nullopt for anything else or out of range.
std::optional<int64_t> WholeSeconds(const ColumnValue& column) {
  if (column.serialType >= 1 && column.serialType <= 6) return column.integer;
  if (column.IsReal()) {
    const double value = std::trunc(column.real);
    if (!(value > -9.2e18 && value < 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

std::optional<CallItem> DecodeCall(const DecodedRow& row, const ColumnRoles& roles,
                                   bool callRecord) {
  CallItem call;
  call.deleted = row.deleted;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (roles.Is(kDirection, p) && column.IsInteger()) {
      // ZORIGINATED 0, or `call` flags with bit 0 clear: the call came in.
      call.incoming = callRecord ? column.integer == 0 : (column.integer & 1) == 0;
    }
    if (roles.Is(kDate, p)) {
      if (const auto seconds = WholeSeconds(column)) {
        RecordDate date = callRecord ? AppleSecondsDate(*seconds) : UnixSecondsDate(*seconds);
        call.date = std::move(date.text);
        call.unixTime = date.unixTime;
      }
    }
    if (roles.Is(kDuration, p)) {
      if (column.serialType == 9) call.durationSeconds = 1;  // stored as the constant 1
      if (const auto seconds = WholeSeconds(column)) {
        call.durationSeconds =
            static_cast<int32_t>(std::clamp<int64_t>(*seconds, INT32_MIN, INT32_MAX));
      }
    }
    // Older stores keep ZADDRESS as a blob of the number's text.
    if (roles.Is(kAddress, p) && (column.IsText() || (callRecord && column.IsBlob()))) {
      call.phoneNumber = ToValidUtf8(column.Text());
    }
  });
  if (!callRecord && HasControlCharacter(call.phoneNumber)) return std::nullopt;
  if (call.phoneNumber.empty() || call.date.empty()) return std::nullopt;
  return call;
}

}  // namespace

Status ReadCalls(const std::filesystem::path& callHistoryDb,
                 const std::filesystem::path& contactsDb, bool iosTwelveOrLater,
                 std::vector<CallItem>& calls) {
  bool callRecord = false;
  if (Status status = ProbeCallRecordTable(callHistoryDb, callRecord); status != kStatusOk) {
    return status;
  }

  CSqliteFileParser parser;
  if (Status status = parser.Open(callHistoryDb); status != kStatusOk) return status;

  const std::string_view table = callRecord ? kCallRecordTable : kCallTable;
  const ColumnRoles defaults = !callRecord        ? ColumnRoles(kCallRoles)
                               : iosTwelveOrLater ? ColumnRoles(kCallRecordTwelveRoles)
                                                  : ColumnRoles(kCallRecordRoles);
  const ColumnRoles roles = SchemaRoles(parser, table, defaults);

  const size_t firstNew = calls.size();
  const auto keep = [&](const DecodedRow& row) {
    auto call = DecodeCall(row, roles, callRecord);
    if (!call) return false;
    calls.push_back(std::move(*call));
    return true;
  };
  RowHandlers handlers;
  handlers.live = [&](const DecodedRow& row, uint64_t) {
    // Carved rows of either table are measured with the live rows' count.
    parser.SetCallColumnCount(static_cast<int32_t>(row.EndColumn()));
    return keep(row);
  };
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t) {
    const int32_t count = parser.CallColumnCount();
    if (count <= 0) return false;  // no live row told the layout
    const auto row = DecodeCarved(bytes, count);
    return row && keep(*row);
  };
  ReadTableRows(parser, table, handlers);

  // Without the address book the calls stay as read: no names, table order.
  // A parser of its own: reopening this one would carry the free page list
  // of the call history file over to the address book.
  CSqliteFileParser contactsParser;
  if (Status status = contactsParser.Open(contactsDb); status != kStatusOk) return status;
  std::vector<ContactItem> contacts;
  ReadContactRows(contactsParser, iosTwelveOrLater, contacts);

  for (size_t i = firstNew; i < calls.size(); ++i) {
    CallItem& call = calls[i];
    call.contactName.clear();
    if (call.phoneNumber.size() <= 4) continue;  // too short to tell a person
    for (const ContactItem& contact : contacts) {
      if (contact.phones.find(call.phoneNumber) != std::string::npos) {
        call.contactName = contact.name;
        break;
      }
    }
  }
  std::stable_sort(calls.begin(), calls.end(), [](const CallItem& a, const CallItem& b) {
    return LessIgnoringCase(a.date, b.date);
  });
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
