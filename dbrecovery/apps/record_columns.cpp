/*
 * Decodes SQLite record bytes: serial types, the column contents they size, and big-endian
 * varints, plus checks and formatting for decoded text. ReadRecord reads the header-length varint,
 * ReadColumnsByLength reads serial types until the header bytes are used up, and LayContents
 * slices one content span per type, in order, right after the header. The by-count readers take a
 * fixed number of types, for carved rows whose header length is not trusted. The carved variants
 * treat a first byte of 0 as a stored first column and otherwise number columns from position 1,
 * one fewer column being read.
 */
#include "dbrecovery/apps/record_columns.h"

#include <bit>
#include <cstring>

namespace retrivo::dbrecovery {

int64_t RecordColumn::Integer() const {
  // Types 8 and 9 are the constants 0 and 1 and hold no content; types 1 to 6 are big-endian
  // integers of 1, 2, 3, 4, 6 and 8 bytes.
  if (serialType == 8) return 0;
  if (serialType == 9) return 1;
  if (serialType < 1 || serialType > 6) return 0;
  uint64_t value = 0;
  for (uint8_t byte : content) value = (value << 8) | byte;
  // Sign-extend from the stored width.
  const unsigned bits = static_cast<unsigned>(content.size()) * 8;
  // Content FF under type 1 is 0xFF with bit 7 set, so the upper bits are filled and the result is
  // -1; at 64 bits no fill is needed, and the guard also keeps the shift below 64.
  if (bits > 0 && bits < 64 && (value >> (bits - 1)) & 1) value |= ~uint64_t{0} << bits;
  return static_cast<int64_t>(value);
}

double RecordColumn::Float() const {
  // Type 7 is an 8-byte big-endian IEEE double; any other type or size reads as 0.
  if (serialType != 7 || content.size() != 8) return 0;
  uint64_t bits = 0;
  for (uint8_t byte : content) bits = (bits << 8) | byte;
  return std::bit_cast<double>(bits);
}

uint64_t SerialTypeContentSize(uint64_t serialType) {
  switch (serialType) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 6;
    case 6:
    case 7: return 8;
    default: break;
  }
  // From type 12 up, even types are blobs and odd types text of (N - 12) / 2 bytes, so type 25
  // holds 6 bytes; types 0, 8, 9, 10 and 11 hold none.
  if (serialType >= 12) return (serialType - 12) / 2;
  return 0;
}

// Groups of 7 bits come high first, up to nine bytes, and the ninth byte adds all 8 of its bits:
// 81 00 is (1 << 7) | 0 = 128.
std::optional<Varint> ReadVarintAt(std::span<const uint8_t> bytes, size_t offset) {
  Varint v;
  for (size_t i = 0; i < 9; ++i) {
    if (offset + i >= bytes.size()) return std::nullopt;
    const uint8_t byte = bytes[offset + i];
    if (i == 8) {
      v.value = (v.value << 8) | byte;
      v.length = 9;
      return v;
    }
    v.value = (v.value << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) {
      v.length = i + 1;
      return v;
    }
  }
  return std::nullopt;
}

namespace {

// Lays the contents after the serial types; nullopt when one runs past.
std::optional<std::vector<RecordColumn>> LayContents(std::span<const uint8_t> bytes,
                                                      const std::vector<uint64_t>& types,
                                                      size_t contentStart, int firstPosition) {
  std::vector<RecordColumn> columns;
  columns.reserve(types.size());
  size_t at = contentStart;
  int position = firstPosition;
  for (uint64_t type : types) {
    const uint64_t size = SerialTypeContentSize(type);
    // Testing at against the size first keeps bytes.size() - at from wrapping.
    if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
    // Positions run consecutively from firstPosition, one per serial type.
    columns.push_back({position++, type, bytes.subspan(at, static_cast<size_t>(size))});
    at += static_cast<size_t>(size);
  }
  return columns;
}

}  // namespace

std::optional<std::vector<RecordColumn>> ReadColumnsByCount(std::span<const uint8_t> bytes,
                                                             int count, int firstPosition) {
  // A negative count fails; a count of 0 yields an empty column list.
  if (count < 0) return std::nullopt;
  std::vector<uint64_t> types;
  types.reserve(static_cast<size_t>(count));
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const auto v = ReadVarintAt(bytes, at);
    if (!v) return std::nullopt;
    types.push_back(v->value);
    at += v->length;
  }
  return LayContents(bytes, types, at, firstPosition);
}

std::optional<std::vector<RecordColumn>> ReadColumnsByLength(std::span<const uint8_t> bytes,
                                                              size_t typeBytes, int firstPosition) {
  if (typeBytes > bytes.size()) return std::nullopt;
  std::vector<uint64_t> types;
  size_t at = 0;
  while (at < typeBytes) {
    // Reading only within the first typeBytes makes a varint that crosses the header's end fail
    // instead of taking content bytes as a type.
    const auto v = ReadVarintAt(bytes.first(typeBytes), at);
    if (!v) return std::nullopt;
    types.push_back(v->value);
    at += v->length;
  }
  return LayContents(bytes, types, typeBytes, firstPosition);
}

std::optional<std::vector<RecordColumn>> ReadCarvedColumns(std::span<const uint8_t> bytes,
                                                            int count) {
  if (count < 1 || bytes.empty()) return std::nullopt;
  if (bytes[0] == 0) return ReadColumnsByCount(bytes, count, 0);
  return ReadColumnsByCount(bytes, count - 1, 1);
}

std::optional<std::vector<RecordColumn>> ReadCarvedColumnsByLength(std::span<const uint8_t> bytes,
                                                                    size_t typeBytes) {
  if (typeBytes < 1 || bytes.empty()) return std::nullopt;
  if (bytes[0] == 0) return ReadColumnsByLength(bytes, typeBytes, 0);
  return ReadColumnsByLength(bytes, typeBytes - 1, 1);
}

std::optional<HeaderedRecord> ReadRecord(std::span<const uint8_t> bytes) {
  const auto h = ReadVarintAt(bytes, 0);
  // The header length counts its own varint, so it can be no smaller than that varint and no
  // larger than the bytes; header 03 01 02 spans 3 bytes and holds types 1 and 2.
  if (!h || h->value < h->length || h->value > bytes.size()) return std::nullopt;
  auto columns = ReadColumnsByLength(bytes.subspan(h->length),
                                     static_cast<size_t>(h->value) - h->length, 0);
  if (!columns) return std::nullopt;
  return HeaderedRecord{h->value, h->length, std::move(*columns)};
}

// Accepts UTF-8 without NUL bytes, overlong forms, surrogates, code points above 0x10FFFF or
// U+FFFD.
bool IsCleanText(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    if ((c & 0xe0) == 0xc0) {
      extra = 1;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Every continuation byte must lie before the end: a 2-byte lead at the last index fails.
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    // The smallest code point for each length rejects overlong forms: C0 80 decodes to 0, below
    // 0x80.
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    if (cp == 0xfffd) return false;
    i += extra + 1;
  }
  return true;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    // Bytes below 0x20 count, tab and newline among them.
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

std::string QuotedCsvText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    // Each double and single quote is written twice: a"b becomes "a""b".
    if (c == '"' || c == '\'') out += c;
    out += c;
  }
  out += '"';
  return out;
}

std::string HexText(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // Two lower-case hex digits per byte, high nibble first: {0x0a, 0xff} gives "0aff".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

}  // namespace retrivo::dbrecovery
