// Fuzz target: arbitrary bytes as message.message_summary_info (the edit
// history of a message, a binary property list read with libplist, whose
// versions are typedstream archives). Run it with
// scripts/fuzz.sh message_summary_info SECONDS.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dbrecovery/apps/messages_db_edits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto info = retrivo::dbrecovery::ReadMessageSummaryInfo({data, size});
  // Every earlier version is a part of the input.
  if (info.edits.size() > size) __builtin_trap();
  return 0;
}
