/*
 * Process-wide objects created on first use (the stop counter and the one connection) and the
 * connection's life: Connect clears the per-device caches and flags, does the lockdown handshake,
 * opens the backup services, reads "WillEncrypt" and fills the property caches; Disconnect lets go
 * of every client. Property reads share one cache rule, and a password change sends
 * "ChangePassword" and then runs the message loop without a root, so none of its messages touch
 * disk.
 */
#include "device/device_connection.h"

#include <cstdlib>

namespace retrivo::device {

std::atomic<int32_t>& StopCounter() {
  // A function-local static is set up once, even across threads, so every caller and every loop
  // sees the same counter.
  static std::atomic<int32_t> counter{0};
  return counter;
}

DeviceConnection& Connection() {
  static DeviceConnection connection;
  return connection;
}

bool DevicePresent() {
  idevice_t device = nullptr;
  // The device is freed at once: only whether it could be opened matters.
  if (idevice_new(&device, nullptr) != IDEVICE_E_SUCCESS || device == nullptr) return false;
  idevice_free(device);
  return true;
}

DeviceConnection::~DeviceConnection() {
  Disconnect();
}

void DeviceConnection::SetProgress(ProgressCallback callback, intptr_t userValue, int32_t weight) {
  callback_ = callback;
  userValue_ = userValue;
  weight_ = weight;
}

Status DeviceConnection::Connect(bool& backupEncrypted) {
  // A second connect first lets go of the first connection's clients.
  if (device_ != nullptr) Disconnect();
  backupStarted_.store(0);
  if (idevice_new(&device_, nullptr) != IDEVICE_E_SUCCESS || device_ == nullptr) {
    // Cleared so Connected() stays false after a failed open.
    device_ = nullptr;
    return -1;
  }
  char* udid = nullptr;
  std::string identifier;
  if (idevice_get_udid(device_, &udid) == IDEVICE_E_SUCCESS && udid != nullptr) identifier = udid;
  std::free(udid);
  // The properties and version flags are read afresh at every connect: those
  // of an earlier device (or of this one before a system update) no longer
  // hold, and a stale "newer than 9" would pick the wrong backup layout.
  productVersion_.clear();
  deviceName_.clear();
  deviceClass_.clear();
  newerThan9_.store(0);
  newerThan11_.store(0);
  identifier_ = identifier;

  const lockdownd_error_t handshake =
      lockdownd_client_new_with_handshake(device_, &lockdown_, "idevicebackup2");
  if (handshake != LOCKDOWN_E_SUCCESS) {
    // Cleared before Disconnect so it does not free a client the failed handshake never handed
    // out.
    lockdown_ = nullptr;
    Disconnect();
    return handshake;
  }
  if (const Status opened = OpenBackupServices(); opened != 0) {
    Disconnect();
    return opened;
  }

  // Starts as not encrypting; it stays so when the value is missing or not a boolean.
  backupEncrypted_.store(0);
  plist_t willEncrypt = nullptr;
  if (lockdownd_get_value(lockdown_, "com.apple.mobile.backup", "WillEncrypt", &willEncrypt) ==
      LOCKDOWN_E_SUCCESS) {
    if (auto value = BoolValue(willEncrypt)) backupEncrypted_.store(*value ? 1 : 0);
  }
  plist_free(willEncrypt);
  backupEncrypted = backupEncrypted_.load() != 0;

  // Fills the three caches (ProductVersion also sets the version flags); their statuses do not
  // matter here.
  std::string ignored;
  (void)ProductVersion(ignored);
  (void)DeviceName(ignored);
  (void)DeviceClass(ignored);
  return 0;
}

void DeviceConnection::Disconnect() {
  if (lockdown_ != nullptr) lockdownd_client_free(lockdown_);
  lockdown_ = nullptr;
  // Released while files_ and device_ still exist, since the unlock and the notification need
  // them; the link goes before the channel it was made over.
  ReleaseSyncLock();
  if (backupLink_) backupLink_->Disconnect();
  backupLink_.reset();
  backupChannel_.reset();
  files_ = FileService();
  notifications_.Release();
  if (device_ != nullptr) idevice_free(device_);
  device_ = nullptr;
}

Status DeviceConnection::ReadProperty(const char* key, std::string& cache, std::string& out) {
  // A cache hit still gives 87, so only 0 tells a caller the value was read just now.
  if (!cache.empty()) {
    out = cache;
    return kStatusMissing;
  }
  if (lockdown_ == nullptr) return kStatusMissing;
  plist_t values = nullptr;
  if (lockdownd_get_value(lockdown_, nullptr, nullptr, &values) != LOCKDOWN_E_SUCCESS) {
    return kStatusMissing;
  }
  Plist owned(values);
  auto text = StringValue(DictItem(values, key));
  if (!text) return kStatusMissing;
  cache = *text;
  out = cache;
  return 0;
}

Status DeviceConnection::DeviceName(std::string& out) {
  return ReadProperty("DeviceName", deviceName_, out);
}

Status DeviceConnection::DeviceClass(std::string& out) {
  return ReadProperty("DeviceClass", deviceClass_, out);
}

Status DeviceConnection::ProductVersion(std::string& out) {
  const Status status = ReadProperty("ProductVersion", productVersion_, out);
  if (status == 0) {
    // strtol takes the leading number: "10.3.3" gives 10, setting only newerThan9_; an unreadable
    // version gives 0 and sets neither.
    const long major = std::strtol(productVersion_.c_str(), nullptr, 10);
    if (major > 9) newerThan9_.store(1);
    if (major > 11) newerThan11_.store(1);
  }
  return status;
}

Status DeviceConnection::ChangePassword(const char* key, const std::string& password) {
  if (!backupLink_) return -1;
  Plist request(plist_new_dict());
  plist_dict_set_item(request.get(), "MessageName", plist_new_string("ChangePassword"));
  plist_dict_set_item(request.get(), "TargetIdentifier", plist_new_string(identifier_.c_str()));
  plist_dict_set_item(request.get(), key, plist_new_string(password.c_str()));
  if (backupLink_->SendProcessMessage(std::move(request)) != LinkResult::kOk) return -1;
  // No root: the loop answers the device's messages without touching disk.
  return RunMessageLoop(std::nullopt);
}

Status DeviceConnection::SwitchEncryptionOff(const std::string& password) {
  // A device that does not encrypt gets no message at all.
  if (backupEncrypted_.load() == 0) return 0;
  if (password.empty()) return kStatusMissing;
  const Status status = ChangePassword("OldPassword", password);
  // The flag changes only when the device accepted the change.
  if (status == 0) backupEncrypted_.store(0);
  return status;
}

Status DeviceConnection::SwitchEncryptionOn(const std::string& password) {
  if (password.empty()) return kStatusMissing;
  const Status status = ChangePassword("NewPassword", password);
  if (status == 0) backupEncrypted_.store(1);
  return status;
}

}  // namespace retrivo::device
