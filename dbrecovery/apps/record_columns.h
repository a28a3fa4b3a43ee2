// The columns of one record, as the app-database decoders walk them.
//
// A record (live, from a free page, or carved) is a list of serial types
// followed by the column contents in the same order:
//
//   +-------------+------+------+-----+------+---------+---------+-----+
//   | header size | st 0 | st 1 | ... | st n | value 0 | value 1 | ... |
//   +-------------+------+------+-----+------+---------+---------+-----+
//     varint        varints                    sizes given by the types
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
//
// A carved record has lost its header size (and maybe the row-id alias
// type); its serial types are read by count instead, numbered from 1 when
// the alias type is missing. Every read is bounded by the bytes given: a
// column whose content runs past them makes the whole record unreadable.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::dbrecovery {

struct RecordColumn {
  int position = 0;          // column number in the table, from 0
  uint64_t serialType = 0;   // as stored
  std::span<const uint8_t> content;  // the column's content bytes

  [[nodiscard]] bool IsNull() const { return serialType == 0; }
  // Serial types 1 to 6 and the constants 8 and 9.
  [[nodiscard]] bool IsInteger() const {
    return (serialType >= 1 && serialType <= 6) || serialType == 8 || serialType == 9;
  }
  [[nodiscard]] bool IsFloat() const { return serialType == 7; }
  [[nodiscard]] bool IsText() const { return serialType >= 13 && serialType % 2 == 1; }
  [[nodiscard]] bool IsBlob() const { return serialType >= 12 && serialType % 2 == 0; }
  // The integer value, sign-extended (0 for anything but an integer).
  [[nodiscard]] int64_t Integer() const;
  // The double value (0 for anything but serial type 7).
  [[nodiscard]] double Float() const;
  // The content as text bytes (also for blobs).
  [[nodiscard]] std::string_view Text() const {
    return {reinterpret_cast<const char*>(content.data()), content.size()};
  }
};

// Content size of a serial type; 0 for 0, 8 to 11.
[[nodiscard]] uint64_t SerialTypeContentSize(uint64_t serialType);

// One varint of at most 9 bytes: the value and the bytes it took, or nullopt
// when the bytes end before it does.
struct Varint {
  uint64_t value = 0;
  size_t length = 0;
};
[[nodiscard]] std::optional<Varint> ReadVarintAt(std::span<const uint8_t> bytes, size_t offset);

// Reads `count` serial types from the start of `bytes`, then their contents,
// numbering the columns from `firstPosition`. nullopt when the serial types
// or a content run past the end of `bytes`.
[[nodiscard]] std::optional<std::vector<RecordColumn>> ReadColumnsByCount(
    std::span<const uint8_t> bytes, int count, int firstPosition);

// Reads serial types filling `typeBytes` bytes from the start of `bytes`,
// then their contents. nullopt when anything runs past the end of `bytes`.
[[nodiscard]] std::optional<std::vector<RecordColumn>> ReadColumnsByLength(
    std::span<const uint8_t> bytes, size_t typeBytes, int firstPosition);

// A carved record: `count` serial types from the start of `bytes`, numbered
// from 0 when the first byte is 0 (the row-id alias type is there), else
// `count` - 1 of them numbered from 1. nullopt when `count` < 1 or anything
// runs past the end of `bytes`.
[[nodiscard]] std::optional<std::vector<RecordColumn>> ReadCarvedColumns(
    std::span<const uint8_t> bytes, int count);

// As ReadCarvedColumns, with the serial types filling `typeBytes` bytes (one
// byte fewer when the first byte is not 0).
[[nodiscard]] std::optional<std::vector<RecordColumn>> ReadCarvedColumnsByLength(
    std::span<const uint8_t> bytes, size_t typeBytes);

// A whole record starting at its header-size varint: the columns from 0 and
// the header size. nullopt when anything runs past the end of `bytes`.
struct HeaderedRecord {
  uint64_t headerSize = 0;     // H, including its own varint
  size_t headerSizeLength = 0; // bytes of the header-size varint
  std::vector<RecordColumn> columns;
};
[[nodiscard]] std::optional<HeaderedRecord> ReadRecord(std::span<const uint8_t> bytes);

// Whether UTF-8 text converts cleanly: not empty, no zero byte, no invalid
// or replacement sequence (U+FFFD).
[[nodiscard]] bool IsCleanText(std::string_view text);

// Whether the text holds a character below U+0020.
[[nodiscard]] bool HasControlCharacter(std::string_view text);

// Doubles every single and double quote and puts the text between double
// quotes.
[[nodiscard]] std::string QuotedCsvText(std::string_view text);

// Two lower-case hexadecimal digits per byte.
[[nodiscard]] std::string HexText(std::span<const uint8_t> bytes);

}  // namespace retrivo::dbrecovery
