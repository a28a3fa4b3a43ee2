/*
 * Hashes byte spans and decoded row values into 64-bit fingerprints and keeps a set of them with
 * three stores. Add appends to listed_, which Sort groups by top 16 bits on the first lookup after
 * new adds. Insert asks Contains first, then places new fingerprints in the open-addressing
 * slots_. Once Exact() passes kExactEntries, MoveToBloom pours both exact stores into one Bloom
 * filter, and every later call uses only that filter.
 */
#include "dbrecovery/sqlite/row_fingerprints.h"

#include <algorithm>
#include <cstring>

namespace retrivo::dbrecovery {
namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Each step is invertible: an xor with a right shift undoes itself, and both multipliers are odd.
// So Mix maps distinct inputs to distinct outputs.
uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

// Bits set and tested per fingerprint; BloomInsert and BloomContains must derive the same three.
constexpr int kBloomHashes = 3;

}  // namespace

uint64_t HashBytes(std::span<const uint8_t> bytes, uint64_t seed) {
  // The length enters the seed because the tail below pads with zeros: {1} and {1, 0} give the
  // same tail but differ here.
  uint64_t h = seed ^ (bytes.size() * kMultiplier);
  size_t i = 0;
  // Whole 8-byte words in host byte order; memcpy avoids an unaligned load.
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ Mix(word)) * kMultiplier;
  }
  uint64_t tail = 0;
  // The remaining 0 to 7 bytes packed low byte first; an empty tail is 0.
  for (size_t k = 0; i + k < bytes.size(); ++k) tail |= uint64_t(bytes[i + k]) << (8 * k);
  return Mix(h ^ Mix(tail ^ 0x5bd1e995));
}

namespace {

uint64_t ValueHash(const ColumnValue* value) {
  // A missing column (past the record's end) hashes like a stored NULL.
  if (value == nullptr || value->IsNull()) return 0x6e756c6c;
  // Each kind xors its own constant before mixing, so the integer 1 and the real 1.0 get different
  // hashes.
  if (value->IsInteger()) return Mix(uint64_t(value->integer) ^ 0x1111);
  if (value->IsReal()) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value->real, 8);
    return Mix(bits ^ 0x2222);
  }
  return HashBytes(value->bytes, 0x3333);  // a text and a blob of the same bytes meet
}

}  // namespace

uint64_t RowFingerprint(const DecodedRow& row, int aliasColumn, size_t from, size_t to,
                        uint64_t salt) {
  // The position is added after each step, so the same values in another order give another hash;
  // the alias column is skipped entirely.
  uint64_t h = Mix(salt + 1);
  for (size_t position = from; position < to; ++position) {
    if (int(position) == aliasColumn) continue;
    h = Mix(h ^ ValueHash(row.Column(position))) + position;
  }
  return h;
}

std::array<uint64_t, 3> RowFingerprints(const DecodedRow& row, int aliasColumn, size_t to,
                                        std::array<size_t, 2> ends, std::array<uint64_t, 2> salts,
                                        uint64_t wholeSalt) {
  // prints[i] equals RowFingerprint(row, aliasColumn, 0, min(ends[i], to), salts[i]), since each
  // uses the same start and the same step.
  std::array<uint64_t, 3> prints{Mix(salts[0] + 1), Mix(salts[1] + 1), Mix(wholeSalt + 1)};
  for (size_t position = 0; position < to; ++position) {
    if (int(position) == aliasColumn) continue;
    const uint64_t part = ValueHash(row.Column(position));
    for (size_t i = 0; i < 2; ++i) {
      if (position < ends[i]) prints[i] = Mix(prints[i] ^ part) + position;
    }
    prints[2] = Mix(prints[2] ^ part) + position;
  }
  return prints;
}

void FingerprintSet::Clear() {
  *this = FingerprintSet{};
}

void FingerprintSet::Add(uint64_t fingerprint) {
  // After the move to the Bloom filter the exact stores stay empty.
  if (!bloom_.empty()) {
    BloomInsert(fingerprint);
    return;
  }
  // No duplicate check: a repeated add takes another entry and counts toward Exact().
  listed_.push_back(fingerprint);
  if (Exact() > kExactEntries) MoveToBloom();
}

// One counting pass by the top 16 bits: each bucket then holds a few dozen
// fingerprints, which a lookup reads through (the list can hold millions and
// a full sort would cost more than all the lookups a table asks for).
void FingerprintSet::Sort() {
  // Nothing added since the last grouping; each regrouping otherwise redoes the whole list.
  if (sorted_ == listed_.size()) return;
  // Bucket b + 1 counts top value b; the prefix sum makes [buckets_[b], buckets_[b + 1]) group b.
  // Top values 0, 0, 2 give counts 0, 2, 0, 1 and starts 0, 2, 2, 3, so group 2 is [2, 3).
  buckets_.assign(65537, 0);
  for (const uint64_t f : listed_) ++buckets_[(f >> 48) + 1];
  for (size_t b = 1; b < buckets_.size(); ++b) buckets_[b] += buckets_[b - 1];
  std::vector<uint64_t> grouped(listed_.size());
  // Scatter cursors start at each group's first index; entries within a group stay unsorted and a
  // lookup scans them.
  std::vector<uint32_t> next(buckets_.begin(), buckets_.end() - 1);
  for (const uint64_t f : listed_) grouped[next[f >> 48]++] = f;
  listed_.swap(grouped);
  sorted_ = listed_.size();
}

bool FingerprintSet::InTable(uint64_t fingerprint) const {
  // 0 marks an empty slot, so the value 0 is tracked by haveZero_ instead.
  if (fingerprint == 0) return haveZero_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  // Linear probing ends at an empty slot, which Insert's 3/4 load limit keeps present.
  for (size_t i = Mix(fingerprint) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == fingerprint) return true;
    if (slots_[i] == 0) return false;
  }
}

bool FingerprintSet::Contains(uint64_t fingerprint) {
  if (!bloom_.empty()) return BloomContains(fingerprint);
  Sort();
  // buckets_ stays empty when nothing was ever added, since Sort returns before assigning it.
  if (!buckets_.empty()) {
    const auto first = listed_.begin() + buckets_[fingerprint >> 48];
    const auto last = listed_.begin() + buckets_[(fingerprint >> 48) + 1];
    if (std::find(first, last, fingerprint) != last) return true;
  }
  return InTable(fingerprint);
}

bool FingerprintSet::Insert(uint64_t fingerprint) {
  // May trigger a regrouping of listed_ through Sort.
  if (Contains(fingerprint)) return false;
  if (!bloom_.empty()) {
    BloomInsert(fingerprint);
    return true;
  }
  if (fingerprint == 0) {
    haveZero_ = true;
    ++count_;
    return true;
  }
  // Grows before the load would pass 3/4; the first insert finds no slots and gets 1024.
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  const size_t mask = slots_.size() - 1;
  // The mask works because the table size is always 1024 doubled some number of times.
  size_t i = Mix(fingerprint) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = fingerprint;
  ++count_;
  if (Exact() > kExactEntries) MoveToBloom();
  return true;
}

void FingerprintSet::Grow() {
  std::vector<uint64_t> old = std::move(slots_);
  // Rehashes every nonzero entry into the doubled table.
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (const uint64_t f : old) {
    if (f == 0) continue;
    size_t i = Mix(f) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = f;
  }
}

void FingerprintSet::MoveToBloom() {
  // 32 MiB is 4,194,304 words, or 2^28 bits.
  bloom_.assign(kBloomBytes / 8, 0);
  for (const uint64_t f : listed_) BloomInsert(f);
  for (const uint64_t f : slots_) {
    if (f != 0) BloomInsert(f);
  }
  if (haveZero_) BloomInsert(0);
  // The exact stores are released; from here on Contains reads only the filter.
  listed_ = {};
  buckets_ = {};
  slots_ = {};
  sorted_ = 0;
}

bool FingerprintSet::BloomContains(uint64_t fingerprint) const {
  const uint64_t bits = bloom_.size() * 64;
  uint64_t h = fingerprint;
  for (int k = 0; k < kBloomHashes; ++k) {
    // Each hash chains from the previous one, offset by k times kMultiplier, so the three
    // positions differ for the same fingerprint.
    h = Mix(h + uint64_t(k) * kMultiplier);
    const uint64_t bit = h % bits;
    if ((bloom_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return false;
  }
  return true;
}

void FingerprintSet::BloomInsert(uint64_t fingerprint) {
  const uint64_t bits = bloom_.size() * 64;
  uint64_t h = fingerprint;
  for (int k = 0; k < kBloomHashes; ++k) {
    h = Mix(h + uint64_t(k) * kMultiplier);
    const uint64_t bit = h % bits;
    bloom_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
}

}  // namespace retrivo::dbrecovery
