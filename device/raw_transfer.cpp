/*
 * Handles the framing of the raw transfer stream: names and data blocks, each behind a big-endian
 * 32-bit length. A zero length marks the end of a list. A block's length counts its one-byte code
 * plus its payload. The receive side reads only the header of a block, so the caller reads the
 * length minus one payload bytes itself. The send side writes the same layout, and SendListEnd
 * writes the zero length.
 */
#include "device/raw_transfer.h"

#include <array>

namespace retrivo::device {
namespace {

std::array<uint8_t, 4> Be32(uint32_t n) {
  return {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

RawResult FromChannel(ChannelResult result) {
  switch (result) {
    case ChannelResult::kOk:
      return RawResult::kOk;
    case ChannelResult::kTimeout:
      return RawResult::kTimeout;
    case ChannelResult::kBroken:
      break;
  }
  return RawResult::kBroken;
}

// A timeout here is reported as kTimeout because no bytes of the frame have been taken yet.
RawResult ReceiveLength(ByteChannel& channel, unsigned timeoutMs, uint32_t& length) {
  std::array<uint8_t, 4> b{};
  const RawResult r = FromChannel(channel.Receive(b, timeoutMs));
  if (r != RawResult::kOk) return r;
  length = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
  return RawResult::kOk;
}

}  // namespace

RawResult ReceiveName(ByteChannel& channel, unsigned timeoutMs, std::string& name) {
  name.clear();
  uint32_t length = 0;
  if (RawResult r = ReceiveLength(channel, timeoutMs, length); r != RawResult::kOk) return r;
  // A zero length ends the list of names; it is the counterpart of SendListEnd.
  if (length == 0) return RawResult::kEnd;
  // The oversized name's bytes are left unread, so after kRefused the stream is no longer aligned.
  if (length > kMaxRawNameLength) return RawResult::kRefused;
  name.resize(length);
  const ChannelResult r = channel.Receive(
      std::span<uint8_t>(reinterpret_cast<uint8_t*>(name.data()), name.size()), timeoutMs);
  // The length has been read: a pause here leaves the stream out of step.
  return r == ChannelResult::kOk ? RawResult::kOk : RawResult::kBroken;
}

RawResult ReceiveBlockHeader(ByteChannel& channel, unsigned timeoutMs, uint32_t& length,
                             uint8_t& code) {
  code = 0;
  if (RawResult r = ReceiveLength(channel, timeoutMs, length); r != RawResult::kOk) return r;
  // The length that is returned still includes the code byte: a header of 00 00 00 05 followed by
  // a code is followed by 4 payload bytes.
  if (length == 0) return RawResult::kEnd;
  std::array<uint8_t, 1> c{};
  // Any failure after the length, including a timeout, is kBroken for the same alignment reason as
  // in ReceiveName.
  if (channel.Receive(c, timeoutMs) != ChannelResult::kOk) return RawResult::kBroken;
  code = c[0];
  return RawResult::kOk;
}

ChannelResult SendName(ByteChannel& channel, std::string_view name) {
  // An empty name sends a zero length, which the receiver reads as the end of the list.
  const auto length = Be32(static_cast<uint32_t>(name.size()));
  if (auto r = channel.Send(length); r != ChannelResult::kOk) return r;
  return channel.Send(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
}

ChannelResult SendBlock(ByteChannel& channel, uint8_t code, std::span<const uint8_t> bytes) {
  // The code byte is counted in the length, so a 3-byte payload is framed as 00 00 00 04, the
  // code, then the 3 bytes.
  const auto length = Be32(static_cast<uint32_t>(bytes.size() + 1));
  if (auto r = channel.Send(length); r != ChannelResult::kOk) return r;
  const std::array<uint8_t, 1> c = {code};
  if (auto r = channel.Send(c); r != ChannelResult::kOk) return r;
  // An empty payload sends only the length and code, the smallest valid block.
  return bytes.empty() ? ChannelResult::kOk : channel.Send(bytes);
}

ChannelResult SendListEnd(ByteChannel& channel) {
  const auto zero = Be32(0);
  return channel.Send(zero);
}

}  // namespace retrivo::device
