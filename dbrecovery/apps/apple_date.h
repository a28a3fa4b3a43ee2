// Dates of the app databases as display text.
//
// Apple stores times as seconds (or, in newer message tables, nanoseconds)
// since 2001-01-01 00:00:00 UTC, older tables as seconds since 1970. Every
// reader shows them as "%04d-%02d-%02d %02d:%02d:%02d" in local time; a value
// that cannot be broken down into local time gives empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace retrivo::dbrecovery {

// A stored date decoded: its display text and, when it could be broken down,
// the instant (seconds since 1970-01-01 UTC) for the records' `unixTime`.
struct RecordDate {
  std::string text;
  std::optional<int64_t> unixTime;
};

// The same three decodings with the instant kept.
[[nodiscard]] RecordDate AppleSecondsDate(int64_t secondsSince2001);
[[nodiscard]] RecordDate AppleNanosecondsDate(int64_t nanosecondsSince2001);
[[nodiscard]] RecordDate UnixSecondsDate(int64_t secondsSince1970);

// Seconds since 2001-01-01 UTC as local display text, or "".
[[nodiscard]] std::string AppleSecondsText(int64_t secondsSince2001);

// Nanoseconds since 2001-01-01 UTC (divided by 10^9, toward zero), or "".
[[nodiscard]] std::string AppleNanosecondsText(int64_t nanosecondsSince2001);

// Seconds since 1970-01-01 UTC, or "".
[[nodiscard]] std::string UnixSecondsText(int64_t secondsSince1970);

}  // namespace retrivo::dbrecovery
