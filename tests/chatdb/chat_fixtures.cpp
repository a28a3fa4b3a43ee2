#include "chat_fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace retrivo::testing {

FixtureDb::FixtureDb(const std::filesystem::path& file, int pageSize) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
    ADD_FAILURE() << "cannot create " << file;
    return;
  }
  // The page size only takes effect on an empty database, so it must be set before the first table
  // is created.
  Exec("PRAGMA page_size=" + std::to_string(pageSize));
  Exec("PRAGMA secure_delete=OFF");
  Exec("PRAGMA auto_vacuum=NONE");
  Exec("PRAGMA journal_mode=DELETE");
  Exec("PRAGMA synchronous=OFF");  // test files need no durability
}

FixtureDb::~FixtureDb() {
  Close();
}

void FixtureDb::Close() {
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

void FixtureDb::Exec(std::string_view sql) {
  char* error = nullptr;
  // The copy gives sqlite3_exec the null-terminated text that a string_view does not promise.
  if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
}

void FixtureDb::CreateTable(std::string_view name, const std::vector<std::string>& columns) {
  std::string sql = "CREATE TABLE " + std::string(name) + " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columns[i];
    // A bare first name such as "id" becomes the row-id alias; a first column with a type after a
    // space, like "Z_PK INTEGER PRIMARY KEY", is used as written.
    if (i == 0 && columns[i].find(' ') == std::string::npos) sql += " INTEGER PRIMARY KEY";
  }
  Exec(sql + ")");
}

void FixtureDb::Insert(std::string_view table, int columnCount,
                       const std::map<int, Value>& values) {
  std::string sql = "INSERT INTO " + std::string(table) + " VALUES (";
  // For a columnCount of 3 this gives "VALUES (?, ?, ?)".
  for (int i = 0; i < columnCount; ++i) sql += i == 0 ? "?" : ", ?";
  sql += ")";
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return;
  }
  for (const auto& [position, value] : values) {
    // Map positions count from 0 and bind indexes from 1. Null values and absent positions bind
    // nothing, and unbound parameters are NULL in SQLite.
    const int index = position + 1;
    if (const auto* i = std::get_if<int64_t>(&value)) sqlite3_bind_int64(statement, index, *i);
    if (const auto* d = std::get_if<double>(&value)) sqlite3_bind_double(statement, index, *d);
    if (const auto* s = std::get_if<std::string>(&value)) {
      // The explicit size keeps embedded bytes, and SQLITE_TRANSIENT makes the library take its
      // own copy before s goes away.
      sqlite3_bind_text(statement, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    }
  }
  if (sqlite3_step(statement) != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
  sqlite3_finalize(statement);
}

std::vector<std::string> Columns(int count, const std::map<int, std::string>& named) {
  std::vector<std::string> columns;
  for (int i = 0; i < count; ++i) {
    auto it = named.find(i);
    if (it != named.end()) {
      columns.push_back(it->second);
    } else {
      // For example, Columns(3, {{2, "ZTEXT VARCHAR"}}) gives "c0 INTEGER PRIMARY KEY", "c1
      // INTEGER" and "ZTEXT VARCHAR".
      columns.push_back("c" + std::to_string(i) + (i == 0 ? " INTEGER PRIMARY KEY" : " INTEGER"));
    }
  }
  return columns;
}

void CorruptCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                 uint32_t seed, int flips, size_t keepBytes, size_t firstPageBytes) {
  std::ifstream in(source, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::mt19937 random(seed);
  // Bytes before firstPageBytes are never changed, and a file no longer than that is copied
  // unchanged. Drawn positions may repeat, so fewer than `flips` bytes can differ.
  if (bytes.size() > firstPageBytes) {
    std::uniform_int_distribution<size_t> where(firstPageBytes, bytes.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    for (int i = 0; i < flips; ++i) bytes[where(random)] = static_cast<char>(value(random));
  }
  // Truncation runs after the flips, so some flipped bytes can be cut away.
  if (keepBytes < bytes.size()) bytes.resize(keepBytes);
  std::ofstream(target, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Filler(std::string_view seed, size_t length) {
  std::string text;
  // For example, Filler("ab", 5) builds "ab ab " and then cuts it to "ab ab".
  while (text.size() < length) {
    text += seed;
    text += ' ';
  }
  text.resize(length);
  return text;
}

}  // namespace retrivo::testing
