// The device's file service (AFC): reading small device files for the
// backup's Info.plist and holding the sync lock "/com.apple.itunes.lock_sync".
#pragma once

#include <libimobiledevice/afc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/status.h"

namespace retrivo::device {

// Largest device file read whole (Info.plist parts are a few KiB).
inline constexpr uint64_t kMaxDeviceFileBytes = 16u << 20;

class FileService {
 public:
  FileService() = default;
  explicit FileService(afc_client_t client) : client_(client) {}
  ~FileService();
  FileService(FileService&& other) noexcept : client_(other.client_) { other.client_ = nullptr; }
  FileService& operator=(FileService&& other) noexcept;
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  [[nodiscard]] bool Open() const { return client_ != nullptr; }
  [[nodiscard]] afc_client_t get() const { return client_; }

  // The whole file when it exists, is not empty and is at most
  // kMaxDeviceFileBytes ("st_size" first, then that many bytes).
  [[nodiscard]] std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) const;

  // The AFC calls of the sync lock; each returns the library's error.
  [[nodiscard]] afc_error_t OpenForUpdate(const std::string& path, uint64_t& handle) const;
  [[nodiscard]] afc_error_t Lock(uint64_t handle, afc_lock_op_t operation) const;
  [[nodiscard]] afc_error_t Close(uint64_t handle) const;

 private:
  afc_client_t client_ = nullptr;
};

}  // namespace retrivo::device
