/*
 * Turns record bytes into ColumnValue entries and checks UTF-8 text. DecodeRecord, DecodeCandidate
 * and DecodeSerialTypes differ only in how they bound the serial types: by the header size or by a
 * column count. All three then call ReadColumns, which walks the types once to find where the body
 * starts and again to slice each content from it. MakeValue maps a serial type to a kind and a
 * decoded number, and each value keeps a span into the caller's bytes. IsValidText adds row-level
 * rejections on top of IsWellFormedUtf8, which steps through the text with DecodeUtf8Character.
 */
#include "dbrecovery/sqlite/candidate_decoding.h"

#include <bit>
#include <cstring>

#include "dbrecovery/sqlite/format.h"

namespace retrivo::dbrecovery {
namespace {

// Sign-extends the `size` big-endian bytes at `p`.
int64_t BigEndianInteger(const uint8_t* p, size_t size) {
  // Starting from all ones when the top bit is set leaves sign bits above the shifted-in bytes: FF
  // FE gives -2.
  uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
  for (size_t i = 0; i < size; ++i) v = v << 8 | p[i];
  return static_cast<int64_t>(v);
}

// Fills `value` for serial type `serial` whose content is `content`.
ColumnValue MakeValue(uint64_t serial, std::span<const uint8_t> content) {
  ColumnValue value;
  value.serialType = serial;
  value.bytes = content;
  if (serial == 0 || serial == 10 || serial == 11) {
    value.kind = ColumnKind::kNull;
  } else if (serial <= 6) {
    value.kind = ColumnKind::kInteger;
    value.integer = BigEndianInteger(content.data(), content.size());
  } else if (serial == 7) {
    value.kind = ColumnKind::kReal;
    uint64_t bits = 0;
    // The eight content bytes are reassembled big-endian before being reinterpreted as a double.
    for (const uint8_t b : content) bits = bits << 8 | b;
    value.real = std::bit_cast<double>(bits);
  } else if (serial == 8 || serial == 9) {
    value.kind = ColumnKind::kInteger;
    value.integer = serial == 9 ? 1 : 0;
  } else if (serial % 2 == 0) {
    value.kind = ColumnKind::kBlob;
  } else {
    value.kind = ColumnKind::kText;
  }
  return value;
}

// Reads `count` serial types from `typesStart` (or, with count < 0, the
// serial types filling [typesStart, typesEnd)), then their contents into
// `row`. The serial types are read twice, to find where the contents start
// without keeping them.
Status ReadColumns(std::span<const uint8_t> bytes, size_t typesStart, size_t typesEnd, int count,
                   DecodedRow& row) {
  row.columns.clear();
  size_t pos = typesStart;
  size_t n = 0;
  // In count mode typesEnd is ignored, and the varints are bounded only by `bytes`.
  if (count >= 0) {
    for (int i = 0; i < count; ++i) {
      const format::Varint v = format::GetVarint(bytes, pos);
      if (!v.complete) return kStatusMissing;
      pos += v.length;
    }
    n = size_t(count);
  } else {
    while (pos < typesEnd) {
      const format::Varint v = format::GetVarint(bytes, pos, typesEnd - pos);
      if (!v.complete) return kStatusMissing;
      pos += v.length;
      ++n;
    }
  }
  // In header mode the body starts at the header end, not where the last type ended.
  size_t content = count >= 0 ? pos : typesEnd;
  row.columns.reserve(n);
  pos = typesStart;
  for (size_t i = 0; i < n; ++i) {
    // These varints were already checked complete in the first pass.
    const format::Varint v = format::GetVarint(bytes, pos);
    pos += v.length;
    const uint64_t serial = v.value;
    // Serial types 10 and 11 take no content and leave the body position unchanged.
    if (serial == 10 || serial == 11) {
      row.columns.push_back(MakeValue(serial, {}));
      continue;
    }
    const uint64_t size = format::ContentSize(serial);
    // Content that overruns the bytes stops decoding; columns pushed before the failure stay in
    // row.columns.
    if (size > bytes.size() - content) return kStatusMissing;
    row.columns.push_back(MakeValue(serial, bytes.subspan(content, size_t(size))));
    content += size_t(size);
  }
  return kStatusOk;
}

}  // namespace

uint64_t ColumnValue::UnsignedWord() const {
  // Serial types 5 and 6 fall back to the signed value.
  if (kind == ColumnKind::kInteger && serialType >= 1 && serialType <= 4) {
    uint64_t v = 0;
    for (const uint8_t b : bytes) v = v << 8 | b;
    return v;
  }
  return static_cast<uint64_t>(integer);
}

uint64_t SerialTypeContentSize(uint64_t serialType) {
  return format::ContentSize(serialType);
}

Status DecodeRecord(std::span<const uint8_t> record, DecodedRow& row) {
  row.firstColumn = 0;
  const format::Varint header = format::GetVarint(record, 0);
  // The header size must cover its own varint and fit in the record: a header size of 3 in a
  // 2-byte record is rejected.
  if (!header.complete || header.value < header.length || header.value > record.size()) {
    row.columns.clear();
    return kStatusMissing;
  }
  return ReadColumns(record, header.length, size_t(header.value), -1, row);
}

Status DecodeCandidate(std::span<const uint8_t> bytes, int32_t expectedColumnCount,
                       DecodedRow& row) {
  row.rowId = 0;
  row.deleted = 1;
  row.columns.clear();
  if (expectedColumnCount <= 0 || bytes.empty()) return kStatusMissing;
  const bool aliasPresent = bytes[0] == 0;
  row.firstColumn = aliasPresent ? 0 : 1;
  const int count = aliasPresent ? expectedColumnCount : expectedColumnCount - 1;
  return ReadColumns(bytes, 0, 0, count, row);
}

Status DecodeSerialTypes(std::span<const uint8_t> bytes, int32_t count, int firstColumn,
                         DecodedRow& row) {
  row.columns.clear();
  row.firstColumn = firstColumn;
  // A negative count would put ReadColumns in header mode, where typesEnd 0 yields an empty row
  // with kStatusOk.
  if (count < 0) return kStatusMissing;
  return ReadColumns(bytes, 0, 0, count, row);
}

Utf8Character DecodeUtf8Character(std::span<const uint8_t> bytes) {
  Utf8Character out;
  if (bytes.empty()) return out;
  const uint8_t c = bytes[0];
  if (c < 0x80) return {c, 1, false};
  size_t extra = 0;
  uint32_t cp = 0;
  // C0 and C1 are excluded because they can only begin overlong two-byte forms, and bytes from F5
  // up would exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
  } else {
    return out;
  }
  for (size_t k = 1; k <= extra; ++k) {
    // Running out of bytes mid-character still returns length 0, with only `truncated` set.
    if (k >= bytes.size()) {
      out.truncated = true;
      return out;
    }
    if ((bytes[k] & 0xC0) != 0x80) return out;
    cp = cp << 6 | (bytes[k] & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, so it is rejected as an overlong form.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return out;
  }
  return {cp, extra + 1, false};
}

bool IsWellFormedUtf8(std::string_view text) {
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = bytes[i] < 0x80 ? 1 : DecodeUtf8Character(bytes.subspan(i)).length;
    // A truncated trailing character also fails here, because its length is 0.
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool IsValidText(std::string_view utf8) {
  if (utf8.empty()) return false;
  // A zero byte is rejected here even though IsWellFormedUtf8 accepts it.
  if (std::memchr(utf8.data(), 0, utf8.size()) != nullptr) return false;
  if (utf8.find("\xEF\xBF\xBD") != std::string_view::npos) return false;  // U+FFFD
  return IsWellFormedUtf8(utf8);
}

}  // namespace retrivo::dbrecovery
