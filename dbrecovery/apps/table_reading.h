// Reading the rows of one table of an app database: the live rows of the
// table's b-tree, then the deleted rows whose bytes remain (carved from the
// table's own pages and from free pages).
//
// A thin layer over the SQLite file reader and the deleted-row recovery that
// hands each row to the app reader as record bytes:
//
//   live row (also a whole cell of a free page)
//     +------------- record ---------------+
//     | header size | serial types | body  |       row id given apart
//     +------------------------------------+
//
//   carved row
//     +---------- bytes (to the page end) ----------+
//     | serial types | body | whatever follows ... |  row id 0
//     +---------------------------------------------+
//
// The carved row's serial types are read by count: the table's expected
// column count, one fewer (numbered from 1) when the first byte is not 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/status.h"

namespace retrivo::dbrecovery {

class SqliteFileParser;

struct LiveRow {
  uint64_t rowId = 0;
  std::span<const uint8_t> record;  // from the header-size varint to the payload end
  int deleted = 0;                  // 0: the table's b-tree; 1: a free page
};

struct CarvedRow {
  std::span<const uint8_t> bytes;  // from the first serial type to the page end
  int expectedColumnCount = 0;     // the table's expected column count now
};

// Each handler returns true to accept the row.
struct RowHandlers {
  std::function<bool(const LiveRow&)> live;
  std::function<bool(const CarvedRow&)> carved;
};

// Which column count of the reader a table's live rows set.
enum class ParserCount {
  kMessageColumns,  // `message`: 38, 51, or more
  kContactColumns,  // content table: serial-type bytes of the live rows
  kCallColumns,     // `call` and ZCALLRECORD: columns of the live rows
};

// One database file opened with our own reader.
class AppDatabase {
 public:
  AppDatabase();
  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  // Opens (or reopens) the file; the reader's learnt counts stay.
  [[nodiscard]] Status Open(const std::filesystem::path& file);
  // The CREATE TABLE statement of a table from the schema table, or "".
  [[nodiscard]] std::string CreateTableSql(std::string_view table);
  // Runs the table procedure with the handlers.
  Status ReadTable(std::string_view table, const RowHandlers& handlers);

  // Counts and maxima kept by the reader across the tables of one step.
  void SetCount(ParserCount which, int32_t value);
  [[nodiscard]] int32_t Count(ParserCount which) const;
  [[nodiscard]] uint64_t MessageRowIdMax() const;
  void SetMessageRowIdMax(uint64_t value);
  [[nodiscard]] uint64_t ContactRowIdMax() const;
  void SetContactRowIdMax(uint64_t value);
  void SetIosTwelveOrLater(bool value);
  void SetReadingCallRecord(bool value);

 private:
  std::unique_ptr<SqliteFileParser> parser_;
};

// Splits the record of a live row into its columns; nullopt is handled by
// the callers as a rejected row.
}  // namespace retrivo::dbrecovery
