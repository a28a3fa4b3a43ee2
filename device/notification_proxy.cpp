/*
 * Holds the notification-proxy client that watches sync notifications for a backup. Start replaces
 * any previous client, registers OnNotification with the caller's atomic counter, and subscribes
 * to the five names. That counter must outlive the client. PostNotification is independent: it
 * opens its own lockdown and proxy clients for each post and frees them afterwards.
 */
#include "device/notification_proxy.h"

#include <libimobiledevice/lockdown.h>

#include <cstring>

namespace retrivo::device {

NotificationProxy::~NotificationProxy() {
  Release();
}

void NotificationProxy::Release() {
  // The pointer is cleared even when nothing was held, so Release can be called any number of
  // times.
  if (client_ != nullptr) np_client_free(client_);
  client_ = nullptr;
}

void NotificationProxy::OnNotification(const char* name, void* userData) {
  if (name != nullptr && std::strcmp(name, kSyncCancelRequest) == 0) {
    // The counter is atomic because the library invokes this handler, not the thread that called
    // Start; only the cancel request raises it.
    static_cast<std::atomic<int32_t>*>(userData)->fetch_add(1);
  }
}

Status NotificationProxy::Start(idevice_t device, lockdownd_service_descriptor_t service,
                                std::atomic<int32_t>& stopCounter) {
  // Any previous client is freed first, so a failed Start leaves the object closed rather than
  // holding a stale client.
  Release();
  if (np_client_new(device, service, &client_) != NP_E_SUCCESS) {
    client_ = nullptr;
    return -1;
  }
  np_set_notify_callback(client_, &NotificationProxy::OnNotification, &stopCounter);
  // The library reads the list up to its null terminator.
  const char* names[] = {kSyncCancelRequest,
                         "com.apple.itunes-client.syncSuspendRequest",
                         "com.apple.itunes-client.syncResumeRequest",
                         "com.apple.mobile.lockdown.host_attached",
                         "com.apple.mobile.lockdown.host_detached",
                         nullptr};
  np_observe_notifications(client_, names);
  return 0;
}

void PostNotification(idevice_t device, const char* name) {
  if (device == nullptr) return;
  lockdownd_client_t lockdown = nullptr;
  if (lockdownd_client_new_with_handshake(device, &lockdown, "idevicebackup2") !=
      LOCKDOWN_E_SUCCESS) {
    return;
  }
  lockdownd_service_descriptor_t service = nullptr;
  if (lockdownd_start_service(lockdown, "com.apple.mobile.notification_proxy", &service) ==
          LOCKDOWN_E_SUCCESS &&
      service != nullptr && service->port != 0) {
    np_client_t client = nullptr;
    if (np_client_new(device, service, &client) == NP_E_SUCCESS) {
      np_post_notification(client, name);
      np_client_free(client);
    }
  }
  // Failures are silent: the notification is simply not posted, but the descriptor and lockdown
  // client are still freed.
  if (service != nullptr) lockdownd_service_descriptor_free(service);
  lockdownd_client_free(lockdown);
}

}  // namespace retrivo::device
