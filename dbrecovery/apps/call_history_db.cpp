#include "dbrecovery/apps/call_history_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "dbrecovery/apps/apple_date.h"
#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/apps/contact_names.h"
#include "dbrecovery/apps/table_reading.h"
#include "dbrecovery/apps/text_conversion.h"
#include "dbrecovery/sqlite/library_uri.h"

namespace retrivo::dbrecovery {

namespace {

constexpr std::string_view kCallRecordTable = "ZCALLRECORD";
constexpr std::string_view kCallTable = "call";

enum CallRole : int {
  kDirection,
  kDate,
  kDuration,
  kAddress,
  kName,
  kCallType,
  kService,
  kFaceTimeData
};

// ZCALLRECORD: ZORIGINATED 0 means incoming; ZDATE seconds since 2001.
constexpr ColumnRoleSpec kCallRecordRoles[] = {
    {kDirection, 10, {"ZORIGINATED"}},     {kDate, 12, {"ZDATE"}}, {kDuration, 13, {"ZDURATION"}},
    {kAddress, 20, {"ZADDRESS"}},          {kName, 17, {"ZNAME"}}, {kCallType, 5, {"ZCALLTYPE"}},
    {kService, 18, {"ZSERVICE_PROVIDER"}},
};
constexpr ColumnRoleSpec kCallRecordTwelveRoles[] = {
    {kDirection, 10, {"ZORIGINATED"}},
    {kDate, 12, {"ZDATE"}},
    {kDuration, 13, {"ZDURATION"}},
    {kAddress, 21, {"ZADDRESS"}},
    {kName, kNoPosition, {"ZNAME"}},
    {kCallType, kNoPosition, {"ZCALLTYPE"}},
    {kService, kNoPosition, {"ZSERVICE_PROVIDER"}},
};
// call: flags bit 0 set means outgoing, bit 4 FaceTime; date seconds since
// 1970.
constexpr ColumnRoleSpec kCallRoles[] = {
    {kAddress, 1, {"address"}}, {kDate, 2, {"date"}}, {kDuration, 3, {"duration"}},
    {kDirection, 4, {"flags"}}, {kName, 6, {"name"}}, {kFaceTimeData, 11, {"face_time_data"}},
};

// `call` flags: bit 0 an outgoing call, bit 4 a FaceTime call.
constexpr int64_t kFlagOutgoing = 1;
constexpr int64_t kFlagFaceTime = 16;

// ZCALLTYPE values, and the service that marks the phone's own calls.
constexpr int64_t kCallTypeApp = 0;
constexpr int64_t kCallTypePhone = 1;
constexpr int64_t kCallTypeFaceTimeVideo = 8;
constexpr int64_t kCallTypeFaceTimeAudio = 16;
constexpr std::string_view kTelephonyService = "com.apple.Telephony";
constexpr std::string_view kFaceTimeService = "com.apple.FaceTime";

// Asks the SQLite library whether the file has ZCALLRECORD (the newer
// generation) or `call`. Sets `hasCallRecord`; returns the library's open
// error, or 0.
Status ProbeCallRecordTable(const std::filesystem::path& file, bool& hasCallRecord) {
  sqlite3* connection = nullptr;
  const int opened = sqlite3_open_v2(ReadOnlyLibraryUri(file).c_str(), &connection,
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

// The kind of a ZCALLRECORD call: its ZCALLTYPE, else its service.
CallKind CallRecordKind(std::optional<int64_t> callType, std::string_view service) {
  if (callType == kCallTypePhone) return CallKind::kPhone;
  if (callType == kCallTypeFaceTimeVideo) return CallKind::kFaceTimeVideo;
  if (callType == kCallTypeFaceTimeAudio) return CallKind::kFaceTimeAudio;
  if (service == kTelephonyService) return CallKind::kPhone;
  if (service == kFaceTimeService) return CallKind::kFaceTime;
  if (!service.empty() && (callType == kCallTypeApp || !callType)) return CallKind::kApp;
  return CallKind::kUnknown;
}

// Whether a carved call's address reads as an address: clean text, no
// control character, no replacement character.
bool IsPlausibleAddress(std::string_view address) {
  return IsValidText(address) && !HasControlCharacter(address);
}

std::optional<CallItem> DecodeCall(const DecodedRow& row, const ColumnRoles& roles,
                                   bool callRecord) {
  CallItem call;
  call.deleted = row.deleted;
  call.rowId = static_cast<int64_t>(row.rowId);
  std::optional<int64_t> callType;
  bool faceTime = false;
  ForEachColumn(row, [&](int p, const ColumnValue& column) {
    if (roles.Is(kDirection, p) && column.IsInteger()) {
      // ZORIGINATED 0, or `call` flags with bit 0 clear: the call came in.
      call.incoming = callRecord ? column.integer == 0 : (column.integer & kFlagOutgoing) == 0;
      faceTime = faceTime || (!callRecord && (column.integer & kFlagFaceTime) != 0);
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
    if (roles.Is(kName, p) && column.IsText() && IsValidText(column.Text())) {
      call.contactName = column.Text();
    }
    if (roles.Is(kCallType, p) && column.IsInteger()) callType = column.integer;
    if (roles.Is(kService, p) && column.IsText() && IsValidText(column.Text())) {
      call.service = column.Text();
    }
    if (roles.Is(kFaceTimeData, p) && column.IsBlob()) faceTime = true;
  });
  call.kind = !callRecord ? (faceTime ? CallKind::kFaceTime : CallKind::kPhone)
                          : CallRecordKind(callType, call.service);
  // Deleted space whose address does not read as one is not a call; a live
  // row is kept whatever its address holds.
  if (call.deleted != 0 && !IsPlausibleAddress(call.phoneNumber)) return std::nullopt;
  if (call.phoneNumber.empty() || call.date.empty()) return std::nullopt;
  return call;
}

// Number of fields a call row filled: of two rows of the same call, the
// fuller one is kept.
int FilledFields(const CallItem& call) {
  return int(call.durationSeconds != 0) + int(!call.contactName.empty()) +
         int(call.kind != CallKind::kUnknown) + int(!call.service.empty());
}

// Which call a row is: its address and its start.
std::string CallKey(const CallItem& call) {
  return call.phoneNumber + '\n' +
         (call.unixTime ? std::to_string(*call.unixTime) : "text " + call.date);
}

// Leaves out the deleted rows from `first` on that are a live call again
// (its address and start), and keeps one of deleted rows that repeat each
// other, the fullest. Live rows all stay, in their order; the deleted rows
// kept follow in theirs.
void DropRepeatedCalls(std::vector<CallItem>& calls, size_t first) {
  std::unordered_set<std::string> live;
  for (size_t i = first; i < calls.size(); ++i) {
    if (calls[i].deleted == 0) live.insert(CallKey(calls[i]));
  }
  std::unordered_map<std::string, size_t> deleted;  // key -> index of the row kept
  std::vector<bool> keep(calls.size(), true);
  for (size_t i = first; i < calls.size(); ++i) {
    if (calls[i].deleted == 0) continue;
    const std::string key = CallKey(calls[i]);
    if (live.contains(key)) {
      keep[i] = false;
      continue;
    }
    const auto [at, added] = deleted.emplace(key, i);
    if (added) continue;
    if (FilledFields(calls[i]) > FilledFields(calls[at->second])) {
      keep[at->second] = false;
      at->second = i;
    } else {
      keep[i] = false;
    }
  }
  size_t out = first;
  for (size_t i = first; i < calls.size(); ++i) {
    if (!keep[i]) continue;
    if (out != i) calls[out] = std::move(calls[i]);
    ++out;
  }
  calls.resize(out);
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

  DropRepeatedCalls(calls, firstNew);

  // Without the address book the calls stay as read: the names stored with
  // them, table order.
  ContactNames names;
  if (Status status = names.Load(contactsDb, iosTwelveOrLater); status != kStatusOk) {
    return status;
  }
  for (size_t i = firstNew; i < calls.size(); ++i) {
    CallItem& call = calls[i];
    // A contact of the address book wins over the name stored with the call.
    if (std::string name = names.NameOf(call.phoneNumber); !name.empty()) {
      call.contactName = std::move(name);
    }
  }
  std::stable_sort(calls.begin(), calls.end(), [](const CallItem& a, const CallItem& b) {
    return LessIgnoringCase(a.date, b.date);
  });
  return kStatusOk;
}

}  // namespace retrivo::dbrecovery
