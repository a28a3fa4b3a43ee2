// Deleted-row recovery: the rows of a table that were deleted but whose bytes
// are still in the file, and the procedure by which every table is read.
//
// A table is read in three passes (RecoverTable):
//   1. live rows: every cell of the table's b-tree leaves (deleted 0);
//   2. candidates: positions carved from the table's own leaf pages, in
//      four places of each page (deleted 1):
//        - freeblocks                        (ScanFreeblocks)
//        - the space behind the highest cell (ScanAfterLastCell)
//        - the unallocated gap between the cell pointer array and the cell
//          content area                      (ScanUnallocated)
//        - stale cell pointers past the cell count (ScanStalePointers)
//   3. free pages: freelist leaves that still hold a leaf page of the
//      table, their whole cells and their candidates (deleted 1); then the
//      whole cells left on freelist trunk pages past their leaf lists.
//
// A candidate is the offset, within its page, of a record's first serial
// type: the payload length, the row id and usually the header size of a
// deleted cell are gone, so carved rows carry row id 0. A record is
// recognised by the table's expected column count (ExpectedColumnCount);
// the table's decoder then accepts or rejects it by its contents.
//
// Each candidate position of a page is decoded once, even when several
// scans list it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "dbrecovery/sqlite/candidate_decoding.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"
#include "model/status.h"

namespace retrivo::dbrecovery {

// A live cell handed to a live decoder: a cell of the table's b-tree
// (deleted 0) or of a free page (deleted 1). Read it with
// parser.ReadCellPayload(page, offset, next, payload).
struct LiveCell {
  std::span<const uint8_t> page;  // the whole page
  uint32_t pageIndex = 0;
  uint32_t offset = 0;  // cell start
  uint32_t next = 0;    // nearest cell offset above, or the page size
  int deleted = 0;
};

// A candidate handed to a candidate decoder (always deleted 1).
struct CandidateCell {
  std::span<const uint8_t> page;  // the whole page
  uint32_t pageIndex = 0;
  uint32_t position = 0;            // first serial-type byte
  int32_t expectedColumnCount = 0;  // ExpectedColumnCount when the table was read

  // Bytes from the position to the page end (their count is the bytes left).
  [[nodiscard]] std::span<const uint8_t> Bytes() const {
    return position <= page.size() ? page.subspan(position) : page.subspan(page.size());
  }
  [[nodiscard]] uint32_t BytesLeft() const { return uint32_t(Bytes().size()); }
};

// Decoders return kStatusOk (0) to accept the row, non-zero to reject it; an
// accepting decoder keeps the row itself (appends it to its own list).
using LiveDecoder = std::function<Status(const LiveCell&)>;
using CandidateDecoder = std::function<Status(const CandidateCell&)>;
// Row-level decoder for RecoverTableRows: gets every row decoded into column
// values (live rows with their row id, candidates with row id 0).
using RowDecoder = std::function<Status(const DecodedRow&)>;

// Expected column count of the parser's current table (also stored as the
// parser's last expected column count):
//   ZNOTEBODY 7, ZNOTE 19, message (the parser's message column count),
//   handle 5, attachment 9, message_attachment_join 2,
//   ABPersonFullTextSearch_content (25 when the parser's contact column
//   count > 25, else 24), call 13, Friend 13, tb_c2cTables 1, ZWAMESSAGE
//   (the parser's chat message column count), ZWACHATSESSION 25,
//   ZWAGROUPMEMBER 13, ZWAMEDIAITEM 24, ZCALLRECORD 17, ZWACONTACT 11,
//   ZWAPHONE 9, names beginning "Chat_" 9, names beginning "tb_c2cMsg" 50,
//   anything else 0 (no carving). Names compare without letter case, the two
//   prefixes exactly. The parser's column-count override, when set, wins.
[[nodiscard]] int32_t ExpectedColumnCount(CSqliteFileParser& parser);

// The four scans of one leaf page (`page` holds the whole page); each appends
// first-serial-type positions to `candidates`. The current table of the
// parser gives N.
void ScanFreeblocks(CSqliteFileParser& parser, std::span<const uint8_t> page,
                    std::vector<uint16_t>& candidates);
void ScanAfterLastCell(CSqliteFileParser& parser, std::span<const uint8_t> page,
                       std::vector<uint16_t>& candidates);
void ScanUnallocated(CSqliteFileParser& parser, std::span<const uint8_t> page,
                     std::vector<uint16_t>& candidates);
void ScanStalePointers(CSqliteFileParser& parser, std::span<const uint8_t> page,
                       std::vector<uint16_t>& candidates);

// A fifth scan, after the four: whole deleted cells whose payload length,
// row id, header and serial types still agree, anywhere in the page's free
// space (every cell of a run of deleted rows freed as one block, cells of an
// emptied page). Only cells with the expected number of columns count.
void ScanIntactCells(CSqliteFileParser& parser, std::span<const uint8_t> page,
                     std::vector<uint16_t>& candidates);

// Candidates of the b-tree rooted at `page` (index `pageIndex`): a leaf runs
// the four scans in order into candidates[pageIndex] (also when empty); an
// interior page recurses into its children in ascending page index.
// ScanIntactCells runs last.
[[nodiscard]] Status CollectCandidates(CSqliteFileParser& parser, std::span<const uint8_t> page,
                                       uint32_t pageIndex, CellMap& candidates);

// Column count of the first cell of the first page of a free page's cell
// map; a read error code when its page or payload cannot be read.
[[nodiscard]] Status FreePageColumnCount(CSqliteFileParser& parser, const CellMap& cells,
                                         int32_t& columnCount);

// The table procedure: live rows, candidates of the table's pages, then the
// free pages, each handed to the matching decoder. Returns the status of the
// last page read (callers need not act on it); kStatusMissing when the
// parser is not open.
Status RecoverTable(CSqliteFileParser& parser, std::string_view table, const LiveDecoder& live,
                    const CandidateDecoder& candidate);

// RecoverTable with both decoders built from one row decoder: live cells are
// read with ReadCellPayload and DecodeRecord, candidates with DecodeCandidate
// and the expected column count; rows that do not decode are rejected
// before `decoder` sees them.
Status RecoverTableRows(CSqliteFileParser& parser, std::string_view table,
                        const RowDecoder& decoder);

}  // namespace retrivo::dbrecovery
