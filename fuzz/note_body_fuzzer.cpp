// libFuzzer target: arbitrary bytes as a note body of the newer notes store
// through the note body decoder. The first byte chooses the reading: even,
// the rest as a stored body; odd, the rest as the message inside a gzip
// stream (so that the fuzzer reaches the message's fields), whole and cut at
// a point the second byte gives.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dbrecovery/apps/note_body_decoding.h"

namespace {

using namespace retrivo::dbrecovery;

size_t RunNoteBodyInput(const uint8_t* bytes, size_t size) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)RunNoteBodyInput(data, size);
  return 0;
}
