#include "dbrecovery/sqlite/deleted_row_recovery.h"

#include <strings.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "dbrecovery/sqlite/btree_walk.h"
#include "dbrecovery/sqlite/format.h"

namespace retrivo::dbrecovery {

using format::Get1;
using format::Get2;
using format::GetVarint;

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool IsPageOne(std::span<const uint8_t> page) {
  return page.size() >= format::kMagicSize &&
         strncasecmp(reinterpret_cast<const char*>(page.data()), format::kMagic,
                     format::kMagicSize - 1) == 0 &&
         page[format::kMagicSize - 1] == 0;
}

// What every scan of one leaf page needs.
//
//   n       expected column count N of the current table
//   nHeader N as a scan measures a found header size (the `call` hook)
struct LeafScan {
  CSqliteFileParser& parser;
  std::span<const uint8_t> page;  // exactly one page
  size_t size;                    // page size
  size_t header;                  // b-tree header offset (100 on page index 0)
  int32_t n;
  int32_t nHeader;
  bool isMessage;

  LeafScan(CSqliteFileParser& p, std::span<const uint8_t> bytes)
      : parser(p),
        page(bytes.first(std::min<size_t>(bytes.size(), p.PageSize()))),
        size(page.size()),
        header(IsPageOne(page) ? format::kFileHeaderSize : 0),
        n(p.LastExpectedColumnCount()),
        nHeader(EqualsNoCase(p.CurrentTable(), "call") ? p.CallColumnCount() : n),
        isMessage(EqualsNoCase(p.CurrentTable(), "message")) {}

  [[nodiscard]] std::span<const uint8_t> From(size_t ofs) const {
    return ofs < size ? page.subspan(ofs) : page.subspan(size);
  }
  [[nodiscard]] size_t SumTypes(size_t ofs, int32_t count) const {
    return count > 0 ? parser.SumVarintLengths(From(ofs), count) : 0;
  }
  [[nodiscard]] uint64_t Extent(size_t ofs, uint64_t hint, uint64_t limit) const {
    return parser.RecordExtent(From(ofs), hint, limit);
  }
  [[nodiscard]] uint32_t CellCount() const { return Get2(page, header + format::kCellCount); }
  [[nodiscard]] uint32_t ContentStart() const { return Get2(page, header + format::kContentStart); }
  // Cell pointer i (0 when it lies outside the page).
  [[nodiscard]] uint32_t Pointer(size_t i) const {
    return Get2(page, header + format::kLeafHeaderSize + 2 * i);
  }
};

void Append(std::vector<uint16_t>& out, size_t position, size_t pageSize) {
  if (position < pageSize) out.push_back(uint16_t(position));
}

// Where the serial types of a freed cell start, given `at`, the first byte
// behind the 4-byte freeblock header that overwrote the cell's head, and
// `end`, the end of the readable bytes:
//
//   | payload length | row id ...............| header size | serial types |
//   | next (2) | size (2) | row id tail (0-5) | header size | serial types |
//
// The header wrote over the payload length and the row id's first bytes.
// Small cells lose the header-size byte too (the types start at `at`);
// others keep it (at `at`), and cells whose payload length and row id took
// more than 4 bytes (row ids from 16384 on) keep the row id's last bytes in
// front of it: continuation bytes (high bit set) then one final byte. A
// header size is taken only when it measures exactly its serial types and
// the first of them is the row-id alias's 0: a row id's last byte that
// equals the header size measures too, one byte early.
size_t FreedCellTypes(const LeafScan& scan, size_t at, size_t end) {
  if (at >= end) return at;
  const auto headerSizeAt = [&](size_t h, size_t& types) {
    if (h >= end) return false;
    const format::Varint v = GetVarint(scan.page, h, end - h);
    if (!v.complete || h + v.length >= end || scan.page[h + v.length] != 0) return false;
    const size_t s = scan.SumTypes(h + v.length, scan.n);
    if (s == 0 || v.value != v.length + s) return false;
    types = h + v.length;
    return true;
  };
  size_t types = at;
  if (headerSizeAt(at, types)) return types;
  for (size_t tail = 1; tail <= 5 && at + tail < end; ++tail) {
    const uint8_t last = scan.page[at + tail - 1];
    if ((last & 0x80) == 0) return headerSizeAt(at + tail, types) ? types : at;
  }
  return at;
}

}  // namespace

int32_t ExpectedColumnCount(CSqliteFileParser& parser) {
  struct Entry {
    std::string_view name;
    int32_t count;
  };
  static constexpr Entry kFixed[] = {
      {"ZNOTEBODY", 7},
      {"ZNOTE", 19},
      {"handle", 5},
      {"attachment", 9},
      {"message_attachment_join", 2},
      {"call", 13},
      {"Friend", 13},
      {"tb_c2cTables", 1},
      {"ZWACHATSESSION", 25},
      {"ZWAGROUPMEMBER", 13},
      {"ZWAMEDIAITEM", 24},
      {"ZWACONTACT", 11},
      {"ZWAPHONE", 9},
  };
  int32_t count = 0;
  const std::string_view table = parser.CurrentTable();
  if (parser.ColumnCountOverride()) {
    count = *parser.ColumnCountOverride();
  } else if (EqualsNoCase(table, "message")) {
    count = parser.MessageColumnCount();
  } else if (EqualsNoCase(table, "ABPersonFullTextSearch_content")) {
    count = parser.ContactColumnCount() > 25 ? 25 : 24;
  } else if (EqualsNoCase(table, "ZCALLRECORD")) {
    // The store's layout grew over the releases (21, 22, 30 columns): once a
    // live row has told it, deleted rows are measured with that count.
    count = parser.CallColumnCount() > 0 ? parser.CallColumnCount() : 17;
  } else if (EqualsNoCase(table, "ZWAMESSAGE")) {
    count = parser.ChatMessageColumnCount();
  } else if (table.substr(0, 5) == "Chat_") {
    count = 9;
  } else if (table.substr(0, 9) == "tb_c2cMsg") {
    count = 50;
  } else {
    for (const Entry& e : kFixed) {
      if (EqualsNoCase(table, e.name)) count = e.count;
    }
  }
  parser.SetLastExpectedColumnCount(count);
  return count;
}

// Freeblocks. The chain must ascend (which also ends it); a freeblock that
// would reach past the page yields nothing.
//
//   f: | next (2) | size (2) | header size? | serial types | body |
void ScanFreeblocks(CSqliteFileParser& parser, std::span<const uint8_t> page,
                    std::vector<uint16_t>& candidates) {
  const LeafScan scan(parser, page);
  size_t f = Get2(scan.page, scan.header + format::kFirstFreeblock);
  size_t previous = 0;
  while (f != 0) {
    if (f <= previous || f + 4 > scan.size) break;
    const size_t blockSize = Get2(scan.page, f + 2);
    if (blockSize == 0) break;
    if (f + blockSize <= scan.size) {
      const format::Varint v = GetVarint(scan.page, f + 4, scan.size - f - 4);
      const size_t l1 = v.length;
      const size_t s = scan.SumTypes(f + 4 + l1, scan.n);
      const size_t p = FreedCellTypes(scan, f + 4, scan.size);
      const uint64_t r = p < scan.size ? scan.Extent(p, 0, scan.size - p) : UINT64_MAX;
      bool keep = r <= blockSize;
      if (keep && scan.isMessage) {
        // The message's 36-character unique id lies here; a zero byte means
        // this is not one (behind a row id's tail it starts right after the
        // serial types).
        const size_t id = p > f + 4 + l1 ? p + scan.SumTypes(p, scan.n) : f + 4 + s;
        keep = id + 36 <= scan.size &&
               std::find(scan.page.begin() + long(id), scan.page.begin() + long(id + 36), 0) ==
                   scan.page.begin() + long(id + 36);
      }
      if (keep) Append(candidates, p, scan.size);
    }
    previous = f;
    f = Get2(scan.page, f);
  }
}

// Behind the highest cell: first records with an intact header size, then a
// blind pass of records each behind a 4-byte cell head.
void ScanAfterLastCell(CSqliteFileParser& parser, std::span<const uint8_t> page,
                       std::vector<uint16_t>& candidates) {
  const LeafScan scan(parser, page);
  const uint32_t count = scan.CellCount();
  size_t highest = 0;
  if (count == 1) {
    highest = scan.ContentStart();
  } else {
    for (size_t i = 0; i < count; ++i) highest = std::max<size_t>(highest, scan.Pointer(i));
  }
  if (highest >= scan.size) return;
  const format::Varint payload = GetVarint(scan.page, highest);
  const format::Varint rowId = GetVarint(scan.page, highest + payload.length);
  const uint64_t end = highest + payload.length + payload.value + rowId.length;
  if (end >= scan.size) return;
  const int64_t n = scan.n;

  for (size_t j = size_t(end); j < scan.size;) {
    const format::Varint v = GetVarint(scan.page, j, scan.size - j);
    const size_t l = std::max<size_t>(v.length, 1);
    const size_t left = scan.size - j;
    if (v.value != 0 && v.value <= uint64_t(n + 5) && v.value < left && size_t(n) + l < left &&
        1 + scan.SumTypes(j + l, scan.nHeader) == v.value) {
      const uint64_t r = scan.Extent(j + l, v.value - 1, left - l);
      if (r < left - l) Append(candidates, j + l, scan.size);
      j += l + size_t(std::min<uint64_t>(r, scan.size));
      continue;
    }
    j += l;
  }

  for (uint64_t e = end; e + uint64_t(n) + 9 < scan.size;) {
    const size_t q = size_t(e) + 4;
    const size_t s = scan.SumTypes(q, scan.n);
    const uint64_t r = scan.Extent(q, s, scan.size - q);
    if (r > scan.size - q) break;
    Append(candidates, q, scan.size);
    e = q + r;
  }
}

// The unallocated gap between the cell pointer array and the lowest cell.
void ScanUnallocated(CSqliteFileParser& parser, std::span<const uint8_t> page,
                     std::vector<uint16_t>& candidates) {
  const LeafScan scan(parser, page);
  const uint32_t count = scan.CellCount();
  size_t lowest = scan.size;
  if (count == 1) {
    lowest = std::min<size_t>(scan.ContentStart(), scan.size);
  } else {
    const size_t first = scan.header + format::kLeafHeaderSize;
    for (size_t i = 0; i < count && first + 2 * i + 2 <= scan.size; ++i) {
      lowest = std::min<size_t>(lowest, scan.Pointer(i));
    }
  }
  // The pointer array ends at the first zero word from byte 8.
  size_t zero = 0;
  bool found = false;
  for (size_t w = scan.header + format::kLeafHeaderSize; w + 2 <= lowest; w += 2) {
    if (Get2(scan.page, w) == 0) {
      zero = w;
      found = true;
      break;
    }
  }
  if (!found) return;
  size_t gap = 0;
  found = false;
  for (size_t i = zero + 2; i < (lowest & ~size_t{1}); ++i) {
    if (scan.page[i] != 0) {
      gap = i;
      found = true;
      break;
    }
  }
  if (!found) return;
  const int64_t n = scan.n;

  // Backward: header sizes whose serial types and body fit below `end`.
  size_t end = lowest;
  for (size_t j = lowest; j-- > gap;) {
    const format::Varint v = GetVarint(scan.page, j, end - j);
    const size_t l = v.length;
    if (l == 0 || v.value == 0) continue;
    const uint64_t room = end - j;
    if (v.value >= uint64_t(n) && v.value <= uint64_t(n + 5) && v.value < room &&
        v.value < room - l && 1 + scan.SumTypes(j + l, scan.nHeader) == v.value) {
      const uint64_t r = scan.Extent(j + l, v.value, room - l);
      if (r <= room - l) {
        Append(candidates, j + l, scan.size);
        end = j;
      }
    }
  }

  // Forward: the gap starts with an overwritten 4-byte cell head.
  if (gap + 4 < scan.size) {
    const size_t s = scan.SumTypes(gap + 4, scan.n);
    const uint64_t r = scan.Extent(gap + 4, s, scan.size - gap - 4);
    if (lowest >= gap + 4 && r <= lowest - gap - 4) Append(candidates, gap + 4, scan.size);
  }
}

namespace {

// Whether a freeblock-shaped record lies at `x` (moved in place to where the
// serial types would start).
bool IsFreeblockRecord(const LeafScan& scan, size_t& x) {
  if (x >= scan.size || int64_t(scan.n) >= int64_t(scan.size - x)) return false;
  uint64_t blockSize = Get2(scan.page, x + 2);
  if (blockSize == 0) return false;
  if (x + blockSize > scan.size) {
    const format::Varint v = GetVarint(scan.page, x + 3, scan.size > x + 3 ? scan.size - x - 3 : 0);
    blockSize = v.value;
    if (x + 3 + v.length > scan.size || blockSize > scan.size - x - 3 - v.length) return false;
  }
  if (x + 4 >= scan.size) return false;
  x = FreedCellTypes(scan, x + 4, scan.size);
  if (x >= scan.size) return false;
  return scan.Extent(x, 0, scan.size - x) <= blockSize;
}

}  // namespace

// Cell pointers past the cell count that still name a deleted cell.
void ScanStalePointers(CSqliteFileParser& parser, std::span<const uint8_t> page,
                       std::vector<uint16_t>& candidates) {
  const LeafScan scan(parser, page);
  const uint32_t count = scan.CellCount();
  bool duplicate = false;
  size_t lastLive = 0;
  const size_t first = scan.header + format::kLeafHeaderSize;
  for (size_t i = 0; i < scan.size / 2 && first + 2 * i + 2 <= scan.size; ++i) {
    const size_t o = scan.Pointer(i);
    if (o == 0 || o >= scan.size) break;
    if (i < count) {
      lastLive = o;
      continue;
    }
    if (o >= lastLive && o <= lastLive + 6) continue;

    size_t x = o;
    if (IsFreeblockRecord(scan, x)) {
      Append(candidates, x, scan.size);
      continue;
    }
    if (x + 4 > scan.size) continue;
    int64_t b = int64_t(scan.size - o);
    uint64_t bound = 0;
    bool freeblockShaped = false;
    if (scan.page[x] != 0 || scan.page[x + 1] != 0) {
      const format::Varint p = GetVarint(scan.page, x, size_t(b));
      if (p.value == 0 || p.value - 1 > uint64_t(b)) continue;
      const format::Varint id = GetVarint(scan.page, x + p.length);
      x += p.length + id.length;
      b -= int64_t(p.length + id.length);
      if (b <= 0) continue;
      bound = p.value - 1;
    } else {
      const uint32_t blockSize = Get2(scan.page, x + 2);
      if (blockSize < 5) continue;
      bound = blockSize - 5;
      x += 4;
      freeblockShaped = true;
    }
    if (x >= scan.size) continue;
    const format::Varint h = GetVarint(scan.page, x, scan.size - x);
    const size_t s = x + h.length;
    if (int64_t(scan.n) >= b) continue;
    if (1 + scan.SumTypes(s, scan.nHeader) != h.value) continue;
    if (s + h.value >= scan.size || h.value >= bound || h.value == 0) continue;
    const uint64_t r = scan.Extent(s, h.value, scan.size - s);
    if (r != bound && !freeblockShaped) continue;
    if (duplicate) break;  // nothing more is taken from this page
    for (const uint16_t c : candidates) {
      if (size_t(c) + 6 >= s && size_t(c) <= s + 6) duplicate = true;
    }
    if (!duplicate) Append(candidates, s, scan.size);
  }
}

namespace {

// Whether a whole deleted cell lies intact at `pos`, below `end`: its payload
// length, row id, header size and serial types all agree (the payload is
// exactly header plus contents, the header exactly its serial types, and
// there are `columns` of them). Sets `types` to the first serial type and
// `cellEnd` to the end of the cell.
bool IsIntactCell(const LeafScan& scan, size_t pos, size_t end, int32_t columns, size_t& types,
                  size_t& cellEnd) {
  const format::Varint length = GetVarint(scan.page, pos, end - pos);
  if (!length.complete || length.value < 2) return false;
  const size_t rowIdAt = pos + length.length;
  const format::Varint rowId = GetVarint(scan.page, rowIdAt, end > rowIdAt ? end - rowIdAt : 0);
  if (!rowId.complete) return false;
  const size_t headerAt = rowIdAt + rowId.length;
  if (headerAt >= end || length.value > end - headerAt) return false;
  const size_t recordEnd = headerAt + size_t(length.value);
  const format::Varint header = GetVarint(scan.page, headerAt, recordEnd - headerAt);
  if (!header.complete || header.value <= header.length || header.value > length.value) {
    return false;
  }
  const size_t headerEnd = headerAt + size_t(header.value);
  uint64_t contents = 0;
  int32_t count = 0;
  for (size_t at = headerAt + header.length; at < headerEnd; ++count) {
    const format::Varint serial = GetVarint(scan.page, at, headerEnd - at);
    if (!serial.complete || !IsWellFormedSerialType(serial.value)) return false;
    at += serial.length;
    contents += format::ContentSize(serial.value);
    if (contents > length.value) return false;
  }
  if (count != columns || header.value + contents != length.value) return false;
  types = headerAt + header.length;
  cellEnd = recordEnd;
  return true;
}

// Whether a deleted cell whose first 4 bytes a freeblock header overwrote
// lies at `pos`, below `end`: the header's size reaches exactly to the end of
// the record that follows it (give or take the 3 bytes of a fragment it may
// have taken in). The serial types start right behind the header, or one
// varint later when the header-size byte survived. Sets `types` and
// `recordEnd`.
bool FollowsFreedCell(const LeafScan& scan, size_t pos, size_t end);

bool IsOverwrittenCell(const LeafScan& scan, size_t pos, size_t end, size_t& types,
                       size_t& recordEnd) {
  if (pos + 5 > end) return false;
  const size_t blockSize = Get2(scan.page, pos + 2);
  if (blockSize < 5 || blockSize > end - pos) return false;
  const size_t p = FreedCellTypes(scan, pos + 4, end);
  if (p >= end) return false;
  const uint64_t r = scan.Extent(p, 0, end - p);
  if (r == 0 || r > end - p) return false;
  const size_t blockEnd = pos + blockSize;
  if (p + r > blockEnd) return false;
  // A header met again inside a larger freeblock may give the size it had
  // after merging with the blocks above it: then the record must at least
  // end where another freed cell or the free space ends.
  if (blockEnd > p + r + 3 && !FollowsFreedCell(scan, p + size_t(r), end)) return false;
  types = p;
  recordEnd = p + size_t(r);
  return true;
}

// Whether free space ends at `pos` or another freed cell starts there (one
// step of look-ahead: its own successor is not checked).
bool FollowsFreedCell(const LeafScan& scan, size_t pos, size_t end) {
  if (pos + 4 > end) return pos <= end;
  size_t types = 0;
  size_t cellEnd = 0;
  if (IsIntactCell(scan, pos, end, scan.nHeader, types, cellEnd)) return true;
  const size_t blockSize = Get2(scan.page, pos + 2);
  if (blockSize < 5 || blockSize > end - pos) return false;
  const size_t p = FreedCellTypes(scan, pos + 4, end);
  if (p >= end) return false;
  const uint64_t r = scan.Extent(p, 0, end - p);
  return r != 0 && r <= end - p && p + r <= pos + blockSize;
}

// Walks [begin, end) for deleted cells, one after another where they follow
// each other (a run of deleted rows freed as one block).
void FindFreedCells(const LeafScan& scan, size_t begin, size_t end,
                    std::vector<uint16_t>& candidates) {
  end = std::min(end, scan.size);
  for (size_t pos = begin; pos + 3 < end;) {
    size_t types = 0;
    size_t cellEnd = 0;
    if (IsIntactCell(scan, pos, end, scan.nHeader, types, cellEnd)) {
      Append(candidates, types, scan.size);
      pos = cellEnd;
    } else {
      // A cell whose head was overwritten is not skipped past: its head is
      // too weak a proof, and space reused by a moved cell can hide an
      // intact cell inside what looks like its body.
      if (IsOverwrittenCell(scan, pos, end, types, cellEnd)) Append(candidates, types, scan.size);
      ++pos;
    }
  }
}

}  // namespace

// Deleted cells in the free space of a leaf page, intact or with their head
// overwritten by a freeblock header (which stays inside a larger freeblock
// after neighbours merge with it): inside freeblocks, in the gap below the
// lowest cell and behind the highest.
void ScanIntactCells(CSqliteFileParser& parser, std::span<const uint8_t> page,
                     std::vector<uint16_t>& candidates) {
  const LeafScan scan(parser, page);
  if (scan.nHeader <= 0) return;
  const uint32_t count = scan.CellCount();
  const size_t array = scan.header + format::kLeafHeaderSize;
  size_t lowest = scan.size;
  size_t highestEnd = 0;
  for (size_t i = 0; i < count && array + 2 * i + 2 <= scan.size; ++i) {
    const size_t o = scan.Pointer(i);
    lowest = std::min(lowest, o);
    highestEnd = std::max(highestEnd, o + parser.CellSize(scan.page, uint32_t(o)));
  }
  const size_t arrayEnd = std::min(array + 2 * size_t(count), scan.size);
  if (lowest > arrayEnd) FindFreedCells(scan, arrayEnd, lowest, candidates);
  if (count > 0 && highestEnd < scan.size) FindFreedCells(scan, highestEnd, scan.size, candidates);
  size_t previous = 0;
  for (size_t f = Get2(scan.page, scan.header + format::kFirstFreeblock); f != 0;
       f = Get2(scan.page, f)) {
    if (f <= previous || f + 4 > scan.size) break;
    const size_t blockSize = Get2(scan.page, f + 2);
    if (blockSize < 4 || f + blockSize > scan.size) break;
    FindFreedCells(scan, f, f + blockSize, candidates);
    previous = f;
  }
}

namespace {

Status CollectCandidatesBelow(CSqliteFileParser& parser, std::span<const uint8_t> page,
                              uint32_t pageIndex, CellMap& candidates, std::set<uint32_t>& visited,
                              int depth) {
  const uint8_t type = Get1(page, format::HeaderOffset(pageIndex));
  if (type == format::kLeafTablePage) {
    std::vector<uint16_t>& found = candidates[pageIndex];
    found.clear();
    if (parser.LastExpectedColumnCount() <= 0) return kStatusOk;  // nothing to recognise
    ScanFreeblocks(parser, page, found);
    ScanAfterLastCell(parser, page, found);
    ScanUnallocated(parser, page, found);
    ScanStalePointers(parser, page, found);
    ScanIntactCells(parser, page, found);
    return kStatusOk;
  }
  if (type != format::kInteriorTablePage || depth > format::kMaxTreeDepth) return kStatusOk;
  PageKeyMap children;
  parser.CollectChildren(page, children);
  std::vector<uint8_t> child(parser.PageSize());
  for (const auto& [index, key] : children) {
    if (!visited.insert(index).second) continue;
    if (Status s = parser.ReadPage(index, child); s != kStatusOk) return s;
    if (Status s = CollectCandidatesBelow(parser, child, index, candidates, visited, depth + 1);
        s != kStatusOk) {
      return s;
    }
  }
  return kStatusOk;
}

}  // namespace

Status CollectCandidates(CSqliteFileParser& parser, std::span<const uint8_t> page,
                         uint32_t pageIndex, CellMap& candidates) {
  std::set<uint32_t> visited{pageIndex};
  return CollectCandidatesBelow(parser, page, pageIndex, candidates, visited, 1);
}

Status FreePageColumnCount(CSqliteFileParser& parser, const CellMap& cells, int32_t& columnCount) {
  columnCount = 0;
  if (cells.empty() || cells.begin()->second.empty()) return kStatusMissing;
  const auto& [index, offsets] = *cells.begin();
  std::vector<uint8_t> page = parser.NewPageBuffer();
  if (Status s = parser.ReadPage(index, page); s != kStatusOk) return s;
  const uint16_t o = offsets.front();
  uint32_t next = parser.PageSize();
  for (const uint16_t other : offsets) {
    if (other > o) next = std::min<uint32_t>(next, other);
  }
  CellPayload payload;
  if (Status s = parser.ReadCellPayload(page, o, next, payload); s != kStatusOk) return s;
  const std::span<const uint8_t> record = payload.Record();
  const format::Varint h = GetVarint(record, 0);
  if (!h.complete || h.value > record.size()) return kStatusMissing;
  int32_t count = 0;
  for (size_t pos = h.length; pos < h.value;) {
    const format::Varint v = GetVarint(record, pos, size_t(h.value) - pos);
    if (!v.complete) break;
    pos += v.length;
    ++count;
  }
  columnCount = count;
  return kStatusOk;
}

namespace {

// The byte ranges the live cells of a leaf page occupy, sorted: a candidate
// inside one of them is a live row read at the wrong place, not a deleted
// one.
class LiveExtents {
 public:
  LiveExtents(const CSqliteFileParser& parser, std::span<const uint8_t> page) {
    const size_t header = IsPageOne(page) ? format::kFileHeaderSize : 0;
    for (const uint16_t o : parser.CellOffsets(page, header)) {
      ranges_.push_back({o, o + parser.CellSize(page, o)});
    }
    std::sort(ranges_.begin(), ranges_.end());
  }
  [[nodiscard]] bool Contains(size_t position) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(),
                               std::pair<size_t, size_t>{position, SIZE_MAX});
    if (it == ranges_.begin()) return false;
    --it;
    return position >= it->first && position < it->second;
  }

 private:
  std::vector<std::pair<size_t, size_t>> ranges_;
};

// Finds live rows of a table b-tree by row id, to tell a free page's cell
// that the b-tree moved elsewhere (a copy of a live row) from a deleted one.
// Keeps the last leaf it read: the cells of one free page mostly moved to
// one leaf.
class LiveRowFinder {
 public:
  LiveRowFinder(CSqliteFileParser& parser, uint32_t root)
      : parser_(parser),
        root_(root),
        page_(parser.NewPageBuffer()),
        leaf_(parser.NewPageBuffer()) {}

  // Whether the live row `rowId` has exactly the record `record`.
  bool IsLiveCopy(uint64_t rowId, std::span<const uint8_t> record) {
    CellPayload payload;
    if (!FindLive(rowId, payload)) return false;
    const auto live = payload.Record();
    return live.size() == record.size() && std::equal(live.begin(), live.end(), record.begin());
  }

  // Whether a live row has row id `rowId`.
  bool IsLive(uint64_t rowId) {
    CellPayload payload;
    return FindLive(rowId, payload);
  }

 private:
  // Reads into leaf_ the leaf whose keys cover `rowId`.
  bool FindLive(uint64_t rowId, CellPayload& payload) {
    if (root_ == UINT32_MAX) return false;
    if (!(haveLeaf_ && rowId >= leafMin_ && rowId <= leafMax_) && !Descend(rowId)) return false;
    for (const uint16_t o : parser_.CellOffsets(leaf_, format::HeaderOffset(leafIndex_))) {
      if (parser_.ReadCellPayload(leaf_, o, parser_.PageSize(), payload) != kStatusOk) continue;
      if (payload.rowId == rowId) return true;
    }
    return false;
  }

  bool Descend(uint64_t rowId) {
    haveLeaf_ = false;
    uint32_t index = root_;
    for (int depth = 0; depth <= format::kMaxTreeDepth; ++depth) {
      if (parser_.ReadPage(index, page_) != kStatusOk) return false;
      const size_t header = format::HeaderOffset(index);
      const uint8_t type = Get1(page_, header);
      if (type == format::kLeafTablePage) {
        std::swap(page_, leaf_);
        leafIndex_ = index;
        leafMin_ = UINT64_MAX;
        leafMax_ = 0;
        for (const uint16_t o : parser_.CellOffsets(leaf_, header)) {
          if (o >= leaf_.size()) continue;
          const format::Varint p = GetVarint(leaf_, o);
          const format::Varint id = GetVarint(leaf_, o + p.length);
          leafMin_ = std::min(leafMin_, id.value);
          leafMax_ = std::max(leafMax_, id.value);
        }
        haveLeaf_ = true;
        return true;
      }
      if (type != format::kInteriorTablePage) return false;
      // Interior cells ascend by key; a child holds the keys up to its own.
      uint32_t child = format::Get4(page_, header + format::kRightChild);
      for (const uint16_t o : parser_.CellOffsets(page_, header)) {
        if (size_t(o) + 4 > page_.size()) continue;
        const format::Varint key = GetVarint(page_, size_t(o) + 4);
        if (rowId <= key.value) {
          child = format::Get4(page_, o);
          break;
        }
      }
      if (child == 0 || child > parser_.PageCount()) return false;
      index = child - 1;
    }
    return false;
  }

  CSqliteFileParser& parser_;
  uint32_t root_;
  std::vector<uint8_t> page_;
  std::vector<uint8_t> leaf_;
  uint32_t leafIndex_ = 0;
  uint64_t leafMin_ = 0;
  uint64_t leafMax_ = 0;
  bool haveLeaf_ = false;
};

// Visits the leaf pages of the table b-tree rooted at `root` (see
// WalkBTree: each page once, one buffer per level).
template <typename Visit>
Status ForEachLeaf(CSqliteFileParser& parser, uint32_t root, std::vector<bool>& visited,
                   const Visit& visit) {
  return WalkBTree(parser, root, visited,
                   [&](uint32_t index, std::span<const uint8_t> page, uint8_t type) {
                     if (type == format::kLeafTablePage) visit(index, page);
                   });
}

// The live cells of one leaf, each handed to `decoder` with the nearest
// cell above it as its neighbour.
void DecodeLeafCells(CSqliteFileParser& parser, std::span<const uint8_t> page, uint32_t index,
                     int deleted, bool noteRowIds, const LiveDecoder& decoder) {
  const std::vector<uint16_t> offsets = parser.CellOffsets(page, format::HeaderOffset(index));
  std::vector<uint16_t> sorted(offsets);
  std::sort(sorted.begin(), sorted.end());
  const bool message = EqualsNoCase(parser.CurrentTable(), "message");
  const bool contact = EqualsNoCase(parser.CurrentTable(), "ABPersonFullTextSearch_content");
  for (const uint16_t o : offsets) {
    const auto above = std::upper_bound(sorted.begin(), sorted.end(), o);
    const uint32_t next = above == sorted.end() ? parser.PageSize() : *above;
    if (noteRowIds && o < page.size()) {
      const format::Varint p = GetVarint(page, o);
      const format::Varint id = GetVarint(page, o + p.length);
      if (id.complete) {
        parser.NoteLiveRowId(id.value);
        if (message) parser.SetMessageRowIdMax(std::max(parser.MessageRowIdMax(), id.value));
        if (contact) parser.SetContactRowIdMax(std::max(parser.ContactRowIdMax(), id.value));
      }
    }
    LiveCell cell;
    cell.page = page;
    cell.pageIndex = index;
    cell.offset = o;
    cell.next = next;
    cell.deleted = deleted;
    (void)decoder(cell);
  }
}

// The candidates of one leaf: the five scans, then each position decoded
// once, except those inside a live cell.
void DecodeLeafCandidates(CSqliteFileParser& parser, std::span<const uint8_t> page, uint32_t index,
                          const CandidateDecoder& decoder) {
  if (parser.LastExpectedColumnCount() <= 0) return;
  std::vector<uint16_t> positions;
  ScanFreeblocks(parser, page, positions);
  ScanAfterLastCell(parser, page, positions);
  ScanUnallocated(parser, page, positions);
  ScanStalePointers(parser, page, positions);
  ScanIntactCells(parser, page, positions);
  if (positions.empty()) return;
  const LiveExtents live(parser, page);
  std::vector<bool> seen(page.size());
  for (const uint16_t position : positions) {
    if (position >= seen.size() || seen[position]) continue;
    seen[position] = true;
    if (live.Contains(position)) continue;
    CandidateCell cell;
    cell.page = page;
    cell.pageIndex = index;
    cell.position = position;
    cell.expectedColumnCount = parser.LastExpectedColumnCount();
    (void)decoder(cell);
  }
}

// Whole deleted cells in what a freelist trunk page kept of its former leaf
// content, past its list of leaf page numbers, and cells freed while the
// page was still a leaf. Intact cells are taken only when their own payload
// length, header and serial types agree, and none that is a copy of a live
// row.
void DecodeTrunkPageCells(CSqliteFileParser& parser, std::span<const uint8_t> page, uint32_t index,
                          LiveRowFinder& finder, const CandidateDecoder& decoder) {
  const LeafScan scan(parser, page);
  if (scan.nHeader <= 0) return;
  const size_t leaves = std::min<size_t>(format::Get4(scan.page, 4), scan.size / 4 - 2);
  std::vector<bool> seen(scan.size);
  for (size_t pos = 8 + 4 * leaves; pos + 3 < scan.size;) {
    size_t types = 0;
    size_t cellEnd = 0;
    if (!IsIntactCell(scan, pos, scan.size, scan.nHeader, types, cellEnd)) {
      // A cell freed before the page left the table: a freeblock header
      // took its head and row id, so it cannot be a moved copy of a live row.
      if (IsOverwrittenCell(scan, pos, scan.size, types, cellEnd)) {
        CandidateCell cell;
        cell.page = scan.page;
        cell.pageIndex = index;
        cell.position = uint32_t(types);
        cell.expectedColumnCount = parser.LastExpectedColumnCount();
        (void)decoder(cell);
      }
      ++pos;
      continue;
    }
    const format::Varint length = GetVarint(scan.page, pos);
    const format::Varint rowId = GetVarint(scan.page, pos + length.length);
    const size_t record = pos + length.length + rowId.length;
    if (!finder.IsLiveCopy(rowId.value, scan.page.subspan(record, cellEnd - record))) {
      CandidateCell cell;
      cell.page = scan.page;
      cell.pageIndex = index;
      cell.position = uint32_t(types);
      cell.expectedColumnCount = parser.LastExpectedColumnCount();
      (void)decoder(cell);
    }
    pos = cellEnd;
  }
}

// Whether the table leaf `page` (index `index`, not on the live b-tree)
// holds rows of the current table: its first cell has the expected column
// count (an empty page may hold anything).
bool HoldsRowsOfTable(CSqliteFileParser& parser, std::span<const uint8_t> page, uint32_t index) {
  CellMap cells;
  cells[index] = parser.CellOffsets(page, 0);
  const int32_t n = ExpectedColumnCount(parser);
  int32_t d = n;
  if (!cells[index].empty() && FreePageColumnCount(parser, cells, d) != kStatusOk) return false;
  return d == n;
}

// Rows that older page versions give again and again (each commit that
// rewrote a page kept every row on it): a record is known by its bytes from
// the first serial type to the end of its body, and given once.
class RecordRepeats {
 public:
  explicit RecordRepeats(CSqliteFileParser& parser) : parser_(parser) {}

  // The key of a cell's record (from its header-size varint on).
  [[nodiscard]] uint64_t OfRecord(std::span<const uint8_t> record) const {
    if (record.empty()) return Hash(record);
    return Hash(record.subspan(std::min<size_t>(GetVarint(record, 0).length, record.size())));
  }
  // The key of a candidate: its bytes as far as the record reaches.
  [[nodiscard]] uint64_t OfCandidate(const CandidateCell& cell) const {
    const std::span<const uint8_t> bytes = cell.Bytes();
    const uint64_t extent =
        parser_.RecordExtentFor(bytes, cell.expectedColumnCount, 0, bytes.size());
    return Hash(
        bytes.first(size_t(std::min<uint64_t>(extent == 0 ? bytes.size() : extent, bytes.size()))));
  }
  [[nodiscard]] bool Given(uint64_t key) const { return keys_.contains(key); }
  void Give(uint64_t key) { keys_.insert(key); }

 private:
  static uint64_t Hash(std::span<const uint8_t> bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash ^ bytes.size();
  }
  CSqliteFileParser& parser_;
  std::unordered_set<uint64_t> keys_;
};

// Older versions of pages in a write-ahead log (earlier commits, commits
// never made, the main file's pages the log replaced) that were leaves of
// the table: their cells and free space, as for a free page. A cell whose
// row id is live now is an earlier state of a row that was changed, not
// deleted (a message marked read), and is left out, as is a record given
// before.
void RecoverFromOlderVersions(CSqliteFileParser& parser, LiveRowFinder& finder,
                              RecordRepeats& repeats, const LiveDecoder& live,
                              const CandidateDecoder& candidate) {
  const LiveDecoder olderCell = [&](const LiveCell& cell) -> Status {
    CellPayload payload;
    if (parser.ReadCellPayload(cell.page, cell.offset, cell.next, payload) != kStatusOk ||
        finder.IsLive(payload.rowId)) {
      return kStatusMissing;
    }
    const uint64_t key = repeats.OfRecord(payload.Record());
    if (repeats.Given(key)) return kStatusMissing;
    const Status accepted = live(cell);
    if (accepted == kStatusOk) repeats.Give(key);
    return accepted;
  };
  const CandidateDecoder olderCandidate = [&](const CandidateCell& cell) -> Status {
    const uint64_t key = repeats.OfCandidate(cell);
    if (repeats.Given(key)) return kStatusMissing;
    const Status accepted = candidate(cell);
    if (accepted == kStatusOk) repeats.Give(key);
    return accepted;
  };
  std::vector<uint8_t> page = parser.NewPageBuffer();
  for (const uint32_t index : parser.OlderPageVersions()) {
    if (parser.ReadPage(index, page) != kStatusOk || Get1(page, 0) != format::kLeafTablePage) {
      continue;
    }
    if (!HoldsRowsOfTable(parser, page, index)) continue;
    DecodeLeafCells(parser, page, index, 1, false, olderCell);
    DecodeLeafCandidates(parser, page, index, olderCandidate);
  }
}

}  // namespace

Status RecoverTable(CSqliteFileParser& parser, std::string_view table, const LiveDecoder& live,
                    const CandidateDecoder& candidate) {
  if (!parser.IsOpen()) return kStatusMissing;
  std::vector<uint8_t> page = parser.NewPageBuffer();
  if (Status s = parser.ReadPage(0, page); s != kStatusOk) return s;
  PageKeyMap roots;
  parser.FindRootPages(page, table, roots);
  parser.SetCurrentTable(table);
  parser.ResetLargestLiveRowId();
  Status last = kStatusOk;
  const size_t pages = size_t(parser.PageCount());
  // Through a write-ahead log, rows carved from the table's pages are
  // remembered, so that older versions of the same pages do not give them
  // again.
  RecordRepeats repeats(parser);
  const bool olderVersions = !parser.OlderPageVersions().empty();
  const CandidateDecoder remembered = [&](const CandidateCell& cell) -> Status {
    const Status accepted = candidate(cell);
    if (accepted == kStatusOk) repeats.Give(repeats.OfCandidate(cell));
    return accepted;
  };
  const CandidateDecoder& ownCandidate = olderVersions ? remembered : candidate;

  // The table's b-tree (and its indexes, whose pages yield nothing): live
  // rows first, then the candidates of the same leaves.
  std::vector<bool> tablePages(pages);
  uint32_t tableRoot = UINT32_MAX;
  for (const auto& [root, key] : roots) {
    if (Status s = parser.ReadPage(root, page); s != kStatusOk) {
      last = s;
      break;
    }
    const uint8_t type = Get1(page, format::HeaderOffset(root));
    if (tableRoot == UINT32_MAX &&
        (type == format::kLeafTablePage || type == format::kInteriorTablePage)) {
      tableRoot = root;
    }
    if (type != format::kLeafTablePage && type != format::kInteriorTablePage) continue;
    std::vector<bool> visited(pages);
    const Status walked =
        ForEachLeaf(parser, root, visited, [&](uint32_t index, std::span<const uint8_t> leaf) {
          if (index < pages) tablePages[index] = true;
          DecodeLeafCells(parser, leaf, index, 0, true, live);
        });
    if (walked != kStatusOk) {
      last = walked;
      break;
    }
    (void)ExpectedColumnCount(parser);  // live rows may have set the table's counts
    if (parser.LastExpectedColumnCount() <= 0) continue;
    std::fill(visited.begin(), visited.end(), false);
    const Status scanned =
        ForEachLeaf(parser, root, visited, [&](uint32_t index, std::span<const uint8_t> leaf) {
          DecodeLeafCandidates(parser, leaf, index, ownCandidate);
        });
    if (scanned != kStatusOk) {
      last = scanned;
      break;
    }
  }

  // Free pages that still hold a leaf page of the table, each once. Interior
  // free pages add nothing: their free children are met on their own, and
  // the others belong to live b-trees now. A free page's cell that equals
  // the live row of its row id is a copy the b-tree moved, not a deleted row.
  std::vector<bool> done(pages);
  LiveRowFinder finder(parser, tableRoot);
  const LiveDecoder notCopies = [&](const LiveCell& cell) -> Status {
    CellPayload payload;
    if (parser.ReadCellPayload(cell.page, cell.offset, cell.next, payload) == kStatusOk &&
        finder.IsLiveCopy(payload.rowId, payload.Record())) {
      return kStatusMissing;
    }
    return live(cell);
  };
  for (const uint32_t index : parser.FreePages()) {
    if (index >= pages || done[index] || tablePages[index]) continue;
    done[index] = true;
    if (Status s = parser.ReadPage(index, page); s != kStatusOk) {
      last = s;
      continue;
    }
    if (Get1(page, 0) != format::kLeafTablePage) continue;
    if (!HoldsRowsOfTable(parser, page, index)) continue;
    DecodeLeafCells(parser, page, index, 1, false, notCopies);
    DecodeLeafCandidates(parser, page, index, ownCandidate);
  }
  for (const uint32_t index : parser.FreelistTrunkPages()) {
    if (index >= pages || done[index] || tablePages[index]) continue;
    done[index] = true;
    if (parser.ReadPage(index, page) != kStatusOk) continue;
    (void)ExpectedColumnCount(parser);
    DecodeTrunkPageCells(parser, page, index, finder, ownCandidate);
  }
  if (olderVersions) RecoverFromOlderVersions(parser, finder, repeats, live, candidate);
  return last;
}

Status RecoverTableRows(CSqliteFileParser& parser, std::string_view table,
                        const RowDecoder& decoder) {
  DecodedRow row;
  const LiveDecoder live = [&](const LiveCell& cell) -> Status {
    CellPayload payload;
    if (Status s = parser.ReadCellPayload(cell.page, cell.offset, cell.next, payload);
        s != kStatusOk) {
      return s;
    }
    if (Status s = DecodeRecord(payload.Record(), row); s != kStatusOk) return s;
    row.rowId = payload.rowId;
    row.deleted = cell.deleted;
    return decoder(row);
  };
  const CandidateDecoder candidate = [&](const CandidateCell& cell) -> Status {
    if (Status s = DecodeCandidate(cell.Bytes(), cell.expectedColumnCount, row); s != kStatusOk) {
      return s;
    }
    return decoder(row);
  };
  return RecoverTable(parser, table, live, candidate);
}

}  // namespace retrivo::dbrecovery
