// The connection to the attached device: one object per process.
//
//   Disconnected --Connect--> Connected --RunBackup--> Backing up --> Connected
//        ^                        |
//        +-------Disconnect-------+
//
// Connect opens the first device in the usbmuxd service's list, a lockdown
// client with the full handshake (label "idevicebackup2"), the backup
// services (notification proxy, file service, backup service with its
// DeviceLink, sync lock) and reads "WillEncrypt" and the three cached
// properties. Statuses:
//
//    0     done
//   -1     no device, the service is not running, the notification proxy
//          or the backup link could not be started, stop, silence, device gone
//   <0     a lockdown handshake error (lockdownd_error_t), or the device's
//          error code negated (a backup or password change it refused)
//   87     a property answered from its cache or not readable; root missing;
//          no password for an encrypting device
//
// The stop counter is process-wide: any thread (a signal watcher included)
// may raise it; a running message loop ends with -1 at its next pass. The
// idle flag is clear while a backup run uses the clients.
#pragma once

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device/backup_message_loop.h"
#include "device/byte_channel.h"
#include "device/device_link.h"
#include "device/file_service.h"
#include "device/notification_proxy.h"
#include "model/status.h"

namespace retrivo::device {

// The process-wide stop counter: positive asks a running loop to end.
std::atomic<int32_t>& StopCounter();

// True when a device can be opened through the usbmuxd service now.
[[nodiscard]] bool DevicePresent();

// Timings of a backup run. The defaults are the program's; tests shorten them.
struct DeviceTimings {
  SilenceRule silence;              // 10 s receives, 3 s pauses, 10 silences
  unsigned syncLockPauseMs = 2000;  // between tries of the sync lock
  int32_t syncLockTries = 50;
  unsigned linkOpenTimeoutMs = 30000;  // version exchange and "Hello"
};

// What a backup run did besides its status.
struct BackupRunReport {
  bool encryptionSwitchedOff = false;  // the device encrypted; it was switched off for the run
  bool encryptionRestored = false;     // and switched back on afterwards
  Status restoreStatus = 0;            // the switch-on's status when it failed
  std::string restoreErrorText;        // the device's description of that failure
  int64_t filesReceived = 0;
};

class DeviceConnection {
 public:
  DeviceConnection() = default;
  ~DeviceConnection();
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  [[nodiscard]] Status Connect(bool& backupEncrypted);
  void Disconnect();
  [[nodiscard]] bool Connected() const { return device_ != nullptr; }

  // 0 after a fresh read; 87 when answered from the cache (which is then in
  // `out`) or when it cannot be read (`out` unchanged).
  [[nodiscard]] Status DeviceName(std::string& out);
  [[nodiscard]] Status ProductVersion(std::string& out);
  [[nodiscard]] Status DeviceClass(std::string& out);

  // "ChangePassword" with "OldPassword": 0 when done or when the device does
  // not encrypt; 87 without a password; else the message loop's status.
  [[nodiscard]] Status SwitchEncryptionOff(const std::string& password);
  // "ChangePassword" with "NewPassword": 0 when done; else the loop's status.
  [[nodiscard]] Status SwitchEncryptionOn(const std::string& password);

  // A full backup into `root` (created when missing). Encryption is switched
  // off for the run with `password` and back on afterwards (see `report`).
  // 0, or the first failure; LastErrorText() holds the device's description.
  [[nodiscard]] Status RunBackup(const std::filesystem::path& root, const std::string& password,
                                 BackupRunReport* report = nullptr);

  // Deletes the files directly in the backup folder and in its "Snapshot"
  // folder (names starting with "." stay), and the "Snapshot" folder when it
  // is then empty.
  void CleanUpBackupFolder();

  // ---- Run parameters -------------------------------------------------------
  void SetProgress(ProgressCallback callback, intptr_t userValue, int32_t weight);
  void SetBackupOptions(uint32_t options) { backupOptions_ = options; }
  void SetTimings(const DeviceTimings& timings) { timings_ = timings; }

  // ---- Read-outs -------------------------------------------------------------
  [[nodiscard]] const std::string& Identifier() const { return identifier_; }
  [[nodiscard]] const std::filesystem::path& BackupFolder() const { return backupFolder_; }
  [[nodiscard]] const std::string& LastErrorText() const { return lastErrorText_; }
  [[nodiscard]] bool BackupEncrypted() const { return backupEncrypted_.load() != 0; }
  [[nodiscard]] bool NewerThan9() const { return newerThan9_.load() != 0; }
  [[nodiscard]] bool NewerThan11() const { return newerThan11_.load() != 0; }
  [[nodiscard]] bool Idle() const { return idle_.load() != 0; }
  [[nodiscard]] bool BackupStarted() const { return backupStarted_.load() != 0; }
  [[nodiscard]] bool HoldsSyncLock() const { return syncLock_ != 0; }

 private:
  Status OpenBackupServices();
  Status TakeSyncLock();
  void ReleaseSyncLock();
  Status RunMessageLoop(const std::optional<std::filesystem::path>& root);
  Status ChangePassword(const char* key, const std::string& password);
  Status StartBackup(const std::filesystem::path& root);
  Status ReadProperty(const char* key, std::string& cache, std::string& out);

  // Fields, in the order the device link documents them.
  std::atomic<uint8_t> newerThan11_{0};      // system major version > 11
  std::atomic<uint8_t> backupEncrypted_{0};  // "WillEncrypt"
  idevice_t device_ = nullptr;
  uint32_t backupOptions_ = 8;                     // a full backup into the root
  FileService files_;                              // the file-service client
  uint64_t syncLock_ = 0;                          // handle of the sync lock file; 0 = none
  std::unique_ptr<ServiceChannel> backupChannel_;  // the backup service's stream
  std::unique_ptr<DeviceLink> backupLink_;         // the backup client on it
  lockdownd_client_t lockdown_ = nullptr;
  NotificationProxy notifications_;
  std::string identifier_;              // UDID, copied at connect
  std::filesystem::path backupFolder_;  // root / identifier
  ProgressCallback callback_ = nullptr;
  intptr_t userValue_ = 0;
  int32_t weight_ = 100;
  std::string lastErrorText_;  // the device's error description of the last run
  std::atomic<uint8_t> backupStarted_{0};
  std::atomic<uint8_t> idle_{1};
  std::string productVersion_, deviceName_, deviceClass_;  // caches, refilled at connect
  std::atomic<uint8_t> newerThan9_{0};                     // system major version > 9
  DeviceTimings timings_;
  int64_t filesReceivedLastLoop_ = 0;
};

// The process-wide connection object, created on first use.
DeviceConnection& Connection();

}  // namespace retrivo::device
