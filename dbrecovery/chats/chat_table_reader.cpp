#include "dbrecovery/chats/chat_table_reader.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/deleted_row_recovery.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"

namespace retrivo::dbrecovery {

namespace {

ChatRow ToChatRow(const DecodedRow& decoded, RowSource source, bool onFreePage) {
  ChatRow row;
  row.source = source;
  row.onFreePage = onFreePage;
  row.rowId = static_cast<int64_t>(decoded.rowId);
  row.columns.resize(decoded.EndColumn());
  for (size_t position = 0; position < decoded.EndColumn(); ++position) {
    if (const ColumnValue* value = decoded.Column(position)) {
      row.columns[position] = ChatColumn{value->serialType, value->bytes};
    }
  }
  return row;
}

// The row of a cell of a b-tree page (the table's, or a free page's).
bool DecodeLive(CSqliteFileParser& parser, const LiveCell& cell, const ChatRowDecoder& decode) {
  CellPayload payload;
  if (parser.ReadCellPayload(cell.page, cell.offset, cell.next, payload) != kStatusOk) return false;
  DecodedRow decoded;
  if (DecodeRecord(payload.Record(), decoded) != kStatusOk) return false;
  decoded.rowId = payload.rowId;
  decoded.deleted = cell.deleted;
  const bool onFreePage = cell.deleted != 0;
  return decode(
      ToChatRow(decoded, onFreePage ? RowSource::kFreePage : RowSource::kLive, onFreePage));
}

// One varint of at most 9 bytes at `offset`; false when `bytes` end first.
bool ReadVarintAt(std::span<const uint8_t> bytes, size_t& offset, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < 9; ++i) {
    if (offset >= bytes.size()) return false;
    const uint8_t byte = bytes[offset++];
    if (i == 8) {
      value = (value << 8) | byte;
      return true;
    }
    value = (value << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) return true;
  }
  return true;
}

// A carved record read as one whose row-id alias type (column 0) was lost:
// N - 1 serial types numbered from 1, then their contents.
//
//   deleted cell           | len | rowid | hdr | 0 | t1 | t2 | ... | body |
//   freeblock over it      | next  | size      | 0 | t1 | ...
//                                              ^ position: t1 when len, rowid
//                                                and hdr took one byte each
//
// When column 1 is NULL too, its type byte is 0 and the candidate reads as
// if column 0 had survived; this reading puts the columns back in place.
std::optional<ChatRow> CarvedWithoutAlias(std::span<const uint8_t> bytes, int32_t columnCount,
                                          bool onFreePage) {
  if (columnCount < 2) return std::nullopt;
  ChatRow row;
  row.source = RowSource::kCarved;
  row.onFreePage = onFreePage;
  row.columns.resize(static_cast<size_t>(columnCount));
  size_t offset = 0;
  for (int32_t position = 1; position < columnCount; ++position) {
    uint64_t serialType = 0;
    if (!ReadVarintAt(bytes, offset, serialType) || !IsWellFormedSerialType(serialType)) {
      return std::nullopt;
    }
    row.columns[static_cast<size_t>(position)].serialType = serialType;
  }
  for (ChatColumn& column : row.columns) {
    const uint64_t size = SerialTypeContentSize(column.serialType);
    if (size > bytes.size() - offset) return std::nullopt;
    column.content = bytes.subspan(offset, static_cast<size_t>(size));
    offset += static_cast<size_t>(size);
  }
  return row;
}

// The row of a record carved from deleted space. A record the decoder
// rejects whose first byte is 0 is tried once more without its alias type.
bool DecodeCarved(const CandidateCell& cell, bool onFreePage, const ChatRowDecoder& decode) {
  DecodedRow decoded;
  if (DecodeCandidate(cell.Bytes(), cell.expectedColumnCount, decoded) == kStatusOk &&
      decode(ToChatRow(decoded, RowSource::kCarved, onFreePage))) {
    return true;
  }
  if (cell.Bytes().empty() || cell.Bytes()[0] != 0) return false;
  const std::optional<ChatRow> shifted =
      CarvedWithoutAlias(cell.Bytes(), cell.expectedColumnCount, onFreePage);
  return shifted && decode(*shifted);
}

// The record of a freeblock whose cell head was only partly overwritten.
// Freeing a cell writes the 4-byte freeblock head over its start:
//
//   deleted cell     | payload length | row id      | H | types | body |
//                      1 to 3 bytes     1 to 9 bytes
//   freeblock        | next  | size  | ...
//                    <-- 4 bytes -->
//
// When the payload length and the row id took more than 4 bytes, the record
// with its header size H is intact a few bytes into the block. It is taken
// where a header of exactly the table's column count fits in the block.
bool DecodeFreeblockRecord(std::span<const uint8_t> body, int32_t expectedColumns,
                           const ChatRowDecoder& decode) {
  constexpr size_t kMostHeadBytesLeft = 8;  // 3 + 9 bytes of head, 4 overwritten
  for (size_t skip = 0; skip <= kMostHeadBytesLeft && skip < body.size(); ++skip) {
    DecodedRow decoded;
    if (DecodeRecord(body.subspan(skip), decoded) != kStatusOk) continue;
    if (decoded.columns.size() != static_cast<size_t>(expectedColumns)) continue;
    decoded.deleted = 1;
    if (decode(ToChatRow(decoded, RowSource::kCarved, false))) return true;
  }
  return false;
}

// The serial types of a freed cell found by where they may start in the
// block, the record kept within the block:
//
//   small cell    | len | rowid | hdr | 0 | t1 | t2 ...   4 head bytes lost:
//   freeblock     | next  | size      | t1 | t2 ...      N - 1 types from t1
//
//   longer head   | len len | rowid | hdr hdr | 0 | t1 ...  (header size of
//   freeblock     | next    | size    | hdr | 0 | t1 ...     two bytes: 128
//                                             ^ N types from the alias   or more)
//
// The first reading is tried first; then every 0 byte of the first few that
// may be the alias type.
bool DecodeFreeblockTypes(std::span<const uint8_t> body, int32_t expectedColumns,
                          const ChatRowDecoder& decode) {
  constexpr size_t kMostHeadBytesLeft = 8;
  if (const std::optional<ChatRow> row = CarvedWithoutAlias(body, expectedColumns, false);
      row && decode(*row)) {
    return true;
  }
  for (size_t skip = 0; skip <= kMostHeadBytesLeft && skip < body.size(); ++skip) {
    if (body[skip] != 0) continue;
    DecodedRow decoded;
    if (DecodeSerialTypes(body.subspan(skip), expectedColumns, 0, decoded) != kStatusOk) continue;
    decoded.deleted = 1;
    if (decode(ToChatRow(decoded, RowSource::kCarved, false))) return true;
  }
  return false;
}

// Freeblocks of one leaf page, read once more, because the scans of the
// deleted-row recovery take one reading of a freed cell's head, which some
// heads defeat (a value in the first serial types that also reads as a
// header size): as records by the places their serial types may start
// (DecodeFreeblockTypes), and as records whose header size survived behind
// what is left of the cell head. Records found twice are removed by the
// readers with the other repeated deleted rows.
void ReadFreeblocksAgain(std::span<const uint8_t> page, uint32_t pageIndex, int32_t expectedColumns,
                         const ChatRowDecoder& decode) {
  const size_t header = pageIndex == 0 ? 100 : 0;
  if (expectedColumns < 2 || header + 8 > page.size()) return;
  // The chain ascends; a block that does not, or leaves the page, ends it.
  size_t block = (size_t{page[header + 1]} << 8) | page[header + 2];
  size_t previous = 0;
  while (block != 0 && block > previous && block + 4 <= page.size()) {
    const size_t size = (size_t{page[block + 2]} << 8) | page[block + 3];
    if (size > 4 && block + size <= page.size()) {
      const std::span<const uint8_t> body = page.subspan(block + 4, size - 4);
      if (!DecodeFreeblockTypes(body, expectedColumns, decode)) {
        (void)DecodeFreeblockRecord(body, expectedColumns, decode);
      }
    }
    previous = block;
    block = (size_t{page[block]} << 8) | page[block + 1];
  }
}

// One varint at `offset` for the stale-cell scan; false when `bytes` end
// first.
bool VarintAt(std::span<const uint8_t> bytes, size_t offset, uint64_t& value, size_t& length) {
  size_t end = offset;
  if (!ReadVarintAt(bytes, end, value)) return false;
  length = end - offset;
  return true;
}

// Whole cells left in the unused space of an interior page. A table's root
// starts as a leaf; when it first splits, its cells move to new leaves and
// it becomes an interior page, but the bytes of the old cells stay between
// its few pointers and its content area:
//
//   interior root   | header 12 | pointers | ... old leaf cells ... | cells |
//                                          ^ unused space            ^ content start
//
// A row deleted later from its new leaf is often overwritten there; its old
// copy here is intact, row id included. A cell is taken where its payload
// length is exactly the size of a record of the table's column count.
// Copies of rows that are still live are removed by the readers with the
// other repeated deleted rows.
void ReadStaleCellsOfInteriorPage(std::span<const uint8_t> page, uint32_t pageIndex,
                                  int32_t expectedColumns, const ChatRowDecoder& decode) {
  constexpr uint8_t kInteriorTablePage = 5;
  constexpr size_t kInteriorHeaderSize = 12;
  const size_t header = pageIndex == 0 ? 100 : 0;
  if (expectedColumns < 1 || header + kInteriorHeaderSize > page.size() ||
      page[header] != kInteriorTablePage) {
    return;
  }
  const size_t cellCount = (size_t{page[header + 3]} << 8) | page[header + 4];
  size_t contentStart = (size_t{page[header + 5]} << 8) | page[header + 6];
  if (contentStart == 0 || contentStart > page.size()) contentStart = page.size();
  size_t offset = header + kInteriorHeaderSize + 2 * cellCount;
  while (offset < contentStart) {
    uint64_t payloadLength = 0;
    uint64_t rowId = 0;
    size_t payloadLengthBytes = 0;
    size_t rowIdBytes = 0;
    if (page[offset] != 0 && VarintAt(page, offset, payloadLength, payloadLengthBytes) &&
        VarintAt(page, offset + payloadLengthBytes, rowId, rowIdBytes) && payloadLength >= 2) {
      const size_t record = offset + payloadLengthBytes + rowIdBytes;
      if (record <= contentStart && payloadLength <= contentStart - record) {
        DecodedRow decoded;
        const auto bytes = page.subspan(record, static_cast<size_t>(payloadLength));
        if (DecodeRecord(bytes, decoded) == kStatusOk &&
            decoded.columns.size() == static_cast<size_t>(expectedColumns)) {
          decoded.rowId = rowId;
          decoded.deleted = 1;
          if (decode(ToChatRow(decoded, RowSource::kCarved, false))) {
            offset = record + static_cast<size_t>(payloadLength);
            continue;
          }
        }
      }
    }
    ++offset;
  }
}

// The pages one ReadTable call has read, told to its listener. Once the
// listener ends the walk, GoesOn answers false and the passes hand over no
// more rows.
class PageWalk {
 public:
  PageWalk(const ChatPageListener& listener, uint64_t readBefore)
      : listener_(listener), readBefore_(readBefore) {}

  // The parser has read `pagesRead` pages since it opened the file.
  void Read(uint64_t pagesRead) {
    if (!ended_ && listener_ && !listener_(pagesRead - readBefore_)) ended_ = true;
  }
  // Whether the passes may go on: false once the walk is ended.
  [[nodiscard]] bool GoesOn() const { return !ended_; }
  [[nodiscard]] bool Ended() const { return ended_; }

 private:
  const ChatPageListener& listener_;
  uint64_t readBefore_ = 0;
  bool ended_ = false;
};

// Tells `walk` of the pages `parser` reads while it lives.
class ReadsTold {
 public:
  ReadsTold(CSqliteFileParser& parser, PageWalk& walk) : parser_(parser) {
    parser_.SetReadObserver([&walk](uint64_t pagesRead) { walk.Read(pagesRead); });
  }
  ~ReadsTold() { parser_.SetReadObserver({}); }
  ReadsTold(const ReadsTold&) = delete;
  ReadsTold& operator=(const ReadsTold&) = delete;

 private:
  CSqliteFileParser& parser_;
};

// What ReadOwnPages reads of each leaf of the table's b-tree.
struct OwnPagePasses {
  bool liveAndCarved = false;    // live cells, then the four scans' records
  bool freeblocksAgain = false;  // freeblocks the four scans may misread, and
                                 // old cells left on an interior root
};

// The table's own pages, without the free pages.
Status ReadOwnPages(CSqliteFileParser& parser, std::string_view table, OwnPagePasses passes,
                    PageWalk& walk, const ChatRowDecoder& decode) {
  std::vector<uint8_t> pageOne = parser.NewPageBuffer();
  if (const Status read = parser.ReadPage(0, pageOne); read != kStatusOk) return read;
  PageKeyMap roots;
  parser.FindRootPages(pageOne, table, roots);
  parser.SetCurrentTable(table);
  const int32_t expectedColumns = ExpectedColumnCount(parser);

  std::vector<uint8_t> root = parser.NewPageBuffer();
  std::vector<uint8_t> leaf = parser.NewPageBuffer();
  for (const auto& [rootIndex, key] : roots) {
    (void)key;
    if (!walk.GoesOn() || parser.ReadPage(rootIndex, root) != kStatusOk) break;
    if (passes.freeblocksAgain) {
      ReadStaleCellsOfInteriorPage(root, rootIndex, expectedColumns, decode);
    }
    CellMap cells;
    (void)parser.CollectLiveCells(root, rootIndex, cells);
    for (const auto& [leafIndex, offsets] : cells) {
      if (!walk.GoesOn()) return kStatusOk;
      if (parser.ReadPage(leafIndex, leaf) != kStatusOk) continue;
      if (passes.liveAndCarved) {
        // A cell reaches up to the nearest cell above it, or the page end.
        std::vector<uint16_t> ascending(offsets);
        std::sort(ascending.begin(), ascending.end());
        for (uint16_t offset : offsets) {
          const auto above = std::upper_bound(ascending.begin(), ascending.end(), offset);
          const uint32_t next = above == ascending.end() ? parser.PageSize() : *above;
          (void)DecodeLive(parser, LiveCell{leaf, leafIndex, offset, next, 0}, decode);
        }
      }
      if (passes.freeblocksAgain) {
        ReadFreeblocksAgain(leaf, leafIndex, expectedColumns, decode);
      }
    }
    if (!passes.liveAndCarved) continue;
    CellMap candidates;
    (void)CollectCandidates(parser, root, rootIndex, candidates);
    for (const auto& [leafIndex, positions] : candidates) {
      if (!walk.GoesOn()) return kStatusOk;
      if (positions.empty() || parser.ReadPage(leafIndex, leaf) != kStatusOk) continue;
      std::vector<uint16_t> once(positions);  // each position is decoded once
      std::sort(once.begin(), once.end());
      once.erase(std::unique(once.begin(), once.end()), once.end());
      for (uint16_t position : once) {
        (void)DecodeCarved(CandidateCell{leaf, leafIndex, position, expectedColumns}, false,
                           decode);
      }
    }
  }
  return kStatusOk;
}

}  // namespace

ChatTableReader::ChatTableReader() : parser_(std::make_unique<CSqliteFileParser>()) {}
ChatTableReader::~ChatTableReader() = default;

Status ChatTableReader::Open(const std::filesystem::path& file) {
  return parser_->Open(file);
}

void ChatTableReader::SetChatMessageColumnCount(int32_t count) {
  parser_->SetChatMessageColumnCount(count);
}

void ChatTableReader::SetColumnCountOverride(std::optional<int32_t> count) {
  parser_->SetColumnCountOverride(count);
}

std::vector<std::string> ChatTableReader::ColumnNames(std::string_view table) {
  return parser_->TableColumnNames(table);
}

std::optional<std::string> ChatTableReader::TableSql(std::string_view table) {
  return parser_->TableSql(table);
}

uint64_t ChatTableReader::PageCount() const {
  return parser_->PageCount();
}

void ChatTableReader::SetPageListener(ChatPageListener listener) {
  pageListener_ = std::move(listener);
}

Status ChatTableReader::ReadTable(std::string_view table, TablePasses passes,
                                  const ChatRowDecoder& decode) {
  CSqliteFileParser& parser = *parser_;
  {
    // A file whose first page cannot be read has no tables to look up.
    std::vector<uint8_t> pageOne = parser.NewPageBuffer();
    if (const Status read = parser.ReadPage(0, pageOne); read != kStatusOk) return read;
  }
  PageWalk walk(pageListener_, parser.PagesRead());
  const ReadsTold told(parser, walk);
  if (passes == TablePasses::kRootsOnly) {
    return ReadOwnPages(parser, table, {.liveAndCarved = true, .freeblocksAgain = true}, walk,
                        decode);
  }

  const std::unordered_set<uint32_t> freePages(parser.FreePages().begin(),
                                               parser.FreePages().end());
  const bool freePagesOnly = passes == TablePasses::kFreePagesOnly;
  auto live = [&](const LiveCell& cell) -> Status {
    if (!walk.GoesOn()) return kStatusMissing;
    if (freePagesOnly && cell.deleted == 0) return kStatusMissing;
    return DecodeLive(parser, cell, decode) ? kStatusOk : kStatusMissing;
  };
  auto candidate = [&](const CandidateCell& cell) -> Status {
    if (!walk.GoesOn()) return kStatusMissing;
    const bool onFreePage = freePages.contains(cell.pageIndex);
    if (freePagesOnly && !onFreePage) return kStatusMissing;
    return DecodeCarved(cell, onFreePage, decode) ? kStatusOk : kStatusMissing;
  };
  (void)RecoverTable(parser, table, live, candidate);
  if (freePagesOnly || walk.Ended()) return kStatusOk;
  return ReadOwnPages(parser, table, {.liveAndCarved = false, .freeblocksAgain = true}, walk,
                      decode);
}

}  // namespace retrivo::dbrecovery
