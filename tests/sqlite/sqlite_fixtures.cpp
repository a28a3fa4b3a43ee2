#include "tests/sqlite/sqlite_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/paths.h"

namespace retrivo::dbrecovery::testing {

TestDatabase::TestDatabase(const std::filesystem::path& file, int pageSize) {
  EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  // SQLite applies page_size only while the database is still empty; on an existing file it has no
  // effect. With auto_vacuum and secure_delete off, freed cells keep their bytes.
  Exec("PRAGMA page_size=" + std::to_string(pageSize));
  Exec("PRAGMA auto_vacuum=NONE");
  Exec("PRAGMA secure_delete=OFF");
  Exec("PRAGMA journal_mode=DELETE");
  Exec("PRAGMA synchronous=OFF");  // nothing here needs to survive a power cut
}

TestDatabase::~TestDatabase() {
  Close();
}

void TestDatabase::Close() {
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

void TestDatabase::Exec(const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
  // `error` may stay null, so an empty string is printed instead.
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (error ? error : "");
  sqlite3_free(error);
}

std::vector<int64_t> TestDatabase::Integers(const std::string& sql) {
  std::vector<int64_t> out;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  // A failed prepare leaves `statement` null and the loop is skipped.
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    out.push_back(sqlite3_column_int64(statement, 0));
  }
  sqlite3_finalize(statement);
  return out;
}

GeneratedRow MakeRow(int64_t id, uint32_t seed, int maxNote) {
  // Mixing the seed with the id gives each row its own stream, independent of which other rows are
  // generated.
  std::mt19937 random(seed * 7919u + uint32_t(id));
  GeneratedRow row;
  row.id = id;
  // The id followed by "-" keeps names unique, and 0 to 23 repeated letters vary their length.
  row.name = "n" + std::to_string(id) + "-" + std::string(random() % 24, char('a' + id % 26));
  const int64_t magnitudes[] = {0, 1, 127, 300, 70000, 10000000, 5000000000LL, -42};
  row.count = magnitudes[random() % 8] + int64_t(random() % 3);
  // A quarter of rows get 0.0; FillItems stores those as NULL when id % 3 == 0.
  row.score = (random() % 4 == 0) ? 0.0 : double(random() % 100000) / 7.0;
  const int noteLength = maxNote > 0 ? int(random() % uint32_t(maxNote + 1)) : 0;
  row.note = "note " + std::to_string(id) + " ";
  static constexpr char kWords[] = "the quick brown fox jumps over the lazy dog ";
  for (int i = 0; i < noteLength; ++i) row.note += kWords[(i + id) % (sizeof kWords - 1)];
  // From 0 to 11 bytes; FillItems stores an empty blob as NULL.
  row.data.resize(random() % 12);
  for (auto& b : row.data) b = uint8_t(random());
  return row;
}

void FillItems(TestDatabase& db, int rows, uint32_t seed, int maxNote) {
  db.Exec(
      "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, count INTEGER, score REAL, "
      "note TEXT, data BLOB)");
  db.Exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.Handle(), "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &insert,
                               nullptr),
            SQLITE_OK);
  for (int64_t id = 1; id <= rows; ++id) {
    const GeneratedRow row = MakeRow(id, seed, maxNote);
    sqlite3_bind_int64(insert, 1, row.id);
    sqlite3_bind_text(insert, 2, row.name.c_str(), int(row.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 3, row.count);
    if (row.score == 0.0 && id % 3 == 0) {
      sqlite3_bind_null(insert, 4);
    } else {
      sqlite3_bind_double(insert, 4, row.score);
    }
    sqlite3_bind_text(insert, 5, row.note.c_str(), int(row.note.size()), SQLITE_TRANSIENT);
    if (row.data.empty()) {
      sqlite3_bind_null(insert, 6);
    } else {
      sqlite3_bind_blob(insert, 6, row.data.data(), int(row.data.size()), SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // Resetting lets the prepared statement run again with the next row's bindings.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  db.Exec("COMMIT");
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Contains(const std::vector<uint8_t>& haystack, const std::string& needle) {
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace retrivo::dbrecovery::testing
