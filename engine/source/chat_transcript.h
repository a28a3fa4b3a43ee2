// Plain-text transcripts of one chat.
//
// The file is UTF-8 with a byte-order mark. Per message, in stored order:
//
//   "%s %s:\n"     date text, sender ("Me" for own messages)
//   "    %s\n\n"   the text
//
// A WhatsApp message whose instant is known states its zone with the date
// ("2020-01-02 03:04:05 UTC+01:00"); QQ and WeChat messages keep the text
// their readers wrote.
//
// The file is flushed after each message, and `progress` gets (userValue,
// messages written x 100 / count, last status, destination); a non-zero answer
// stops. A run that ends with a positive status calls `progress` once more
// with 100. The destination's folder is created first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "dbrecovery/chats/chat_app_message.h"
#include "engine/source/file_progress.h"
#include "model/records.h"
#include "model/status.h"

namespace retrivo {

// Sender of a WhatsApp message: "Me", else `senderName`, or `senderNumber`
// when the name is empty or "Unknown".
[[nodiscard]] Status WriteWhatsAppTranscriptFile(const RecordList<WhatsAppMessage>& messages,
                                                 const std::filesystem::path& destination,
                                                 FileProgressCallback progress, intptr_t userValue);

// Sender of a QQ or WeChat message: "Me", else the field after `date` (which
// the readers leave empty).
[[nodiscard]] Status WriteChatAppTranscriptFile(const std::vector<ChatAppMessage>& messages,
                                                const std::filesystem::path& destination,
                                                FileProgressCallback progress, intptr_t userValue);

}  // namespace retrivo
