#include "platform/local_time.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace retrivo::platform {

long StandardTimeZoneBiasSeconds() {
  ::tzset();
  return ::timezone;
}

std::string FormatLocalTime(int64_t unixSeconds) {
  if (unixSeconds < std::numeric_limits<time_t>::min() ||
      unixSeconds > std::numeric_limits<time_t>::max()) {
    return {};
  }
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm parts {};
  if (!::localtime_r(&t, &parts)) return {};
  long long year = static_cast<long long>(parts.tm_year) + 1900;
  if (year < 0 || year > 9999) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", year, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace retrivo::platform
