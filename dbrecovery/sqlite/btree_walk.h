// Walking a b-tree page by page, in flat memory, and reading the page
// structure that carving needs: cell pointers and the free space around
// the cells.
//
//   page:  | header | cell pointers | free | cells, freeblocks, fragments |
//          0        h+8 or h+12     (gap) content start              usable
//
// Free space of a b-tree page is every byte from the end of the cell
// pointer array to the end of the usable area that no live cell covers: the
// gap, the freeblocks, the fragments between cells.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "dbrecovery/sqlite/format.h"
#include "dbrecovery/sqlite/sqlite_file_parser.h"

namespace retrivo::dbrecovery {

inline constexpr uint8_t kLeafIndexPage = 10;
inline constexpr uint8_t kInteriorIndexPage = 2;

[[nodiscard]] inline bool IsBTreePageType(uint8_t type) {
  return type == format::kLeafTablePage || type == format::kInteriorTablePage ||
         type == kLeafIndexPage || type == kInteriorIndexPage;
}
[[nodiscard]] inline bool IsLeafPageType(uint8_t type) {
  return type == format::kLeafTablePage || type == kLeafIndexPage;
}

// The cell pointers of the b-tree page whose header starts at `header`, as
// stored (none that would lie outside the page).
[[nodiscard]] std::vector<uint16_t> CellPointers(std::span<const uint8_t> page, size_t header);

// Bytes the cell at `offset` occupies on the b-tree page whose type is
// `type` (child pointer, varints, local payload and overflow page number),
// for a page of `usable` bytes; at most up to the page end.
[[nodiscard]] size_t CellExtent(std::span<const uint8_t> page, uint8_t type, size_t offset,
                                uint32_t usable);

// The runs of free space of a b-tree page, ascending: every byte from the
// end of its cell pointer array to `usable` that none of its cells covers.
[[nodiscard]] std::vector<std::pair<size_t, size_t>> FreeRegions(std::span<const uint8_t> page,
                                                                 size_t header, uint32_t usable);

// Visits every page of the b-tree rooted at page index `root`, depth first,
// the children of each interior page in ascending page index, each page at
// most once (`visited`, one flag per page of the file), no deeper than the
// format allows, one page buffer per level. visit(index, page, type) sees
// each b-tree page (table or index, as the root is). The first read error
// ends the walk and is returned.
template <typename Visit>
Status WalkBTree(CSqliteFileParser& parser, uint32_t root, std::vector<bool>& visited,
                 const Visit& visit);

namespace btree_walk_detail {

template <typename Visit>
Status WalkFrom(CSqliteFileParser& parser, std::span<const uint8_t> page, uint32_t index,
                std::vector<bool>& visited, int depth, const Visit& visit) {
  const uint8_t type = format::Get1(page, format::HeaderOffset(index));
  if (!IsBTreePageType(type)) return kStatusOk;
  visit(index, page, type);
  if (IsLeafPageType(type) || depth > format::kMaxTreeDepth) return kStatusOk;
  PageKeyMap children;
  parser.CollectChildren(page, children);
  std::vector<uint8_t> child = parser.NewPageBuffer();
  for (const auto& [childIndex, key] : children) {
    if (childIndex >= visited.size() || visited[childIndex]) continue;
    visited[childIndex] = true;
    if (Status s = parser.ReadPage(childIndex, child); s != kStatusOk) return s;
    if (Status s = WalkFrom(parser, child, childIndex, visited, depth + 1, visit); s != kStatusOk) {
      return s;
    }
  }
  return kStatusOk;
}

}  // namespace btree_walk_detail

template <typename Visit>
Status WalkBTree(CSqliteFileParser& parser, uint32_t root, std::vector<bool>& visited,
                 const Visit& visit) {
  if (root >= visited.size() || visited[root]) return kStatusOk;
  visited[root] = true;
  std::vector<uint8_t> page = parser.NewPageBuffer();
  if (Status s = parser.ReadPage(root, page); s != kStatusOk) return s;
  return btree_walk_detail::WalkFrom(parser, page, root, visited, 1, visit);
}

}  // namespace retrivo::dbrecovery
