// Decompression of gzip and zlib streams (RFC 1952, RFC 1950) with zlib.
//
//   gzip   1F 8B 08 flags mtime(4) xfl os [extras] | deflate data | crc32 isize
//   zlib   78 01/5E/9C/DA                          | deflate data | adler32
//
// The kind is told by its first bytes. Output is capped, so that a small
// hostile stream cannot fill the memory; what was inflated before a damaged
// or cut-short stream ends is kept (a body recovered from deleted space often
// lacks its tail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace retrivo::dbrecovery {

enum class InflateEnd : uint8_t {
  kComplete,  // the stream ended with its check value
  kCutShort,  // the input ended inside the stream
  kDamaged,   // not a gzip/zlib stream, or bad data inside it
  kTooLarge,  // the output reached the cap
};

struct Inflated {
  std::vector<uint8_t> bytes;  // what was inflated, also when the stream did not complete
  InflateEnd end = InflateEnd::kDamaged;
};

// The most any one stream inflates to here (the text of a note is far
// smaller).
inline constexpr size_t kMostInflatedBytes = size_t{64} << 20;

// Whether the bytes begin like a gzip stream (1F 8B).
[[nodiscard]] bool LooksLikeGzip(std::span<const uint8_t> bytes);

// Inflates one gzip or zlib stream (told by its header); bytes after the
// stream's end are ignored.
[[nodiscard]] Inflated InflateGzipOrZlib(std::span<const uint8_t> compressed,
                                         size_t maxOutput = kMostInflatedBytes);

}  // namespace retrivo::dbrecovery
