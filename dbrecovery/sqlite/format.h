// Byte layouts of the SQLite 3 database file, as our reader uses them, and
// the bounded byte helpers every read goes through.
//
// FILE HEADER (the first 100 bytes of page index 0)
//
//   OFFSET  SIZE  DESCRIPTION
//      0     16   "SQLite format 3\000" (compared without letter case)
//     16      2   page size, big-endian; 1 means 65536
//     20      1   bytes reserved at the end of every page
//     32      4   page number of the first freelist trunk page (0: none)
//   (every other field is left alone)
//
// B-TREE PAGE (header at byte 0, or at byte 100 on page index 0)
//
//   +--------+------------------+-----------------+--------------+---------+
//   | header | cell pointer     | unallocated     | cell content | reserved|
//   | 8 / 12 | array, 2 bytes   | space (the gap) | area (cells, |         |
//   | bytes  | per cell  ---->  |                 | <---- grows  |         |
//   +--------+------------------+-----------------+--------------+---------+
//
//   OFFSET  SIZE  DESCRIPTION
//      0      1   page type: 13 leaf table, 5 interior table,
//                 10 leaf index, 2 interior index
//      1      2   first freeblock offset (0: none)
//      3      2   number of cells
//      5      2   start of the cell content area (0 means 65536)
//      7      1   fragmented free bytes
//      8      4   right-most child page number (interior pages only)
//
// CELLS
//
//   leaf table cell:     | payload length P (varint) | row id (varint) |
//                        | payload: the first bytes locally, then a     |
//                        | 4-byte overflow page number when it spills   |
//   interior table cell: | child page number (4) | key (varint) |
//
// RECORD (a table row's payload)
//
//   | header size H (varint, counts itself) | serial types (varints) |
//   | column contents, in column order                               |
//
// FREEBLOCK (a freed run of at least 4 bytes inside the content area; it
// overwrites the first 4 bytes of the deleted cell)
//
//   | next freeblock offset (2) | size of this freeblock (2) | old bytes... |
//
// FREELIST TRUNK PAGE                      OVERFLOW PAGE
//
//   | next trunk page (4) |                  | next overflow page (4, 0: last) |
//   | leaf count n (4)    |                  | payload bytes ...               |
//   | n leaf page numbers (4 each) |
//
// VARINT: 1 to 9 bytes, big-endian groups of 7 bits; a byte with its high
// bit clear ends it; a ninth byte gives all 8 of its bits.
//
//   0x00..0x7f          one byte
//   0x81 0x00           128
//   0xff x 8, 0xff      0xffffffffffffffff
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace retrivo::dbrecovery::format {

inline constexpr char kMagic[] = "SQLite format 3";  // followed by a zero byte
inline constexpr size_t kMagicSize = 16;
inline constexpr size_t kFileHeaderSize = 100;
inline constexpr size_t kPageSizeOffset = 16;
inline constexpr size_t kReservedOffset = 20;
inline constexpr size_t kFirstTrunkOffset = 32;

inline constexpr uint8_t kLeafTablePage = 13;
inline constexpr uint8_t kInteriorTablePage = 5;

// B-tree page header fields, from the header start.
inline constexpr size_t kFirstFreeblock = 1;
inline constexpr size_t kCellCount = 3;
inline constexpr size_t kContentStart = 5;
inline constexpr size_t kRightChild = 8;
inline constexpr size_t kLeafHeaderSize = 8;
inline constexpr size_t kInteriorHeaderSize = 12;

// Deepest b-tree walked. SQLite itself never builds one deeper than 20.
inline constexpr int kMaxTreeDepth = 40;

// The largest payload rebuilt from overflow pages.
inline constexpr uint64_t kMaxPayload = uint64_t{1} << 30;

using Bytes = std::span<const uint8_t>;

// Big-endian reads; 0 when the field does not lie wholly inside `bytes`.
[[nodiscard]] inline uint32_t Get2(Bytes bytes, size_t ofs) {
  if (ofs >= bytes.size() || bytes.size() - ofs < 2) return 0;
  return uint32_t(bytes[ofs]) << 8 | bytes[ofs + 1];
}
[[nodiscard]] inline uint32_t Get4(Bytes bytes, size_t ofs) {
  if (ofs >= bytes.size() || bytes.size() - ofs < 4) return 0;
  return uint32_t(bytes[ofs]) << 24 | uint32_t(bytes[ofs + 1]) << 16 |
         uint32_t(bytes[ofs + 2]) << 8 | bytes[ofs + 3];
}
[[nodiscard]] inline uint8_t Get1(Bytes bytes, size_t ofs) {
  return ofs < bytes.size() ? bytes[ofs] : 0;
}

// One varint: its value, its length (1..9) and whether a terminating byte
// was met before `bytes` ended (when not, value holds the bits gathered).
struct Varint {
  uint64_t value = 0;
  uint32_t length = 0;
  bool complete = false;
};

// The varint at `ofs`, reading at most `limit` bytes and never past `bytes`.
[[nodiscard]] inline Varint GetVarint(Bytes bytes, size_t ofs, size_t limit = 9) {
  Varint v;
  if (ofs >= bytes.size()) return v;
  size_t n = bytes.size() - ofs;
  if (n > limit) n = limit;
  if (n > 9) n = 9;
  const uint8_t* p = bytes.data() + ofs;
  for (size_t i = 0; i < n; ++i) {
    if (i == 8) {
      v.value = v.value << 8 | p[i];
      v.length = 9;
      v.complete = true;
      return v;
    }
    v.value = v.value << 7 | (p[i] & 0x7f);
    if ((p[i] & 0x80) == 0) {
      v.length = uint32_t(i + 1);
      v.complete = true;
      return v;
    }
  }
  v.length = uint32_t(n);
  return v;
}

// Content size of a serial type as the record extent measures it (10 and
// 11 are taken as empty).
[[nodiscard]] inline uint64_t ContentSize(uint64_t serialType) {
  static constexpr uint8_t kSmall[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  if (serialType < 12) return kSmall[serialType];
  return (serialType - 12 - (serialType & 1)) / 2;
}

// Header offset of a b-tree page: 100 on page index 0, else 0.
[[nodiscard]] inline size_t HeaderOffset(uint32_t pageIndex) {
  return pageIndex == 0 ? kFileHeaderSize : 0;
}

}  // namespace retrivo::dbrecovery::format
