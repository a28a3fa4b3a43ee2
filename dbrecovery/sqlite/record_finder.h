// Finding the records of one table in bytes the b-tree no longer links: the
// free space of its leaf pages, free pages, and freelist trunk pages.
//
// A deleted cell is found in one of these forms (a region is a run of page
// bytes that no live cell and no page header covers):
//
//   intact cell (a cell freed where the cell content area began, or a cell
//   of a page that left the b-tree):
//     | payload length P | row id | header size H | serial types | body |
//     P = H + body; H = its own varint + the serial types      (kIntactCell)
//
//   behind a freeblock header, which took the cell's first 4 bytes:
//     | next (2) | size (2) | row id tail | H | serial types | body |
//                                                           (kFreedWithHeaderSize)
//     | next (2) | size (2) | serial types | body |          (kFreedTypes)
//     | next (2) | size (2) | types of columns 1.. | body |  (kFreedFirstTypeLost)
//       The 4 bytes held P, the row id, H and the first serial type, which
//       is rebuilt from what column 0 may hold and the sizes that fit: the
//       freeblock size when the block is one cell, else the length whose
//       record ends where another freed cell starts (a freed cell keeps its
//       head when the one before it was freed first, else gets a freeblock
//       header of its own), else the table's usual type there. This form
//       needs P and the row id under 128 (one byte each).
//
//   a header size and serial types with nothing recognisable before them
//   (the head overwritten by something else):
//     | H | serial types | body |                           (kHeaderOnly)
//
// A WITHOUT ROWID table's cells have no row id. Forms are tried strongest
// first; where two finds overlap, the stronger one (then the earlier one)
// stays.
//
// A record whose body runs past its region (a freeblock shrunk from its end
// to make room for a new cell, a new cell written over the end of an old one
// in the unallocated gap) is cut there: the columns that lie wholly before
// the cut keep their values, the one the cut crosses keeps the part found.
// A record whose payload spills onto overflow pages names its first
// overflow page; the caller follows the chain where its pages are free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "dbrecovery/sqlite/record_shape.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"

namespace retrivo::dbrecovery {

enum class FoundForm : uint8_t {
  kHeaderOnly = 1,
  kFreedFirstTypeLost = 2,
  kFreedTypes = 3,
  kFreedWithHeaderSize = 4,
  kIntactCell = 5,
};

struct FoundRecord {
  uint32_t start = 0;         // first page byte claimed (cell or freeblock start)
  uint32_t end = 0;           // one past the last page byte claimed
  uint32_t bodyAt = 0;        // page offset of the first column content
  uint32_t bodyOnPage = 0;    // body bytes on this page (the local part, or less when cut)
  uint64_t bodyLength = 0;    // body bytes the serial types call for
  uint32_t overflowPage = 0;  // first overflow page number; 0 when the payload is local
  uint64_t rowId = 0;         // when hasRowId
  bool hasRowId = false;
  bool cut = false;              // the local body was overwritten from `end` on
  bool firstTypeUnsure = false;  // the rebuilt first type could be another of its size
  FoundForm form = FoundForm::kHeaderOnly;
  std::vector<uint64_t> serialTypes;  // one per column held, in record order
};

class RecordFinder {
 public:
  // `usable` is the page size less the bytes reserved at the end of each page.
  RecordFinder(const RecordShape& shape, uint32_t pageSize, uint32_t usable);

  // Appends the records found in [begin, end) of `page`, overlaps resolved.
  void FindInRegion(std::span<const uint8_t> page, size_t begin, size_t end,
                    std::vector<FoundRecord>& found) const;

  // The cell at `offset` read as an intact cell of the table whose bytes end
  // by `end` (a cell pointer of a page that left the b-tree).
  [[nodiscard]] bool IntactCellAt(std::span<const uint8_t> page, size_t offset, size_t end,
                                  FoundRecord& found) const;

  // Bytes of the payload kept on the page for a payload of `payloadLength`
  // bytes (all of it when it fits; the rest goes to overflow pages).
  [[nodiscard]] uint64_t LocalPayload(uint64_t payloadLength) const;

  [[nodiscard]] const RecordShape& Shape() const { return shape_; }

 private:
  struct Types;
  struct LostType {
    uint64_t serialType;
    uint32_t size;
    bool unsure;  // another serial type of the same size was possible
  };
  static std::vector<LostType> LostTypeChoices(uint8_t kinds);

  bool ReadTypes(std::span<const uint8_t> page, size_t at, size_t end, int firstPosition, int count,
                 Types& types) const;
  bool ReadTypesUpTo(std::span<const uint8_t> page, size_t at, size_t headerEnd,
                     Types& types) const;
  bool Place(std::span<const uint8_t> page, size_t payloadAt, size_t headerBytes, size_t regionEnd,
             FoundRecord& found) const;
  bool TryIntact(std::span<const uint8_t> page, size_t p, size_t end, FoundRecord& found) const;
  bool TryFreed(std::span<const uint8_t> page, size_t p, size_t end, FoundRecord& found) const;
  bool TryFreedWithHeaderSize(std::span<const uint8_t> page, size_t p, size_t blockEnd, size_t end,
                              FoundRecord& found) const;
  bool TryFreedTypes(std::span<const uint8_t> page, size_t p, size_t blockEnd, size_t end,
                     FoundRecord& found) const;
  bool TryFirstTypeLost(std::span<const uint8_t> page, size_t p, size_t blockEnd, size_t end,
                        FoundRecord& found) const;
  bool TryHeaderOnly(std::span<const uint8_t> page, size_t p, size_t end, FoundRecord& found) const;
  bool FreedCellHeaderAt(std::span<const uint8_t> page, size_t p, size_t blockEnd) const;
  [[nodiscard]] int TypicalFirstType() const;
  bool ValuesPlausible(std::span<const uint8_t> page, const FoundRecord& found) const;

  const RecordShape& shape_;
  uint32_t pageSize_;
  uint32_t usable_;
  std::vector<LostType> firstColumnChoices_;  // for a lost first serial type
  // Records found so far whose first serial type was not rebuilt, per type
  // 0..9: the table's usual first type where no live row tells it.
  mutable std::array<uint32_t, 10> foundFirstTypes_{};
};

// What an overflow page of a deleted record has become.
enum class OverflowPageUse {
  kTaken,          // not free: in use by something else, its bytes are not the record's
  kFreeLeaf,       // a freelist leaf: untouched
  kFreelistTrunk,  // a freelist trunk: its first 8 + 4 x leaves bytes are the freelist's,
                   // its next-page number is lost, the rest is the record's
};
using OverflowPageUseOf = std::function<OverflowPageUse(uint32_t pageIndex)>;

// Decodes a found record into `row` (columns numbered by record position
// from 0): its body from the page and, when the payload spills, from its
// overflow chain for as long as its pages are free (the pages a deleted
// record left are freed with it), rebuilt in `buffer`. Columns the found
// bytes do not reach, or that bytes since overwritten cross, are NULL, but a
// text or blob keeps the part before; `partial` tells whether any column was
// cut (or the first type rebuilt is unsure), `wholeColumns` how many
// columns from the first are whole. False when nothing of the body could be
// read.
[[nodiscard]] bool DecodeFoundRecord(const CSqliteFileParser& parser, std::span<const uint8_t> page,
                                     const FoundRecord& found, const OverflowPageUseOf& useOf,
                                     std::vector<uint8_t>& buffer, DecodedRow& row, bool& partial,
                                     size_t& wholeColumns);

// Whether text bytes could be a stored value: well-formed UTF-8 (a cut
// text may end inside a character when `cut`) without control characters
// other than tab, line feed and carriage return.
[[nodiscard]] bool IsPlausibleText(std::span<const uint8_t> text, bool cut);

}  // namespace retrivo::dbrecovery
