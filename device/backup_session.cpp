// The backup run of DeviceConnection: opening the backup services, the sync
// lock, the run itself and the clean-up of a failed run.
//
//   open:   notification proxy (-1 when it does not start) -> observe the
//           five names -> file service (failure not reported) ->
//           "com.apple.mobilebackup2" with the escrow bag, else without ->
//           DeviceLink version exchange and "Hello" (2.0, 2.1) ->
//           post syncWillStart -> sync lock
//   lock:   open "/com.apple.itunes.lock_sync"; post syncLockRequest; up to
//           `syncLockTries` exclusive non-blocking locks, a pause after each
//           "would block"; success posts syncDidStart; another error closes
//           the handle and fails; all tries blocked: go on without the lock
//   run:    root created -> encryption off when the device encrypts ->
//           backup folder = root / identifier -> Info.plist -> "Backup" ->
//           message loop -> clean-up when it failed -> encryption back on
//   leave:  every message loop ends by releasing the sync lock (unlock,
//           close, post syncDidFinish)
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "device/backup_info_plist.h"
#include "device/device_connection.h"
#include "platform/paths.h"

namespace retrivo::device {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSyncLockFile = "/com.apple.itunes.lock_sync";

void DeleteTopLevelFiles(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code typeError;
    if (it->is_directory(typeError) && !it->is_symlink(typeError)) continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
  }
}

}  // namespace

Status DeviceConnection::OpenBackupServices() {
  lockdownd_service_descriptor_t service = nullptr;
  if (lockdownd_start_service(lockdown_, "com.apple.mobile.notification_proxy", &service) !=
          LOCKDOWN_E_SUCCESS ||
      service == nullptr || service->port == 0) {
    if (service != nullptr) lockdownd_service_descriptor_free(service);
    return -1;
  }
  const Status np = notifications_.Start(device_, service, StopCounter());
  lockdownd_service_descriptor_free(service);
  service = nullptr;
  if (np != 0) return -1;

  if (lockdownd_start_service(lockdown_, "com.apple.afc", &service) == LOCKDOWN_E_SUCCESS &&
      service != nullptr && service->port != 0) {
    afc_client_t afc = nullptr;
    if (afc_client_new(device_, service, &afc) == AFC_E_SUCCESS) files_ = FileService(afc);
  }
  if (service != nullptr) lockdownd_service_descriptor_free(service);
  service = nullptr;

  lockdownd_error_t started =
      lockdownd_start_service_with_escrow_bag(lockdown_, "com.apple.mobilebackup2", &service);
  if (started != LOCKDOWN_E_SUCCESS) {
    if (service != nullptr) lockdownd_service_descriptor_free(service);
    service = nullptr;
    started = lockdownd_start_service(lockdown_, "com.apple.mobilebackup2", &service);
  }
  if (started != LOCKDOWN_E_SUCCESS || service == nullptr) {
    if (service != nullptr) lockdownd_service_descriptor_free(service);
    return started != LOCKDOWN_E_SUCCESS ? started : -1;
  }
  service_client_t client = nullptr;
  const service_error_t made = service_client_new(device_, service, &client);
  lockdownd_service_descriptor_free(service);
  if (made != SERVICE_E_SUCCESS || client == nullptr) return made != SERVICE_E_SUCCESS ? made : -1;
  backupChannel_ = std::make_unique<ServiceChannel>(client);
  backupLink_ = std::make_unique<DeviceLink>(*backupChannel_);
  if (const Status opened = backupLink_->Open(timings_.linkOpenTimeoutMs); opened != 0) {
    backupLink_.reset();
    backupChannel_.reset();
    return opened;
  }

  PostNotification(device_, kSyncWillStart);
  return TakeSyncLock();
}

Status DeviceConnection::TakeSyncLock() {
  uint64_t handle = 0;
  if (files_.OpenForUpdate(kSyncLockFile, handle) != AFC_E_SUCCESS || handle == 0) return 0;
  syncLock_ = handle;
  PostNotification(device_, kSyncLockRequest);
  for (int32_t attempt = 0; attempt < timings_.syncLockTries; ++attempt) {
    const afc_error_t locked =
        files_.Lock(syncLock_, static_cast<afc_lock_op_t>(AFC_LOCK_EX | 4 /* non-blocking */));
    if (locked == AFC_E_SUCCESS) {
      PostNotification(device_, kSyncDidStart);
      return 0;
    }
    if (locked != AFC_E_OP_WOULD_BLOCK) {
      (void)files_.Close(syncLock_);
      syncLock_ = 0;
      return locked;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(timings_.syncLockPauseMs));
  }
  // Every try would block: the run goes on without the lock, keeping the handle.
  return 0;
}

void DeviceConnection::ReleaseSyncLock() {
  if (syncLock_ == 0) return;
  (void)files_.Lock(syncLock_, AFC_LOCK_UN);
  (void)files_.Close(syncLock_);
  syncLock_ = 0;
  PostNotification(device_, kSyncDidFinish);
}

Status DeviceConnection::RunMessageLoop(const std::optional<fs::path>& root) {
  if (!backupLink_) return -1;
  MessageLoopHooks hooks;
  hooks.devicePresent = [] { return DevicePresent(); };
  hooks.queryDeviceName = [this] {
    std::string name;
    return DeviceName(name);
  };
  hooks.callback = callback_;
  hooks.userValue = userValue_;
  hooks.weight = weight_;
  BackupMessageLoop loop(*backupLink_, root, StopCounter(), timings_.silence, std::move(hooks));
  const Status result = loop.Run();
  if (!loop.LastErrorText().empty()) lastErrorText_ = loop.LastErrorText();
  filesReceivedLastLoop_ = loop.FilesReceived();
  ReleaseSyncLock();
  return result;
}

Status DeviceConnection::StartBackup(const fs::path& root) {
  backupStarted_.store(1);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return kStatusMissing;
  if (auto made = platform::CreatePrivateFolder(backupFolder_)) return SystemError(made.value());

  plist_t values = nullptr;
  plist_t settings = nullptr;
  Plist info;
  if (lockdown_ != nullptr &&
      lockdownd_get_value(lockdown_, nullptr, nullptr, &values) == LOCKDOWN_E_SUCCESS) {
    if (lockdownd_get_value(lockdown_, "com.apple.iTunes", nullptr, &settings) !=
        LOCKDOWN_E_SUCCESS) {
      settings = nullptr;
    }
    info = BuildInfoPlist(values, settings, files_, identifier_);
  }
  plist_free(values);
  plist_free(settings);
  if (const int written = WriteInfoPlist(backupFolder_, info.get()); written != 0) {
    return SystemError(written);
  }

  Plist request(plist_new_dict());
  plist_dict_set_item(request.get(), "MessageName", plist_new_string("Backup"));
  plist_dict_set_item(request.get(), "TargetIdentifier", plist_new_string(identifier_.c_str()));
  plist_dict_set_item(request.get(), "SourceIdentifier", plist_new_string(identifier_.c_str()));
  if (backupLink_->SendProcessMessage(std::move(request)) != LinkResult::kOk) return -1;
  return RunMessageLoop(root);
}

Status DeviceConnection::RunBackup(const fs::path& root, const std::string& password,
                                   BackupRunReport* report) {
  BackupRunReport local;
  BackupRunReport& out = report ? *report : local;
  out = BackupRunReport{};
  lastErrorText_.clear();
  if (device_ == nullptr || !backupLink_) return -1;
  if (auto made = platform::CreatePrivateFolder(root)) return SystemError(made.value());
  idle_.store(0);

  if (backupEncrypted_.load() != 0) {
    const Status off = SwitchEncryptionOff(password);
    if (off != 0) {
      idle_.store(1);
      return off;
    }
    out.encryptionSwitchedOff = true;
  }

  backupFolder_ = root / identifier_;
  filesReceivedLastLoop_ = 0;
  Status result = StartBackup(root);
  out.filesReceived = filesReceivedLastLoop_;
  if (result != 0) CleanUpBackupFolder();

  if (out.encryptionSwitchedOff) {
    // The phone must not be left making plain backups: switch encryption back
    // on with the same password, whatever the run's outcome.
    const std::string runError = lastErrorText_;
    lastErrorText_.clear();
    if (StopCounter().load() > 0) StopCounter().store(0);
    // A stop asked for (the reason the run may have ended) must not end the
    // switch-on too: the progress callback is not asked meanwhile.
    const ProgressCallback callback = callback_;
    callback_ = nullptr;
    const Status on = SwitchEncryptionOn(password);
    callback_ = callback;
    out.encryptionRestored = on == 0;
    out.restoreStatus = on;
    out.restoreErrorText = lastErrorText_;
    lastErrorText_ = runError;
  }
  idle_.store(1);
  return result;
}

void DeviceConnection::CleanUpBackupFolder() {
  if (backupFolder_.empty()) return;
  DeleteTopLevelFiles(backupFolder_);
  const fs::path snapshot = backupFolder_ / "Snapshot";
  DeleteTopLevelFiles(snapshot);
  std::error_code ec;
  if (fs::is_directory(snapshot, ec) && fs::is_empty(snapshot, ec)) fs::remove(snapshot, ec);
}

}  // namespace retrivo::device
