#include "dbrecovery/sqlite/row_fingerprints.h"

#include <cstring>

namespace retrivo::dbrecovery {
namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

uint64_t Mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

constexpr int kBloomHashes = 3;

}  // namespace

uint64_t HashBytes(std::span<const uint8_t> bytes, uint64_t seed) {
  uint64_t h = seed ^ (bytes.size() * kMultiplier);
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ Mix(word)) * kMultiplier;
  }
  uint64_t tail = 0;
  for (size_t k = 0; i + k < bytes.size(); ++k) tail |= uint64_t(bytes[i + k]) << (8 * k);
  return Mix(h ^ Mix(tail ^ 0x5bd1e995));
}

uint64_t RowFingerprint(const DecodedRow& row, int aliasColumn, size_t from, size_t to,
                        uint64_t salt) {
  uint64_t h = Mix(salt + 1);
  for (size_t position = from; position < to; ++position) {
    if (int(position) == aliasColumn) continue;
    const ColumnValue* value = row.Column(position);
    uint64_t part = 0;
    if (value == nullptr || value->IsNull()) {
      part = 0x6e756c6c;
    } else if (value->IsInteger()) {
      part = Mix(uint64_t(value->integer) ^ 0x1111);
    } else if (value->IsReal()) {
      uint64_t bits = 0;
      std::memcpy(&bits, &value->real, 8);
      part = Mix(bits ^ 0x2222);
    } else {
      part = HashBytes(value->bytes, 0x3333);  // a text and a blob of the same bytes meet
    }
    h = Mix(h ^ part) + position;
  }
  return h;
}

void FingerprintSet::Clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  bloom_.clear();
  bloom_.shrink_to_fit();
  haveZero_ = false;
  count_ = 0;
}

bool FingerprintSet::Contains(uint64_t fingerprint) const {
  if (!bloom_.empty()) return BloomContains(fingerprint);
  if (fingerprint == 0) return haveZero_;
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Mix(fingerprint) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == fingerprint) return true;
    if (slots_[i] == 0) return false;
  }
}

bool FingerprintSet::Insert(uint64_t fingerprint) {
  if (!bloom_.empty()) {
    if (BloomContains(fingerprint)) return false;
    BloomInsert(fingerprint);
    ++count_;
    return true;
  }
  if (fingerprint == 0) {
    if (haveZero_) return false;
    haveZero_ = true;
    ++count_;
    return true;
  }
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  if (!bloom_.empty()) return Insert(fingerprint);
  const size_t mask = slots_.size() - 1;
  for (size_t i = Mix(fingerprint) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == fingerprint) return false;
    if (slots_[i] == 0) {
      slots_[i] = fingerprint;
      ++count_;
      return true;
    }
  }
}

void FingerprintSet::Grow() {
  if (count_ >= kExactEntries) {
    MoveToBloom();
    return;
  }
  std::vector<uint64_t> old = std::move(slots_);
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
  bloom_.assign(kBloomBytes / 8, 0);
  for (const uint64_t f : slots_) {
    if (f != 0) BloomInsert(f);
  }
  if (haveZero_) BloomInsert(0);
  slots_.clear();
  slots_.shrink_to_fit();
}

bool FingerprintSet::BloomContains(uint64_t fingerprint) const {
  const uint64_t bits = bloom_.size() * 64;
  uint64_t h = fingerprint;
  for (int k = 0; k < kBloomHashes; ++k) {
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
