/*
 * Keeps a record on disk for each device while a backup run may leave its backup encryption
 * switched off, so that a later run can warn about it. EncryptionOffGuard writes the record when
 * it is built for an encrypted device, and Settle removes it unless the report says encryption was
 * switched off and not restored. RunBackupRestoringEncryption wraps a backup run with the guard:
 * it reconnects and switches encryption back on when the run left it off, then settles.
 * EncryptionLeftOffRecords lists the records whose owning process is gone,
 * EncryptionLeftOffWarning turns one into text for the user, and ForgetEncryptionLeftOff removes
 * one.
 */
#include "engine/device_source/backup_encryption.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>

#include "platform/local_time.h"
#include "platform/paths.h"
#include "platform/run_folder.h"

namespace retrivo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordFolderName = "encryption-left-off";
// Entries larger than this are skipped when records are listed.
constexpr size_t kMaxRecordBytes = 4096;

fs::path RecordFolder(const fs::path& appDataFolder) {
  return platform::OwnDataFolder(appDataFolder) / kRecordFolderName;
}

// A device id usable as a file name (UDIDs are hex digits and dashes).
bool IsSafeDeviceId(const std::string& id) {
  // Allows letters, digits and dashes only, so an id never holds "/" or ".". It can then neither
  // leave the record folder nor match the dot-prefixed temporary names.
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// One line of a record's text: control characters (a line break in a device
// name among them) become blanks.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // DEL is blanked as well. This keeps each value on its own "key=" line, which is how
    // EncryptionLeftOffRecords reads them back.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

bool WriteRecord(const fs::path& appDataFolder, const std::string& deviceId,
                 const std::string& deviceName) {
  const fs::path folder = RecordFolder(appDataFolder);
  // A non-zero result means the folder could not be made, and then no record is written.
  if (platform::CreatePrivateFolder(folder)) return false;
  const std::string text = "name=" + OneLine(deviceName) +
                           "\nsince=" + std::to_string(static_cast<int64_t>(std::time(nullptr))) +
                           "\nowner=" + platform::ThisProcessIdentity() + "\n";
  const fs::path file = folder / deviceId;
  // The record is written under a temporary name and then renamed, so a reader sees either no
  // record or a whole one. The leading "." makes listing skip the temporary file, because
  // IsSafeDeviceId rejects it.
  const fs::path temp = folder / ("." + deviceId + ".new");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as failure. The following steps still run, so the descriptor is always
  // closed.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // On any failure the temporary file is removed and the guard holds no record.
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

EncryptionOffGuard::EncryptionOffGuard(const fs::path& appDataFolder,
                                       device::DeviceConnection& connection)
    : appDataFolder_(appDataFolder), deviceId_(connection.Identifier()) {
  // For a device that is not encrypted, or whose id is unsafe, recorded_ stays false and Settle
  // does nothing.
  if (!connection.BackupEncrypted() || !IsSafeDeviceId(deviceId_)) return;
  std::string name;
  (void)connection.DeviceName(name);  // the cached name will do
  recorded_ = WriteRecord(appDataFolder_, deviceId_, name);
}

void EncryptionOffGuard::Settle(const device::BackupRunReport& report) {
  if (!recorded_) return;
  // The record is kept only in one case: encryption was switched off and not restored.
  if (!report.encryptionSwitchedOff || report.encryptionRestored) {
    ForgetEncryptionLeftOff(appDataFolder_, deviceId_);
  }
  // Clearing the flag makes a second Settle a no-op.
  recorded_ = false;
}

Status RunBackupRestoringEncryption(device::DeviceConnection& connection, const fs::path& root,
                                    const std::string& password, const fs::path& appDataFolder,
                                    device::BackupRunReport& report) {
  // Encrypting again since an earlier run left it off: that record is done.
  if (connection.BackupEncrypted()) ForgetEncryptionLeftOff(appDataFolder, connection.Identifier());
  // The guard is made before RunBackup, so the record is on disk for as long as encryption may be
  // off. If the process dies during the run, the record survives with an owner that is no longer
  // alive.
  EncryptionOffGuard guard(appDataFolder, connection);
  const Status backup = connection.RunBackup(root, password, &report);
  if (report.encryptionSwitchedOff && !report.encryptionRestored) {
    // The old link may be out of step after a stop: a new connection, and
    // no progress callback that could answer "stop" to the switch-on.
    bool encrypted = false;
    // Connect returns 0 on success and reports the current state; a device that is already
    // encrypted counts as restored without a switch.
    if (connection.Connect(encrypted) == 0) {
      connection.SetProgress(nullptr, 0, 100);
      const Status on = encrypted ? kStatusOk : connection.SwitchEncryptionOn(password);
      // On failure the report keeps the restore status and text from the run, and Settle then
      // keeps the record.
      if (on == kStatusOk) {
        report.encryptionRestored = true;
        report.restoreStatus = kStatusOk;
        report.restoreErrorText.clear();
      }
    }
  }
  guard.Settle(report);
  // The result is the backup's status; the restore's outcome reaches the caller only through the
  // report.
  return backup;
}

std::vector<EncryptionLeftOff> EncryptionLeftOffRecords(const fs::path& appDataFolder) {
  std::vector<EncryptionLeftOff> records;
  std::error_code ec;
  // A missing record folder sets ec, so the loop never runs and the list is empty; an error while
  // moving on ends the listing early.
  for (fs::directory_iterator it(RecordFolder(appDataFolder), ec), end; !ec && it != end;
       it.increment(ec)) {
    EncryptionLeftOff record;
    record.deviceId = it->path().filename().string();
    std::error_code typeError;
    // A type or size query that fails counts as a reason to skip: file_size then returns the
    // largest value, which is over the limit.
    if (!IsSafeDeviceId(record.deviceId) || !it->is_regular_file(typeError) ||
        it->is_symlink(typeError) || it->file_size(typeError) > kMaxRecordBytes) {
      continue;
    }
    std::ifstream in(it->path());
    std::string line, owner;
    while (std::getline(in, line)) {
      // A repeated key overwrites the earlier one; a "since" value that is not a number reads as
      // 0.
      if (line.rfind("name=", 0) == 0) record.deviceName = OneLine(line.substr(5));
      if (line.rfind("since=", 0) == 0) record.since = std::atoll(line.c_str() + 6);
      if (line.rfind("owner=", 0) == 0) owner = line.substr(6);
    }
    // A program that is still running may have switched it off for its backup.
    if (platform::ProcessIdentityAlive(owner)) continue;
    records.push_back(std::move(record));
  }
  return records;
}

void ForgetEncryptionLeftOff(const fs::path& appDataFolder, const std::string& deviceId) {
  if (!IsSafeDeviceId(deviceId)) return;
  std::error_code ec;
  // Errors are ignored; a record that is already gone is no failure.
  fs::remove(RecordFolder(appDataFolder) / deviceId, ec);
}

std::string EncryptionLeftOffWarning(const EncryptionLeftOff& record) {
  const std::string device =
      (record.deviceName.empty() ? std::string("the device") : record.deviceName) + " (" +
      record.deviceId + ")";
  // A time of 0 or less, as left by a missing or unreadable "since" line, leaves the time out of
  // the warning.
  const std::string when = record.since > 0 ? " on " + platform::FormatLocalTime(record.since) : "";
  return "backup encryption of " + device + " was left off" + when +
         " when a device backup was stopped; its backups are made unencrypted until you switch "
         "it on again: in Finder or iTunes tick \"Encrypt local backup\" on the device's page, "
         "or run: idevicebackup2 -u " +
         record.deviceId + " encryption on";
}

}  // namespace retrivo
