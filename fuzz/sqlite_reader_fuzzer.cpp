// libFuzzer target: arbitrary bytes as a database file through the reader,
// the table procedure and generic carving. Built and run by scripts/fuzz.sh.
#include "fuzz/sqlite_reader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)retrivo::dbrecovery::fuzzing::RunSqliteReaderInput(data, size);
  return 0;
}
