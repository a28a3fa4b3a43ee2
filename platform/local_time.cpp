/*
 * Turns Unix seconds into display texts. Each formatter breaks the time down through BrokenDown
 * with localtime_r or gmtime_r, then fills a fixed printf pattern. The zone variants append the
 * offset tm_gmtoff gave for that moment, so the daylight saving in force then is shown.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>

namespace retrivo::platform {

long StandardTimeZoneBiasSeconds() {
  ::tzset();
  // timezone holds seconds west of UTC for standard time, read after tzset picks up TZ: a zone at
  // UTC+1 gives -3600.
  return ::timezone;
}

namespace {

// The time broken down by `breakDown` (localtime_r or gmtime_r); none when
// the time is outside time_t or outside the years 0 to 9999.
template <typename BreakDown>
std::optional<struct tm> BrokenDown(int64_t unixSeconds, BreakDown breakDown) {
  // Checked before narrowing, so a value beyond a narrower time_t is refused rather than wrapped.
  if (unixSeconds < std::numeric_limits<time_t>::min() ||
      unixSeconds > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  if (!breakDown(&t, &parts)) return std::nullopt;
  const long long year = static_cast<long long>(parts.tm_year) + 1900;
  // Keeps the year to four digits, so every text fits the 32-byte buffer in Format: time 0 gives
  // "1970-01-01 00:00:00".
  if (year < 0 || year > 9999) return std::nullopt;
  return parts;
}

// `format` filled with year, month, day, hour, minute and second.
std::string Format(const struct tm& parts, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<long long>(parts.tm_year) + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

// "+01:00", "-03:30": an offset east of UTC in hours and minutes.
std::string OffsetText(long secondsEast) {
  // Taking the magnitude first keeps both parts non-negative: -12600 gives 210 minutes, printed as
  // "-03:30".
  const long minutes = (secondsEast < 0 ? -secondsEast : secondsEast) / 60;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", secondsEast < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return text;
}

constexpr const char* kDateTime = "%04lld-%02d-%02d %02d:%02d:%02d";
constexpr const char* kIsoDateTime = "%04lld-%02d-%02dT%02d:%02d:%02d";

}  // namespace

std::string FormatLocalTime(int64_t unixSeconds) {
  const auto parts = BrokenDown(unixSeconds, ::localtime_r);
  return parts ? Format(*parts, kDateTime) : std::string();
}

std::string FormatUtcIso(int64_t unixSeconds) {
  const auto parts = BrokenDown(unixSeconds, ::gmtime_r);
  return parts ? Format(*parts, kIsoDateTime) + "Z" : std::string();
}

std::string FormatLocalTimeWithZone(int64_t unixSeconds) {
  const auto parts = BrokenDown(unixSeconds, ::localtime_r);
  if (!parts) return {};
  // A tm_gmtoff of 3600 gives "UTC+01:00"; 0 gives plain "UTC".
  const std::string zone = parts->tm_gmtoff == 0 ? "UTC" : "UTC" + OffsetText(parts->tm_gmtoff);
  return Format(*parts, kDateTime) + " " + zone;
}

std::string FormatLocalIso(int64_t unixSeconds) {
  const auto parts = BrokenDown(unixSeconds, ::localtime_r);
  if (!parts) return {};
  return Format(*parts, kIsoDateTime) +
         (parts->tm_gmtoff == 0 ? "Z" : OffsetText(parts->tm_gmtoff));
}

}  // namespace retrivo::platform
