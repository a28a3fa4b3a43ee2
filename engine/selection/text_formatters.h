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

// Duration text: up to 59 seconds "%d Sec"; up to 3599 "%d Min %d Sec"; from
// 3600 on "%d Hour %d Min" (the seconds dropped). Negative values read as 0.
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
