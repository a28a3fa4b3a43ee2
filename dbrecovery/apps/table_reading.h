// Reading the rows of one table of an app database: the live rows of the
// table's b-tree, then the deleted rows whose bytes remain (carved from the
// table's own pages and whole cells of free pages).
//
// A thin layer over the SQLite file reader and the deleted-row recovery
// (dbrecovery/sqlite/) that hands each row to an app reader decoded into
// column values:
//
//   live row      the cell's record, its row id, deleted 0 (the table's
//                 b-tree) or 1 (a free page), and its header size H
//   carved row    the bytes from the first serial type to the page end; the
//                 reader decodes them with the column count it chooses
//                 (DecodeCarved), row id 0, deleted 1
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dbrecovery/apps/column_roles.h"
#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Each handler returns true to accept the row.
struct RowHandlers {
  // A live row and the size of its record header (header-size varint
  // included).
  std::function<bool(const DecodedRow& row, uint64_t headerSize)> live;
  // A candidate: the bytes from its first serial type to the page end, and
  // the table's expected column count.
  std::function<bool(std::span<const uint8_t> bytes, int32_t expectedColumnCount)> carved;
  // Optional: told the page of every cell before its handler; false skips
  // the cell (a reader that was told to stop).
  std::function<bool(uint32_t pageIndex)> reached;
};

// Decodes a candidate with `columnCount` serial types (one fewer, numbered
// from 1, when the first byte is not 0); nullopt when it does not decode.
[[nodiscard]] std::optional<DecodedRow> DecodeCarved(std::span<const uint8_t> bytes,
                                                     int32_t columnCount);

// Runs the table procedure over `table` of an opened parser.
void ReadTableRows(CSqliteFileParser& parser, std::string_view table, const RowHandlers& handlers);

// The same for readers that treat both kinds alike: every live row, and every
// candidate that decodes with the expected column count (DecodeCarved), goes
// to `keep`, which returns true to accept it.
void ReadDecodedRows(CSqliteFileParser& parser, std::string_view table,
                     const std::function<bool(const DecodedRow& row)>& keep);

// The roles of `table` at their defaults, moved where the table's schema
// names them; a named role the schema does not name is absent.
[[nodiscard]] ColumnRoles SchemaRoles(CSqliteFileParser& parser, std::string_view table,
                                      ColumnRoles defaults);

// Calls visit(position, column) for each column of the row, with its table
// position.
template <typename Visit>
void ForEachColumn(const DecodedRow& row, Visit&& visit) {
  for (size_t i = 0; i < row.columns.size(); ++i) {
    visit(static_cast<int>(static_cast<size_t>(row.firstColumn) + i), row.columns[i]);
  }
}

// Whether text is empty or converts cleanly (no zero byte, no invalid
// sequence, no U+FFFD).
[[nodiscard]] inline bool IsEmptyOrValidText(std::string_view text) {
  return text.empty() || IsValidText(text);
}

}  // namespace retrivo::dbrecovery
