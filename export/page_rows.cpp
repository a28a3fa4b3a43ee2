/*
 * Renders records into the HTML table rows, message blocks, transcript entries and chat CSV lines
 * of the export files. Names, dates and message texts pass through EscapeHtml for pages or CsvCell
 * for the chat sheet, and dates go through ExportDate, so a known instant shows with its zone. The
 * MessageItem and WhatsAppMessage overloads pick their fields and hand them to one shared
 * formatter, so both kinds of message render alike.
 */
#include "export/page_rows.h"

#include "engine/selection/text_formatters.h"
#include "export/date_text.h"
#include "export/export_names.h"
#include "export/html_text.h"
#include "model/csv_cell.h"

namespace retrivo {
namespace {

std::string Cell(std::string_view html) {
  return "<td>" + std::string(html) + "</td>";
}

// A row recovered from deleted space carries the class "deleted", as the
// message blocks carry "del_send_msg" and "del_recv_msg".
std::string TableRow(std::string_view cells, int32_t deleted) {
  // Rows end in CR LF, as the message blocks do.
  return (deleted != 0 ? "\t<tr class=\"deleted\">" : "\t<tr>") + std::string(cells) + "</tr>\r\n";
}

}  // namespace

std::string ContactRow(const ContactItem& contact) {
  // Phones use EscapeHtmlLines, so a contact's several numbers, one per line, show on separate
  // lines of the cell.
  return TableRow(Cell(EscapeHtml(contact.name)) + Cell(EscapeHtmlLines(contact.phones)) +
                      Cell(EscapeHtml(contact.email)) + Cell(EscapeHtml(contact.address)) +
                      Cell(EscapeHtml(contact.url)) + Cell(EscapeHtml(contact.social)) +
                      Cell(EscapeHtml(contact.company)),
                  contact.deleted);
}

std::string CallRow(const CallItem& call) {
  return TableRow(Cell(EscapeHtml(call.contactName)) + Cell(EscapeHtml(call.phoneNumber)) +
                      Cell(EscapeHtml(ExportDate(call.date, call.unixTime))) +
                      Cell(CallDirectionText(call)) + Cell(CallStatusText(call)),
                  call.deleted);
}

std::string NoteRow(const NoteItem& note) {
  return TableRow(Cell(EscapeHtml(note.title)) +
                      Cell(EscapeHtml(ExportDate(note.date, note.unixTime))) +
                      Cell(EscapeHtml(note.body)),
                  note.deleted);
}

std::string MessageBlock(std::string_view date, std::string_view sender, std::string_view text,
                         bool outgoing, bool deleted) {
  std::string block = "<div class=\"date\">Date: " + EscapeHtml(date);
  // An outgoing message is labelled "Me" and the sender argument goes unused; an incoming one
  // shows the escaped sender.
  if (outgoing) {
    block += " Me:</div>\r\n";
    block += deleted ? "<div class=\"del_send_msg\">" : "<div class=\"send_msg\">";
  } else {
    block += " " + EscapeHtml(sender) + ":</div>\r\n";
    block += deleted ? "<div class=\"del_recv_msg\">" : "<div class=\"recv_msg\">";
  }
  block += EscapeHtml(text) + "</div>\r\n";
  return block;
}

std::string MessageBlock(const MessageItem& message) {
  // The sender falls back to the address when the contact name is empty or Unknown; the text is
  // what MessageShownText gives.
  return MessageBlock(ExportDate(message.date, message.unixTime),
                      SenderText(message.contactName, message.address), MessageShownText(message),
                      message.outgoing != 0, message.deleted != 0);
}

std::string MessageBlock(const WhatsAppMessage& message) {
  return MessageBlock(ExportDate(message.date, message.unixTime),
                      SenderText(message.senderName, message.senderNumber), message.text,
                      message.fromMe != 0, message.deleted != 0);
}

std::string PersonText(std::string_view name, std::string_view phone) {
  return "Name: " + EscapeHtml(name) + ", Phone: " + EscapeHtml(phone);
}

std::string TranscriptLine(std::string_view label, std::string_view value) {
  std::string line;
  // Labels shorter than ten bytes are right-aligned to width ten so the colons line up: "To" gets
  // eight spaces, "Content" three; a longer label is written as it is.
  if (label.size() < 10) line.assign(10 - label.size(), ' ');
  line += label;
  line += ": ";
  line += value;
  line += '\n';
  return line;
}

namespace {

// One message of a transcript; a message recovered from deleted space says
// so on a line of its own.
std::string TranscriptEntry(bool outgoing, std::string_view peer, std::string_view date,
                            std::string_view text, bool deleted) {
  // An outgoing message says To and an incoming one From, with the same name-and-number peer text
  // either way; the blank line after Content separates entries.
  std::string entry = TranscriptLine(outgoing ? "To" : "From", peer) + TranscriptLine("Date", date);
  if (deleted) entry += TranscriptLine("Deleted", "yes");
  return entry + TranscriptLine("Content", text) + "\n";
}

}  // namespace

std::string TranscriptEntry(const MessageItem& message) {
  return TranscriptEntry(message.outgoing != 0, PeerText(message.contactName, message.address),
                         ExportDate(message.date, message.unixTime), MessageShownText(message),
                         message.deleted != 0);
}

std::string TranscriptEntry(const WhatsAppMessage& message) {
  return TranscriptEntry(message.fromMe != 0, PeerText(message.senderName, message.senderNumber),
                         ExportDate(message.date, message.unixTime), message.text,
                         message.deleted != 0);
}

std::string ChatCsvLine(const WhatsAppMessage& message) {
  // Columns are sender name, sender number, date, direction and text; only the fixed direction
  // word goes out without CsvCell. The line ends in "\n", which TextFileWriter writes as CR LF.
  return CsvCell(message.senderName) + "," + CsvCell(message.senderNumber) + "," +
         CsvCell(ExportDate(message.date, message.unixTime)) + "," +
         (message.fromMe != 0 ? "Send" : "Received") + "," + CsvCell(message.text) + "\n";
}

}  // namespace retrivo
