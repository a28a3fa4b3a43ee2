/*
 * Makes the contents of the sample backups: pictures and movies whose headers are built byte by
 * byte, SQLite app databases written from SQL scripts, and the lists of SampleFile naming each
 * file's domain and path. Every SampleFile carries a function that returns its bytes given a
 * scratch folder. Fixed files capture their bytes up front; databases and HEIC pictures are
 * produced when that function is called. SampleFiles picks tables, paths and dates by
 * BackupGeneration. CurrentPhoneFiles starts from the newer list and swaps in the current-phone
 * messages, notes and photo library.
 */
#include "tools/make_sample_backup/sample_content.h"

#include "tests/common/ios_table_layouts.h"
#include "tools/make_sample_backup/current_phone_databases.h"
#include "tools/make_sample_backup/heic_picture.h"

#include <sqlite3.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace retrivo::sample {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- Pictures and videos with real headers -------------------------------------
//
// Every media file is longer than the 512 bytes the scan's type test reads, so
// that each one is listed in its category.

void AppendBigEndian32(Bytes& out, uint32_t value) {
  // Shifts 24, 16, 8 and 0 emit the four bytes, most significant first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AppendBigEndian16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void AppendText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// One PNG chunk: length, type, data, CRC of type and data.
void AppendPngChunk(Bytes& out, std::string_view type, const Bytes& data) {
  // The length counts only the data, not the type or the CRC.
  AppendBigEndian32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type followed by the data, so the two are joined before both the output and
  // the checksum.
  Bytes typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  AppendBigEndian32(
      out, static_cast<uint32_t>(crc32(0L, typed.data(), static_cast<uInt>(typed.size()))));
}

// An RGB picture of `side` x `side` pixels as PNG: a colour ramp from `tint`,
// deflated, with a text chunk describing it.
Bytes MakePng(uint32_t side, uint8_t tint, std::string_view description) {
  // The image is `side` rows of 1 + 3 * side bytes each.
  Bytes pixels;  // per row: filter byte 0, then RGB
  for (uint32_t y = 0; y < side; ++y) {
    pixels.push_back(0);
    for (uint32_t x = 0; x < side; ++x) {
      // Red rises with x and green with y. For side 24 and x = 23, red is 23 * 256 / 24 = 245;
      // since x < side, the value stays below 256.
      pixels.push_back(static_cast<uint8_t>(x * 256 / side));
      pixels.push_back(static_cast<uint8_t>(y * 256 / side));
      pixels.push_back(tint);
    }
  }
  // compressBound is the worst case for the input size; packed is trimmed to the real size after
  // compress.
  uLongf packedSize = compressBound(static_cast<uLong>(pixels.size()));
  Bytes packed(packedSize);
  if (compress(packed.data(), &packedSize, pixels.data(), static_cast<uLong>(pixels.size())) !=
      Z_OK) {
    throw std::runtime_error("cannot compress a sample picture");
  }
  packed.resize(packedSize);

  // The fixed PNG signature.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  AppendBigEndian32(header, side);
  AppendBigEndian32(header, side);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no interlace
  AppendPngChunk(png, "IHDR", header);
  AppendPngChunk(png, "IDAT", packed);
  // A tEXt chunk is a keyword, a NUL byte, then the text.
  Bytes text;
  AppendText(text, "Description");
  text.push_back(0);
  AppendText(text, description);
  AppendPngChunk(png, "tEXt", text);
  AppendPngChunk(png, "IEND", {});
  return png;
}

// A small screenshot in the Camera Roll.
Bytes MakeScreenshotPng(const std::filesystem::path& /*scratch*/) {
  // A 24 x 24 PNG; the scratch folder is not used.
  return MakePng(24, 0x80, "Screenshot of the home screen, a colour ramp from black to yellow.");
}

// A 16 x 16 grey baseline JPEG, JFIF or (with `exif`) Exif. Its four blocks
// are each coded as the one-bit DC code "0" and the one-bit end-of-block code
// "0", so the entropy-coded data is one zero byte. A comment segment carries
// `comment` (and makes the file long enough to be typed).
Bytes MakeJpeg(bool exif, std::string_view comment) {
  // Start of image.
  Bytes out = {0xFF, 0xD8};
  if (exif) {
    // APP1 "Exif": a little-endian TIFF header with an empty first directory.
    const Bytes app = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.insert(out.end(), {0xFF, 0xE1});
    // A segment length counts its own two bytes: 20 bytes of data plus 2 gives 22.
    AppendBigEndian16(out, static_cast<uint16_t>(app.size() + 2));
    out.insert(out.end(), app.begin(), app.end());
  } else {
    out.insert(out.end(),
               {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  }
  std::string padded(comment);
  // Short comments are padded with spaces to 560 bytes, which takes every JPEG past the 512 bytes
  // the type test reads. Longer comments are kept whole.
  if (padded.size() < 560) padded.append(560 - padded.size(), ' ');
  out.insert(out.end(), {0xFF, 0xFE});  // COM
  // Like every segment length, this one includes the two length bytes.
  AppendBigEndian16(out, static_cast<uint16_t>(padded.size() + 2));
  AppendText(out, padded);
  out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});  // DQT 0: all ones
  // The 64 quantisation entries, all 1.
  out.insert(out.end(), 64, 1);
  out.insert(out.end(),
             {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00});
  for (uint8_t tableClass : {uint8_t{0x00}, uint8_t{0x10}}) {  // DHT: DC 0 and AC 0
    // Length 0x14 is 20: two length bytes, the class byte, sixteen counts and one symbol. The 1
    // here is the first count; the sixteen zeros that follow are fifteen zero counts and the
    // symbol 0.
    out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 1});
    out.insert(out.end(), 16, 0);  // fifteen more lengths, then the one symbol 0
  }
  out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});  // SOS
  // The single entropy-coded byte.
  out.push_back(0x00);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// An MP4 ("isom") or QuickTime ("qt  ") file: file type, a movie header of
// `seconds`, a free box and an empty media data box.
Bytes MakeMovie(bool quickTime, uint32_t seconds) {
  // The box sizes add up as follows: ftyp 24, moov 116 (an 8-byte header plus mvhd 108), free 1024
  // and mdat 8, for a 1172-byte file.
  Bytes out;
  AppendBigEndian32(out, 24);
  AppendText(out, "ftyp");
  AppendText(out, quickTime ? "qt  " : "isom");
  // Minor version: 0 for QuickTime, 0x200 for MP4.
  AppendBigEndian32(out, quickTime ? 0 : 0x200);
  AppendText(out, quickTime ? "qt  " : "isom");
  AppendText(out, quickTime ? "qt  " : "mp42");
  // The moov box is its own 8-byte header plus the 108-byte mvhd, which is its only child.
  AppendBigEndian32(out, 8 + 108);
  AppendText(out, "moov");
  AppendBigEndian32(out, 108);
  AppendText(out, "mvhd");
  AppendBigEndian32(out, 0);              // version, flags
  AppendBigEndian32(out, 0);              // creation time
  AppendBigEndian32(out, 0);              // modification time
  AppendBigEndian32(out, 600);            // time scale
  // Duration in units of 1/600 second; 3 seconds gives 1800.
  AppendBigEndian32(out, 600 * seconds);  // duration
  AppendBigEndian32(out, 0x00010000);     // rate 1.0
  AppendBigEndian16(out, 0x0100);         // volume 1.0
  out.insert(out.end(), 10, 0);
  // The nine matrix values of the identity transform, in fixed point.
  for (uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
    AppendBigEndian32(out, m);
  }
  out.insert(out.end(), 24, 0);
  AppendBigEndian32(out, 1);  // next track id
  AppendBigEndian32(out, 1024);
  AppendText(out, "free");
  // The free box's zeros take the file past 512 bytes.
  out.insert(out.end(), 1024 - 8, 0);
  // mdat is just its 8-byte header, with no media.
  AppendBigEndian32(out, 8);
  AppendText(out, "mdat");
  return out;
}

// A file that cannot be opened gives an empty vector. MakeDatabase relies on this to detect a log
// that was never written.
Bytes ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the whole script in one exec, which stops at the first failing statement. The message is
// copied before sqlite3_free releases it.
void RunScript(sqlite3* db, const std::string& fileName, const std::string& script) {
  char* error = nullptr;
  const int status = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  if (status != SQLITE_OK) throw std::runtime_error(fileName + ": " + message);
}

}  // namespace

// ---- App databases -----------------------------------------------------------
//
// Written with the sqlite3 library the way the phone leaves them: small
// pages, rows inserted and then some deleted with secure_delete off and no
// vacuum, so that the deleted rows still lie in the file.

DatabaseFiles MakeDatabase(const std::filesystem::path& scratch, const DatabaseScript& script) {
  // Leftover files from an earlier run are removed, so SQLite creates a new database and the page
  // size takes effect.
  const std::filesystem::path file = scratch / script.fileName;
  const std::filesystem::path log = scratch / (script.fileName + "-wal");
  std::filesystem::remove(file);
  std::filesystem::remove(log);
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + file.string());
  }
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
  // An empty log script means a rollback journal and no log file.
  const bool withLog = !script.logSql.empty();
  RunScript(db, script.fileName,
            "PRAGMA page_size=" + std::to_string(script.pageSize) +
                "; PRAGMA secure_delete=OFF; PRAGMA auto_vacuum=NONE; " +
                (withLog ? "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         : "PRAGMA journal_mode=DELETE;") +
                script.sql);
  DatabaseFiles files;
  if (withLog) {
    // Everything so far into the main file, then the last transactions into
    // the log only; both are read before the close would check the log in.
    RunScript(db, script.fileName, "PRAGMA wal_checkpoint(TRUNCATE);");
    // Because the TRUNCATE checkpoint just emptied the log, these statements land only in the log.
    RunScript(db, script.fileName, script.logSql);
    files.log = ReadWholeFile(log);
    // An empty log means the log script wrote nothing, and the sample would lack its log-only
    // rows.
    if (files.log.empty()) throw std::runtime_error(script.fileName + ": the log stayed empty");
  }
  // The main file is read while the connection is still open, in both modes.
  files.main = ReadWholeFile(file);
  // After closing, both files are removed, so nothing of this database is left in the scratch
  // folder.
  closer.reset();
  std::filesystem::remove(file);
  std::filesystem::remove(log);
  return files;
}

// Builds a DatabaseScript from just the file name and SQL, leaving the other members to their
// defaults. Only the main file's bytes are returned. The scratch folder is supplied when the
// file's bytes are asked for.
MakeBytes Database(std::string fileName, std::string sql) {
  return [script = DatabaseScript{std::move(fileName), std::move(sql)}](
             const std::filesystem::path& scratch) { return MakeDatabase(scratch, script).main; };
}

std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The first group is 0x1F00 + n in hex and the last is n in decimal. For example, Guid(3) is
// 00001F03-5A3E-4C1B-9D2F-000000000003, and different n give different strings.
std::string Guid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X-5A3E-4C1B-9D2F-%012d", 0x1F00 + n, n);
  return text;
}

// Seconds since 2001-01-01 UTC at `minutes` after the generation's base time
// (2024-03-10 09:00 UTC for the newer sample, 2016-04-20 09:00 UTC for the
// older one).
int64_t AppleSeconds(BackupGeneration generation, int minutes) {
  // For example, the newer generation at minute 3 gives 731754000 + 180 = 731754180.
  const int64_t base = generation == BackupGeneration::kManifestDb ? 731754000 : 482835600;
  return base + 60 * int64_t{minutes};
}

namespace {

// Added to the seconds since 2001 to give Unix seconds, which the older call_history.db rows
// store.
constexpr int64_t kUnixToApple = 978307200;

// Message attachments: stored name, attachment row, message it belongs to.
struct SampleAttachment {
  // The attachment ROWID. Guid(500 + rowId) is both its guid and a folder of its path.
  int rowId;
  // Must be a message that both message scripts insert and keep; messages 4 and 9 are.
  int messageId;
  const char* folder;  // two levels of the Attachments tree
  const char* fileName;
  const char* typeAndMime;  // uti, mime_type
};
constexpr std::array<SampleAttachment, 2> kAttachments = {{
    {1, 4, "4a/10", "IMG_0100.JPG", "'public.jpeg', 'image/jpeg'"},
    {2, 9, "7c/12", "IMG_0101.MOV", "'com.apple.quicktime-movie', 'video/quicktime'"},
}};

// For example, row 1 gives Library/SMS/Attachments/4a/10/ + Guid(501) + /IMG_0100.JPG. The
// attachment row's filename and the MediaDomain file in SampleFiles both use this path, so they
// match.
std::string AttachmentPath(const SampleAttachment& a) {
  return std::string("Library/SMS/Attachments/") + a.folder + "/" + Guid(500 + a.rowId) + "/" +
         a.fileName;
}

}  // namespace

std::string AttachmentsSql(BackupGeneration generation) {
  std::string sql;
  for (const SampleAttachment& a : kAttachments) {
    sql +=
        "INSERT INTO attachment (ROWID, guid, created_date, filename, uti, mime_type, "
        "transfer_state, is_outgoing, transfer_name, total_bytes) VALUES (" +
        std::to_string(a.rowId) + ", '" + Guid(500 + a.rowId) + "', " +
        std::to_string(AppleSeconds(generation, 40)) + ", '~/" + AttachmentPath(a) + "', " +
        a.typeAndMime + ", 5, 1, '" + a.fileName + "', 2048);";
    // Links message to attachment in that column order.
    sql += "INSERT INTO message_attachment_join VALUES (" + std::to_string(a.messageId) + ", " +
           std::to_string(a.rowId) + ");";
  }
  return sql;
}

namespace {

// Both generations share the handle rows and the message texts. Only the message table, the date
// unit and the account differ.
std::string MessagesSql(BackupGeneration generation) {
  const bool newer = generation == BackupGeneration::kManifestDb;
  // The iOS 9 to 12 table, or the longer one of later systems.
  std::string sql = std::string(newer ? ios_layouts::kMessage74 : ios_layouts::kMessage51) + ";";
  sql += std::string(ios_layouts::kHandle) + ";" + std::string(ios_layouts::kAttachment) + ";" +
         std::string(ios_layouts::kJoin) + ";" + std::string(ios_layouts::kChat14) + ";" +
         std::string(ios_layouts::kChatMessageJoin2) +
         ";"
         "INSERT INTO handle VALUES (1, '+447700900456', 'gb', 'SMS', NULL);"
         "INSERT INTO handle VALUES (2, 'ann@example.com', 'gb', 'iMessage', NULL);"
         "INSERT INTO handle VALUES (3, '+447700900789', 'gb', 'SMS', NULL);";
  struct Row {
    int id, handle, fromMe, minutes;
    const char* text;
  };
  // Messages 3 and 6 are deleted at the end, after their join rows exist.
  const Row rows[] = {
      {1, 1, 0, 0, "Morning! Are we still on for the match on Saturday?"},
      {2, 1, 1, 3, "Yes, kick-off is at three. I'll bring the flask."},
      {3, 1, 0, 5, "Great, see you at the north gate."},
      {4, 2, 1, 40, "Here is the photo from the lighthouse walk"},
      {5, 2, 0, 42, "Lovely! Can you send the one with the boats too?"},
      {6, 2, 1, 44, "Deleted later: the spare key is under the blue flower pot by the back door."},
      {7, 3, 0, 90, "Your parcel could not be delivered. Reply with a time that suits you."},
      {8, 3, 1, 95, "Tomorrow after 4pm please, thanks."},
      {9, 2, 1, 120, "Short video of the waves"},
      {10, 1, 0, 150, "Deleted later: I told Carol about the surprise party, sorry!"},
  };
  for (const Row& r : rows) {
    // Newer systems keep nanoseconds since 2001, older ones seconds.
    const int64_t seconds = AppleSeconds(generation, r.minutes);
    // For example, the newer generation at minute 3 gives 731754180000000000, which fits easily in
    // int64_t.
    const int64_t date = newer ? seconds * 1000000000 : seconds;
    sql +=
        "INSERT INTO message (ROWID, guid, text, handle_id, service, account, account_guid, "
        "date, date_read, date_delivered, is_delivered, is_finished, is_from_me, is_read, "
        "is_sent) VALUES (" +
        std::to_string(r.id) + ", '" + Guid(r.id) + "', " + Quoted(r.text) + ", " +
        std::to_string(r.handle) + ", " + (r.handle == 2 ? "'iMessage'" : "'SMS'") +
        ", 'p:+447700900123', '" + Guid(999) + "', " + std::to_string(date) + ", " +
        std::to_string(date) + ", " + std::to_string(date) + ", 1, 1, " + std::to_string(r.fromMe) +
        ", 1, " + std::to_string(r.fromMe) + ");";
  }
  sql += AttachmentsSql(generation);
  sql +=
      "INSERT INTO chat (ROWID, guid, style, state, chat_identifier, service_name) VALUES "
      "(1, 'SMS;-;+447700900456', 45, 3, '+447700900456', 'SMS'), "
      "(2, 'iMessage;-;ann@example.com', 45, 3, 'ann@example.com', 'iMessage'), "
      "(3, 'SMS;-;+447700900789', 45, 3, '+447700900789', 'SMS');"
      "INSERT INTO chat_message_join SELECT handle_id, ROWID FROM message;"
      "DELETE FROM chat_message_join WHERE message_id IN (3, 6);"
      "DELETE FROM message WHERE ROWID IN (3, 6);";
  return sql;
}

std::string ContactsSql(BackupGeneration generation) {
  const bool newer = generation == BackupGeneration::kManifestDb;
  std::string sql;
  if (newer) {
    sql += std::string(ios_layouts::kContacts26) + ";";
  } else {
    sql += std::string(ios_layouts::kContacts25) + ";";
  }
  sql += std::string(ios_layouts::kPerson34) + ";" + std::string(ios_layouts::kMultiValue6) + ";";
  // The full-text column numbers shift by one between the two layouts: c16Phone in the newer one,
  // c15Phone in the older one.
  const std::string p = newer ? "c16Phone, c17Email, c18Address, c19SocialProfile, c20URL"
                              : "c15Phone, c16Email, c17Address, c18SocialProfile, c19URL";
  struct Row {
    int id;
    const char *first, *last, *company, *phones, *email, *address, *social, *url;
  };
  // The phones field lists several spellings of one number in a single search text. Contact 4 is
  // deleted at the end.
  const Row rows[] = {
      {1, "Bob", "Hughes", "Harbour Cafe", "+447700900456 07700 900456 7700900456",
       "bob@example.com", "12 Quay Street Whitby YO21 1DH United Kingdom", "", ""},
      {2, "Ann", "Carter", "", "+447700900123 07700 900123", "ann@example.com",
       "4 Cliff Road Whitby", "twitter ann_c", "https://ann.example.com"},
      {3, "Carol", "Price", "Parcel Express", "+447700900789 07700 900789", "carol@example.net", "",
       "", ""},
      {4, "Dan", "Moved Away", "Old Firm Ltd", "+447700900999 07700 900999", "dan@example.org",
       "99 Former Lane Leeds", "", ""},
  };
  for (const Row& r : rows) {
    // docid in the search table and ROWID in ABPerson are the same id, so the two rows belong
    // together.
    sql += "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c6Organization, " +
           p + ") VALUES (" + std::to_string(r.id) + ", " + Quoted(r.first) + ", " +
           Quoted(r.last) + ", " + Quoted(r.company) + ", " + Quoted(r.phones) + ", " +
           Quoted(r.email) + ", " + Quoted(r.address) + ", " + Quoted(r.social) + ", " +
           Quoted(r.url) + ");";
    sql += "INSERT INTO ABPerson (ROWID, First, Last, Organization, Kind) VALUES (" +
           std::to_string(r.id) + ", " + Quoted(r.first) + ", " + Quoted(r.last) + ", " +
           Quoted(r.company) + ", 0);";
  }
  // Contact 4 is deleted from both tables after every insert, so its bytes stay in the file.
  sql +=
      "DELETE FROM ABPersonFullTextSearch_content WHERE docid = 4;"
      "DELETE FROM ABPerson WHERE ROWID = 4;";
  return sql;
}

struct SampleCall {
  int id;
  int incoming;  // 1 = came in
  int minutes;
  int duration;  // seconds; 0 = not connected
  const char* address;
};
// Call 3, with duration 0, is unanswered. Calls 2 and 4 are deleted in both layouts.
constexpr std::array<SampleCall, 5> kCalls = {{
    {1, 1, 10, 185, "+447700900456"},
    {2, 0, 60, 42, "+447700900123"},
    {3, 1, 100, 0, "+447700900789"},
    {4, 0, 130, 600, "+447700900999"},
    {5, 1, 170, 75, "+447700900555"},
}};

// The newer sample keeps ZCALLRECORD (iOS 17 layout), the older one the
// `call` table of call_history.db.
std::string CallsSql(BackupGeneration generation) {
  std::string sql;
  if (generation == BackupGeneration::kManifestDb) {
    sql +=
        std::string(ios_layouts::kCallRecord17) + ";" + std::string(ios_layouts::kCallHandle) + ";";
    for (const SampleCall& c : kCalls) {
      // ZANSWERED is 1 when the call lasted, ZORIGINATED is 1 for outgoing calls, ZDATE gets a .25
      // fraction and ZDURATION is written as a real.
      sql +=
          "INSERT INTO ZCALLRECORD (Z_PK, Z_ENT, Z_OPT, ZANSWERED, ZCALL_CATEGORY, ZCALLTYPE, "
          "ZDISCONNECTED_CAUSE, ZFACE_TIME_DATA, ZHANDLE_TYPE, ZNUMBER_AVAILABILITY, "
          "ZORIGINATED, ZREAD, ZDATE, ZDURATION, ZADDRESS, ZISO_COUNTRY_CODE, ZLOCATION, "
          "ZSERVICE_PROVIDER, ZUNIQUE_ID) VALUES (" +
          std::to_string(c.id) + ", 2, 1, " + (c.duration > 0 ? "1" : "0") +
          ", 1, 1, 0, 0, 2, 0, " + std::to_string(c.incoming ? 0 : 1) + ", 1, " +
          std::to_string(AppleSeconds(BackupGeneration::kManifestDb, c.minutes)) + ".25, " +
          std::to_string(c.duration) + ".0, " + Quoted(c.address) +
          ", 'gb', 'United Kingdom', 'com.apple.Telephony', '" + Guid(700 + c.id) + "');";
      // One ZHANDLE row per call, with the call's id and its address twice.
      sql += "INSERT INTO ZHANDLE VALUES (" + std::to_string(c.id) + ", 3, 1, 2, " +
             Quoted(c.address) + ", " + Quoted(c.address) + ");";
    }
    // Runs after all inserts.
    sql += "DELETE FROM ZCALLRECORD WHERE Z_PK IN (2, 4);";
  } else {
    sql += std::string(ios_layouts::kCall) + ";" + std::string(ios_layouts::kCallData) + ";";
    // The date is in Unix seconds. For example, call 1 at minute 10 gives 482835600 + 600 +
    // 978307200 = 1461143400.
    for (const SampleCall& c : kCalls) {
      // flags: 4 = incoming, 5 = outgoing (bit 0 set for calls the phone made).
      sql +=
          "INSERT INTO call (ROWID, address, date, duration, flags, id, name, country_code, "
          "network_code, read, assisted, originalAddress, answered) VALUES (" +
          std::to_string(c.id) + ", " + Quoted(c.address) + ", " +
          std::to_string(AppleSeconds(BackupGeneration::kManifestMbdb, c.minutes) + kUnixToApple) +
          ", " + std::to_string(c.duration) + ", " + (c.incoming ? "4" : "5") +
          ", -1, NULL, '234', '15', 1, 0, " + Quoted(c.address) + ", " +
          (c.duration > 0 ? "1" : "0") + ");";
    }
    sql += "DELETE FROM call WHERE ROWID IN (2, 4);";
  }
  return sql;
}

// The ZSTORE row 1 is the account that every note's ZSTORE column points at.
std::string NotesSql(BackupGeneration generation) {
  std::string sql = std::string(ios_layouts::kNoteBody) + ";" + std::string(ios_layouts::kNote) +
                    ";" + std::string(ios_layouts::kNoteAccount) +
                    ";"
                    "INSERT INTO ZSTORE VALUES (1, 5, 1, 1, 'LocalAccount', 'On My iPhone');";
  struct Row {
    int id, minutes;
    const char *title, *body;
  };
  // The bodies are already HTML-escaped; Quoted only doubles single quotes.
  const Row rows[] = {
      {1, 200, "Shopping list",
       "<div>Shopping list</div><div>Milk</div><div>Bread &amp; butter</div><div>Apples</div>"},
      {2, 260, "Books to read", "Books to read<br>The Lighthouse Keeper<br>Tides &lt;2nd ed&gt;"},
      {3, 320, "Gift ideas", "<div>Gift ideas</div><div>Scarf for Ann, a kite for the kids</div>"},
      {4, 380, "Wi-Fi password",
       "<div>Wi-Fi password</div><div>Deleted later: cottage network is Seaview, key "
       "kelp-4412</div>"},
  };
  for (const Row& r : rows) {
    const std::string date = std::to_string(AppleSeconds(generation, r.minutes));
    // ZNOTEBODY.ZOWNER and ZNOTE.ZBODY both equal the id, pairing each note with its body.
    // ZINTEGERID is 100 + id.
    sql += "INSERT INTO ZNOTEBODY (Z_PK, Z_ENT, Z_OPT, ZOWNER, ZCONTENT) VALUES (" +
           std::to_string(r.id) + ", 4, 1, " + std::to_string(r.id) + ", " + Quoted(r.body) + ");";
    sql +=
        "INSERT INTO ZNOTE (Z_PK, Z_ENT, Z_OPT, ZCONTAINSCJK, ZCONTENTTYPE, ZDELETEDFLAG, "
        "ZINTEGERID, ZSTORE, ZBODY, ZMODIFICATIONDATE, ZCREATIONDATE, ZGUID, ZSUMMARY, ZTITLE) "
        "VALUES (" +
        std::to_string(r.id) + ", 3, 1, 0, 0, 0, " + std::to_string(100 + r.id) + ", 1, " +
        std::to_string(r.id) + ", " + date + ", " + date + ", '" + Guid(800 + r.id) + "', " +
        Quoted(r.title) + ", " + Quoted(r.title) + ");";
  }
  // Note 4 is deleted from both tables after every insert.
  sql += "DELETE FROM ZNOTE WHERE Z_PK = 4; DELETE FROM ZNOTEBODY WHERE Z_PK = 4;";
  return sql;
}

// ChatStorage.sqlite with the 34-column ZWAMESSAGE of the documented store.
std::string WhatsAppSql(BackupGeneration generation) {
  // Session 1 is the one-to-one chat with Ann; session 2 is the group, with its two members below.
  // Media item 1 belongs to message 3.
  std::string sql =
      std::string(ios_layouts::kWhatsAppMediaItem) + ";" +
      std::string(ios_layouts::kWhatsAppChatSession) + ";" +
      std::string(ios_layouts::kWhatsAppGroupMember) + ";" +
      std::string(ios_layouts::kWhatsAppMessage) +
      ";"
      "INSERT INTO ZWACHATSESSION (Z_PK, Z_ENT, Z_OPT, ZARCHIVED, ZMESSAGECOUNTER, ZREMOVED, "
      "ZSESSIONTYPE, ZUNREADCOUNT, ZCONTACTJID, ZPARTNERNAME) VALUES "
      "(1, 5, 1, 0, 4, 0, 0, 0, '447700900123@s.whatsapp.net', 'Ann Carter'), "
      "(2, 5, 1, 0, 4, 0, 1, 0, '447700900456-1459846153@g.us', 'Sunday football');"
      "INSERT INTO ZWAGROUPMEMBER (Z_PK, Z_ENT, Z_OPT, ZISACTIVE, ZISADMIN, ZCHATSESSION, "
      "ZCONTACTNAME, ZFIRSTNAME, ZMEMBERJID) VALUES "
      "(1, 7, 1, 1, 1, 2, 'Bob Hughes', 'Bob', '447700900456@s.whatsapp.net'), "
      "(2, 7, 1, 1, 0, 2, 'Carol Price', 'Carol', '447700900789@s.whatsapp.net');"
      "INSERT INTO ZWAMEDIAITEM (Z_PK, Z_ENT, Z_OPT, ZFILESIZE, ZMESSAGE, ZMEDIALOCALPATH, "
      "ZTITLE) VALUES (1, 6, 1, 1234, 3, 'Media/447700900123@s.whatsapp.net/a/b/photo.jpg', "
      "'Boats in the harbour');";
  struct Row {
    int id, chat, member, fromMe, media, minutes;
    const char* text;
  };
  // A member of 0 gives a NULL ZGROUPMEMBER, which covers the one-to-one chat and the phone's own
  // group messages. Message 3 is the photo, with no text. Messages 4 and 8 are deleted at the end.
  const Row rows[] = {
      {1, 1, 0, 0, 0, 400, "Did you get the ferry tickets?"},
      {2, 1, 0, 1, 0, 402, "Got them, 9:15 from the pier."},
      {3, 1, 0, 1, 1, 404, nullptr},
      {4, 1, 0, 0, 0, 406, "Deleted later: the code for the locker is 2580, do not share it."},
      {5, 2, 1, 0, 0, 500, "Pitch is booked for Sunday 10am."},
      {6, 2, 2, 0, 0, 502, "I can bring the bibs and the cones."},
      {7, 2, 0, 1, 0, 504, "Count me in!"},
      {8, 2, 2, 0, 0, 506, "Deleted later: sorry, wrong group, that was meant for my sister."},
  };
  for (const Row& r : rows) {
    const std::string date = std::to_string(AppleSeconds(generation, r.minutes));
    // Media rows get ZMESSAGETYPE 1. ZSORT is the id, and ZSTANZAID is '3EB0' followed by 7000 +
    // id, for example 3EB07001.
    sql +=
        "INSERT INTO ZWAMESSAGE (Z_PK, Z_ENT, Z_OPT, ZISFROMME, ZMESSAGESTATUS, ZMESSAGETYPE, "
        "ZSORT, ZCHATSESSION, ZGROUPMEMBER, ZMEDIAITEM, ZMESSAGEDATE, ZSENTDATE, ZFROMJID, "
        "ZSTANZAID, ZTEXT) VALUES (" +
        std::to_string(r.id) + ", 9, 1, " + std::to_string(r.fromMe) + ", 8, " +
        (r.media ? "1" : "0") + ", " + std::to_string(r.id) + ", " + std::to_string(r.chat) + ", " +
        (r.member ? std::to_string(r.member) : "NULL") + ", " +
        (r.media ? std::to_string(r.media) : "NULL") + ", " + date + ", " + date + ", " +
        (r.chat == 1 ? "'447700900123@s.whatsapp.net'" : "'447700900456-1459846153@g.us'") +
        ", '3EB0" + std::to_string(7000 + r.id) + "', " + (r.text ? Quoted(r.text) : "NULL") + ");";
  }
  sql += "DELETE FROM ZWAMESSAGE WHERE Z_PK IN (4, 8);";
  return sql;
}

constexpr std::string_view kSpringboardPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>SBAutoLockTime</key>
	<integer>60</integer>
	<key>SBShowBatteryPercentage</key>
	<true/>
</dict>
</plist>
)";

constexpr std::string_view kJournalEntry =
    "Saturday: walked to the lighthouse with Ann & Bob, fish and chips after.\n";

}  // namespace

// The bytes are captured once; each call returns a copy and ignores the scratch folder.
SampleFile FileFromBytes(std::string domain, std::string relativePath, std::vector<uint8_t> bytes) {
  return {std::move(domain), std::move(relativePath),
          [bytes = std::move(bytes)](const std::filesystem::path&) { return bytes; }};
}

SampleFile FileFromText(std::string domain, std::string relativePath, std::string_view text) {
  return FileFromBytes(std::move(domain), std::move(relativePath),
                       std::vector<uint8_t>(text.begin(), text.end()));
}

SampleFile FileMadeAtRunTime(std::string domain, std::string relativePath, MakeBytes makeBytes) {
  return {std::move(domain), std::move(relativePath), std::move(makeBytes)};
}

// The newer generation also decides the call history file and its domain, the WhatsApp store's
// location and the journal app's domain. Database files are listed with their scripts, but only
// built when their bytes are asked for.
std::vector<SampleFile> SampleFiles(BackupGeneration generation) {
  const bool newer = generation == BackupGeneration::kManifestDb;
  std::vector<SampleFile> files;
  files.push_back(FileFromText("HomeDomain", "Library/Preferences/com.apple.springboard.plist",
                               kSpringboardPlist));

  // Camera Roll and Photo Stream.
  files.push_back(
      FileMadeAtRunTime("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.PNG", MakeScreenshotPng));
  files.push_back(FileFromBytes("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0002.JPG",
                                MakeJpeg(false, "Harbour at low tide")));
  files.push_back(FileFromBytes("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0003.JPG",
                                MakeJpeg(true, "Lighthouse from the beach")));
  files.push_back(
      FileFromBytes("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0004.MOV", MakeMovie(true, 3)));
  files.push_back(FileFromBytes("MediaDomain",
                                "Media/PhotoStreamsData/1234567/100APPLE/IMG_0201.JPG",
                                MakeJpeg(true, "Shared album: family lunch")));
  files.push_back(FileFromBytes("MediaDomain",
                                "Media/PhotoStreamsData/1234567/100APPLE/IMG_0200.JPG",
                                MakeJpeg(false, "Shared album: kite festival")));

  // The app databases.
  files.push_back(FileMadeAtRunTime("HomeDomain", "Library/SMS/sms.db",
                                    Database("sms.db", MessagesSql(generation))));
  files.push_back(FileMadeAtRunTime("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
                                    Database("AddressBook.sqlitedb", ContactsSql(generation))));
  // The newer generation keeps call history in HomeDomain, the older one in WirelessDomain, and
  // each uses its matching script layout.
  if (newer) {
    files.push_back(FileMadeAtRunTime("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
                                      Database("CallHistory.storedata", CallsSql(generation))));
  } else {
    files.push_back(FileMadeAtRunTime("WirelessDomain", "Library/CallHistory/call_history.db",
                                      Database("call_history.db", CallsSql(generation))));
  }
  files.push_back(FileMadeAtRunTime("HomeDomain", "Library/Notes/notes.sqlite",
                                    Database("notes.sqlite", NotesSql(generation))));
  // The WhatsApp store moves from the app's own domain to its shared group domain in the newer
  // generation.
  if (newer) {
    files.push_back(FileMadeAtRunTime("AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
                                      "ChatStorage.sqlite",
                                      Database("ChatStorage.sqlite", WhatsAppSql(generation))));
  } else {
    files.push_back(FileMadeAtRunTime("AppDomain-net.whatsapp.WhatsApp",
                                      "Documents/ChatStorage.sqlite",
                                      Database("ChatStorage.sqlite", WhatsAppSql(generation))));
  }

  // Message attachments, named as the attachment rows name them.
  files.push_back(FileFromBytes("MediaDomain", AttachmentPath(kAttachments[0]),
                                MakeJpeg(false, "Lighthouse walk")));
  // Both attachment files are named by AttachmentPath, so their paths equal the attachment rows'
  // filenames.
  files.push_back(
      FileFromBytes("MediaDomain", AttachmentPath(kAttachments[1]), MakeMovie(true, 5)));

  // Files of two apps, and WhatsApp media.
  files.push_back(
      FileFromText(newer ? "AppDomain-com.example.journal" : "AppDomain-com.example.diary",
                   "Documents/entry.txt", kJournalEntry));
  files.push_back(FileFromBytes(
      newer ? "AppDomain-com.example.journal" : "AppDomain-com.example.diary",
      "Documents/Photos/cover.png", MakePng(20, 0x30, "Journal cover: a blue and green ramp.")));
  files.push_back(FileFromBytes("AppDomain-com.example.Reader", "Documents/Covers/tides.jpg",
                                MakeJpeg(false, "Book cover: The Lighthouse Keeper")));
  files.push_back(FileFromBytes("AppDomain-com.example.Reader", "Library/Trailers/trailer.mov",
                                MakeMovie(false, 12)));  // MP4 content under a .mov name
  // The path ends in the ZMEDIALOCALPATH of media item 1 in ChatStorage.sqlite.
  files.push_back(FileFromBytes("AppDomain-net.whatsapp.WhatsApp",
                                "Library/Media/447700900123@s.whatsapp.net/a/b/photo.jpg",
                                MakeJpeg(true, "WhatsApp photo: boats in the harbour")));
  files.push_back(FileFromBytes("AppDomain-net.whatsapp.WhatsApp",
                                "Library/Media/447700900456-1459846153@g.us/c/d/pitch.png",
                                MakePng(16, 0x20, "WhatsApp picture: the football pitch.")));
  return files;
}

// ---- The current phone ---------------------------------------------------------

namespace {

// The photo library of an iOS 17 phone (Core Data column order: integers,
// keys of related rows, times and reals, texts). Dates are seconds since
// 2001: 737000000 is 2024-05-10 02:13:20 UTC.
const std::string kPhotoLibrarySql =
    std::string(ios_layouts::kPhotoAsset17) + ";" +
    std::string(ios_layouts::kPhotoAdditionalAttributes17) +
    ";"
    "CREATE INDEX ZASSET_ZTRASHEDSTATE ON ZASSET (ZTRASHEDSTATE);"
    "INSERT INTO ZASSET (Z_PK, Z_ENT, Z_OPT, ZCOMPLETE, ZKIND, ZKINDSUBTYPE, ZTRASHEDSTATE, "
    "ZADDITIONALATTRIBUTES, ZADDEDDATE, ZDATECREATED, ZDURATION, ZLATITUDE, ZLONGITUDE, "
    "ZTRASHEDDATE, ZDIRECTORY, ZFILENAME, ZUNIFORMTYPEIDENTIFIER, ZUUID) VALUES "
    "(1, 3, 4, 1, 0, 2, 0, 1, 737000010, 737000000.25, 0, 50.0659, -5.7148, NULL, "
    "'DCIM/100APPLE', 'IMG_0101.HEIC', 'public.heic', 'C4A7E2B1-0D3F-4E5A-9B6C-7D8E9F0A1B21'),"
    "(2, 3, 6, 1, 0, 2, 1, 2, 737003610, 737003600, 0, 50.1183, -5.5375, 737900000, "
    "'DCIM/100APPLE', 'IMG_0102.HEIC', 'public.heic', 'C4A7E2B1-0D3F-4E5A-9B6C-7D8E9F0A1B22'),"
    "(3, 3, 4, 1, 0, 0, 0, 3, 737007210, 737007200, 0, 50.1, -5.54, NULL, "
    "'DCIM/100APPLE', 'IMG_0103.HEIC', 'public.heic', 'C4A7E2B1-0D3F-4E5A-9B6C-7D8E9F0A1B23'),"
    "(4, 3, 4, 1, 1, 0, 0, 4, 737010810, 737010800, 4.2, 50.1183, -5.5375, NULL, "
    "'DCIM/100APPLE', 'IMG_0104.MOV', 'com.apple.quicktime-movie', "
    "'C4A7E2B1-0D3F-4E5A-9B6C-7D8E9F0A1B24'),"
    "(5, 3, 4, 1, 0, 10, 0, 5, 737014410, 737014400, 0, -180, -180, NULL, "
    "'DCIM/100APPLE', 'IMG_0105.PNG', 'public.png', 'C4A7E2B1-0D3F-4E5A-9B6C-7D8E9F0A1B25'),"
    "(6, 3, 6, 1, 0, 0, 1, 6, 737018010, 737018000, 0, -180, -180, 737900100, "
    "'DCIM/100APPLE', 'IMG_0106.HEIC', 'public.heic', 'C4A7E2B1-0D3F-4E5A-9B6C-7D8E9F0A1B26');"
    "INSERT INTO ZADDITIONALASSETATTRIBUTES VALUES "
    "(1, 2, 1, 412345, 3600, 1, 'IMG_0101.HEIC', 'Europe/London'),"
    "(2, 2, 1, 398765, 3600, 2, 'IMG_0102.HEIC', 'Europe/London'),"
    "(3, 2, 1, 401234, 3600, 3, 'IMG_0103.HEIC', 'Europe/London'),"
    "(4, 2, 1, 2345678, 3600, 4, 'IMG_0104.MOV', 'Europe/London'),"
    "(5, 2, 1, 54321, 3600, 5, 'Screenshot 2024-05-10.png', 'Europe/London'),"
    "(6, 2, 1, 387654, 3600, 6, 'IMG_0106.HEIC', 'Europe/London');"
    // Purged after its 30 days in Recently Deleted; its file is still in DCIM.
    "DELETE FROM ZASSET WHERE Z_PK = 3;";

// 64 x 48, both even. Each call encodes the picture anew.
MakeBytes Heic(Rgb left, Rgb right) {
  return [left, right](const std::filesystem::path&) { return MakeHeic(64, 48, left, right); };
}

}  // namespace

// Files keep the newer sample's order, except for the replaced and dropped entries, and the
// current-phone files are appended after them.
std::vector<SampleFile> CurrentPhoneFiles() {
  std::vector<SampleFile> files;
  // The loop walks the temporary list by reference and moves the files it keeps out of it.
  for (SampleFile& file : SampleFiles(BackupGeneration::kManifestDb)) {
    // Every camera-roll file of the newer sample is dropped; the HEIC set below takes its place.
    if (file.domain == "CameraRollDomain") continue;
    // sms.db is replaced in place by the database and its log, so the log follows the database and
    // its cached build is filled when the database's bytes are made.
    if (file.relativePath == "Library/SMS/sms.db") {
      for (SampleFile& current : CurrentMessagesFiles()) files.push_back(std::move(current));
      continue;
    }
    files.push_back(std::move(file));
  }
  // Added alongside the older notes.sqlite, which stays in the list.
  files.push_back(CurrentNoteStoreFile());
  constexpr std::string_view kDcim = "Media/DCIM/100APPLE/";
  // These file names match the ZASSET rows of Photos.sqlite: IMG_0103 has lost its row, and
  // IMG_0106 has a row but no file.
  files.push_back(FileMadeAtRunTime("CameraRollDomain", std::string(kDcim) + "IMG_0101.HEIC",
                                    Heic({30, 90, 200}, {240, 240, 230})));  // sea and sand
  // In Recently Deleted: the photo and its Live Photo movie.
  files.push_back(FileMadeAtRunTime("CameraRollDomain", std::string(kDcim) + "IMG_0102.HEIC",
                                    Heic({200, 40, 40}, {250, 250, 250})));  // the lighthouse
  files.push_back(
      FileFromBytes("CameraRollDomain", std::string(kDcim) + "IMG_0102.MOV", MakeMovie(true, 3)));
  // Purged from the library; the backup still holds the file.
  files.push_back(FileMadeAtRunTime("CameraRollDomain", std::string(kDcim) + "IMG_0103.HEIC",
                                    Heic({60, 140, 60}, {120, 120, 120})));  // cliffs
  files.push_back(
      FileFromBytes("CameraRollDomain", std::string(kDcim) + "IMG_0104.MOV", MakeMovie(true, 4)));
  files.push_back(FileMadeAtRunTime("CameraRollDomain", std::string(kDcim) + "IMG_0105.PNG",
                                    MakeScreenshotPng));
  // IMG_0106.HEIC is in Recently Deleted too, but its file is not in the backup.
  files.push_back(FileMadeAtRunTime("CameraRollDomain", "Media/PhotoData/Photos.sqlite",
                                    Database("Photos.sqlite", kPhotoLibrarySql)));
  return files;
}

}  // namespace retrivo::sample
