/*
 * Turns stored database times into display text plus the instant; every path ends in
 * UnixSecondsDate, which formats through the local-time helper.
 */
#include "dbrecovery/apps/apple_date.h"

#include <limits>

#include "platform/local_time.h"

namespace retrivo::dbrecovery {

RecordDate UnixSecondsDate(int64_t secondsSince1970) {
  RecordDate date{platform::FormatLocalTime(secondsSince1970), std::nullopt};
  // The instant is kept only when formatting gave text, so an unusable value yields neither.
  if (!date.text.empty()) date.unixTime = secondsSince1970;
  return date;
}

RecordDate AppleSecondsDate(int64_t secondsSince2001) {
  // Adding the epoch offset would overflow here, so such a value gives an empty date.
  if (secondsSince2001 > std::numeric_limits<int64_t>::max() - platform::kAppleEpochOffset) {
    return {};
  }
  return UnixSecondsDate(secondsSince2001 + platform::kAppleEpochOffset);
}

RecordDate AppleNanosecondsDate(int64_t nanosecondsSince2001) {
  // Integer division truncates toward zero: -1500000000 ns gives -1 second.
  return AppleSecondsDate(nanosecondsSince2001 / 1000000000);
}

std::string AppleSecondsText(int64_t secondsSince2001) {
  return AppleSecondsDate(secondsSince2001).text;
}

std::string AppleNanosecondsText(int64_t nanosecondsSince2001) {
  return AppleNanosecondsDate(nanosecondsSince2001).text;
}

std::string UnixSecondsText(int64_t secondsSince1970) {
  return UnixSecondsDate(secondsSince1970).text;
}

}  // namespace retrivo::dbrecovery
