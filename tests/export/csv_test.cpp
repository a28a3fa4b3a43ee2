// CSV cells (neutralised and quoted), the SQL-value files sms.csv and
// Contacts.csv for rows carved from deleted space, and the rows of the
// spreadsheet files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbrecovery/apps/contacts_db.h"
#include "dbrecovery/apps/messages_db.h"
#include "dbrecovery/apps/text_conversion.h"
#include "export/spreadsheet_csv.h"
#include "export_fixture.h"
#include "model/csv_cell.h"
#include "tests/appdb/appdb_schemas.h"

namespace retrivo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempFolder;

// Every CSV we write: a cell a spreadsheet would run as a formula starts
// with an apostrophe; RFC 4180 quotes only where a field needs them, and
// leaves apostrophes alone. The SQL-value form (sms.csv, Contacts.csv)
// always quotes and doubles both quote characters, its guard included
// once.
TEST(CsvCells, NeutralisedAndQuoted) {
  const struct {
    std::string_view text;
    std::string_view cell;       // CsvCell
    std::string_view sqlValue;   // QuotedCsvText
  } cases[] = {
      {"plain", "plain", "\"plain\""},
      {"", "", "\"\""},
      {"it's", "it's", "\"it''s\""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
      {"cr\rin", "\"cr\rin\"", "\"cr\rin\""},
      {"=1+1", "'=1+1", "\"'=1+1\""},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
       "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+15551234567", "'+15551234567", "\"'+15551234567\""},
      {"-2+3", "'-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "'@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=cmd", "'\t=cmd", "\"'\t=cmd\""},
      {"\r=cmd", "\"'\r=cmd\"", "\"'\r=cmd\""},
      {"'=already", "'=already", "\"''=already\""},
      {"a=b", "a=b", "\"a=b\""},
      {" =x", " =x", "\" =x\""},
      {"Grüße, 你好", "\"Grüße, 你好\"", "\"Grüße, 你好\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CsvCell(c.text), c.cell) << c.text;
    EXPECT_EQ(dbrecovery::QuotedCsvText(c.text), c.sqlValue) << c.text;
  }
  // Numbers we format are numbers: a negative one stays one.
  EXPECT_EQ(CsvNumber(-1), "-1");
  EXPECT_EQ(CsvRecord({"", CsvCell("=x"), CsvNumber(-5), "yes"}), ",'=x,-5,yes\r\n");
}

// ---------------------------------------------------------------------------
// Rows carved from deleted space in sms.csv and Contacts.csv.

class Database {
 public:
  explicit Database(const fs::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    Exec("PRAGMA page_size=1024; PRAGMA secure_delete=OFF; PRAGMA auto_vacuum=NONE;");
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  void Exec(const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "") << "\n"
        << sql;
    sqlite3_free(error);
  }

 private:
  sqlite3* db_ = nullptr;
};

constexpr const char* kAccountGuid = "E7F2A0B1-C3D4-4E5F-8A9B-0C1D2E3F4A5B";

// The lines of a file ended by CR LF, each cut at its commas (the fixtures'
// texts hold none).
std::vector<std::vector<std::string>> FieldsOfLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    for (size_t a = start;;) {
      const size_t b = text.find(',', a);
      if (b == std::string::npos || b > end) {
        fields.push_back(text.substr(a, end - a));
        break;
      }
      fields.push_back(text.substr(a, b - a));
      a = b + 1;
    }
    lines.push_back(std::move(fields));
    start = end + 2;
  }
  return lines;
}

// A received message deleted from a page that keeps live rows: its cell
// becomes a freeblock, so its row id is lost. sms.csv used to give it
// a made-up row id (one above the largest), the globally unique id
// "27B99F78-F6F0-475F-8BA1-" + that id in hex, the export time as date and
// read date, and finished and read marks of 1. It now carries what was
// found: no row id, its own guid, its own dates, its own marks (unread,
// not finished).
TEST(SqlValueFiles, CarvedMessageKeepsWhatWasFound) {
  TempFolder temp;
  const fs::path file = temp.path() / "sms.db";
  {
    Database db(file);
    db.Exec(std::string(appdb_test::kMessage38) + ";");
    for (int i = 1; i <= 6; ++i) {
      db.Exec("INSERT INTO message (ROWID, guid, text, handle_id, account_guid, date, date_read, "
              "is_finished, is_read) VALUES (" +
              std::to_string(i) + ", 'GUID-OF-ROW-" + std::to_string(i) +
              "', 'Message number " + std::to_string(i) + " with words to make it longer', 1, '" +
              kAccountGuid + "', " + std::to_string(600000000 + i) + ", " +
              std::to_string(600000500 + i) + ", 0, 0);");
    }
    db.Exec("DELETE FROM message WHERE ROWID = 3;");
  }
  const fs::path csv = temp.path() / "sms.csv";
  ASSERT_EQ(dbrecovery::WriteMessageCsv(file, csv, 20000), kStatusOk);
  const std::string text = ReadBytes(csv);
  EXPECT_EQ(text.find("27B99F78"), std::string::npos) << text;

  bool carvedSeen = false;
  for (const auto& fields : FieldsOfLines(text)) {
    ASSERT_EQ(fields.size(), 38u);
    if (fields[2] != "\"Message number 3 with words to make it longer\"") {
      EXPECT_NE(fields[0], "") << "a live row keeps its id";
      continue;
    }
    carvedSeen = true;
    EXPECT_EQ(fields[0], "");                      // ROWID: lost with the cell, none made up
    EXPECT_EQ(fields[1], "\"GUID-OF-ROW-3\"");     // guid as stored
    EXPECT_EQ(fields[15], "600000003");            // date as stored, not the export time
    EXPECT_EQ(fields[16], "600000503");            // date_read as stored
    EXPECT_EQ(fields[19], "0");                    // is_finished as stored
    EXPECT_EQ(fields[26], "0");                    // is_read as stored, not 1
  }
  EXPECT_TRUE(carvedSeen) << text;
}

// A deleted contact of the search table: no row id is made up for it.
TEST(SqlValueFiles, CarvedContactHasNoMadeUpRowId) {
  TempFolder temp;
  const fs::path file = temp.path() / "AddressBook.sqlitedb";
  {
    Database db(file);
    db.Exec(std::string(appdb_test::kContacts25) + ";");
    for (const auto& [id, first, phone] :
         {std::tuple{1, "Ann", "5551234567 "}, {2, "Carl", "5550001111 "}, {4, "Alma", "=1+2 "}}) {
      db.Exec("INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c15Phone) "
              "VALUES (" +
              std::to_string(id) + ", '" + first + "', 'Lee', '" + phone + "');");
    }
    db.Exec("DELETE FROM ABPersonFullTextSearch_content WHERE docid = 2;");
  }
  const fs::path csv = temp.path() / "Contacts.csv";
  ASSERT_EQ(dbrecovery::WriteContactsCsv(file, csv, 20000), kStatusOk);
  const std::string text = ReadBytes(csv);
  // It used to be "20001,\"Carl\",...": one above the largest row id given.
  EXPECT_NE(text.find("\r\n,\"Carl\",\"Lee\","), std::string::npos) << text;
  EXPECT_EQ(text.find("20001"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("1,\"Ann\",\"Lee\",")) << text;
  // A value that looks like a formula is neutralised here too.
  EXPECT_NE(text.find("\"'=1+2 \""), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Rows of the spreadsheet files.

TEST(SpreadsheetRows, LiveAndCarvedItems) {
  testing::ScopedTimeZone zone("UTC0");
  MessageItem message;
  message.messageId = 42;
  message.unixTime = 1577902646;
  message.date = "2020-01-01 18:17:26";
  message.address = "+15551234567";
  message.contactName = "Ann Lee";
  message.text = "Look \xEF\xBF\xBC";
  message.attachmentNames = {"IMG_0001.jpeg"};
  EXPECT_EQ(SheetRow(message),
            "42,no,2020-01-01T18:17:26Z,received,'+15551234567,Ann Lee,,Look [IMG_0001.jpeg],"
            "IMG_0001.jpeg,no\r\n");
  message.messageId = 0;  // carved: its id is lost
  message.deleted = 1;
  message.outgoing = 1;
  message.unixTime.reset();
  message.date.clear();
  EXPECT_TRUE(SheetRow(message).starts_with(",yes,,sent,")) << SheetRow(message);

  ContactItem contact;
  contact.rowId = 7;
  contact.name = "Ann Lee";
  contact.phones = "5551234567\n+15551234567";
  contact.company = "Lee, Inc.";
  EXPECT_EQ(SheetRow(contact),
            "7,no,Ann Lee,\"Lee, Inc.\",\"5551234567\n+15551234567\",,,,\r\n");

  CallItem call;
  call.deleted = 1;
  call.incoming = 1;
  call.phoneNumber = "@evil";
  call.unixTime = 1577902646;
  call.kind = CallKind::kFaceTimeVideo;
  EXPECT_EQ(SheetRow(call),
            ",yes,2020-01-01T18:17:26Z,incoming,'@evil,,0,missed,FaceTime video,\r\n");

  NoteItem note;
  note.rowId = 3;
  note.title = "Shopping";
  note.body = "-milk\n-eggs";
  note.unixTime = 1577902646;
  EXPECT_EQ(SheetRow(note), "3,no,2020-01-01T18:17:26Z,,,Shopping,\"'-milk\n-eggs\"\r\n");

  WhatsAppMessage chat;
  chat.rowId = 9;
  chat.fromMe = 1;
  chat.memberNumbers = "4915112345678@s.whatsapp.net";
  chat.text = "=WEBSERVICE(\"x\")";
  EXPECT_EQ(SheetRow(chat),
            "9,no,,4915112345678@s.whatsapp.net,sent,,,\"'=WEBSERVICE(\"\"x\"\")\"\r\n");
}

}  // namespace
}  // namespace retrivo
