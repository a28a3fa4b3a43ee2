// One fuzz input run through the SQLite file reader: the bytes are taken as
// a database file and read the way the extraction steps read one, for the
// tables whose hooks differ (message, call, the contacts search table, a
// chat table) and with generic carving. Shared by the libFuzzer target and
// the regression test that replays the kept inputs.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "dbrecovery/sqlite/deleted_row_recovery.h"
#include "dbrecovery/sqlite/generic_carver.h"

namespace retrivo::dbrecovery::fuzzing {

// Runs the reader over the database file at `path` (with whatever log is
// beside it). Returns how many rows were handed out.
inline size_t RunSqliteReaderFile(const std::string& path) {
  size_t rows = 0;
  {
    CSqliteFileParser parser;
    if (parser.Open(path) == kStatusOk) {
      std::vector<uint8_t> page = parser.NewPageBuffer();
      if (parser.ReadPage(0, page) == kStatusOk) {
        PageKeyMap roots;
        parser.FindRootPages(page, "message", roots);
      }
      uint64_t touched = 0;
      const RowDecoder count = [&](const DecodedRow& row) -> Status {
        for (const ColumnValue& c : row.columns) {
          for (const uint8_t b : c.bytes) touched += b;
          if (c.IsText()) touched += IsValidText(c.Text()) ? 1 : 0;
        }
        ++rows;
        return row.columns.empty() ? kStatusMissing : kStatusOk;
      };
      parser.SetCallColumnCount(7);
      for (const char* table :
           {"message", "call", "ABPersonFullTextSearch_content", "ZWAMESSAGE", "Chat_1", "t"}) {
        (void)RecoverTableRows(parser, table, count);
      }
      for (const char* table : {"t", "items"}) {
        CarvedTable carved;
        std::string error;
        if (CarveTable(parser, table, carved, error) == kStatusOk) rows += carved.rows.size();
      }
      (void)parser.TableColumnNames("message");
      (void)touched;
    }
  }
  return rows;
}

// A private folder of this process for input files, removed at exit. (The
// reader opens regular files only, never through a link such as a
// "/proc/self/fd/N" of an in-memory file.)
inline const std::filesystem::path& InputFolder() {
  static const std::filesystem::path folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "retrivo-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(InputFolder(), error);
    });
    return std::filesystem::path(name);
  }();
  return folder;
}

// Replaces the contents of `file` by `bytes`.
inline void WriteInputFile(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs the reader over `bytes`, written as a file of their own. Returns how
// many rows were handed out.
inline size_t RunSqliteReaderInput(const uint8_t* bytes, size_t size) {
  const std::filesystem::path file = InputFolder() / "db";
  WriteInputFile(file, std::span<const uint8_t>(bytes, size));
  return RunSqliteReaderFile(file.string());
}

}  // namespace retrivo::dbrecovery::fuzzing
