/*
 * Reads the live rows of the schema table and finds CREATE TABLE rows deleted from it. ReadSchema
 * walks the b-tree from page index 0 and decodes each cell of its table leaves through
 * ToSchemaRow. RecoverDroppedSchemaRows runs a RecordFinder, shaped by a five-column schema-table
 * layout with no live rows learned, over two sources: the free regions of those same leaves, and
 * free pages that still hold at least one intact cell of that layout. A find is kept only when it
 * decodes without a cut, is a table whose SQL parses as a non-virtual CREATE TABLE, and its (name,
 * sql) pair is neither live nor already found.
 */
#include "dbrecovery/sqlite/schema_recovery.h"

#include <strings.h>

#include <algorithm>
#include <set>
#include <utility>

#include "dbrecovery/sqlite/btree_walk.h"
#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/record_finder.h"
#include "dbrecovery/sqlite/table_schema.h"

namespace retrivo::dbrecovery {
namespace {

// A schema row from decoded columns; false when it has not their kinds.
bool ToSchemaRow(const DecodedRow& row, SchemaRow& out) {
  // Needs five columns with type, name and table name as text. rootpage becomes 0 unless it is an
  // integer from 1 to UINT32_MAX, so a NULL gives 0; a non-text sql becomes empty.
  if (row.columns.size() < 5) return false;
  const ColumnValue& type = row.columns[0];
  const ColumnValue& name = row.columns[1];
  const ColumnValue& table = row.columns[2];
  const ColumnValue& root = row.columns[3];
  const ColumnValue& sql = row.columns[4];
  if (!type.IsText() || !name.IsText() || !table.IsText()) return false;
  out.type = std::string(type.Text());
  out.name = std::string(name.Text());
  out.tableName = std::string(table.Text());
  out.rootPage = root.IsInteger() && root.integer > 0 && root.integer <= UINT32_MAX
                     ? uint32_t(root.integer)
                     : 0;
  out.sql = sql.IsText() ? std::string(sql.Text()) : std::string();
  return true;
}

// NOT NULL on the first three columns removes NULL from their allowed kinds; rootpage and sql may
// be NULL.
TableSchema MasterSchema() {
  TableSchema schema;
  schema.columns = {"type", "name", "tbl_name", "rootpage", "sql"};
  schema.declaredTypes = {"TEXT", "TEXT", "TEXT", "INT", "TEXT"};
  schema.notNull = {true, true, true, false, false};
  return schema;
}

// Only a cheap prefix test; ParseCreateTable checks the rest.
bool IsCreateTable(const std::string& sql) {
  return sql.size() > 12 && strncasecmp(sql.c_str(), "CREATE", 6) == 0;
}

}  // namespace

std::vector<SchemaRow> ReadSchema(CSqliteFileParser& parser) {
  std::vector<SchemaRow> rows;
  if (!parser.IsOpen() || parser.PageCount() == 0) return rows;
  std::vector<bool> visited(size_t(parser.PageCount()));
  DecodedRow decoded;
  (void)WalkBTree(parser, 0, visited,
                  [&](uint32_t index, std::span<const uint8_t> page, uint8_t type) {
                    if (type != format::kLeafTablePage) return;
                    for (const uint16_t o : CellPointers(page, format::HeaderOffset(index))) {
                      CellPayload payload;
                      // An unreadable or undecodable cell is skipped and the walk goes on.
                      if (parser.ReadCellPayload(page, o, parser.PageSize(), payload) != kStatusOk)
                        continue;
                      if (DecodeRecord(payload.Record(), decoded) != kStatusOk) continue;
                      SchemaRow row;
                      if (ToSchemaRow(decoded, row)) rows.push_back(std::move(row));
                    }
                  });
  return rows;
}

std::vector<SchemaRow> RecoverDroppedSchemaRows(CSqliteFileParser& parser,
                                                const std::vector<SchemaRow>& live,
                                                const std::vector<uint32_t>& freePages) {
  std::vector<SchemaRow> found;
  if (!parser.IsOpen() || parser.PageCount() == 0) return found;
  const TableSchema master = MasterSchema();
  const RecordShape shape(master);
  const RecordFinder finder(shape, parser.PageSize(), parser.UsableSize());
  // Flags indexed by page index; listed indexes past the page count are ignored.
  std::vector<bool> isFree(size_t(parser.PageCount()));
  for (const uint32_t index : freePages) {
    if (index < isFree.size()) isFree[index] = true;
  }
  // Only listed free pages count as free leaves, so an overflow chain is followed until its first
  // unlisted page.
  const auto useOf = [&](uint32_t index) {
    return index < isFree.size() && isFree[index] ? OverflowPageUse::kFreeLeaf
                                                  : OverflowPageUse::kTaken;
  };

  // Seeded with the live pairs, so a deleted row that repeats a live one is dropped; emplace
  // failing also drops repeats among the finds.
  std::set<std::pair<std::string, std::string>> known;
  for (const SchemaRow& row : live) known.emplace(row.name, row.sql);
  std::vector<uint8_t> buffer;
  DecodedRow decoded;
  const auto take = [&](std::span<const uint8_t> page, const FoundRecord& record) {
    bool partial = false;
    size_t whole = 0;
    // Any cut column or unsure rebuilt first type rejects the row, so every kept SQL text is read
    // whole.
    if (!DecodeFoundRecord(parser, page, record, useOf, buffer, decoded, partial, whole) ||
        partial) {
      return;
    }
    SchemaRow row;
    if (!ToSchemaRow(decoded, row) || row.type != "table" || !IsCreateTable(row.sql)) return;
    const auto schema = ParseCreateTable(row.sql);
    if (!schema || schema->isVirtual) return;
    if (!known.emplace(row.name, row.sql).second) return;
    found.push_back(std::move(row));
  };

  std::vector<FoundRecord> records;
  std::vector<bool> visited(size_t(parser.PageCount()));
  (void)WalkBTree(parser, 0, visited,
                  [&](uint32_t index, std::span<const uint8_t> page, uint8_t type) {
                    if (type != format::kLeafTablePage) return;
                    // Records are gathered per page; FindInRegion appends to what is already
                    // there.
                    records.clear();
                    for (const auto& [begin, end] :
                         FreeRegions(page, format::HeaderOffset(index), parser.UsableSize())) {
                      finder.FindInRegion(page, begin, end, records);
                    }
                    for (const FoundRecord& record : records) take(page, record);
                  });
  // Free pages that were schema pages: their cells fit the schema's layout.
  std::vector<uint8_t> page = parser.NewPageBuffer();
  for (const uint32_t index : freePages) {
    // Pages the walk reached are still in the b-tree and are skipped; marking prevents a repeated
    // index from being searched twice.
    if (index >= visited.size() || visited[index]) continue;
    visited[index] = true;
    // A free page has no file header, so its page header is read at offset 0 and only table leaves
    // pass.
    if (parser.ReadPage(index, page) != kStatusOk || page[0] != format::kLeafTablePage) continue;
    records.clear();
    for (const uint16_t o : CellPointers(page, 0)) {
      FoundRecord record;
      if (finder.IntactCellAt(page, o, parser.UsableSize(), record)) {
        records.push_back(std::move(record));
      }
    }
    // A page with no intact cell of the schema layout is not taken as a former schema page, and
    // its free regions are not searched.
    if (records.empty()) continue;
    for (const auto& [begin, end] : FreeRegions(page, 0, parser.UsableSize())) {
      finder.FindInRegion(page, begin, end, records);
    }
    for (const FoundRecord& record : records) take(page, record);
  }
  return found;
}

}  // namespace retrivo::dbrecovery
