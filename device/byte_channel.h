// The byte stream between this computer and one service of the device.
//
// DeviceLink messages and the raw file stream of a backup share one stream;
// everything above this file reads through `ByteChannel`, so the message loop
// can be driven by a test over a socket pair as well as by the device.
#pragma once

#include <libimobiledevice/service.h>

#include <cstdint>
#include <span>

namespace retrivo::device {

enum class ChannelResult {
  kOk,
  kTimeout,  // nothing at all arrived in time; the stream is still in step
  kBroken,   // closed, failed, or ended part way through a read
};

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;

  // Sends every byte of `data`.
  [[nodiscard]] virtual ChannelResult Send(std::span<const uint8_t> data) = 0;

  // Fills `data` completely. kTimeout only when not one byte arrived within
  // `timeoutMs`; a stream that stops part way is kBroken.
  [[nodiscard]] virtual ChannelResult Receive(std::span<uint8_t> data, unsigned timeoutMs) = 0;
};

// A channel over a started device service (TLS when the service asked for it).
class ServiceChannel final : public ByteChannel {
 public:
  ServiceChannel() = default;
  explicit ServiceChannel(service_client_t client) : client_(client) {}
  ~ServiceChannel() override;
  ServiceChannel(const ServiceChannel&) = delete;
  ServiceChannel& operator=(const ServiceChannel&) = delete;

  [[nodiscard]] bool Open() const { return client_ != nullptr; }
  ChannelResult Send(std::span<const uint8_t> data) override;
  ChannelResult Receive(std::span<uint8_t> data, unsigned timeoutMs) override;

 private:
  service_client_t client_ = nullptr;
};

// A channel over a connected socket (tests).
class SocketChannel final : public ByteChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override;
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  ChannelResult Send(std::span<const uint8_t> data) override;
  ChannelResult Receive(std::span<uint8_t> data, unsigned timeoutMs) override;

 private:
  int fd_ = -1;
};

}  // namespace retrivo::device
