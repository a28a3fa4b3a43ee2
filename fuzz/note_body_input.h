// Fuzz inputs run through the protocol buffers wire reader and the note body
// decoder of the newer notes store. Shared by the libFuzzer targets and the
// regression test that replays the kept inputs (test_appdb,
// NoteBodyFuzzRegression.*).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dbrecovery/apps/note_body_decoding.h"
#include "dbrecovery/apps/protobuf_wire.h"

namespace retrivo::dbrecovery::fuzzing {

// Walks a message and every LEN field as an embedded message, down to
// `depth` levels, with both readings of the end. Returns the fields seen.
inline size_t WalkProtobuf(std::span<const uint8_t> message, int depth) {
  size_t fields = 0;
  for (const ProtobufTail tail : {ProtobufTail::kWhole, ProtobufTail::kCut}) {
    ProtobufReader reader(message, tail);
    while (const auto field = reader.Next()) {
      ++fields;
      if (field->type == WireType::kLengthDelimited && depth > 0) {
        fields += WalkProtobuf(field->bytes, depth - 1);
      }
    }
  }
  return fields;
}

inline size_t RunProtobufWireInput(const uint8_t* bytes, size_t size) {
  const std::span<const uint8_t> message(bytes, size);
  size_t seen = WalkProtobuf(message, 4);
  for (const ProtobufTail tail : {ProtobufTail::kWhole, ProtobufTail::kCut}) {
    if (const auto text = FindPath(message, {2, 3, 2}, tail)) seen += text->bytes.size();
  }
  return seen;
}

// The first byte chooses the reading: even, the rest as a stored body; odd,
// the rest as the message inside a gzip stream (so that the fuzzer reaches
// the message's fields), whole and cut at a point the second byte gives.
inline size_t RunNoteBodyInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(bytes + 1, size - 1);
  if (bytes[0] % 2 == 0) {
    const NoteBody body = DecodeNoteBody(rest);
    return body.text.size() + NoteTitleOfText(body.text).size();
  }
  std::vector<uint8_t> gzip(compressBound(rest.size()) + 32);
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  stream.next_in = const_cast<Bytef*>(rest.data());
  stream.avail_in = static_cast<uInt>(rest.size());
  stream.next_out = gzip.data();
  stream.avail_out = static_cast<uInt>(gzip.size());
  const int deflated = deflate(&stream, Z_FINISH);
  gzip.resize(stream.total_out);
  deflateEnd(&stream);
  if (deflated != Z_STREAM_END) return 0;
  size_t seen = DecodeNoteBody(gzip).text.size();
  const size_t cut = rest.empty() ? 0 : gzip.size() * rest[0] / 256;
  seen += DecodeNoteBody(std::span<const uint8_t>(gzip).first(cut)).text.size();
  return seen;
}

}  // namespace retrivo::dbrecovery::fuzzing
