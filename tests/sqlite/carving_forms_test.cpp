// The shapes deleted rows take in ordinary SQLite files, each built with the
// SQLite library the way applications leave them: tables without an
// INTEGER PRIMARY KEY (the freeblock header takes the first serial type),
// dropped tables, rows cut by a newer row, rows on overflow pages,
// WITHOUT ROWID tables, and copies of live rows on free pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "dbrecovery/sqlite/generic_carver.h"
#include "dbrecovery/sqlite/row_fingerprints.h"
#include "tests/sqlite/sqlite_fixtures.h"

namespace retrivo::dbrecovery {
namespace {

using testing::TempFolder;
using testing::TestDatabase;

std::string Text(const CarvedValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

// Every row of every table of `file`, by table name.
std::map<std::string, std::vector<CarvedRow>> CarveAll(
    const std::filesystem::path& file, std::map<std::string, bool>* dropped = nullptr) {
  CSqliteFileParser parser;
  std::string error;
  EXPECT_EQ(OpenForCarving(file, parser, error), kStatusOk) << error;
  DatabaseCarver carver(parser);
  std::map<std::string, std::vector<CarvedRow>> rows;
  for (const CarvableTable& table : carver.Tables()) {
    if (dropped) (*dropped)[table.name] = table.dropped;
    CarveCounts counts;
    EXPECT_EQ(
        carver.Carve(
            table,
            [&](const CarvableTable& t, const CarvedRow& row) { rows[t.name].push_back(row); },
            counts),
        kStatusOk);
  }
  return rows;
}

std::vector<CarvedRow> Deleted(const std::vector<CarvedRow>& rows) {
  std::vector<CarvedRow> out;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(out),
               [](const CarvedRow& row) { return row.deleted != 0; });
  return out;
}

// users(id INT NOT NULL, name TEXT, code INT, score FLOAT) with `count`
// rows: ids from 20001, as the forensic corpus writes them.
void FillUsers(TestDatabase& db, const std::string& table, int count) {
  db.Exec(
      "CREATE TABLE " + table +
      " ('id' INT UNSIGNED NOT NULL, 'name' TEXT NOT NULL, 'code' INT NULL, 'score' FLOAT NULL)");
  for (int i = 1; i <= count; ++i) {
    db.Exec("INSERT INTO " + table + " VALUES (" + std::to_string(20000 + i) + ", 'name" +
            std::string(size_t(i % 7), 'x') + std::to_string(i) + "', " +
            std::to_string(i * 7919 - 400000) + ", " + std::to_string(i) + ".25)");
  }
}

TEST(CarvingForms, TablesWithoutAnAliasRebuildTheFirstSerialType) {
  // Small rows: payload length, row id, header size and the first serial
  // type are one byte each, all four taken by the freeblock header; deleting
  // neighbours merges freeblocks, deleting the lowest cell leaves it below
  // the content start.
  struct Case {
    const char* name;
    std::vector<int> deletions;
  } cases[] = {
      {"singles", {3, 9, 15}},
      {"neighbours merge", {4, 5, 6, 12, 13}},
      {"newest (lowest) cells", {20, 19, 18}},
      {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const auto file = folder.Path() / "users.db";
    {
      TestDatabase db(file, 4096);
      FillUsers(db, "users", 20);
      for (const int i : c.deletions) {
        db.Exec("DELETE FROM users WHERE id = " + std::to_string(20000 + i));
      }
    }
    const auto rows = CarveAll(file);
    std::set<int64_t> found;
    for (const CarvedRow& row : Deleted(rows.at("users"))) {
      ASSERT_EQ(row.values.size(), 4u);
      const auto* id = std::get_if<int64_t>(&row.values[0]);
      ASSERT_NE(id, nullptr) << c.name;
      const int i = int(*id - 20000);
      EXPECT_EQ(Text(row.values[1]), "name" + std::string(size_t(i % 7), 'x') + std::to_string(i))
          << c.name;
      EXPECT_EQ(row.values[2], CarvedValue(int64_t(i * 7919 - 400000))) << c.name;
      EXPECT_EQ(row.values[3], CarvedValue(i + 0.25)) << c.name;
      EXPECT_TRUE(found.insert(i).second) << c.name << ": row " << i << " twice";
    }
    EXPECT_EQ(found, std::set<int64_t>(c.deletions.begin(), c.deletions.end())) << c.name;
  }
}

TEST(CarvingForms, DroppedTablesComeBackByTheirRecoveredSchema) {
  TempFolder folder;
  const auto file = folder.Path() / "dropped.db";
  {
    TestDatabase db(file, 4096);
    FillUsers(db, "users", 20);
    FillUsers(db, "members", 12);  // the same layout
    db.Exec("CREATE TABLE kept (a TEXT)");
    db.Exec("INSERT INTO kept VALUES ('still here')");
    db.Exec("DELETE FROM members WHERE id = 20003");
    db.Exec("DROP TABLE users");
    db.Exec("DROP TABLE members");
  }
  std::map<std::string, bool> dropped;
  const auto rows = CarveAll(file, &dropped);
  EXPECT_FALSE(dropped.at("kept"));
  ASSERT_TRUE(dropped.count("users") && dropped.at("users"));
  ASSERT_TRUE(dropped.count("members") && dropped.at("members"));
  EXPECT_EQ(Deleted(rows.at("users")).size(), 20u);
  const auto members = Deleted(rows.at("members"));
  EXPECT_EQ(members.size(), 12u);  // 11 that were there when it was dropped, and 20003
  for (const CarvedRow& row : members) {
    const auto* id = std::get_if<int64_t>(&row.values[0]);
    ASSERT_NE(id, nullptr);
    EXPECT_LE(*id, 20012);  // none of users' rows under members' name
  }
  // A dropped table carved by its name alone.
  CarvedTable users;
  std::string error;
  ASSERT_EQ(CarveTableOfFile(file, "users", users, error), kStatusOk) << error;
  EXPECT_EQ(users.deletedRows, 20u);
  EXPECT_EQ(users.liveRows, 0u);
}

TEST(CarvingForms, RowsCutByANewerRowAreFragmentsFlaggedPartial) {
  TempFolder folder;
  const auto file = folder.Path() / "cut.db";
  const std::string note(300, 'q');
  {
    TestDatabase db(file, 4096);
    db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, note TEXT)");
    for (int i = 1; i <= 8; ++i) {
      db.Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'gone name " + std::to_string(i) +
              "', '" + note + std::to_string(i) + "')");
    }
    db.Exec("DELETE FROM t WHERE id = 4");
    // Fits in the freeblock with room to spare: written over its end.
    db.Exec("INSERT INTO t VALUES (100, 'new', 'short')");
  }
  const auto rows = Deleted(CarveAll(file).at("t"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].partial);
  EXPECT_EQ(Text(rows[0].values[1]), "gone name 4");
  const std::string cut = Text(rows[0].values[2]);
  EXPECT_FALSE(cut.empty());
  EXPECT_LT(cut.size(), note.size());
  EXPECT_EQ(note.compare(0, cut.size(), cut), 0);
}

TEST(CarvingForms, OverflowRowsWholeOrTheirLocalPart) {
  TempFolder folder;
  const auto file = folder.Path() / "overflow.db";
  std::string big;
  for (int i = 0; i < 6000; ++i) big += char('a' + i % 26);
  const std::set<int> deletions{4, 11, 17, 26, 33};
  {
    TestDatabase db(file, 4096);
    db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, body TEXT)");
    for (int i = 1; i <= 40; ++i) {
      db.Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'big " + std::to_string(i) +
              "', '" + std::to_string(i) + big + "')");
    }
    for (const int i : deletions) db.Exec("DELETE FROM t WHERE id = " + std::to_string(i));
  }
  // Their overflow pages are free and still theirs: whole rows (a page the
  // freelist took as its trunk cuts a row short).
  size_t whole = 0;
  for (const CarvedRow& row : Deleted(CarveAll(file).at("t"))) {
    const std::string name = Text(row.values[1]);
    ASSERT_EQ(name.substr(0, 4), "big ");
    EXPECT_EQ(deletions.count(std::stoi(name.substr(4))), 1u) << name;
    const std::string expected = name.substr(4) + big;
    const std::string body = Text(row.values[2]);
    if (!row.partial) {
      EXPECT_EQ(body, expected);
      ++whole;
    } else {
      EXPECT_EQ(expected.compare(0, body.size(), body), 0) << name;
    }
  }
  EXPECT_GE(whole, deletions.size() - 1);
  // Their overflow pages reused by new rows: what the leaf kept, flagged
  // partial, and never a new row's bytes read as theirs.
  {
    TestDatabase db(file, 4096);
    for (int i = 0; i < 5; ++i) {
      db.Exec("INSERT INTO t VALUES (" + std::to_string(100 + i) + ", 'new', '" +
              std::string(7000, '#') + "')");
    }
  }
  size_t found = 0;
  for (const CarvedRow& row : Deleted(CarveAll(file).at("t"))) {
    const std::string body = Text(row.values[2]);
    EXPECT_EQ(body.find('#'), std::string::npos) << "a reused page read as the row's";
    EXPECT_TRUE(row.partial);
    EXPECT_LT(body.size(), big.size());
    ++found;
  }
  EXPECT_GE(found, deletions.size() - 1);
}

TEST(CarvingForms, WithoutRowIdTablesLiveAndDeleted) {
  TempFolder folder;
  const auto file = folder.Path() / "norowid.db";
  {
    TestDatabase db(file, 1024);
    // Rows of 128 bytes and more: the freeblock header takes two bytes of
    // payload length, one of header size and the first serial type.
    db.Exec("CREATE TABLE k (v TEXT, key TEXT PRIMARY KEY, n INT) WITHOUT ROWID");
    for (int i = 0; i < 60; ++i) {
      db.Exec("INSERT INTO k VALUES ('value of " + std::to_string(i) + std::string(130, '.') +
              "', 'key" + std::to_string(1000 + i) + "', " + std::to_string(i) + ")");
    }
    db.Exec("DELETE FROM k WHERE n % 10 = 3");
  }
  const auto rows = CarveAll(file).at("k");
  size_t live = 0;
  std::set<std::string> deletedKeys;
  for (const CarvedRow& row : rows) {
    ASSERT_EQ(row.values.size(), 3u);
    const std::string key = Text(row.values[1]);
    ASSERT_EQ(key.size(), 7u);
    const int n = std::stoi(key.substr(3)) - 1000;
    const std::string value = "value of " + std::to_string(n) + ".";
    EXPECT_EQ(Text(row.values[0]).substr(0, value.size()), value);
    // A cell freed from an interior page may have lost its last byte to the
    // cell written below it: n is then missing.
    EXPECT_TRUE(row.values[2] == CarvedValue(int64_t(n)) || row.partial) << key;
    if (row.deleted) {
      EXPECT_EQ(n % 10, 3);
      deletedKeys.insert(key);
    } else {
      ++live;
    }
  }
  EXPECT_EQ(live, 54u);
  EXPECT_EQ(deletedKeys.size(), 6u);
}

TEST(CarvingForms, FreePageCopiesOfLiveRowsAndRepeatsAreNotDeletedRows) {
  TempFolder folder;
  const auto file = folder.Path() / "copies.db";
  {
    TestDatabase db(file, 1024);
    db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, body TEXT)");
    for (int i = 1; i <= 400; ++i) {
      db.Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) +
              "', '" + std::string(size_t(40 + i % 30), 'b') + "')");
    }
    // Emptying most pages makes the b-tree merge the survivors onto fewer
    // pages: the pages they left are free pages holding copies of them.
    db.Exec("DELETE FROM t WHERE id % 9 != 0");
  }
  const auto rows = CarveAll(file).at("t");
  std::set<std::string> live;
  std::multiset<std::string> deleted;
  for (const CarvedRow& row : rows) {
    (row.deleted ? static_cast<void>(deleted.insert(Text(row.values[1])))
                 : static_cast<void>(live.insert(Text(row.values[1]))));
  }
  EXPECT_EQ(live.size(), 44u);
  for (const std::string& name : live) EXPECT_EQ(deleted.count(name), 0u) << name;
  for (const std::string& name : deleted) EXPECT_EQ(deleted.count(name), 1u) << name;
  EXPECT_GT(deleted.size(), 300u);
}

TEST(FingerprintSet, AnswersForBulkAndSingleFingerprints) {
  FingerprintSet set;
  for (uint64_t f = 1; f <= 100000; ++f) set.Add(f * 0x9E3779B97F4A7C15ull);
  EXPECT_TRUE(set.Contains(77 * 0x9E3779B97F4A7C15ull));
  EXPECT_FALSE(set.Contains(3));
  EXPECT_FALSE(set.Insert(5 * 0x9E3779B97F4A7C15ull));  // added in bulk before
  EXPECT_TRUE(set.Insert(3));
  EXPECT_FALSE(set.Insert(3));
  EXPECT_TRUE(set.Insert(0));
  EXPECT_FALSE(set.Insert(0));
  set.Add(42);
  EXPECT_TRUE(set.Contains(42));  // added after the first question
}

}  // namespace
}  // namespace retrivo::dbrecovery
