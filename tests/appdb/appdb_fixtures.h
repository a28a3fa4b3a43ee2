// Fixtures of the app-database tests: temporary folders, databases written
// with the SQLite library the way the phone writes them (rows inserted, some
// deleted, no vacuum), and a fixed time zone.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/common/temp_folder.h"

namespace appdb_test {

namespace fs = std::filesystem;

// A private temporary folder, removed with everything in it.
using TempDir = ::retrivo::test::TempFolder;

// A database file written with the SQLite library: small pages, deleted
// bytes left in place (no secure delete, no vacuum), rollback journal.
class SqliteFile {
 public:
  explicit SqliteFile(const fs::path& file, int pageSize = 1024);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // Runs statements; a failure is a test failure naming the statement.
  void Exec(std::string_view sql);
  // Closes the connection (the file is complete afterwards).
  void Close();

 private:
  sqlite3* db_ = nullptr;
};

// Sets TZ and re-reads it.
void SetTimeZone(const char* tz);

// The whole file as bytes; "" when absent.
std::string ReadWholeFile(const fs::path& file);

// SQL text literal: the text between single quotes, quotes doubled.
std::string Sql(std::string_view text);

// A 36-character globally unique id made from a number.
std::string Guid(int n);

// Folder of the real sample databases, or "" when absent.
fs::path SharedDataDir();

// Folder `category` ("sms", "contacts", ...) of the collection of real public
// iOS databases ($RETRIVO_REALDATA_DIR, else /work/realdata), or "" when
// absent. Never copied into the repository.
fs::path RealDataDir(std::string_view category);

// The first column of the first row of `sql` on the database `name` opened
// with `flags` (sqlite3_open_v2); -1 when the database or the query fails.
int64_t QueryCount(const std::string& name, int flags, const std::string& sql);

// The same on `file`, opened read-only and immutable (nothing is ever written beside a real file,
// its log is not applied); -1 when the file or the query fails.
int64_t ImmutableCount(const fs::path& file, const std::string& sql);

}  // namespace appdb_test
