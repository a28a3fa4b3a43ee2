/*
 * Builds the HTML body of the print page for one category and writes it between the head and tail
 * of the print template. ComposePrintBody picks a Composer method by category. Each method walks
 * the scan rows, keeps those whose statistics entry is ticked (and deleted, in deleted-only mode),
 * and appends escaped label/value paragraphs to the caller's string. The body is only appended to,
 * never cleared, and a set stop flag ends the walk early with what is already composed.
 */
#include "export/print_page.h"

#include <system_error>

#include "engine/selection/categories.h"
#include "engine/selection/text_formatters.h"
#include "export/date_text.h"
#include "export/export_names.h"
#include "export/html_text.h"
#include "export/output_file.h"
#include "export/page_template.h"
#include "platform/paths.h"

namespace retrivo {
namespace {

std::string Field(std::string_view label, std::string_view value) {
  // Only the value is escaped; every label passed to this helper in this file is fixed text.
  return "<p><span>" + std::string(label) + ":</span>" + EscapeHtml(value) + "</p>\r\n";
}

// A printed unit; one recovered from deleted space carries the class
// "deleted", as the rows of the export pages do.
std::string OpenUnit(int32_t deleted) {
  return deleted != 0 ? "<div class=\"deleted\">\r\n" : "<div>\r\n";
}

bool Stopped(const std::atomic<bool>* stop) {
  // A null pointer means the walk cannot be stopped.
  return stop != nullptr && stop->load();
}

class Composer {
 public:
  Composer(const ScanRows& rows, const CStatisticsObj& statistics, bool deletedOnly,
           const std::atomic<bool>* stop, std::string& body)
      : rows_(rows), statistics_(statistics), deletedOnly_(deletedOnly), stop_(stop), body_(body) {}

  Status Messages() {
    for (const MessageItem& row : rows_.conversationRows) {
      // The ticked conversation row only chooses the conversation; every message in it is then
      // printed, whether or not that message is deleted or itself ticked.
      if (!Printed(&row, row.deleted)) continue;
      const RecordList<MessageItem>* conversation = rows_.ConversationOf(row);
      if (conversation == nullptr) continue;
      for (const MessageItem& message : *conversation) {
        // The stop check is made per printed message, so conversation rows that are skipped never
        // return early.
        if (Stopped(stop_)) return kStatusStopped;
        body_ += OpenUnit(message.deleted);
        body_ += Field(message.outgoing != 0 ? "To" : "From",
                       PeerText(message.contactName, message.address));
        body_ += Field("Date", ExportDate(message.date, message.unixTime));
        body_ += Field("Content", MessageShownText(message));
        body_ += "</div>\r\n";
      }
    }
    return kStatusOk;
  }

  Status Contacts() {
    return Each(rows_.result.contacts, [this](const ContactItem& contact) {
      body_ += OpenUnit(contact.deleted) + Field("Name", contact.name) +
               Field("Phone Number", contact.phones) + Field("Company", contact.company) +
               Field("Email", contact.email) + Field("URL", contact.url) + "</div>\r\n";
    });
  }

  Status Calls() {
    return Each(rows_.result.calls, [this](const CallItem& call) {
      body_ += OpenUnit(call.deleted) + Field("Name", call.contactName) +
               Field("Phone Number", call.phoneNumber) +
               Field("Date", ExportDate(call.date, call.unixTime)) +
               Field("Type", CallDirectionText(call)) + Field("Duration", CallStatusText(call)) +
               "</div>\r\n";
    });
  }

  Status Notes() {
    return Each(rows_.result.notes, [this](const NoteItem& note) {
      body_ += OpenUnit(note.deleted) + Field("Title", note.title) +
               Field("Date", ExportDate(note.date, note.unixTime)) + Field("Notes", note.body) +
               "</div>\r\n";
    });
  }

  Status WhatsApp() {
    for (const WhatsAppMessage& row : rows_.chatRows) {
      if (Stopped(stop_)) return kStatusStopped;
      if (!Printed(&row, row.deleted)) continue;
      // The chat unit opens with a plain div even for a deleted row; only its messages carry the
      // deleted class. Member lists, when present, take the place of the single sender's name and
      // number.
      body_ +=
          "<div>\r\n" + Field("Chats", row.chatName) +
          Field("Name", row.memberNames.empty() ? row.senderName : row.memberNames) +
          Field("Phone Number", row.memberNumbers.empty() ? row.senderNumber : row.memberNumbers) +
          "<p><span>Content:</span></p>\r\n";
      if (const RecordList<WhatsAppMessage>* chat = rows_.ChatOf(row)) {
        for (const WhatsAppMessage& message : *chat) {
          if (Stopped(stop_)) return kStatusStopped;
          // Messages sent by the device owner show "Me" rather than a sender name.
          body_ += (message.deleted != 0 ? "<p class=\"deleted\">" : "<p>") +
                   EscapeHtml(message.fromMe != 0 ? "Me" : message.senderName) + " (" +
                   EscapeHtml(ExportDate(message.date, message.unixTime)) +
                   "): " + EscapeHtml(message.text) + "</p>";
        }
      }
      body_ += "</div>\r\n";
    }
    return kStatusOk;
  }

 private:
  // Looks the row up by its address; a row without an entry is not printed, and deleted-only mode
  // drops live rows before the lookup.
  bool Printed(const void* key, int32_t deleted) const {
    if (deletedOnly_ && deleted == 0) return false;
    const auto entry = statistics_.Find(key);
    return entry && entry->selected != 0;
  }

  template <typename Row, typename Print>
  Status Each(const std::vector<Row>& rows, Print print) {
    for (const Row& row : rows) {
      if (Stopped(stop_)) return kStatusStopped;
      if (Printed(&row, row.deleted)) print(row);
    }
    return kStatusOk;
  }

  const ScanRows& rows_;
  const CStatisticsObj& statistics_;
  bool deletedOnly_;
  const std::atomic<bool>* stop_;
  std::string& body_;
};

}  // namespace

Status ComposePrintBody(const ScanRows& rows, const CStatisticsObj& statistics, int32_t category,
                        bool deletedOnly, const std::atomic<bool>* stop, std::string& body) {
  Composer composer(rows, statistics, deletedOnly, stop, body);
  // An unknown category returns success and leaves `body` as it was.
  switch (category) {
    case kCategoryMessages:
      return composer.Messages();
    case kCategoryContacts:
      return composer.Contacts();
    case kCategoryCalls:
      return composer.Calls();
    case kCategoryNotes:
      return composer.Notes();
    case kCategoryWhatsApp:
      return composer.WhatsApp();
    default:
      return kStatusOk;
  }
}

std::filesystem::path PrintPagePath(const std::filesystem::path& programFolder) {
  return programFolder / "Print" / "page";
}

Status WritePrintPage(const std::filesystem::path& templateFile,
                      const std::filesystem::path& pageFile, const std::string& body) {
  PageTemplate layout;
  std::string full;
  if (ReadWholeFile(templateFile, full) != kStatusOk ||
      !SplitTemplate(std::move(full), {}, layout)) {
    layout = PageTemplate{};
  }
  // The folder is made before writing; its error code is returned as a system status, and then
  // nothing is written.
  if (const std::error_code error = platform::CreatePrivateFolder(pageFile.parent_path())) {
    return SystemError(error.value());
  }
  return WritePage(pageFile, layout.head, body, layout.tail);
}

}  // namespace retrivo
