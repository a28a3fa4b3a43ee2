// The spreadsheet CSV files of a recover run: one per category, one row per
// exported item, beside the pages:
//
//   <root>/Message/Messages_<timestamp>.csv              every message of the
//                                                        exported conversations
//   <root>/Contacts/<timestamp>/Contacts_<timestamp>.csv
//   <root>/CallHistory/CallHistory_<timestamp>.csv
//   <root>/Notes/Notes_<timestamp>.csv
//   <root>/WhatsApp Message/WhatsApp_<timestamp>.csv     every message of the
//                                                        exported chats
//
// (sms.csv and Contacts.csv, the SQL-value files of the whole databases, are
// another thing.) Each file is UTF-8 with a byte order mark, so that
// spreadsheets read it as such; a header row; records ended by CR LF, fields
// as RFC 4180 quotes them (model/csv_cell.h: text that looks like a formula
// starts with an apostrophe). Every file has these columns first:
//
//   row_id    the item's row id in its database; empty for a row carved from
//             free space, whose id is lost
//   deleted   "yes" for a row recovered from deleted space, else "no"
//
// and dates in ISO 8601 with their offset, "2014-03-15T10:30:12+01:00"
// ("...Z" in UTC, as with --utc); a date whose instant is unknown keeps the
// reader's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "model/records.h"
#include "model/status.h"

namespace retrivo {

inline constexpr std::string_view kMessagesSheetHeader =
    "row_id,deleted,date,direction,address,contact,chat,text,attachments,unsent\r\n";
inline constexpr std::string_view kContactsSheetHeader =
    "row_id,deleted,name,company,phones,emails,addresses,urls,social\r\n";
inline constexpr std::string_view kCallsSheetHeader =
    "row_id,deleted,date,direction,number,contact,duration_seconds,status,kind,service\r\n";
inline constexpr std::string_view kNotesSheetHeader =
    "row_id,deleted,date,modified,folder,title,body\r\n";
inline constexpr std::string_view kWhatsAppSheetHeader =
    "row_id,deleted,date,chat,direction,sender_name,sender_number,text\r\n";

// One record of each file, ended by CR LF.
std::string SheetRow(const MessageItem& message);
std::string SheetRow(const ContactItem& contact);
std::string SheetRow(const CallItem& call);
std::string SheetRow(const NoteItem& note);
std::string SheetRow(const WhatsAppMessage& message);

// One spreadsheet CSV of a run: the rows collected while the items are
// exported, written at the end of the run.
class SpreadsheetCsv {
 public:
  SpreadsheetCsv() = default;
  SpreadsheetCsv(std::filesystem::path file, std::string_view header)
      : file_(std::move(file)), header_(header) {}

  void Add(std::string row) { rows_ += row; }
  [[nodiscard]] bool Empty() const { return rows_.empty(); }
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

  // Makes the folder and writes the file (created or overwritten): 0, or the
  // first error, the file then removed.
  [[nodiscard]] Status Write() const;

 private:
  std::filesystem::path file_;
  std::string_view header_;
  std::string rows_;
};

}  // namespace retrivo
