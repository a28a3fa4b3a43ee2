// libFuzzer target: arbitrary bytes as a protocol buffers message through
// the wire reader (every field, and every LEN field as an embedded message,
// with both readings of the end), and the search for a note's text.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dbrecovery/apps/protobuf_wire.h"

namespace {

using namespace retrivo::dbrecovery;

// Walks a message and every LEN field as an embedded message, down to
// `depth` levels, with both readings of the end. Returns the fields seen.
size_t WalkProtobuf(std::span<const uint8_t> message, int depth) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> message(data, size);
  (void)WalkProtobuf(message, 4);
  for (const ProtobufTail tail : {ProtobufTail::kWhole, ProtobufTail::kCut}) {
    (void)FindPath(message, {2, 3, 2}, tail);
  }
  return 0;
}
