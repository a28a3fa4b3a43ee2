/*
 * Checks whether the usbmuxd service can be reached by opening a connection to the address
 * UsbmuxdAddress gives and closing it at once; nothing is sent. DeviceServiceAvailable picks the
 * transport from that address: a "UNIX:" prefix names a Unix-domain socket path, and anything else
 * is split into host and numeric port for TCP.
 */
#include "platform/device_service.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace retrivo::platform {
namespace {

bool ConnectUnix(const std::string& path) {
  sockaddr_un address{};
  // The path must leave room for its terminating NUL in sun_path. An empty path, as from "UNIX:"
  // alone, fails.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

bool ConnectTcp(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV: the port must be digits, and no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  // Tries each resolved address in turn until one accepts.
  for (addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return ok;
}

}  // namespace

std::string UsbmuxdAddress() {
  const char* env = std::getenv("USBMUXD_SOCKET_ADDRESS");
  if (env != nullptr && *env != '\0') return env;
  return "UNIX:/var/run/usbmuxd";
}

bool DeviceServiceAvailable() {
  const std::string address = UsbmuxdAddress();
  constexpr std::string_view kUnix = "UNIX:";
  if (address.rfind(kUnix, 0) == 0) return ConnectUnix(address.substr(kUnix.size()));
  const size_t colon = address.rfind(':');
  // The last colon splits host from port, so "[::1]:27015" gives "[::1]" and "27015", and then the
  // brackets are dropped. A text without a colon, or ending in one, fails.
  if (colon == std::string::npos || colon + 1 >= address.size()) return false;
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return ConnectTcp(host, address.substr(colon + 1));
}

}  // namespace retrivo::platform
