// Generic carving: the live and deleted rows of any table of any SQLite
// file, every column returned as stored, streamed to the caller as found.
//
// The tables of a file (DatabaseCarver::Tables) are the live ones of its
// schema and the dropped ones whose schema rows survive in freed space of
// the schema's pages (schema_recovery.h). For each table:
//
//   1. live rows: every cell of its b-tree (deleted 0), in b-tree order;
//   2. deleted rows in the free space of its own pages (record_finder.h);
//   3. deleted rows on free pages that belong to it: the cells and free
//      space of freelist leaves that were its pages, and what freelist trunk
//      pages kept of them. A free page belongs to the table whose dropped
//      b-tree reaches it from its recovered root, else to the table most of
//      its cells fit (each free page to one table, so rows of tables of the
//      same layout are not reported twice);
//   4. partial deleted rows (cut by newer data, overflow pages reused), once
//      the whole ones are out.
//
// A deleted row is reported once: not when its values equal a live row's
// (a copy the b-tree moved), nor when they equal a deleted row reported
// before; a partial row not when the whole row it is part of was reported.
// row_fingerprints.h keeps what was reported in bounded memory.
//
// A carved row is kept when it looks like a row of its table (record_shape.h
// says which kinds each column may hold): texts are well-formed UTF-8
// without control characters other than tab, line feed and carriage return,
// and not every column is NULL. The row-id alias column of a row whose row
// id is known shows the row id, as SQLite shows it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
  uint64_t rowId = 0;               // 0 when the row id was not found
  bool partial = false;             // part of the row was overwritten: the rest is as found
  std::vector<CarvedValue> values;  // one per column of the table, in table order
};

// A table of the file: live, or dropped and named by its recovered schema.
struct CarvableTable {
  std::string name;
  std::string sql;
  TableSchema schema;
  uint32_t root = UINT32_MAX;  // page index of its b-tree root; UINT32_MAX when unknown
  bool dropped = false;
};

struct CarveCounts {
  size_t liveRows = 0;
  size_t deletedRows = 0;
};

// Receives each row as it is found; the row is valid during the call only.
using CarvedRowSink = std::function<void(const CarvableTable& table, const CarvedRow& row)>;

class DatabaseCarver {
 public:
  // `parser` must be open and stay so while the carver is used.
  explicit DatabaseCarver(CSqliteFileParser& parser);
  ~DatabaseCarver();
  DatabaseCarver(const DatabaseCarver&) = delete;
  DatabaseCarver& operator=(const DatabaseCarver&) = delete;

  // Live tables in schema order (virtual tables left out), then dropped ones.
  [[nodiscard]] const std::vector<CarvableTable>& Tables();
  // The table named `name` (live first; letter case not significant), or
  // nullptr.
  [[nodiscard]] const CarvableTable* Find(std::string_view name);

  // Streams the rows of `table` (one of Tables()) to `sink`: live rows,
  // then deleted rows.
  [[nodiscard]] Status Carve(const CarvableTable& table, const CarvedRowSink& sink,
                             CarveCounts& counts);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// All rows of one table, kept in memory (for tests and small tables).
struct CarvedTable {
  TableSchema schema;
  std::vector<CarvedRow> rows;
  size_t liveRows = 0;
  size_t deletedRows = 0;
};

// Carves `table` of the database open in `parser` into `out`. kStatusMissing
// with `error` set when the file has no such table (live or dropped) or its
// CREATE TABLE cannot be read, or it is a virtual table.
[[nodiscard]] Status CarveTable(CSqliteFileParser& parser, std::string_view table, CarvedTable& out,
                                std::string& error);

// Opens `database` and carves `table`. Errors: the open status with `error`
// set ("not an SQLite 3 database", "cannot open ...: <reason>"), or those
// of the function above.
[[nodiscard]] Status CarveTableOfFile(const std::filesystem::path& database, std::string_view table,
                                      CarvedTable& out, std::string& error);

// Opens `database` for carving; on failure the status with `error` set as
// above.
[[nodiscard]] Status OpenForCarving(const std::filesystem::path& database,
                                    CSqliteFileParser& parser, std::string& error);

}  // namespace retrivo::dbrecovery
