/*
 * Fills a FixtureBackup with the files and app databases a whole scan is checked against. Each
 * helper builds one SQL script that creates a table layout with 1024-byte pages, inserts rows and
 * then deletes one of them. AddDatabase runs the script with secure_delete off, so the deleted row
 * stays in the file. AddPhoneContent stores the scripts and media files and returns FixtureCounts,
 * whose defaults must match the live rows and files added here.
 */
#include "fixture_content.h"

#include <string>

#include "scan_fixtures.h"
#include "tests/common/ios_table_layouts.h"

namespace retrivo::test {
namespace {

std::string Guid(int n) {
  char text[40];
  // Both fields come from `n`, the first in hex: Guid(500) gives
  // "000001F4-0000-4000-8000-000000000500", which is 36 characters and fits the 40-byte buffer.
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d", n, n);
  return text;
}

// Seconds since 2001 of 2021-03-01 10:00:00 UTC, plus `minutes`.
int64_t AppleSeconds(int minutes) {
  // Each minute adds 60 seconds, so AppleSeconds(2) is 636285720.
  return 636285600 + 60 * int64_t{minutes};
}

std::string MessagesSql(bool newer) {
  // The small page size keeps these few rows on a handful of pages, close together in the file.
  std::string sql = "PRAGMA page_size=1024;";
  sql += std::string(newer ? ios_layouts::kMessage74 : ios_layouts::kMessage38) + ";";
  sql += std::string(ios_layouts::kHandle) + ";" + std::string(ios_layouts::kAttachment) + ";" +
         std::string(ios_layouts::kJoin) +
         ";"
         "INSERT INTO handle VALUES (1, '+15550101', 'us', 'SMS', NULL);"
         "INSERT INTO handle VALUES (2, 'anna@example.com', 'us', 'iMessage', NULL);";
  struct Row {
    int id, handle, fromMe, minutes;
    const char* text;
  } rows[] = {{1, 1, 0, 0, "Are we still on for lunch tomorrow?"},
              {2, 1, 1, 2, "Yes, at noon at the usual place."},
              {3, 2, 0, 5, "This message will be deleted: the meeting moved to Friday afternoon."},
              {4, 2, 1, 7, "Photo from the trip"}};
  for (const Row& r : rows) {
    // Newer phones store nanoseconds.
    const int64_t date = newer ? AppleSeconds(r.minutes) * 1000000000 : AppleSeconds(r.minutes);
    // Row text is pasted between single quotes, so none of the texts may contain one.
    sql +=
        "INSERT INTO message (ROWID, guid, text, handle_id, service, account_guid, date, "
        "is_finished, is_from_me, is_read) VALUES (" +
        std::to_string(r.id) + ", '" + Guid(r.id) + "', '" + r.text + "', " +
        std::to_string(r.handle) + ", 'SMS', '" + Guid(900) + "', " + std::to_string(date) +
        ", 1, " + std::to_string(r.fromMe) + ", 1);";
  }
  // The attachment path embeds Guid(500), the same folder AddPhoneContent uses for the stored
  // IMG_0100.JPG, and the join links it to message 4. Message 3 is deleted only after insertion,
  // leaving three live messages.
  sql += "INSERT INTO attachment (ROWID, guid, filename, mime_type, total_bytes) VALUES (1, '" +
         Guid(500) + "', '~/Library/SMS/Attachments/4a/10/" + Guid(500) +
         "/IMG_0100.JPG', 'image/jpeg', 1024);"
         "INSERT INTO message_attachment_join VALUES (4, 1);"
         "DELETE FROM message WHERE ROWID = 3;";
  return sql;
}

std::string ContactsSql(bool newer) {
  std::string sql = "PRAGMA page_size=1024;";
  if (newer) {
    sql += std::string(ios_layouts::kContacts26) + ";";
  } else {
    sql += std::string(ios_layouts::kContacts25) + ";";
  }
  // The two layouts number their full-text columns differently, so the phone and email column
  // names are chosen to match the table just created.
  const std::string phone = newer ? "c16Phone" : "c15Phone";
  const std::string email = newer ? "c17Email" : "c16Email";
  struct Row {
    int id;
    const char *first, *last, *company, *phones, *mail;
  } rows[] = {{1, "Bob", "Stone", "Stone Builders", "+15550101 5550101", "bob@example.com"},
              {2, "Anna", "Berg", "", "+15550102", "anna@example.com"},
              {3, "Carl", "Deleted", "Gone Ltd", "+15550199 5550199", "carl@example.com"}};
  for (const Row& r : rows) {
    sql += "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c6Organization, " +
           phone + ", " + email + ") VALUES (" + std::to_string(r.id) + ", '" + r.first + "', '" +
           r.last + "', '" + r.company + "', '" + r.phones + "', '" + r.mail + "');";
  }
  // After this deletion two contacts remain live, matching liveContacts.
  sql += "DELETE FROM ABPersonFullTextSearch_content WHERE docid = 3;";
  return sql;
}

std::string CallsSql(bool newer) {
  std::string sql = "PRAGMA page_size=1024;";
  if (newer) {
    sql += std::string(ios_layouts::kCallRecord17) + ";";
    struct Row {
      int id, originated, minutes;
      double duration;
      const char* address;
    } rows[] = {{1, 0, 30, 125.0, "+15550101"},
                {2, 1, 40, 0.0, "+15550102"},
                {3, 1, 50, 61.0, "+15550199"}};
    for (const Row& r : rows) {
      sql +=
          "INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZANSWERED, ZCALLTYPE, ZORIGINATED, "
          "ZREAD, ZDATE, ZDURATION, ZADDRESS, ZISO_COUNTRY_CODE, ZSERVICE_PROVIDER, "
          "ZUNIQUE_ID) VALUES (" +
          std::to_string(r.id) + ", 2, 1, 1, 1, " + std::to_string(r.originated) + ", 1, " +
          std::to_string(AppleSeconds(r.minutes)) + ".5, " + std::to_string(r.duration) + ", '" +
          r.address + "', 'us', 'com.apple.Telephony', '" + Guid(700 + r.id) + "');";
    }
    sql += "DELETE FROM ZCALLRECORD WHERE Z_PK = 3;";
  } else {
    sql += std::string(ios_layouts::kCall) + ";";
    struct Row {
      int id, flags, minutes, duration;
      const char* address;
    } rows[] = {
        {1, 4, 30, 125, "+15550101"}, {2, 5, 40, 0, "+15550102"}, {3, 5, 50, 61, "+15550199"}};
    for (const Row& r : rows) {
      sql +=
          "INSERT INTO call (ROWID, address, date, duration, flags, id, country_code, read, "
          "assisted, originalAddress) VALUES (" +
          std::to_string(r.id) + ", '" + r.address + "', " +
          std::to_string(AppleSeconds(r.minutes) + 978307200) + ", " + std::to_string(r.duration) +
          ", " + std::to_string(r.flags) + ", -1, '310', 1, 0, '" + r.address + "');";
    }
    sql += "DELETE FROM call WHERE ROWID = 3;";
  }
  return sql;
}

std::string NotesSql() {
  std::string sql = "PRAGMA page_size=1024;" + std::string(ios_layouts::kNoteBody) + ";" +
                    std::string(ios_layouts::kNote) + ";";
  struct Row {
    int id, minutes;
    const char *title, *body;
  } rows[] = {{1, 60, "Shopping", "<div>Milk</div><div>Bread &amp; butter</div>"},
              {2, 70, "Ideas", "Paint the fence<br>Fix the bike"},
              {3, 80, "Secret plans", "<div>This note was deleted by its owner last week</div>"}};
  for (const Row& r : rows) {
    // Each body's ZOWNER and the note's ZBODY both equal the row id, which ties note and body
    // together; ZINTEGERID is offset to 101–103, and the title also fills ZSUMMARY.
    sql += "INSERT INTO ZNOTEBODY (Z_PK, Z_ENT, Z_OPT, ZOWNER, ZCONTENT) VALUES (" +
           std::to_string(r.id) + ", 4, 1, " + std::to_string(r.id) + ", '" + r.body + "');";
    sql +=
        "INSERT INTO ZNOTE (Z_PK, Z_ENT, Z_OPT, ZCONTENTTYPE, ZDELETEDFLAG, ZINTEGERID, ZBODY, "
        "ZMODIFICATIONDATE, ZCREATIONDATE, ZGUID, ZSUMMARY, ZTITLE) VALUES (" +
        std::to_string(r.id) + ", 3, 1, 0, 0, " + std::to_string(100 + r.id) + ", " +
        std::to_string(r.id) + ", " + std::to_string(AppleSeconds(r.minutes)) + ", " +
        std::to_string(AppleSeconds(r.minutes)) + ", '" + Guid(800 + r.id) + "', '" + r.title +
        "', '" + r.title + "');";
  }
  // Note 3 loses both its ZNOTE and ZNOTEBODY rows, so neither table keeps a live copy.
  sql += "DELETE FROM ZNOTE WHERE Z_PK = 3; DELETE FROM ZNOTEBODY WHERE Z_PK = 3;";
  return sql;
}

std::string WhatsAppSql() {
  std::string sql =
      "PRAGMA page_size=1024;" + std::string(ios_layouts::kWhatsAppMediaItem) + ";" +
      std::string(ios_layouts::kWhatsAppChatSession) + ";" +
      std::string(ios_layouts::kWhatsAppGroupMember) + ";" +
      std::string(ios_layouts::kWhatsAppMessage) +
      ";"
      "INSERT INTO ZWACHATSESSION (Z_PK, Z_ENT, Z_OPT, ZMESSAGECOUNTER, ZSESSIONTYPE, ZCONTACTJID, "
      "ZPARTNERNAME) VALUES (1, 5, 1, 3, 0, '15550102@s.whatsapp.net', 'Anna Berg');";
  struct Row {
    int id, fromMe, minutes;
    const char* text;
  } rows[] = {{1, 0, 90, "Did you get the tickets?"},
              {2, 1, 91, "Got them, row seven."},
              {3, 0, 92, "Deleted: never mind, I will ask somebody else about the car."}};
  for (const Row& r : rows) {
    sql +=
        "INSERT INTO ZWAMESSAGE (Z_PK, Z_ENT, Z_OPT, ZISFROMME, ZMESSAGESTATUS, ZMESSAGETYPE, "
        "ZSORT, ZCHATSESSION, ZMESSAGEDATE, ZSENTDATE, ZFROMJID, ZSTANZAID, ZTEXT) VALUES (" +
        std::to_string(r.id) + ", 9, 1, " + std::to_string(r.fromMe) + ", 8, 0, " +
        std::to_string(r.id) + ", 1, " + std::to_string(AppleSeconds(r.minutes)) + ", " +
        std::to_string(AppleSeconds(r.minutes)) + ", '15550102@s.whatsapp.net', 'ST" +
        std::to_string(r.id) + "', '" + r.text + "');";
  }
  // Two WhatsApp messages remain live, matching liveWhatsApp.
  sql += "DELETE FROM ZWAMESSAGE WHERE Z_PK = 3;";
  return sql;
}

}  // namespace

// Media goes into several domains so every media category receives at least one file. The call
// database changes both domain and path with the layout.
FixtureCounts AddPhoneContent(FixtureBackup& backup, bool newer) {
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.JPG", JpegFile(2048));
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.MOV", MovFile(4096));
  backup.AddFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0003.JPG", JpegFile(300));  // short
  backup.AddFile("MediaDomain", "Media/PhotoStreamsData/1/100APPLE/IMG_0050.JPG", JpegFile());
  backup.AddFile("MediaDomain", "Library/SMS/Attachments/4a/10/" + Guid(500) + "/IMG_0100.JPG",
                 PngFile());
  backup.AddFile("AppDomain-com.example.Reader", "Documents/cover.jpg", JpegFile());
  backup.AddFile("AppDomain-com.example.Camera", "Documents/clip.mov", Mp4File());
  backup.AddFile("AppDomain-net.whatsapp.WhatsApp", "Library/Media/15550102/a/photo.jpg",
                 JpegFile());
  backup.AddDatabase("HomeDomain", "Library/SMS/sms.db", MessagesSql(newer));
  backup.AddDatabase("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", ContactsSql(newer));
  if (newer) {
    backup.AddDatabase("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", CallsSql(true));
  } else {
    backup.AddDatabase("WirelessDomain", "Library/CallHistory/call_history.db", CallsSql(false));
  }
  backup.AddDatabase("HomeDomain", "Library/Notes/notes.sqlite", NotesSql());
  backup.AddDatabase("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite",
                     WhatsAppSql());
  // The counts are only FixtureCounts' defaults, so changing the content above requires editing
  // those defaults too.
  return FixtureCounts{};
}

}  // namespace retrivo::test
