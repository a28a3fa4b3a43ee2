/*
 * Opens backup SQLite databases read-only and immutable once the file has passed CheckBackupFile,
 * and says why one could not be opened. OpenBackupDatabase checks the file, resolves its real
 * path, builds the URI with ImmutableDatabaseUri, and keeps the handle only on SQLITE_OK.
 */
#include "platform/backup_database.h"

#include <sqlite3.h>

#include <system_error>

namespace retrivo::platform {

void SqliteCloser::operator()(sqlite3* db) const {
  sqlite3_close(db);
}

std::string BackupDatabase::Reason() const {
  if (!file.opened()) return file.Reason();
  // A file that passed the check but has no handle failed inside the library, so sqliteError gives
  // the reason.
  if (db) return {};
  return std::string("cannot be read: ") + sqlite3_errstr(sqliteError);
}

std::string ImmutableDatabaseUri(const std::filesystem::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  std::string uri = "file:";
  for (const char c : absolute.string()) {
    const auto byte = static_cast<unsigned char>(c);
    // Any other byte, such as '?', '#', '%' or a space, would change how the URI is parsed. A
    // space becomes %20, and the byte 0xC3 becomes %C3.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    }
  }
  return uri + "?immutable=1";
}

BackupDatabase OpenBackupDatabase(const std::filesystem::path& file,
                                  const std::filesystem::path& root) {
  BackupDatabase database;
  database.file = CheckBackupFile(file, root);
  if (!database.file.opened()) return database;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(file, error);
  if (error) {
    // A path that cannot be resolved is reported as unreadable, carrying the filesystem's error
    // number.
    database.file.refusal = FileRefusal::kUnreadable;
    database.file.error = error.value();
    return database;
  }
  sqlite3* db = nullptr;
  database.sqliteError =
      sqlite3_open_v2(ImmutableDatabaseUri(real).c_str(), &db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (database.sqliteError == SQLITE_OK) {
    database.db.reset(db);
  } else {
    // The library can return a handle even when opening fails, so that handle is closed here.
    sqlite3_close(db);
  }
  return database;
}

}  // namespace retrivo::platform
