// Recall and precision of generic carving on databases made the usual way:
// insert, delete, no vacuum; page sizes 512 to 65536; single deletions, runs
// that free whole pages, and the newest row of every leaf page.
//
// recall    = deleted rows found whole / deleted rows whose texts are still in
//             the file
// precision = rows marked deleted that equal a truly deleted row (a partial
//             row: in the values it holds), each once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "dbrecovery/sqlite/deleted_row_recovery.h"
#include "dbrecovery/sqlite/generic_carver.h"
#include "tests/sqlite/sqlite_fixtures.h"

namespace retrivo::dbrecovery {
namespace {

using testing::TempFolder;
using testing::TestDatabase;

// Selects the rule ChooseDeletions uses to pick row ids; kMixed applies all three other rules and
// merges their picks into one set.
enum class Deletion { kSingles, kRuns, kNewestOfPages, kMixed };

// One generated database: page size in bytes, the number of rows, the maxNote bound handed to
// FillItems, and the deletion rule.
struct Shape {
  int pageSize;
  int rows;
  int maxNote;
  Deletion deletion;
};

// Counters for one shape, which the test sums over all shapes: recall is recalled / remaining and
// precision is correct / marked.
struct Tally {
  size_t remaining = 0;  // deleted rows whose texts are in the file
  size_t recalled = 0;   // of those, found with every value right
  size_t marked = 0;     // rows the carver marks deleted
  size_t correct = 0;    // of those, a truly deleted row, met the first time
};

// Row ids of the newest (highest) row of every leaf page of `items`.
std::vector<int64_t> NewestRowOfEachLeaf(const std::filesystem::path& file) {
  // Reads page index 0 for the schema, then for each root of "items" collects the live cells per
  // leaf page. For each leaf it keeps the highest row id among the payloads that read without
  // error.
  CSqliteFileParser parser;
  EXPECT_EQ(parser.Open(file), kStatusOk);
  std::vector<uint8_t> page = parser.NewPageBuffer();
  EXPECT_EQ(parser.ReadPage(0, page), kStatusOk);
  PageKeyMap roots;
  parser.FindRootPages(page, "items", roots);
  std::vector<int64_t> newest;
  for (const auto& [root, key] : roots) {
    EXPECT_EQ(parser.ReadPage(root, page), kStatusOk);
    CellMap cells;
    EXPECT_EQ(parser.CollectLiveCells(page, root, cells), kStatusOk);
    for (const auto& [leaf, offsets] : cells) {
      EXPECT_EQ(parser.ReadPage(leaf, page), kStatusOk);
      // 0 means no readable cell: FillItems numbers rows from 1, so a leaf whose payloads all fail
      // to read adds nothing.
      uint64_t best = 0;
      for (const uint16_t o : offsets) {
        CellPayload payload;
        if (parser.ReadCellPayload(page, o, parser.PageSize(), payload) == kStatusOk) {
          best = std::max(best, payload.rowId);
        }
      }
      if (best != 0) newest.push_back(int64_t(best));
    }
  }
  return newest;
}

// Deterministic for a seed. The std::set merges overlapping picks, so each id is deleted once and
// the result comes out in ascending order.
std::vector<int64_t> ChooseDeletions(const Shape& shape, const std::filesystem::path& file,
                                     uint32_t seed) {
  std::mt19937 random(seed);
  std::set<int64_t> chosen;
  const bool mixed = shape.deletion == Deletion::kMixed;
  if (shape.deletion == Deletion::kSingles || mixed) {
    for (int64_t id = 1; id <= shape.rows; ++id) {
      // Roughly one row in ten.
      if (random() % 10 == 0) chosen.insert(id);
    }
  }
  if (shape.deletion == Deletion::kRuns || mixed) {
    for (int run = 0; run < 4; ++run) {
      // Runs are at least 20 rows long, plus up to rows / 10 - 1 more. std::max(1, ...) keeps the
      // modulus non-zero when rows < 10. For example, rows 1500 gives lengths 20 to 169. Runs may
      // overlap, and a run is clipped at the last row.
      const int64_t length = 20 + int64_t(random() % uint32_t(std::max(1, shape.rows / 10)));
      const int64_t start = 1 + int64_t(random() % uint32_t(shape.rows));
      for (int64_t id = start; id < start + length && id <= shape.rows; ++id) chosen.insert(id);
    }
  }
  if (shape.deletion == Deletion::kNewestOfPages || mixed) {
    // This reads the file's live cells, so it must run after the first handle is closed and before
    // any row is deleted.
    for (const int64_t id : NewestRowOfEachLeaf(file)) chosen.insert(id);
  }
  return {chosen.begin(), chosen.end()};
}

// Converts a result column into the CarvedValue alternative the carver yields, so rows compare
// with ==. NULL and any other type become std::monostate. Text is taken by its byte count, not up
// to a zero byte.
CarvedValue TruthValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return int64_t(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                         size_t(sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB: {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
      return CarvedBlob{std::vector<uint8_t>(p, p + sqlite3_column_bytes(statement, column))};
    }
    default:
      return std::monostate{};
  }
}

// Every row of `items` by its name text.
std::map<std::string, std::vector<CarvedValue>> Snapshot(TestDatabase& db) {
  // Keyed by the name column (index 1), the text by which carved rows are matched. The six columns
  // follow the items schema. std::get throws if a name is not text.
  std::map<std::string, std::vector<CarvedValue>> rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db.Handle(), "SELECT * FROM items", -1, &statement, nullptr),
            SQLITE_OK);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<CarvedValue> values;
    for (int c = 0; c < 6; ++c) values.push_back(TruthValue(statement, c));
    rows[std::get<std::string>(values[1])] = std::move(values);
  }
  sqlite3_finalize(statement);
  return rows;
}

// Fills and snapshots the database, closes it so the file is complete, then chooses the deletions
// from that file. It reopens the file, deletes the rows in one transaction and snapshots again.
// Carving then runs on the closed file.
Tally Measure(const Shape& shape, uint32_t seed) {
  TempFolder folder;
  const auto file = folder.Path() / "items.db";
  TestDatabase db(file, shape.pageSize);
  testing::FillItems(db, shape.rows, seed, shape.maxNote);
  const auto before = Snapshot(db);
  db.Close();
  const std::vector<int64_t> deleted = ChooseDeletions(shape, file, seed);
  TestDatabase again(file, shape.pageSize);
  again.Exec("BEGIN");
  for (const int64_t id : deleted) again.Exec("DELETE FROM items WHERE id=" + std::to_string(id));
  again.Exec("COMMIT");
  const auto after = Snapshot(again);
  again.Close();

  const std::vector<uint8_t> bytes = testing::ReadFileBytes(file);
  std::map<std::string, const std::vector<CarvedValue>*> gone;  // truly deleted rows
  Tally tally;
  std::set<std::string> countable;
  for (const auto& [name, values] : before) {
    // A name that disappears between the snapshots belongs to a truly deleted row.
    if (after.count(name) != 0) continue;
    gone[name] = &values;
    // A deleted row counts toward recall only if both its name and its note still occur in the raw
    // bytes. Rows whose texts were overwritten cannot be recovered, so they are not held against
    // the carver.
    if (testing::Contains(bytes, name) &&
        testing::Contains(bytes, std::get<std::string>(values[4]))) {
      countable.insert(name);
    }
  }
  tally.remaining = countable.size();

  CarvedTable table;
  std::string error;
  EXPECT_EQ(CarveTableOfFile(file, "items", table, error), kStatusOk) << error;
  // The carver's count of live rows must equal what SQLite still returns.
  EXPECT_EQ(table.liveRows, after.size());
  std::set<std::string> met;
  for (const CarvedRow& row : table.rows) {
    if (row.deleted == 0) continue;
    ++tally.marked;
    const auto* name = std::get_if<std::string>(&row.values[1]);
    // A marked row whose name is not text counts as marked but never as correct, so it lowers
    // precision.
    if (name == nullptr) continue;
    const auto truth = gone.find(*name);
    // Rows with an unknown name, and every repeat of a name already seen, stay uncounted as
    // correct. A name enters `met` before its values are compared, so a wrong row still uses up
    // that name.
    if (truth == gone.end() || !met.insert(*name).second) {
      if (std::getenv("RECALL_DEBUG")) {
        std::printf("DUP-OR-UNKNOWN %s:", name->c_str());
        for (size_t c = 0; c < 6; ++c) {
          if (const auto* t = std::get_if<std::string>(&row.values[c]))
            std::printf(" [%s]", t->substr(0, 30).c_str());
          else if (const auto* n = std::get_if<int64_t>(&row.values[c]))
            std::printf(" [%lld]", (long long)*n);
          else if (const auto* d = std::get_if<double>(&row.values[c]))
            std::printf(" [%g]", *d);
          else
            std::printf(" [k%zu]", row.values[c].index());
        }
        std::printf("\n");
      }
      continue;
    }
    // Column 0, the id, is not compared; columns 1 to 5 are.
    bool same = true;
    for (size_t c = 1; c < 6; ++c) {
      const CarvedValue& found = row.values[c];
      const CarvedValue& expected = (*truth->second)[c];
      // A partial row passes a column that is missing, equal, or a text that is a prefix of the
      // true text. For example, "note 12 the qu" matches "note 12 the quick".
      if (row.partial) {
        // A fragment: what it holds is right, a text may be cut short.
        const auto* text = std::get_if<std::string>(&found);
        const auto* whole = std::get_if<std::string>(&expected);
        same = same && (std::holds_alternative<std::monostate>(found) || found == expected ||
                        (text && whole && whole->compare(0, text->size(), *text) == 0));
      } else {
        same = same && found == expected;
      }
    }
    if (!same) {
      if (std::getenv("RECALL_DEBUG")) {
        std::printf("WRONG %s:", name->c_str());
        for (size_t c = 0; c < 6; ++c)
          std::printf(" [%zu/%zu]", row.values[c].index(), (*truth->second)[c].index());
        std::printf("\n");
      }
      continue;
    }
    ++tally.correct;
    // Partial rows can be correct, but only whole rows among the countable ones add to recall.
    if (countable.count(*name) != 0 && !row.partial) ++tally.recalled;
  }
  // Debug listing. MISSING names countable rows that were never met. GARBAGE names marked rows
  // that match no deleted row.
  if (std::getenv("RECALL_DEBUG")) {
    for (const auto& name : countable) {
      if (met.count(name) == 0) std::printf("MISSING %s\n", name.c_str());
    }
    for (const CarvedRow& row : table.rows) {
      if (row.deleted == 0) continue;
      const auto* name = std::get_if<std::string>(&row.values[1]);
      if (name == nullptr || gone.count(*name) == 0)
        std::printf("GARBAGE %s\n", name ? name->c_str() : "(not text)");
    }
    // Keeps the last shape's database for inspection; each shape overwrites it.
    std::filesystem::copy_file(file, "/tmp/h1-recall-last.db",
                               std::filesystem::copy_options::overwrite_existing);
  }
  return tally;
}

TEST(CarvingRecall, GeneratedDatabasesOfManyShapes) {
  std::vector<Shape> shapes = {
      {512, 600, 40, Deletion::kSingles},          {512, 600, 300, Deletion::kMixed},
      {1024, 1500, 60, Deletion::kSingles},        {1024, 1500, 60, Deletion::kRuns},
      {1024, 1500, 120, Deletion::kNewestOfPages}, {4096, 4000, 80, Deletion::kSingles},
      {4096, 4000, 200, Deletion::kRuns},          {4096, 4000, 80, Deletion::kNewestOfPages},
      {4096, 4000, 400, Deletion::kMixed},         {65536, 6000, 100, Deletion::kSingles},
      {65536, 6000, 100, Deletion::kRuns},         {65536, 6000, 100, Deletion::kNewestOfPages},
      {65536, 8000, 300, Deletion::kMixed},
  };
  // RECALL_ONLY holds an index into `shapes`. std::atoi of a non-number gives 0, which runs shape
  // 0.
  const char* only = std::getenv("RECALL_ONLY");  // one shape, to look into it
  Tally total;
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (only != nullptr && size_t(std::atoi(only)) != i) continue;
    const Shape& shape = shapes[i];
    // A distinct, fixed seed per shape keeps each database reproducible on its own.
    const Tally t = Measure(shape, uint32_t(12 + i));
    std::printf(
        "page %5d rows %5d note %3d deletion %d: remaining %4zu recalled %4zu marked %4zu correct "
        "%4zu\n",
        shape.pageSize, shape.rows, shape.maxNote, int(shape.deletion), t.remaining, t.recalled,
        t.marked, t.correct);
    total.remaining += t.remaining;
    total.recalled += t.recalled;
    total.marked += t.marked;
    total.correct += t.correct;
  }
  // Both ratios are taken over the totals of all shapes, not averaged per shape. An empty
  // denominator counts as 1.0.
  const double recall = total.remaining ? double(total.recalled) / double(total.remaining) : 1.0;
  const double precision = total.marked ? double(total.correct) / double(total.marked) : 1.0;
  std::printf("recall %.4f (%zu/%zu) precision %.4f (%zu/%zu)\n", recall, total.recalled,
              total.remaining, precision, total.correct, total.marked);
  EXPECT_GE(recall, 0.995);
  EXPECT_GE(precision, 0.99);
}

}  // namespace
}  // namespace retrivo::dbrecovery
