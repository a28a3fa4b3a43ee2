#include "engine/selection/text_formatters.h"

#include <cstdio>

namespace retrivo {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
constexpr uint64_t kGiB = kMiB * 1024;
constexpr uint64_t kTiB = kGiB * 1024;

std::string Scaled(uint64_t bytes, uint64_t unit, const char* suffix) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s",
                static_cast<double>(bytes) / static_cast<double>(unit), suffix);
  return text;
}

}  // namespace

std::string SizeText(uint64_t bytes) {
  if (bytes < kKiB) return std::to_string(bytes) + " Bytes";
  if (bytes < kMiB) return Scaled(bytes, kKiB, "KB");
  if (bytes < kGiB) return Scaled(bytes, kMiB, "MB");
  if (bytes < kTiB) return Scaled(bytes, kGiB, "GB");
  return Scaled(bytes, kTiB, "TB");
}

std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%lld Sec", static_cast<long long>(seconds));
  } else if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%lld Min %lld Sec", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld Hour %lld Min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds % 3600 / 60));
  }
  return text;
}

std::string_view CallDirectionText(const CallItem& call) {
  return call.incoming != 0 ? "Incoming" : "Outgoing";
}

std::string CallStatusText(const CallItem& call) {
  if (call.durationSeconds != 0) return DurationText(call.durationSeconds);
  return call.incoming != 0 ? "Missed" : "Canceled";
}

}  // namespace retrivo
