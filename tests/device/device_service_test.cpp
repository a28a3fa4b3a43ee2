// The device-support check: the usbmuxd service answers where libusbmuxd
// would look for it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/device_service.h"

namespace retrivo::platform {
namespace {

// Sets USBMUXD_SOCKET_ADDRESS for one test and puts the old value back.
class AddressOverride {
 public:
  // Remembers whether the variable existed and its old text before changing it, so the destructor
  // can restore exactly that state; a null value removes the variable instead of setting it.
  explicit AddressOverride(const char* value) {
    if (const char* old = std::getenv("USBMUXD_SOCKET_ADDRESS")) {
      old_ = old;
      had_ = true;
    }
    if (value) {
      ::setenv("USBMUXD_SOCKET_ADDRESS", value, 1);
    } else {
      ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    }
  }
  // A variable that existed gets its old text back, and one that did not exist is removed again
  // rather than left set, so later tests see the environment unchanged.
  ~AddressOverride() {
    if (had_) {
      ::setenv("USBMUXD_SOCKET_ADDRESS", old_.c_str(), 1);
    } else {
      ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    }
  }

 private:
  std::string old_;
  bool had_ = false;
};

TEST(DeviceServiceTest, AnswersOnlyWhereTheServiceListens) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string tcp = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  {
    AddressOverride set(tcp.c_str());
    // The override comes back exactly as given.
    EXPECT_EQ(UsbmuxdAddress(), tcp);
    EXPECT_TRUE(DeviceServiceAvailable());
  }
  ::close(listener);
  {
    // The same address, now with nobody listening, must count as unavailable.
    AddressOverride set(tcp.c_str());
    EXPECT_FALSE(DeviceServiceAvailable());
  }

  // The process id keeps parallel test programs apart; the unlink before bind clears a socket file
  // left by an earlier run, which would make bind fail.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("retrivo-mux-" + std::to_string(::getpid())))
          .string();
  const int unixListener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un unixAddress{};
  unixAddress.sun_family = AF_UNIX;
  std::strncpy(unixAddress.sun_path, path.c_str(), sizeof(unixAddress.sun_path) - 1);
  ::unlink(path.c_str());
  ASSERT_EQ(::bind(unixListener, reinterpret_cast<sockaddr*>(&unixAddress), sizeof(unixAddress)),
            0);
  ASSERT_EQ(::listen(unixListener, 4), 0);
  {
    // The "UNIX:" prefix selects a local socket path instead of a host and port.
    AddressOverride set(("UNIX:" + path).c_str());
    EXPECT_TRUE(DeviceServiceAvailable());
  }
  ::close(unixListener);
  ::unlink(path.c_str());
  {
    AddressOverride set(("UNIX:" + path).c_str());
    EXPECT_FALSE(DeviceServiceAvailable());
  }
  // No prefix, an empty port and an empty path are all rejected.
  for (const char* bad : {"nonsense", "127.0.0.1:", "UNIX:"}) {
    AddressOverride set(bad);
    EXPECT_FALSE(DeviceServiceAvailable()) << bad;
  }
  AddressOverride unset(nullptr);
  // With the variable unset, the default socket path is used.
  EXPECT_EQ(UsbmuxdAddress(), "UNIX:/var/run/usbmuxd");
}

}  // namespace
}  // namespace retrivo::platform
