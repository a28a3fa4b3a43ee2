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

#include "export/output_file.h"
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

// One spreadsheet CSV of a run, written as its rows come: the first row
// makes the folder and the file (created or overwritten) with the byte order
// mark and the header; Close ends it.
class SpreadsheetCsv {
 public:
  SpreadsheetCsv() = default;
  SpreadsheetCsv(std::filesystem::path file, std::string_view header)
      : file_(std::move(file)), header_(header) {}

  void Add(std::string_view row);
  [[nodiscard]] bool Empty() const { return empty_; }
  [[nodiscard]] const std::filesystem::path& File() const { return file_; }

  // Closes the file: 0, or the first error of its folder or file, the file
  // then removed.
  [[nodiscard]] Status Close();

 private:
  std::filesystem::path file_;
  std::string_view header_;
  bool empty_ = true;
  Status opened_ = kStatusOk;  // how making the folder and the file went
  OutputFile out_;
};

}  // namespace retrivo
