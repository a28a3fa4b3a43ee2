#include "dbrecovery/apps/apple_date.h"

#include <limits>

#include "platform/local_time.h"

namespace retrivo::dbrecovery {

std::string AppleSecondsText(int64_t secondsSince2001) {
  if (secondsSince2001 > std::numeric_limits<int64_t>::max() - platform::kAppleEpochOffset) {
    return {};
  }
  return platform::FormatLocalTime(secondsSince2001 + platform::kAppleEpochOffset);
}

std::string AppleNanosecondsText(int64_t nanosecondsSince2001) {
  return AppleSecondsText(nanosecondsSince2001 / 1000000000);
}

std::string UnixSecondsText(int64_t secondsSince1970) {
  return platform::FormatLocalTime(secondsSince1970);
}

}  // namespace retrivo::dbrecovery
