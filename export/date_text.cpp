/*
 * Both export date forms share DateOr, which prefers the formatted instant and otherwise returns
 * the reader's date text unchanged.
 */
#include "export/date_text.h"

#include "platform/local_time.h"

namespace retrivo {
namespace {

template <typename Format>
std::string DateOr(std::string_view date, const std::optional<int64_t>& unixTime, Format format) {
  if (unixTime) {
    std::string text = format(*unixTime);
    // An empty result from the formatter counts as a failure, so the stored date text is used
    // instead.
    if (!text.empty()) return text;
  }
  return std::string(date);
}

}  // namespace

std::string ExportDate(std::string_view date, const std::optional<int64_t>& unixTime) {
  return DateOr(date, unixTime, platform::FormatLocalTimeWithZone);
}

std::string ExportIsoDate(std::string_view date, const std::optional<int64_t>& unixTime) {
  return DateOr(date, unixTime, platform::FormatLocalIso);
}

}  // namespace retrivo
