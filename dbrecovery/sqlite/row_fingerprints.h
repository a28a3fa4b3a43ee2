// Fingerprints of rows already reported, to drop a deleted row that repeats
// a live one or another deleted one, in memory that does not grow with the
// file past a fixed budget.
//
// A fingerprint is a 64-bit hash of a row's values (RowFingerprint); rows
// that differ only in their row id, or in the row-id alias column, which
// stands for it, have the same fingerprint. Live rows arrive in bulk and are
// only asked about later: Add appends them to a list, grouped by their top
// 16 bits once when the first question comes (appending is what keeps the
// live walk at disk speed). Deleted rows are asked about as they arrive: Insert keeps them in
// an open-addressing table. Up to kExactEntries fingerprints in all are kept
// exactly (8 bytes each, 32 MiB at the limit); past that they move into a
// Bloom filter of kBloomBytes, which can answer "seen" for a row it never
// saw (about once in 800 at 10 million fingerprints, once in 120 at 20
// million) and never "not seen" for one it saw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "dbrecovery/sqlite/candidate_decoding.h"

namespace retrivo::dbrecovery {

class FingerprintSet {
 public:
  static constexpr size_t kExactEntries = size_t{4} << 20;
  static constexpr size_t kBloomBytes = size_t{32} << 20;

  // Adds `fingerprint` without asking whether it was there.
  void Add(uint64_t fingerprint);
  // Adds `fingerprint`; false when it was there already.
  bool Insert(uint64_t fingerprint);
  [[nodiscard]] bool Contains(uint64_t fingerprint);
  void Clear();

 private:
  void Sort();
  void Grow();
  void MoveToBloom();
  [[nodiscard]] bool InTable(uint64_t fingerprint) const;
  [[nodiscard]] bool BloomContains(uint64_t fingerprint) const;
  void BloomInsert(uint64_t fingerprint);
  [[nodiscard]] size_t Exact() const { return listed_.size() + count_; }

  std::vector<uint64_t> listed_;  // added in bulk; grouped up to sorted_
  size_t sorted_ = 0;
  std::vector<uint32_t> buckets_;  // where each group of top 16 bits starts in listed_
  std::vector<uint64_t> slots_;    // inserted one by one; 0 marks an empty slot
  bool haveZero_ = false;          // the fingerprint 0, which cannot sit in a slot
  size_t count_ = 0;               // fingerprints in slots_ (and haveZero_)
  std::vector<uint64_t> bloom_;    // bits, once the exact ones are too many
};

// Hash of the values of `row` from table position `from` on (the alias
// column, when `aliasColumn` >= 0, left out), `salt` telling kinds of
// fingerprint apart. Values compare by kind and content: the integer 1 and
// the real 1.0 differ, as they would in a stored record; a text and a blob
// of the same bytes do not.
[[nodiscard]] uint64_t RowFingerprint(const DecodedRow& row, int aliasColumn, size_t from,
                                      size_t to, uint64_t salt);

// In one pass: the fingerprints of the heads [0, ends[i]) with salts[i],
// then of the whole row [0, to) with `wholeSalt`.
[[nodiscard]] std::array<uint64_t, 3> RowFingerprints(const DecodedRow& row, int aliasColumn,
                                                      size_t to, std::array<size_t, 2> ends,
                                                      std::array<uint64_t, 2> salts,
                                                      uint64_t wholeSalt);

// 64-bit hash of bytes (not cryptographic).
[[nodiscard]] uint64_t HashBytes(std::span<const uint8_t> bytes, uint64_t seed);

}  // namespace retrivo::dbrecovery
