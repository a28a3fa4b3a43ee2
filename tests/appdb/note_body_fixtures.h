// Note bodies for the tests, built byte by byte: protocol buffers fields as
// the wire format lays them out (protobuf_wire.h), a note message as the
// notes app writes it (note_body_decoding.h), and its gzip stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace appdb_test {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts);
Bytes BytesOf(std::string_view text);

// Base-128 varint, low group first.
Bytes Varint(uint64_t value);
// key (number << 3 | type) then the payload.
Bytes VarintField(uint32_t number, uint64_t value);
Bytes LenField(uint32_t number, const Bytes& payload);

// A note body message: root {1: 0, 2: Document {1: 0, 2: 0, 3: Note {2:
// text, 5: runs}}}. Each entry of `attachmentTypes` adds an attribute run of
// length 1 with that attachment type ("" adds a plain run of the text's
// length instead).
Bytes NoteMessage(std::string_view text, const std::vector<std::string>& attachmentTypes = {});

// The bytes as one gzip stream (zlib, best compression).
Bytes Gzip(const Bytes& bytes);

// SQL blob literal X'...'.
std::string SqlBlob(const Bytes& bytes);

}  // namespace appdb_test
