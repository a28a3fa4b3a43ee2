// Column values of one row, and the two helpers every table decoder uses:
// decoding a record into column values and checking text.
//
// A row reaches a decoder in one of two shapes:
//
//   live row (a cell of the table's b-tree, or a whole cell of a free page)
//     +------------- record ----------------+
//     | header size | serial types | body   |      row id from the cell
//     +-------------------------------------+
//
//   candidate (a position found by the deleted-row scans)
//     +------------ bytes (to the page end) -------------+
//     | serial types | body | whatever follows ...       |   row id 0
//     +--------------------------------------------------+
//
// A candidate has lost its header size, and often the serial type of the
// row-id alias column (always 0, column 0). Its serial types are read by
// count: the table's expected column count N when the first byte is 0, else
// N - 1 numbered from column 1.
//
//   serial type   content
//   -----------   ---------------------------------------------
//   0             NULL (also the row-id alias column)
//   1 2 3 4 5 6   big-endian two's complement of 1 2 3 4 6 8 bytes
//   7             big-endian IEEE 754 double
//   8, 9          the constants 0 and 1, no content
//   10, 11        reserved, no content
//   n >= 12 even  blob of (n - 12) / 2 bytes
//   n >= 13 odd   text of (n - 13) / 2 bytes, UTF-8
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "model/status.h"

namespace retrivo::dbrecovery {

enum class ColumnKind : uint8_t { kNull, kInteger, kReal, kText, kBlob };

// One column of a decoded row. `bytes` points into the page or payload
// buffer of the row: valid only while the decoder that received it runs.
struct ColumnValue {
  ColumnKind kind = ColumnKind::kNull;
  uint64_t serialType = 0;
  int64_t integer = 0;             // kInteger: sign-extended as stored
  double real = 0;                 // kReal
  std::span<const uint8_t> bytes;  // kText, kBlob: the content; kInteger/kReal: the stored bytes

  [[nodiscard]] bool IsNull() const { return kind == ColumnKind::kNull; }
  [[nodiscard]] bool IsInteger() const { return kind == ColumnKind::kInteger; }
  [[nodiscard]] bool IsReal() const { return kind == ColumnKind::kReal; }
  [[nodiscard]] bool IsText() const { return kind == ColumnKind::kText; }
  [[nodiscard]] bool IsBlob() const { return kind == ColumnKind::kBlob; }
  // Integer or real as a double (0 otherwise).
  [[nodiscard]] double Number() const {
    return kind == ColumnKind::kReal ? real : kind == ColumnKind::kInteger ? double(integer) : 0.0;
  }
  // The content as text (the bytes of text and blobs; empty otherwise).
  [[nodiscard]] std::string_view Text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  // Serial types 1 to 4 read unsigned, as the older app readers take flags
  // and keys (a one-byte -1 reads 255); other kinds as `integer`.
  [[nodiscard]] uint64_t UnsignedWord() const;
};

// One row handed to a decoder.
struct DecodedRow {
  uint64_t rowId = 0;   // from the cell; 0 for a candidate
  int deleted = 0;      // 0 live row of the table's b-tree; 1 free page or candidate
  int firstColumn = 0;  // table column number of columns[0]: 1 when the alias type was missing
  std::vector<ColumnValue> columns;

  // The column at table position `position` (counted from 0 as in the
  // CREATE TABLE), or nullptr when the row does not hold it.
  [[nodiscard]] const ColumnValue* Column(size_t position) const {
    if (position < size_t(firstColumn)) return nullptr;
    const size_t i = position - size_t(firstColumn);
    return i < columns.size() ? &columns[i] : nullptr;
  }
  // One past the last table position the row holds.
  [[nodiscard]] size_t EndColumn() const { return size_t(firstColumn) + columns.size(); }
};

// Content size in bytes of a serial type (0 for 0, 8 to 11).
[[nodiscard]] uint64_t SerialTypeContentSize(uint64_t serialType);

// Whether a serial type may appear in a record written by SQLite (not 10 or
// 11).
[[nodiscard]] inline bool IsWellFormedSerialType(uint64_t serialType) {
  return serialType != 10 && serialType != 11;
}

// Decodes a whole record starting at its header-size varint (a live cell's
// payload after the payload length and row id). Columns are numbered from 0.
// Returns kStatusMissing (87) when the header or any content runs past
// `record`, or the header size is smaller than its own varint.
[[nodiscard]] Status DecodeRecord(std::span<const uint8_t> record, DecodedRow& row);

// Candidate decoding, the rule every candidate decoder shares. `bytes` runs
// from the candidate position to the page end (its size is the bytes left).
// With N = `expectedColumnCount`:
//   - N <= 0: nothing is decoded (kStatusMissing);
//   - first byte 0: N serial types, columns numbered from 0;
//   - otherwise: N - 1 serial types, columns numbered from 1 (the row-id
//     alias type is missing).
// The contents follow the serial types. Any serial type or content running
// past `bytes` rejects the row (kStatusMissing). row.rowId is 0 and
// row.deleted 1.
[[nodiscard]] Status DecodeCandidate(std::span<const uint8_t> bytes, int32_t expectedColumnCount,
                                     DecodedRow& row);

// Reads `count` serial types from the start of `bytes`, then their
// contents, numbering the columns from `firstColumn` (for a record whose
// columns are known to start elsewhere than the alias rule says).
// kStatusMissing when anything runs past `bytes`.
[[nodiscard]] Status DecodeSerialTypes(std::span<const uint8_t> bytes, int32_t count,
                                       int firstColumn, DecodedRow& row);

// Text validation for the columns a decoder names: the text is accepted when
// it is non-empty well-formed UTF-8 without a zero byte and without U+FFFD.
[[nodiscard]] bool IsValidText(std::string_view utf8);

// The same as a status: kStatusOk, or kStatusMissing (87) to reject the row.
[[nodiscard]] inline Status ValidateText(std::string_view utf8) {
  return IsValidText(utf8) ? kStatusOk : kStatusMissing;
}

// The UTF-8 character at the start of `bytes`: its code point and length (1
// to 4), or length 0 when the bytes do not start with a well-formed one
// (overlong forms and surrogates are not); `truncated` when they end inside
// a character that was well-formed so far.
struct Utf8Character {
  uint32_t codePoint = 0;
  size_t length = 0;
  bool truncated = false;
};
[[nodiscard]] Utf8Character DecodeUtf8Character(std::span<const uint8_t> bytes);

// Whether bytes are well-formed UTF-8 (empty is well-formed; a zero byte is
// allowed). Shared with the generic carver, which keeps empty texts.
[[nodiscard]] bool IsWellFormedUtf8(std::string_view utf8);

}  // namespace retrivo::dbrecovery
