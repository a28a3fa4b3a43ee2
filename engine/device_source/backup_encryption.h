// A phone's backup encryption, switched off for a device backup, must not
// stay off without the user knowing.
//
// The backup driver switches encryption off before a backup and on again
// after it, whatever the outcome. A stop in the middle of the device's
// messages can leave the backup link out of step, so that switching back on
// over it fails: RunBackupRestoringEncryption then tries once more over a
// fresh connection. Only a run that is killed (SIGKILL, a crash, a power cut)
// or a phone that refuses to switch back on leaves it off. So before
// encryption goes off a record is written, and it is removed once encryption
// is on again:
//
//   <app data>/retrivo/encryption-left-off/<device id>      (0600)
//     name=<device name>
//     since=<Unix seconds>
//     owner=<pid> <start time>        the program that switched it off
//
// Every program, at its start, tells the user about each record whose owner
// is gone (EncryptionLeftOffWarning); a later run that finds the device
// encrypting again, or switches it back on itself, removes the record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device/device_connection.h"
#include "model/status.h"

namespace retrivo {

struct EncryptionLeftOff {
  std::string deviceId;    // the device's UDID
  std::string deviceName;  // as the device named itself, may be empty
  int64_t since = 0;       // Unix seconds when it was switched off
};

// Guards one backup run of `connection`: construct it right before
// RunBackup. When the device encrypts its backups it records that encryption
// is about to go off; Settle, with the run's report, removes the record when
// encryption is on again (switched back on, or never switched off). A run
// that never settles (killed) leaves the record behind.
class EncryptionOffGuard {
 public:
  EncryptionOffGuard(const std::filesystem::path& appDataFolder,
                     device::DeviceConnection& connection);
  void Settle(const device::BackupRunReport& report);

 private:
  std::filesystem::path appDataFolder_;
  std::string deviceId_;
  bool recorded_ = false;
};

// A full backup of the connected device into `root` (RunBackup), encryption
// switched off for it with `password` and on again afterwards, on a fresh
// connection when the driver's own attempt fails; the record above kept while
// encryption may be off. `report` says what happened to the encryption.
[[nodiscard]] Status RunBackupRestoringEncryption(device::DeviceConnection& connection,
                                                  const std::filesystem::path& root,
                                                  const std::string& password,
                                                  const std::filesystem::path& appDataFolder,
                                                  device::BackupRunReport& report);

// Records of devices left unencrypted by programs that are no longer running.
std::vector<EncryptionLeftOff> EncryptionLeftOffRecords(const std::filesystem::path& appDataFolder);

// Removes the record of `deviceId` (it was seen encrypting again).
void ForgetEncryptionLeftOff(const std::filesystem::path& appDataFolder,
                             const std::string& deviceId);

// What to tell the user about `record`: which device, since when, and how to
// switch encryption on again.
std::string EncryptionLeftOffWarning(const EncryptionLeftOff& record);

}  // namespace retrivo
