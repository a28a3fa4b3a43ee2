// The pieces of the export pages, transcripts and chat CSV files. Record
// text is HTML-escaped wherever it enters a page.
//
// Conversation and chat pages, per message:
//   <div class="date">Date: DATE Me:</div>\r\n              sent
//   <div class="send_msg">TEXT</div>\r\n                   (del_send_msg when deleted)
//   <div class="date">Date: DATE SENDER:</div>\r\n          received
//   <div class="recv_msg">TEXT</div>\r\n                   (del_recv_msg when deleted)
//
// Category pages, per record (a row recovered from deleted space opens with
// <tr class="deleted">):
//   \t<tr><td>name</td><td>phones, "\n" as <br /></td><td>email</td><td>address</td>
//        <td>url</td><td>social</td><td>company</td></tr>\r\n        (one line)
//   \t<tr><td>contactName</td><td>phoneNumber</td><td>date</td><td>Incoming|Outgoing</td>
//        <td>duration, Missed or Canceled</td></tr>\r\n             (one line)
//   \t<tr><td>title</td><td>date</td><td>body</td></tr>\r\n
//
// Transcripts, per message ("%10s: %s\n", the label right-aligned in ten
// columns):
//         To: PEER            ("From" for received messages)
//       Date: DATE
//    Deleted: yes         (only for a message recovered from deleted space)
//    Content: TEXT
//   (blank line)
//
// Chat CSV: "Chats,Name/Phone,Date,Type,Content\n", then per message
// senderName,senderNumber,date,Send|Received,text with each field a CsvCell
// (model/csv_cell.h): quoted as RFC 4180 says when it holds a comma, a quote
// or a line break, and a leading apostrophe when it looks like a formula.
#pragma once

#include <string>
#include <string_view>

#include "model/records.h"

namespace retrivo {

inline constexpr std::string_view kChatCsvHeader = "Chats,Name/Phone,Date,Type,Content\n";

std::string ContactRow(const ContactItem& contact);
std::string CallRow(const CallItem& call);
std::string NoteRow(const NoteItem& note);

// The date line and the bubble of one message; `sender` is ignored when
// `outgoing` is set.
std::string MessageBlock(std::string_view date, std::string_view sender, std::string_view text,
                         bool outgoing, bool deleted);
std::string MessageBlock(const MessageItem& message);
std::string MessageBlock(const WhatsAppMessage& message);

// "Name: " + name + ", Phone: " + phone, escaped: the "{|person|}" text.
std::string PersonText(std::string_view name, std::string_view phone);

// "%10s: %s\n" of one label and value.
std::string TranscriptLine(std::string_view label, std::string_view value);
std::string TranscriptEntry(const MessageItem& message);
std::string TranscriptEntry(const WhatsAppMessage& message);

std::string ChatCsvLine(const WhatsAppMessage& message);

}  // namespace retrivo
