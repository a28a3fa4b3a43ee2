// The columns of a table, read from the CREATE TABLE text of its schema row.
//
//   CREATE [TEMP] TABLE [IF NOT EXISTS] [schema.]name ( def , def , ... ) [WITHOUT ROWID]
//   CREATE VIRTUAL TABLE name USING module ( arg , arg , ... )
//
// A column definition starts with the column name, then its declared type
// and constraints; table constraints (CONSTRAINT, PRIMARY KEY, UNIQUE,
// CHECK, FOREIGN KEY) name no column. A column is the row-id alias when it
// is declared "INTEGER PRIMARY KEY" (not DESC), or is the single column of
// a PRIMARY KEY table constraint and is declared INTEGER; its value is then
// the row id and the record stores NULL (serial type 0) in its place.
// Arguments of a virtual table that hold "=" are options, not columns.
//
// A WITHOUT ROWID table keeps its rows in an index b-tree whose records
// hold the PRIMARY KEY columns first, in key order, then the other columns
// in table order (RecordOrder).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::dbrecovery {

struct TableSchema {
  std::vector<std::string> columns;        // names, unquoted, in order
  std::vector<std::string> declaredTypes;  // as written ("" when none)
  std::vector<bool> notNull;               // declared NOT NULL
  std::vector<int> primaryKey;             // PRIMARY KEY columns, in key order
  int rowIdAliasColumn = -1;               // the INTEGER PRIMARY KEY column, or -1
  bool withoutRowId = false;
  bool isVirtual = false;

  // Table column of each record position: the identity, or for a WITHOUT
  // ROWID table the key columns first.
  [[nodiscard]] std::vector<int> RecordOrder() const;
};

// Column affinity, as SQLite derives it from the declared type.
enum class Affinity { kInteger, kText, kBlob, kReal, kNumeric };
[[nodiscard]] Affinity AffinityOf(std::string_view declaredType);

// Parses a CREATE TABLE statement; nullopt when no column list is found.
[[nodiscard]] std::optional<TableSchema> ParseCreateTable(std::string_view sql);

}  // namespace retrivo::dbrecovery
