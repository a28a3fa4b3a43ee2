// Our own reader of the SQLite 3 database file format.
//
// It reads a database one page at a time, finds a table's root pages through
// the schema table, walks the table b-tree down to its leaf cells and
// rebuilds payloads that spill onto overflow pages. Being our own, it also
// reaches the bytes the b-tree no longer links: the deleted-row recovery
// (deleted_row_recovery.h) builds on it. The byte layouts are drawn in
// format.h.
//
// Pages are named by their index: the file format's page number minus 1.
// Page index i occupies bytes i * page size up to (i + 1) * page size - 1;
// page index 0 begins with the 100-byte file header, so its b-tree page
// header starts at byte 100.
//
// A database with a write-ahead log beside it ("<file>-wal",
// write_ahead_log.h) is read through the log: a page the log's committed
// frames hold is read from the log, the page count is the last commit's,
// and a database whose main file is still empty is read from the log alone.
// Every older version of a page (the log's earlier and uncommitted frames,
// the main file's pages the log replaced) gets a page index of its own past
// PageCount(), listed in OlderPageVersions(), for the deleted-row recovery.
//
// One parser belongs to one extraction step on one thread. Open may be
// called again for another file: the counts learnt from live rows are kept,
// the free page list is replaced by the new file's (page indices of one file
// mean nothing in another).
//
// Status values: kStatusOk; kStatusMissing (87) when the file is not open or
// is not an SQLite 3 file; kStatusShortRead (30) when a read ends early;
// otherwise the errno of opening or reading the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbrecovery/sqlite/write_ahead_log.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// Root pages and interior-page children: page index -> key (-1 for roots
// and for the right-most child). Ordered by page index, so walks visit
// pages in ascending index.
using PageKeyMap = std::map<uint32_t, int64_t>;

// Page index -> byte offsets within that page, in the order found: cell
// starts for live walks, first serial-type positions for candidates.
using CellMap = std::map<uint32_t, std::vector<uint16_t>>;

// The payload of one cell: local, or rebuilt from its overflow chain.
class CellPayload {
 public:
  uint64_t payloadLength = 0;  // P as stored in the cell
  uint64_t rowId = 0;          // the cell's row id
  size_t recordOffset = 0;     // where the header-size varint starts within Bytes()
  bool overflowed = false;     // whether the payload was rebuilt from overflow pages

  // From the payload-length varint to the end of what was read.
  [[nodiscard]] std::span<const uint8_t> Bytes() const {
    return overflowed ? std::span<const uint8_t>(rebuilt_) : local_;
  }
  // The record: from the header-size varint to the end of the payload.
  [[nodiscard]] std::span<const uint8_t> Record() const {
    const auto bytes = Bytes();
    return recordOffset <= bytes.size() ? bytes.subspan(recordOffset) : bytes.subspan(bytes.size());
  }

 private:
  friend class CSqliteFileParser;
  std::span<const uint8_t> local_;  // into the page buffer
  std::vector<uint8_t> rebuilt_;    // local part + overflow pages
};

class CSqliteFileParser {
 public:
  // Size of the scratch buffer the SQL-value writers copy text columns into.
  static constexpr size_t kScratchSize = 8 * 1024 * 1024;

  CSqliteFileParser();
  ~CSqliteFileParser();
  CSqliteFileParser(const CSqliteFileParser&) = delete;
  CSqliteFileParser& operator=(const CSqliteFileParser&) = delete;

  // Opens `path` for reading (closing a file opened before), checks the
  // 16-byte magic "SQLite format 3\0" without regard to letter case, takes
  // the page size (a stored 1 means 65536) and collects the freelist leaf
  // pages into FreePages(). A page size that is not a power of two from 512 to
  // 65536 is kStatusMissing. A write-ahead log beside the file is read with
  // it (see above); a log that is not one of this database is left aside.
  [[nodiscard]] Status Open(const std::filesystem::path& path);
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

  // Page size in bytes (512..65536); 0 until opened.
  [[nodiscard]] uint32_t PageSize() const { return pageSize_; }
  // Number of whole or partial pages in the file when it was opened (the
  // database size of the log's last commit when read through a log).
  [[nodiscard]] uint64_t PageCount() const { return pageCount_; }
  // Whether pages are read through a write-ahead log.
  [[nodiscard]] bool ReadsThroughLog() const { return log_ != nullptr; }
  // Page indices (PageCount() and up) of the older versions of pages, one
  // per distinct older content, leaving out those of page index 0.
  [[nodiscard]] const std::vector<uint32_t>& OlderPageVersions() const { return olderIndices_; }
  // Freelist leaf page indices, in the order Open collected them.
  [[nodiscard]] const std::vector<uint32_t>& FreePages() const { return freePages_; }
  // Freelist trunk page indices, in chain order. Past its list of leaf page
  // numbers a trunk page still holds what the page held before it was freed.
  [[nodiscard]] const std::vector<uint32_t>& FreelistTrunkPages() const { return trunkPages_; }

  // Reads page `pageIndex` into the first PageSize() bytes of `buffer`
  // (which must hold them, else kStatusMissing): through the log when it
  // holds the page, the older version for an index of OlderPageVersions().
  // Offsets are 64-bit.
  [[nodiscard]] Status ReadPage(uint32_t pageIndex, std::span<uint8_t> buffer) const;
  // Pages asked of ReadPage since the file was opened.
  [[nodiscard]] uint64_t PagesRead() const { return pagesRead_; }
  // Told PagesRead() after every kReadsPerObservation pages: a long walk
  // that meets nothing to hand over (leaves without a deleted row) still
  // shows that it goes on. Empty: nobody is told.
  static constexpr uint64_t kReadsPerObservation = 256;
  using ReadObserver = std::function<void(uint64_t pagesRead)>;
  void SetReadObserver(ReadObserver observer) { readObserver_ = std::move(observer); }
  // A page-sized buffer, for callers that read pages themselves.
  [[nodiscard]] std::vector<uint8_t> NewPageBuffer() const {
    return std::vector<uint8_t>(pageSize_);
  }

  // Varint at the start of `bytes`. On entry `limit` is how many bytes may
  // be read (never more than bytes.size()); on return it is how many were
  // consumed. A limit reached before the terminating byte yields the bits
  // gathered so far and leaves `limit` as it was; a limit <= 0 yields 0 and
  // consumes nothing. The ninth byte contributes all 8 bits.
  [[nodiscard]] static uint64_t ReadVarint(std::span<const uint8_t> bytes, int64_t& limit);

  // Cell offsets of the b-tree page in `page` whose header starts at
  // `headerOffset` (100 on page index 0). A cell count of 1 gives the start
  // of the cell content area, not the first cell pointer. Pointers that
  // would lie outside the page are not read.
  [[nodiscard]] std::vector<uint16_t> CellOffsets(std::span<const uint8_t> page,
                                                  size_t headerOffset) const;

  // Adds to `roots` the root page index of every schema row that names
  // `table` (letter case significant) in its type, name or table-name
  // column and has a non-zero root page: the table and its indexes.
  // `pageOne` is page index 0.
  void FindRootPages(std::span<const uint8_t> pageOne, std::string_view table, PageKeyMap& roots);

  // Walks the table b-tree whose page `pageIndex` is in `page` down to its
  // leaves: cells[leaf] = CellOffsets(leaf). Interior pages already on the
  // walk (a page that lists itself or an ancestor) are not entered again.
  [[nodiscard]] Status CollectLiveCells(std::span<const uint8_t> page, uint32_t pageIndex,
                                        CellMap& cells);

  // Children of an interior table page into `children` (child index ->
  // key; the right-most child -> -1).
  void CollectChildren(std::span<const uint8_t> page, PageKeyMap& children) const;

  // Total byte length of `count` consecutive varints at the start of
  // `bytes`; 0 when they would run past `bytes`.
  [[nodiscard]] size_t SumVarintLengths(std::span<const uint8_t> bytes, int count) const;

  // Bytes from the first serial type to the end of the record body, for a
  // record whose serial types start at `bytes`: with the expected column
  // count N of the current table, the serial types are the first N varints
  // (N - 1 when the first byte is not 0); with N = 0, the first `hint`
  // bytes. Stops as soon as the total exceeds `limit`.
  [[nodiscard]] uint64_t RecordExtent(std::span<const uint8_t> bytes, uint64_t hint,
                                      uint64_t limit) const;
  // The same with an explicit column count instead of the current table's.
  [[nodiscard]] static uint64_t RecordExtentFor(std::span<const uint8_t> bytes, int32_t columns,
                                                uint64_t hint, uint64_t limit);

  // Reads the payload of the cell at `cellOffset` of `page`; `nextOffset` is
  // the nearest cell offset above it in the same page (the page size when
  // there is none). Overflow chains are followed (a looping or broken chain
  // ends the payload early). Fills `payload`; kStatusMissing when the cell
  // lies outside the page, a read error code when an overflow page fails.
  [[nodiscard]] Status ReadCellPayload(std::span<const uint8_t> page, uint32_t cellOffset,
                                       uint32_t nextOffset, CellPayload& payload) const;

  // The payload of the index b-tree cell at `cellOffset` (a WITHOUT ROWID
  // table's row): | child page (4, interior pages only) | P | payload |,
  // spilling by the index rule. rowId stays 0.
  [[nodiscard]] Status ReadIndexCellPayload(std::span<const uint8_t> page, uint32_t cellOffset,
                                            bool interior, CellPayload& payload) const;

  // Bytes of a page that hold b-tree content: the page size less the bytes
  // reserved at the end of every page.
  [[nodiscard]] uint32_t UsableSize() const { return pageSize_ - reservedBytes_; }

  // Bytes the leaf table cell at `cellOffset` occupies on its page: the two
  // leading varints, the local payload and, when the payload spills, the
  // 4-byte overflow page number (no overflow page is read).
  [[nodiscard]] size_t CellSize(std::span<const uint8_t> page, uint32_t cellOffset) const;

  // The SQL text of the schema row of type "table" named `table` (compared
  // without regard to letter case), or nullopt.
  [[nodiscard]] std::optional<std::string> TableSql(std::string_view table);
  // The name of `table` as the schema row stores it (the letter case it was
  // created with), or nullopt.
  [[nodiscard]] std::optional<std::string> SchemaTableName(std::string_view table);
  // The column names of `table`, in CREATE TABLE order (empty when unknown).
  [[nodiscard]] std::vector<std::string> TableColumnNames(std::string_view table);

  // --- state the table procedure and the decoders share ------------------

  // The table being decoded (set by RecoverTable).
  [[nodiscard]] const std::string& CurrentTable() const { return currentTable_; }
  void SetCurrentTable(std::string_view table) { currentTable_ = table; }

  // When set, the expected column count of every table (see
  // ExpectedColumnCount); the generic carver sets it from the schema.
  void SetColumnCountOverride(std::optional<int32_t> count) { columnCountOverride_ = count; }
  [[nodiscard]] std::optional<int32_t> ColumnCountOverride() const { return columnCountOverride_; }

  // The value ExpectedColumnCount returned last.
  [[nodiscard]] int32_t LastExpectedColumnCount() const { return lastExpectedColumnCount_; }
  void SetLastExpectedColumnCount(int32_t count) { lastExpectedColumnCount_ = count; }

  // Largest row id among live rows of `message` / ABPersonFullTextSearch_content.
  [[nodiscard]] uint64_t MessageRowIdMax() const { return messageRowIdMax_; }
  void SetMessageRowIdMax(uint64_t value) { messageRowIdMax_ = value; }
  [[nodiscard]] uint64_t ContactRowIdMax() const { return contactRowIdMax_; }
  void SetContactRowIdMax(uint64_t value) { contactRowIdMax_ = value; }
  // Largest row id among the live rows (deleted 0) of the last RecoverTable.
  [[nodiscard]] uint64_t LargestLiveRowId() const { return largestLiveRowId_; }
  void NoteLiveRowId(uint64_t rowId);
  void ResetLargestLiveRowId() { largestLiveRowId_ = 0; }

  // Column counts learnt from live rows.
  [[nodiscard]] int32_t ChatMessageColumnCount() const { return chatMessageColumnCount_; }
  void SetChatMessageColumnCount(int32_t count) { chatMessageColumnCount_ = count; }
  [[nodiscard]] int32_t CallColumnCount() const { return callColumnCount_; }
  void SetCallColumnCount(int32_t count) { callColumnCount_ = count; }
  [[nodiscard]] int32_t ContactColumnCount() const { return contactColumnCount_; }
  void SetContactColumnCount(int32_t count) { contactColumnCount_ = count; }
  [[nodiscard]] int32_t MessageColumnCount() const { return messageColumnCount_; }
  void SetMessageColumnCount(int32_t count) { messageColumnCount_ = count; }

  // 8 MiB of scratch space for the SQL-value writers (allocated on first
  // use, released with the parser).
  [[nodiscard]] std::span<uint8_t> Scratch() {
    if (!scratch_) scratch_ = std::make_unique<uint8_t[]>(kScratchSize);
    return {scratch_.get(), kScratchSize};
  }

 private:
  void CollectFreePages(uint32_t firstTrunk);
  void Close();
  // Opens the log beside `path` (`pageSize` 0 when the main file gives
  // none) and keeps it in log_ when it is one of this database; true when
  // its committed page 1 was copied into `header`.
  bool OpenLog(const std::filesystem::path& path, uint32_t pageSize, uint8_t* header);
  void ListOlderPageVersions(uint64_t fileSize);
  [[nodiscard]] Status ReadMainFile(uint32_t pageIndex, std::span<uint8_t> buffer) const;
  struct SchemaTable {
    std::string name;
    std::string sql;
  };
  [[nodiscard]] std::optional<SchemaTable> FindSchemaTable(std::string_view table);
  // Local payload bytes of a table leaf cell (or, with `index`, an index
  // cell) with payload length `p`.
  [[nodiscard]] uint64_t LocalPayloadSize(uint64_t p, bool index = false) const;
  // Fills `payload` from the cell at `o` whose payload of `p` bytes starts
  // at bodyStart = o + payload.recordOffset: local, or followed through its
  // overflow chain.
  [[nodiscard]] Status ReadPayload(std::span<const uint8_t> page, size_t o, size_t bodyStart,
                                   bool index, CellPayload& payload) const;
  void ScanSchemaLeaf(std::span<const uint8_t> page, size_t headerOffset, std::string_view table,
                      PageKeyMap& roots) const;
  void FindRootPagesBelow(std::span<const uint8_t> page, std::string_view table, PageKeyMap& roots,
                          std::set<uint32_t>& visited, int depth);
  [[nodiscard]] Status WalkLiveCells(std::span<const uint8_t> page, uint32_t pageIndex,
                                     CellMap& cells, std::set<uint32_t>& visited, int depth);

  uint64_t messageRowIdMax_ = 0;
  uint64_t contactRowIdMax_ = 0;
  uint64_t largestLiveRowId_ = 0;
  int32_t chatMessageColumnCount_ = 28;
  uint32_t pageSize_ = 0;
  uint32_t reservedBytes_ = 0;  // per page, at the end (byte 20 of the header)
  uint64_t pageCount_ = 0;
  int fd_ = -1;  // read-only descriptor of the open file; -1 when none
  int32_t lastExpectedColumnCount_ = 0;
  std::string currentTable_;
  std::optional<int32_t> columnCountOverride_;
  std::vector<uint32_t> freePages_;
  std::vector<uint32_t> trunkPages_;
  int32_t callColumnCount_ = 0;  // until a live `call` row sets it
  int32_t contactColumnCount_ = 0;
  int32_t messageColumnCount_ = 38;
  std::unique_ptr<uint8_t[]> scratch_;
  std::unique_ptr<WriteAheadLog> log_;
  // Older versions: where each lies (in the log, or in the main file) by
  // index - pageCount_.
  struct OlderVersion {
    bool inLog = false;
    uint64_t offset = 0;
  };
  std::vector<OlderVersion> olderVersions_;
  std::vector<uint32_t> olderIndices_;
  // The last piece of the file read (kReadChunk bytes, or one page when
  // pages are larger): walks mostly read neighbouring pages.
  mutable std::vector<uint8_t> chunk_;
  mutable uint64_t chunkOffset_ = 0;
  mutable size_t chunkBytes_ = 0;
  mutable uint64_t pagesRead_ = 0;
  ReadObserver readObserver_;
};

}  // namespace retrivo::dbrecovery
