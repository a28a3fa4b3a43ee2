// Databases read through their write-ahead log: live rows as the log's last
// commit says, older versions of pages carved for deleted rows, torn and
// foreign logs, a database whose tables are only in the log, and the public
// sample of a log.
#include "dbrecovery/sqlite/write_ahead_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "dbrecovery/sqlite/deleted_row_recovery.h"
#include "dbrecovery/sqlite/generic_carver.h"
#include "dbrecovery/sqlite/library_uri.h"
#include "tests/sqlite/sqlite_fixtures.h"

namespace retrivo::dbrecovery {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::TestDatabase;

void CopyWithLog(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(from) += "-wal", fs::path(to) += "-wal",
                fs::copy_options::overwrite_existing);
}

// What the SQLite library reads from a copy of `database` and its log (the
// copy's folder gets the library's "-shm").
std::vector<std::string> LibraryTexts(const fs::path& database, const std::string& sql) {
  const fs::path copy = fs::path(database) += ".library";
  fs::copy_file(database, copy, fs::copy_options::overwrite_existing);
  if (fs::exists(fs::path(database) += "-wal")) {
    fs::copy_file(fs::path(database) += "-wal", fs::path(copy) += "-wal",
                  fs::copy_options::overwrite_existing);
  }
  sqlite3* db = nullptr;
  std::vector<std::string> texts;
  EXPECT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement, 0);
    texts.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return texts;
}

std::string NameOf(const CarvedRow& row) {
  return row.values.size() > 1 && std::holds_alternative<std::string>(row.values[1])
             ? std::get<std::string>(row.values[1])
             : std::string();
}

struct Carved {
  std::multiset<std::string> live;
  std::multiset<std::string> deleted;
  std::vector<CarvedRow> deletedRows;
  std::vector<CarvedRow> liveRows;
};

Carved CarveItems(const fs::path& database) {
  CarvedTable table;
  std::string error;
  EXPECT_EQ(CarveTableOfFile(database, "items", table, error), kStatusOk) << error;
  Carved carved;
  for (const CarvedRow& row : table.rows) {
    (row.deleted ? carved.deleted : carved.live).insert(NameOf(row));
    (row.deleted ? carved.deletedRows : carved.liveRows).push_back(row);
  }
  return carved;
}

// A table checkpointed into the main file, then changed in the log only:
// a row inserted, rows of the main file deleted, a row inserted and deleted
// again, a row renamed.
void WriteChangesToLog(TestDatabase& db) {
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec("PRAGMA wal_autocheckpoint=0");
  testing::FillItems(db, 60, 7, 120);
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  db.Exec("INSERT INTO items(id, name, count) VALUES (1000, 'only in the log', 1)");
  db.Exec("DELETE FROM items WHERE id BETWEEN 10 AND 14");
  db.Exec("INSERT INTO items(id, name, count) VALUES (1001, 'deleted in the log', 2)");
  db.Exec("DELETE FROM items WHERE id = 1001");
  db.Exec("UPDATE items SET name = 'renamed' WHERE id = 20");
}

// "copy.db" in `folder`: a copy of a database of `pageSize`-byte pages and
// its log after WriteChangesToLog and then `more`, taken while the
// connection is open (nothing checkpointed).
fs::path LoggedCopy(const TempFolder& folder, int pageSize, const std::string& more = "") {
  const fs::path file = folder.Path() / "items.db";
  const fs::path copy = folder.Path() / "copy.db";
  TestDatabase db(file, pageSize);
  WriteChangesToLog(db);
  if (!more.empty()) db.Exec(more);
  CopyWithLog(file, copy);
  db.Close();
  return copy;
}

TEST(WriteAheadLog, LiveRowsAreTheLastCommitAndOlderVersionsAreCarved) {
  for (const int pageSize : {512, 4096, 65536}) {
    SCOPED_TRACE(pageSize);
    TempFolder folder;
    const fs::path copy = LoggedCopy(folder, pageSize);
    const std::string oldName20 = testing::MakeRow(20, 7, 120).name;

    const std::vector<std::string> names = LibraryTexts(copy, "SELECT name FROM items");
    const Carved carved = CarveItems(copy);
    EXPECT_EQ(carved.live, std::multiset<std::string>(names.begin(), names.end()));
    EXPECT_EQ(carved.live.count("only in the log"), 1u);
    EXPECT_EQ(carved.live.count("renamed"), 1u);
    EXPECT_EQ(carved.deleted.count("deleted in the log"), 1u);
    EXPECT_EQ(carved.deleted.count(oldName20), 1u);
    for (int id = 10; id <= 14; ++id) {
      EXPECT_EQ(carved.deleted.count(testing::MakeRow(id, 7, 120).name), 1u) << id;
    }
    // No live row reported again as deleted.
    for (const CarvedRow& row : carved.deletedRows) {
      for (const CarvedRow& live : carved.liveRows) {
        EXPECT_FALSE(row.values == live.values) << NameOf(row);
      }
    }

    // The table procedure the app readers use: the same live rows, the row
    // deleted in the log once, and no earlier state of a row still live
    // taken from an older page version (the renamed row was changed, not
    // deleted).
    CSqliteFileParser parser;
    ASSERT_EQ(parser.Open(copy), kStatusOk);
    EXPECT_TRUE(parser.ReadsThroughLog());
    EXPECT_FALSE(parser.OlderPageVersions().empty());
    parser.SetColumnCountOverride(6);
    std::multiset<std::string> live;
    std::multiset<std::string> deleted;
    std::set<uint64_t> liveIds;
    std::set<uint64_t> deletedIds;
    ASSERT_EQ(RecoverTableRows(
                  parser, "items",
                  [&](const DecodedRow& row) -> Status {
                    if (row.columns.size() < 2 || !row.columns[1].IsText()) {
                      return kStatusMissing;
                    }
                    (row.deleted ? deleted : live).insert(std::string(row.columns[1].Text()));
                    if (row.rowId != 0) (row.deleted ? deletedIds : liveIds).insert(row.rowId);
                    return kStatusOk;
                  }),
              kStatusOk);
    EXPECT_EQ(live, carved.live);
    EXPECT_EQ(deleted.count("deleted in the log"), 1u);
    EXPECT_LE(deleted.count(oldName20), 1u);  // from freed space only, without its row id
    for (const uint64_t id : deletedIds) EXPECT_FALSE(liveIds.contains(id)) << id;
    EXPECT_EQ(deleted.count("renamed"), 0u);
  }
}

// The frame header's checksum of the last frame is damaged: its transaction
// never committed, for SQLite and for us; its row is carved as deleted.
TEST(WriteAheadLog, TornLastFrameIsNotCommitted) {
  TempFolder folder;
  const fs::path copy =
      LoggedCopy(folder, 1024, "INSERT INTO items(id, name, count) VALUES (2000, 'torn away', 3)");
  const fs::path log = fs::path(copy) += "-wal";
  const uintmax_t size = fs::file_size(log);
  ASSERT_EQ((size - WriteAheadLog::kHeaderSize) % (WriteAheadLog::kFrameHeaderSize + 1024), 0u);
  {
    // Flip a bit of the last frame's checksum-2 (whatever its value).
    std::fstream out(log, std::ios::in | std::ios::out | std::ios::binary);
    out.seekg(std::streamoff(size - 1024 - 4));
    const char byte = char(out.get());
    out.seekp(std::streamoff(size - 1024 - 4));
    out.put(char(byte ^ 0x01));
  }
  const std::vector<std::string> names = LibraryTexts(copy, "SELECT name FROM items");
  EXPECT_EQ(std::count(names.begin(), names.end(), "torn away"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "only in the log"), 1);
  const Carved carved = CarveItems(copy);
  EXPECT_EQ(carved.live, std::multiset<std::string>(names.begin(), names.end()));
  EXPECT_EQ(carved.deleted.count("torn away"), 1u);

  WriteAheadLog reader;
  ASSERT_EQ(reader.Open(log, 1024), kStatusOk);
  ASSERT_FALSE(reader.Frames().empty());
  EXPECT_EQ(reader.Frames().back().kind, WriteAheadLog::FrameKind::kUncommitted);
  EXPECT_LT(reader.CommittedFrames(), reader.Frames().size());
}

// A database created in WAL mode and never checkpointed: the main file has
// no table (or no byte at all), the log has all of them.
TEST(WriteAheadLog, TablesOnlyInTheLog) {
  TempFolder folder;
  const fs::path file = folder.Path() / "items.db";
  const fs::path copy = folder.Path() / "copy.db";
  TestDatabase db(file, 4096);
  db.Exec("PRAGMA journal_mode=WAL");
  db.Exec("PRAGMA wal_autocheckpoint=0");
  testing::FillItems(db, 40, 3, 50);
  CopyWithLog(file, copy);
  db.Close();
  const std::vector<std::string> names = LibraryTexts(copy, "SELECT name FROM items");
  ASSERT_EQ(names.size(), 40u);
  EXPECT_EQ(CarveItems(copy).live, std::multiset<std::string>(names.begin(), names.end()));

  // An empty main file: the library takes it for an empty database and
  // leaves the log unread; the rows are in the log, and we give them.
  fs::resize_file(copy, 0);
  EXPECT_EQ(CarveItems(copy).live, std::multiset<std::string>(names.begin(), names.end()));

  // Without its log the empty file is no database.
  fs::remove(fs::path(copy) += "-wal");
  CSqliteFileParser parser;
  EXPECT_EQ(parser.Open(copy), kStatusMissing);
}

// Logs that are not this database's are left aside; a damaged log header
// commits nothing, but its frames stay older versions.
TEST(WriteAheadLog, ForeignOrDamagedLogs) {
  TempFolder folder;
  const fs::path copy = LoggedCopy(folder, 1024);
  const fs::path log = fs::path(copy) += "-wal";
  std::vector<uint8_t> bytes = testing::ReadFileBytes(log);

  WriteAheadLog reader;
  EXPECT_EQ(reader.OpenBytes(bytes, 4096), kStatusMissing);  // another page size
  ASSERT_EQ(reader.OpenBytes(bytes, 0), kStatusOk);
  EXPECT_EQ(reader.PageSize(), 1024u);
  EXPECT_GT(reader.CommittedFrames(), 0u);
  EXPECT_NE(reader.DatabasePages(), 0u);
  const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 20);
  EXPECT_EQ(reader.OpenBytes(cut, 1024), kStatusMissing);

  std::vector<uint8_t> damaged = bytes;
  damaged[24] ^= 1;  // header checksum
  ASSERT_EQ(reader.OpenBytes(damaged, 1024), kStatusOk);
  EXPECT_EQ(reader.CommittedFrames(), 0u);
  EXPECT_EQ(reader.Frames().size(), (bytes.size() - 32) / (24 + 1024));
  {
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
  }
  // Read as the main file says (the checkpointed rows) plus every frame
  // carved: the row only in the log is there, but deleted.
  const Carved carved = CarveItems(copy);
  EXPECT_EQ(carved.live.size(), 60u);
  EXPECT_EQ(carved.live.count("only in the log"), 0u);
  EXPECT_EQ(carved.deleted.count("only in the log"), 1u);

  bytes[8] = 0x10;  // page size 4096 in a log beside a 1024-byte database
  {
    std::ofstream out(log, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(copy), kStatusOk);
  EXPECT_FALSE(parser.ReadsThroughLog());
}

// The SQLite library reads a log only beside a working copy of ours: beside
// any other file it would create "-shm" there.
TEST(WriteAheadLog, LibraryReadsTheLogOfMarkedWorkingCopiesOnly) {
  TempFolder folder;
  const fs::path copy = LoggedCopy(folder, 1024);
  const auto countRows = [&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(ReadOnlyLibraryUri(copy).c_str(), &db,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    int rows = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      rows = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  };
  const fs::path shm = fs::path(copy) += "-shm";
  EXPECT_EQ(ReadOnlyLibraryUri(copy).find("?immutable=1"), ReadOnlyLibraryUri(copy).size() - 12);
  EXPECT_EQ(countRows(), 60);  // the main file's rows
  EXPECT_FALSE(fs::exists(shm));
  MarkWorkingCopy(copy);
  EXPECT_EQ(countRows(), 60 - 5 + 1);  // the log's
  UnmarkWorkingCopy(copy);
  EXPECT_NE(ReadOnlyLibraryUri(copy).find("?immutable=1"), std::string::npos);
  EXPECT_EQ(ReadOnlyLibraryUri(folder.Path() / "a b%.db"),
            "file:" + (folder.Path() / "a%20b%25.db").string() + "?immutable=1");
}

// The public sample of a database with its log: every table's live rows as
// the SQLite library reads them.
TEST(WriteAheadLog, PublicSampleMatchesTheLibrary) {
  const fs::path sample = fs::path(RETRIVO_SHARED_DATA_DIR) / "plaso" / "wal_database.db";
  if (!fs::exists(sample) || !fs::exists(fs::path(sample) += "-wal")) {
    GTEST_SKIP() << "no " << sample << " with its -wal";
  }
  TempFolder folder;
  const fs::path copy = folder.Path() / "wal_database.db";
  CopyWithLog(sample, copy);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(fs::path(copy) += "-wal", fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> tables =
      LibraryTexts(copy, "SELECT name FROM sqlite_master WHERE type = 'table'");
  ASSERT_FALSE(tables.empty());
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(copy), kStatusOk);
  EXPECT_TRUE(parser.ReadsThroughLog());
  DatabaseCarver carver(parser);
  for (const std::string& name : tables) {
    const std::vector<std::string> count = LibraryTexts(copy, "SELECT count(*) FROM " + name);
    const CarvableTable* table = carver.Find(name);
    ASSERT_NE(table, nullptr) << name;
    CarveCounts counts;
    EXPECT_EQ(carver.Carve(
                  *table, [](const CarvableTable&, const CarvedRow&) {}, counts),
              kStatusOk);
    EXPECT_EQ(std::to_string(counts.liveRows), count.at(0)) << name;
  }
}

}  // namespace
}  // namespace retrivo::dbrecovery
