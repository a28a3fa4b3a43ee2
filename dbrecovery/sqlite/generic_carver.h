// Generic carving: the live and deleted rows of any table of any SQLite
// file, every column returned as stored.
//
// The table procedure (RecoverTable) runs with the expected column count
// taken from the table's own CREATE TABLE. A carved row is kept when it
// looks like a row of that table:
//   - every serial type is one SQLite writes (not 10 or 11);
//   - the row-id alias column (INTEGER PRIMARY KEY), when present, is NULL;
//   - a column of text affinity (declared CHAR, CLOB or TEXT) holds no
//     number;
//   - texts are well-formed UTF-8 without control characters other than
//     tab, line feed and carriage return;
//   - not every column is NULL;
//   - when the table has at least 16 live rows, no column holds a kind of
//     value (number, text, blob) that no live row holds there;
//   - it is not a copy of a live row or of a deleted row already kept.
// Rows come live first, then deleted rows in the order the procedure finds
// them. The row-id alias column of a row with a known row id shows the row
// id, as SQLite shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dbrecovery/sqlite/sqlite_file_parser.h"
#include "dbrecovery/sqlite/table_schema.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

struct CarvedBlob {
  std::vector<uint8_t> bytes;
  bool operator==(const CarvedBlob&) const = default;
};

// NULL, integer, real, text (UTF-8) or blob.
using CarvedValue = std::variant<std::monostate, int64_t, double, std::string, CarvedBlob>;

struct CarvedRow {
  int deleted = 0;                  // 0 live; 1 carved or from a free page
  uint64_t rowId = 0;               // 0 for a carved row
  std::vector<CarvedValue> values;  // one per column of the table
};

struct CarvedTable {
  TableSchema schema;
  std::vector<CarvedRow> rows;
  size_t liveRows = 0;
  size_t deletedRows = 0;
};

// Carves `table` of the database open in `parser`. kStatusMissing with
// `error` set when the table is not in the schema, is a WITHOUT ROWID or
// virtual table, or its CREATE TABLE cannot be read.
[[nodiscard]] Status CarveTable(CSqliteFileParser& parser, std::string_view table, CarvedTable& out,
                                std::string& error);

// Opens `database` and carves `table`. Errors: the open status with `error`
// set ("not an SQLite 3 database", "cannot open ...: <reason>"), or those
// of the function above.
[[nodiscard]] Status CarveTableOfFile(const std::filesystem::path& database, std::string_view table,
                                      CarvedTable& out, std::string& error);

}  // namespace retrivo::dbrecovery
