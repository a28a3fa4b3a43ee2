/*
 * Frames property lists for the device's DeviceLink protocol. Each message goes out as a
 * big-endian 32-bit length followed by the binary list. Send and Receive carry that framing over
 * the ByteChannel. SendStatus, SendProcessMessage and Disconnect build the standard message arrays
 * and pass them to Send. Open must come first on a new link: it runs the version exchange and the
 * "Hello" in order, using Receive and Send, and stores the device's protocol version.
 */
#include "device/device_link.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace retrivo::device {
namespace {

// Reads the four length bytes most significant first, so bytes 00 00 01 00 give 256.
uint32_t GetBe32(const std::array<uint8_t, 4>& b) {
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

// Maps channel results onto link results; kBroken, and any value outside the switch, becomes
// kBroken.
LinkResult FromChannel(ChannelResult result) {
  switch (result) {
    case ChannelResult::kOk:
      return LinkResult::kOk;
    case ChannelResult::kTimeout:
      return LinkResult::kTimeout;
    case ChannelResult::kBroken:
      break;
  }
  return LinkResult::kBroken;
}

}  // namespace

// The empty string stands for a non-array message, an empty array, or a first item that is not a
// string.
std::string MessageName(plist_t message) {
  return StringValue(ArrayItem(message, 0)).value_or(std::string());
}

// The message is encoded before anything is written, so an encoding failure leaves the stream
// untouched and returns kMalformed.
LinkResult DeviceLink::Send(plist_t message) {
  const std::vector<uint8_t> body = ToBinary(message);
  if (body.empty()) return LinkResult::kMalformed;
  // The length is written big-endian, so a 300-byte body is preceded by 00 00 01 2C.
  const uint32_t n = static_cast<uint32_t>(body.size());
  const std::array<uint8_t, 4> length = {static_cast<uint8_t>(n >> 24),
                                         static_cast<uint8_t>(n >> 16),
                                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  // The body is sent only when the length went out whole; a failure here is reported as the
  // channel's own result.
  if (auto r = channel_.Send(length); r != ChannelResult::kOk) return FromChannel(r);
  return FromChannel(channel_.Send(body));
}

// The output is reset first, so it is null on every path that does not end in kOk.
LinkResult DeviceLink::Receive(Plist& message, unsigned timeoutMs) {
  message.reset();
  std::array<uint8_t, 4> length{};
  if (auto r = channel_.Receive(length, timeoutMs); r != ChannelResult::kOk) return FromChannel(r);
  // The largest accepted value is kMaxMessageBytes, 64 MiB; zero and anything larger return before
  // any body byte is read.
  const uint32_t n = GetBe32(length);
  // A length the stream cannot carry means the stream is out of step.
  if (n == 0 || n > kMaxMessageBytes) return LinkResult::kBroken;
  // The body grows as it arrives: a length the device does not follow with
  // data costs no more memory than what came.
  constexpr size_t kChunk = 1u << 20;
  std::vector<uint8_t> body;
  while (body.size() < n) {
    const size_t have = body.size();
    // Each pass grows the buffer by at most 1 MiB and reads into the new tail only. A 2.5 MiB
    // message takes three reads: 1 MiB, 1 MiB and 0.5 MiB.
    body.resize(have + std::min<size_t>(kChunk, n - have));
    if (auto r = channel_.Receive(std::span<uint8_t>(body).subspan(have), timeoutMs);
        r != ChannelResult::kOk) {
      // A timeout here also reports kBroken, because the length has already been consumed and the
      // stream can no longer be resynchronised.
      return LinkResult::kBroken;
    }
  }
  message = ParsePlist(body.data(), body.size());
  // kMalformed covers a body that is neither "bplist00" nor "<?xml", a body that fails to parse,
  // and a binary list with a NUL in a string.
  return message ? LinkResult::kOk : LinkResult::kMalformed;
}

LinkResult DeviceLink::SendStatus(int64_t code, std::string_view description, Plist value) {
  Plist reply(plist_new_array());
  plist_array_append_item(reply.get(), plist_new_string("DLMessageStatusResponse"));
  // A negative code is sent as its two's complement, so -6 travels as 2^64 - 6.
  plist_array_append_item(reply.get(), plist_new_uint(static_cast<uint64_t>(code)));
  plist_array_append_item(
      reply.get(),
      plist_new_string(description.empty() ? kEmptyParameter : std::string(description).c_str()));
  // Ownership of the value node passes to the reply array; a null value becomes the placeholder
  // string.
  plist_array_append_item(reply.get(), value ? value.release() : plist_new_string(kEmptyParameter));
  return Send(reply.get());
}

LinkResult DeviceLink::SendProcessMessage(Plist dict) {
  Plist message(plist_new_array());
  plist_array_append_item(message.get(), plist_new_string("DLMessageProcessMessage"));
  // The dictionary is released into the array, which frees it along with the message.
  plist_array_append_item(message.get(), dict.release());
  return Send(message.get());
}

Status DeviceLink::Open(unsigned timeoutMs) {
  Plist message;
  // The device's version message must have an unsigned integer as item 1; its value is only
  // checked for type, not compared.
  if (Receive(message, timeoutMs) != LinkResult::kOk ||
      MessageName(message.get()) != "DLMessageVersionExchange" ||
      !UintValue(ArrayItem(message.get(), 1))) {
    return -1;
  }
  Plist answer(plist_new_array());
  plist_array_append_item(answer.get(), plist_new_string("DLMessageVersionExchange"));
  plist_array_append_item(answer.get(), plist_new_string("DLVersionsOk"));
  // The answer must be sent before the device will report DLMessageDeviceReady.
  plist_array_append_item(answer.get(), plist_new_uint(300));
  if (Send(answer.get()) != LinkResult::kOk) return -1;
  if (Receive(message, timeoutMs) != LinkResult::kOk ||
      MessageName(message.get()) != "DLMessageDeviceReady") {
    return -1;
  }

  Plist hello(plist_new_dict());
  plist_dict_set_item(hello.get(), "MessageName", plist_new_string("Hello"));
  plist_t versions = plist_new_array();
  plist_array_append_item(versions, plist_new_real(2.0));
  plist_array_append_item(versions, plist_new_real(2.1));
  plist_dict_set_item(hello.get(), "SupportedProtocolVersions", versions);
  if (SendProcessMessage(std::move(hello)) != LinkResult::kOk) return -1;
  if (Receive(message, timeoutMs) != LinkResult::kOk ||
      MessageName(message.get()) != "DLMessageProcessMessage") {
    return -1;
  }
  // ArrayItem returns null when item 1 is missing. DictItem then yields null, so the checks below
  // reject the message instead of crashing.
  plist_t response = ArrayItem(message.get(), 1);
  if (StringValue(DictItem(response, "MessageName")).value_or("") != "Response" ||
      UintValue(DictItem(response, "ErrorCode")).value_or(1) != 0) {
    return -1;
  }
  // An integer version is accepted and read as a real. A missing version leaves 0, which Open
  // still reports as success.
  protocolVersion_ = NumberValue(DictItem(response, "ProtocolVersion")).value_or(0);
  return 0;
}

void DeviceLink::Disconnect() {
  Plist message(plist_new_array());
  plist_array_append_item(message.get(), plist_new_string("DLMessageDisconnect"));
  // The send result is discarded: a link that is already broken just drops the message.
  plist_array_append_item(message.get(), plist_new_string(kEmptyParameter));
  (void)Send(message.get());
}

}  // namespace retrivo::device
