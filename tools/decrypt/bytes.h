// Byte strings and the big-endian / little-endian integers of backup formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace retrivo::backupcrypto {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline uint32_t ReadBe32(ByteView b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}
inline uint32_t ReadLe32(ByteView b) {
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | uint32_t{b[0]};
}
inline void AppendBe32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void AppendLe32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift <= 24; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline ByteView AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Lowercase hex of `b`.
std::string ToHex(ByteView b);
// Bytes of a hex text (whitespace ignored); empty on a bad digit.
Bytes FromHex(std::string_view hex);

// 40 lowercase hex digits of SHA-1 over domain + "-" + relativePath.
std::string FileIdOf(std::string_view domain, std::string_view relativePath);

// True for exactly 40 lowercase or uppercase hex digits: a name that is safe
// to use as a file name in the output folder.
bool IsFileId(std::string_view name);

}  // namespace retrivo::backupcrypto
