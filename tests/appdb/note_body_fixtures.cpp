/*
 * Builds protocol buffers and gzip bytes by hand for the note body tests, so the readers under
 * test never check their own output. Varint writes the base-128 form, VarintField and LenField put
 * a key before it, and NoteMessage nests these into the note layout. Concat joins the pieces. Gzip
 * compresses the finished message, and SqlBlob turns any bytes into a literal that SQL statements
 * can insert.
 */
#include "note_body_fixtures.h"

#include <zlib.h>

#include <stdexcept>

namespace appdb_test {

// Appends the parts in the order given; an empty list gives empty bytes.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Emits the low 7 bits first and sets the top bit while more bits remain. For example, 300 gives
// 0xAC then 0x02. The do-while makes 0 give the single byte 0x00 rather than nothing.
Bytes Varint(uint64_t value) {
  Bytes out;
  do {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
  return out;
}

Bytes VarintField(uint32_t number, uint64_t value) {
  // Wire type 0 goes in the key's low three bits, so VarintField(1, 150) gives 08 96 01.
  return Concat({Varint(uint64_t{number} << 3 | 0), Varint(value)});
}

Bytes LenField(uint32_t number, const Bytes& payload) {
  // Wire type 2 and a varint length come before the payload, so LenField(3, "abc") gives 1A 03 61
  // 62 63.
  return Concat({Varint(uint64_t{number} << 3 | 2), Varint(payload.size()), payload});
}

Bytes NoteMessage(std::string_view text, const std::vector<std::string>& attachmentTypes) {
  Bytes note = LenField(2, BytesOf(text));
  for (const std::string& type : attachmentTypes) {
    if (type.empty()) {
      // The plain run's field 1 is the byte length of the whole text, not a character count.
      note = Concat({note, LenField(5, VarintField(1, text.size()))});
      continue;
    }
    const Bytes info = Concat(
        {LenField(1, BytesOf("7C8D3E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6")), LenField(2, BytesOf(type))});
    note = Concat({note, LenField(5, Concat({VarintField(1, 1), LenField(12, info)}))});
  }
  // The note is wrapped twice, so the text sits at path 2, 3, 2 from the root.
  const Bytes document = Concat({VarintField(1, 0), VarintField(2, 0), LenField(3, note)});
  return Concat({VarintField(1, 0), LenField(2, document)});
}

Bytes Gzip(const Bytes& bytes) {
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound alone leaves no room for the gzip header and trailer, hence the 32 extra bytes.
  // All output must fit in one buffer, because deflate is called only once.
  Bytes out(deflateBound(&stream, bytes.size()) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // The buffer is trimmed and the stream freed before the status check, so a failure still
  // releases zlib's state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

std::string SqlBlob(const Bytes& bytes) {
  // Each byte becomes two uppercase hex digits, high nibble first, so {0x1F, 0xA0} gives X'1FA0'.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (const uint8_t byte : bytes) {
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out + "'";
}

}  // namespace appdb_test
