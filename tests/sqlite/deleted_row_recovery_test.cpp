// Deleted-row recovery: the column counts, the scans on hand-built pages
// where the byte layout matters, candidate decoding and text validation,
// and the table procedure on databases written by SQLite.
#include "dbrecovery/sqlite/deleted_row_recovery.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "dbrecovery/sqlite/generic_carver.h"
#include "tests/sqlite/sqlite_fixtures.h"

namespace retrivo::dbrecovery {
namespace {

using testing::TempFolder;
using testing::TestDatabase;

std::vector<uint8_t> Varint(uint64_t v) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> groups;
  do {
    groups.push_back(uint8_t(v & 0x7f));
    v >>= 7;
  } while (v != 0);
  for (size_t i = groups.size(); i-- > 0;) out.push_back(uint8_t(groups[i] | (i ? 0x80 : 0)));
  return out;
}

// A cell of the table t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER):
// | payload length | row id | header size | 0 | text type | 1 | text | n |
std::vector<uint8_t> Cell(uint64_t rowId, const std::string& name, uint8_t n) {
  std::vector<uint8_t> types = {0};
  const auto text = Varint(13 + 2 * name.size());
  types.insert(types.end(), text.begin(), text.end());
  types.push_back(1);
  std::vector<uint8_t> record = Varint(1 + types.size());
  record.insert(record.end(), types.begin(), types.end());
  record.insert(record.end(), name.begin(), name.end());
  record.push_back(n);
  std::vector<uint8_t> cell = Varint(record.size());
  const auto id = Varint(rowId);
  cell.insert(cell.end(), id.begin(), id.end());
  cell.insert(cell.end(), record.begin(), record.end());
  return cell;
}

void Put2(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// Where the serial types of `cell` start, counted from the cell start.
size_t TypesOffset(const std::vector<uint8_t>& cell) {
  size_t pos = 0;
  while (cell[pos] & 0x80) ++pos;
  ++pos;
  while (cell[pos] & 0x80) ++pos;
  ++pos;
  while (cell[pos] & 0x80) ++pos;
  return pos + 1;
}

// A parser open on a 512-byte-page database, decoding table `table` with
// three expected columns.
class HandBuiltPages : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto file = folder_.Path() / "base.db";
    {
      TestDatabase db(file, 512);
      db.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER)");
    }
    ASSERT_EQ(parser_.Open(file), kStatusOk);
    Use("t");
  }
  void Use(const char* table) {
    parser_.SetCurrentTable(table);
    parser_.SetColumnCountOverride(3);
    ASSERT_EQ(ExpectedColumnCount(parser_), 3);
  }
  // An empty leaf page.
  static std::vector<uint8_t> Leaf() {
    std::vector<uint8_t> page(512);
    page[0] = 13;
    Put2(page, 5, 512);
    return page;
  }
  // Places `cell` at `at` and lists it as live cell number `slot`.
  static void Place(std::vector<uint8_t>& page, size_t at, const std::vector<uint8_t>& cell) {
    std::copy(cell.begin(), cell.end(), page.begin() + long(at));
  }
  static void Link(std::vector<uint8_t>& page, size_t slot, size_t at) {
    Put2(page, 8 + 2 * slot, uint32_t(at));
  }
  // Turns the cell at `at` into the freeblock chain's first block.
  static void Free(std::vector<uint8_t>& page, size_t at, size_t size, size_t next = 0) {
    Put2(page, 1, uint32_t(at));
    Put2(page, at, uint32_t(next));
    Put2(page, at + 2, uint32_t(size));
  }

  TempFolder folder_;
  CSqliteFileParser parser_;
};

TEST_F(HandBuiltPages, FreeblockKeepsOrLosesItsHeaderSizeByte) {
  // Payload and row id of two bytes each: the freeblock header covers just
  // them, and the header-size byte survives.
  const std::string longName(130, 'x');
  const auto intact = Cell(300, longName, 7);
  // Payload of one byte, row id of two: the header size is overwritten and
  // the serial types start right behind the freeblock header.
  const auto lost = Cell(300, "short name", 7);
  for (const auto* cell : {&intact, &lost}) {
    std::vector<uint8_t> page = Leaf();
    const size_t at = 512 - cell->size();
    Place(page, at, *cell);
    Free(page, at, cell->size());
    Put2(page, 5, uint32_t(at));
    std::vector<uint16_t> found;
    ScanFreeblocks(parser_, page, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], cell == &intact ? at + 5 : at + 4);
    CandidateCell candidate{page, 1, found[0], 3};
    DecodedRow row;
    ASSERT_EQ(DecodeCandidate(candidate.Bytes(), 3, row), kStatusOk);
    ASSERT_NE(row.Column(1), nullptr);
    EXPECT_EQ(row.Column(1)->Text(), cell == &intact ? longName : "short name");
    EXPECT_EQ(row.Column(2)->integer, 7);
  }
}

TEST_F(HandBuiltPages, FreeblockChainThatDoesNotAscendEnds) {
  std::vector<uint8_t> page = Leaf();
  const auto cell = Cell(300, "looping", 1);
  Place(page, 400, cell);
  Free(page, 400, cell.size(), 400);  // names itself as the next block
  std::vector<uint16_t> found;
  ScanFreeblocks(parser_, page, found);
  EXPECT_EQ(found.size(), 1u);
  Free(page, 400, 0);  // size 0 ends the scan
  found.clear();
  ScanFreeblocks(parser_, page, found);
  EXPECT_TRUE(found.empty());
  Free(page, 500, 100);  // reaches past the page
  found.clear();
  ScanFreeblocks(parser_, page, found);
  EXPECT_TRUE(found.empty());
}

TEST_F(HandBuiltPages, MessageFreeblockWithAZeroInItsIdAreaIsDropped) {
  Use("message");
  const std::string guid = "27B99F78-F6F0-475F-8BA1-000000000001";
  for (const bool zero : {false, true}) {
    std::string name = guid;
    if (zero) name[10] = '\0';
    const auto cell = Cell(300, name, 1);
    std::vector<uint8_t> page = Leaf();
    const size_t at = 512 - cell.size();
    Place(page, at, cell);
    Free(page, at, cell.size());
    std::vector<uint16_t> found;
    ScanFreeblocks(parser_, page, found);
    EXPECT_EQ(found.size(), zero ? 0u : 1u) << zero;
  }
}

TEST_F(HandBuiltPages, UnallocatedGapFindsAdjacentCellsBackwards) {
  // Two deleted cells just below the content area, with their heads intact
  // (SQLite moved the content start past them), and one live cell above.
  std::vector<uint8_t> page = Leaf();
  const auto live = Cell(3, "live row", 3);
  const auto upper = Cell(2, "second deleted", 2);
  const auto lower = Cell(1, "first deleted", 1);
  const size_t liveAt = 512 - live.size();
  const size_t upperAt = liveAt - upper.size();
  const size_t lowerAt = upperAt - lower.size();
  Place(page, liveAt, live);
  Place(page, upperAt, upper);
  Place(page, lowerAt, lower);
  Put2(page, 3, 1);
  Put2(page, 5, uint32_t(liveAt));
  Link(page, 0, liveAt);
  std::vector<uint16_t> found;
  ScanUnallocated(parser_, page, found);
  const std::set<uint16_t> positions(found.begin(), found.end());
  EXPECT_EQ(positions.count(uint16_t(upperAt + TypesOffset(upper))), 1u);
  EXPECT_EQ(positions.count(uint16_t(lowerAt + TypesOffset(lower))), 1u);

  // Nothing but zero bytes between the pointer array and the content area.
  std::vector<uint8_t> clean = Leaf();
  Place(clean, liveAt, live);
  Put2(clean, 3, 1);
  Put2(clean, 5, uint32_t(liveAt));
  Link(clean, 0, liveAt);
  found.clear();
  ScanUnallocated(parser_, clean, found);
  EXPECT_TRUE(found.empty());
}

TEST_F(HandBuiltPages, StalePointersNearTheLastLiveOneAreIgnored) {
  std::vector<uint8_t> page = Leaf();
  const auto live = Cell(5, "live row", 5);
  const auto gone = Cell(4, "deleted row", 4);
  const size_t liveAt = 512 - live.size();
  const size_t goneAt = liveAt - gone.size() - 20;
  Place(page, liveAt, live);
  Place(page, goneAt, gone);
  Put2(page, 3, 1);
  Put2(page, 5, uint32_t(liveAt));
  Link(page, 0, liveAt);
  Link(page, 1, liveAt + 4);  // stale, within 6 bytes above the last live one
  std::vector<uint16_t> found;
  ScanStalePointers(parser_, page, found);
  EXPECT_TRUE(found.empty());
  Link(page, 1, goneAt);  // stale, naming the intact deleted cell
  ScanStalePointers(parser_, page, found);
  std::vector<uint16_t> all;
  ScanFreeblocks(parser_, page, all);
  ScanAfterLastCell(parser_, page, all);
  ScanUnallocated(parser_, page, all);
  ScanStalePointers(parser_, page, all);
  ScanIntactCells(parser_, page, all);
  const std::set<uint16_t> positions(all.begin(), all.end());
  EXPECT_EQ(positions.count(uint16_t(goneAt + TypesOffset(gone))), 1u);
}

TEST(ExpectedColumnCount, FollowsTheTableName) {
  CSqliteFileParser parser;
  struct Case {
    const char* table;
    int32_t count;
  } cases[] = {
      {"ZNOTEBODY", 7},
      {"znote", 19},
      {"message", 38},
      {"HANDLE", 5},
      {"attachment", 9},
      {"message_attachment_join", 2},
      {"ABPersonFullTextSearch_content", 24},
      {"call", 13},
      {"Friend", 13},
      {"tb_c2cTables", 1},
      {"ZWAMESSAGE", 28},
      {"ZWACHATSESSION", 25},
      {"ZWAGROUPMEMBER", 13},
      {"ZWAMEDIAITEM", 24},
      {"ZCALLRECORD", 17},
      {"ZWACONTACT", 11},
      {"ZWAPHONE", 9},
      {"Chat_abc", 9},
      {"chat_abc", 0},
      {"tb_c2cMsg_1", 50},
      {"TB_C2CMSG_1", 0},
      {"items", 0},
  };
  for (const Case& c : cases) {
    parser.SetCurrentTable(c.table);
    EXPECT_EQ(ExpectedColumnCount(parser), c.count) << c.table;
    EXPECT_EQ(parser.LastExpectedColumnCount(), c.count);
  }
  parser.SetCurrentTable("ABPersonFullTextSearch_content");
  parser.SetContactColumnCount(26);
  EXPECT_EQ(ExpectedColumnCount(parser), 25);
  parser.SetCurrentTable("message");
  parser.SetMessageColumnCount(51);
  EXPECT_EQ(ExpectedColumnCount(parser), 51);
  parser.SetColumnCountOverride(6);
  EXPECT_EQ(ExpectedColumnCount(parser), 6);
}

TEST(CandidateDecoding, NumbersColumnsByTheAliasRuleAndRejectsOverruns) {
  // NULL alias, text "hi", integer -2 (one byte), real 1.5.
  const std::vector<uint8_t> full = {0x00, 0x11, 0x01, 0x07, 'h', 'i', 0xfe, 0x3f,
                                     0xf8, 0,    0,    0,    0,   0,   0};
  DecodedRow row;
  ASSERT_EQ(DecodeCandidate(full, 4, row), kStatusOk);
  EXPECT_EQ(row.firstColumn, 0);
  EXPECT_EQ(row.rowId, 0u);
  EXPECT_EQ(row.deleted, 1);
  EXPECT_TRUE(row.Column(0)->IsNull());
  EXPECT_EQ(row.Column(1)->Text(), "hi");
  EXPECT_EQ(row.Column(2)->integer, -2);
  EXPECT_EQ(row.Column(2)->UnsignedWord(), 254u);
  EXPECT_DOUBLE_EQ(row.Column(3)->real, 1.5);
  EXPECT_EQ(row.Column(4), nullptr);

  const std::vector<uint8_t> noAlias(full.begin() + 1, full.end());
  ASSERT_EQ(DecodeCandidate(noAlias, 4, row), kStatusOk);
  EXPECT_EQ(row.firstColumn, 1);
  EXPECT_EQ(row.Column(0), nullptr);
  EXPECT_EQ(row.Column(1)->Text(), "hi");

  const std::vector<uint8_t> cut(full.begin(), full.end() - 1);
  EXPECT_EQ(DecodeCandidate(cut, 4, row), kStatusMissing);
  EXPECT_EQ(DecodeCandidate(full, 0, row), kStatusMissing);
  EXPECT_EQ(DecodeCandidate({}, 4, row), kStatusMissing);
  // A text longer than the bytes left.
  const std::vector<uint8_t> longText = {0x00, 0x81, 0x01, 'a'};
  EXPECT_EQ(DecodeCandidate(longText, 2, row), kStatusMissing);
}

TEST(CandidateDecoding, TextValidation) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"hello", true},
      {"gr\xC3\xBC\xC3\x9F"
       "e",
       true},
      {"\xF0\x9F\x98\x80", true},
      {"", false},
      {std::string("a\0b", 3), false},
      {"\xEF\xBF\xBD", false},  // U+FFFD itself
      {"\xC3", false},          // cut sequence
      {"\xC0\xAF", false},      // overlong
      {"\xED\xA0\x80", false},  // surrogate
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidText(c.text), c.valid) << c.text;
  EXPECT_EQ(ValidateText("ok"), kStatusOk);
  EXPECT_EQ(ValidateText("\xFF"), kStatusMissing);
}

// The table procedure on a database SQLite wrote: live rows first, each
// candidate position decoded once, deleted rows after.
TEST(RecoverTable, LiveRowsFirstAndEachCandidateOnce) {
  TempFolder folder;
  const auto file = folder.Path() / "items.db";
  {
    TestDatabase db(file, 1024);
    testing::FillItems(db, 800, 9, 80);
    db.Exec("DELETE FROM items WHERE id % 7 = 3");
    db.Exec("DELETE FROM items WHERE id BETWEEN 300 AND 420");
  }
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(file), kStatusOk);
  parser.SetColumnCountOverride(6);
  std::set<std::pair<uint32_t, uint32_t>> positions;
  size_t live = 0;
  size_t deleted = 0;
  bool deletedBeforeLive = false;
  const LiveDecoder liveDecoder = [&](const LiveCell& cell) -> Status {
    if (cell.deleted == 0) {
      ++live;
      deletedBeforeLive = deletedBeforeLive || deleted != 0;
    } else {
      ++deleted;
    }
    return kStatusOk;
  };
  const CandidateDecoder candidateDecoder = [&](const CandidateCell& cell) -> Status {
    EXPECT_TRUE(positions.insert({cell.pageIndex, cell.position}).second)
        << "page " << cell.pageIndex << " position " << cell.position;
    EXPECT_EQ(cell.expectedColumnCount, 6);
    ++deleted;
    return kStatusOk;
  };
  EXPECT_EQ(RecoverTable(parser, "items", liveDecoder, candidateDecoder), kStatusOk);
  EXPECT_EQ(live, 800u - 114u - 121u + 17u);  // ids 300..420 include 17 of the first pass
  EXPECT_FALSE(deletedBeforeLive);
  EXPECT_GT(deleted, 200u);
  EXPECT_EQ(parser.LargestLiveRowId(), 800u);

  CSqliteFileParser closed;
  EXPECT_EQ(RecoverTable(closed, "items", liveDecoder, candidateDecoder), kStatusMissing);
}

// Free pages: the table's own emptied pages give their rows back with their
// row ids; the pages of another table with one column more are skipped.
TEST(RecoverTable, FreePagesOfTheTableOnly) {
  TempFolder folder;
  const auto file = folder.Path() / "two.db";
  {
    TestDatabase db(file, 512);
    testing::FillItems(db, 300, 10, 40);
    db.Exec(
        "CREATE TABLE wide(id INTEGER PRIMARY KEY, a TEXT, b INTEGER, c REAL, d TEXT, "
        "e BLOB, f TEXT)");
    for (int i = 1; i <= 200; ++i) {
      db.Exec("INSERT INTO wide VALUES(" + std::to_string(i) + ", 'wide-" + std::to_string(i) +
              "', 5, 1.5, 'other table row', x'0102', 'more')");
    }
    db.Exec("DELETE FROM wide");
    db.Exec("DELETE FROM items WHERE id BETWEEN 100 AND 250");
  }
  CarvedTable table;
  std::string error;
  ASSERT_EQ(CarveTableOfFile(file, "items", table, error), kStatusOk) << error;
  size_t withRowId = 0;
  for (const CarvedRow& row : table.rows) {
    if (row.deleted == 0) continue;
    const auto* name = std::get_if<std::string>(&row.values[1]);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->rfind("n", 0), 0u) << *name;  // never a row of `wide`
    if (row.rowId != 0) {
      ++withRowId;
      EXPECT_EQ(*name, testing::MakeRow(int64_t(row.rowId), 10, 40).name);
    }
  }
  EXPECT_EQ(table.liveRows, 149u);
  EXPECT_GT(table.deletedRows, 100u);
  EXPECT_GT(withRowId, 0u);  // whole cells of free pages keep their row ids
}

// Truncated and scribbled-over files give a partial result or a clear
// error, never a crash or a hang.
TEST(RecoverTable, SurvivesTruncatedAndCorruptedFiles) {
  TempFolder folder;
  const auto file = folder.Path() / "items.db";
  {
    TestDatabase db(file, 1024);
    testing::FillItems(db, 600, 12, 200);
    db.Exec("DELETE FROM items WHERE id % 5 = 0");
  }
  const std::vector<uint8_t> bytes = testing::ReadFileBytes(file);
  std::mt19937 random(5);
  for (int trial = 0; trial < 24; ++trial) {
    std::vector<uint8_t> broken = bytes;
    if (trial % 3 == 0) {
      broken.resize(1024 + random() % broken.size());
    } else {
      for (int k = 0; k < 200; ++k)
        broken[100 + random() % (broken.size() - 100)] = uint8_t(random());
    }
    const auto damaged = folder.Path() / "damaged.db";
    {
      std::FILE* out = std::fopen(damaged.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(broken.data(), 1, broken.size(), out);
      std::fclose(out);
    }
    CarvedTable table;
    std::string error;
    const Status status = CarveTableOfFile(damaged, "items", table, error);
    if (status != kStatusOk) {
      EXPECT_FALSE(error.empty());
    }
    EXPECT_LE(table.liveRows, 600u);
  }
}

}  // namespace
}  // namespace retrivo::dbrecovery

namespace retrivo::dbrecovery {
namespace {

// Row ids from 16384 take three bytes and payloads from 128 two: the
// freeblock header leaves the row id's last byte in front of the header
// size. When that byte equals the header size (row id mod 128 = the header
// size), both read as a header size that measures its serial types: the
// record is the one whose first serial type is the alias's 0.
TEST(RecoverTable, RowIdTailThatEqualsTheHeaderSize) {
  TempFolder folder;
  const auto file = folder.Path() / "tail.db";
  std::set<std::string> deletedNames;
  {
    TestDatabase db(file, 4096);
    testing::FillItems(db, 1, 3, 0);
    db.Exec("DELETE FROM items");
    db.Exec("BEGIN");
    for (int64_t id = 20000; id < 21000; ++id) {
      db.Exec("INSERT INTO items VALUES (" + std::to_string(id) + ", 'name " + std::to_string(id) +
              "', 1, 2.5, '" + std::string(150, 'n') + "', NULL)");
    }
    db.Exec("COMMIT");
    for (int64_t id = 20000; id < 21000; ++id) {
      if (id % 128 == 8) {  // 6 serial types, the note's two bytes long: the header size is 8
        db.Exec("DELETE FROM items WHERE id = " + std::to_string(id));
        deletedNames.insert("name " + std::to_string(id));
      }
    }
  }
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(file), kStatusOk);
  parser.SetColumnCountOverride(6);
  std::set<std::string> found;
  (void)RecoverTableRows(parser, "items", [&](const DecodedRow& row) -> Status {
    const ColumnValue* name = row.Column(1);
    if (row.deleted && name != nullptr && name->IsText()) found.insert(std::string(name->Text()));
    return kStatusOk;
  });
  for (const std::string& name : deletedNames) EXPECT_EQ(found.count(name), 1u) << name;
}

}  // namespace
}  // namespace retrivo::dbrecovery
