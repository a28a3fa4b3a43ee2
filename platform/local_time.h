// Local time: the standard bias and display texts.
#pragma once

#include <cstdint>
#include <string>

namespace retrivo::platform {

// Seconds west of UTC of the local standard time, without daylight saving
// (tzset() / timezone): UTC = local standard time + bias.
long StandardTimeZoneBiasSeconds();

// "%04d-%02d-%02d %02d:%02d:%02d" of a Unix time in local time (daylight saving
// applied), or "" when the time cannot be broken down.
std::string FormatLocalTime(int64_t unixSeconds);

// "%04d-%02d-%02dT%02d:%02d:%02dZ" (ISO 8601) of a Unix time in UTC, or "" when
// the time cannot be broken down.
std::string FormatUtcIso(int64_t unixSeconds);

// "%04d-%02d-%02d %02d:%02d:%02d UTC+hh:mm": a Unix time in local time with
// the offset from UTC that applied then ("UTC" alone at offset 0), or "".
std::string FormatLocalTimeWithZone(int64_t unixSeconds);

// "%04d-%02d-%02dT%02d:%02d:%02d+hh:mm" (ISO 8601) of a Unix time in local
// time with its offset ("Z" at offset 0), or "".
std::string FormatLocalIso(int64_t unixSeconds);

// Days between 1970-01-01 and 2001-01-01, in seconds: the Apple epoch offset.
inline constexpr int64_t kAppleEpochOffset = 978307200;

}  // namespace retrivo::platform
