// Whether the device support service (usbmuxd) is there to be used.
#pragma once

#include <string>

namespace retrivo::platform {

// Where libusbmuxd looks for the service: USBMUXD_SOCKET_ADDRESS when set
// ("UNIX:/path", or "HOST:PORT"), else "UNIX:/var/run/usbmuxd".
std::string UsbmuxdAddress();

// True when the usbmuxd service accepts a connection at UsbmuxdAddress().
bool DeviceServiceAvailable();

}  // namespace retrivo::platform
