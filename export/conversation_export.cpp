#include "export/conversation_export.h"

#include <cerrno>
#include <string>

#include "export/export_names.h"
#include "export/html_text.h"
#include "export/output_file.h"
#include "export/output_root.h"
#include "export/page_rows.h"

namespace retrivo {
namespace {

int32_t Report(FileProgressCallback progress, intptr_t userValue, int32_t percent, Status status,
               const std::filesystem::path& file) {
  return progress != nullptr ? progress(userValue, percent, status, file) : 0;
}

// Where one file goes: a unique path for `name` in `folder`; when none is
// free, the name itself, to report with the error.
struct Destination {
  std::filesystem::path path;
  Status status = kStatusOk;  // SystemError(EEXIST) when no free name was left
};

Destination UniqueFileIn(const std::filesystem::path& folder, const std::string& name) {
  if (auto unique = UniquePath(folder / name)) return {*unique};
  return {folder / name, SystemError(EEXIST)};
}

// A transcript or chat CSV file, written line by line: nothing is reported
// when it is written whole; a file that cannot be written whole is removed
// and reported as failed, once.
template <typename Message, typename LineOf>
void WriteTextFile(const Destination& destination, std::string_view header,
                   const RecordList<Message>& messages, LineOf lineOf,
                   FileProgressCallback progress, intptr_t userValue) {
  Status status = destination.status;
  if (status == kStatusOk) {
    TextFileWriter file;
    status = file.Create(destination.path, CreateMode::kNew);
    if (status == kStatusOk && !header.empty()) status = file.WriteRecord(header);
    // A chat of a million messages takes seconds: reports as it goes, and a
    // stop closes the file with the lines done so far, as the page does.
    constexpr size_t kLinesPerReport = 4096;
    const size_t count = messages.size();
    size_t done = 0;
    for (const auto& message : messages) {
      if (status != kStatusOk) break;
      status = file.WriteRecord(lineOf(message));
      if (++done % kLinesPerReport != 0 || done == count) continue;
      const auto percent = static_cast<int32_t>(done * 100 / count);
      if (Report(progress, userValue, percent, kStatusOk, destination.path) != 0) break;
    }
    status = file.Close();  // the first error of the file; removed when there was one
  }
  if (status != kStatusOk) Report(progress, userValue, 100, status, destination.path);
}

// The page, written as it is made: the head, each message's block (each
// reported), then the tail; the file is closed before the last report so
// that the report of 100 tells whether it was written whole. A write error
// ends the page at once; a stop closes it with the messages done so far.
template <typename Message>
Status WriteMessagePage(const Destination& destination, const std::string& head,
                        const std::string& tail, const RecordList<Message>& messages,
                        FileProgressCallback progress, intptr_t userValue) {
  const std::filesystem::path& path = destination.path;
  OutputFile page;
  Status status = destination.status;
  if (status == kStatusOk) status = page.Create(path, CreateMode::kNew);
  if (status != kStatusOk) {
    Report(progress, userValue, 100, status, path);
    return status;
  }
  page.Write(head);
  const size_t count = messages.size();
  size_t done = 0;
  for (const auto& message : messages) {
    if (page.Write(MessageBlock(message)) != kStatusOk) break;
    if (++done < count) {
      const auto percent = static_cast<int32_t>(done * 100 / count);
      if (Report(progress, userValue, percent, kStatusOk, path) != 0) {
        (void)CompleteFile(page, path, tail);
        return kStatusStopped;
      }
    }
  }
  const Status written = CompleteFile(page, path, tail);
  // An empty conversation's page is written without a report, unless it failed.
  if ((count > 0 || written != kStatusOk) && Report(progress, userValue, 100, written, path) != 0) {
    return kStatusStopped;
  }
  return written;
}

}  // namespace

Status ExportConversation(const std::filesystem::path& outputRoot, std::string_view timestamp,
                          const PageTemplate& sms, const MessageItem& row,
                          const RecordList<MessageItem>& messages, FileProgressCallback progress,
                          intptr_t userValue) {
  const std::string name = ConversationName(row);
  const std::string base = SafeName(ConversationBase(row));
  const std::filesystem::path folder =
      outputRoot / std::string(kMessagesFolder) / SafeName(name + "-" + std::string(timestamp));
  if (const Status status = MakeOutputFolder(outputRoot, folder); status != kStatusOk) {
    Report(progress, userValue, 100, status, folder / (base + ".html"));
    return status;
  }
  WriteTextFile(
      UniqueFileIn(folder, base + ".txt"), {}, messages,
      [](const MessageItem& m) { return TranscriptEntry(m); }, progress, userValue);
  const std::string head = ReplaceAll(sms.head, kPersonPlaceholder, PersonText(name, row.address));
  return WriteMessagePage(UniqueFileIn(folder, base + ".html"), head, sms.tail, messages, progress,
                          userValue);
}

Status ExportChat(const std::filesystem::path& outputRoot, std::string_view timestamp,
                  const PageTemplate& whatsApp, const WhatsAppMessage& row,
                  const RecordList<WhatsAppMessage>& messages, FileProgressCallback progress,
                  intptr_t userValue) {
  const std::string base = SafeName(ChatBase(row));
  const std::filesystem::path folder = outputRoot / std::string(kWhatsAppFolder) /
                                       SafeName(ChatBase(row) + "-" + std::string(timestamp));
  if (const Status status = MakeOutputFolder(outputRoot, folder); status != kStatusOk) {
    Report(progress, userValue, 100, status, folder / (base + ".html"));
    return status;
  }
  WriteTextFile(
      UniqueFileIn(folder, base + ".txt"), {}, messages,
      [](const WhatsAppMessage& m) { return TranscriptEntry(m); }, progress, userValue);
  WriteTextFile(
      UniqueFileIn(folder, base + ".csv"), kChatCsvHeader, messages,
      [](const WhatsAppMessage& m) { return ChatCsvLine(m); }, progress, userValue);
  const std::string head =
      ReplaceAll(whatsApp.head, kPersonPlaceholder, PersonText(row.memberNames, row.memberNumbers));
  return WriteMessagePage(UniqueFileIn(folder, base + ".html"), head, whatsApp.tail, messages,
                          progress, userValue);
}

}  // namespace retrivo
