#include "appdb_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace appdb_test {

SqliteFile::SqliteFile(const fs::path& file, int pageSize) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
    ADD_FAILURE() << "cannot create " << file;
    return;
  }
  // The page size is set before any table exists, since SQLite fixes it when the file is first
  // written; secure_delete and auto_vacuum off keep deleted cells readable in the file.
  Exec("PRAGMA page_size=" + std::to_string(pageSize) +
       "; PRAGMA auto_vacuum=NONE; PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE; PRAGMA "
       "synchronous=OFF;");
}

SqliteFile::~SqliteFile() {
  Close();
}

void SqliteFile::Exec(std::string_view sql) {
  if (!db_) return;
  char* error = nullptr;
  const std::string text(sql);
  // The statement is shown cut to 200 characters; SQLite allocates the error text and sqlite3_free
  // releases it, doing nothing when it is null.
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << (error ? error : "error") << " in: " << text.substr(0, 200);
  }
  sqlite3_free(error);
}

void SqliteFile::Close() {
  if (db_) sqlite3_close(db_);
  // Nulling the handle makes a second Close, and the destructor's Close, do nothing, and makes
  // later Exec calls return at once.
  db_ = nullptr;
}

void SetTimeZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Sql(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Each quote is doubled, so it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string Guid(int n) {
  char text[40];
  // The low 12 hex digits hold n; 255 gives ...-8C7D-0000000000FF. A 32-bit unsigned fits in 8
  // digits, so the result is always 36 characters.
  std::snprintf(text, sizeof text, "5A0C1E2D-3B4F-4A6B-8C7D-%012X", static_cast<unsigned>(n));
  return text;
}

fs::path SharedDataDir() {
  const fs::path dir = RETRIVO_SHARED_DATA_DIR;
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder give an empty path instead of
  // throwing.
  return fs::is_directory(dir, ec) ? dir : fs::path();
}

fs::path RealDataDir(std::string_view category) {
  const char* root = std::getenv("RETRIVO_REALDATA_DIR");
  const fs::path dir = fs::path(root ? root : "/work/realdata") / category;
  std::error_code ec;
  return fs::is_directory(dir, ec) ? dir : fs::path();
}

int64_t QueryCount(const std::string& name, int flags, const std::string& sql) {
  sqlite3* db = nullptr;
  int64_t count = -1;
  // count stays -1 when the open, the prepare or the step fails, or when the query yields no row.
  if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return count;
}

int64_t ImmutableCount(const fs::path& file, const std::string& sql) {
  // The immutable URI parameter takes effect only with SQLITE_OPEN_URI; it tells SQLite the file
  // cannot change, so it takes no locks and reads no journal.
  return QueryCount("file:" + file.string() + "?immutable=1",
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, sql);
}

}  // namespace appdb_test
