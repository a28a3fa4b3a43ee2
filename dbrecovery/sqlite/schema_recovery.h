// The schema table (sqlite_master), live and as recovered from freed space.
//
//   sqlite_master( type TEXT, name TEXT, tbl_name TEXT, rootpage INT, sql TEXT )
//
// Its b-tree starts on page 1. DROP TABLE deletes the table's schema row
// like any row: its cell is freed on the schema's page, where it stays until
// overwritten. RecoverDroppedSchemaRows finds such cells in the free space
// of the schema's pages and on free pages that were schema pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbrecovery/sqlite/sqlite_file_parser.h"

namespace retrivo::dbrecovery {

struct SchemaRow {
  std::string type;  // "table", "index", "view", "trigger"
  std::string name;
  std::string tableName;  // tbl_name
  uint32_t rootPage = 0;  // page number as stored (0 for views and triggers)
  std::string sql;
};

// The live rows of the schema table, in b-tree order.
[[nodiscard]] std::vector<SchemaRow> ReadSchema(CSqliteFileParser& parser);

// Schema rows of type "table" found in freed space whose SQL reads as a
// CREATE TABLE and that no live row repeats (same name and SQL), each once.
// `freePages` are the freelist leaf page indices.
[[nodiscard]] std::vector<SchemaRow> RecoverDroppedSchemaRows(
    CSqliteFileParser& parser, const std::vector<SchemaRow>& live,
    const std::vector<uint32_t>& freePages);

}  // namespace retrivo::dbrecovery
