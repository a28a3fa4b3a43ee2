// Databases for the reader's tests, written with the SQLite library into a
// private temporary folder, and small hand-built pages.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/common/temp_folder.h"

namespace retrivo::dbrecovery::testing {

// A private temporary folder, removed with everything in it.
using TempFolder = ::retrivo::test::TempFolder;

// A database being written: no vacuum, secure_delete off, rollback journal.
class TestDatabase {
 public:
  TestDatabase(const std::filesystem::path& file, int pageSize);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Runs SQL; fails the current test on an error.
  void Exec(const std::string& sql);
  // Runs a query and returns its first column as integers.
  std::vector<int64_t> Integers(const std::string& sql);
  void Close();
  [[nodiscard]] sqlite3* Handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The row a generated table holds for row id `id`: unique texts ("n<id>-..."
// marks it), numbers and a blob of lengths that vary with the id and `seed`.
struct GeneratedRow {
  int64_t id = 0;
  std::string name;
  int64_t count = 0;
  double score = 0;
  std::string note;
  std::vector<uint8_t> data;
};
GeneratedRow MakeRow(int64_t id, uint32_t seed, int maxNote);

// Creates "items(id INTEGER PRIMARY KEY, name TEXT, count INTEGER, score
// REAL, note TEXT, data BLOB)" and inserts rows 1..rows.
void FillItems(TestDatabase& db, int rows, uint32_t seed, int maxNote);

// Bytes of a file.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& file);
bool Contains(const std::vector<uint8_t>& haystack, const std::string& needle);

}  // namespace retrivo::dbrecovery::testing
