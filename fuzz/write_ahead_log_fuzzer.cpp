// libFuzzer target: a database and its write-ahead log, both from the input,
// read through the log by the reader, the table procedure and generic
// carving; the log alone through the log reader.
//
// Input: | n (4 bytes, little-endian) | database (n bytes) | log (the rest) |
// with n cut to what the input holds.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "dbrecovery/sqlite/write_ahead_log.h"
#include "fuzz/sqlite_reader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrivo::dbrecovery;
  if (size < 4) return 0;
  size_t n = size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
  const std::span<const uint8_t> input(data + 4, size - 4);
  if (n > input.size()) n = input.size();
  const std::span<const uint8_t> database = input.first(n);
  const std::span<const uint8_t> log = input.subspan(n);

  WriteAheadLog reader;
  if (reader.OpenBytes(log, 0) == retrivo::kStatusOk) {
    std::vector<uint8_t> page(reader.PageSize());
    for (const WriteAheadLog::Frame& frame : reader.Frames()) {
      (void)reader.ReadFrame(frame.offset, page);
    }
    (void)reader.CommittedPage(1);
  }

  const std::filesystem::path file = fuzzing::InputFolder() / "wal-db";
  fuzzing::WriteInputFile(file, database);
  fuzzing::WriteInputFile(std::filesystem::path(file) += "-wal", log);
  (void)fuzzing::RunSqliteReaderFile(file.string());
  return 0;
}
