#include "platform/local_time.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace retrivo::platform {

long StandardTimeZoneBiasSeconds() {
  ::tzset();
  return ::timezone;
}

namespace {

// The time broken down by `breakDown` (localtime_r or gmtime_r) in `format`,
// which takes year, month, day, hour, minute and second; "" when the time is
// outside time_t or outside the years 0 to 9999.
template <typename BreakDown>
std::string FormatBrokenDown(int64_t unixSeconds, BreakDown breakDown, const char* format) {
  if (unixSeconds < std::numeric_limits<time_t>::min() ||
      unixSeconds > std::numeric_limits<time_t>::max()) {
    return {};
  }
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  if (!breakDown(&t, &parts)) return {};
  long long year = static_cast<long long>(parts.tm_year) + 1900;
  if (year < 0 || year > 9999) return {};
  char text[32];
  std::snprintf(text, sizeof text, format, year, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace

std::string FormatLocalTime(int64_t unixSeconds) {
  return FormatBrokenDown(unixSeconds, ::localtime_r, "%04lld-%02d-%02d %02d:%02d:%02d");
}

std::string FormatUtcIso(int64_t unixSeconds) {
  return FormatBrokenDown(unixSeconds, ::gmtime_r, "%04lld-%02d-%02dT%02d:%02d:%02dZ");
}

}  // namespace retrivo::platform
