/*
 * Walks a Protocol Buffers message field by field with bounds checks on every read.
 * ProtobufReader::Next reads a key varint, splits it into field number and wire type, then reads
 * the payload that type calls for and moves ofs_ past it. Any malformed piece goes through Fail,
 * which sets damaged_ and moves ofs_ to the end, so every later Next returns nullopt.
 * FindLengthDelimited runs a fresh reader until the first matching LEN field, and FindPath repeats
 * that search inside each found payload, carrying the cut flag down.
 */
#include "dbrecovery/apps/protobuf_wire.h"

namespace retrivo::dbrecovery {

namespace {

constexpr size_t kMostVarintBytes = 10;
constexpr uint64_t kMostFieldNumber = (uint64_t{1} << 29) - 1;

}  // namespace

std::optional<ProtobufReader::Varint> ProtobufReader::ReadVarint(std::span<const uint8_t> bytes,
                                                                 size_t ofs) {
  uint64_t value = 0;
  for (size_t i = 0; i < kMostVarintBytes; ++i) {
    // Comparing ofs with the size before subtracting keeps bytes.size() - ofs from wrapping; with
    // size 3 and ofs 2, byte 0 is read and i == 1 fails.
    if (ofs > bytes.size() || i >= bytes.size() - ofs) return std::nullopt;
    const uint8_t byte = bytes[ofs + i];
    const uint64_t group = byte & 0x7f;
    // The tenth byte carries bit 63 only.
    if (i == kMostVarintBytes - 1 && group > 1) return std::nullopt;
    value |= group << (7 * i);
    // A clear high bit ends the varint: 96 01 gives 0x16 | 1 << 7 = 150 with length 2.
    if ((byte & 0x80) == 0) return Varint{value, i + 1};
  }
  return std::nullopt;
}

std::optional<ProtobufField> ProtobufReader::Next() {
  if (damaged_ || ofs_ >= data_.size()) return std::nullopt;
  const std::optional<Varint> key = ReadVarint(data_, ofs_);
  if (!key) return Fail();
  ofs_ += key->len;
  ProtobufField field;
  // Key 0x12 is field 2 with wire type 2 (LEN); the low three bits are the type.
  const uint64_t number = key->value >> 3;
  if (number == 0 || number > kMostFieldNumber) return Fail();
  field.number = static_cast<uint32_t>(number);
  // Types 6 and 7 are cast without a check and fall to the default branch below, which fails.
  field.type = static_cast<WireType>(key->value & 7);

  // Reads `len` bytes low byte first without a bounds check, so each caller tests Fits before
  // calling it.
  const auto little = [&](size_t len) {
    uint64_t value = 0;
    for (size_t i = 0; i < len; ++i) value |= uint64_t{data_[ofs_ + i]} << (8 * i);
    ofs_ += len;
    return value;
  };
  switch (field.type) {
    case WireType::kVarint: {
      const std::optional<Varint> value = ReadVarint(data_, ofs_);
      if (!value) return Fail();
      ofs_ += value->len;
      field.value = value->value;
      return field;
    }
    case WireType::kFixed64:
      if (!Fits(8)) return Fail();
      field.value = little(8);
      return field;
    case WireType::kFixed32:
      if (!Fits(4)) return Fail();
      field.value = little(4);
      return field;
    case WireType::kLengthDelimited: {
      const std::optional<Varint> len = ReadVarint(data_, ofs_);
      if (!len) return Fail();
      ofs_ += len->len;
      if (!Fits(len->value)) {
        // Under kCut a LEN field that overruns takes the rest of the data and ends the walk
        // without damage, so the next call returns nullopt with Damaged() false.
        if (tail_ != ProtobufTail::kCut) return Fail();
        field.bytes = data_.subspan(ofs_);
        field.cut = true;
        ofs_ = data_.size();
        return field;
      }
      field.bytes = data_.subspan(ofs_, static_cast<size_t>(len->value));
      ofs_ += static_cast<size_t>(len->value);
      return field;
    }
    case WireType::kGroupStart:
    case WireType::kGroupEnd:
    default:
      return Fail();
  }
}

std::optional<ProtobufField> FindLengthDelimited(std::span<const uint8_t> message, uint32_t number,
                                                 ProtobufTail tail) {
  ProtobufReader reader(message, tail);
  // A damaged field ends this loop just as the end does, so the caller cannot tell which happened.
  while (const std::optional<ProtobufField> field = reader.Next()) {
    if (field->number == number && field->type == WireType::kLengthDelimited) return field;
  }
  return std::nullopt;
}

std::optional<ProtobufField> FindPath(std::span<const uint8_t> message,
                                      std::initializer_list<uint32_t> path, ProtobufTail tail) {
  // The root is treated as a LEN payload, so an empty path returns the whole message, not cut.
  ProtobufField found;
  found.type = WireType::kLengthDelimited;
  found.bytes = message;
  bool cut = false;
  for (const uint32_t number : path) {
    const std::optional<ProtobufField> next = FindLengthDelimited(found.bytes, number, tail);
    if (!next) return std::nullopt;
    found = *next;
    // An inner field that fits inside a parent payload that was itself cut is not flagged on its
    // own, so the flag accumulates.
    cut = cut || found.cut;
  }
  found.cut = cut;
  return found;
}

}  // namespace retrivo::dbrecovery
