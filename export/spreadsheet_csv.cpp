/*
 * Builds one CSV record per exported message, contact, call, note or WhatsApp message, and writes
 * those records into one file per category. Each record is a list of fields: text goes through
 * CsvCell, numbers through CsvNumber, and CsvRecord joins them. A SpreadsheetCsv opens its folder
 * and file only when the first row arrives. Close returns either the failure from that opening or
 * the result of CompleteFile.
 */
#include "export/spreadsheet_csv.h"

#include <cstdint>
#include <vector>

#include "engine/selection/text_formatters.h"
#include "export/date_text.h"
#include "export/export_names.h"
#include "export/output_file.h"
#include "model/csv_cell.h"
#include "platform/paths.h"

namespace retrivo {
namespace {

// The row id, or an empty field when it was lost.
std::string RowIdField(int64_t rowId) {
  // A row id of 0 marks a lost id, so the field is left empty; 42 gives "42".
  return rowId != 0 ? CsvNumber(rowId) : std::string();
}

std::string_view YesNo(bool yes) {
  return yes ? "yes" : "no";
}

std::string DateField(const std::string& date, const std::optional<int64_t>& unixTime) {
  return CsvCell(ExportIsoDate(date, unixTime));
}

// The separator goes only between parts: {"a","b"} with "; " gives "a; b", and an empty list gives
// "".
std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// Whether the call connected, or how it ended without connecting.
std::string_view CallOutcome(const CallItem& call) {
  // Any positive duration counts as connected. A call with no duration is "missed" when it was
  // incoming and "canceled" when it was outgoing, so an incoming call of 0 seconds reads "missed".
  if (call.durationSeconds > 0) return "connected";
  return call.incoming != 0 ? "missed" : "canceled";
}

std::string_view CallKindName(CallKind kind) {
  switch (kind) {
    case CallKind::kPhone:
      return "phone";
    case CallKind::kFaceTimeAudio:
      return "FaceTime audio";
    case CallKind::kFaceTimeVideo:
      return "FaceTime video";
    case CallKind::kFaceTime:
      return "FaceTime";
    case CallKind::kApp:
      return "app";
    case CallKind::kUnknown:
      break;
  }
  // kUnknown, and any value the switch does not list, leave the kind field empty.
  return "";
}

// A message's attachment names, "; " between them.
std::string AttachmentNames(const MessageItem& message) {
  // With no names listed, the message's own attachment text is used as it stands.
  if (message.attachmentNames.empty()) return message.attachmentText;
  return Joined(message.attachmentNames, "; ");
}

}  // namespace

std::string SheetRow(const MessageItem& message) {
  // The id is the low 32 bits of the row id, as the reader keeps it.
  const auto rowId = static_cast<int64_t>(static_cast<uint32_t>(message.messageId));
  return CsvRecord(
      {RowIdField(rowId), YesNo(message.deleted != 0), DateField(message.date, message.unixTime),
       message.outgoing != 0 ? "sent" : "received", CsvCell(message.address),
       CsvCell(message.contactName), CsvCell(message.chatName), CsvCell(MessageShownText(message)),
       CsvCell(AttachmentNames(message)), YesNo(message.unsent != 0)});
}

std::string SheetRow(const ContactItem& contact) {
  return CsvRecord({RowIdField(contact.rowId), YesNo(contact.deleted != 0), CsvCell(contact.name),
                    CsvCell(contact.company), CsvCell(contact.phones), CsvCell(contact.email),
                    CsvCell(contact.address), CsvCell(contact.url), CsvCell(contact.social)});
}

std::string SheetRow(const CallItem& call) {
  return CsvRecord({RowIdField(call.rowId), YesNo(call.deleted != 0),
                    DateField(call.date, call.unixTime),
                    call.incoming != 0 ? "incoming" : "outgoing", CsvCell(call.phoneNumber),
                    CsvCell(call.contactName), CsvNumber(call.durationSeconds), CallOutcome(call),
                    CallKindName(call.kind), CsvCell(call.service)});
}

std::string SheetRow(const NoteItem& note) {
  return CsvRecord({RowIdField(note.rowId), YesNo(note.deleted != 0),
                    DateField(note.date, note.unixTime),
                    DateField(note.modified, note.modifiedUnixTime), CsvCell(note.folder),
                    CsvCell(note.title), CsvCell(note.body)});
}

std::string SheetRow(const WhatsAppMessage& message) {
  return CsvRecord({RowIdField(message.rowId), YesNo(message.deleted != 0),
                    DateField(message.date, message.unixTime), CsvCell(ChatBase(message)),
                    message.fromMe != 0 ? "sent" : "received", CsvCell(message.senderName),
                    CsvCell(message.senderNumber), CsvCell(message.text)});
}

void SpreadsheetCsv::Add(std::string_view row) {
  // empty_ is cleared before anything else, so the BOM and the header are written once, ahead of
  // the first row only. A folder that cannot be made keeps its system error in opened_, and no
  // file is created.
  if (empty_) {
    empty_ = false;
    if (const std::error_code error = platform::CreatePrivateFolder(file_.parent_path())) {
      opened_ = SystemError(error.value());
    } else {
      opened_ = out_.Create(file_, CreateMode::kReplace);
    }
    out_.Write(kUtf8Bom);
    out_.Write(header_);
  }
  out_.Write(row);  // nothing once the file has failed
}

Status SpreadsheetCsv::Close() {
  // A failure to make the folder or the file takes precedence; otherwise CompleteFile ends the
  // output and reports how the writes went.
  if (opened_ != kStatusOk) return opened_;
  return CompleteFile(out_, file_, {});
}

}  // namespace retrivo
