#include "device/binary_plist_check.h"

#include <optional>

namespace retrivo::device {
namespace {

constexpr size_t kHeaderSize = 8;  // "bplist00"
constexpr size_t kTrailerSize = 32;

// Big-endian unsigned integer of `size` bytes at `ofs`, or nothing when it
// does not fit.
std::optional<uint64_t> ReadUint(std::span<const uint8_t> bytes, uint64_t ofs, size_t size) {
  if (size == 0 || size > 8 || ofs > bytes.size() || size > bytes.size() - ofs) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < size; ++i) value = value << 8 | bytes[ofs + i];
  return value;
}

// The element count of the object whose marker is at `ofs`, and where its
// data begins.
struct Extent {
  uint64_t count = 0;
  uint64_t dataOfs = 0;
};
std::optional<Extent> CountOf(std::span<const uint8_t> bytes, uint64_t ofs) {
  const uint8_t marker = bytes[ofs];
  if ((marker & 0x0F) != 0x0F) return Extent{static_cast<uint64_t>(marker & 0x0F), ofs + 1};
  if (ofs + 1 >= bytes.size() || (bytes[ofs + 1] & 0xF0) != 0x10) return std::nullopt;
  const size_t size = size_t{1} << (bytes[ofs + 1] & 0x0F);
  const auto count = ReadUint(bytes, ofs + 2, size);
  if (!count) return std::nullopt;
  return Extent{*count, ofs + 2 + size};
}

// Whether the string object at `ofs` (ASCII or UTF-16) holds a NUL, or does
// not fit the bytes.
bool StringHasNul(std::span<const uint8_t> bytes, uint64_t ofs) {
  const uint8_t type = bytes[ofs] >> 4;
  if (type != 0x5 && type != 0x6) return false;
  const auto extent = CountOf(bytes, ofs);
  if (!extent) return true;
  const uint64_t unit = type == 0x5 ? 1 : 2;
  if (extent->count > (bytes.size() - extent->dataOfs) / unit) return true;
  for (uint64_t i = 0; i < extent->count; ++i) {
    const uint64_t at = extent->dataOfs + i * unit;
    if (bytes[at] == 0 && (unit == 1 || bytes[at + 1] == 0)) return true;
  }
  return false;
}

}  // namespace

bool BinaryPlistHasNulString(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderSize + kTrailerSize) return true;
  const uint64_t trailer = bytes.size() - kTrailerSize;
  const size_t offsetSize = bytes[trailer + 6];
  const auto objects = ReadUint(bytes, trailer + 8, 8);
  const auto tableOfs = ReadUint(bytes, trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || !objects || !tableOfs || *tableOfs > trailer ||
      *objects > (trailer - *tableOfs) / offsetSize) {
    return true;
  }
  for (uint64_t i = 0; i < *objects; ++i) {
    const auto ofs = ReadUint(bytes, *tableOfs + i * offsetSize, offsetSize);
    if (!ofs || *ofs < kHeaderSize || *ofs >= trailer) return true;
    if (StringHasNul(bytes, *ofs)) return true;
  }
  return false;
}

}  // namespace retrivo::device
