// Protocol Buffers messages read in their wire format, without a schema.
//
// The notes store keeps each note's body as a serialised message (inside a
// gzip stream, see note_body_decoding.h). We need a few fields of it, so we
// walk the wire format ourselves; every read is bounds-checked and a damaged
// message ends the walk, it never reads past its bytes.
//
//   message     field field field ...            (no header, no count)
//
//   field       +-----------+------------------------------+
//               | key       | payload                      |
//               | varint    | (shape given by wire type)   |
//               +-----------+------------------------------+
//                 key = field number << 3 | wire type
//
//   wire type   name     payload
//   ---------   ------   -------------------------------------------------
//   0           VARINT   one varint (int32/64, uint, bool, enum)
//   1           I64      8 bytes, little-endian (fixed64, double)
//   2           LEN      varint length n, then n bytes (string, bytes, an
//                        embedded message, packed repeated numbers)
//   3, 4        SGROUP,  start / end of a group: deprecated, never written
//               EGROUP   by the apps we read; taken as damage here
//   5           I32      4 bytes, little-endian (fixed32, float)
//   6, 7        -        invalid
//
//   varint      1 to 10 bytes, 7 bits each, low group first; the high bit
//               of a byte says another byte follows:
//                 00              0
//                 01              1
//                 7F              127
//                 80 01           128
//                 8F 03           399   (0x0F + 0x03 << 7)
//                 FF FF FF FF 0F  4294967295
//               A tenth byte may hold only the top bit of a 64-bit value.
//
// Field number 0 is invalid; numbers run up to 2^29 - 1. A field may repeat;
// the readers below take the first occurrence (the stores we read write
// each field they need once).
//
// A LEN field whose length runs past the end of the message is damage. A
// message cut short (a body recovered from deleted space lacks its tail) may
// be walked with ProtobufTail::kCut: the last LEN field then yields the
// bytes that are there, marked `cut`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

namespace retrivo::dbrecovery {

enum class WireType : uint8_t {
  kVarint = 0,
  kFixed64 = 1,
  kLengthDelimited = 2,
  kGroupStart = 3,
  kGroupEnd = 4,
  kFixed32 = 5,
};

// How the end of a message is taken.
enum class ProtobufTail : uint8_t {
  kWhole,  // a LEN field running past the end is damage
  kCut,    // the message may be cut short: such a field yields what is there
};

struct ProtobufField {
  uint32_t number = 0;
  WireType type = WireType::kVarint;
  uint64_t value = 0;              // VARINT, I64 and I32 fields
  std::span<const uint8_t> bytes;  // LEN fields: the payload
  bool cut = false;                // LEN payload cut short by the end (kCut only)
};

// Reads the fields of one message in order.
class ProtobufReader {
 public:
  explicit ProtobufReader(std::span<const uint8_t> message,
                          ProtobufTail tail = ProtobufTail::kWhole)
      : data_(message), tail_(tail) {}

  // The next field; nullopt at the end of the message or at the first
  // malformed field (Damaged() then tells which). Once nullopt, always
  // nullopt.
  [[nodiscard]] std::optional<ProtobufField> Next();
  // Whether the walk stopped at a malformed field.
  [[nodiscard]] bool Damaged() const { return damaged_; }
  // Offset of the next field within the message.
  [[nodiscard]] size_t Offset() const { return ofs_; }

  // The varint at `ofs` of `bytes` and its length (1..10); nullopt when it
  // runs past the bytes or is longer than 10 bytes or overflows 64 bits.
  struct Varint {
    uint64_t value = 0;
    size_t len = 0;
  };
  [[nodiscard]] static std::optional<Varint> ReadVarint(std::span<const uint8_t> bytes, size_t ofs);

 private:
  std::optional<ProtobufField> Fail() {
    damaged_ = true;
    ofs_ = data_.size();
    return std::nullopt;
  }
  [[nodiscard]] bool Fits(size_t len) const { return len <= data_.size() - ofs_; }

  std::span<const uint8_t> data_;
  size_t ofs_ = 0;
  bool damaged_ = false;
  ProtobufTail tail_;
};

// The first LEN field `number` of `message`, walking the message until it is
// found (damage after it does not matter); nullopt when none comes first.
[[nodiscard]] std::optional<ProtobufField> FindLengthDelimited(
    std::span<const uint8_t> message, uint32_t number, ProtobufTail tail = ProtobufTail::kWhole);

// Follows LEN fields down through embedded messages: path {2, 3, 2} is field
// 2 of the root, field 3 inside it, field 2 inside that. The result is `cut`
// when any step was.
[[nodiscard]] std::optional<ProtobufField> FindPath(std::span<const uint8_t> message,
                                                    std::initializer_list<uint32_t> path,
                                                    ProtobufTail tail = ProtobufTail::kWhole);

}  // namespace retrivo::dbrecovery
