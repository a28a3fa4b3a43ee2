#include "dbrecovery/apps/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace retrivo::dbrecovery {

namespace {

// 15: the largest window; + 32: take the header of a gzip or a zlib stream.
constexpr int kWindowBitsGzipOrZlib = 15 + 32;
constexpr size_t kChunk = size_t{64} << 10;

// Owns a z_stream set up for inflating.
class InflateStream {
 public:
  InflateStream() { ok_ = inflateInit2(&stream_, kWindowBitsGzipOrZlib) == Z_OK; }
  ~InflateStream() {
    if (ok_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  [[nodiscard]] bool Ok() const { return ok_; }
  z_stream& Get() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

bool LooksLikeGzip(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

Inflated InflateGzipOrZlib(std::span<const uint8_t> compressed, size_t maxOutput) {
  Inflated result;
  InflateStream holder;
  if (!holder.Ok() || compressed.empty()) return result;
  z_stream& stream = holder.Get();
  // zlib counts input in 32-bit words; a longer input is taken in turns.
  size_t fed = 0;
  const auto feed = [&] {
    const size_t take = std::min<size_t>(compressed.size() - fed, std::numeric_limits<uInt>::max());
    // zlib does not write through next_in; its type lacks const only.
    stream.next_in = const_cast<Bytef*>(compressed.data() + fed);
    stream.avail_in = static_cast<uInt>(take);
    fed += take;
  };
  feed();
  while (true) {
    if (result.bytes.size() >= maxOutput) {
      result.end = InflateEnd::kTooLarge;
      return result;
    }
    const size_t room = std::min(kChunk, maxOutput - result.bytes.size());
    const size_t before = result.bytes.size();
    result.bytes.resize(before + room);
    stream.next_out = result.bytes.data() + before;
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    result.bytes.resize(before + (room - stream.avail_out));
    if (status == Z_STREAM_END) {
      result.end = InflateEnd::kComplete;
      return result;
    }
    const bool moreInput = stream.avail_in == 0 && fed < compressed.size();
    if (moreInput) feed();
    if (status == Z_OK || (status == Z_BUF_ERROR && moreInput)) continue;
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      result.end = InflateEnd::kCutShort;  // no more input, stream not ended
      return result;
    }
    result.end = InflateEnd::kDamaged;  // Z_DATA_ERROR, Z_NEED_DICT, Z_MEM_ERROR
    return result;
  }
}

}  // namespace retrivo::dbrecovery
