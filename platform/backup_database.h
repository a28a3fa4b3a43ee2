// Opening an SQLite database of a backup with the SQLite library (the
// manifest database and the probes of the call-history and chat databases;
// everything else is read by our own reader).
//
// The library opens files by name: it would follow a link and wait forever
// on a FIFO. So the file is first opened with OpenBackupFile (backup_file.h),
// which refuses both; then the library is given the file's real path (the
// links of the user's own folders resolved; below the root there are none,
// or the check would have refused the file) with SQLITE_OPEN_NOFOLLOW, which
// refuses a link anywhere in that path should one appear in between. The URI
// asks for a read-only, immutable database: nothing is ever written beside
// the user's file, and no journal or write-ahead log is applied.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/backup_file.h"

struct sqlite3;

namespace retrivo::platform {

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct BackupDatabase {
  SqliteHandle db;    // open when the file passed the check and the library opened it
  BackupFile file;    // the check; its refusal when the file did not pass
  int sqliteError{};  // the library's error when it could not open a file that passed

  [[nodiscard]] bool opened() const { return db != nullptr; }
  // file.Reason(), or "cannot be read: <the library's message>".
  [[nodiscard]] std::string Reason() const;
};

// Opens `file` (below `root`, as OpenBackupFile takes them) read-only and
// immutable.
[[nodiscard]] BackupDatabase OpenBackupDatabase(const std::filesystem::path& file,
                                                const std::filesystem::path& root = {});

// "file:<absolute path, percent-encoded>?immutable=1" for the library.
[[nodiscard]] std::string ImmutableDatabaseUri(const std::filesystem::path& file);

}  // namespace retrivo::platform
