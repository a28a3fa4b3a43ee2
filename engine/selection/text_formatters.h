// Display texts shared by the lists, the export pages and print: file sizes,
// call durations, the status of a call and the text of a message.
#pragma once

#include <cstdint>
#include <string>

#include "model/records.h"

namespace retrivo {

// 1024-based size text:
//   below 1 KiB  "%d Bytes"       1023 -> "1023 Bytes"
//   below 1 MiB  "%.2f KB"        1024 -> "1.00 KB"
//   below 1 GiB  "%.2f MB"
//   below 1 TiB  "%.2f GB"
//   otherwise    "%.2f TB"
std::string SizeText(uint64_t bytes);

// The two numbers a duration is shown by: up to 59 seconds the seconds
// (kSeconds); up to 3599 minutes and seconds (kMinutes); from 3600 on hours
// and minutes, the seconds dropped (kHours). Negative values read as 0.
struct DurationParts {
  enum Form { kSeconds, kMinutes, kHours } form = kSeconds;
  int64_t first = 0;   // seconds, minutes or hours
  int64_t second = 0;  // 0, seconds or minutes
};
DurationParts SplitDuration(int64_t seconds);

// Duration text: "%d Sec", "%d Min %d Sec" or "%d Hour %d Min" (SplitDuration).
std::string DurationText(int64_t seconds);

// "Incoming" or "Outgoing".
std::string_view CallDirectionText(const CallItem& call);

// The duration text of a connected call; "Missed" for an incoming call of 0
// seconds, "Canceled" for an outgoing one.
std::string CallStatusText(const CallItem& call);

// The text of a message as pages and lists show it:
//   - each U+FFFC (where an attachment stands) becomes the next attachment's
//     file name, in brackets: "Look [IMG_0001.jpeg]"; attachments without a
//     placeholder follow at the end, one line each;
//   - an edited message's earlier texts follow, oldest first, one line each:
//     "[earlier, 2023-01-01 10:00:00: First text]";
//   - a message its sender took back reads "[unsent]".
std::string MessageShownText(const MessageItem& message);

}  // namespace retrivo
