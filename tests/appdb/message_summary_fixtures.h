// message_summary_info property lists of edited and unsent messages, in the
// binary form Messages stores (layout: dbrecovery/apps/messages_db_edits.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace appdb_test {

// A message edited: part 0 in one version per text, oldest first (the last
// is the current text), written at `firstDate` and every 10 s after it
// (seconds since 2001).
std::vector<uint8_t> EditHistoryPlist(const std::vector<std::string>& texts, double firstDate);

// A message unsent: part 0, of `length` characters, taken back.
std::vector<uint8_t> UnsentPlist(uint64_t length);

}  // namespace appdb_test
