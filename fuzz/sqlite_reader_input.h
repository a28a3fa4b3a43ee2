// One fuzz input run through the SQLite file reader: the bytes are taken as
// a database file and read the way the extraction steps read one, for the
// tables whose hooks differ (message, call, the contacts search table, a
// chat table) and with generic carving. Shared by the libFuzzer target and
// the regression test that replays the kept inputs.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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

// Runs the reader over `bytes`. Returns how many rows were handed out.
inline size_t RunSqliteReaderInput(const uint8_t* bytes, size_t size) {
  const int fd = ::memfd_create("retrivo-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  const size_t rows = RunSqliteReaderFile("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  return rows;
}

}  // namespace retrivo::dbrecovery::fuzzing
