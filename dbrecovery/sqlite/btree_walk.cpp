/*
 * Reads the layout of one b-tree page held in a flat buffer: its cell pointer array, the bytes
 * each cell spans, and the runs of free space between the cells. FreeRegions builds on the other
 * two functions. It measures every cell the pointers name with CellExtent, sorts the spans, then
 * sweeps from the end of the pointer array to the usable end and emits each byte range no cell
 * covers. Values read from the page are clipped to the page size before they are used.
 */
#include "dbrecovery/sqlite/btree_walk.h"

#include <algorithm>

namespace retrivo::dbrecovery {

using format::Get1;
using format::Get2;
using format::GetVarint;

namespace {

size_t PointerArrayStart(std::span<const uint8_t> page, size_t header) {
  const uint8_t type = Get1(page, header);
  // Interior pages also hold a right-child page number in their header, so their pointer array
  // starts further in than a leaf's.
  const bool interior = type == format::kInteriorTablePage || type == kInteriorIndexPage;
  return header + (interior ? format::kInteriorHeaderSize : format::kLeafHeaderSize);
}

}  // namespace

std::vector<uint16_t> CellPointers(std::span<const uint8_t> page, size_t header) {
  std::vector<uint16_t> pointers;
  const size_t array = PointerArrayStart(page, header);
  const size_t count = Get2(page, header + format::kCellCount);
  if (array >= page.size()) return pointers;
  // The stored count is read only as far as the page holds pointers: with 20 bytes after the array
  // start, at most 10 pointers are read even if the count says 500.
  const size_t fits = (page.size() - array) / 2;
  const size_t n = std::min(count, fits);
  pointers.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t o = Get2(page, array + 2 * i);
    // Zero and out-of-page offsets are dropped, so the result may be shorter than the count.
    if (o != 0 && o < page.size()) pointers.push_back(uint16_t(o));
  }
  return pointers;
}

size_t CellExtent(std::span<const uint8_t> page, uint8_t type, size_t offset, uint32_t usable) {
  if (offset >= page.size()) return 0;
  size_t pos = offset;
  if (type == format::kInteriorTablePage) {
    // An interior table cell is a 4-byte child page number plus a row-id varint, with no payload.
    pos += 4;
    pos += GetVarint(page, pos).length;
    return std::min(pos, page.size()) - offset;
  }
  if (type == kInteriorIndexPage) pos += 4;
  const format::Varint payload = GetVarint(page, pos);
  pos += payload.length;
  if (type == format::kLeafTablePage) pos += GetVarint(page, pos).length;
  const uint64_t u = usable;
  const bool index = type != format::kLeafTablePage;
  // Worked case, usable 4096 on a table leaf with payload 5000: maxLocal 4061, minLocal 489, k =
  // 489 + 4511 % 4092 = 908, and local = 908 + 4 bytes for the overflow page number.
  const uint64_t maxLocal = index ? (u - 12) * 64 / 255 - 23 : u - 35;
  const uint64_t minLocal = (u - 12) * 32 / 255 - 23;
  uint64_t local = payload.value;
  if (payload.value > maxLocal) {
    const uint64_t k = minLocal + (payload.value - minLocal) % (u - 4);
    local = (k <= maxLocal ? k : minLocal) + 4;
  }
  const uint64_t end = std::min<uint64_t>(pos + local, page.size());
  return size_t(end) - offset;
}

std::vector<std::pair<size_t, size_t>> FreeRegions(std::span<const uint8_t> page, size_t header,
                                                   uint32_t usable) {
  const size_t end = std::min<size_t>(usable, page.size());
  const uint8_t type = Get1(page, header);
  std::vector<std::pair<size_t, size_t>> cells;
  const std::vector<uint16_t> pointers = CellPointers(page, header);
  for (const uint16_t o : pointers) cells.emplace_back(o, o + CellExtent(page, type, o, usable));
  std::sort(cells.begin(), cells.end());
  std::vector<std::pair<size_t, size_t>> regions;
  const size_t array = PointerArrayStart(page, header);
  const size_t count = Get2(page, header + format::kCellCount);
  // The sweep starts at the end of the pointer array, clipped to both the page and the usable end.
  size_t at = array < end ? std::min(array + 2 * std::min(count, (end - array) / 2), end) : end;
  for (const auto& [begin, finish] : cells) {
    if (begin > at) regions.emplace_back(at, std::min(begin, end));
    // Taking the max keeps `at` from moving backwards when cells overlap or nest.
    at = std::max(at, std::min(finish, end));
  }
  if (at < end) regions.emplace_back(at, end);
  return regions;
}

}  // namespace retrivo::dbrecovery
