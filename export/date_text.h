// Dates as the export files write them. Every date states its zone: the
// local date text followed by the offset from UTC that applied at that
// instant, so that a summer and a winter date of one page, or a page read in
// another country, are never ambiguous:
//
//   pages, transcripts, chat CSV   "2014-03-15 10:30:12 UTC+01:00"
//                                  "2014-07-01 08:00:00 UTC+02:00"
//                                  "2014-03-15 09:30:12 UTC"        (offset 0)
//   spreadsheet CSV files          "2014-03-15T10:30:12+01:00"      (ISO 8601)
//                                  "2014-03-15T09:30:12Z"
//
// The local zone is the process's (TZ); `retrivo-cli --utc` runs in UTC. A
// record whose instant is not known keeps its date text as the reader wrote
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace retrivo {

std::string ExportDate(std::string_view date, const std::optional<int64_t>& unixTime);
std::string ExportIsoDate(std::string_view date, const std::optional<int64_t>& unixTime);

}  // namespace retrivo
