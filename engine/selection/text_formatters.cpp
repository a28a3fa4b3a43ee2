/*
 * Turns raw record fields into the display strings used by lists, pages and print. SizeText picks
 * the largest 1024-based unit the byte count reaches, and DurationText formats whichever pair of
 * numbers SplitDuration chose. CallStatusText uses a call's duration when it has one and falls
 * back to its direction otherwise. MessageShownText puts each attachment's file name where its
 * placeholder stands, then appends any leftover attachments and the earlier texts of edits.
 */
#include "engine/selection/text_formatters.h"

#include <cstdio>

namespace retrivo {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
constexpr uint64_t kGiB = kMiB * 1024;
constexpr uint64_t kTiB = kGiB * 1024;

// Two decimals of bytes/unit, so 1536 bytes with kKiB gives "1.50 KB"; 64 bytes is far more than
// any such text needs.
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

// 125 gives kMinutes 2 and 5; 3725 gives kHours 1 and 2 (3725 % 3600 = 125, / 60 = 2), and the
// remaining 5 seconds are dropped.
DurationParts SplitDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return {DurationParts::kSeconds, seconds, 0};
  if (seconds < 3600) return {DurationParts::kMinutes, seconds / 60, seconds % 60};
  return {DurationParts::kHours, seconds / 3600, seconds % 3600 / 60};
}

std::string DurationText(int64_t seconds) {
  const DurationParts parts = SplitDuration(seconds);
  const auto first = static_cast<long long>(parts.first);
  const auto second = static_cast<long long>(parts.second);
  char text[64];
  switch (parts.form) {
    case DurationParts::kSeconds:
      std::snprintf(text, sizeof text, "%lld Sec", first);
      break;
    case DurationParts::kMinutes:
      std::snprintf(text, sizeof text, "%lld Min %lld Sec", first, second);
      break;
    case DurationParts::kHours:
      std::snprintf(text, sizeof text, "%lld Hour %lld Min", first, second);
      break;
  }
  return text;
}

std::string_view CallDirectionText(const CallItem& call) {
  return call.incoming != 0 ? "Incoming" : "Outgoing";
}

// A non-zero duration means the call connected, whatever its direction; only zero-length calls
// fall back to "Missed" or "Canceled".
std::string CallStatusText(const CallItem& call) {
  if (call.durationSeconds != 0) return DurationText(call.durationSeconds);
  return call.incoming != 0 ? "Missed" : "Canceled";
}

namespace {

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC

// "[IMG_0001.jpeg]" for "~/Library/SMS/Attachments/ab/12/X/IMG_0001.jpeg".
std::string AttachmentMark(std::string_view storedName) {
  const size_t slash = storedName.find_last_of('/');
  const std::string_view name =
      slash == std::string_view::npos ? storedName : storedName.substr(slash + 1);
  // A name ending in '/' leaves nothing after the slash, so the whole stored name goes in the
  // brackets instead of an empty "[]".
  return "[" + std::string(name.empty() ? storedName : name) + "]";
}

}  // namespace

std::string MessageShownText(const MessageItem& message) {
  // An unsent message shows only this mark; its text, attachments and edits are ignored.
  if (message.unsent != 0) return "[unsent]";
  std::string shown;
  size_t next = 0;  // the next attachment to name
  const std::string_view text = message.text;
  for (size_t at = 0; at < text.size();) {
    const size_t mark = text.find(kObjectReplacement, at);
    if (mark == std::string_view::npos) {
      shown.append(text.substr(at));
      break;
    }
    shown.append(text.substr(at, mark - at));
    // Placeholders are matched to attachments by position; when placeholders outnumber
    // attachments, the extra ones stay in the text unchanged.
    if (next < message.attachmentNames.size()) {
      shown += AttachmentMark(message.attachmentNames[next++]);
    } else {
      shown.append(kObjectReplacement);
    }
    // Scanning resumes after the three bytes of the placeholder. For "a<U+FFFC>b" with names
    // "x/y.jpg" and "z.png", this yields "a[y.jpg]b", and the loop below adds "\n[z.png]".
    at = mark + kObjectReplacement.size();
  }
  for (; next < message.attachmentNames.size(); ++next) {
    // The newline goes in only after some text, so a message with no text starts directly with its
    // first bracket.
    if (!shown.empty()) shown += '\n';
    shown += AttachmentMark(message.attachmentNames[next]);
  }
  for (const MessageEdit& edit : message.edits) {
    shown += "\n[earlier";
    if (!edit.date.empty()) shown += ", " + edit.date;
    shown += ": " + edit.text + "]";
  }
  return shown;
}

}  // namespace retrivo
