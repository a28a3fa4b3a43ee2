#include "fixture_content.h"

#include <string>

#include "scan_fixtures.h"

namespace retrivo::test {
namespace {

const char* const kMessage38 =
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, "
    "text TEXT, replace INTEGER DEFAULT 0, service_center TEXT, handle_id INTEGER DEFAULT 0, "
    "subject TEXT, country TEXT, attributedBody BLOB, version INTEGER DEFAULT 0, type INTEGER "
    "DEFAULT 0, service TEXT, account TEXT, account_guid TEXT, error INTEGER DEFAULT 0, date "
    "INTEGER, date_read INTEGER, date_delivered INTEGER, is_delivered INTEGER DEFAULT 0, "
    "is_finished INTEGER DEFAULT 0, is_emote INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, "
    "is_empty INTEGER DEFAULT 0, is_delayed INTEGER DEFAULT 0, is_auto_reply INTEGER DEFAULT 0, "
    "is_prepared INTEGER DEFAULT 0, is_read INTEGER DEFAULT 0, is_system_message INTEGER DEFAULT "
    "0, is_sent INTEGER DEFAULT 0, has_dd_results INTEGER DEFAULT 0, is_service_message INTEGER "
    "DEFAULT 0, is_forward INTEGER DEFAULT 0, was_downgraded INTEGER DEFAULT 0, is_archive "
    "INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0, cache_roomnames TEXT, "
    "was_data_detected INTEGER DEFAULT 0, was_deduplicated INTEGER DEFAULT 0";
const char* const kMessage74Tail =
    ", is_audio_message INTEGER DEFAULT 0, is_played INTEGER DEFAULT 0, date_played INTEGER, "
    "item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, group_title TEXT, "
    "group_action_type INTEGER DEFAULT 0, share_status INTEGER DEFAULT 0, share_direction INTEGER "
    "DEFAULT 0, is_expirable INTEGER DEFAULT 0, expire_state INTEGER DEFAULT 0, "
    "message_action_type INTEGER DEFAULT 0, message_source INTEGER DEFAULT 0, "
    "associated_message_guid TEXT, associated_message_type INTEGER DEFAULT 0, balloon_bundle_id "
    "TEXT, payload_data BLOB, expressive_send_style_id TEXT, associated_message_range_location "
    "INTEGER DEFAULT 0, associated_message_range_length INTEGER DEFAULT 0, "
    "time_expressive_send_played INTEGER, message_summary_info BLOB, ck_sync_state INTEGER "
    "DEFAULT 0, ck_record_id TEXT, ck_record_change_tag TEXT, destination_caller_id TEXT, "
    "sr_ck_sync_state INTEGER DEFAULT 0, sr_ck_record_id TEXT, sr_ck_record_change_tag TEXT, "
    "is_corrupt INTEGER DEFAULT 0, reply_to_guid TEXT DEFAULT NULL, sort_id INTEGER DEFAULT 0, "
    "is_spam INTEGER DEFAULT 0, has_unseen_mention INTEGER DEFAULT 0, thread_originator_guid "
    "TEXT DEFAULT NULL, thread_originator_part TEXT DEFAULT NULL";

std::string Guid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012d", n, n);
  return text;
}

// Seconds since 2001 of 2021-03-01 10:00:00 UTC, plus `minutes`.
int64_t AppleSeconds(int minutes) {
  return 636285600 + 60 * int64_t{minutes};
}

std::string MessagesSql(bool newer) {
  std::string sql = "PRAGMA page_size=1024;";
  sql += std::string(kMessage38) + (newer ? kMessage74Tail : "") + ");";
  sql +=
      "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, "
      "country TEXT, service TEXT NOT NULL, uncanonicalized_id TEXT, UNIQUE (id, service) );"
      "CREATE TABLE attachment (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT "
      "NULL, created_date INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, filename TEXT, uti "
      "TEXT, mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0, "
      "user_info BLOB, transfer_name TEXT, total_bytes INTEGER DEFAULT 0);"
      "CREATE TABLE message_attachment_join (message_id INTEGER REFERENCES message (ROWID) ON "
      "DELETE CASCADE, attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, "
      "UNIQUE(message_id, attachment_id));"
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
    sql +=
        "INSERT INTO message (ROWID, guid, text, handle_id, service, account_guid, date, "
        "is_finished, is_from_me, is_read) VALUES (" +
        std::to_string(r.id) + ", '" + Guid(r.id) + "', '" + r.text + "', " +
        std::to_string(r.handle) + ", 'SMS', '" + Guid(900) + "', " + std::to_string(date) +
        ", 1, " + std::to_string(r.fromMe) + ", 1);";
  }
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
    sql +=
        "CREATE TABLE 'ABPersonFullTextSearch_content'(docid INTEGER PRIMARY KEY, 'c0First', "
        "'c1Last', 'c2Middle', 'c3FirstPhonetic', 'c4MiddlePhonetic', 'c5LastPhonetic', "
        "'c6Organization', 'c7OrganizationPhonetic', 'c8Department', 'c9Note', 'c10Birthday', "
        "'c11JobTitle', 'c12Nickname', 'c13Prefix', 'c14Suffix', 'c15DisplayName', 'c16Phone', "
        "'c17Email', 'c18Address', 'c19SocialProfile', 'c20URL', 'c21RelatedNames', 'c22IM', "
        "'c23Date', 'c24SupplementalCompositeNameTerms');";
  } else {
    sql +=
        "CREATE TABLE 'ABPersonFullTextSearch_content'(docid INTEGER PRIMARY KEY, 'c0First', "
        "'c1Last', 'c2Middle', 'c3FirstPhonetic', 'c4MiddlePhonetic', 'c5LastPhonetic', "
        "'c6Organization', 'c7Department', 'c8Note', 'c9Birthday', 'c10JobTitle', 'c11Nickname', "
        "'c12Prefix', 'c13Suffix', 'c14DisplayName', 'c15Phone', 'c16Email', 'c17Address', "
        "'c18SocialProfile', 'c19URL', 'c20RelatedNames', 'c21IM', 'c22Date', "
        "'c23SupplementalCompositeNameTerms');";
  }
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
  sql += "DELETE FROM ABPersonFullTextSearch_content WHERE docid = 3;";
  return sql;
}

std::string CallsSql(bool newer) {
  std::string sql = "PRAGMA page_size=1024;";
  if (newer) {
    sql +=
        "CREATE TABLE ZCALLRECORD ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
        "ZANSWERED INTEGER, ZCALL_CATEGORY INTEGER, ZCALLTYPE INTEGER, ZDISCONNECTED_CAUSE "
        "INTEGER, ZFACE_TIME_DATA INTEGER, ZFILTERED_OUT_REASON INTEGER, ZHANDLE_TYPE INTEGER, "
        "ZJUNKCONFIDENCE INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED INTEGER, ZREAD "
        "INTEGER, ZVERIFICATIONSTATUS INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS "
        "VARCHAR, ZISO_COUNTRY_CODE VARCHAR, ZLOCATION VARCHAR, ZNAME VARCHAR, "
        "ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR, ZLOCALPARTICIPANTUUID BLOB, "
        "ZOUTGOINGLOCALPARTICIPANTUUID BLOB, ZPARTICIPANTGROUPUUID BLOB , ZIMAGEURL VARCHAR, "
        "ZHASMESSAGE INTEGER, ZJUNKIDENTIFICATIONCATEGORY VARCHAR, ZCONVERSATIONID BLOB);";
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
    sql +=
        "CREATE TABLE call (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, "
        "duration INTEGER, flags INTEGER, id INTEGER, name TEXT, country_code TEXT, network_code "
        "TEXT, read INTEGER, assisted INTEGER, face_time_data BLOB, originalAddress TEXT, "
        "answered INTEGER DEFAULT '1');";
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
  std::string sql =
      "PRAGMA page_size=1024;"
      "CREATE TABLE ZNOTEBODY ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZOWNER "
      "INTEGER, ZCONTENT VARCHAR, ZEXTERNALCONTENTREF VARCHAR, ZEXTERNALREPRESENTATION BLOB );"
      "CREATE TABLE ZNOTE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZCONTAINSCJK "
      "INTEGER, ZCONTENTTYPE INTEGER, ZDELETEDFLAG INTEGER, ZEXTERNALFLAGS INTEGER, "
      "ZEXTERNALSERIALNUMBER INTEGER, ZINTEGERID INTEGER, ZAUTHOR INTEGER, ZSTORE INTEGER, ZBODY "
      "INTEGER, ZNEXTATTACHMENTID INTEGER, ZMODIFICATIONDATE TIMESTAMP, ZCREATIONDATE TIMESTAMP, "
      "ZGUID VARCHAR, ZSERVERID VARCHAR, ZSUMMARY VARCHAR, ZAUTHORNAME VARCHAR, ZTITLE VARCHAR );";
  struct Row {
    int id, minutes;
    const char *title, *body;
  } rows[] = {{1, 60, "Shopping", "<div>Milk</div><div>Bread &amp; butter</div>"},
              {2, 70, "Ideas", "Paint the fence<br>Fix the bike"},
              {3, 80, "Secret plans", "<div>This note was deleted by its owner last week</div>"}};
  for (const Row& r : rows) {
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
  sql += "DELETE FROM ZNOTE WHERE Z_PK = 3; DELETE FROM ZNOTEBODY WHERE Z_PK = 3;";
  return sql;
}

std::string WhatsAppSql() {
  std::string sql =
      "PRAGMA page_size=1024;"
      "CREATE TABLE ZWAMEDIAITEM ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
      "ZCLOUDSTATUS INTEGER, ZFILESIZE INTEGER, ZMEDIAORIGIN INTEGER, ZMOVIEDURATION INTEGER, "
      "ZMESSAGE INTEGER, ZASPECTRATIO FLOAT, ZHACCURACY FLOAT, ZLATITUDE FLOAT, ZLONGITUDE FLOAT, "
      "ZMEDIAURLDATE TIMESTAMP, ZAUTHORNAME VARCHAR, ZCOLLECTIONNAME VARCHAR, ZMEDIALOCALPATH "
      "VARCHAR, ZMEDIAURL VARCHAR, ZTHUMBNAILLOCALPATH VARCHAR, ZTITLE VARCHAR, ZVCARDNAME "
      "VARCHAR, ZVCARDSTRING VARCHAR, ZXMPPTHUMBPATH VARCHAR, ZMEDIAKEY BLOB, ZMETADATA BLOB );"
      "CREATE TABLE ZWACHATSESSION ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
      "ZARCHIVED INTEGER, ZCONTACTABID INTEGER, ZFLAGS INTEGER, ZHIDDEN INTEGER, "
      "ZIDENTITYVERIFICATIONEPOCH INTEGER, ZIDENTITYVERIFICATIONSTATE INTEGER, ZMESSAGECOUNTER "
      "INTEGER, ZREMOVED INTEGER, ZSESSIONTYPE INTEGER, ZSPOTLIGHTSTATUS INTEGER, ZUNREADCOUNT "
      "INTEGER, ZGROUPINFO INTEGER, ZLASTMESSAGE INTEGER, ZPROPERTIES INTEGER, ZLASTMESSAGEDATE "
      "TIMESTAMP, ZLOCATIONSHARINGENDDATE TIMESTAMP, ZCONTACTIDENTIFIER VARCHAR, ZCONTACTJID "
      "VARCHAR, ZETAG VARCHAR, ZLASTMESSAGETEXT VARCHAR, ZPARTNERNAME VARCHAR, ZSAVEDINPUT "
      "VARCHAR );"
      "CREATE TABLE ZWAGROUPMEMBER ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
      "ZCONTACTABID INTEGER, ZISACTIVE INTEGER, ZISADMIN INTEGER, ZSENDERKEYSENT INTEGER, "
      "ZCHATSESSION INTEGER, ZRECENTGROUPCHAT INTEGER, ZCONTACTIDENTIFIER VARCHAR, ZCONTACTNAME "
      "VARCHAR, ZFIRSTNAME VARCHAR, ZMEMBERJID VARCHAR );"
      "CREATE TABLE ZWAMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
      "ZCHILDMESSAGESDELIVEREDCOUNT INTEGER, ZCHILDMESSAGESPLAYEDCOUNT INTEGER, "
      "ZCHILDMESSAGESREADCOUNT INTEGER, ZDATAITEMVERSION INTEGER, ZDOCID INTEGER, "
      "ZENCRETRYCOUNT INTEGER, ZFILTEREDRECIPIENTCOUNT INTEGER, ZFLAGS INTEGER, ZGROUPEVENTTYPE "
      "INTEGER, ZISFROMME INTEGER, ZMESSAGEERRORSTATUS INTEGER, ZMESSAGESTATUS INTEGER, "
      "ZMESSAGETYPE INTEGER, ZSORT INTEGER, ZSPOTLIGHTSTATUS INTEGER, ZSTARRED INTEGER, "
      "ZCHATSESSION INTEGER, ZGROUPMEMBER INTEGER, ZLASTSESSION INTEGER, ZMEDIAITEM INTEGER, "
      "ZMESSAGEINFO INTEGER, ZPARENTMESSAGE INTEGER, ZMESSAGEDATE TIMESTAMP, ZSENTDATE TIMESTAMP, "
      "ZFROMJID VARCHAR, ZMEDIASECTIONID VARCHAR, ZPHASH VARCHAR, ZPUSHNAME VARCHAR, ZSTANZAID "
      "VARCHAR, ZTEXT VARCHAR, ZTOJID VARCHAR );"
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
  sql += "DELETE FROM ZWAMESSAGE WHERE Z_PK = 3;";
  return sql;
}

}  // namespace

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
  return FixtureCounts{};
}

}  // namespace retrivo::test
