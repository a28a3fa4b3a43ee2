// One Messages conversation or one WhatsApp chat written out:
//
//   <root>/Message/<conversation name>-<timestamp>/
//        <base>.txt     transcript (BOM, CR LF)
//        <base>.html    Sms head ("{|person|}" = Name: .., Phone: ..) + blocks + tail
//   <root>/WhatsApp Message/<chat base>-<timestamp>/
//        <chat base>.txt, <chat base>.csv, <chat base>.html
//
// Each file name is made unique. The page reports to `progress` after each
// message with (messages done x 100 / messages); the report of 100 carries
// the page's write status. A page that cannot be created reports 100 with
// the error at once. Transcripts and CSV files written whole report nothing;
// one that cannot be written whole reports 100 with its error. A file that
// could not be written whole is removed. When `progress` asks to stop, the
// page is closed with the messages done so far and the answer is 2.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "engine/source/file_progress.h"
#include "export/page_template.h"
#include "model/records.h"
#include "model/status.h"

namespace retrivo {

[[nodiscard]] Status ExportConversation(const std::filesystem::path& outputRoot,
                                        std::string_view timestamp, const PageTemplate& sms,
                                        const MessageItem& row,
                                        const RecordList<MessageItem>& messages,
                                        FileProgressCallback progress, intptr_t userValue);

[[nodiscard]] Status ExportChat(const std::filesystem::path& outputRoot, std::string_view timestamp,
                                const PageTemplate& whatsApp, const WhatsAppMessage& row,
                                const RecordList<WhatsAppMessage>& messages,
                                FileProgressCallback progress, intptr_t userValue);

}  // namespace retrivo
