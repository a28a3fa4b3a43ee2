// Fingerprints of rows already reported, to drop a deleted row that repeats
// a live one or another deleted one, in memory that does not grow with the
// file past a fixed budget.
//
// A fingerprint is a 64-bit hash of a row's values (RowFingerprint); rows
// that differ only in their row id, or in the row-id alias column, which
// stands for it, have the same fingerprint. Up to kExactEntries they are
// kept exactly (an open-addressing table, 8 bytes a slot, at most 3/4
// full: 32 MiB at the limit); past that they move into a Bloom filter of
// kBloomBytes, which can answer "seen" for a row it never saw (about once in
// 800 at 10 million fingerprints, once in 120 at 20 million) and never "not
// seen" for one it saw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dbrecovery/sqlite/candidate_decoding.h"

namespace retrivo::dbrecovery {

class FingerprintSet {
 public:
  static constexpr size_t kExactEntries = size_t{3} << 20;
  static constexpr size_t kBloomBytes = size_t{32} << 20;

  // Adds `fingerprint`; false when it was there already.
  bool Insert(uint64_t fingerprint);
  [[nodiscard]] bool Contains(uint64_t fingerprint) const;
  [[nodiscard]] size_t Size() const { return count_; }
  void Clear();

 private:
  void Grow();
  void MoveToBloom();
  [[nodiscard]] bool BloomContains(uint64_t fingerprint) const;
  void BloomInsert(uint64_t fingerprint);

  std::vector<uint64_t> slots_;  // 0 marks an empty slot
  bool haveZero_ = false;        // the fingerprint 0, which cannot sit in a slot
  std::vector<uint64_t> bloom_;  // bits, once the exact table is full
  size_t count_ = 0;
};

// Hash of the values of `row` from table position `from` on (the alias
// column, when `aliasColumn` >= 0, left out), `salt` telling kinds of
// fingerprint apart. Values compare by kind and content: the integer 1 and
// the real 1.0 differ, as they would in a stored record; a text and a blob
// of the same bytes do not.
[[nodiscard]] uint64_t RowFingerprint(const DecodedRow& row, int aliasColumn, size_t from,
                                      size_t to, uint64_t salt);

// 64-bit hash of bytes (not cryptographic).
[[nodiscard]] uint64_t HashBytes(std::span<const uint8_t> bytes, uint64_t seed);

}  // namespace retrivo::dbrecovery
