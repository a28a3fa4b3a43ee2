// Deleted rows that add nothing to what a scan lists.
//
// The free space of a database holds, beside rows that were really deleted,
// older copies of rows that are still live (the app rewrote the row: a flag
// changed, a date moved) and the same deleted record found twice (once in a
// freeblock of a table page, once on a free page). A reader lists a
// recovered record only when it brings something new:
//
//   - a deleted record that a live record covers is dropped;
//   - of deleted records that cover each other (equal), the first stays;
//   - a deleted record that another deleted record strictly covers is
//     dropped: the most complete copy stays.
//
// `covers(a, b)` says whether record a holds everything record b holds: each
// value b knows equals a's (a reader may let a text be a beginning of a's
// text, for a copy cut short). It must be transitive. Only records of the
// same bucket (`bucketOf`) are compared, which keeps the work small for long
// lists. Live records are never dropped; the order of the kept records stays.
#pragma once

#include <cstddef>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace retrivo::dbrecovery {

template <typename Record, typename BucketOf, typename Covers>
void DropDeletedCopies(std::vector<Record>& records, BucketOf bucketOf, Covers covers) {
  using Bucket = std::decay_t<decltype(bucketOf(records.front()))>;
  if (records.empty()) return;
  std::map<Bucket, std::vector<size_t>> buckets;
  for (size_t i = 0; i < records.size(); ++i) buckets[bucketOf(records[i])].push_back(i);

  std::vector<bool> drop(records.size(), false);
  for (const auto& [bucket, members] : buckets) {
    (void)bucket;
    for (const size_t i : members) {
      if (records[i].deleted == 0) continue;
      for (const size_t j : members) {
        if (j == i || drop[j] || !covers(records[j], records[i])) continue;
        const bool equal = covers(records[i], records[j]);
        if (records[j].deleted == 0 || !equal || j < i) {
          drop[i] = true;
          break;
        }
      }
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (drop[i]) continue;
    if (kept != i) records[kept] = std::move(records[i]);
    ++kept;
  }
  records.resize(kept);
}

}  // namespace retrivo::dbrecovery
