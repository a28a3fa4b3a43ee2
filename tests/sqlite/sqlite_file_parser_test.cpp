// The SQLite file reader: opening, pages, varints, cells, the schema walk,
// the live-cell walk, payloads with overflow, and the guards against files
// that loop or lie.
#include "dbrecovery/sqlite/sqlite_file_parser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "dbrecovery/sqlite/candidate_decoding.h"
#include "tests/sqlite/sqlite_fixtures.h"

namespace retrivo::dbrecovery {
namespace {

using testing::TempFolder;
using testing::TestDatabase;

// Replaces any earlier content of the file.
void WriteBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Put2 and Put4 write big-endian integers, as the SQLite file format stores them.
void Put2(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void Put4(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// A file header for `pages` pages of `pageSize` bytes, page 1 an empty
// schema leaf.
std::vector<uint8_t> EmptyDatabase(uint32_t pageSize, uint32_t pages) {
  // The string literal holds 15 letters and a zero byte, so 16 bytes are copied as the magic. A
  // page size of 65536 does not fit in two bytes and is written as 1. Byte 100 starts page 1's
  // b-tree header, and 13 marks a table leaf. Offset 105 is its cell content start: with no cells
  // it lies at the page end, where 0 stands for 65536.
  std::vector<uint8_t> bytes(size_t(pageSize) * pages);
  const char magic[] = "SQLite format 3";
  std::copy(magic, magic + 16, bytes.begin());
  Put2(bytes, 16, pageSize == 65536 ? 1 : pageSize);
  bytes[100] = 13;
  Put2(bytes, 105, pageSize == 65536 ? 0 : pageSize);
  return bytes;
}

// Going by the expected statuses, the magic matches regardless of letter case. A 50-byte header
// gives kStatusShortRead, while 10 bytes or none give kStatusMissing.
TEST(SqliteFileParser, OpenAnswersWithTheStatusOfTheFile) {
  TempFolder folder;
  std::vector<uint8_t> good = EmptyDatabase(512, 2);
  std::vector<uint8_t> upper = good;
  const char shouted[] = "SQLITE FORMAT 3";
  std::copy(shouted, shouted + 15, upper.begin());
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[3] = 'X';
  std::vector<uint8_t> noZero = good;
  noZero[15] = ' ';
  std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 50);
  std::vector<uint8_t> oddPageSize = good;
  Put2(oddPageSize, 16, 1000);
  std::vector<uint8_t> zeroPageSize = good;
  Put2(zeroPageSize, 16, 0);
  std::vector<uint8_t> tiny(good.begin(), good.begin() + 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    Status expected;
  } cases[] = {
      {"good", good, kStatusOk},
      {"magic in capitals", upper, kStatusOk},
      {"wrong magic", wrongMagic, kStatusMissing},
      {"magic without its zero byte", noZero, kStatusMissing},
      {"header cut short", shortHeader, kStatusShortRead},
      {"page size not a power of two", oddPageSize, kStatusMissing},
      {"page size 0", zeroPageSize, kStatusMissing},
      {"ten bytes", tiny, kStatusMissing},
      {"empty", {}, kStatusMissing},
  };
  // The same path is rewritten for every case and a fresh parser opens it. IsOpen must be true
  // exactly when Open returned kStatusOk.
  for (const Case& c : cases) {
    const auto file = folder.Path() / "case.db";
    WriteBytes(file, c.bytes);
    CSqliteFileParser parser;
    EXPECT_EQ(parser.Open(file), c.expected) << c.name;
    EXPECT_EQ(parser.IsOpen(), c.expected == kStatusOk) << c.name;
  }
  CSqliteFileParser parser;
  // A missing file reports the system error, while a folder reports kStatusMissing.
  EXPECT_EQ(parser.Open(folder.Path() / "missing.db"), SystemError(ENOENT));
  EXPECT_EQ(parser.Open(folder.Path()), kStatusMissing);  // a folder
  std::vector<uint8_t> page(512);
  // The last Open failed, so the parser is not open.
  EXPECT_EQ(parser.ReadPage(0, page), kStatusMissing);  // not open
}

// Page indices start at 0, so PageCount is one past the last page and gives kStatusShortRead. A
// buffer smaller than a page gives kStatusMissing.
TEST(SqliteFileParser, ReadsPagesOfEverySizeAndEndsWithShortRead) {
  TempFolder folder;
  for (const int pageSize : {512, 1024, 4096, 65536}) {
    const auto file = folder.Path() / ("p" + std::to_string(pageSize) + ".db");
    {
      TestDatabase db(file, pageSize);
      testing::FillItems(db, 50, 1, 30);
    }
    CSqliteFileParser parser;
    ASSERT_EQ(parser.Open(file), kStatusOk);
    EXPECT_EQ(parser.PageSize(), uint32_t(pageSize));
    std::vector<uint8_t> page = parser.NewPageBuffer();
    ASSERT_EQ(parser.ReadPage(0, page), kStatusOk);
    EXPECT_EQ(std::string(page.begin(), page.begin() + 15), "SQLite format 3");
    EXPECT_EQ(parser.ReadPage(uint32_t(parser.PageCount()), page), kStatusShortRead);
    std::vector<uint8_t> small(100);
    EXPECT_EQ(parser.ReadPage(0, small), kStatusMissing);
    // Column names are found for "ITEMS", although FindRootPages treats letter case as
    // significant.
    EXPECT_EQ(parser.TableColumnNames("ITEMS"),
              (std::vector<std::string>{"id", "name", "count", "score", "note", "data"}));
  }
}

// Page offsets beyond the signed 32-bit range must still be read correctly. `far` is (5 << 29) /
// 65536 = 40960, at byte 2684354560. The offset is computed in 64 bits before the multiply. Only
// page 0 carries a header, which is enough for Open to succeed.
TEST(SqliteFileParser, ReadsPagesBeyondTwoGibibytes) {
  TempFolder folder;
  const auto file = folder.Path() / "large.db";
  const uint32_t pageSize = 65536;
  std::vector<uint8_t> head = EmptyDatabase(pageSize, 1);
  WriteBytes(file, head);
  // A sparse file of 3 GiB whose page at 2.5 GiB carries a marker.
  const uint32_t far = uint32_t((uint64_t{5} << 29) / pageSize);
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t(uint64_t{3} << 30)), 0);
  const char marker[] = "far away";
  // sizeof includes the zero byte, so EXPECT_STREQ finds the end of the marker.
  ASSERT_EQ(::pwrite(fd, marker, sizeof marker, off_t(uint64_t(far) * pageSize)),
            ssize_t(sizeof marker));
  ::close(fd);
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(file), kStatusOk);
  std::vector<uint8_t> page = parser.NewPageBuffer();
  ASSERT_EQ(parser.ReadPage(far, page), kStatusOk);
  EXPECT_STREQ(reinterpret_cast<const char*>(page.data()), "far away");
}

// `limit` goes in as the most bytes to read and comes back as the bytes consumed. Each byte gives
// 7 bits while its top bit is set, and a ninth byte gives all 8 bits: 0x81 0x00 is 1 << 7 = 128,
// and nine 0xff bytes give all ones. A limit of zero or less reads nothing and returns 0.
TEST(SqliteFileParser, ReadVarintHonoursItsLimit) {
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t limit;
    uint64_t value;
    int64_t consumed;
  } cases[] = {
      {{0x05}, 9, 5, 1},
      {{0x81, 0x00}, 9, 128, 2},
      {{0x81, 0x80, 0x00}, 9, 16384, 3},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 9, ~uint64_t{0}, 9},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 9, 1, 9},
      {{0x81, 0x81, 0x01}, 2, 0x81, 2},  // the limit comes before the end
      {{0x81, 0x00}, 1, 1, 1},
      {{0x81, 0x00}, 0, 0, 0},
      {{0x05}, -3, 0, 0},
      {{0x81, 0x81}, 9, 0x81, 2},  // the bytes end before the varint does
  };
  for (const Case& c : cases) {
    int64_t limit = c.limit;
    EXPECT_EQ(CSqliteFileParser::ReadVarint(c.bytes, limit), c.value);
    EXPECT_EQ(limit, c.consumed);
  }
}

// Byte 3 holds the cell count and byte 5 the content start. Leaf pointers begin at byte 8;
// interior pointers begin at byte 12, after the 4-byte right-most pointer. With one cell, the
// content start is returned instead of the pointer (400, not 300). Two cells use the pointers as
// stored.
TEST(SqliteFileParser, CellOffsetsTakeAOneCellPageFromTheContentStart) {
  CSqliteFileParser parser;
  std::vector<uint8_t> page(512);
  page[0] = 13;
  Put2(page, 3, 1);
  Put2(page, 5, 400);
  Put2(page, 8, 300);  // a pointer that differs from the content start
  EXPECT_EQ(parser.CellOffsets(page, 0), (std::vector<uint16_t>{400}));
  Put2(page, 3, 2);
  Put2(page, 10, 200);
  EXPECT_EQ(parser.CellOffsets(page, 0), (std::vector<uint16_t>{300, 200}));
  page[0] = 5;  // interior: pointers from byte 12
  Put2(page, 12, 111);
  Put2(page, 14, 222);
  EXPECT_EQ(parser.CellOffsets(page, 0), (std::vector<uint16_t>{111, 222}));
  Put2(page, 3, 0);
  EXPECT_TRUE(parser.CellOffsets(page, 0).empty());
  Put2(page, 3, 60000);  // more pointers than the page holds
  // A count of 60000 is clipped to the pointers that fit: (512 - 12) / 2 = 250.
  EXPECT_EQ(parser.CellOffsets(page, 0).size(), (512u - 12u) / 2u);
}

TEST(SqliteFileParser, FindsTheRootsOfATableAndItsIndexesOnly) {
  TempFolder folder;
  const auto file = folder.Path() / "schema.db";
  {
    TestDatabase db(file, 1024);
    testing::FillItems(db, 40, 2, 10);
    db.Exec("CREATE TABLE message(ROWID INTEGER PRIMARY KEY, text TEXT)");
    db.Exec("CREATE INDEX message_text ON message(text)");
    db.Exec("CREATE TRIGGER t1 AFTER INSERT ON message BEGIN SELECT 1; END");
    db.Exec("CREATE TRIGGER t2 AFTER DELETE ON message BEGIN SELECT 2; END");
    db.Exec("CREATE VIEW v AS SELECT * FROM items");
  }
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(file), kStatusOk);
  std::vector<uint8_t> page = parser.NewPageBuffer();
  ASSERT_EQ(parser.ReadPage(0, page), kStatusOk);
  PageKeyMap roots;
  parser.FindRootPages(page, "message", roots);
  // The view names items, not message. The triggers are excluded by their root of 0.
  ASSERT_EQ(roots.size(), 2u);  // the table and its index; triggers have root 0
  for (const auto& [index, key] : roots) {
    EXPECT_EQ(key, -1);
    std::vector<uint8_t> root = parser.NewPageBuffer();
    ASSERT_EQ(parser.ReadPage(index, root), kStatusOk);
    // 13 is a table leaf and 10 an index leaf.
    EXPECT_TRUE(root[0] == 13 || root[0] == 10);
  }
  PageKeyMap none;
  parser.FindRootPages(page, "Message", none);  // letter case counts
  EXPECT_TRUE(none.empty());
  parser.FindRootPages(page, "nothing", none);
  EXPECT_TRUE(none.empty());
}

TEST(SqliteFileParser, WalksLeavesInAscendingPageIndex) {
  TempFolder folder;
  const auto file = folder.Path() / "tree.db";
  {
    TestDatabase db(file, 512);
    testing::FillItems(db, 300, 3, 20);
    db.Exec("CREATE TABLE small(id INTEGER PRIMARY KEY, v TEXT)");
    db.Exec("INSERT INTO small VALUES(1, 'one')");
  }
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(file), kStatusOk);
  std::vector<uint8_t> one = parser.NewPageBuffer();
  ASSERT_EQ(parser.ReadPage(0, one), kStatusOk);
  std::vector<uint8_t> page = parser.NewPageBuffer();

  PageKeyMap roots;
  parser.FindRootPages(one, "small", roots);
  ASSERT_EQ(roots.size(), 1u);
  ASSERT_EQ(parser.ReadPage(roots.begin()->first, page), kStatusOk);
  CellMap cells;
  ASSERT_EQ(parser.CollectLiveCells(page, roots.begin()->first, cells), kStatusOk);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells.begin()->second.size(), 1u);

  roots.clear();
  parser.FindRootPages(one, "items", roots);
  ASSERT_EQ(parser.ReadPage(roots.begin()->first, page), kStatusOk);
  cells.clear();
  ASSERT_EQ(parser.CollectLiveCells(page, roots.begin()->first, cells), kStatusOk);
  // With 512-byte pages, 300 rows need many leaves.
  EXPECT_GT(cells.size(), 10u);
  size_t rows = 0;
  uint32_t previous = 0;
  for (const auto& [index, offsets] : cells) {
    // Leaves must come in ascending page index, and their cells together must hold every row.
    EXPECT_GE(index, previous);
    previous = index;
    rows += offsets.size();
  }
  EXPECT_EQ(rows, 300u);
}

TEST(SqliteFileParser, InteriorPagesThatListThemselvesDoNotLoop) {
  TempFolder folder;
  const auto file = folder.Path() / "loop.db";
  std::vector<uint8_t> bytes = EmptyDatabase(512, 3);
  // Page 2 (index 1): interior, its one child and its right-most pointer
  // both page 2 itself; page 3 (index 2): interior pointing back at page 2.
  uint8_t* p = bytes.data() + 512;
  // Page 2 is interior with one cell (count at bytes 3 to 4). Its content start 0x01f0 = 496 is
  // where that cell lies, which the one-cell rule finds although the pointer array is zero. The
  // cell's child is page 3 and its key is 7; the right-most pointer is page 2.
  p[0] = 5;
  p[3] = 0;
  p[4] = 1;
  p[5] = 0x01;
  p[6] = 0xf0;  // content start 496: the one cell
  p[496] = 0;
  p[497] = 0;
  p[498] = 0;
  p[499] = 3;
  p[500] = 7;
  Put4(bytes, 512 + 8, 2);
  uint8_t* q = bytes.data() + 1024;
  // Page 3 is interior with no cells; its right-most pointer leads back to page 2.
  q[0] = 5;
  Put4(bytes, 1024 + 8, 2);
  WriteBytes(file, bytes);
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(file), kStatusOk);
  std::vector<uint8_t> page = parser.NewPageBuffer();
  ASSERT_EQ(parser.ReadPage(1, page), kStatusOk);
  CellMap cells;
  // The walk must end with kStatusOk and no leaf.
  EXPECT_EQ(parser.CollectLiveCells(page, 1, cells), kStatusOk);
  EXPECT_TRUE(cells.empty());
}

TEST(SqliteFileParser, CollectsFreelistLeavesButNotTrunksAndSurvivesLoops) {
  TempFolder folder;
  const auto file = folder.Path() / "free.db";
  {
    TestDatabase db(file, 512);
    testing::FillItems(db, 400, 4, 30);
  }
  {
    CSqliteFileParser parser;
    ASSERT_EQ(parser.Open(file), kStatusOk);
    // No row has been deleted yet, so the freelist is empty.
    EXPECT_TRUE(parser.FreePages().empty());
  }
  {
    TestDatabase db(file, 512);
    db.Exec("DELETE FROM items WHERE id BETWEEN 50 AND 350");
  }
  std::vector<uint8_t> bytes = testing::ReadFileBytes(file);
  // Header bytes 32 to 35 hold the first freelist trunk page, numbered from 1.
  const uint32_t trunk =
      uint32_t(bytes[32]) << 24 | uint32_t(bytes[33]) << 16 | uint32_t(bytes[34]) << 8 | bytes[35];
  ASSERT_NE(trunk, 0u);
  CSqliteFileParser parser;
  ASSERT_EQ(parser.Open(file), kStatusOk);
  EXPECT_GT(parser.FreePages().size(), 10u);
  // FreePages returns 0-based indices of leaf pages only, so the trunk, at index trunk - 1, never
  // appears.
  for (const uint32_t index : parser.FreePages()) EXPECT_NE(index, trunk - 1);

  // The trunk names itself as the next trunk and claims too many leaves.
  Put4(bytes, size_t(trunk - 1) * 512, trunk);
  // With its next pointer set to itself and a leaf count of 100000, the trunk can yield at most
  // the 4-byte entries that fit after its 8-byte header: 512 / 4 - 2 = 126.
  Put4(bytes, size_t(trunk - 1) * 512 + 4, 100000);
  WriteBytes(file, bytes);
  CSqliteFileParser looping;
  ASSERT_EQ(looping.Open(file), kStatusOk);
  EXPECT_LE(looping.FreePages().size(), 512u / 4 - 2);
  // Reopening replaces the free pages: page indices of one file mean nothing
  // in another.
  const auto other = folder.Path() / "other.db";
  {
    TestDatabase db(other, 512);
    testing::FillItems(db, 5, 5, 5);
  }
  ASSERT_EQ(looping.Open(other), kStatusOk);
  EXPECT_TRUE(looping.FreePages().empty());
}

TEST(SqliteFileParser, RebuildsPayloadsFromOverflowChainsAndStopsLoops) {
  TempFolder folder;
  const auto file = folder.Path() / "overflow.db";
  std::string big;
  for (int i = 0; i < 3000; ++i) big += char('A' + i % 26);
  {
    TestDatabase db(file, 512);
    db.Exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)");
    db.Exec("INSERT INTO notes VALUES(1, 'short')");
    db.Exec("INSERT INTO notes VALUES(2, '" + big + "')");
  }
  // ASSERT_* failures return from the lambda, not from the test, leaving `body` unchanged.
  const auto readBody = [&](const std::filesystem::path& path, std::string& body) {
    CSqliteFileParser parser;
    ASSERT_EQ(parser.Open(path), kStatusOk);
    std::vector<uint8_t> page = parser.NewPageBuffer();
    ASSERT_EQ(parser.ReadPage(0, page), kStatusOk);
    PageKeyMap roots;
    parser.FindRootPages(page, "notes", roots);
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_EQ(parser.ReadPage(roots.begin()->first, page), kStatusOk);
    CellMap cells;
    ASSERT_EQ(parser.CollectLiveCells(page, roots.begin()->first, cells), kStatusOk);
    for (const uint16_t o : cells.begin()->second) {
      CellPayload payload;
      ASSERT_EQ(parser.ReadCellPayload(page, o, parser.PageSize(), payload), kStatusOk);
      if (payload.rowId != 2) continue;
      EXPECT_TRUE(payload.overflowed);
      DecodedRow row;
      if (DecodeRecord(payload.Record(), row) == kStatusOk && row.columns.size() == 2) {
        body = std::string(row.columns[1].Text());
      }
    }
  };
  std::string body;
  readBody(file, body);
  EXPECT_EQ(body, big);

  // Make the chain loop: every overflow page points at the first one.
  std::vector<uint8_t> bytes = testing::ReadFileBytes(file);
  const size_t pages = bytes.size() / 512;
  // Pages from index 2 whose first three bytes are zero and fourth is not look like an overflow
  // page with a small next-page number. B-tree pages start with a non-zero type byte, so they are
  // skipped. Each matched page is rewritten to point at page 3.
  for (size_t i = 2; i < pages; ++i) {
    if (bytes[i * 512] == 0 && bytes[i * 512 + 1] == 0 && bytes[i * 512 + 2] == 0 &&
        bytes[i * 512 + 3] != 0) {
      Put4(bytes, i * 512, 3);
    }
  }
  const auto looped = folder.Path() / "looped.db";
  WriteBytes(looped, bytes);
  std::string cut;
  // Reading must end despite the loop, and the loop must not reproduce the full text.
  readBody(looped, cut);  // ends; the record is cut short or rejected
  EXPECT_NE(cut, big);
}

TEST(SqliteFileParser, MeasuresVarintsAndRecordExtents) {
  CSqliteFileParser parser;
  const std::vector<uint8_t> types = {0x00, 0x81, 0x01, 0x03, 0x07, 0x11, 0x0c};
  // The varints are 0x00, then 0x81 0x01, then 0x03, so three of them take 1 + 2 + 1 = 4 bytes. A
  // seventh varint would run past the bytes, which gives 0.
  EXPECT_EQ(parser.SumVarintLengths(types, 3), 4u);
  EXPECT_EQ(parser.SumVarintLengths(types, 6), 7u);
  EXPECT_EQ(parser.SumVarintLengths(types, 7), 0u);  // runs past the bytes
  // 6 serial types: NULL, text of 58, 3 bytes, real, text of 2, empty blob.
  EXPECT_EQ(CSqliteFileParser::RecordExtentFor(types, 6, 0, 1000), 7u + 58 + 3 + 8 + 2);
  // The first byte is not 0: the alias type is missing, so N - 1 types.
  const std::vector<uint8_t> shifted(types.begin() + 1, types.end());
  EXPECT_EQ(CSqliteFileParser::RecordExtentFor(shifted, 6, 0, 1000), 6u + 58 + 3 + 8 + 2);
  EXPECT_GT(CSqliteFileParser::RecordExtentFor(types, 6, 0, 20), 20u);  // stops past the limit
  // Without a column count, the hint gives the serial-type bytes.
  EXPECT_EQ(CSqliteFileParser::RecordExtentFor(types, 0, 1, 1000), 1u);
  // A hint of 4 covers the NULL type, the two bytes of 129 and the 3: 4 header bytes plus 58 + 3.
  EXPECT_EQ(CSqliteFileParser::RecordExtentFor(types, 0, 4, 1000), 4u + 58 + 3);
}

}  // namespace
}  // namespace retrivo::dbrecovery
