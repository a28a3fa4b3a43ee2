#include "dbrecovery/apps/call_history_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/contact_decoding.h"
#include "dbrecovery/apps/record_columns.h"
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
  sqlite3_exec(connection, "select * from ZCALLRECORD;",
               [](void*, int, char**, char**) { return 0; }, nullptr, &error);
  hasCallRecord = error == nullptr;
  sqlite3_free(error);
  sqlite3_close(connection);
  return kStatusOk;
}

// Seconds of a duration or date column: integers as they are, a double
// truncated toward zero; nullopt for anything else or out of range.
std::optional<int64_t> WholeSeconds(const RecordColumn& column) {
  if (column.serialType >= 1 && column.serialType <= 6) return column.Integer();
  if (column.serialType == 7) {
    const double value = std::trunc(column.Float());
    if (!(value > -9.2e18 && value < 9.2e18)) return std::nullopt;
    return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

std::optional<CallItem> DecodeCall(std::span<const RecordColumn> columns, const ColumnRoles& roles,
                                   bool callRecord, int deleted) {
  CallItem call;
  call.deleted = deleted;
  for (const RecordColumn& column : columns) {
    const int p = column.position;
    if (roles.Is(kDirection, p) && column.IsInteger()) {
      call.incoming = callRecord ? column.Integer() == 0 : (column.Integer() & 1) == 0;
    }
    if (roles.Is(kDate, p)) {
      if (const auto seconds = WholeSeconds(column)) {
        call.date = callRecord ? AppleSecondsText(*seconds) : UnixSecondsText(*seconds);
      }
    }
    if (roles.Is(kDuration, p)) {
      if (const auto seconds = WholeSeconds(column)) {
        call.durationSeconds = static_cast<int32_t>(std::clamp<int64_t>(*seconds, INT32_MIN, INT32_MAX));
      }
    }
    // Older stores keep ZADDRESS as a blob of the number's text.
    if (roles.Is(kAddress, p) && (column.IsText() || (callRecord && column.IsBlob()))) {
      call.phoneNumber = ToValidUtf8(column.Text());
    }
  }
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

  AppDatabase db;
  db.SetIosTwelveOrLater(iosTwelveOrLater);
  if (Status status = db.Open(callHistoryDb); status != kStatusOk) return status;
  db.SetReadingCallRecord(callRecord);

  const std::string_view table = callRecord ? kCallRecordTable : kCallTable;
  ColumnRoles roles = callRecord ? ColumnRoles(iosTwelveOrLater ? std::span<const ColumnRoleSpec>(kCallRecordTwelveRoles)
                                                               : std::span<const ColumnRoleSpec>(kCallRecordRoles))
                                 : ColumnRoles(kCallRoles);
  roles.ApplySchema(db.CreateTableSql(table));

  const size_t firstNew = calls.size();
  RowHandlers handlers;
  handlers.live = [&](const LiveRow& row) {
    const auto record = ReadRecord(row.record);
    if (!record) return false;
    // Carved rows of either table are measured with the live rows' count.
    db.SetCount(ParserCount::kCallColumns, static_cast<int32_t>(record->columns.size()));
    auto call = DecodeCall(record->columns, roles, callRecord, row.deleted);
    if (!call) return false;
    calls.push_back(std::move(*call));
    return true;
  };
  handlers.carved = [&](const CarvedRow& row) {
    const int32_t count = db.Count(ParserCount::kCallColumns);
    if (count <= 0) return false;  // no live row told the layout
    const auto columns = ReadCarvedColumns(row.bytes, count);
    if (!columns) return false;
    auto call = DecodeCall(*columns, roles, callRecord, 1);
    if (!call) return false;
    calls.push_back(std::move(*call));
    return true;
  };
  db.ReadTable(table, handlers);

  if (Status status = db.Open(contactsDb); status != kStatusOk) return status;
  std::vector<ContactItem> contacts;
  ReadContactRows(db, iosTwelveOrLater, contacts);

  for (size_t i = firstNew; i < calls.size(); ++i) {
    CallItem& call = calls[i];
    call.contactName.clear();
    if (call.phoneNumber.size() <= 4) continue;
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
