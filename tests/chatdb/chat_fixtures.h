// Test databases written with the SQLite library: tables laid out like the
// chat apps' own, filled, then partly deleted so that the deleted rows stay
// in freeblocks, unallocated space and free pages.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tests/common/temp_folder.h"

namespace retrivo::testing {

// A private temporary folder, removed with everything in it.
using TempFolder = ::retrivo::test::TempFolder;

struct Null {};
using Value = std::variant<Null, int64_t, double, std::string>;

// One database file opened for writing with small pages, no secure delete
// and no auto-vacuum, so deleted content stays in the file.
class FixtureDb {
 public:
  explicit FixtureDb(const std::filesystem::path& file, int pageSize = 1024);
  ~FixtureDb();
  FixtureDb(const FixtureDb&) = delete;
  FixtureDb& operator=(const FixtureDb&) = delete;

  void Exec(std::string_view sql);
  // CREATE TABLE name (columns[0] INTEGER PRIMARY KEY, the others with the
  // given declared types; a column without a type after a space gets none).
  void CreateTable(std::string_view name, const std::vector<std::string>& columns);
  // INSERT with values by position; positions not given are NULL.
  void Insert(std::string_view table, int columnCount, const std::map<int, Value>& values);
  void Close();

 private:
  sqlite3* db_ = nullptr;
};

// Column definitions "c<i> INTEGER" for positions 0 .. count - 1, with the
// given names (and types) put at their positions; position 0 is the row-id
// alias.
[[nodiscard]] std::vector<std::string> Columns(int count, const std::map<int, std::string>& named);

// Copies `source` to `target` with `flips` bytes past the first page set to
// values of a fixed pseudo-random sequence (`seed`), and cut to `keepBytes`
// when that is smaller than the file.
void CorruptCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                 uint32_t seed, int flips, size_t keepBytes, size_t firstPageBytes = 1024);

// A text of `length` characters made from `seed`, for filling pages.
[[nodiscard]] std::string Filler(std::string_view seed, size_t length);

}  // namespace retrivo::testing
