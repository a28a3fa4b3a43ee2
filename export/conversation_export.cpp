#include "export/conversation_export.h"

#include <cerrno>
#include <string>

#include "export/export_names.h"
#include "export/html_text.h"
#include "export/output_file.h"
#include "export/page_rows.h"
#include "platform/paths.h"

namespace retrivo {
namespace {

int32_t Report(FileProgressCallback progress, intptr_t userValue, int32_t percent, Status status,
               const std::filesystem::path& file) {
  return progress != nullptr ? progress(userValue, percent, status, file) : 0;
}

// The folder of one conversation or chat, made with its parents.
Status MakeFolder(const std::filesystem::path& folder) {
  const std::error_code error = platform::CreatePrivateFolder(folder);
  return error ? SystemError(error.value()) : kStatusOk;
}

// A unique path for `name` in `folder`, or an empty path.
std::filesystem::path UniqueFileIn(const std::filesystem::path& folder, const std::string& name) {
  return UniquePath(folder / name).value_or(std::filesystem::path());
}

// Transcript (and CSV) lines, skipped silently when the file cannot be made.
template <typename Message, typename LineOf>
void WriteTextFile(const std::filesystem::path& path, std::string_view header,
                   std::span<const Message> messages, LineOf lineOf) {
  if (path.empty()) return;
  TextFileWriter file;
  if (file.Create(path, CreateMode::kNew) != kStatusOk) return;
  if (!header.empty()) file.WriteRecord(header);
  for (const Message& message : messages) file.WriteRecord(lineOf(message));
  file.Close();
}

// The page: blocks collected message by message, each reported; the file is
// written before the last report so that the report of 100 tells whether it
// was.
template <typename Message>
Status WriteMessagePage(const std::filesystem::path& path, const std::string& head,
                        const std::string& tail, std::span<const Message> messages,
                        FileProgressCallback progress, intptr_t userValue) {
  const std::filesystem::path reported = path.empty() ? std::filesystem::path("?") : path;
  if (path.empty()) {
    Report(progress, userValue, 100, SystemError(EEXIST), reported);
    return SystemError(EEXIST);
  }
  OutputFile page;
  if (const Status status = page.Create(path, CreateMode::kNew); status != kStatusOk) {
    Report(progress, userValue, 100, status, path);
    return status;
  }
  std::string body;
  const size_t count = messages.size();
  for (size_t done = 1; done <= count; ++done) {
    body += MessageBlock(messages[done - 1]);
    if (done < count) {
      const auto percent = static_cast<int32_t>(done * 100 / count);
      if (Report(progress, userValue, percent, kStatusOk, path) != 0) {
        page.Write(head);
        page.Write(body);
        page.Write(tail);
        page.Close();
        return kStatusStopped;
      }
    }
  }
  page.Write(head);
  page.Write(body);
  page.Write(tail);
  const Status written = page.Close();
  if (count > 0 && Report(progress, userValue, 100, written, path) != 0) return kStatusStopped;
  return written;
}

}  // namespace

Status ExportConversation(const std::filesystem::path& outputRoot, std::string_view timestamp,
                          const PageTemplate& sms, const MessageItem& row,
                          std::span<const MessageItem> messages, FileProgressCallback progress,
                          intptr_t userValue) {
  const std::string name = ConversationName(row);
  const std::string base = SafeName(ConversationBase(row));
  const std::filesystem::path folder =
      outputRoot / std::string(kMessagesFolder) / SafeName(name + "-" + std::string(timestamp));
  if (const Status status = MakeFolder(folder); status != kStatusOk) {
    Report(progress, userValue, 100, status, folder / (base + ".html"));
    return status;
  }
  WriteTextFile(UniqueFileIn(folder, base + ".txt"), {}, messages,
                [](const MessageItem& m) { return TranscriptEntry(m); });
  const std::string head = ReplaceAll(sms.head, kPersonPlaceholder, PersonText(name, row.address));
  return WriteMessagePage(UniqueFileIn(folder, base + ".html"), head, sms.tail, messages, progress,
                          userValue);
}

Status ExportChat(const std::filesystem::path& outputRoot, std::string_view timestamp,
                  const PageTemplate& whatsApp, const WhatsAppMessage& row,
                  std::span<const WhatsAppMessage> messages, FileProgressCallback progress,
                  intptr_t userValue) {
  const std::string base = SafeName(ChatBase(row));
  const std::filesystem::path folder = outputRoot / std::string(kWhatsAppFolder) /
                                       SafeName(ChatBase(row) + "-" + std::string(timestamp));
  if (const Status status = MakeFolder(folder); status != kStatusOk) {
    Report(progress, userValue, 100, status, folder / (base + ".html"));
    return status;
  }
  WriteTextFile(UniqueFileIn(folder, base + ".txt"), {}, messages,
                [](const WhatsAppMessage& m) { return TranscriptEntry(m); });
  WriteTextFile(UniqueFileIn(folder, base + ".csv"), kChatCsvHeader, messages,
                [](const WhatsAppMessage& m) { return ChatCsvLine(m); });
  const std::string head =
      ReplaceAll(whatsApp.head, kPersonPlaceholder, PersonText(row.memberNames, row.memberNumbers));
  return WriteMessagePage(UniqueFileIn(folder, base + ".html"), head, whatsApp.tail, messages,
                          progress, userValue);
}

}  // namespace retrivo
