/*
 * Builds a fake backup folder on disk for scan tests. Each added file or SQLite database is stored
 * under the SHA-1 of "domain-relativePath", and its domain and path are kept in entries_. Finish
 * then writes a manifest from those entries, either SQLite or the binary form, plus an Info.plist.
 * Every file must therefore be added before Finish is called.
 */
#include "fixture_backup.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <fstream>
#include <stdexcept>

#include "scan_fixtures.h"

namespace retrivo::test {

std::string FileIdOf(std::string_view domainPath) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest sets `length` to the SHA-1 size of 20 bytes, so the loop below emits 40 hex
  // characters, high nibble first: byte 0xA3 becomes "a3".
  EVP_Digest(domainPath.data(), domainPath.size(), digest, &length, EVP_sha1(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

FixtureBackup::FixtureBackup(std::filesystem::path folder, Generation generation)
    : folder_(std::move(folder)), generation_(generation) {
  std::filesystem::create_directories(folder_);
}

std::filesystem::path FixtureBackup::StoredPath(std::string_view domainPath) const {
  const std::string id = FileIdOf(domainPath);
  // The SQLite-manifest layout shards by the first two hex digits, so an id starting "3f" lives at
  // folder/3f/<id>; the other layout stores every file flat in the folder.
  if (generation_ == Generation::kManifestDb) return folder_ / id.substr(0, 2) / id;
  return folder_ / id;
}

void FixtureBackup::AddFile(std::string_view domain, std::string_view relativePath,
                            const std::vector<uint8_t>& bytes) {
  // The pair is kept in the same "domain-relativePath" form that Finish hashes again, so each
  // manifest id matches the stored file name.
  entries_.push_back({std::string(domain), std::string(relativePath)});
  WriteFile(StoredPath(std::string(domain) + "-" + std::string(relativePath)), bytes);
}

namespace {

void Exec(sqlite3* db, std::string_view sql) {
  char* error = nullptr;
  // sqlite3_exec runs the ";"-separated statements in order and stops at the first failure; the
  // exception carries SQLite's message and at most 120 characters of the script.
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(message + " in: " + std::string(sql.substr(0, 120)));
  }
}

}  // namespace

void FixtureBackup::AddDatabase(std::string_view domain, std::string_view relativePath,
                                std::string_view sql) {
  entries_.push_back({std::string(domain), std::string(relativePath)});
  const std::filesystem::path path =
      StoredPath(std::string(domain) + "-" + std::string(relativePath));
  std::filesystem::create_directories(path.parent_path());
  // Removing an older file makes sqlite3_open start an empty database instead of running the
  // script on top of one.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // With secure_delete off SQLite does not overwrite freed space, so rows the script deletes stay
  // readable in the file for recovery tests.
  Exec(db, "PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE; PRAGMA auto_vacuum=NONE;");
  Exec(db, sql);
  sqlite3_close(db);
}

namespace {

void PutString(std::string& out, std::string_view text) {
  // The length goes first as two big-endian bytes, so "Media" is preceded by 0x00 0x05; only
  // lengths up to 65535 come out exact.
  out += static_cast<char>(text.size() >> 8);
  out += static_cast<char>(text.size() & 0xFF);
  out += text;
}

void PutBytes(std::string& out, uint64_t value, int count) {
  // Writes the low `count` bytes of `value`, most significant first: 501 with count 4 gives 00 00
  // 01 F5.
  for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void FixtureBackup::Finish(std::string_view productVersion) {
  if (generation_ == Generation::kManifestDb) {
    const auto path = folder_ / "Manifest.db";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db,
         "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags "
         "INTEGER, file BLOB); CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
    for (const Entry& entry : entries_) {
      // Domains and paths are pasted between single quotes, so they must contain none; the
      // Properties table stays empty.
      const std::string id = FileIdOf(entry.domain + "-" + entry.relativePath);
      Exec(db, "INSERT INTO Files VALUES ('" + id + "', '" + entry.domain + "', '" +
                   entry.relativePath + "', 1, NULL)");
    }
    sqlite3_close(db);
  } else {
    // After the "mbdb" magic and two header bytes, each entry becomes one record, in the order the
    // entries were added.
    std::string mbdb = "mbdb";
    mbdb += '\x05';
    mbdb += '\x00';
    for (const Entry& entry : entries_) {
      PutString(mbdb, entry.domain);
      PutString(mbdb, entry.relativePath);
      PutBytes(mbdb, 0xFFFF, 2);  // link target: absent
      PutBytes(mbdb, 0xFFFF, 2);  // data hash
      PutBytes(mbdb, 0xFFFF, 2);  // encryption key
      PutBytes(mbdb, 0x81A4, 2);  // regular file, 0644
      PutBytes(mbdb, 0, 8);       // inode
      PutBytes(mbdb, 501, 4);
      PutBytes(mbdb, 501, 4);
      for (int i = 0; i < 3; ++i) PutBytes(mbdb, 0, 4);  // three times
      PutBytes(mbdb, 0, 8);                              // size
      PutBytes(mbdb, 4, 1);                              // protection class
      PutBytes(mbdb, 0, 1);                              // no properties
    }
    std::ofstream(folder_ / "Manifest.mbdb", std::ios::binary) << mbdb;
  }
  std::ofstream plist(folder_ / "Info.plist");
  plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "\t<key>Display Name</key>\n\t<string>Test Phone</string>\n"
        << "\t<key>Last Backup Date</key>\n\t<date>2021-03-04T05:06:07Z</date>\n"
        << "\t<key>Phone Number</key>\n\t<string>+1 555 0100</string>\n"
        << "\t<key>Product Version</key>\n\t<string>" << productVersion << "</string>\n"
        << "\t<key>Serial Number</key>\n\t<string>F00TESTSERIAL</string>\n"
        << "</dict>\n</plist>\n";
}

}  // namespace retrivo::test
