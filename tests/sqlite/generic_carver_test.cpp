// Generic carving: columns from CREATE TABLE, every value kind, the errors
// users meet, the carve command's JSON contract, and the fuzzer's kept
// inputs replayed.
#include "dbrecovery/sqlite/generic_carver.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include "fuzz/sqlite_reader_input.h"
#include "tests/sqlite/sqlite_fixtures.h"

namespace retrivo::dbrecovery {
namespace {

using testing::TempFolder;
using testing::TestDatabase;

// Each case pairs a CREATE TABLE statement with the column names the parser must return, the
// row-id alias column's index and the WITHOUT ROWID flag. The statements mix quoted names, table
// constraints, comments holding commas and a virtual table.
TEST(TableSchema, ReadsColumnsFromCreateTable) {
  struct Case {
    const char* sql;
    std::vector<std::string> columns;
    // Index of the column that aliases the row id. In these cases only INTEGER PRIMARY KEY,
    // written on the column or as PRIMARY KEY(b), gives one. A composite key, DESC, an INT type or
    // no key gives -1.
    int alias;
    bool withoutRowId;
  } cases[] = {
      {"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INT)", {"id", "name", "n"}, 0, false},
      {"CREATE TABLE \"odd name\"(\"a b\" TEXT, [c] VARCHAR(20, 3) NOT NULL, `d`, e DEFAULT (1+2))",
       {"a b", "c", "d", "e"},
       -1,
       false},
      {"CREATE TABLE t(a TEXT, b INTEGER, PRIMARY KEY(b), UNIQUE(a), CHECK (b > 0))",
       {"a", "b"},
       1,
       false},
      {"CREATE TABLE t(a TEXT, b INTEGER, PRIMARY KEY(a, b))", {"a", "b"}, -1, false},
      {"CREATE TABLE t(id INTEGER PRIMARY KEY DESC, v)", {"id", "v"}, -1, false},
      {"CREATE TABLE t(id INT PRIMARY KEY, v)", {"id", "v"}, -1, false},
      {"CREATE TABLE t(k TEXT PRIMARY KEY, v) WITHOUT ROWID", {"k", "v"}, -1, true},
      {"CREATE TABLE t( -- comment, with a comma\n a /* b, c */ TEXT, CONSTRAINT x UNIQUE (a))",
       {"a"},
       -1,
       false},
      {"CREATE VIRTUAL TABLE f USING fts4(body, subject, tokenize=porter)",
       {"body", "subject"},
       -1,
       false},
  };
  // The ASSERT on has_value ends the test before schema-> is dereferenced on a failed parse.
  for (const Case& c : cases) {
    const auto schema = ParseCreateTable(c.sql);
    ASSERT_TRUE(schema.has_value()) << c.sql;
    EXPECT_EQ(schema->columns, c.columns) << c.sql;
    EXPECT_EQ(schema->rowIdAliasColumn, c.alias) << c.sql;
    EXPECT_EQ(schema->withoutRowId, c.withoutRowId) << c.sql;
  }
  // A statement with no column list and an empty string both give no schema, not an empty one.
  EXPECT_FALSE(ParseCreateTable("CREATE TABLE t").has_value());
  EXPECT_FALSE(ParseCreateTable("").has_value());
  (void)ParseCreateTable("CREATE TABLE t(\"unterminated");  // ends without reading past
}

// One live row holds one value of each storage kind. A third row is deleted, so the carver must
// also recover it from the leftover bytes.
TEST(GenericCarver, ReturnsEveryValueKindAndTheRowIdOfTheAlias) {
  TempFolder folder;
  const auto file = folder.Path() / "kinds.db";
  {
    TestDatabase db(file, 4096);
    // id is INTEGER PRIMARY KEY, so its value is the cell's row id rather than a record field.
    db.Exec("CREATE TABLE Kinds(id INTEGER PRIMARY KEY, t TEXT, i INTEGER, r REAL, b BLOB, n)");
    db.Exec("INSERT INTO Kinds VALUES(7, 'caf\xC3\xA9', -5, 2.0, x'00ff10', NULL)");
    db.Exec("INSERT INTO Kinds VALUES(9, '', 1234567890123, 0.25, x'', 3)");
    db.Exec("INSERT INTO Kinds VALUES(11, 'gone row text', 42, 7.5, x'abcd', 'x')");
    // Row 11 was written and then deleted. Its cell is freed but its bytes stay in the page for
    // the carver to find.
    db.Exec("DELETE FROM Kinds WHERE id = 11");
  }
  CarvedTable table;
  std::string error;
  ASSERT_EQ(CarveTableOfFile(file, "kinds", table, error), kStatusOk) << error;  // any case
  ASSERT_EQ(table.liveRows, 2u);
  ASSERT_EQ(table.deletedRows, 1u);
  ASSERT_EQ(table.rows.size(), 3u);
  // Live rows come first, here in row-id order (7, then 9), and the deleted row comes last.
  const CarvedRow& first = table.rows[0];
  EXPECT_EQ(first.deleted, 0);
  EXPECT_EQ(first.rowId, 7u);
  EXPECT_EQ(first.values[0], CarvedValue(int64_t(7)));
  EXPECT_EQ(first.values[1], CarvedValue(std::string("caf\xC3\xA9")));
  EXPECT_EQ(first.values[2], CarvedValue(int64_t(-5)));
  EXPECT_EQ(first.values[3], CarvedValue(2.0));  // stored as an integer, read as REAL
  EXPECT_EQ(first.values[4], CarvedValue(CarvedBlob{{0x00, 0xff, 0x10}}));
  EXPECT_EQ(first.values[5], CarvedValue(std::monostate{}));
  EXPECT_EQ(table.rows[1].values[2], CarvedValue(int64_t(1234567890123)));
  // A deleted row is carved without its row id. So rowId is 0 and the alias column, whose value
  // comes from the row id, reads as NULL.
  const CarvedRow& gone = table.rows[2];
  EXPECT_EQ(gone.deleted, 1);
  EXPECT_EQ(gone.rowId, 0u);
  EXPECT_EQ(gone.values[0], CarvedValue(std::monostate{}));
  EXPECT_EQ(gone.values[1], CarvedValue(std::string("gone row text")));
  EXPECT_EQ(gone.values[3], CarvedValue(7.5));
  // Column n held the text 'x', so a column with no declared type keeps whatever kind was stored.
  EXPECT_EQ(gone.values[5], CarvedValue(std::string("x")));
}

// Every failure a user can hit must come with an error string naming the cause, not just a status.
TEST(GenericCarver, ClearErrors) {
  TempFolder folder;
  const auto file = folder.Path() / "one.db";
  {
    TestDatabase db(file, 1024);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
  }
  // A plain text file stands in for a file that is not a database, so the carver must reject it by
  // its content.
  const auto text = folder.Path() / "notes.txt";
  std::ofstream(text) << "just some text, long enough to fill a header of a database file......"
                         "..............................................................";
  struct Case {
    std::filesystem::path file;
    const char* table;
    Status status;
    const char* says;
  } cases[] = {
      {file, "nothing", kStatusMissing, "no table"},
      {text, "t", kStatusMissing, "not an SQLite 3 database"},
      {folder.Path() / "absent.db", "t", SystemError(ENOENT), "No such file or directory"},
  };
  for (const Case& c : cases) {
    CarvedTable table;
    std::string error;
    // Both the status and the presence of the phrase in the error text are checked, so a correct
    // status with a vague message still fails.
    EXPECT_EQ(CarveTableOfFile(c.file, c.table, table, error), c.status) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// Runs retrivo-cli from the program folder; skips when it was not built.
std::string RunCli(const std::string& arguments, int& exitCode) {
  // RETRIVO_BINARY_DIR comes from the build. The CLI is looked up under its bin folder.
  const std::filesystem::path cli =
      std::filesystem::path(RETRIVO_BINARY_DIR) / "bin" / "retrivo-cli";
  if (!std::filesystem::exists(cli)) {
    // -1 is kept only for "not built", so callers can skip instead of failing.
    exitCode = -1;
    return {};
  }
  // stderr is discarded so that only stdout reaches the JSON and CSV parsers below.
  const std::string command = cli.string() + " " + arguments + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    out.append(buffer.data(), got);
  const int status = ::pclose(pipe);
  // A process ended by a signal gives -2, which keeps it apart from -1 and from real exit codes.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  return out;
}

TEST(CarveCommand, PrintsTheJsonContract) {
  TempFolder folder;
  const auto file = folder.Path() / "cli.db";
  {
    TestDatabase db(file, 1024);
    db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL, b BLOB)");
    db.Exec("INSERT INTO t VALUES(1, 'kept', 10, 0.5, x'0a0b')");
    db.Exec("INSERT INTO t VALUES(2, 'removed later', 20, NULL, NULL)");
    db.Exec("DELETE FROM t WHERE id = 2");
  }
  int exitCode = 0;
  const std::string out = RunCli("carve " + file.string() + " t --json", exitCode);
  if (exitCode == -1) GTEST_SKIP() << "retrivo-cli is not built in " << RETRIVO_BINARY_DIR;
  ASSERT_EQ(exitCode, 0);
  const auto rows = nlohmann::json::parse(out);
  // One object for the live row and one for the deleted row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"table":"t","deleted":0,"rowid":1,"partial":0,
                                               "values":[1,"kept",10,0.5,{"blob":"0a0b"}]})"));
  // The deleted row has rowid 0 and a null alias value, as in the carver test. r and b were
  // inserted as NULL.
  EXPECT_EQ(rows[1], nlohmann::json::parse(R"({"table":"t","deleted":1,"rowid":0,"partial":0,
                                    "values":[null,"removed later",20,null,null]})"));
  // One object a line, the same objects.
  const std::string lines = RunCli("carve " + file.string() + " t --jsonl", exitCode);
  ASSERT_EQ(exitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(lines.substr(0, lines.find('\n'))), rows[0]);
  // Each object ends with a newline, so two rows give exactly two.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);

  (void)RunCli("carve " + file.string() + " missing --json", exitCode);
  EXPECT_NE(exitCode, 0);
  (void)RunCli("carve " + (folder.Path() / "nothing.db").string() + " t", exitCode);
  EXPECT_NE(exitCode, 0);
  const std::string csv = RunCli("carve " + file.string() + " t --csv", exitCode);
  EXPECT_EQ(exitCode, 0);
  // The CSV header starts with deleted and rowid, quotes each column name and ends with partial.
  EXPECT_EQ(csv.substr(0, csv.find('\n')), R"(deleted,rowid,"id","name","n","r","b",partial)");
  (void)RunCli("carve " + file.string(), exitCode);  // neither a table nor --all
  // A carve call with a file but neither a table nor --all must fail.
  EXPECT_NE(exitCode, 0);
}

// Inputs the fuzzer once crashed or hung on, kept in fuzz/regressions.
TEST(FuzzRegression, KeptInputsRunClean) {
  // RETRIVO_SOURCE_DIR comes from the build. The kept inputs are read from the source tree.
  const std::filesystem::path folder =
      std::filesystem::path(RETRIVO_SOURCE_DIR) / "fuzz" / "regressions";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no fuzz/regressions folder";
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Directories and .md files are skipped. Every other file is replayed as one input.
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(entry.path());
    (void)fuzzing::RunSqliteReaderInput(bytes.data(), bytes.size());
    ++inputs;
  }
  // The test has no assertion, so it passes unless an input crashes or hangs the reader. The
  // printed count shows how many inputs ran, even when none did.
  std::printf("replayed %zu kept fuzz inputs\n", inputs);
}

}  // namespace
}  // namespace retrivo::dbrecovery

namespace retrivo::dbrecovery {
namespace {

// A real messages database: every live row SQLite sees, and nothing else
// live.
TEST(GenericCarver, RealMessagesDatabaseMatchesSqliteLiveRows) {
  const std::filesystem::path file =
      std::filesystem::path(RETRIVO_SHARED_DATA_DIR) / "plaso" / "imessage_chat.db";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "sample data absent: " << file;
  sqlite3* db = nullptr;
  // The sample is opened read-only and immutable through a URI, so SQLite takes no locks and
  // writes nothing beside it.
  ASSERT_EQ(sqlite3_open_v2(("file:" + file.string() + "?immutable=1").c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  for (const char* table : {"message", "handle", "chat", "attachment"}) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1,
                                 &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // SQLite's count(*) is the reference for each table's live rows.
    const auto expected = size_t(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    CarvedTable carved;
    std::string error;
    ASSERT_EQ(CarveTableOfFile(file, table, carved, error), kStatusOk) << error;
    // Only live rows are compared. Deleted rows have no count from SQLite to check against.
    EXPECT_EQ(carved.liveRows, expected) << table;
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace retrivo::dbrecovery
