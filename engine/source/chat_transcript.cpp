#include "engine/source/chat_transcript.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/local_time.h"

namespace retrivo {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Removes a transcript that could not be written whole (a regular file only:
// never a device or a link that was there before).
void RemoveIncomplete(const std::filesystem::path& destination) {
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(destination, error))) {
    std::filesystem::remove(destination, error);
  }
}

// The file, created or emptied, with its byte-order mark; null with
// `status` set when it cannot be.
UniqueFile OpenTranscript(const std::filesystem::path& destination, Status& status) {
  std::error_code error;
  if (destination.has_parent_path()) {
    std::filesystem::create_directories(destination.parent_path(), error);
  }
  errno = 0;
  UniqueFile file(std::fopen(destination.c_str(), "w+"));
  if (!file) {
    status = SystemError(errno != 0 ? errno : EIO);
  } else if (std::fwrite(kUtf8Bom.data(), 1, kUtf8Bom.size(), file.get()) != kUtf8Bom.size()) {
    status = SystemError(errno != 0 ? errno : EIO);
    file.reset();
    RemoveIncomplete(destination);
  }
  return file;
}

// One message: "<date> <sender>:\n    <text>\n\n", flushed. 0 or the error.
Status WriteEntry(std::FILE* file, const std::string& date, std::string_view sender,
                  const std::string& text) {
  std::string entry;
  entry.reserve(date.size() + sender.size() + text.size() + 10);
  entry.append(date).append(" ").append(sender).append(":\n");
  entry.append("    ").append(text).append("\n\n");
  errno = 0;
  if (std::fwrite(entry.data(), 1, entry.size(), file) != entry.size() || std::fflush(file) != 0) {
    return SystemError(errno != 0 ? errno : EIO);
  }
  return kStatusOk;
}

// Writes `count` messages through `entryOf(i, file)`, with the progress and
// closing-report rules of the transcript writers. A transcript that could not
// be written whole is removed; one stopped by `progress` keeps the messages
// written so far.
template <typename EntryOf>
Status WriteTranscript(size_t count, EntryOf entryOf, const std::filesystem::path& destination,
                       FileProgressCallback progress, intptr_t userValue) {
  Status status = kStatusOk;
  UniqueFile file = OpenTranscript(destination, status);
  if (file) {
    bool failed = false;
    for (size_t i = 0; i < count; ++i) {
      const Status written = entryOf(i, file.get());
      if (progress) {
        const auto percent = static_cast<int32_t>((i + 1) * 100 / count);
        if (const Status answer = progress(userValue, percent, written, destination);
            answer != kStatusOk) {
          status = answer;
          break;
        }
      }
      if (written != kStatusOk) {
        status = written;
        failed = true;
        break;
      }
    }
    errno = 0;
    if (std::fclose(file.release()) != 0 && status == kStatusOk) {
      status = SystemError(errno != 0 ? errno : EIO);
      failed = true;
    }
    if (failed) RemoveIncomplete(destination);
  }
  if (status > 0 && progress) progress(userValue, 100, status, destination);
  return status;
}

// The date with the offset from UTC that applied then, as the export pages
// write it; the reader's text when the instant is not known.
std::string DateWithZone(const WhatsAppMessage& message) {
  std::string text = message.unixTime ? platform::FormatLocalTimeWithZone(*message.unixTime) : "";
  return text.empty() ? message.date : text;
}

std::string_view WhatsAppSender(const WhatsAppMessage& message) {
  if (message.fromMe) return "Me";
  if (message.senderName.empty() || message.senderName == "Unknown") return message.senderNumber;
  return message.senderName;
}

}  // namespace

Status WriteWhatsAppTranscriptFile(const RecordList<WhatsAppMessage>& messages,
                                   const std::filesystem::path& destination,
                                   FileProgressCallback progress, intptr_t userValue) {
  // Entries are asked for in order: one walk through the list.
  auto next = messages.begin();
  return WriteTranscript(
      messages.size(),
      [&](size_t i, std::FILE* file) {
        while (next.Index() < i) ++next;
        const WhatsAppMessage message = i == next.Index() ? *next : messages[i];
        return WriteEntry(file, DateWithZone(message), WhatsAppSender(message), message.text);
      },
      destination, progress, userValue);
}

Status WriteChatAppTranscriptFile(const std::vector<ChatAppMessage>& messages,
                                  const std::filesystem::path& destination,
                                  FileProgressCallback progress, intptr_t userValue) {
  return WriteTranscript(
      messages.size(),
      [&](size_t i, std::FILE* file) {
        const ChatAppMessage& message = messages[i];
        // The field after the date names the sender; the readers leave it empty.
        return WriteEntry(file, message.date,
                          message.fromMe ? std::string_view("Me") : message.reserved1,
                          message.text);
      },
      destination, progress, userValue);
}

}  // namespace retrivo
