/*
 * Adapts the deleted-row recovery's callbacks to an app reader's RowHandlers. A live cell has its
 * payload read and its record decoded before the live handler sees it. A candidate cell is passed
 * on as raw bytes. Each cell first goes through the optional reached check. A refusal by a
 * handler, or a stop from reached, goes back to RecoverTable as kStatusMissing, and RecoverTable's
 * own result is dropped.
 */
#include "dbrecovery/apps/table_reading.h"

#include "dbrecovery/sqlite/deleted_row_recovery.h"

namespace retrivo::dbrecovery {

std::optional<DecodedRow> DecodeCarved(std::span<const uint8_t> bytes, int32_t columnCount) {
  DecodedRow row;
  // Any failing status of DecodeCandidate collapses to nullopt, so a caller cannot tell why a
  // candidate did not decode.
  if (DecodeCandidate(bytes, columnCount, row) != kStatusOk) return std::nullopt;
  return row;
}

void ReadTableRows(CSqliteFileParser& parser, std::string_view table, const RowHandlers& handlers) {
  const LiveDecoder live = [&](const LiveCell& cell) -> Status {
    if (handlers.reached && !handlers.reached(cell.pageIndex)) return kStatusMissing;
    CellPayload payload;
    if (Status status = parser.ReadCellPayload(cell.page, cell.offset, cell.next, payload);
        status != kStatusOk) {
      return status;
    }
    const std::span<const uint8_t> record = payload.Record();
    int64_t limit = static_cast<int64_t>(record.size());
    // The header size is read here only to hand it to the live handler; DecodeRecord is given the
    // whole record, header-size varint included.
    const uint64_t headerSize = CSqliteFileParser::ReadVarint(record, limit);
    DecodedRow row;
    if (Status status = DecodeRecord(record, row); status != kStatusOk) return status;
    row.rowId = payload.rowId;
    row.deleted = cell.deleted;
    return handlers.live(row, headerSize) ? kStatusOk : kStatusMissing;
  };
  const CandidateDecoder candidate = [&](const CandidateCell& cell) -> Status {
    if (handlers.reached && !handlers.reached(cell.pageIndex)) return kStatusMissing;
    return handlers.carved(cell.Bytes(), cell.expectedColumnCount) ? kStatusOk : kStatusMissing;
  };
  (void)RecoverTable(parser, table, live, candidate);
}

void ReadDecodedRows(CSqliteFileParser& parser, std::string_view table,
                     const std::function<bool(const DecodedRow& row)>& keep) {
  RowHandlers handlers;
  handlers.live = [&](const DecodedRow& row, uint64_t) { return keep(row); };
  handlers.carved = [&](std::span<const uint8_t> bytes, int32_t expected) {
    // A candidate that does not decode with the expected column count is refused without reaching
    // `keep`.
    const auto row = DecodeCarved(bytes, expected);
    return row && keep(*row);
  };
  ReadTableRows(parser, table, handlers);
}

ColumnRoles SchemaRoles(CSqliteFileParser& parser, std::string_view table, ColumnRoles defaults) {
  // A table without schema text keeps every default role.
  if (const auto sql = parser.TableSql(table)) defaults.ApplySchema(*sql, UnmatchedRole::kAbsent);
  return defaults;
}

}  // namespace retrivo::dbrecovery
