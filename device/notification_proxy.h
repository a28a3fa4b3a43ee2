// The device's notification proxy: the notifications a backup posts and the
// ones it watches.
//
//   watched                                        effect
//   ---------------------------------------------  -------------------------
//   com.apple.itunes-client.syncCancelRequest      raises the stop counter
//   com.apple.itunes-client.syncSuspendRequest     none
//   com.apple.itunes-client.syncResumeRequest      none
//   com.apple.mobile.lockdown.host_attached        none
//   com.apple.mobile.lockdown.host_detached        none
//
//   posted: com.apple.itunes-mobdev.syncWillStart, ...syncLockRequest,
//           ...syncDidStart, ...syncDidFinish
#pragma once

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/notification_proxy.h>

#include <atomic>
#include <cstdint>

#include "model/status.h"

namespace retrivo::device {

inline constexpr const char* kSyncCancelRequest = "com.apple.itunes-client.syncCancelRequest";
inline constexpr const char* kSyncWillStart = "com.apple.itunes-mobdev.syncWillStart";
inline constexpr const char* kSyncLockRequest = "com.apple.itunes-mobdev.syncLockRequest";
inline constexpr const char* kSyncDidStart = "com.apple.itunes-mobdev.syncDidStart";
inline constexpr const char* kSyncDidFinish = "com.apple.itunes-mobdev.syncDidFinish";

class NotificationProxy {
 public:
  NotificationProxy() = default;
  ~NotificationProxy();
  NotificationProxy(const NotificationProxy&) = delete;
  NotificationProxy& operator=(const NotificationProxy&) = delete;

  // Creates the client on a started service, registers the handler (which
  // raises `stopCounter` on a cancel request) and observes the five names.
  [[nodiscard]] Status Start(idevice_t device, lockdownd_service_descriptor_t service,
                             std::atomic<int32_t>& stopCounter);
  void Release();
  [[nodiscard]] bool Open() const { return client_ != nullptr; }

 private:
  static void OnNotification(const char* name, void* userData);
  np_client_t client_ = nullptr;
};

// Posts one notification the way a sync does: a second lockdown client, the
// notification proxy, the post, and both released.
void PostNotification(idevice_t device, const char* name);

}  // namespace retrivo::device
