// The print page: the ticked rows of one category as one HTML page, built
// from "template/Print.html" (head = before its first "{|content|}", tail =
// after it; no other placeholder is filled in). Per printed unit:
//
//   Messages      per message of each ticked conversation:
//                   <div>\r\n
//                   <p><span>To:</span>PEER</p>\r\n       ("From:" when received)
//                   <p><span>Date:</span>DATE</p>\r\n
//                   <p><span>Content:</span>TEXT</p>\r\n
//                   </div>\r\n
//   Contacts      Name:, Phone Number:, Company:, Email:, URL:
//   Call History  Name:, Phone Number:, Date:, Type:, Duration:
//   Notes         Title:, Date:, Notes:
//   WhatsApp      per chat: Chats:, Name:, Phone Number:, "<p><span>Content:</span></p>",
//                 then per message "<p>SENDER (DATE): TEXT</p>" without line breaks
//
// A row is printed when its entry is ticked and, with the deleted-only
// state on, when it is deleted. Other categories print nothing. Record text
// is HTML-escaped. A unit (or a chat message) recovered from deleted space
// opens with class="deleted".
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/selection/derived_rows.h"
#include "engine/selection/statistics.h"
#include "model/status.h"

namespace retrivo {

// The body for `category`. Checks `stop` (may be null) before every record
// or message: 2 with the body composed so far once it is set.
[[nodiscard]] Status ComposePrintBody(const ScanRows& rows, const CStatisticsObj& statistics,
                                      int32_t category, bool deletedOnly,
                                      const std::atomic<bool>* stop, std::string& body);

// "<programFolder>/Print/page" (no extension).
std::filesystem::path PrintPagePath(const std::filesystem::path& programFolder);

// Writes head + body + tail of `templateFile` to `pageFile` (created or
// overwritten; its folder made private). A template that cannot be read
// leaves head and tail empty. 0 or the error of the write.
[[nodiscard]] Status WritePrintPage(const std::filesystem::path& templateFile,
                                    const std::filesystem::path& pageFile, const std::string& body);

}  // namespace retrivo
