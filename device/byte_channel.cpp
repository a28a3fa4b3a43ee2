/*
 * Two ByteChannel kinds that move a whole span by looping over partial transfers: ServiceChannel
 * through the libimobiledevice service client, SocketChannel through a file descriptor with poll.
 * Both give kTimeout only when not one byte arrived and kBroken when a transfer stops part way, so
 * a caller can tell a silent device from a stream that is out of step.
 */
#include "device/byte_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace retrivo::device {

// ---- ServiceChannel ---------------------------------------------------------

ServiceChannel::~ServiceChannel() {
  if (client_ != nullptr) service_client_free(client_);
}

ChannelResult ServiceChannel::Send(std::span<const uint8_t> data) {
  if (client_ == nullptr) return ChannelResult::kBroken;
  size_t done = 0;
  while (done < data.size()) {
    uint32_t sent = 0;
    const size_t left = data.size() - done;
    // Each piece is capped at 2^30 bytes so its length fits the uint32_t the service call takes; 3
    // GiB left goes out as 1 GiB first.
    const uint32_t piece = left > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(left);
    if (service_send(client_, reinterpret_cast<const char*>(data.data() + done), piece, &sent) !=
            SERVICE_E_SUCCESS ||
        sent == 0) {
      return ChannelResult::kBroken;
    }
    done += sent;
  }
  return ChannelResult::kOk;
}

ChannelResult ServiceChannel::Receive(std::span<uint8_t> data, unsigned timeoutMs) {
  if (client_ == nullptr) return ChannelResult::kBroken;
  size_t done = 0;
  while (done < data.size()) {
    uint32_t received = 0;
    const size_t left = data.size() - done;
    const uint32_t piece = left > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(left);
    const service_error_t error = service_receive_with_timeout(
        client_, reinterpret_cast<char*>(data.data() + done), piece, &received, timeoutMs);
    // Bytes that arrived are counted before the error is looked at, so a timeout after some bytes
    // is told apart from one with none.
    done += received;
    // A timeout, or a success with zero bytes, ends the read: kTimeout when nothing at all
    // arrived, kBroken when the span is part filled.
    if (error == SERVICE_E_TIMEOUT || (error == SERVICE_E_SUCCESS && received == 0)) {
      if (done == 0) return ChannelResult::kTimeout;
      return ChannelResult::kBroken;
    }
    if (error != SERVICE_E_SUCCESS && received == 0) return ChannelResult::kBroken;
  }
  return ChannelResult::kOk;
}

// ---- SocketChannel ------------------------------------------------------------

SocketChannel::~SocketChannel() {
  if (fd_ >= 0) ::close(fd_);
}

ChannelResult SocketChannel::Send(std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would end the
    // process.
    const ssize_t sent = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return ChannelResult::kBroken;
    done += static_cast<size_t>(sent);
  }
  return ChannelResult::kOk;
}

ChannelResult SocketChannel::Receive(std::span<uint8_t> data, unsigned timeoutMs) {
  size_t done = 0;
  while (done < data.size()) {
    pollfd waiting{fd_, POLLIN, 0};
    // Each pass waits up to `timeoutMs` afresh, so bytes that trickle in keep a read going beyond
    // one timeout.
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeoutMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return done == 0 ? ChannelResult::kTimeout : ChannelResult::kBroken;
    if (ready < 0) return ChannelResult::kBroken;
    const ssize_t got = ::recv(fd_, data.data() + done, data.size() - done, 0);
    if (got < 0 && errno == EINTR) continue;
    // A recv of 0 means the peer closed the socket.
    if (got <= 0) return ChannelResult::kBroken;
    done += static_cast<size_t>(got);
  }
  return ChannelResult::kOk;
}

}  // namespace retrivo::device
