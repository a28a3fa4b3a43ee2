// libFuzzer target: arbitrary text as a CREATE TABLE statement through the
// schema parser the carver takes column counts and types from.
#include <cstdint>
#include <string_view>

#include "dbrecovery/sqlite/table_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  (void)retrivo::dbrecovery::ParseCreateTable(sql);
  return 0;
}
