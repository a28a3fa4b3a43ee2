// DeviceLink: the message layer of the device's backup service.
//
// Every message is a property list behind its length:
//
//   +----------------+---------------------------------------+
//   | length (be32)  | property list ("bplist00" or "<?xml") |
//   +----------------+---------------------------------------+
//
// This side sends binary lists. A DeviceLink message is an array whose item
// 0 names it ("DLMessage..."). Opening the link:
//
//   device -> ["DLMessageVersionExchange", major, minor]
//   host   -> ["DLMessageVersionExchange", "DLVersionsOk", 300]
//   device -> ["DLMessageDeviceReady"]
//   host   -> ["DLMessageProcessMessage", {MessageName: "Hello",
//               SupportedProtocolVersions: [2.0, 2.1]}]
//   device -> ["DLMessageProcessMessage", {MessageName: "Response",
//               ErrorCode: 0, ProtocolVersion: <real>}]
//
// A status reply is ["DLMessageStatusResponse", code, description, value];
// "___EmptyParameterString___" stands for a missing description or value, and
// a negative code travels as its two's complement in an unsigned integer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/byte_channel.h"
#include "device/plist_node.h"
#include "model/status.h"

namespace retrivo::device {

inline constexpr const char* kEmptyParameter = "___EmptyParameterString___";

// Largest property list accepted from the device (a message, not file data).
inline constexpr uint32_t kMaxMessageBytes = 64u << 20;

enum class LinkResult {
  kOk,
  kTimeout,    // nothing arrived in time
  kBroken,     // the stream failed or ended
  kMalformed,  // a length over the limit, or bytes that are no property list
};

class DeviceLink {
 public:
  explicit DeviceLink(ByteChannel& channel) : channel_(channel) {}

  [[nodiscard]] ByteChannel& Channel() { return channel_; }

  [[nodiscard]] LinkResult Send(plist_t message);
  [[nodiscard]] LinkResult Receive(Plist& message, unsigned timeoutMs);

  // ["DLMessageStatusResponse", code, description or the placeholder, value
  // or the placeholder]; `value` is consumed.
  [[nodiscard]] LinkResult SendStatus(int64_t code, std::string_view description, Plist value);

  // ["DLMessageProcessMessage", dict]; `dict` is consumed.
  [[nodiscard]] LinkResult SendProcessMessage(Plist dict);

  // The version exchange and the "Hello" of the backup protocol (2.0/2.1).
  // 0, or -1 when the device answers otherwise or not at all.
  [[nodiscard]] Status Open(unsigned timeoutMs);

  // ["DLMessageDisconnect", "___EmptyParameterString___"], best effort.
  void Disconnect();

  [[nodiscard]] double ProtocolVersion() const { return protocolVersion_; }

 private:
  ByteChannel& channel_;
  double protocolVersion_ = 0;
};

// Name of a DeviceLink message (item 0 of the array), or empty.
std::string MessageName(plist_t message);

}  // namespace retrivo::device
